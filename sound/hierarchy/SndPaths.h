// 3D paths: entries that move the emitter position of the voices using
// them along a play list of vertex sequences, once per audio frame.
#pragma once

#include "sound/core/SndGameObjects.h"
#include "sound/hierarchy/SndAttenuation.h"

class CSndPBI;

// Played-item flags shared between a path and its node's continuation.
struct SndPlayedFlags {
  uint8_t* bytes;
  uint32_t count;
  uint16_t refs;
};
struct SndPathContinuation {
  uint16_t index;
  SndPlayedFlags* flags;
};

enum : uint32_t { SND_PATH_IDLE = 0, SND_PATH_PLAYING = 1, SND_PATH_PAUSED = 2 };
enum : uint8_t { SND_PATH_RANDOM = 1, SND_PATH_CONTINUOUS = 2 };

struct CSndPath {
  uint32_t state;
  const SndPathPlayItem* playList;
  SndPlayedFlags* played;
  const SndPathPlayItem* current;
  uint16_t currentIndex, itemCount, vertexIndex;
  uint8_t mode, started, looping;
  CSndPBI* voices[8];
  uint8_t holders, voiceCount;
  uint32_t startFrame, endFrame, length;
  float invLength, offset;
  uint32_t pauseFrame;
  float position[3], delta[3];
  SndUniqueID nodeID;
  SndUniqueID pathID;  // the node whose positioning laid the path out
  SndPlayingID playingID;
  // The orientation (front, top) of each listener in the mask when the
  // path started: the path stays where it was laid out around the listener
  // even when the listener turns.
  SndVector listenerFront[8], listenerTop[8];
  uint8_t listenerMask;
};
// Takes the orientation of every listener in the mask.
void SndPathSetListenerMask(CSndPath* path, uint8_t mask);

SNDRESULT SndPathManagerInit(uint32_t maximum);
void SndPathManagerTerm();
uint32_t SndPathManagerCount();
CSndPath* SndPathManagerNewPath();
SNDRESULT SndPathManagerDeletePath(CSndPath* path);
SNDRESULT SndPathManagerSetup(CSndPath* path, const SndPathPlayItem* playList, uint32_t count, uint8_t mode,
                              bool looping, SndPathContinuation* continuation);
SNDRESULT SndPathManagerStart(CSndPath* path, SndPathContinuation* continuation);
SNDRESULT SndPathManagerAddVoice(CSndPath* path, CSndPBI* voice);
SNDRESULT SndPathManagerRemoveVoice(CSndPath* path, CSndPBI* voice);
// Holders keep an entry without voices alive (a continuation that hands it
// on to the next item of a continuous play); the last one to go deletes an
// entry no voice uses.
void SndPathManagerAddUser(CSndPath* path);
SNDRESULT SndPathManagerRemoveUser(CSndPath* path);
SNDRESULT SndPathManagerPause(CSndPath* path);
SNDRESULT SndPathManagerResume(CSndPath* path);
void SndPathManagerProcessFrame(uint32_t frame);
void SndPlayedFlagsRelease(SndPlayedFlags* f);
