// A voice's connection to one mix bus of one output device: the gains and
// gain matrices the voice computes for that bus every frame, and what a
// mixer plug-in sees of that input (the voice's positioning, rays and
// emitter information, filtered through the device's listeners).
#pragma once

#include "sound/core/SndGameObjects.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndRays.h"
#include "sound/lower/SndEffectNodes.h"

class CSndMixBus;
class CSndPBI;
class CSndVoiceContext;

// The leading fields of a voice's volume ray, as a mixer reads them.
struct SndPluginRay {
  float distance;
  float azimuth, elevation, emitterAngle;
  uint8_t listenerBit;
};

enum : uint8_t {
  SND_CONNECTION_CREATED = 1u << 0,
  SND_CONNECTION_SILENT = 1u << 1,
  SND_CONNECTION_SILENT_BEFORE = 1u << 2,
  SND_CONNECTION_PARAMS_CREATED = 1u << 3,
  SND_CONNECTION_METERED_PATH = 1u << 4,
};

class CSndBusConnection final : public CSndBusInputConnection,
                                public SND::ISndPluginMixerInputContext,
                                public SND::ISndPluginEmitterInfo {
 public:
  // From the lower-engine pool (16-byte aligned); null on exhaustion. The
  // connection joins the bus at once (one more input).
  static CSndBusConnection* Create(CSndVoiceContext* voice, CSndPBI* instance, CSndMixBus* bus,
                                   uint32_t deviceType, uint32_t deviceKey, uint32_t auxValue, bool voiceAudible,
                                   bool meteredPath);
  // Leaves the bus and frees the connection.
  static void Destroy(CSndBusConnection* c);
  CSndBusConnection() = default;
  ~CSndBusConnection() override;

  // Matrices of (voice channels) x (bus channels padded to 4), zeroed:
  // 1, or 2 when memory runs out (the connection keeps none).
  SNDRESULT AllocMatrices(uint32_t voiceChannels);
  bool HasMatrices() const { return m_matrices.pAlloc != nullptr; }
  float* CurrentMatrix() const { return m_matrices.pFirst; }
  float* PreviousMatrix() const { return m_matrices.pSecond; }
  uint32_t VoiceChannels() const { return m_voiceChannels; }
  // The previous matrix takes the current one's values.
  void CommitMatrices();

  // The voice's volume rays, as 3D positioning computed them this frame.
  void SetVolumeRays(const SndRayVolumeData* rays, uint32_t count) {
    m_rays = rays;
    m_rayCount = count;
  }
  // Silence of this frame; a connection silent this frame and the last is
  // not mixed. EndFrame moves this frame's bit into last frame's.
  void SetSilent(bool silent) {
    flags = uint8_t(silent ? (flags | SND_CONNECTION_SILENT) : (flags & ~SND_CONNECTION_SILENT));
  }
  bool Mixable() const {
    return (flags & (SND_CONNECTION_SILENT | SND_CONNECTION_SILENT_BEFORE)) !=
           (SND_CONNECTION_SILENT | SND_CONNECTION_SILENT_BEFORE);
  }
  void EndFrame() {
    flags = uint8_t((flags & ~SND_CONNECTION_SILENT_BEFORE) | ((flags & SND_CONNECTION_SILENT) << 1));
  }

  CSndBusConnection* next = nullptr;
  CSndVoiceContext* Voice() const { return m_voice; }
  CSndPBI* Instance() const { return m_instance; }
  CSndMixBus* Bus() const { return m_bus; }
  uint32_t values[6] = {};  // maintained by the voice

  // SND::ISndPluginMixerInputContext.
  SND::ISndPluginParams* GetPositioningParams() override;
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

  // The listener mask of the connection's device (every listener without one).
  uint32_t DeviceListeners() const;

 private:
  const SndRayVolumeData* RayOfDevice(uint32_t index) const;
  float EvaluateRayCurve(uint32_t index, uint32_t slot);

  SndPairedBuffer m_matrices{};
  uint32_t m_voiceChannels = 0;
  CSndVoiceContext* m_voice = nullptr;
  CSndPBI* m_instance = nullptr;
  CSndMixBus* m_bus = nullptr;
  void* m_userValue = nullptr;
  CSndPluginParamHolder m_positioningParams;
  uint32_t m_auxValue = 0;
  const SndRayVolumeData* m_rays = nullptr;
  uint32_t m_rayCount = 0;
};

// The construct and destroy operations by the names the voice calls.
inline CSndBusConnection* SndBusInputConnectionConstruct(CSndVoiceContext* voice, CSndPBI* instance,
                                                         CSndMixBus* bus, uint32_t deviceType, uint32_t deviceKey,
                                                         uint32_t auxValue, bool voiceAudible, bool meteredPath) {
  return CSndBusConnection::Create(voice, instance, bus, deviceType, deviceKey, auxValue, voiceAudible, meteredPath);
}
