// The voice of one item of a continuous play: it carries the rest of its
// container's play list and launches the next item at the moment the
// transition asks for (crossfade, delay, sample-accurate chaining, trigger
// rate), handing its pause state on, so that the items sound as one.
#pragma once

#include "sound/hierarchy/SndVoice.h"

class CSndContinuousModePBI final : public CSndPBI {
 public:
  CSndContinuousModePBI(CSndSoundTreeNode* node, const CSndSourceDescription* source, const SndPlayRequest& req,
                        const SndPriorityBlock& priority);
  ~CSndContinuousModePBI() override;

  void StopImmediately(uint32_t mode) override;
  SNDRESULT Init(SndLimiter* nodeLimiter, SndLimiter* busLimiter) override;
  void Term(bool flag) override;
  // The lower engine started the voice; `durationMs` its adjusted length.
  void OnProgress(float durationMs) override;
  void StopLooping(const CSndHierarchyNode* asking) override;
  void SeekByTime(int32_t ms, bool snap) override;
  void SeekByPercent(float percent, bool snap) override;

  // Looks the next item up once (`fromStart`: a fork waits for the end).
  void AdvanceChain(bool fromStart);

  CSndContinuousChain* chain;  // reference held; null once handed on
  uint32_t continuousMask;
  uint32_t level;  // the deepest continuous level in the path
  float transitionMs = 0;
  SndUniqueID nextID = 0;
  uint8_t transitionMode = 0;
  bool nextLookedUp = false;
  bool successorLaunched = false;

 private:
  // Schedules the next item after `samples`.
  // handOn: 1 the pause fade, 2 the play fade too.
  void Launch(uint32_t samples, bool sequenceChained, bool asOrigin, CSndPBI* fadeOut, int32_t fadeOutMs,
              uint32_t pauses, int handOn);
  void ForgetNext();
  // A chain that ran out hands on to its dynamic sequence; true when it did.
  bool ContinueDynamic();
  void ReleaseChain();
  // Seeks are refused under a container whose transition cannot follow them.
  bool SeekRefused() const;
  CSndContinuationPlayAction* launched_ = nullptr;  // fades this voice out; reference held
  // The MIDI event the chain plays for, handed on with every item.
  uint8_t midiStatus_, midiChannel_, midiNote_, midiVelocity_;
  SndUniqueID midiTarget_;
  CSndMidiNoteTracker* tracker_;  // reference held
};

// A new non-zero sequence value: the voices that share one follow each
// other sample-accurately.
uint32_t SndNextSequenceValue();

// A new voice for a play: continuous when the play runs on a chain.
CSndPBI* SndNewPlaybackInstance(CSndSoundTreeNode* node, const CSndSourceDescription* source,
                                const SndPlayRequest& req, const SndPriorityBlock& priority);
