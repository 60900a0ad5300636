/*
 * Carries mixed audio from the engine to an output unit through a ring of floats that keeps each
 * channel in its own contiguous block. The audio thread mixes into the slot at the write position
 * with PassData and commits it with OnFrameEnd; the unit's render callback copies out from the
 * read position and signals for more. The two sides meet under m_lock. A device sink gets its
 * channel configuration, then StartUp, then Reset to run, and ends with Term. For pull units, two
 * global counters match each signalled wake-up with its end, so SndOutputSinkWakeBegin and
 * SndOutputSinkWakeDone must bracket the audio thread's work.
 */
#include "sound/lower/SndSinks.h"

#include <new>
#include <string.h>

#include "platform/audio/OutputUnit.h"
#include "platform/audio/Session.h"
#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndOutputDevices.h"

namespace {

// Read when StartUp makes the unit, so it has to be set before the sink is created.
SndOutputUnitKind g_unitKind = SndOutputUnitKind::Device;
SndTimerOutputRequestFn g_timerRequest = nullptr;

// The false answer matters to RenderCallback: it then takes back the wake-up it counted, so that a
// pull does not wait for a thread that is not running.
bool WakeEngineThread(void*) {
  CSndCommandProcessor* p = SndGetCommandProcessor();
  if (!p || !SndThreadRunning(&p->engineThread.thread)) return false;
  SndEngineThreadWake(&p->engineThread);
  return true;
}
SndAudioThreadSignalFn g_signal = &WakeEngineThread;
void* g_signalCookie = nullptr;

// The live pull unit and the wake-ups its pulls wait for: counted by the
// render callback before it signals, taken by the audio thread when a
// wake-up starts and ended when that wake-up ends.
audio::PullUnit* volatile g_pullUnit = nullptr;
volatile uint32_t g_wakeupsBegun = 0;
uint32_t g_wakeupsTaken = 0;  // audio thread only

inline uint32_t FrameSize() { return SndEngineSamplesPerFrame(); }

// Frames of a sink's ring: the settings' refill buffers (4 when 0) of one
// engine frame each, no more of them than the write view's 16-bit frame
// count spans (32 buffers of 2048 frames would wrap it to 0, and every
// channel would be written over the first).
uint32_t RingFramesOfSettings() {
  const uint32_t frame = FrameSize();
  uint32_t refills = g_snd.platform.uNumRefillsInVoice ? g_snd.platform.uNumRefillsInVoice : 4;
  // With 2048-sample frames 65535 / 2048 = 31, so 32 refills become 31 and the ring holds 63488
  // frames. A frame size of 0 skips the division and gives a ring of 0.
  const uint32_t most = frame ? UINT16_MAX / frame : refills;
  if (refills > most) refills = most ? most : 1;
  return refills * frame;
}

// Constructs in memory from the plug-in allocator because Term destroys in place and frees through
// an allocator; such a sink must end through Term, not delete.
template <class T>
T* NewSink() {
  void* mem = SndPluginAllocator()->Malloc(sizeof(T));
  return mem ? new (mem) T() : nullptr;
}

}  // namespace

// ---- plug-in base ---------------------------------------------------------------------------

SNDRESULT CSndSinkPluginBase::Term(SND::ISndPluginMemAlloc* allocator) {
  // The address is kept before the destructor runs. The destructor is virtual, so the derived
  // sink's members are released too, and the caller's pointer is dead afterwards.
  void* mem = this;
  this->~CSndSinkPluginBase();
  allocator->Free(mem);
  return SND_Success;
}

SNDRESULT CSndSinkPluginBase::GetInfo(SndPluginInfo* out) {
  memset(out, 0, sizeof *out);
  out->uType = SND_PLUGIN_TYPE_SINK;
  return SND_Success;
}

// SndInstantiateOutputPlugin takes only SND_Success, so a sink made through it has to override
// this or it is terminated at once.
SNDRESULT CSndSinkPluginBase::Init(SND::ISndPluginMemAlloc*, CSndSinkContext*, SndAudioFormat*) { return 0; }

