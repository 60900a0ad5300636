/*
 * Keeps the list of output devices and carries finished audio to them. Each device owns a sink,
 * either built in or made by a plug-in, and may own a capture. Creation appends a device once its
 * sink and speaker angles are set. In a frame, buffers enter through SndOutputDevicePassBuffer,
 * which folds device and global volume into their gain pair, adds them to the capture sum and
 * hands them to the sink. The frame end then writes the capture and makes this frame's target
 * volumes the next frame's start. The device list, main sink pointer, global volume pair and
 * capture name pattern are shared by all of this.
 */
#include "sound/lower/SndOutputDevices.h"

#include <new>
#include <string.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndCapture.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndPipelineBuffer.h"

namespace {

// Singly linked through pNext, with new devices added at the tail. Devices are found by their type
// and id, not by position.
struct DeviceList {
  CSndOutputDevice* head;
  CSndOutputDevice* tail;
  uint32_t count;
};
DeviceList g_devices = {nullptr, nullptr, 0};
// Set only while the main device plays through a built-in sink type; TermSink clears it when that
// sink ends, so it does not dangle.
CSndOutputSink* g_mainSink = nullptr;
// Start and target of the global volume ramp. The setter moves only the target; the start catches
// up once all devices have ended their frame.
float g_globalPrev = 1.0f, g_globalNext = 1.0f;
const SndOutputDeviceHooks* g_hooks = nullptr;

// The capture's device name pattern: the name with one character inserted
// before its last '.', advanced for each secondary device.
char* g_capturePattern = nullptr;
// Index in g_capturePattern of the inserted character that CaptureNextDevice advances.
size_t g_captureDigit = 0;

constexpr SndChannelConfig kNoChannels = 256;
constexpr uint32_t kBackLeft = 1u << 4, kBackRight = 1u << 5, kSideLeft = 1u << 9, kSideRight = 1u << 10;

inline SndPoolId Pool() { return SND::DefaultPoolId(); }
inline uint32_t FrameSize() { return SndEngineSamplesPerFrame(); }

// A layout with only one of the back and side pairs plays on the side pair.
SndChannelConfig NormaliseConfig(SndChannelConfig config) {
  uint32_t mask = SndChannelMask(config);
  // Only the left bit of each pair is tested, and the right one is taken to follow. Mask 0x33
  // (front pair plus back pair) becomes 0x603, front plus side; a mask with both pairs or neither
  // is left alone.
  if (SndChannelConfigType(config) == SND_CHANNEL_CONFIG_STANDARD && (!(mask & kBackLeft) != !(mask & kSideLeft)))
    mask = (mask & ~(kBackLeft | kBackRight | kSideLeft | kSideRight)) | kSideLeft | kSideRight;
  if (!mask) return kNoChannels;
  return SndStandardChannelConfig(mask);
}

// Decides whether pSink may be cast to CSndOutputSink, so the requested settings must be stored
// before a sink is made.
bool IsBuiltIn(const CSndOutputDevice* d) { return d->requested.pfSinkCreator == nullptr; }

// Step 2 of creation: the device's own sink, or null.
CSndSinkPluginBase* MakeSink(CSndOutputDevice* d, bool isMain, SndChannelConfig* outConfig) {
  if (!IsBuiltIn(d)) {
    SndChannelConfig config = d->requested.uChannelConfig;
    // The plug-in gets the requested layout by address, and whatever it holds after the call
    // becomes the device's layout. On failure outConfig is left untouched.
    CSndSinkPluginBase* sink = SndInstantiateOutputPlugin(d->requested.pfSinkCreator, &config, &d->sinkContext, isMain);
    if (sink) *outConfig = config;
    return sink;
  }
  CSndSinkPluginBase* sink = SndCreateSink(d->uSinkType);
  if (sink) *outConfig = NormaliseConfig(static_cast<CSndOutputSink*>(sink)->ChannelConfig());
  return sink;
}

// Ends both the parked and the active sink and nulls the pointers, so a repeated call does
// nothing. Callers that need to know whether this was the main sink must ask beforehand, because
// g_mainSink is cleared here.
void TermSink(CSndOutputDevice* d) {
  if (d->pParkedSink) {
    d->pParkedSink->Term(SndPluginAllocator());
    d->pParkedSink = nullptr;
  }
  if (!d->pSink) return;
  if (d->pSink == g_mainSink) g_mainSink = nullptr;
  d->pSink->Term(SndPluginAllocator());
  d->pSink = nullptr;
}

// Tests each piece separately, since the buffers can exist without a capture file object.
void StopCapture(CSndOutputDevice* d) {
  if (d->pCapture) d->pCapture->Finish();
  d->pCapture = nullptr;
  if (d->pCaptureBuffer) {
    SndPluginAllocator()->Free(d->pCaptureBuffer->pData);
    SndPluginAllocator()->Free(d->pCaptureBuffer);
  }
  if (d->pCaptureSum) SndPluginAllocator()->Free(d->pCaptureSum);
  d->pCaptureBuffer = nullptr;
  d->pCaptureSum = nullptr;
}

void StartCapture(CSndOutputDevice* d, const char* name) {
  // A device that already captures keeps its file. The layout must be known by now, because it
  // sizes both buffers: 2 channels of 1024 frames need 4096 bytes of 16-bit output and 8192 bytes
  // of float sum.
  if (d->pCapture || d->pCaptureBuffer) return;
  const uint32_t channels = SndChannelCount(d->channelConfig);
  if (!channels) return;
  const size_t samples = size_t(channels) * FrameSize();
  auto* buffer = static_cast<SndAudioBuffer*>(SndPluginAllocator()->Malloc(sizeof(SndAudioBuffer)));
  void* data = buffer ? SndPluginAllocator()->Malloc(samples * sizeof(int16_t)) : nullptr;
  auto* sum = data ? static_cast<float*>(SndPluginAllocator()->Malloc(samples * sizeof(float))) : nullptr;
  // Each allocation is tried only if the one before it succeeded, so a null sum covers all three
  // failures and the device stays unchanged.
  if (!sum) {
    if (data) SndPluginAllocator()->Free(data);
    if (buffer) SndPluginAllocator()->Free(buffer);
    return;
  }
  new (buffer) SndAudioBuffer();
  buffer->pData = data;
  buffer->channelConfig = d->channelConfig;
  buffer->uMaxFrames = uint16_t(FrameSize());
  memset(data, 0, samples * sizeof(int16_t));
  memset(sum, 0, samples * sizeof(float));
  d->pCaptureBuffer = buffer;
  d->pCaptureSum = sum;
  d->pCapture = CSndCaptureFile::Start(name, channels, SndEngineSampleRate(), 16, 1);
}

// Does not touch the list: the device must be unlinked already or never have been linked.
void DestroyDevice(CSndOutputDevice* d) {
  StopCapture(d);
  TermSink(d);
  d->channelConfig = kNoChannels;
  SndOutputDeviceTerm(d);
  SndDelete(Pool(), d);
}

// Creation steps 1 to 5 (capture aside); the device is appended on success.
SNDRESULT CreateDevice(uint32_t type, uint32_t key, const SndOutputSettings* settings, uint32_t sinkType,
                       uint32_t listenerMask, uint32_t spare, bool isMain) {
  CSndOutputDevice* d = SndNew<CSndOutputDevice>(Pool());
  if (!d) return SND_InsufficientMemory;
  SndOutputDeviceInit(d, type, key);
  d->listenerMask = 0;
  d->angleCount = 0;
  // Copied before MakeSink, which reads the creator and the layout from here.
  d->requested = *settings;
  d->panningWord = settings->uPanningRule;
  d->uSinkType = sinkType == 8 ? SND_SINK_TYPE_NO_DEVICE : sinkType;
  SndChannelConfig config = 0;
  d->pSink = MakeSink(d, isMain, &config);
  // Any reason for a missing sink is reported as lack of memory.
  if (!d->pSink) {
    DestroyDevice(d);
    return SND_InsufficientMemory;
  }
  d->channelConfig = config;
  // Gives the normalised layout back to the sink, so that sink and device agree on the channels.
  if (IsBuiltIn(d)) static_cast<CSndOutputSink*>(d->pSink)->SetChannelConfig(config);
  if (isMain && IsBuiltIn(d)) g_mainSink = static_cast<CSndOutputSink*>(d->pSink);
  const float angle = 45.0f;
  // A new device stores no angles, so this one becomes its whole list. On failure DestroyDevice
  // also clears the g_mainSink set just above.
  if (SndOutputDeviceSetSpeakerAngles(d, &angle, 1, 45.0f) != SND_Success) {
    DestroyDevice(d);
    return SND_Fail;
  }
  // Linked only after the last step that can fail, so a half-made device is never found in the
  // list.
  if (g_devices.tail) g_devices.tail->pNext = d;
  else g_devices.head = d;
  g_devices.tail = d;
  ++g_devices.count;
  d->uSpare = spare;
  // Listeners given to a secondary device leave the main one: with main mask 3 and a new mask 2,
  // main keeps 1. The device masks hold eight bits.
  if (listenerMask) {
    if (CSndOutputDevice* main = SndGetMainOutputDevice())
      if (main != d) main->listenerMask = uint8_t(main->listenerMask & ~listenerMask);
    d->listenerMask = uint8_t(listenerMask);
    if (g_hooks && g_hooks->bindListeners) g_hooks->bindListeners(listenerMask, type, key);
  }
  // Called with the device already listed, so a hook can look it up.
  if (g_hooks && g_hooks->reconnectVoices) g_hooks->reconnectVoices(type, key, listenerMask);
  return SND_Success;
}

void CaptureNextDevice(CSndOutputDevice* d) {
  // Advances before use, so the first secondary device gets '1': capturing to "mix.wav" gives it
  // "mix1.wav". The count carries on for devices added later in the same capture.
  ++g_capturePattern[g_captureDigit];
  StartCapture(d, g_capturePattern);
}

}  // namespace

