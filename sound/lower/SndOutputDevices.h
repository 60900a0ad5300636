// Output devices: the destinations of the final mix. The main device (16, 0)
// is the hardware output; the game may add secondary devices. Each has a
// sink, speaker angles with their panning tables, a listener mask (which
// listeners' voices it hears), two volumes and, while output capture runs, a
// capture file. Every operation runs on the audio thread under the global
// engine lock.
#pragma once

#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/lower/SndSinks.h"

class CSndStreamMgr;
class CSndCaptureFile;
struct SndPipelineBuffer;

// {1, 0x3102 stereo, no plug-in sink}.
void SndFillDefaultOutputSettings(SndOutputSettings* settings);

// The context a plug-in sink receives.
class CSndSinkContext {
 public:
  virtual ~CSndSinkContext() {}
  virtual CSndStreamMgr* GetStreamMgr();
  virtual uint16_t GetMaxBufferLength();
  virtual SNDRESULT GetMedia(uint32_t index, const uint8_t** outData, uint32_t* outSize);
  virtual SNDRESULT ServiceUnavailable() { return SND_Fail; }
  virtual SNDRESULT ServiceNone() { return 0; }
  virtual bool IsPrimary() { return isMain; }
  // The main device's sink may wake the audio thread: 1; others 2.
  virtual SNDRESULT SignalAudioThread();

  bool isMain = false;
};

// One device: the panning view (type, key, listener mask, panning word,
// angles and tables) and what the output needs.
// The main device's own sink while a no-device sink stands in for it after
// a hardware time-out (null otherwise).
CSndRemoteIOSink* SndGetParkedMainSink();

struct CSndOutputDevice : SndOutputDevice {
  CSndOutputDevice* pNext = nullptr;
  CSndSinkContext sinkContext;
  SndChannelConfig channelConfig = 0;
  float fHeightAngle = 0.0f;
  SndOutputSettings requested = {};
  uint32_t uSinkType = 0;
  uint32_t uSpare = 0;
  CSndSinkPluginBase* pSink = nullptr;
  // The device's own sink, set aside while a no-device sink stands in.
  CSndRemoteIOSink* pParkedSink = nullptr;
  float fPrevVolume = 1.0f;
  float fNextVolume = 1.0f;
  // While capturing: the file, the frame's sum (interleaved floats scaled to
  // 16 bits) and the converted frame.
  CSndCaptureFile* pCapture = nullptr;
  SndAudioBuffer* pCaptureBuffer = nullptr;
  float* pCaptureSum = nullptr;
};

// What adding and removing devices asks of the listeners and the voice graph.
struct SndOutputDeviceHooks {
  // Listeners of the mask now output to the device (type, key).
  void (*bindListeners)(uint32_t listenerMask, uint32_t type, uint32_t key);
  // Voices heard by the mask connect to the device (mask 0: disconnect all).
  void (*reconnectVoices)(uint32_t type, uint32_t key, uint32_t listenerMask);
};
// Answers the hooks installed before.
const SndOutputDeviceHooks* SndSetOutputDeviceHooks(const SndOutputDeviceHooks* hooks);

// Creates the main device: sink type = kind + 16 unless the kind has bit 2
// (kind 1 gives the hardware sink 17); on failure the no-device sink with mask
// 255, keeping the first sink type so that a later restore tries it again.
SNDRESULT SndCreateMainOutputDevice(const SndOutputSettings* settings, uint32_t sinkKind, uint32_t listenerMask,
                                    uint32_t spare);
// 2 for (16, 0); 1 without change when (type, key) exists; 52 on failure.
SNDRESULT SndAddOutputDevice(const SndOutputSettings* settings, uint32_t type, uint32_t key, uint32_t listenerMask,
                             uint32_t spare);
// 1, or 2 when absent.
SNDRESULT SndRemoveOutputDevice(uint32_t type, uint32_t key);
void SndDestroyAllOutputDevices();

CSndOutputDevice* SndFindOutputDevice(uint32_t type, uint32_t key);
CSndOutputDevice* SndGetMainOutputDevice();
CSndOutputDevice* SndGetOutputDevices();  // list head
uint32_t SndOutputDeviceCount();
// The main device's sink when it is a built-in one, else null.
CSndOutputSink* SndGetMainSink();

// The main sink's idle flag, true without a main sink (takes the global
// engine lock).
bool SndMainOutputIsIdle();
// Free frames of the main sink: 1, or 2 without main device or sink.
SNDRESULT SndMainDeviceFreeFrames(uint32_t* outFrames);
// Starts every device's sink (when the audio thread starts).
void SndStartOutputDeviceSinks();

// One top-level bus buffer of the frame (gains folded with the device's and
// the global volumes, written back), then the frame's end for one device and
// for all of them (volumes move on).
void SndOutputDevicePassBuffer(CSndOutputDevice* device, SndPipelineBuffer* buffer);
void SndOutputDeviceFrameEnd(CSndOutputDevice* device);
void SndOutputDevicesFrameEnd();
// The next volume of a device (record 21): 1, or 2 when absent.
SNDRESULT SndSetOutputDeviceVolume(uint32_t type, uint32_t key, float volume);
// The global output volume pair (1.0 unless set).
void SndSetGlobalOutputVolume(float volume);

// Speaker angles in degrees with the height: 1, 2 (invalid; the old angles
// stay) or 31 (height outside [-90, 90]). Fewer angles than stored keep the
// rest.
SNDRESULT SndOutputDeviceSetSpeakerAngles(CSndOutputDevice* device, const float* degrees, uint32_t count,
                                          float height);
// At most one angle (degrees) and the height: 1, or 2 without sink or for a
// non-standard configuration (count and height 0 then).
SNDRESULT SndOutputDeviceGetSpeakerAngles(CSndOutputDevice* device, float* degrees, uint32_t* ioCount,
                                          float* outHeight);

// Timer-driven output: every device gets a no-device sink, and back.
SNDRESULT SndUseNoDeviceSinks();
SNDRESULT SndRestoreDeviceSinks();

// Output capture of every device: the main one under the name, the others
// with a digit before the last '.' (1, 2, ...; a device added while capturing
// takes the next one).
void SndStartOutputCapture(const char* fileName);
void SndStopOutputCapture();
void SndAddOutputCaptureMarker(const char* text);
bool SndIsCapturingOutput();

// Installs the capture records' hooks of the command processor.
void SndInstallOutputCapture();
