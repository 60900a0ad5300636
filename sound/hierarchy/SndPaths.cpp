/*
 * Moves the emitter positions of voices along 3D vertices, in straight segments timed in audio
 * frames. One global table owns the paths. A new entry must get its play list from the setup call
 * before it is started, because starting needs a current item. Each frame call interpolates the
 * playing paths, writes the result to their voices and, at a segment's end, chooses the next
 * vertex or item. The flags recording played items are reference counted, so a continuation can
 * carry them from one path to the next.
 */
#include "sound/hierarchy/SndPaths.h"

#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

using namespace sndhier;

struct Manager {
  CSndPath** paths = nullptr;
  uint32_t count = 0, capacity = 0, maximum = 255;
};
Manager g_paths;

// The engine's generator: r in [-1, 1.00006].
float RandomUnit() { return float(SndRandom15()) * 0.00006103888f - 1.0f; }
uint16_t RandomIndex(uint16_t count) { return uint16_t(SndRandom15() % count); }

// The ranges are held in the order x, z, y: ranges[1] spreads z and ranges[2] spreads y. The axes
// also draw in that order, so moving these lines would hand the random numbers to different axes.
void Offset(const SndPathPlayItem* item, const SndPathVertex& v, float out[3]) {
  out[0] = v.x + RandomUnit() * item->ranges[0];
  out[2] = v.z + RandomUnit() * item->ranges[1];
  out[1] = v.y + RandomUnit() * item->ranges[2];
}

// Rounds up to whole frames and gives at least one, because SetSegment divides by the length. With
// 10 ms frames, 25 ms gives (25 + 9) / 10 = 3 frames; a zero or negative duration gives 1.
uint32_t FramesOf(int32_t ms) {
  uint32_t frame = SndFrameDurationMs();
  uint32_t n = ms > 0 ? (uint32_t(ms) + frame - 1) / frame : 0;
  return n ? n : 1;
}

void WriteUsers(CSndPath* p, const float pos[3]) {
  for (uint32_t i = 0; i < p->voiceCount; ++i) {
    CSndPositioningParams* pp = p->voices[i]->positioning;
    if (pp && !(pp->flags & 4)) memcpy(pp->emitter, pos, sizeof pp->emitter);
  }
}

SndPlayedFlags* NewFlags(uint32_t count) {
  auto* f = static_cast<SndPlayedFlags*>(SND::MemoryMgr::Allocate(Pool(), sizeof(SndPlayedFlags)));
  uint8_t* b = f ? static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), count)) : nullptr;
  if (!b) {
    FreeArray(f);
    return nullptr;
  }
  memset(b, 0, count);
  *f = {b, count, 1};
  return f;
}

// Marks an item played; clears all first when all were. True on a wrap.
bool MarkPlayed(SndPlayedFlags* f, uint16_t index) {
  // The index must be below f->count. With flags 1, 1, 1 and index 1 the array becomes 0, 1, 0 and
  // the result is true, so the item that opens a new pass already counts as played in it.
  bool all = true;
  for (uint32_t i = 0; i < f->count; ++i) all = all && f->bytes[i];
  if (all) memset(f->bytes, 0, f->count);
  f->bytes[index] = 1;
  return all;
}

SNDRESULT Advance(CSndPath* p) {
  if (!p->playList) return SND_NoMoreData;
  bool wrapped;
  if (p->mode & SND_PATH_RANDOM) {
    // The draw does not look at the flags, so an item can come up again within a pass; the flags
    // only tell when the pass has ended.
    p->currentIndex = RandomIndex(p->itemCount);
    wrapped = MarkPlayed(p->played, p->currentIndex);
  } else {
    wrapped = ++p->currentIndex >= p->itemCount;
    if (wrapped) p->currentIndex = 0;
  }
  // Without the continuous bit, current stays on the item being played. Only currentIndex moves,
  // and SndPathManagerStart hands it on through the continuation.
  if (p->mode & SND_PATH_CONTINUOUS) p->current = &p->playList[p->currentIndex];
  if ((p->mode & SND_PATH_CONTINUOUS) && (!wrapped || p->looping)) {
    p->vertexIndex = 0;
    return SND_Success;
  }
  return SND_NoMoreData;
}