SNDRESULT CSndSinkPluginBase::PassData(const SndAudioBuffer* buffer, float g0, float g1) {
  // Leaves m_dataPassed alone, so a frame that received only empty buffers is still committed as
  // silence.
  if (!buffer->uValidFrames) return 0;
  SndAudioBuffer* view = NextWriteBuffer();
  if (view && view->HasData()) {
    const uint32_t frames = buffer->uMaxFrames;
    // The smaller count wins: six channels into a stereo ring mix only channels 0 and 1, while
    // ring channels the buffer lacks keep the zeros written below.
    const uint32_t channels = view->NumChannels() < buffer->NumChannels() ? view->NumChannels() : buffer->NumChannels();
    if (!m_dataPassed) {
      // The slot still holds the frame played a ring ago.
      const uint32_t clear = FrameSize() < view->uMaxFrames ? FrameSize() : view->uMaxFrames;
      for (uint32_t c = 0; c < view->NumChannels(); ++c) memset(view->Channel(c), 0, clear * sizeof(float));
    }
    // Gain change per sample over the whole buffer length, not just its valid frames: from 0 to 1
    // over 1024 frames it is 1/1024.
    const float increment = frames ? (g1 - g0) / float(frames) : 0.0f;
    for (uint32_t c = 0; c < channels; ++c)
      SndMixChannelWithRamp(buffer->Channel(c), view->Channel(c), g0, increment, frames);
    view->uValidFrames = buffer->uValidFrames;
    m_dataPassed = true;
  }
  return SND_Success;
}

SNDRESULT CSndSinkPluginBase::OnFrameEnd() {
  if (!m_dataPassed) {
    NextWriteBuffer();
    // FillSilence commits the frame itself by calling Advance, so Advance is called directly only
    // in the other branch; doing both would count one frame twice.
    FillSilence();
  } else {
    Advance();
  }
  m_dataPassed = false;
  return 0;
}

// ---- ring of frames ---------------------------------------------------------------------------

CSndOutputSink::CSndOutputSink() {
  SndMutexInit(&m_lock);
  m_view.eState = SND_DataNeeded;
}

CSndOutputSink::~CSndOutputSink() {
  FreeRing();
  SndMutexDestroy(&m_lock);
}

void CSndOutputSink::FreeRing() {
  SndMutexLock(&m_lock);
  // The ring is detached under the lock and freed after it, so a concurrent Render sees either the
  // whole ring or none, and is not held up by the allocator.
  float* old = m_ring;
  m_ring = nullptr;
  m_readPos = m_writePos = m_ringSize = m_filled = 0;
  SndMutexUnlock(&m_lock);
  if (old) SndPluginAllocator()->Free(old);
}

SNDRESULT CSndOutputSink::AllocateRing(uint32_t frames) {
  if (frames <= m_ringSize) return SND_Success;
  FreeRing();
  // The size depends on the channel configuration, so SetChannelConfig has to come first: 4096
  // stereo frames take 4096 x 2 x 4 = 32768 bytes.
  const uint32_t channels = SndChannelCount(m_channelConfig);
  float* ring = static_cast<float*>(SndPluginAllocator()->Malloc(size_t(frames) * channels * sizeof(float)));
  if (!ring) return SND_InsufficientMemory;
  memset(ring, 0, size_t(frames) * channels * sizeof(float));
  // The ring is published only once it is cleared, with pointer and size changed together so that
  // Render does not pair one with a stale other.
  SndMutexLock(&m_lock);
  m_ring = ring;
  m_ringSize = frames;
  SndMutexUnlock(&m_lock);
  return SND_Success;
}

// Changes only the layout that the ring is read and written with; an existing ring is not resized.
void CSndOutputSink::SetChannelConfig(SndChannelConfig config) {
  m_channelConfig = config;
  m_view.channelConfig = config;
}

uint32_t CSndOutputSink::FilledFrames() {
  CSndScopedLock hold(&m_lock);
  return m_filled;
}

SNDRESULT CSndOutputSink::GetFreeFrames(uint32_t* outFrames) {
  CSndScopedLock hold(&m_lock);
  *outFrames = (m_ringSize - m_filled) / FrameSize();
  return SND_Success;
}

bool CSndOutputSink::IsStarved() {
  CSndScopedLock hold(&m_lock);
  // Once set by an underrun, the flag stays until ResetStarved, even if later renders are fully
  // served.
  return m_starved;
}

void CSndOutputSink::ResetStarved() {
  CSndScopedLock hold(&m_lock);
  m_starved = false;
}

