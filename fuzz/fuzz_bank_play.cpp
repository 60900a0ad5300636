// Fuzzes playback: any bytes loaded as a bank beside the example banks (the
// seeds are the example banks themselves). Every game parameter, state group
// and switch group the loaded banks name is set to hostile values (not
// numbers, infinite, huge, negative, tiny; states and switches the banks
// name and others), globally, on a game object of the fuzzer's and on the
// playing IDs of its events, with hostile fade times and curves; each event
// the bank holds is posted, and the values are set again while it plays,
// over a second of frames rendered through the pull unit. Between inputs the
// game object goes (its values with it) and the global values are reset. A
// crash, a sanitizer report, a sample that is not finite or a frame that
// takes more than a few seconds is a find.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndCommands.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndRTPCMgr.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStates.h"
#include "sound/core/SndSwitches.h"
#include "sound/hierarchy/SndContainers.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "tools/sndcontent/SndBankWriter.h"

namespace {

constexpr int kFrame = 1024;
constexpr uint8_t kEventItem = 4;  // the hierarchy item type of an event
constexpr SndGameObjectID kObject = 7700;  // the fuzzer's game object, made afresh for each input
constexpr size_t kMostNames = 64;          // of each kind, so that an input stays quick

std::string g_dir;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

bool Start() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "xr-fuzz-play-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return false;
  g_dir = tmpl;
  atexit(RemoveFolder);
  std::string err;
  if (!sndcontent::writeExampleBanks(g_dir, &err)) return false;
  SndSetOutputUnitKind(SndOutputUnitKind::Pull);
  XRSoundBridge::setResourcePath(g_dir.c_str());
  return XRSoundBridge::sharedBridge() != nullptr;
}

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The IDs of the event items in the bank's hierarchy chunk, as far as its
// framing holds.
std::vector<uint32_t> Events(const uint8_t* data, size_t size) {
  std::vector<uint32_t> events;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint32_t length = Read32(data + at + 4);
    const size_t body = at + 8;
    if (length > size - body) break;
    if (memcmp(data + at, "HIRC", 4) == 0 && length >= 4) {
      const uint32_t count = Read32(data + body);
      size_t p = body + 4;
      for (uint32_t i = 0; i < count && p + 9 <= body + length && events.size() < 256; ++i) {
        const uint32_t itemSize = Read32(data + p + 1);
        if (data[p] == kEventItem) events.push_back(Read32(data + p + 5));
        if (itemSize > body + length - p - 5) break;
        p += 5 + itemSize;
      }
    }
    at = body + length;
  }
  return events;
}

void AddName(std::vector<uint32_t>* names, uint32_t id) {
  if (names->size() < kMostNames && std::find(names->begin(), names->end(), id) == names->end()) names->push_back(id);
}

// What the loaded banks name: game parameters, state groups with the states
// their transitions and objects name, and switch groups with the switches
// their containers and parameter-driven lists hold.
struct Names {
  std::vector<uint32_t> parameters, stateGroups, states, switchGroups, switches;
};

Names LoadedNames() {
  Names n;
  CSndScopedLock hold(SndGlobalLock());
  if (g_snd.rtpc)
    g_snd.rtpc->ForEachParameter([](uint32_t id, void* c) { AddName(&static_cast<Names*>(c)->parameters, id); }, &n);
  if (g_snd.states) {
    for (uint32_t i = 0; i < g_snd.states->GroupCount(); ++i) {
      const uint32_t group = g_snd.states->GroupIDAt(i);
      AddName(&n.stateGroups, group);
      const CSndStateGroupRegistry::Group* g = g_snd.states->FindGroup(group);
      if (!g) continue;
      for (uint32_t t = 0; t < g->transitionCount; ++t) {
        AddName(&n.states, g->transitions[t].from);
        AddName(&n.states, g->transitions[t].to);
      }
      for (const CSndStateGroupEntry* e = g->members; e; e = e->link)
        for (uint32_t b = 0; b < e->bindingCount; ++b) AddName(&n.states, e->bindings[b].stateID);
    }
  }
  if (g_snd.switches) {
    g_snd.switches->ForEachGroup(
        [](const CSndSwitchGroup* g, void* c) {
          Names* names = static_cast<Names*>(c);
          AddName(&names->switchGroups, g->id);
          for (uint32_t i = 0; i < g->switchCount; ++i) AddName(&names->switches, g->switches[i]);
        },
        &n);
  }
  if (CSndObjectIndex* index = SndGetObjectIndex()) {
    CSndIndexTable& nodes = index->tables[SND_TABLE_NODES];
    CSndScopedLock holdNodes(&nodes.lock);
    for (CSndIndexedObject* o : nodes.buckets) {
      for (; o; o = o->pNextItem) {
        auto* node = static_cast<CSndHierarchyNode*>(o);
        if (node->NodeType() != SND_NODE_SWITCH) continue;
        auto* s = static_cast<CSndSwitchNode*>(node);
        AddName(s->groupType ? &n.stateGroups : &n.switchGroups, s->groupID);
        for (const SndSwitchList* l = s->lists; l; l = l->next) AddName(s->groupType ? &n.states : &n.switches, l->switchID);
      }
    }
  }
  return n;
}

