// Dynamic sequences: a list of audio nodes the game fills while it plays,
// played one after the other on one game object under one playing ID. The
// items follow each other sample-accurately (one sequence value per run);
// the game drives the list with play, pause, resume, stop, break, close and
// a resume once the list ran dry.
#pragma once

#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/hierarchy/SndHierarchy.h"

enum : uint32_t {
  SND_DYNSEQ_PLAY = 0,
  SND_DYNSEQ_PAUSE = 1,
  SND_DYNSEQ_RESUME = 2,
  SND_DYNSEQ_CLOSE = 3,
  SND_DYNSEQ_STOP = 4,
  SND_DYNSEQ_BREAK = 5,
  SND_DYNSEQ_RESUME_WAITING = 6,
};

enum : uint8_t { SND_DYNSEQ_STOPPED = 0, SND_DYNSEQ_PLAYING = 1, SND_DYNSEQ_WAITING = 2 };

struct SndDynamicItem {
  SndUniqueID node;  // 0: reported to the playing ID and skipped
  uint32_t delayMs;
  uint32_t customInfo;
  SndExternalSourceArray* externals;  // reference held, or null
};

class CSndDynamicSequence final : public CSndIndexedObject {
 public:
  explicit CSndDynamicSequence(SndUniqueID id);
  ~CSndDynamicSequence() override;
  int32_t AddRef() override;
  int32_t Release() override;
  uint32_t QueryKind() const override { return 8; }

  SndMutex listLock;  // guards the playlist
  SndDynamicItem* items = nullptr;
  uint32_t count = 0, capacity = 0;
  uint8_t state = SND_DYNSEQ_STOPPED;
  bool closed = false;
  CSndRegisteredObj* gameObj = nullptr;  // reference held
  uint32_t flags = 0;
  SndCallbackFunc callback = nullptr;
  void* cookie = nullptr;
  SndPlayingID playingID = 0;
  SndExternalSourceArray* currentExternals = nullptr;
  uint32_t pauseCount = 0;
  SndUniqueID nowPlaying = 0;
  SndDynamicItem next = {};
  uint32_t sequence = 0;  // of the current run; 0: a new one at the next play
  uint32_t visit = 0;     // the last walk over every sequence that reached it
};

// A stopped sequence with an empty list in the dynamic-sequence table, its
// playing ID registered with the notifications asked for (held open until
// the sequence closes). Null on failure.
CSndDynamicSequence* SndDynamicSequenceCreate(uint32_t flags, SndCallbackFunc callback, void* cookie);
// Appends an item under the list's lock (its external sources referenced).
SNDRESULT SndDynamicSequenceAppend(CSndDynamicSequence* s, const SndDynamicItem& item);
// The sequence plays on that game object from now on (reference held).
void SndSetTargetGameObject(CSndDynamicSequence* s, CSndRegisteredObj* gameObj);
// Operations 0-6.
void SndDynamicSequenceOperation(CSndDynamicSequence* s, uint32_t op, int32_t transitionMs, uint32_t curve);
// Every sequence, or those of one game object: 0 reset, 1 pause, 2 resume.
void SndDynamicSequenceGlobalAction(uint32_t action, CSndRegisteredObj* gameObj);
// The item after the one a voice of the sequence plays: it is played now,
// queued behind that voice.
void SndDynamicSequenceContinue(CSndDynamicSequence* s);
// Records 22 and 23 (and the stream pins of record 30), executed or
// discarded.
void SndPlaybackRecord(uint16_t type, const uint8_t* body, bool execute);
// Shut-down: each open sequence ends its hold on its playing ID and goes.
void SndDynamicSequencesTerm();