void SndFillDefaultOutputSettings(SndOutputSettings* s) {
  s->uPanningRule = 1;
  s->uChannelConfig = SND_CHANNEL_CONFIG_STEREO;
  s->pfSinkCreator = nullptr;
}

// ---- sink context ---------------------------------------------------------------------------

CSndStreamMgr* CSndSinkContext::GetStreamMgr() { return SND::StreamMgr::GetInstance(); }
uint16_t CSndSinkContext::GetMaxBufferLength() { return uint16_t(FrameSize()); }
SNDRESULT CSndSinkContext::GetMedia(uint32_t, const uint8_t** outData, uint32_t* outSize) {
  if (outData) *outData = nullptr;
  if (outSize) *outSize = 0;
  return 0;
}
SNDRESULT CSndSinkContext::SignalAudioThread() {
  // Only the context of the main device may wake the audio thread.
  if (!isMain) return SND_Fail;
  SndSignalAudioThread();
  return SND_Success;
}

// ---- the list -------------------------------------------------------------------------------

const SndOutputDeviceHooks* SndSetOutputDeviceHooks(const SndOutputDeviceHooks* hooks) {
  // The table is kept by pointer and must outlive its use; the old one is returned so that a
  // caller can put it back.
  const SndOutputDeviceHooks* old = g_hooks;
  g_hooks = hooks;
  return old;
}