// Choices made from the input, so that the fuzzer varies them.
struct Choices {
  uint32_t state;
  explicit Choices(const uint8_t* data, size_t size) : state(2166136261u) {
    for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 16777619u;
  }
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  template <class T, size_t N>
  T Of(const T (&options)[N]) {
    return options[Next() % N];
  }
  uint32_t Of(const std::vector<uint32_t>& named) {
    // Mostly a name the banks hold, sometimes none or one nobody holds.
    const uint32_t r = Next() % 8;
    if (r == 0) return 0u;
    if (r == 1 || named.empty()) return Next();
    return named[Next() % named.size()];
  }
};

const float kWild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3.4e38f, -1.0f, 0.0f, 1e-30f, 1e9f, 50.0f, -1e9f, 100.0f};
const int32_t kFadeMs[] = {0, 0, 1, 100, -5, INT32_MAX, INT32_MIN};
const uint32_t kCurves[] = {0, 4, 5, 8, 9, 255};

template <class B>
void Record(uint16_t type, const B& body) {
  CSndCommandProcessor* p = SndGetCommandProcessor();
  if (!p) return;
  uint8_t* rec = SndCommandRingReserve(p, SndCmdSize<B>());
  if (!rec) return;
  memcpy(rec + SND_CMD_HEADER_SIZE, &body, sizeof body);
  SndCommandRingCommit(p, rec, type, SndCmdSize<B>());
}

// Every name set once to a hostile value: parameters globally, on the
// fuzzer's object and on the playing IDs; states; switches on the object
// and globally.
void SetEverything(const Names& n, Choices& c, const std::vector<SndPlayingID>& playing) {
  for (uint32_t id : n.parameters) {
    SND::SoundEngine::SetRTPC(id, c.Of(kWild), SND_INVALID_GAME_OBJECT, c.Of(kFadeMs), c.Of(kCurves), c.Next() % 2);
    SND::SoundEngine::SetRTPC(id, c.Of(kWild), kObject, c.Of(kFadeMs), c.Of(kCurves), c.Next() % 2);
    if (!playing.empty())
      SND::SoundEngine::SetRTPCScoped(id, c.Of(kWild), kObject, playing[c.Next() % playing.size()], c.Of(kFadeMs),
                                      c.Of(kCurves), c.Next() % 2);
  }
  for (uint32_t group : n.stateGroups) SND::SoundEngine::ChangeState(group, c.Of(n.states), c.Next() % 2, c.Next() % 2);
  for (uint32_t group : n.switchGroups) {
    Record(SND_CMD_SET_SWITCH, SndCmdSetSwitch{kObject, group, c.Of(n.switches)});
    Record(SND_CMD_SET_SWITCH, SndCmdSetSwitch{SND_INVALID_GAME_OBJECT, group, c.Of(n.switches)});
  }
  SND::SoundEngine::SubmitCommands();
}

// Back to where the next input starts: the object's values go with it, the
// global values are reset, states to none and switches to none.
void ResetEverything(const Names& n) {
  SND::SoundEngine::RemoveGameObject(kObject);
  for (uint32_t id : n.parameters)
    Record(SND_CMD_RESET_RTPC_WITH_TRANSITION, SndCmdResetRtpc{id, SND_INVALID_GAME_OBJECT, 0, 0, 4, 1});
  for (uint32_t group : n.stateGroups) SND::SoundEngine::ChangeState(group, 0, true, true);
  for (uint32_t group : n.switchGroups) Record(SND_CMD_SET_SWITCH, SndCmdSetSwitch{SND_INVALID_GAME_OBJECT, group, 0});
  SND::SoundEngine::SubmitCommands();
}

uint32_t Voices() {
  CSndScopedLock hold(SndGlobalLock());
  return SndVoiceCount();
}

// n frames from the output: every sample finite, no frame longer than a few
// seconds.
void Render(int n) {
  audio::PullUnit* unit = SndGetOutputPullUnit();
  if (!unit) abort();
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<float> frame = unit->pull(kFrame);
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5)) {
      fprintf(stderr, "fuzz_bank_play: a frame took more than 5 s\n");
      abort();
    }
    for (float v : frame)
      if (!isfinite(v)) {
        fprintf(stderr, "fuzz_bank_play: a sample is %f\n", double(v));
        abort();
      }
  }
}

}  // namespace

// The example banks and the engine are made before the first input, so that
// their time does not count against an input's time limit.
static bool g_up = false;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_up = Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_up) abort();
  const std::string path = g_dir + "/Audio/iOS/Fuzz.bnk";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;

  uint32_t bankID = 0;
  if (SND::SoundEngine::LoadBank("Fuzz.bnk", SND_INVALID_POOL_ID, &bankID) == SND_Success) {
    SND::SoundEngine::AddGameObject(kObject, "fuzz", 1);
    const Names names = LoadedNames();
    Choices choices(data, size);
    SetEverything(names, choices, {});
    std::vector<SndPlayingID> playing;
    for (uint32_t event : Events(data, size)) {
      const SndPlayingID id = SND::SoundEngine::TriggerEvent(event, kObject, 0, nullptr, nullptr, 0, nullptr, 0);
      if (id) playing.push_back(id);
    }
    SND::SoundEngine::SubmitCommands();
    Render(16);
    SetEverything(names, choices, playing);  // while the events play
    Render(31);                              // a second at 48 kHz in all
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int i = 0; i < 64 && Voices(); ++i) Render(1);
    ResetEverything(names);
    Render(1);
    SND::SoundEngine::UnloadBank("Fuzz.bnk", nullptr, nullptr);
    Render(1);
  }
  return 0;
}