SndAudioBuffer* CSndOutputSink::NextWriteBuffer() {
  // The audio thread is the only writer of the write position and the ring.
  m_view.pData = m_ring ? m_ring + m_writePos : nullptr;
  m_view.channelConfig = m_channelConfig;
  // Serves as the distance between channels, not as the room left: channel c of the view starts c
  // x m_ringSize floats after channel 0, which matches the offsets in FillSilence and Render.
  m_view.uMaxFrames = uint16_t(m_ringSize);
  m_view.uValidFrames = 0;
  return &m_view;
}

void CSndOutputSink::Advance() {
  CSndScopedLock hold(&m_lock);
  if (!m_ring) return;
  // RingFramesOfSettings gives whole multiples of the frame size, so a frame never straddles the
  // end and one contiguous view is enough: with 1024 in 4096, position 3072 goes to 0.
  m_writePos = (m_writePos + FrameSize()) % m_ringSize;
  m_filled += FrameSize();
}

void CSndOutputSink::FillSilence() {
  if (m_ring) {
    for (uint32_t c = 0; c < SndChannelCount(m_channelConfig); ++c)
      memset(m_ring + size_t(c) * m_ringSize + m_writePos, 0, FrameSize() * sizeof(float));
  }
  Advance();
}

void CSndOutputSink::Render(float* const* out, uint32_t channelCount, uint32_t n) {
  CSndScopedLock hold(&m_lock);
  const uint32_t available = n < m_filled ? n : m_filled;
  const uint32_t toEnd = m_ringSize - m_readPos;
  // The copy is split where the ring wraps. With a ring of 4096, read position 3840 and 512 of
  // 1024 filled frames wanted, 256 come from the end and 256 from the start.
  const uint32_t contiguous = toEnd < available ? toEnd : available;
  const uint32_t ringChannels = SndChannelCount(m_channelConfig);
  for (uint32_t c = 0; c < channelCount; ++c) {
    if (c >= ringChannels || !m_ring) {
      memset(out[c], 0, n * sizeof(float));
      continue;
    }
    const float* channel = m_ring + size_t(c) * m_ringSize;
    memcpy(out[c], channel + m_readPos, contiguous * sizeof(float));
    memcpy(out[c] + contiguous, channel, (available - contiguous) * sizeof(float));
  }
  if (n <= m_filled) {
    m_filled -= n;
    // A request for 0 frames reaches this branch even without a ring, and the test keeps the
    // modulo from dividing by 0.
    m_readPos = m_ringSize ? (m_readPos + n) % m_ringSize : 0;
  } else {
    // Underrun: what was there plays, the rest is silence, and the next
    // frame rendered is the next one played.
    m_starved = true;
    // Needs the old m_filled, so it runs before the reset: 200 filled frames for a request of 512
    // leave 312 frames of silence.
    for (uint32_t c = 0; c < channelCount; ++c) memset(out[c] + m_filled, 0, (n - m_filled) * sizeof(float));
    m_filled = 0;
    m_readPos = m_writePos;
  }
}

// ---- device sink ------------------------------------------------------------------------------

void SndSetOutputUnitKind(SndOutputUnitKind kind) { g_unitKind = kind; }
SndOutputUnitKind SndGetOutputUnitKind() { return g_unitKind; }

CSndRemoteIOSink::CSndRemoteIOSink() = default;

CSndRemoteIOSink::~CSndRemoteIOSink() {
  if (m_inputScratch) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), m_inputScratch);
  // Does nothing after Term, which has already deleted the unit and cleared the pointer.
  delete m_unit;
}

int32_t CSndRemoteIOSink::InputCallback(void* cookie, int frames) {
  constexpr int32_t kNotTaken = int32_t(audio::fourCC("wha?"));
  auto* sink = static_cast<CSndRemoteIOSink*>(cookie);
  if (!sink || !sink->m_inputCallback || frames <= 0) return kNotTaken;
  const uint32_t n = uint32_t(frames);
  if (n > sink->m_inputCapacity) {
    // Grows only when the hardware asks for more frames than before.
    if (sink->m_inputScratch) SND::MemoryMgr::Release(SND::LowerEnginePoolId(), sink->m_inputScratch);
    sink->m_inputScratch =
        static_cast<float*>(SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), sizeof(float) * n));
    // A failed allocation leaves capacity 0, so the next callback tries again instead of writing
    // through a null pointer.
    sink->m_inputCapacity = sink->m_inputScratch ? n : 0;
    if (!sink->m_inputScratch) return kNotTaken;
  }
  // Samples that the fetch does not write are then heard as silence, not as leftovers of an
  // earlier call.
  memset(sink->m_inputScratch, 0, sizeof(float) * n);
  audio::BufferList list{1, {{1, uint32_t(sizeof(float) * n), sink->m_inputScratch}}};
  const int32_t fetched = sink->m_unit ? sink->m_unit->renderInput(sink->m_inputScratch, frames) : kNotTaken;
  if (fetched != 0) return fetched;
  return sink->m_inputCallback(&list, sink->m_inputCookie) == SND_Success ? 0 : kNotTaken;
}

