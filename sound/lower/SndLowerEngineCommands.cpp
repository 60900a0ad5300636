// The voice command list: a block of preallocated nodes (more from the pool
// when a limit allows), commands grouped by their play-group stamp.
#include <new>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"

SNDRESULT SndVoiceCommandList::Init() {
  stamp = 0;
  maxCommands = 0xFFFFFFFF;
  count = 0;
  head = tail = freeList = nullptr;
  voicesToPrepare = false;
  block = static_cast<SndVoiceCommand*>(
      SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), kBlockNodes * sizeof(SndVoiceCommand)));
  if (!block) {
    blockNodes = 0;
    return SND_InsufficientMemory;
  }
  blockNodes = kBlockNodes;
  for (uint32_t i = kBlockNodes; i-- > 0;) {
    block[i].next = freeList;
    freeList = &block[i];
  }
  return SND_Success;
}

void SndVoiceCommandList::FreeNode(SndVoiceCommand* c) {
  if (FromBlock(c)) {
    c->next = freeList;
    freeList = c;
  } else {
    SND::MemoryMgr::Release(SND::LowerEnginePoolId(), c);
  }
}

void SndVoiceCommandList::Term() {
  while (head) {
    SndVoiceCommand* c = head;
    head = c->next;
    FreeNode(c);
  }
  // Only block nodes remain on the free list now.
  if (block) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), block);
  *this = SndVoiceCommandList();
}

SNDRESULT SndVoiceCommandList::Add(uint8_t type, CSndPBI* instance) {
  SndVoiceCommand* c = freeList;
  if (c) {
    freeList = c->next;
  } else {
    if (count >= maxCommands) return SND_Fail;
    c = static_cast<SndVoiceCommand*>(SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), sizeof(SndVoiceCommand)));
    if (!c) return SND_Fail;
  }
  c->next = nullptr;
  c->instance = instance;
  c->stamp = stamp;
  c->word = type;
  if (tail) tail->next = c;
  else head = c;
  tail = c;
  ++count;
  if (type <= SND_VOICECMD_PLAY_PAUSED) voicesToPrepare = true;
  return SND_Success;
}

void SndVoiceCommandList::Unlink(SndVoiceCommand* prev, SndVoiceCommand* c) {
  if (prev) prev->next = c->next;
  else head = c->next;
  if (tail == c) tail = prev;
  --count;
  FreeNode(c);
}

void SndVoiceCommandList::RemovePBI(CSndPBI* instance) {
  SndVoiceCommand* prev = nullptr;
  for (SndVoiceCommand* c = head; c;) {
    SndVoiceCommand* next = c->next;
    if (c->instance == instance) Unlink(prev, c);
    else prev = c;
    c = next;
  }
}

void SndVoiceCommandList::Process(CSndVoiceCommandHost* host) {
  if (voicesToPrepare) PrepareVoices(host);
  Execute(host);
}

void SndVoiceCommandList::PrepareVoices(CSndVoiceCommandHost* host) {
  if (!voicesToPrepare) return;
  SndVoiceCommand* prev = nullptr;
  for (SndVoiceCommand* c = head; c;) {
    SndVoiceCommand* next = c->next;
    bool keep = true;
    if (c->IsPlay() && !host->HasVoice(c->instance)) {
      if (host->IsStoppedAtOnce(c->instance)) {
        CSndPBI* instance = c->instance;
        Unlink(prev, c);
        host->ReportVoiceEnded(instance, 1);
        keep = false;
      } else if (host->PrepareVoice(c) != SND_Success) {
        Unlink(prev, c);
        keep = false;
      }
    }
    if (keep) prev = c;
    c = next;
  }
  voicesToPrepare = false;
}

void SndVoiceCommandList::Execute(CSndVoiceCommandHost* host) {
restart:
  SndVoiceCommand* beforeGroup = nullptr;  // the node before the group's first
  while (SndVoiceCommand* first = beforeGroup ? beforeGroup->next : head) {
    const uint32_t group = first->stamp;
    // Every play of the group must have its voice ready, or the group waits.
    bool waiting = false;
    SndVoiceCommand* prev = beforeGroup;
    for (SndVoiceCommand* c = first; c && c->stamp == group; prev = c, c = c->next) {
      if (!c->IsPlay() || c->Resolved()) continue;
      if (host->IsStoppedAtOnce(c->instance)) {
        // Stopped before its source was ready: it will never play, and
        // waiting for it would hold its group forever.
        CSndPBI* instance = c->instance;
        Unlink(prev, c);
        host->CancelPendingVoice(instance);
        goto restart;
      }
      const SNDRESULT r = host->RetryPendingVoice(c->instance);
      if (r == SND_NotReadyYet) {
        waiting = true;
      } else if (r != SND_Success) {
        Unlink(prev, c);
        goto restart;
      } else {
        c->SetResolved();
      }
    }
    if (waiting) {
      // Skipped whole: its commands stay queued for the next frame.
      SndVoiceCommand* last = first;
      while (last->next && last->next->stamp == group) last = last->next;
      beforeGroup = last;
      continue;
    }
    prev = beforeGroup;
    for (SndVoiceCommand* c = first; c && c->stamp == group;) {
      SndVoiceCommand* next = c->next;
      CSndVoiceContext* voice = nullptr;
      if (c->Resolved()) {
        voice = host->InstanceVoice(c->instance);
      } else if (!c->IsPlay()) {
        voice = host->FindVoice(c);
        if (!voice) {
          Unlink(prev, c);
          c = next;
          continue;
        }
      }
      // An unresolved play, or a command for a voice that has not started
      // yet, waits for a later frame.
      if (!voice || !c->Resolved()) {
        prev = c;
        c = next;
        continue;
      }
      host->RunCommand(voice, c);
      Unlink(prev, c);
      c = next;
    }
    beforeGroup = prev;
  }
}