// Advances to the next item that has vertices, within one pass over the
// play list: an item without any cannot be reached or left, so the path
// passes it over (a random draw of one takes the next item that has
// vertices), and a play list that offers none ends the path.
SNDRESULT AdvanceToVertices(CSndPath* p) {
  // A looping sequential list never reports an end, so without this bound a list with no vertices
  // at all would be searched forever.
  for (uint32_t tries = 0; tries < p->itemCount; ++tries) {
    if (Advance(p) != SND_Success) return SND_NoMoreData;
    if (p->current->vertexCount) return SND_Success;
    if (!(p->mode & SND_PATH_RANDOM)) continue;
    for (uint16_t k = 1; k < p->itemCount; ++k) {
      const uint16_t i = uint16_t((p->currentIndex + k) % p->itemCount);
      if (!p->playList[i].vertexCount) continue;
      p->currentIndex = i;
      p->current = &p->playList[i];
      if (p->played && i < p->played->count) p->played->bytes[i] = 1;
      return SND_Success;
    }
    return SND_NoMoreData;
  }
  return SND_NoMoreData;
}

// The segment starts at p->position, which must be set before the call, and length must not be
// zero. Start 100 and length 20 give invLength 0.05 and offset -5, so frame 110 evaluates to 5.5 -
// 5 = 0.5, halfway.
void SetSegment(CSndPath* p, const float target[3], uint32_t start, uint32_t length) {
  for (int k = 0; k < 3; ++k) p->delta[k] = target[k] - p->position[k];
  p->startFrame = start;
  p->length = length;
  p->endFrame = start + length;
  p->invLength = 1.0f / float(length);
  p->offset = -float(start) * p->invLength;
}

// Runs when a segment has ended; vertexIndex then names the vertex just reached. That vertex's
// duration times the move away from it, including the move from an item's last vertex to the first
// vertex of the next item.
void NextSegment(CSndPath* p) {
  const SndPathPlayItem* item = p->current;
  uint32_t length;
  if (p->vertexIndex < item->vertexCount) {
    const SndPathVertex& reached = item->vertices[p->vertexIndex];
    ++p->vertexIndex;
    Offset(item, reached, p->position);
    length = FramesOf(reached.durationMs);
  } else {
    if (AdvanceToVertices(p) != SND_Success) {
      p->state = SND_PATH_IDLE;
      return;
    }
    length = FramesOf(item->vertexCount ? item->vertices[item->vertexCount - 1].durationMs : 0);
    item = p->current;
  }
  if (p->vertexIndex >= item->vertexCount) {
    // Past the item's last vertex: the move leads to the next item.
    if (AdvanceToVertices(p) != SND_Success) {
      p->state = SND_PATH_IDLE;
      return;
    }
    item = p->current;
  }
  float target[3];
  Offset(item, item->vertices[p->vertexIndex], target);
  // Starting at the old endFrame rather than at the current frame keeps a late frame call from
  // adding drift to the path's timing.
  SetSegment(p, target, p->endFrame, length);
}

// The entry's reference to its flags goes with it (a continuation that
// took them holds its own).
void Reset(CSndPath* p) {
  SndPlayedFlagsRelease(p->played);
  memset(p, 0, sizeof *p);
}

}  // namespace

void SndPlayedFlagsRelease(SndPlayedFlags* f) {
  if (!f || --f->refs) return;
  FreeArray(f->bytes);
  FreeArray(f);
}

SNDRESULT SndPathManagerInit(uint32_t maximum) {
  SndPathManagerTerm();
  g_paths.maximum = maximum ? maximum : 255;
  return SND_Success;
}

