// The sound engine's public interface: settings, start-up and shut-down, and
// the operations the game posts.
#pragma once

#include "sound/core/SndPlatformSettings.h"
#include "sound/core/SndTypes.h"

// Settings of the main output device (its channel configuration is replaced
// by the device's actual one once it exists).
namespace SND {
class ISndPluginMemAlloc;
class ISndPluginMeter;
}
struct SndBusCallbackRecord;

// Callbacks the game registers per bus ID: one called each frame a mix bus
// of the bus renders, with its record (its gain matrix and volume, which it
// may change), and one called with the bus's meter (the measures of
// `meterFlags`) and channel configuration. The mix buses of the bus follow
// from the next frame on.
typedef void (*SndBusCallbackFn)(SndBusCallbackRecord* record);
typedef void (*SndBusMeterCallbackFn)(SND::ISndPluginMeter* meter, uint32_t channelConfig, uint32_t meterFlags);
// Settings of an output device: the panning word (1: the pan table), the
// requested channel configuration and, for a sink supplied as a plug-in, its
// creator.
struct SndOutputSettings {
  uint32_t uPanningRule;
  uint32_t uChannelConfig;  // 0x3102: stereo
  void* (*pfSinkCreator)(SND::ISndPluginMemAlloc* allocator);
};

typedef void (*SndMessageHook)(const char* msg);

struct SndEngineSettings {
  SndMessageHook messageHook;
  uint32_t uMaxNumPaths;
  uint32_t uMaxNumTransitions;
  uint32_t uDefaultPoolSize;
  float fDefaultPoolRatioThreshold;
  uint32_t uCommandQueueSize;
  SndPoolId uPrepareEventMemoryPoolID;
  uint8_t bEnableGameSyncPreparation;
  uint32_t uContinuousPlaybackLookAhead;
  uint32_t uNumSamplesPerFrame;
  uint32_t uReservedSize1;
  uint32_t uReservedSize2;
  uint32_t uMainOutputMode;
  SndOutputSettings settingsMainOutput;
  uint32_t uMaxHardwareTimeoutMs;
  uint8_t bUseBankThread;
};

// Callback types of a posted event (bits of the mask).
enum : uint32_t {
  SND_CB_END_OF_EVENT = 0x1,
  SND_CB_DYNAMIC_ITEM_END = 0x2,
  SND_CB_MARKER = 0x4,
  SND_CB_DURATION = 0x8,
};

// Info record handed with a callback: {cookie, game object, playing ID, event ID}.
struct SndCallbackInfo {
  void* pCookie;
  SndGameObjectID gameObjID;
  SndPlayingID playingID;
  SndUniqueID eventID;
};
typedef void (*SndCallbackFunc)(uint32_t type, SndCallbackInfo* info);

// One external source of a post.
struct SndExternalSourceInfo {
  uint32_t iExternalSrcCookie;
  uint32_t idCodec;
  const char* szFile;
  void* pInMemory;
  uint32_t uiMemorySize;
  uint32_t idFile;
};

// A shared, reference-counted copy of a post's external sources.
struct SndExternalSourceArray {
  int32_t refCount;
  uint32_t count;
  SndExternalSourceInfo items[1];  // count entries
};
void SndExternalSourceArrayAddRef(SndExternalSourceArray* a);
void SndExternalSourceArrayRelease(SndExternalSourceArray* a);

typedef void (*SndFrameCallback)(int32_t isTerm);
typedef int32_t (*SndStateChangeHook)(uint32_t stateGroup, uint32_t state);
typedef SNDRESULT (*SndMusicItemReader)(const uint8_t* header, void* bankRecord, uint32_t bankID);

