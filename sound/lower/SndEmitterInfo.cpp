/*
 * Answers a plug-in's queries by walking from the instance EmitterInstance() returns to its
 * playback object and on to the game object. A missing link gives a neutral answer, such as a zero
 * count, a scale of 1, an invalid ID or SND_Fail. Nothing is cached here, so answers follow
 * whichever instance is current at the call. A fast linear-to-decibel conversion stands beside
 * them.
 */
#include "sound/lower/SndEmitterInfo.h"

#include <string.h>

#include "sound/hierarchy/SndVoice.h"

namespace {

CSndPBI* PBIOf(CSndVoiceInstance* instance) { return instance ? instance->pPBI : nullptr; }
CSndRegisteredObj* GameObjectOf(const CSndPBI* pbi) { return pbi ? pbi->gameObj : nullptr; }

}  // namespace

SndGameObjectID CSndInstanceEmitterInfo::GetGameObjectID() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  return obj ? obj->id : SND_INVALID_GAME_OBJECT;
}

uint32_t CSndInstanceEmitterInfo::GetNumEmitterListenerPairs() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  return obj ? obj->rayCount : 0;
}

SNDRESULT CSndInstanceEmitterInfo::GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) {
  const CSndPBI* pbi = PBIOf(EmitterInstance());
  return pbi && out ? pbi->GetEmitterListenerPair(index, 0xFF, out) : SND_Fail;
}

uint32_t CSndInstanceEmitterInfo::GetNumPositions() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  if (!obj) return 0;
  // With the mode at 0 the stored count is ignored and one position is reported.
  return obj->multiPositionMode ? obj->positionCount : 1;
}

SNDRESULT CSndInstanceEmitterInfo::GetPosition(uint32_t index, SndSoundPosition* out) {
  const CSndPBI* pbi = PBIOf(EmitterInstance());
  return pbi && out ? pbi->GetEmitterPosition(index, out) : SND_Fail;
}

uint32_t CSndInstanceEmitterInfo::GetMultiPositionType() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  return obj ? obj->multiPositionMode & 7u : 0u;
}

float CSndInstanceEmitterInfo::GetGameObjectScaling() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  return obj ? obj->scalingFactor : 1.0f;
}

uint32_t CSndInstanceEmitterInfo::GetListenerMask() {
  const CSndRegisteredObj* obj = GameObjectOf(PBIOf(EmitterInstance()));
  return obj ? obj->listenerMask : 0u;
}

SNDRESULT CSndInstanceEmitterInfo::GetListenerData(uint32_t mask, void* out) {
  const CSndPBI* pbi = PBIOf(EmitterInstance());
  SndListenerRecord listener;
  if (!pbi || !out || pbi->GetListenerData(mask, &listener) != SND_Success) return SND_Fail;
  // The caller's buffer must hold a whole SndListenerPosition; on failure it is left untouched.
  memcpy(out, &listener.position, sizeof(SndListenerPosition));
  return SND_Success;
}

SndPlayingID CSndInstanceEmitterInfo::GetPlayingID() {
  const CSndVoiceInstance* instance = EmitterInstance();
  return instance ? instance->playingID : 0;
}

float CSndInstanceEmitterInfo::GetPriority() {
  CSndVoiceInstance* instance = EmitterInstance();
  const CSndPBI* pbi = PBIOf(instance);
  // Without a playback object the instance's own fPriority stands in; 0 is left for no instance at
  // all.
  return pbi ? pbi->priority.effective : instance ? instance->fPriority : 0.0f;
}

float SndFastLevelDb(float g) {
  uint32_t bits;
  memcpy(&bits, &g, 4);
  const int32_t e = int32_t((bits >> 23) & 0xFF);
  const uint32_t mbits = (bits & 0x7FFFFFu) | 0x3F800000u;
  float m;
  memcpy(&m, &mbits, 4);
  // With y = (m - 1) / (m + 1), ln m = 2(y + y^3/3 + ...), cut after the cubic term. The mantissa
  // m lies in [1, 2), so y stays below 1/3 and the rest is small. For g = 3, e is 128, m 1.5 and y
  // 0.2, giving ln 1.0985 and 9.54 dB.
  const float y = (m - 1.0f) / (m + 1.0f);
  const float lnG = float(e - 127) * 0.6931472f + 2.0f * y * (1.0f + y * y * 0.33333334f);
  return lnG * 8.68589f;
}