void SndPathManagerTerm() {
  for (uint32_t i = 0; i < g_paths.count; ++i) {
    Reset(g_paths.paths[i]);
    FreeArray(g_paths.paths[i]);
  }
  FreeArray(g_paths.paths);
  // This also puts maximum back to 255, so SndPathManagerInit has to store its own value after
  // calling this function.
  g_paths = Manager();
}

uint32_t SndPathManagerCount() { return g_paths.count; }

CSndPath* SndPathManagerNewPath() {
  if (g_paths.count >= g_paths.maximum) return nullptr;
  if (g_paths.count == g_paths.capacity && !Grow(g_paths.paths, g_paths.capacity, 8)) return nullptr;
  auto* p = static_cast<CSndPath*>(SND::MemoryMgr::Allocate(Pool(), sizeof(CSndPath)));
  if (!p) return nullptr;
  memset(p, 0, sizeof *p);
  g_paths.paths[g_paths.count++] = p;
  return p;
}

SNDRESULT SndPathManagerDeletePath(CSndPath* p) {
  for (uint32_t i = 0; i < g_paths.count; ++i) {
    if (g_paths.paths[i] != p) continue;
    // The last entry fills the gap, so the table's order changes, and a forward loop that deletes
    // would have to visit the same index again.
    g_paths.paths[i] = g_paths.paths[--g_paths.count];
    Reset(p);
    FreeArray(p);
    return SND_Success;
  }
  return SND_PathNotFound;
}

SNDRESULT SndPathManagerSetup(CSndPath* p, const SndPathPlayItem* list, uint32_t count, uint8_t mode, bool looping,
                              SndPathContinuation* cont) {
  if (!list || !count) return SND_InvalidParameter;
  if (p->state != SND_PATH_IDLE) return SND_Fail;
  // Items are counted and chosen in 16 bits: a longer list plays its first
  // 65,535.
  if (count > UINT16_MAX) count = UINT16_MAX;
  // The list is kept by pointer, not copied: it must stay valid for as long as the path uses it.
  p->playList = list;
  p->itemCount = uint16_t(count);
  p->mode = mode;
  p->looping = looping;
  if (cont && cont->flags) {
    p->played = cont->flags;
    ++p->played->refs;
    p->currentIndex = cont->index < count ? cont->index : 0;
    p->current = &list[p->currentIndex];
    return SND_Success;
  }
  p->currentIndex = 0;
  p->current = list;
  p->played = NewFlags(count);
  if (!p->played) return SND_Fail;
  if (mode & SND_PATH_RANDOM) {
    uint16_t i = RandomIndex(uint16_t(count));
    p->currentIndex = i;
    if (mode & SND_PATH_CONTINUOUS) p->current = &list[i];
    MarkPlayed(p->played, i);
  }
  return SND_Success;
}

SNDRESULT SndPathManagerStart(CSndPath* p, SndPathContinuation* cont) {
  if (p->state != SND_PATH_IDLE) return SND_Fail;
  // A started path that has come to rest is not run again; its voices, including those added
  // since, are given the position it holds.
  if (p->started) {
    WriteUsers(p, p->position);
    return SND_Fail;
  }
  if (cont && cont->flags && cont->flags != p->played) {
    SndPlayedFlagsRelease(p->played);
    p->played = cont->flags;
    ++p->played->refs;
    p->currentIndex = cont->index < p->itemCount ? cont->index : 0;
    p->current = &p->playList[p->currentIndex];
  }
  const SndPathPlayItem* item = p->current;
  if (!item) return SND_Fail;
  p->started = 1;
  if (!item->vertexCount) return SND_PathNoVertices;
  p->vertexIndex = 1;
  Offset(item, item->vertices[0], p->position);
  float target[3];
  if (item->vertexCount >= 2) {
    const SndPathVertex &a = item->vertices[0], &b = item->vertices[1];
    // With two vertices at the same place the path stays at its first draw; a second random offset
    // would make a still point drift.
    if (item->vertexCount == 2 && a.x == b.x && a.y == b.y && a.z == b.z) memcpy(target, p->position, sizeof target);
    else Offset(item, b, target);
  } else {
    memcpy(target, p->position, sizeof target);
  }
  WriteUsers(p, p->position);
  SetSegment(p, target, SndEngineFrameCounter(), FramesOf(item->vertices[0].durationMs));
  p->state = SND_PATH_PLAYING;
  // A path that is not continuous plays one item per start. The next item is chosen now and stored
  // in the continuation, so the following path can begin there.
  if (!(p->mode & SND_PATH_CONTINUOUS)) {
    Advance(p);
    if (cont) {
      cont->index = p->currentIndex;
      if (cont->flags != p->played) {
        SndPlayedFlagsRelease(cont->flags);
        cont->flags = p->played;
        ++p->played->refs;
      }
    }
  }
  return SND_Success;
}