SNDRESULT SndCreateMainOutputDevice(const SndOutputSettings* settings, uint32_t sinkKind, uint32_t listenerMask,
                                    uint32_t spare) {
  // A kind with bit 2 set is used as it is, any other is moved up by 16: 4 stays 4, 1 becomes 17.
  const uint32_t sinkType = (sinkKind & 4) ? sinkKind : sinkKind + 16;
  SNDRESULT r = CreateDevice(SND_MAIN_DEVICE_TYPE, 0, settings, sinkType, listenerMask, spare, true);
  if (r == SND_Success) return r;
  r = CreateDevice(SND_MAIN_DEVICE_TYPE, 0, settings, SND_SINK_TYPE_NO_DEVICE, 255, spare, true);
  // Remembers the type that was wanted, so SndRestoreDeviceSinks later tries that one instead of
  // the no-device sink.
  if (r == SND_Success) SndGetMainOutputDevice()->uSinkType = sinkType;
  return r;
}

SNDRESULT SndAddOutputDevice(const SndOutputSettings* settings, uint32_t type, uint32_t key, uint32_t listenerMask,
                             uint32_t spare) {
  if (type == SND_MAIN_DEVICE_TYPE && key == 0) return SND_Fail;
  // Adding an existing pair succeeds without applying the new settings, listeners or spare value.
  if (SndFindOutputDevice(type, key)) return SND_Success;
  SNDRESULT r = CreateDevice(type, key, settings, type, listenerMask, spare, false);
  // A running capture takes in the new device, which creation has just put at the tail.
  if (r == SND_Success && g_capturePattern) CaptureNextDevice(g_devices.tail);
  return r;
}