void CSndRemoteIOSink::RenderCallback(void* cookie, float* const* channels, int channelCount, int frames) {
  auto* sink = static_cast<CSndRemoteIOSink*>(cookie);
  // Park clears this, so a 1 afterwards shows that the device has asked again.
  SndAtomicStoreU8(&sink->m_asked, 1);
  sink->Render(channels, uint32_t(channelCount), uint32_t(frames));
  audio::PullUnit* pull = SndAtomicLoadPtr(&g_pullUnit);
  if (pull && sink->m_unit == pull) {
    // The pull returns once the wake-up this signal causes has ended.
    pull->beginWakeup();
    // Counted before the signal because the audio thread may start at once; a count added later
    // could miss that wake-up and leave the pull waiting for another.
    SndAtomicAddU32(&g_wakeupsBegun, 1);
    if (!SndSignalAudioThread()) {
      // Adding the unsigned form of -1 subtracts 1 modulo 2^32. Both steps are undone because no
      // wake-up will come to end this one.
      SndAtomicAddU32(&g_wakeupsBegun, uint32_t(-1));
      pull->endWakeup();
    }
    return;
  }
  SndSignalAudioThread();
}

// Does not start the unit; Reset does. On failure an opened unit stays in m_unit, and the caller
// releases it through Term.
SNDRESULT CSndRemoteIOSink::StartUp() {
  const SndPlatformSettings& settings = g_snd.platform;
  audio::StreamFormat format;
  format.sampleRate = int(SndEngineSampleRate());
  format.channels = int(m_channelsUsed);
  format.framesPerBuffer = int(FrameSize());
  switch (g_unitKind) {
    case SndOutputUnitKind::Device:
      m_unit = audio::openDeviceUnit(format, &RenderCallback, this).release();
      break;
    case SndOutputUnitKind::Pull:
    case SndOutputUnitKind::PulledDevice:
      m_unit = new audio::PullUnit(format, &RenderCallback, this);
      break;
    case SndOutputUnitKind::None:
      break;
  }
  if (!m_unit) return SND_Fail;
  const uint32_t category = settings.uAudioSessionCategory;
  if (category == audio::kCategoryPlayAndRecord || category == audio::kCategoryRecord) {
    // Input only when the session reports some; the desktop session never does.
    uint32_t available = 0, size = sizeof available;
    audio::Session::shared().getProperty(audio::kPropertyInputAvailable, &size, &available);
    if (available) {
      m_inputCallback = settings.inputCallback;
      m_inputCookie = settings.inputCallbackCookie;
      m_inputOn = true;
      m_unit->setInputCallback(&InputCallback, this);
    }
  }
  if (IsDeviceReady() != SND_Success) return SND_InsufficientMemory;
  SndAtomicStoreU8(&m_idle, 0);
  return AllocateRing(RingFramesOfSettings());
}

SNDRESULT CSndRemoteIOSink::Reset() {
  CSndScopedLock global(SndGlobalLock());
  if (!m_unit) return SND_Fail;
  // The kind is checked before the static cast, and the unit is published before it starts so that
  // callbacks from then on find it and count their wake-ups.
  if (m_unit->kind() == audio::OutputUnit::Kind::Pull)
    SndAtomicStorePtr(&g_pullUnit, static_cast<audio::PullUnit*>(m_unit));
  if (!m_unit->start()) return SND_Fail;
  SndAtomicStoreU8(&m_idle, 0);
  return SND_Success;
}

