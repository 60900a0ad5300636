// What a mixer plug-in sees of one voice's connection to its bus: the
// voice's positioning, rays and emitter information, filtered through the
// listeners of the connection's output device, and the connection's gain
// matrices. A mix bus with a mixer keeps one such context per connected
// voice for as long as the connection lasts.
#pragma once

#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/lower/SndVoiceContext.h"

// The leading fields of a voice's volume ray, as a mixer reads them.
struct SndPluginRay {
  float distance;
  float azimuth, elevation, emitterAngle;
  uint8_t listenerBit;
};

class CSndBusConnection final : public SND::ISndPluginMixerInputContext, public SND::ISndPluginEmitterInfo {
 public:
  explicit CSndBusConnection(CSndVoiceConnection* connection) : m_connection(connection) {}
  ~CSndBusConnection() override;

  CSndVoiceConnection* Connection() const { return m_connection; }
  // The voice's own property-57 parameters (once the mixer asked for them).
  CSndPluginParamHolder& PositioningParams() { return m_positioningParams; }
  // The listener mask of the connection's device (every listener without one).
  uint32_t DeviceListeners() const;

  CSndBusConnection* next = nullptr;

  // SND::ISndPluginMixerInputContext.
  SND::ISndPluginParams* GetPositioningParams() override;
  uint32_t GetPositioningParamsKey() override;
  SND::ISndPluginEmitterInfo* GetVoiceInformation() override { return this; }
  SndUniqueID GetSourceObjectID() override;
  void* GetUserValue() override { return m_userValue; }
  void SetUserValue(void* value) override { m_userValue = value; }
  bool IsPositioned() override;
  float GetCentrePercentage() override;
  uint32_t GetPositioningType() override;
  uint32_t GetSpatialMode() override;
  void Get2DPanPosition(float* x, float* y, float* z) override;
  uint32_t CountRays() override;
  SNDRESULT GetRay(uint32_t index, SndPluginRay* out) override;
  float EvaluateRayCurve5(uint32_t index) override { return EvaluateRayCurve(index, 5); }
  float EvaluateRayCurve6(uint32_t index) override { return EvaluateRayCurve(index, 6); }
  uint32_t QueryNodePositioning(uint32_t argument) override;
  void GetGainMatrices(float* outPrevious, float* outCurrent) override;

  // SND::ISndPluginEmitterInfo (and the last eleven input-context operations).
  SndGameObjectID GetGameObjectID() override;
  uint32_t GetNumEmitterListenerPairs() override;
  SNDRESULT GetEmitterListenerPair(uint32_t index, SndEmitterListenerPair* out) override;
  uint32_t GetNumPositions() override;
  SNDRESULT GetPosition(uint32_t index, SndSoundPosition* out) override;
  uint32_t GetMultiPositionType() override;
  float GetGameObjectScaling() override;
  uint32_t GetListenerMask() override;
  SNDRESULT GetListenerData(uint32_t mask, void* out) override;
  SndPlayingID GetPlayingID() override;
  float GetPriority() override;

 private:
  CSndPBI* Instance() const;
  CSndRegisteredObj* GameObject() const;
  const SndRayVolumeData* RayOfDevice(uint32_t index) const;
  float EvaluateRayCurve(uint32_t index, uint32_t slot);

  CSndVoiceConnection* m_connection;
  void* m_userValue = nullptr;
  CSndPluginParamHolder m_positioningParams;
};