SNDRESULT SndRemoveOutputDevice(uint32_t type, uint32_t key) {
  CSndOutputDevice* prev = nullptr;
  CSndOutputDevice* d = g_devices.head;
  for (; d && !(d->type == type && d->id == key); prev = d, d = d->pNext) {
  }
  if (!d) return SND_Fail;
  // Runs while the device is still linked and its sink alive, with mask 0, so voices can be moved
  // off before it is destroyed.
  if (g_hooks && g_hooks->reconnectVoices) g_hooks->reconnectVoices(type, key, 0);
  if (prev) prev->pNext = d->pNext;
  else g_devices.head = d->pNext;
  // Removing the last element moves the tail back; prev is null when the list becomes empty.
  if (g_devices.tail == d) g_devices.tail = prev;
  --g_devices.count;
  DestroyDevice(d);
  return SND_Success;
}

void SndDestroyAllOutputDevices() {
  while (CSndOutputDevice* d = g_devices.head) {
    // The head moves on before the node is freed. Tail and count are stale during the loop and are
    // reset after it.
    g_devices.head = d->pNext;
    DestroyDevice(d);
  }
  g_devices = DeviceList{nullptr, nullptr, 0};
  g_mainSink = nullptr;
  g_globalPrev = g_globalNext = 1.0f;
  if (g_capturePattern) SND::MemoryMgr::Release(Pool(), g_capturePattern);
  g_capturePattern = nullptr;
}

CSndOutputDevice* SndFindOutputDevice(uint32_t type, uint32_t key) {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext)
    if (d->type == type && d->id == key) return d;
  return nullptr;
}

CSndOutputDevice* SndGetMainOutputDevice() { return SndFindOutputDevice(SND_MAIN_DEVICE_TYPE, 0); }
CSndOutputDevice* SndGetOutputDevices() { return g_devices.head; }
uint32_t SndOutputDeviceCount() { return g_devices.count; }
CSndOutputSink* SndGetMainSink() { return g_mainSink; }

// Takes the global lock, and counts the absence of a main sink as idle.
bool SndMainOutputIsIdle() {
  CSndScopedLock global(SndGlobalLock());
  return !g_mainSink || g_mainSink->IsIdle();
}

// Finds the device whose replacement sink is now the main sink; null when nothing is parked there.
CSndRemoteIOSink* SndGetParkedMainSink() {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext)
    if (d->pParkedSink && d->pSink == g_mainSink) return d->pParkedSink;
  return nullptr;
}

SNDRESULT SndMainDeviceFreeFrames(uint32_t* outFrames) {
  *outFrames = 0;
  CSndOutputDevice* main = SndGetMainOutputDevice();
  if (!main || !main->pSink) return SND_Fail;
  return main->pSink->GetFreeFrames(outFrames);
}

void SndStartOutputDeviceSinks() {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext)
    if (d->pSink) d->pSink->Reset();
}

// ---- the frame ------------------------------------------------------------------------------

void SndOutputDevicePassBuffer(CSndOutputDevice* d, SndPipelineBuffer* buffer) {
  if (!buffer->uValidFrames) return;
  // Ramp ends multiply separately: a bus going 1 to 0.5, a device steady at 0.8 and a global
  // volume going 1 to 0.5 give 0.8 to 0.2. The products are written back into the buffer, so
  // passing it twice would apply the volumes twice.
  const float g0 = buffer->fStartGain * d->fPrevVolume * g_globalPrev;
  const float g1 = buffer->fEndGain * g_globalNext * d->fNextVolume;
  buffer->fStartGain = g0;
  buffer->fEndGain = g1;
  if (d->pCaptureSum) {
    // Every root bus of the frame is summed; the 16-bit step comes at its end.
    const uint32_t channels = SndChannelCount(d->channelConfig);
    // The sum holds one frame, so longer input is cut. A bus with another channel count is left
    // out, as its samples would not fit the interleaving.
    const uint32_t frames = buffer->uValidFrames < FrameSize() ? buffer->uValidFrames : FrameSize();
    if (buffer->NumChannels() == channels)
      SndAccumulateInterleavedInt16Scale(static_cast<const float*>(buffer->pData), buffer->uMaxFrames, d->pCaptureSum,
                                         frames, channels, g0, g1);
    d->pCaptureBuffer->uValidFrames = uint16_t(frames);
  }
  if (d->pSink) d->pSink->PassData(buffer, g0, g1);
}

