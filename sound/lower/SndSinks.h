// Output sinks: the last stage of an output device. Once per audio frame the
// device hands its sink the mixed buffer of its master bus; the sink delivers
// it to the hardware.
//
//   CSndSinkPluginBase  the common operations of every sink (a sink is a
//                       plug-in of type 7)
//   CSndOutputSink      a ring of rendered frames (refill count x frame size)
//   CSndRemoteIOSink      the hardware sink (type 17): the ring feeds an output
//                       unit of platform/audio, whose render callback wakes
//                       the audio thread
//   CSndNoDeviceSink    accepts frames and discards them (no device, or
//                       timer-driven output)
#pragma once

#include "sound/core/SndPlatformSettings.h"
#include "sound/core/SndPluginInterfaces.h"
#include "sound/platform/SndPlatform.h"

namespace audio {
class OutputUnit;
class PullUnit;
}  // namespace audio

class CSndSinkContext;

enum : uint32_t {
  SND_PLUGIN_TYPE_SINK = 7,
  SND_SINK_TYPE_NO_DEVICE = 4,
  SND_SINK_TYPE_REMOTEIO = 17,
};

class CSndSinkPluginBase : public SND::ISndPlugin {
 public:
  // Destroys the sink and gives its memory back to the allocator; 1.
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Reset() override { return SND_Success; }
  SNDRESULT GetInfo(SndPluginInfo* out) override;
  // A plug-in sink implements it and answers 1; the built-in sinks answer 0.
  virtual SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, CSndSinkContext* context, SndAudioFormat* format);
  // Whole frames the sink can take now.
  virtual SNDRESULT GetFreeFrames(uint32_t* outFrames) = 0;
  // Mixes one frame into the place of the next frame with a gain ramp from g0
  // to g1; the first buffer of a frame clears that place first, so that a
  // frame never adds onto the one played a ring earlier. 0 for a buffer
  // without valid frames, else 1.
  virtual SNDRESULT PassData(const SndAudioBuffer* buffer, float g0, float g1);
  // Commits the frame, or one frame of silence when nothing was passed; 0.
  virtual SNDRESULT OnFrameEnd();
  virtual bool IsStarved() = 0;
  virtual void ResetStarved() = 0;
  // A view on the place of the next frame (channels uMaxFrames apart).
  virtual SndAudioBuffer* NextWriteBuffer() = 0;
  virtual void Advance() = 0;
  virtual void FillSilence() = 0;

  bool DataPassed() const { return m_dataPassed; }

 protected:
  bool m_dataPassed = false;
};

class CSndOutputSink : public CSndSinkPluginBase {
 public:
  CSndOutputSink();
  ~CSndOutputSink() override;

  SNDRESULT GetFreeFrames(uint32_t* outFrames) override;
  bool IsStarved() override;
  void ResetStarved() override;
  SndAudioBuffer* NextWriteBuffer() override;
  void Advance() override;
  void FillSilence() override;
  virtual SNDRESULT ReservedA() { return SND_Success; }
  virtual SNDRESULT ReservedB() { return SND_Success; }
  virtual bool IsIdle() { return false; }
  // The sink of a device's output unit (null for other sinks).
  virtual class CSndRemoteIOSink* AsDeviceSink() { return nullptr; }

  // Makes the ring hold `frames` sample frames (a size not larger than the
  // current one does nothing): 1, or 52 without memory (no ring then).
  SNDRESULT AllocateRing(uint32_t frames);
  void SetChannelConfig(SndChannelConfig config);
  SndChannelConfig ChannelConfig() const { return m_channelConfig; }
  uint32_t RingFrames() const { return m_ringSize; }
  uint32_t FilledFrames();

  // Copies up to `frames` filled frames into one buffer per channel (the
  // render callback's work): what is missing is silence and sets the
  // starvation flag, and the ring is then emptied.
  void Render(float* const* channels, uint32_t channelCount, uint32_t frames);

 protected:
  void FreeRing();

  SndChannelConfig m_channelConfig = 0;
  uint32_t m_readPos = 0;
  uint32_t m_writePos = 0;
  uint32_t m_ringSize = 0;
  uint32_t m_filled = 0;
  float* m_ring = nullptr;
  SndMutex m_lock;
  bool m_starved = false;
  SndAudioBuffer m_view;
};