namespace SND {
namespace SoundEngine {

void FillDefaultSettings(SndEngineSettings* settings);
void FillDefaultPlatformSettings(SndPlatformSettings* settings);
SNDRESULT Init(SndEngineSettings* settings, SndPlatformSettings* platform);
bool IsReady();
void Term();

SNDRESULT SubmitCommands();
SNDRESULT SetVoiceVolumeThreshold(float db, int32_t level);
SNDRESULT SetVoiceLimit(uint32_t count, int32_t level);

SNDRESULT AddFrameCallback(SndFrameCallback cb);
SNDRESULT AddFrameCallbackNoLock(SndFrameCallback cb);
SNDRESULT RemoveFrameCallback(SndFrameCallback cb);
SNDRESULT RemoveFrameCallbackNoLock(SndFrameCallback cb);
void SetStateChangeHook(SndStateChangeHook hook);
void SetMusicItemReader(SndMusicItemReader reader);

SndPlayingID TriggerEvent(SndUniqueID eventID, SndGameObjectID gameObj, uint32_t flags, SndCallbackFunc cb,
                          void* cookie, uint32_t externalCount, const SndExternalSourceInfo* externals,
                          SndPlayingID playingIdArg);
SndPlayingID TriggerEventById(SndUniqueID eventID, SndGameObjectID gameObj, uint32_t flags, SndCallbackFunc cb,
                              void* cookie, SndExternalSourceArray* externals, SndPlayingID playingIdArg);
SNDRESULT SetRTPC(uint32_t rtpcID, float value, SndGameObjectID gameObj, int32_t durationMs, uint32_t curve,
                  bool bypass);
SNDRESULT SetRTPCScoped(uint32_t rtpcID, float value, SndGameObjectID gameObj, SndPlayingID playingID,
                        int32_t durationMs, uint32_t curve, bool bypass);
SNDRESULT ChangeState(uint32_t stateGroup, uint32_t state, bool skipTransition, bool bypassHook);
SNDRESULT AddGameObject(SndGameObjectID id, const char* name, uint32_t listenerMask);
SNDRESULT RemoveGameObject(SndGameObjectID id);
SNDRESULT StopAllPlayback(SndGameObjectID gameObj);

// Loads the bank file `name` synchronously; its bank ID is the hash of the
// name without its extension, written to outBankID before loading. Pool -1:
// the bank makes a pool of its own for its media.
SNDRESULT LoadBank(const char* name, SndPoolId pool, uint32_t* outBankID);
// Unloads it synchronously (after every instance that uses its data has
// stopped); writes the pool that held the bank to outPool when given.
SNDRESULT UnloadBank(const char* name, const void* reserved, SndPoolId* outPool);
// Seeds the engine's random generator on the engine thread (0: the time).
SNDRESULT SetRandomSeed(uint32_t seed);
// Registers, replaces or (null) removes the bus's callback, run on the
// engine thread; 2 without an engine.
SNDRESULT SetBusCallback(SndUniqueID busID, SndBusCallbackFn callback);
SNDRESULT SetBusMeterCallback(SndUniqueID busID, SndBusMeterCallbackFn callback, uint32_t meterFlags);

// Output capture, run on the engine thread: every output device writes what
// it plays to a WAV file through the stream manager (the main device under
// the name, the others with a digit before the extension). 31 for an empty
// or missing name or text, 52 when it cannot be copied, 2 without an engine.
SNDRESULT StartOutputCapture(const char* fileName);
SNDRESULT StopOutputCapture();
SNDRESULT AddOutputCaptureMarker(const char* text);

// Output devices, run on the engine thread. A secondary device (type, key)
// hears the listeners of its mask, which the main device (16, 0) stops
// hearing; the spare word is kept with it. Adding (16, 0) or a device that
// exists changes nothing; removing one disconnects its voices first.
SNDRESULT AddOutputDevice(uint32_t deviceType, uint32_t deviceKey, uint32_t listenerMask, uint32_t spare = 0);
SNDRESULT RemoveOutputDevice(uint32_t deviceType, uint32_t deviceKey);
// The device's volume (linear), reached over the next rendered frame.
SNDRESULT SetOutputDeviceVolume(uint32_t deviceType, uint32_t deviceKey, float volume);
// The device's panning rule (1 the default speaker panning).
SNDRESULT SetPanningRule(uint32_t deviceType, uint32_t deviceKey, uint32_t rule);
// Speaker angles in degrees (strictly increasing, the first below 90) and
// the height angle, for a device of a standard speaker layout; 31 without
// angles, 52 when they cannot be copied.
SNDRESULT SetSpeakerAngles(const float* degrees, uint32_t count, float heightDegrees, uint32_t deviceType,
                           uint32_t deviceKey);
// A listener's per-speaker offsets in dB, one per channel of the channel
// configuration (null: none), and whether the listener is spatialised; 31
// for a listener index of 8 or more, 52 when the offsets cannot be copied.
SNDRESULT SetListenerSpeakerOffsets(uint32_t listener, bool spatialised, uint32_t channelConfig,
                                    const float* offsetsDb);
// Whether a listener is in the two global listener masks (the first: its
// game-defined rays are panned); 31 for a listener index of 8 or more.
SNDRESULT SetListenerMasks(uint32_t listener, bool inMaskA, bool inMaskB);

}  // namespace SoundEngine
}  // namespace SND

// The engine's message sink: hands each formatted message to the installed
// observer (none by default: messages are discarded).
SNDRESULT SndReportEngineError(const char* fmt, ...);
typedef void (*SndEngineErrorObserver)(const char* message);
// Installs the observer (null: none); answers the one it replaces.
SndEngineErrorObserver SndSetEngineErrorObserver(SndEngineErrorObserver observer);
