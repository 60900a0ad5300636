// The lower engine as the rest of the engine reaches it: the core's seam
// (output start and stop, the frame steps, the main output's free buffers
// and idleness, timer-driven output, play groups, the media pool), the
// hierarchy's voice commands, and the output devices' hooks.
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndSpeakerMatrix.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndAudioSession.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndVoiceContext.h"

CSndVoiceCommandHost* SndLowerEngineCommandHost();

namespace {

SNDRESULT OutputInit() {
  SndLowerEngineState* state = SndLowerEngine();
  *state = SndLowerEngineState();
  state->sampleRate = SndEngineSampleRate();
  state->samplesPerFrame = SndEngineSamplesPerFrame();
  state->frameDurationMs = SndFrameDurationMs();
  // A session that cannot be set up leaves the platform's defaults: the
  // engine starts all the same.
  (void)SndAudioSessionSetUp();
  return CSndLowerEngine::Init();
}

void OutputTerm() {
  CSndLowerEngine::ReleaseAll();
  CSndLowerEngine::Term();
  SndAudioSessionTerm();
}

void StartOutput() { SndStartOutputDeviceSinks(); }

bool FreeBuffers(uint32_t* n) { return SndMainDeviceFreeFrames(n) == SND_Success; }

bool MainOutputIdle() {
  // While the device's sink is set aside, the output is idle until the
  // device asks for frames again. Without a main sink (a plug-in sink plays
  // the main output) nothing asks for frames: each wake renders one.
  if (const CSndRemoteIOSink* parked = SndGetParkedMainSink()) return !parked->AskedSinceParked();
  CSndOutputSink* sink = SndGetMainSink();
  return !sink || sink->IsIdle();
}

void PrepareVoices() {
  SndVoiceCommandList& list = CSndLowerEngine::Commands();
  if (list.VoicesToPrepare()) list.PrepareVoices(SndLowerEngineCommandHost());
}

// Timer-driven output, when asked for or when the device stopped asking for
// frames. A pull unit renders only when its owner pulls: a pause in pulling
// is no failed device.
void UseTimer(bool hardwareTimedOut) {
  if (hardwareTimedOut && SndOutputPulledByOwner()) return;
  CSndLowerEngine::Timer().Enable(true, true);
  // Without a device the timer paces every frame; after a time-out the
  // device may ask again, and the engine goes back to it (timer mode clear).
  if (!hardwareTimedOut) SndLowerEngine()->timerMode = true;
  SndLowerEngine()->timerRequested = false;
}
void RestoreDevice() { CSndLowerEngine::Timer().Enable(false, SndLowerEngine()->renderInTimerMode); }
void ClosePlayGroup() { CSndLowerEngine::Commands().CloseGroup(); }

SndPoolId MediaPool() {
  const SndPoolId pool = SND::LowerEnginePoolId();
  return pool != SND_INVALID_POOL_ID ? pool : SND::DefaultPoolId();
}

SNDRESULT SwapSinks(bool toNoDevice) { return toNoDevice ? SndUseNoDeviceSinks() : SndRestoreDeviceSinks(); }

// The sink cannot render (no device opened): frames are paced by the timer.
void RequestTimerOutput() {
  SndLowerEngine()->timerRequested = true;
  if (CSndCommandProcessor* p = SndGetCommandProcessor()) SndEngineThreadWake(&p->engineThread);
}

const SndLowerEngineSeam kSeam = {
    &OutputInit,    &OutputTerm,      &FreeBuffers,   &MainOutputIdle, &PrepareVoices, &CSndLowerEngine::Perform,
    &SndOutputSinkWakeBegin, &SndOutputSinkWakeDone, &UseTimer, &RestoreDevice, &ClosePlayGroup, &MediaPool,
    &StartOutput,   &CSndLowerEngine::UpdateGameObjectOutputs,
};

// Playback instances queue their commands here; a voice whose instance goes
// away forgets it first, so that nothing reaches a destroyed instance.
class VoiceCommands final : public CSndLowerEngineVoices {
 public:
  SNDRESULT PostVoiceCommand(CSndPBI* voice, uint32_t command) override {
    return CSndLowerEngine::Commands().Add(uint8_t(command), voice);
  }
  void PurgeVoiceCommands(CSndPBI* voice) override { CSndLowerEngine::Commands().RemovePBI(voice); }
  void RunVoiceCommands() override { CSndLowerEngine::Commands().Process(SndLowerEngineCommandHost()); }
  bool CanFollowMedia(CSndPBI* voice) override {
    return !voice->lowerVoice || voice->lowerVoice->CanFollowMedia(voice);
  }
  bool FollowMedia(CSndPBI* voice, const uint8_t* newMedia, uint32_t newSize, const uint8_t* oldMedia) override {
    return !voice->lowerVoice || voice->lowerVoice->FollowMedia(voice, newMedia, newSize, oldMedia);
  }
  void OnVoiceBypassChanged(CSndPBI* voice) override {
    if (voice->lowerVoice) voice->lowerVoice->InvalidateEffectBypass();
  }
  void OnVoiceEffectSlotChanged(CSndPBI* voice, uint32_t slot) override {
    if (voice->lowerVoice) voice->lowerVoice->ResetEffectSlot(slot);
  }
  bool ReattachEffectMedia(CSndPBI* voice, const CSndBankRecord* bank) override {
    return voice->lowerVoice && voice->lowerVoice->ReattachEffectMedia(bank);
  }
};
VoiceCommands g_voiceCommands;

void ReconnectVoices(uint32_t type, uint32_t key, uint32_t listenerMask) {
  CSndLowerEngine::RefreshDeviceConnections(type, key, listenerMask);
}
// The listeners a device takes output to it.
void BindListeners(uint32_t listenerMask, uint32_t type, uint32_t key) {
  CSndListener::SetOutputDevice(listenerMask, type, key);
}
const SndOutputDeviceHooks kDeviceHooks = {&BindListeners, &ReconnectVoices};

// Records 21, 27, 40 and 41 of the command ring.
void SetDeviceVolume(uint32_t type, uint32_t key, float volume) { SndSetOutputDeviceVolume(type, key, volume); }

void AddDevice(uint32_t type, uint32_t key, uint32_t listenerMask, uint32_t spare) {
  if (SndFindOutputDevice(type, key)) return;
  SndOutputSettings settings;
  SndFillDefaultOutputSettings(&settings);
  if (SndAddOutputDevice(&settings, type, key, listenerMask, spare) != SND_Success) return;
  // A device added while the audio thread runs starts at once.
  if (CSndOutputDevice* d = SndFindOutputDevice(type, key); d && d->pSink) d->pSink->Reset();
}

void RemoveDevice(uint32_t type, uint32_t key) { SndRemoveOutputDevice(type, key); }

void SetPanningRule(uint32_t type, uint32_t key, uint32_t rule) {
  CSndOutputDevice* d = SndFindOutputDevice(type, key);
  if (!d) return;
  d->panningWord = rule;
  // The listeners' orientation rows depend on the rule of their device.
  CSndListener::RefreshAll();
}

void SetSpeakerAngles(uint32_t type, uint32_t key, const float* degrees, uint32_t count, float height) {
  CSndOutputDevice* d = SndFindOutputDevice(type, key);
  if (d && SndChannelConfigType(d->channelConfig) == SND_CHANNEL_CONFIG_STANDARD)
    SndOutputDeviceSetSpeakerAngles(d, degrees, count, height);
}

const SndOutputDeviceCommandHooks kDeviceCommands = {&SetDeviceVolume, &AddDevice, &RemoveDevice, &SetPanningRule,
                                                     &SetSpeakerAngles};

}  // namespace

void SndInstallLowerEngineSeams() {
  SndSetOutputDeviceCommandHooks(&kDeviceCommands);
  CSndLowerEngine::Timer().SetSwapSinks(&SwapSinks);
  SndSetTimerOutputRequest(&RequestTimerOutput);
  SndSetOutputDeviceHooks(&kDeviceHooks);
  // The hierarchy's speaker matrices find the devices they pan for here.
  SndSetOutputDeviceLookup([](uint32_t type, uint32_t key) -> SndOutputDevice* { return SndFindOutputDevice(type, key); });
  SndSetLowerEngineVoices(&g_voiceCommands);
  SndInstallLowerEngineBusOps();
  SndInstallLowerEngine(&kSeam);
}