void SndOutputDeviceFrameEnd(CSndOutputDevice* d) {
  if (d->pCaptureBuffer) {
    // A whole frame is written even if no bus played, so silence keeps its length in the capture.
    // Saturating after the sum lets loud buses cancel each other before clipping.
    const uint32_t samples = SndChannelCount(d->channelConfig) * FrameSize();
    auto* out = static_cast<int16_t*>(d->pCaptureBuffer->pData);
    SndSaturateToInt16(d->pCaptureSum, out, samples);
    memset(d->pCaptureSum, 0, samples * sizeof(float));
    if (d->pCapture) d->pCapture->WriteData(out, samples * sizeof(int16_t));
    d->pCaptureBuffer->uValidFrames = 0;
  }
  if (d->pSink) d->pSink->OnFrameEnd();
  // The next frame's ramp starts where this one ended, which avoids a step in level.
  d->fPrevVolume = d->fNextVolume;
}

void SndOutputDevicesFrameEnd() {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext) SndOutputDeviceFrameEnd(d);
  // Moved only after the loop, once for all devices, as they share this pair.
  g_globalPrev = g_globalNext;
}

SNDRESULT SndSetOutputDeviceVolume(uint32_t type, uint32_t key, float volume) {
  CSndOutputDevice* d = SndFindOutputDevice(type, key);
  if (!d) return SND_Fail;
  d->fNextVolume = volume;
  return SND_Success;
}

void SndSetGlobalOutputVolume(float volume) { g_globalNext = volume; }

// ---- speaker angles -------------------------------------------------------------------------

SNDRESULT SndOutputDeviceSetSpeakerAngles(CSndOutputDevice* d, const float* degrees, uint32_t count, float height) {
  // Written as a negated range so that a NaN height is refused too.
  if (!(height >= -90.0f && height <= 90.0f)) return SND_InvalidParameter;
  // With three angles stored and one given, m is 3: the first is replaced and the other two are
  // kept.
  const uint32_t m = count > d->angleCount ? count : d->angleCount;
  if (m > SND_MAX_SPEAKER_ANGLES) return SND_Fail;
  float list[SND_MAX_SPEAKER_ANGLES];
  memcpy(list, degrees, count * sizeof(float));
  // Fewer angles than stored keep the stored ones after them.
  SndSpeakerAnglesToDegrees(d->angles + count, m - count, list + count);
  // The panning view validates, stores and drops the tables of the old
  // angles (they are rebuilt from the stored angles when next asked for).
  SNDRESULT r = SndOutputDeviceSetSpeakerAngles(static_cast<SndOutputDevice*>(d), list, m);
  if (r != SND_Success) return SND_Fail;
  // The height changes only after the angles were accepted, so a failed call leaves the old one.
  d->fHeightAngle = height;
  return SND_Success;
}

SNDRESULT SndOutputDeviceGetSpeakerAngles(CSndOutputDevice* d, float* degrees, uint32_t* ioCount, float* outHeight) {
  if (!d->pSink) return SND_Fail;
  if (SndChannelConfigType(d->channelConfig) != SND_CHANNEL_CONFIG_STANDARD) {
    *ioCount = 0;
    *outHeight = 0.0f;
    return SND_Fail;
  }
  // At most one angle is reported: a null array asks for the count and gets 1, and a capacity of 5
  // also comes back as 1.
  if (!degrees) {
    *ioCount = 1;
  } else {
    *ioCount = *ioCount ? 1 : 0;
    if (*ioCount && d->angleCount) SndSpeakerAnglesToDegrees(d->angles, 1, degrees);
  }
  *outHeight = d->fHeightAngle;
  return SND_Success;
}

// ---- timer-driven output ----------------------------------------------------------------------