void SndPathSetListenerMask(CSndPath* p, uint8_t mask) {
  for (uint32_t l = 0; l < 8; ++l) {
    if (!(mask & (1u << l))) continue;
    const SndListenerRecord* r = CSndListener::Get(l);
    if (!r) continue;
    p->listenerFront[l] = r->position.front;
    p->listenerTop[l] = r->position.top;
    p->listenerMask = uint8_t(p->listenerMask | (1u << l));
  }
}

SNDRESULT SndPathManagerAddVoice(CSndPath* p, CSndPBI* v) {
  if (p->voiceCount >= 8) return SND_Fail;
  for (uint32_t i = 0; i < p->voiceCount; ++i)
    if (p->voices[i] == v) return SND_ElementAlreadyInList;
  p->voices[p->voiceCount++] = v;
  return SND_Success;
}

// Taking the last voice off a path without holders deletes the path. The result does not tell this
// apart from a plain removal, so the caller must not touch p afterwards.
SNDRESULT SndPathManagerRemoveVoice(CSndPath* p, CSndPBI* v) {
  for (uint32_t i = 0; i < p->voiceCount; ++i) {
    if (p->voices[i] != v) continue;
    p->voices[i] = p->voices[--p->voiceCount];
    if (!p->voiceCount && !p->holders) return SndPathManagerDeletePath(p);
    return SND_Success;
  }
  return SND_BelowThreshold;
}

void SndPathManagerAddUser(CSndPath* p) {
  if (p->holders < 255) ++p->holders;
}

SNDRESULT SndPathManagerRemoveUser(CSndPath* p) {
  if (p->holders) --p->holders;
  if (!p->voiceCount && !p->holders) return SndPathManagerDeletePath(p);
  return SND_Success;
}

SNDRESULT SndPathManagerPause(CSndPath* p) {
  if (p->state != SND_PATH_PLAYING) return 38;
  p->pauseFrame = SndEngineFrameCounter();
  p->state = SND_PATH_PAUSED;
  return SND_Success;
}

SNDRESULT SndPathManagerResume(CSndPath* p) {
  if (p->state != SND_PATH_PAUSED) return 39;
  // The segment shifts by the paused time, so the movement goes on where it stopped. Started at
  // 100, paused at 110 and resumed at 150, it gets 40 frames added: 150 - 140 is again 10 frames
  // of progress.
  uint32_t paused = SndEngineFrameCounter() - p->pauseFrame;
  p->startFrame += paused;
  p->endFrame += paused;
  p->offset = -float(p->startFrame) * p->invLength;
  p->state = SND_PATH_PLAYING;
  return SND_Success;
}

void SndPathManagerProcessFrame(uint32_t frame) {
  for (uint32_t i = 0; i < g_paths.count; ++i) {
    CSndPath* p = g_paths.paths[i];
    if (p->state != SND_PATH_PLAYING) continue;
    float t = float(frame) * p->invLength + p->offset;
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    float pos[3];
    for (int k = 0; k < 3; ++k) pos[k] = p->position[k] + p->delta[k] * t;
    WriteUsers(p, pos);
    if (frame >= p->endFrame) {
      memcpy(p->position, pos, sizeof pos);
      NextSegment(p);
    }
  }
}