class CSndNoDeviceSink : public CSndOutputSink {
 public:
  void Advance() override {}
  void FillSilence() override {}
  bool IsIdle() override { return true; }
};

// Which output unit a device sink opens.
enum class SndOutputUnitKind : uint8_t {
  Device,  // the sound device through SDL2 (no sink when none opens)
  Pull,    // a pull unit: its owner renders frames (tests, headless runs)
  None,    // no unit can be made: the no-device sink and timer-driven output
  // A pull unit that stands for a device: its owner renders frames, and a
  // pause in pulling counts as a device that stopped asking (the hardware
  // time-out's tests).
  PulledDevice,
};
void SndSetOutputUnitKind(SndOutputUnitKind kind);
SndOutputUnitKind SndGetOutputUnitKind();

class CSndRemoteIOSink : public CSndOutputSink {
 public:
  CSndRemoteIOSink();
  ~CSndRemoteIOSink() override;

  // Opens and prepares the unit and allocates the ring: 1, 2 or 52.
  SNDRESULT StartUp();
  // Starts the unit (under the global engine lock): 1, or 2.
  SNDRESULT Reset() override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  bool IsIdle() override;
  CSndRemoteIOSink* AsDeviceSink() override { return m_unit ? this : nullptr; }
  // Set aside while timer-driven output stands in for the device: the unit
  // keeps running, and the sink notes when the device asks for frames again.
  void Park() { SndAtomicStoreU8(&m_asked, 0); }
  bool AskedSinceParked() const { return SndAtomicLoadU8(&m_asked) != 0; }
  virtual SNDRESULT IsDeviceReady() { return SND_Success; }
  virtual SNDRESULT SetStreamFormat() { return SND_Success; }

  audio::OutputUnit* Unit() const { return m_unit; }

 private:
  static void RenderCallback(void* cookie, float* const* channels, int channelCount, int frames);
  // Input frames arrived (play-and-record or record, input present): they
  // are fetched into the scratch buffer and handed to the game's input
  // callback. 0 when it took them, else 'wha?' or the fetch's failure.
  static int32_t InputCallback(void* cookie, int frames);

  audio::OutputUnit* m_unit = nullptr;
  float* m_inputScratch = nullptr;  // lower-engine pool
  uint32_t m_inputCapacity = 0;     // frames
  uint32_t m_channelsUsed = 2;
  volatile uint8_t m_idle = 1;
  volatile uint8_t m_asked = 0;  // the unit called for frames since the sink was parked
  bool m_secondFlag = false;
  bool m_inputOn = false;
  SndInputCallback m_inputCallback = nullptr;
  void* m_inputCookie = nullptr;
};

// Sink type 17: the device sink, or (when it cannot start) the no-device sink
// after asking for timer-driven output; any other type: the no-device sink.
// Null only when even that cannot be allocated.
CSndSinkPluginBase* SndCreateSink(uint32_t sinkType);

// A sink supplied as a plug-in: created, given its context, then Init with
// the engine's format for the requested configuration (written back). Null
// when it cannot be made or Init answers anything but 1.
CSndSinkPluginBase* SndInstantiateOutputPlugin(SndPluginCreateFunc creator, SndChannelConfig* ioConfig,
                                               CSndSinkContext* context, bool isMain);

// What the sinks ask of the rest of the lower engine: timer-driven output when
// the device sink cannot start, and the audio thread's wake-up from the render
// callback (by default the engine thread's; the answer says whether a thread
// was woken).
typedef void (*SndTimerOutputRequestFn)();
// Both setters answer what was installed before.
SndTimerOutputRequestFn SndSetTimerOutputRequest(SndTimerOutputRequestFn fn);
typedef bool (*SndAudioThreadSignalFn)(void* cookie);
void SndSetAudioThreadSignal(SndAudioThreadSignalFn fn, void* cookie);
// Wakes the audio thread (the render callback's signal); true when woken.
bool SndSignalAudioThread();

// The pull unit of the live device sink, or null: what a headless run or a
// test pulls frames from.
audio::PullUnit* SndGetOutputPullUnit();
// A pull unit whose owner renders when it likes: a pause in pulling is no
// failed device (false for a pull unit that stands for a device).
bool SndOutputPulledByOwner();
// Called by the audio thread at the start and the end of each wake-up: a pull
// returns once the wake-up that took its signal has ended.
void SndOutputSinkWakeBegin();
void SndOutputSinkWakeDone();