SNDRESULT CSndRemoteIOSink::Term(SND::ISndPluginMemAlloc* allocator) {
  if (m_unit) {
    // Stopped first, and deleted before the base Term frees the ring, since the unit's callback
    // reads that ring and this object.
    m_unit->stop();
    SndAtomicStoreU8(&m_idle, 1);
    if (SndAtomicLoadPtr(&g_pullUnit) == m_unit) {
      // A pull still waiting for this sink's wake-ups is let go.
      SndAtomicStorePtr(&g_pullUnit, static_cast<audio::PullUnit*>(nullptr));
      auto* pull = static_cast<audio::PullUnit*>(m_unit);
      // Ends both the wake-ups already taken and those only signalled, one for each beginWakeup: 1
      // taken and 2 begun make 3 calls.
      for (uint32_t n = g_wakeupsTaken + __atomic_exchange_n(&g_wakeupsBegun, 0u, __ATOMIC_SEQ_CST); n; --n)
        pull->endWakeup();
      g_wakeupsTaken = 0;
    }
    delete m_unit;
    m_unit = nullptr;
  }
  // Destroys this object, so nothing may touch a member after it.
  return CSndOutputSink::Term(allocator);
}

bool CSndRemoteIOSink::IsIdle() { return SndAtomicLoadU8(&m_idle) != 0; }

// ---- creation -------------------------------------------------------------------------------

CSndSinkPluginBase* SndCreateSink(uint32_t sinkType) {
  if (sinkType == SND_SINK_TYPE_REMOTEIO) {
    if (CSndRemoteIOSink* sink = NewSink<CSndRemoteIOSink>()) {
      sink->SetChannelConfig(SND_CHANNEL_CONFIG_STEREO);
      if (sink->StartUp() == SND_Success) return sink;
      // Frees the half-started sink, then falls through to the no-device sink.
      sink->Term(SndPluginAllocator());
    }
  }
  // Its ring may fail to allocate without harm to the result: the write view then has no data
  // pointer and PassData skips the mixing.
  CSndNoDeviceSink* sink = NewSink<CSndNoDeviceSink>();
  if (!sink) return nullptr;
  sink->SetChannelConfig(SND_CHANNEL_CONFIG_STEREO);
  (void)sink->AllocateRing(RingFramesOfSettings());
  if (sinkType == SND_SINK_TYPE_REMOTEIO && g_timerRequest) g_timerRequest();
  return sink;
}

CSndSinkPluginBase* SndInstantiateOutputPlugin(SndPluginCreateFunc creator, SndChannelConfig* ioConfig,
                                               CSndSinkContext* context, bool isMain) {
  if (!creator) return nullptr;
  // The cast is unchecked, so the creator must return a class derived from CSndSinkPluginBase.
  auto* sink = static_cast<CSndSinkPluginBase*>(creator(SndPluginAllocator()));
  if (!sink) return nullptr;
  if (context) context->isMain = isMain;
  // Init may change this local format; its configuration goes back to the caller only on success,
  // so a refusal leaves ioConfig as it was.
  SndAudioFormat format = SndAudioFormat::Processing(SndEngineSampleRate(), *ioConfig);
  if (sink->Init(SndPluginAllocator(), context, &format) != SND_Success) {
    sink->Term(SndPluginAllocator());
    return nullptr;
  }
  *ioConfig = format.channelConfig;
  return sink;
}

// ---- seams ----------------------------------------------------------------------------------

SndTimerOutputRequestFn SndSetTimerOutputRequest(SndTimerOutputRequestFn fn) {
  SndTimerOutputRequestFn old = g_timerRequest;
  g_timerRequest = fn;
  return old;
}

void SndSetAudioThreadSignal(SndAudioThreadSignalFn fn, void* cookie) {
  // A null function restores the default and drops the cookie, so g_signal is never null and
  // SndSignalAudioThread can call it unchecked.
  g_signal = fn ? fn : &WakeEngineThread;
  g_signalCookie = fn ? cookie : nullptr;
}

bool SndSignalAudioThread() { return g_signal(g_signalCookie); }

audio::PullUnit* SndGetOutputPullUnit() { return SndAtomicLoadPtr(&g_pullUnit); }

bool SndOutputPulledByOwner() { return SndGetOutputPullUnit() && g_unitKind == SndOutputUnitKind::Pull; }

void SndOutputSinkWakeBegin() {
  // Reads and zeroes in one atomic step, so a signal that arrives during this wake-up stays
  // counted for the next one instead of being lost.
  g_wakeupsTaken += __atomic_exchange_n(&g_wakeupsBegun, 0u, __ATOMIC_SEQ_CST);
}

void SndOutputSinkWakeDone() {
  audio::PullUnit* pull = SndAtomicLoadPtr(&g_pullUnit);
  // Without a live pull unit the count still runs down to 0, so old wake-ups are not charged to a
  // later unit.
  for (; g_wakeupsTaken; --g_wakeupsTaken)
    if (pull) pull->endWakeup();
}