SNDRESULT SndUseNoDeviceSinks() {
  SNDRESULT result = SND_Success;
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext) {
    // The replacement is made before the old sink is touched, so on failure the device keeps what
    // it had. The loop goes on with the other devices and the failure is returned at the end.
    auto* sink = static_cast<CSndOutputSink*>(SndCreateSink(SND_SINK_TYPE_NO_DEVICE));
    if (!sink) {
      if (result == SND_Success) result = SND_Fail;
      continue;
    }
    sink->SetChannelConfig(d->channelConfig);
    sink->Reset();
    // Read before the old sink goes, because TermSink clears g_mainSink.
    const bool wasMain = d->pSink && d->pSink == g_mainSink;
    CSndRemoteIOSink* own = d->pSink && IsBuiltIn(d) && !d->pParkedSink
                                ? static_cast<CSndOutputSink*>(d->pSink)->AsDeviceSink()
                                : nullptr;
    if (own) {
      // The device's sink waits, its unit running, for the device to ask
      // for frames again.
      own->Park();
      d->pParkedSink = own;
      d->pSink = nullptr;
      if (wasMain) g_mainSink = nullptr;
    } else {
      TermSink(d);
    }
    d->pSink = sink;
    if (wasMain) g_mainSink = sink;
  }
  return result;
}

SNDRESULT SndRestoreDeviceSinks() {
  SNDRESULT result = SND_Success;
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext) {
    const bool isMain = d->pSink && d->pSink == g_mainSink;
    // The parked pointer is cleared before TermSink, which would otherwise end the very sink that
    // is coming back.
    if (CSndRemoteIOSink* own = d->pParkedSink) {
      // The device's own sink comes back, its unit still running.
      d->pParkedSink = nullptr;
      TermSink(d);
      d->pSink = own;
      if (isMain) g_mainSink = own;
      continue;
    }
    SndChannelConfig config = d->channelConfig;
    // Built before the current sink is ended, so a failure leaves the device playing through the
    // one it has.
    CSndSinkPluginBase* sink = MakeSink(d, isMain, &config);
    if (!sink) {
      if (result == SND_Success) result = SND_Fail;
      continue;
    }
    if (IsBuiltIn(d)) static_cast<CSndOutputSink*>(sink)->SetChannelConfig(config);
    TermSink(d);
    d->pSink = sink;
    d->channelConfig = config;
    if (isMain && IsBuiltIn(d)) g_mainSink = static_cast<CSndOutputSink*>(sink);
    sink->Reset();
  }
  return result;
}

// ---- output capture -------------------------------------------------------------------------

void SndStartOutputCapture(const char* fileName) {
  // A non-null pattern marks a running capture, so a second start is ignored until the stop.
  if (g_capturePattern || !fileName || !*fileName) return;
  const size_t n = strlen(fileName);
  // One byte for the inserted character and one for the terminator: "mix.wav" has 7 characters and
  // needs 9 bytes.
  g_capturePattern = static_cast<char*>(SND::MemoryMgr::Allocate(Pool(), n + 2));
  if (!g_capturePattern) return;
  const char* dot = strrchr(fileName, '.');
  // Without a dot the character goes in front, so "mix" becomes "0mix".
  g_captureDigit = dot ? size_t(dot - fileName) : 0;
  memcpy(g_capturePattern, fileName, g_captureDigit);
  g_capturePattern[g_captureDigit] = '0';
  // Copies the rest with its terminator: for "mix.wav", the 5 bytes of ".wav" and the null.
  memcpy(g_capturePattern + g_captureDigit + 1, fileName + g_captureDigit, n - g_captureDigit + 1);
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext) {
    // The main device writes to the name as given; the others take numbered names.
    if (d->type == SND_MAIN_DEVICE_TYPE && d->id == 0) StartCapture(d, fileName);
    else CaptureNextDevice(d);
  }
}

void SndStopOutputCapture() {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext) StopCapture(d);
  // Dropping the pattern also keeps devices added later from starting a capture.
  if (g_capturePattern) SND::MemoryMgr::Release(Pool(), g_capturePattern);
  g_capturePattern = nullptr;
}

void SndAddOutputCaptureMarker(const char* text) {
  for (CSndOutputDevice* d = g_devices.head; d; d = d->pNext)
    if (d->pCapture) d->pCapture->AddMarker(text);
}

// True from start to stop, even if no device could set up its buffers.
bool SndIsCapturingOutput() { return g_capturePattern != nullptr; }

void SndInstallOutputCapture() {
  static const SndOutputCaptureHooks hooks = {&SndStartOutputCapture, &SndStopOutputCapture,
                                              &SndAddOutputCaptureMarker};
  SndSetOutputCaptureHooks(&hooks);
}

namespace {
// The capture records reach the devices in every program that links the
// lower engine.
struct InstallCapture {
  // Runs during static initialisation, so it must not rely on the engine being set up.
  InstallCapture() { SndInstallOutputCapture(); }
} g_installCapture;
}  // namespace
