/*
 * Decodes AAC held in MPEG-4 data to 16-bit PCM for a voice, through a replaceable codec layer. A
 * template does the decoding over either base, and the memory and streamed sources feed it bytes
 * through ReadMedia. StartSource is meant to be called again while it answers SND_NotReadyYet: it
 * parses the engine header, queues DecodeAACHeaders on a worker, then polls that job and starts
 * the decoder queue. From then on GetBuffer pulls PCM while the queue's callback asks Refill for
 * packets. These paths tell each other of shortage, failure and restart through the bits of
 * m_state.
 */
#include "sound/sources/SndAACSources.h"

#include <string.h>

#include <new>

#include "sound/core/SndMemoryMgr.h"
#include "sound/platform/SndNotificationCenter.h"
#include "sound/sources/SndAACWorker.h"
#include "sound/sources/SndMediaFormat.h"
#include "sound/stream/SndStreamMgr.h"

// The header job: DecodeAACHeaders of its source, on the worker.
class CSndAACHeaderJob final : public CSndWorkerJob {
 public:
  // A plain function pointer over void* keeps the job free of the source's template parameter.
  typedef SNDRESULT (*Run)(void* source);
  CSndAACHeaderJob(Run run, void* source) : m_run(run), m_source(source) {}
  SNDRESULT Execute() override { return m_run(m_source); }

 private:
  Run m_run;
  // Not owned. The source has to release the job before it goes away itself, see ReleaseHeaderJob.
  void* m_source;
};

namespace {

// Header job, cookie, packet input, PCM output and gathered bytes are all allocated from this pool
// and must be released to it.
SndPoolId Pool() { return SND::LowerEnginePoolId(); }

// Null stands for the default layer. Each source reads this once, in its constructor, so a change
// reaches only sources created later.
audio::CodecLayer* g_layer = nullptr;

const char* const kObserved[] = {SndAppDidBecomeActiveNotification, SndAppWillResignActiveNotification,
                                 SndAppDidEnterBackgroundNotification, SndAppWillEnterForegroundNotification};

constexpr uint32_t kProbeBytes = 8192;         // the audio file's first read
constexpr uint32_t kMaxHeaderBytes = 1u << 20;  // engine header and movie box of a streamed file

// MPEG-4 boxes store sizes and types with the high byte first: 00 00 10 00 reads as 4096. Widening
// each byte before the shift keeps the top one out of a sign bit.
uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

template <class T>
void* NewSource(CSndVoiceInstance* instance) {
  // A failed allocation gives null. Otherwise the pointer is turned into its CSndSrcNodeBase part
  // before it becomes void*, the type a receiver must cast back to.
  void* p = SndAllocVoiceSource(sizeof(T));
  return p ? static_cast<CSndSrcNodeBase*>(new (p) T(instance)) : nullptr;
}

// Copies `count` bytes at `position` of `size` bytes of data: the request
// the audio file starts with (8192 bytes at 0) is served past the data with
// zeros. SND_DataReady, or `otherwise`.
SNDRESULT CopyData(const uint8_t* data, uint64_t size, int64_t position, uint32_t count, uint8_t* out,
                   SNDRESULT otherwise) {
  // The sign is tested before the cast and the sum is made in 64 bits, so neither a negative nor a
  // large position can wrap into range.
  if (position >= 0 && uint64_t(position) + count <= size) {
    memcpy(out, data + position, count);
    return SND_DataReady;
  }
  // With 3000 bytes of data the opening request gets those 3000 and then 5192 zeros. A short read
  // of another size or position is not padded.
  if (position == 0 && count == kProbeBytes && size < count) {
    if (size) memcpy(out, data, size);
    memset(out + size, 0, count - size);
    return SND_DataReady;
  }
  return otherwise;
}

}  // namespace

void SndAACSetCodecLayer(audio::CodecLayer* layer) { g_layer = layer; }
audio::CodecLayer* SndAACCodecLayer() { return g_layer ? g_layer : &audio::defaultCodecLayer(); }

// Only the count of three is special here; other counts take the layout that
// SndChannelConfigOfCount gives.
SndChannelConfig SndAACChannelConfig(uint32_t channels) {
  // Three decoded channels are left, right and low frequency.
  if (channels == 3) return SndStandardChannelConfig(SND_SPEAKER_SETUP_STEREO | SND_SPEAKER_LOW_FREQUENCY);
  return SndChannelConfigOfCount(channels);
}

// --- the decoding, over either base ---------------------------------------------------------

template <class Base>
CSndSrcAAC<Base>::CSndSrcAAC(CSndVoiceInstance* instance) : Base(instance), m_layer(SndAACCodecLayer()) {
  for (const char* name : kObserved) CSndNotificationCenter::Local().AddObserver(this, name, &NotificationProc);
  CSndAudioSessionHelper::Instance().AddInterruptionListener(this);
}

template <class Base>
CSndSrcAAC<Base>::~CSndSrcAAC() {
  CSndNotificationCenter::Local().RemoveObserver(this, nullptr);
  TermDecoding();
  CSndAudioSessionHelper::Instance().RemoveInterruptionListener(this);
}

template <class Base>
bool CSndSrcAAC<Base>::HeaderJobQueued() const {
  // m_job is set from QueueHeaderJob until the job is released, so null means that nothing waits
  // on the worker.
  return m_job && m_job->IsQueued();
}

template <class Base>
void CSndSrcAAC<Base>::NotificationProc(void* observer, const char* name) {
  static_cast<CSndSrcAAC*>(observer)->OnNotification(name);
}

template <class Base>
void CSndSrcAAC<Base>::OnNotification(const char* name) {
  if (!strcmp(name, SndAppDidBecomeActiveNotification)) {
    // The old value comes back from the same atomic step that clears the bit, so becoming active
    // asks for a restart only if an interruption had been noted.
    const uint16_t was = __atomic_fetch_and(&m_state, uint16_t(~SND_AAC_INTERRUPTED), __ATOMIC_ACQ_REL);
    if (was & SND_AAC_INTERRUPTED) SetBits(SND_AAC_RESTART);
  } else if (!strcmp(name, SndAppDidEnterBackgroundNotification)) {
    SetBits(SND_AAC_INTERRUPTED);
  }
}

// Only marks what happened: state 1 begins an interruption and 0 ends it. The restart itself waits
// for the next Pull, which replaces the queue at a point where it is not being rendered from.
template <class Base>
void CSndSrcAAC<Base>::Interruption(uint32_t state) {
  if (state == 1) {
    SetBits(SND_AAC_INTERRUPTED);
  } else if (state == 0) {
    ClearBits(SND_AAC_INTERRUPTED);
    SetBits(SND_AAC_RESTART);
  }
}

// Hands over all of the request or none of it, and reports kCodecOK either way. The real outcome
// is in the bits: EXHAUSTED means the bytes are not there yet, a cleared READY means the read
// failed. Code that calls into m_file therefore looks at both after the call.
template <class Base>
audio::CodecStatus CSndSrcAAC<Base>::ReadProc(void* client, int64_t position, uint32_t count, void* buffer,
                                              uint32_t* actual) {
  auto* self = static_cast<CSndSrcAAC*>(client);
  const SNDRESULT r = self->ReadMedia(position, count, static_cast<uint8_t*>(buffer));
  if (r == SND_DataReady) {
    *actual = count;
    self->ClearBits(SND_AAC_EXHAUSTED);
  } else if (r == SND_NoDataReady) {
    *actual = 0;
    self->SetBits(SND_AAC_EXHAUSTED);
  } else {
    *actual = 0;
    self->ClearBits(SND_AAC_READY);
  }
  return audio::kCodecOK;
}

// The size of the data section alone. Positions given to ReadProc count from the start of that
// section, to which ReadMedia adds m_dataOffset.
template <class Base>
int64_t CSndSrcAAC<Base>::SizeProc(void* client) {
  return static_cast<CSndSrcAAC*>(client)->m_dataSize;
}

template <class Base>
void CSndSrcAAC<Base>::BufferCallback(void* client) {
  auto* self = static_cast<CSndSrcAAC*>(client);
  // After a flush no packets may follow, so the callback stays idle until a restart or seek clears
  // the bit.
  if (!self->Has(SND_AAC_FLUSHED)) self->Refill(false);
}

template <class Base>
SNDRESULT CSndSrcAAC<Base>::ParseMediaHeader(const uint8_t* buffer, uint32_t size) {
  SndMediaChunkRef format, envelope;
  uint32_t loopStart = 0, loopEnd = 0, dataSize = 0, dataOffset = 0;
  const SNDRESULT r = CSndMediaHeaderParser::Parse(buffer, size, &format, &this->m_markers, &loopStart, &loopEnd,
                                                   &dataSize, &dataOffset, &envelope, nullptr);
  // The tag read needs two bytes of format. A parse that succeeds with the wrong content becomes
  // SND_InvalidFile, while parser errors pass unchanged, since GatherHeader must recognise
  // SND_DataOverflow.
  if (r != SND_Success || format.uSize < 2 || SndReadLE16(format.pData) != SND_FORMAT_TAG_AAC || !dataSize) {
    SndDropMarkers(&this->m_markers);
    return r == SND_Success ? SND_InvalidFile : r;
  }
  // Kept as the media state them. DecodeAACHeaders works out the loop points in decoded frames
  // from these once the AAC variant is known.
  m_mediaLoopStart = loopStart;
  m_mediaLoopEnd = loopEnd;
  this->SetMediaLayout(0, dataSize, dataOffset, loopStart, loopEnd);
  // The envelope still points into the caller's buffer here. The streamed source makes its own
  // copy in ParseHeader.
  if (envelope.pData) this->SetEnvelope(envelope.pData, envelope.uSize);
  return SND_Success;
}

// Opens the audio file, checks its tables, fixes the frame counts and loop packets, and builds the
// decoder queue. It runs as the worker's job at first, and again from Restart, where the open file
// and the frame counts are reused and only the queue is new.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::DecodeAACHeaders() {
  // Every way out goes through here, failures too: the bit says that the job ran, not that it
  // succeeded. PollHeaderJob uses it to spot a job that never ran.
  const auto done = [this](SNDRESULT r) {
    SetBits(SND_AAC_HEADERS_DONE);
    return r;
  };
  if (!m_file && m_layer->openAudioFile(this, &ReadProc, &SizeProc, audio::kFileTypeMPEG4, &m_file) != audio::kCodecOK) {
    m_file = nullptr;
    return done(SND_InvalidFile);
  }
  audio::AudioStreamFormat format;
  uint64_t packets = 0;
  if (m_file->dataFormat(&format) != audio::kCodecOK || m_file->packetCount(&packets) != audio::kCodecOK)
    return done(SND_InvalidFile);
  const uint32_t fpp = format.framesPerPacket;
  const uint32_t channels = format.channelsPerFrame;
  // Keeps packets times frames within 32 bits: at 1024 frames a packet, at most 4194303 packets.
  // The negated comparison also turns away a sample rate that is not a number.
  if (!fpp || !channels || channels > 255 || !packets || packets > 0xFFFFFFFFull / fpp || !(format.sampleRate >= 1.0))
    return done(SND_InvalidFile);
  audio::PacketTableInfo table;
  const audio::CodecStatus t = m_file->packetTable(&table);
  // Without a packet table the default priming is assumed and no frames are trimmed at the end.
  // Any other error refuses the file.
  if (t == audio::kCodecNoPacketTable) {
    table.primingFrames = int32_t(SND_AAC_DEFAULT_PRIMING);
    table.remainderFrames = 0;
    table.validFrames = int64_t(packets) * fpp - int64_t(SND_AAC_DEFAULT_PRIMING);
  } else if (t != audio::kCodecOK) {
    return done(SND_InvalidFile);
  }
  uint32_t maxPacket = 0, cookieSize = 0, layoutSize = 0;
  if (m_file->maximumPacketSize(&maxPacket) != audio::kCodecOK || !maxPacket ||
      m_file->magicCookieSize(&cookieSize) != audio::kCodecOK)
    return done(SND_InvalidFile);
  uint8_t* cookie = nullptr;
  if (cookieSize) {
    cookie = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), cookieSize));
    if (!cookie) return done(SND_Fail);
    if (m_file->magicCookie(cookie, &cookieSize) != audio::kCodecOK) {
      SND::MemoryMgr::Release(Pool(), cookie);
      return done(SND_InvalidFile);
    }
  }
  audio::ChannelLayout layout;
  const bool hasLayout = m_file->channelLayoutSize(&layoutSize) == audio::kCodecOK &&
                         layoutSize == sizeof(audio::ChannelLayout) && m_file->channelLayout(&layout) == audio::kCodecOK;
  // For six channels the file's own tag is replaced, so the queue is told the ordered 5.1 layout
  // whatever order the file names.
  if (hasLayout && channels == 6) layout.tag = audio::kLayoutTag51Ordered;
  audio::FormatListItem list[4];
  uint32_t entries = 4;
  bool highEfficiency = false;
  // One HE-AAC entry is enough. The second bound keeps the loop inside list even if more entries
  // are reported, and a failed query leaves the plain AAC case.
  if (m_file->formatList(list, &entries) == audio::kCodecOK)
    for (uint32_t i = 0; i < entries && i < 4; ++i) highEfficiency |= list[i].format.formatID == audio::kFormatHEAAC;
  if (highEfficiency) SetBits(SND_AAC_HE);

  SNDRESULT r = SND_Success;
  // An HE-AAC packet decodes to 2048 frames and a plain one to 1024. Other packet lengths are
  // refused, as the loop and trim sums rest on this.
  if (fpp != (highEfficiency ? 2048u : 1024u)) r = SND_InvalidFile;
  if (r == SND_Success && this->m_totalFrames == 0) {
    // First time only: what the media says, and (HE-AAC) its loop points
    // halved once.
    const uint32_t loopStart = highEfficiency ? m_mediaLoopStart / 2 : m_mediaLoopStart;
    uint32_t loopEnd = highEfficiency ? m_mediaLoopEnd / 2 : m_mediaLoopEnd;
    const int64_t whole = int64_t(packets) * fpp;
    // 100 packets of 1024 frames with 2112 priming and 288 remainder frames leave 102400 - 2112 -
    // 288 = 100000 frames of media.
    const int64_t priming = table.primingFrames, total = whole - priming - table.remainderFrames;
    if (priming < 0 || table.remainderFrames < 0 || total <= 0 || total > 0xFFFFFFFFll) r = SND_InvalidFile;
    // The start packet leaves priming out on purpose. A loop start of 3000 gives packet 2, ahead
    // of the packet holding that frame, so the decoder has packets to warm up on; Refill trims the
    // surplus.
    uint32_t loopStartPacket = loopStart / fpp, loopEndPacket = uint32_t(packets - 1);
    if (r == SND_Success) {
      // The end packet does count priming: a loop end of 50000 with 2112 priming lies in packet
      // 52112 / 1024 = 50. A media loop end of zero means none was given, and the last valid frame
      // is taken.
      if (m_mediaLoopEnd)
        loopEndPacket = uint32_t((uint64_t(priming) + loopEnd) / fpp);
      else
        loopEnd = table.validFrames > 0 ? uint32_t(table.validFrames - 1) : 0;
      if (loopStartPacket >= packets || loopEndPacket >= packets || loopEnd < loopStart || loopEnd >= total)
        r = SND_InvalidFile;
    }
    if (r == SND_Success) {
      m_priming = uint32_t(priming);
      m_loopStartPacket = loopStartPacket;
      m_loopEndPacket = loopEndPacket;
      // A nonzero total also marks the first pass as done, so it is written only after all checks
      // have passed.
      this->m_totalFrames = uint32_t(total);
      this->m_loopStart = loopStart;
      this->m_loopEnd = loopEnd;
      m_packetCount = uint32_t(packets);
      m_framesPerPacket = fpp;
      m_channels = channels;
      m_maxPacketSize = maxPacket;
      // The channel limit of 255 matters for the cast: the largest value, 510 * 64 + 16 = 32656,
      // still fits in 16 bits.
      this->PublishFormat(uint32_t(format.sampleRate), SndAACChannelConfig(channels),
                          uint16_t((2 * channels) * 64 + 16));
      this->m_position = 0;
    }
  } else if (r == SND_Success && (channels != m_channels || uint32_t(packets) != m_packetCount || maxPacket > m_maxPacketSize)) {
    // A later pass must find the same media. A larger packet in particular would not fit m_input,
    // which is sized once and kept.
    r = SND_InvalidFile;
  }
  if (r == SND_Success) r = SetUpQueue(format, layout, hasLayout, cookie, cookieSize);
  if (cookie) SND::MemoryMgr::Release(Pool(), cookie);
  return done(r);
}

// Creates the queue and sets it up for offline rendering, in the order cookie, layout, output
// format; the first refusal ends it. A file without a cookie cannot be decoded here.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::SetUpQueue(const audio::AudioStreamFormat& format, const audio::ChannelLayout& layout,
                                       bool hasLayout, const uint8_t* cookie, uint32_t cookieSize) {
  if (!cookieSize) return SND_Fail;
  if (m_layer->newDecoderQueue(format, &BufferCallback, this, &m_queue) != audio::kCodecOK) {
    m_queue = nullptr;
    return SND_Fail;
  }
  audio::AudioStreamFormat pcm;
  pcm.sampleRate = format.sampleRate;
  pcm.formatID = audio::kFormatLinearPCM;
  pcm.formatFlags = audio::kFormatFlagSignedInteger | audio::kFormatFlagPacked;
  // One PCM packet is one frame, and two channels give 4 bytes. Pull divides by the same figure to
  // turn bytes back into frames.
  pcm.bytesPerPacket = pcm.bytesPerFrame = 2 * m_channels;
  pcm.framesPerPacket = 1;
  pcm.channelsPerFrame = m_channels;
  pcm.bitsPerChannel = 16;
  if (m_queue->setMagicCookie(cookie, cookieSize) != audio::kCodecOK ||
      (hasLayout && m_queue->setChannelLayout(layout) != audio::kCodecOK) ||
      m_queue->setOfflineRenderFormat(pcm, layout) != audio::kCodecOK)
    return SND_Fail;
  // Allocated once and kept over restarts; it holds a full read of the largest packets.
  if (!m_input) {
    m_input = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), SND_AAC_PACKETS_PER_READ * m_maxPacketSize));
    if (!m_input) return SND_Fail;
  }
  return SND_Success;
}

// The return value 0 means that no job was queued and no headers were decoded: only then does
// StartSource go on to its own first steps. Any other value is its final answer for this call.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::PollHeaderJob() {
  CSndAACDecodeWorker* worker = CSndAACDecodeWorker::Get();
  if (!worker) return SND_Fail;
  if (m_job && m_job->IsQueued()) return SND_NotReadyYet;
  if (!m_job && !Has(SND_AAC_HEADERS_DONE)) return 0;
  SNDRESULT status = SND_Fail;
  if (m_job) {
    const bool executed = Has(SND_AAC_HEADERS_DONE);
    status = worker->Release(m_job);
    m_job = nullptr;
    if (!executed) return SND_Fail;  // the worker ended before it ran
  } else {
    // The headers were decoded and the job is already gone, so the queue's presence is what is
    // left to judge by.
    status = m_queue ? SND_Success : SND_Fail;
  }
  if (status != SND_Success) return status;
  // Must come before StartQueue, whose first Refill already reads media: the streamed source makes
  // room for partial reads here.
  status = AfterHeaders();
  if (status != SND_Success) return status;
  return StartQueue();
}

template <class Base>
SNDRESULT CSndSrcAAC<Base>::QueueHeaderJob() {
  CSndAACDecodeWorker* worker = CSndAACDecodeWorker::Get();
  if (!worker) return SND_Fail;
  void* p = SND::MemoryMgr::Allocate(Pool(), sizeof(CSndAACHeaderJob));
  if (!p) return SND_Fail;
  // Built in pool memory, so the job is never deleted: it goes back through the worker, or by an
  // explicit destructor call and release.
  m_job = new (p) CSndAACHeaderJob([](void* s) { return static_cast<CSndSrcAAC*>(s)->DecodeAACHeaders(); }, this);
  worker->Queue(m_job);
  if (this->m_instance->bWaitForPrebuffering) this->m_flags |= CSndSrcNodeBase::kWaitForPrebuffering;
  return SND_NotReadyYet;
}

// The same steps on the calling thread, without a job; each runs only if the one before succeeded.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::StartSynchronously(const uint8_t* media, uint32_t size) {
  SNDRESULT r = ParseMediaHeader(media, size);
  if (r == SND_Success) r = DecodeAACHeaders();
  if (r == SND_Success) r = StartQueue();
  return r;
}

template <class Base>
void CSndSrcAAC<Base>::ReleaseHeaderJob() {
  if (!m_job) return;
  // With no worker left the job is taken apart here instead. Either way m_job ends as null, so a
  // second call does nothing.
  if (CSndAACDecodeWorker* worker = CSndAACDecodeWorker::Current()) {
    worker->Release(m_job);
  } else {
    m_job->~CSndAACHeaderJob();
    SND::MemoryMgr::Release(Pool(), m_job);
  }
  m_job = nullptr;
}

template <class Base>
void CSndSrcAAC<Base>::StopQueue() {
  if (m_queue) m_queue->stop();
}

template <class Base>
void CSndSrcAAC<Base>::DisposeQueue() {
  if (m_queue) m_layer->disposeDecoderQueue(m_queue);
  m_queue = nullptr;
}

// The order matters. The job goes first because it uses the file and creates the queue; the queue
// goes before the file and the input buffer because its callback reads through both. Pointers are
// cleared, so the call can be repeated.
template <class Base>
void CSndSrcAAC<Base>::TermDecoding() {
  ReleaseHeaderJob();
  DisposeQueue();
  if (m_file) m_layer->closeAudioFile(m_file);
  m_file = nullptr;
  if (m_input) SND::MemoryMgr::Release(Pool(), m_input);
  m_input = nullptr;
  if (m_output) SND::MemoryMgr::ReleaseAligned(Pool(), m_output);
  m_output = nullptr;
  m_outputFrames = 0;
}

// Starts decoding at the packet that holds m_position or a pending seek target, and queues the
// first packets. The render clock, the pending wrap and the count of loops ahead start again from
// zero.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::StartQueue() {
  if (!m_queue || !m_framesPerPacket) return SND_Fail;
  m_renderedFrames = 0.0;
  m_wrapPending = false;
  ClearBits(SND_AAC_LOOPS_AHEAD);
  SetBits(SND_AAC_FIRST_RENDER);
  const uint32_t fpp = m_framesPerPacket;
  CSndVoiceInstance* inst = this->m_instance;
  if (inst->uSeekRequest & SND_SEEK_PENDING) {
    const uint32_t target = this->ComputeSeekTarget();
    this->ClearSeekRequest();
    if (target >= this->m_totalFrames) return SND_Fail;
    // Decoding can only begin on a packet. A target of 5000 with 1024 frames a packet gives packet
    // 4 and position 4096, and leaves 904 frames in uSeekFrames to be skipped.
    m_currentPacket = target / fpp;
    this->m_position = m_currentPacket * fpp;
    inst->uSeekFrames = target - this->m_position;
  } else {
    m_currentPacket = this->m_position / fpp;
    this->m_position = m_currentPacket * fpp;
  }
  // A virtual voice gets its position but no running queue. FIRST_RENDER stays set, which tells
  // LeaveVirtual that the start is still owed.
  if (Has(SND_AAC_VIRTUAL)) return SND_Success;
  audio::CodecStatus s = m_queue->start();
  // The hardware decoder may be taken by someone else; one more try is made in software.
  if (s == audio::kCodecHardwareInUse) {
    m_queue->setSoftwareCodecOnly();
    s = m_queue->start();
  }
  if (s != audio::kCodecOK) return SND_Fail;
  uint32_t bytes = 0;
  // Asks for zero frames, so nothing is written to m_output, which GetBuffer may not have
  // allocated yet.
  m_queue->offlineRender(0.0, m_output, 0, &bytes);
  // The result is not looked at because a shortage of data is no failure here: READY stays set,
  // EXHAUSTED is noted, and Pull tries the refill again.
  Refill(true);
  if (!Has(SND_AAC_READY)) return SND_Fail;
  ClearBits(SND_AAC_FIRST_RENDER);
  return SND_Success;
}

// Reads the next packets and enqueues them with the frames to trim at either end, which makes
// loops exact to the frame. A read stops at the loop end's packet unless this is the last pass,
// and the next one then starts at the loop start's packet. Callers judge the outcome by the READY
// and EXHAUSTED bits.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::Refill(bool first) {
  const uint32_t fpp = m_framesPerPacket;
  const uint32_t ahead = LoopsAhead();
  const uint16_t loops = this->m_loopsRemaining;
  // Wraps already queued count as done, though they have not been heard. With 3 loops remaining
  // and 2 ahead, packets read now belong to the last pass. Zero loops remaining means endless
  // looping, so there is no last pass.
  const bool lastPass = loops != 0 && int32_t(loops) - int32_t(ahead) == 1;
  uint32_t want = SND_AAC_PACKETS_PER_READ;
  bool wrap = false;
  const uint32_t start = m_currentPacket;
  if (!lastPass && m_loopEndPacket >= start && m_loopEndPacket - start < SND_AAC_PACKETS_PER_READ) {
    want = m_loopEndPacket - start + 1;
    wrap = true;
  }
  uint32_t packets = want, bytes = SND_AAC_PACKETS_PER_READ * m_maxPacketSize;
  // Cleared before the read, as ReadProc may set it again during the call.
  ClearBits(SND_AAC_EXHAUSTED);
  const audio::CodecStatus s = m_file->readPackets(start, &packets, m_input, &bytes, m_descriptions);
  if (s != audio::kCodecOK) {
    if (!Has(SND_AAC_EXHAUSTED)) ClearBits(SND_AAC_READY);
    return SND_Fail;
  }
  if (!Has(SND_AAC_READY)) return SND_Fail;
  // Nothing is enqueued and m_currentPacket stays, so the same packets are asked for again.
  // REFILL_FIRST remembers that the priming still has to be trimmed.
  if (Has(SND_AAC_EXHAUSTED)) {
    if (first)
      SetBits(SND_AAC_REFILL_FIRST);
    else
      ClearBits(SND_AAC_REFILL_FIRST);
    return SND_NoDataReady;
  }
  // A short read did not reach the loop end's packet, so it is no wrap yet.
  if (packets < want) wrap = false;
  // The last packet holding frames of the media.
  const uint32_t lastPacket = uint32_t((uint64_t(m_priming) + this->m_totalFrames - 1) / fpp);
  const bool coversLast = start + packets > lastPacket;
  if (packets) {
    // The first packets lose the priming. After a wrap the offset in the loop start's packet goes
    // too: a loop start of 3000 starts at packet 2, frame 2048, and 2112 + 952 more frames lead to
    // 5112, which is 3000 after priming.
    uint32_t leading = 0, trailing = 0;
    if (first)
      leading = m_priming;
    else if (m_wrapPending)
      leading = m_priming + this->m_loopStart % fpp;
    // The loop end frame itself is kept. For 50000 with 2112 priming, the offset in its packet is
    // 52112 % 1024 = 912, so 111 frames are cut. At the end of the media, 102400 - 102112 cuts
    // 288.
    if (wrap)
      trailing = fpp - 1 - (this->m_loopEnd + m_priming) % fpp;
    else if (coversLast)
      trailing = uint32_t(uint64_t(start + packets) * fpp - (uint64_t(this->m_totalFrames) + m_priming));
    if (m_queue->enqueue(m_input, bytes, m_descriptions, packets, leading, trailing) != audio::kCodecOK)
      ClearBits(SND_AAC_READY);
    m_currentPacket += packets;
    m_wrapPending = wrap;
    if (wrap) {
      // The count of loops ahead sits in the low bits of m_state, so adding 1 raises it. The cap
      // stops it from carrying into the flags above.
      if (ahead < SND_AAC_LOOPS_AHEAD) __atomic_fetch_add(&m_state, uint16_t(1), __ATOMIC_ACQ_REL);
      m_currentPacket = m_loopStartPacket;
      // The wrap just queued may open the last pass: with 3 loops remaining and 1 ahead before it,
      // 3 - 2 = 1.
      if (loops != 0 && int32_t(loops) - int32_t(ahead + 1) == 1) EnteringLastPass();
    }
  }
  // No more packets will come, either because the media's last one is queued or because none were
  // read. The flush lets the decoder give out what it holds, and the bit makes it happen once.
  if (((!wrap && coversLast) || !packets) && !Has(SND_AAC_FLUSHED)) {
    m_queue->flush();
    SetBits(SND_AAC_FLUSHED);
  }
  return Has(SND_AAC_READY) ? SND_Success : SND_Fail;
}

// Replaces the queue and goes on from the packet holding m_position. All status bits are reset
// first, since a READY cleared by an earlier failure would make the new Refill give up. Without a
// queue only the bits change.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::Restart() {
  ClearBits(SND_AAC_HEADERS_DONE | SND_AAC_FLUSHED | SND_AAC_READY | SND_AAC_EXHAUSTED | SND_AAC_REFILL_FIRST |
            SND_AAC_RESTART);
  SetBits(SND_AAC_READY);
  if (!m_queue) return SND_Success;
  DisposeQueue();
  SNDRESULT r = DecodeAACHeaders();
  if (r == SND_Success) r = StartQueue();
  return r;
}

// Gets up to *ioFrames frames into m_output and writes back how many came. A restart that was
// asked for, or a refill that ran short, is dealt with before rendering.
template <class Base>
SNDRESULT CSndSrcAAC<Base>::Pull(uint32_t* ioFrames, bool* firstOutput) {
  if (Has(SND_AAC_RESTART)) {
    if (Restart() != SND_Success) return SND_Fail;
    ClearBits(SND_AAC_RESTART);
  } else if (Has(SND_AAC_EXHAUSTED) && !Has(SND_AAC_FLUSHED)) {
    Refill(Has(SND_AAC_REFILL_FIRST));
    if (!Has(SND_AAC_READY)) return SND_Fail;
    if (Has(SND_AAC_EXHAUSTED)) return SND_NoDataReady;
  }
  if (!m_queue) return SND_Fail;
  uint32_t frames = *ioFrames;
  // An empty render with no known reason is answered by one restart; if the second try is empty
  // too, the source fails.
  for (int attempt = 0;; ++attempt) {
    uint32_t bytes = 0;
    if (m_queue->offlineRender(m_renderedFrames + SND_AAC_SAMPLE_TIME_OFFSET, m_output, frames, &bytes) !=
        audio::kCodecOK)
      return SND_Fail;
    // The render may have run the callback and with it Refill, so the bits are read again after
    // it.
    if (!Has(SND_AAC_READY)) return SND_Fail;
    const uint32_t produced = bytes / (2 * m_channels);
    if (produced || Has(SND_AAC_EXHAUSTED)) {
      if (!produced) return SND_NoDataReady;
      if (produced < frames) frames = produced;
      *firstOutput = m_renderedFrames == 0.0;
      m_renderedFrames += frames;
      *ioFrames = frames;
      return SND_DataReady;
    }
    // During an interruption an empty render is expected. The voice is told to wait, and the
    // restart comes once the interruption has ended.
    if (Has(SND_AAC_INTERRUPTED)) return SND_NoDataReady;
    if (attempt > 0 || Restart() != SND_Success) return SND_Fail;
  }
}

template <class Base>
void CSndSrcAAC<Base>::GetBuffer(SndPipelineState* state) {
  state->buffer.uValidFrames = 0;
  uint32_t frames = this->FramesAllowed(state->buffer.uMaxFrames);
  if (!frames || !m_channels) {
    state->eResult = SND_Fail;
    return;
  }
  // Grown to the pipeline's maximum and not just to this request, so that varying requests below
  // it need no new buffer. The old samples are not needed.
  if (frames > m_outputFrames) {
    if (m_output) SND::MemoryMgr::ReleaseAligned(Pool(), m_output);
    m_outputFrames = state->buffer.uMaxFrames;
    m_output = static_cast<int16_t*>(
        SND::MemoryMgr::AllocateAligned(Pool(), size_t(m_outputFrames) * m_channels * sizeof(int16_t), 16));
    if (!m_output) {
      // A size of zero makes the next call try the allocation again.
      m_outputFrames = 0;
      state->eResult = SND_Fail;
      return;
    }
  }
  bool firstOutput = false;
  const SNDRESULT r = Pull(&frames, &firstOutput);
  if (r == SND_Fail || r == SND_NoDataReady) {
    state->eResult = r;
    return;
  }
  this->SubmitBuffer(state, m_output, frames, this->m_position);
}

template <class Base>
void CSndSrcAAC<Base>::EnterVirtual(uint32_t behaviour) {
  // With SND_VIRTUAL_RESUME the queue is left as it is, so that LeaveVirtual can simply carry on
  // with it.
  if (behaviour != SND_VIRTUAL_RESUME) StopQueue();
  SetBits(SND_AAC_VIRTUAL);
}

template <class Base>
SNDRESULT CSndSrcAAC<Base>::LeaveVirtual(uint32_t behaviour, bool /*useSeek*/) {
  ClearBits(SND_AAC_VIRTUAL);
  if (behaviour == SND_VIRTUAL_FROM_BEGINNING) {
    this->m_loopsRemaining = this->m_instance->uLoopCount;
    // Set before StartQueue, which takes its first packet from m_position.
    this->m_position = 0;
  } else if (behaviour == SND_VIRTUAL_RESUME && !Has(SND_AAC_FIRST_RENDER)) {
    return SND_Success;
  }
  StopQueue();
  // A FLUSHED bit left from before would keep BufferCallback from ever refilling the restarted
  // queue.
  ClearBits(SND_AAC_FLUSHED | SND_AAC_RESTART);
  return StartQueue();
}

template <class Base>
SNDRESULT CSndSrcAAC<Base>::StopLooping() {
  // Wraps already queued cannot be taken back and still play. With 2 ahead, 3 loops remain, which
  // makes Refill treat what it reads next as the last pass.
  this->m_loopsRemaining = uint16_t(LoopsAhead() + 1);
  EnteringLastPass();
  return SND_Success;
}

template <class Base>
SNDRESULT CSndSrcAAC<Base>::OnLoopComplete(bool last) {
  // A wrap that was queued ahead has now been played. The last pass ends without a wrap, so there
  // is nothing to take off.
  if (!last && LoopsAhead()) __atomic_fetch_sub(&m_state, uint16_t(1), __ATOMIC_ACQ_REL);
  return Base::OnLoopComplete(last);
}

// The member bodies are in this file only, so both versions are instantiated here for other units
// to link against.
template class CSndSrcAAC<CSndSrcBaseEx>;
template class CSndSrcAAC<CSndSrcFileBase>;

// --- media in memory --------------------------------------------------------------------------

SNDRESULT CSndSrcMemAAC::StartSource() {
  const SNDRESULT polled = PollHeaderJob();
  if (polled) return polled;
  const uint8_t* media = m_instance->pMedia;
  const uint32_t size = m_instance->uMediaSize;
  if (!media || !size) return SND_Fail;
  const SNDRESULT r = ParseMediaHeader(media, size);
  // Media held whole: a header that goes on past them is as bad as any.
  if (r != SND_Success) return r == SND_InsufficientMemory ? r : SND_InvalidFile;
  // ReadMedia relies on the data section lying wholly inside the media. The sum is made in 64 bits
  // so that it cannot wrap.
  if (uint64_t(m_dataOffset) + m_dataSize > size) {
    m_markers.Term();
    return SND_InvalidFile;
  }
  m_loopsRemaining = m_instance->uLoopCount;
  return QueueHeaderJob();
}

SNDRESULT CSndSrcMemAAC::StopSource() {
  ReleaseHeaderJob();
  StopQueue();
  return CSndSrcBaseEx::StopSource();
}

SNDRESULT CSndSrcMemAAC::ExecuteSeek() {
  // No pending request counts as success. Otherwise StartQueue itself reads the target and clears
  // the request.
  if (!(m_instance->uSeekRequest & SND_SEEK_PENDING)) return SND_Success;
  StopQueue();
  ClearBits(SND_AAC_FLUSHED | SND_AAC_RESTART);
  return StartQueue();
}

SNDRESULT CSndSrcMemAAC::ReadMedia(int64_t position, uint32_t count, uint8_t* out) {
  // All the media are present, so a request beyond them is an error and not a wait.
  return CopyData(m_instance->pMedia + m_dataOffset, m_dataSize, position, count, out, SND_Fail);
}

// --- streamed -----------------------------------------------------------------------------------

CSndSrcFileAAC::~CSndSrcFileAAC() {
  // The worker may be reading through this object.
  ReleaseHeaderJob();
  FreeBuffers();
}

void CSndSrcFileAAC::FreeBuffers() {
  if (m_copy) SND::MemoryMgr::Release(Pool(), m_copy);
  m_copy = nullptr;
  ;  // dropped
  m_partCount = m_partFilled = 0;
}

// Doubles from 4096 until the request fits: 10000 bytes give 16384. Only the gathered bytes move
// over, not a part stored behind them, and m_copy may change its address. On failure the old
// buffer stays as it was.
bool CSndSrcFileAAC::Grow(uint32_t bytes) {
  if (bytes <= m_copyCapacity) return true;
  uint32_t capacity = m_copyCapacity ? m_copyCapacity : 4096;
  while (capacity < bytes) capacity *= 2;
  auto* p = static_cast<uint8_t*>(SND::MemoryMgr::Allocate(Pool(), capacity));
  if (!p) return false;
  if (m_gathered) memcpy(p, m_copy, m_gathered);
  if (m_copy) SND::MemoryMgr::Release(Pool(), m_copy);
  m_copy = p;
  m_copyCapacity = capacity;
  return true;
}

// Gives the held buffer back to the stream. m_streamPos stays, as it names the byte at which the
// next buffer begins.
void CSndSrcFileAAC::DropStreamBuffer() {
  if (m_buffer) ReleaseStreamBuffer();
  m_buffer = nullptr;
  m_bufferSize = 0;
}

// Holds one stream buffer at a time: the old one goes back before the next is asked for.
// m_bufferPos is then the file position of its first byte and m_streamPos that of the byte after
// its last.
SNDRESULT CSndSrcFileAAC::NextStreamBuffer() {
  DropStreamBuffer();
  if (!m_stream) return SND_Fail;  // stopped, or never opened
  void* buffer = nullptr;
  uint32_t size = 0;
  const SNDRESULT r = m_stream->NextBuffer(buffer, size, false);
  if (r == SND_NoDataReady) return r;
  if (r != SND_DataReady && r != SND_NoMoreData) return SND_Fail;
  m_fileFlags |= kHoldsStreamBuffer;
  m_buffer = static_cast<const uint8_t*>(buffer);
  m_bufferSize = size;
  m_bufferPos = m_streamPos;
  m_streamPos += size;
  // An empty buffer still has to be handed back.
  if (!size) {
    // The file ended.
    DropStreamBuffer();
    return SND_NoMoreData;
  }
  return SND_DataReady;
}

SNDRESULT CSndSrcFileAAC::ParseHeader(const uint8_t* buffer, uint32_t size) {
  const SNDRESULT r = ParseMediaHeader(buffer, size);
  if (r != SND_Success) return r;
  // The envelope points into the buffer, which goes back to the stream.
  const uint8_t* envelope = m_envelope;
  const uint32_t envelopeSize = m_envelopeSize;
  // Cleared first, so that a failed copy does not leave the source pointing into the buffer.
  SetEnvelope(nullptr, 0);
  if (KeepEnvelopeData(envelope, envelopeSize) != SND_Success) {
    m_markers.Term();
    return SND_InsufficientMemory;
  }
  return SND_Success;
}

// Collects the start of the file in m_copy until the engine header, the movie box and the
// decoder's first read are all there. What was gathered stays between calls, so after
// SND_NotReadyYet the next call goes on where this one stopped.
SNDRESULT CSndSrcFileAAC::GatherHeader() {
  for (;;) {
    uint64_t need = uint64_t(m_gathered) + 1;
    if (!m_headerParsed && m_gathered) {
      const SNDRESULT r = ParseHeader(m_copy, m_gathered);
      if (r == SND_Success)
        m_headerParsed = true;
      else if (r != SND_DataOverflow)  // the header goes on past these bytes
        return r == SND_InsufficientMemory ? SND_Fail : SND_InvalidFile;
    }
    if (m_headerParsed) {
      // The MPEG-4 boxes up to the end of the movie box and the header of
      // the box after it.
      uint64_t at = m_dataOffset;
      const uint64_t end = DataEnd();
      for (;;) {
        if (at + 8 > end) return SND_InvalidFile;
        if (at + 8 > m_gathered) {
          need = at + 8;
          break;
        }
        uint64_t size = ReadBE32(m_copy + at);
        const uint32_t type = ReadBE32(m_copy + at + 4);
        // A size of 1 means that the real one follows the type as 64 bits, and 0 means that the
        // box runs to the end of the data.
        if (size == 1) {
          if (at + 16 > m_gathered) {
            need = at + 16;
            break;
          }
          size = uint64_t(ReadBE32(m_copy + at + 8)) << 32 | ReadBE32(m_copy + at + 12);
        } else if (size == 0) {
          size = end - at;
        }
        // A box below 8 bytes could not hold its own header, and the walk might not move forward.
        if (size < 8 || at + size > end) return SND_InvalidFile;
        if (type == audio::fourCC("mdat")) return SND_InvalidFile;  // streamed media keep their movie box first
        if (type == audio::fourCC("moov")) {
          uint64_t headerEnd = at + size + 8 < end ? at + size + 8 : end;
          // The decoder's first read (kProbeBytes at the data's start) is
          // served from these bytes: all of them, or the whole of a smaller
          // file, so that no part of the file reads as zeros.
          const uint64_t probeEnd = uint64_t(m_dataOffset) + kProbeBytes < end ? uint64_t(m_dataOffset) + kProbeBytes : end;
          // With the data at 200 and a movie box from 228 to 5228, the box needs 5236 bytes but
          // the first read needs 8392, so 8392 are gathered if the data reach that far.
          if (probeEnd > headerEnd) headerEnd = probeEnd;
          if (m_gathered >= headerEnd) return SND_Success;
          need = headerEnd;
          break;
        }
        at += size;
      }
    }
    // Bounds the memory that a damaged box size could ask for.
    if (need > kMaxHeaderBytes) return SND_InvalidFile;
    if (!m_buffer) {
      const SNDRESULT r = NextStreamBuffer();
      if (r == SND_NoDataReady) return SND_NotReadyYet;
      if (r == SND_NoMoreData) return SND_InvalidFile;  // the file ends inside its header
      if (r != SND_DataReady) return SND_Fail;
    }
    if (!Grow(m_gathered + m_bufferSize)) return SND_Fail;
    memcpy(m_copy + m_gathered, m_buffer, m_bufferSize);
    m_gathered += m_bufferSize;
    DropStreamBuffer();
  }
}

SNDRESULT CSndSrcFileAAC::StartSource() {
  const SNDRESULT polled = PollHeaderJob();
  if (polled) return polled;
  // The stream is opened and started once; later calls find it and only go on gathering.
  if (!m_stream) {
    if (OpenStream() != SND_Success) return SND_Fail;
    if (m_instance->bWaitForPrebuffering) m_flags |= kWaitForPrebuffering;
    if (m_stream->Start() != SND_Success) return SND_Fail;
  }
  const SNDRESULT r = GatherHeader();
  if (r != SND_Success) return r;
  m_loopsRemaining = m_instance->uLoopCount;
  return QueueHeaderJob();
}

// The stream loops over the bytes of the loop's packets, so that a wrap
// finds the loop start's packet read ahead. Packets that do not lie in
// order give no loop region: each wrap then moves the stream.
void CSndSrcFileAAC::LocateLoop() {
  // Both positions at zero mean no loop region, which is how every early return leaves them.
  m_loopStartPos = m_loopEndPos = 0;
  int64_t first = 0, last = 0;
  uint32_t firstBytes = 0, lastBytes = 0;
  if (m_file->packetPosition(m_loopStartPacket, &first, &firstBytes) != audio::kCodecOK ||
      m_file->packetPosition(m_loopEndPacket, &last, &lastBytes) != audio::kCodecOK)
    return;
  // Positions in the file, with the end just past the last byte of the loop's last packet.
  const int64_t start = int64_t(m_dataOffset) + first, end = int64_t(m_dataOffset) + last + lastBytes;
  if (first < 0 || last < first || end > int64_t(DataEnd())) return;
  m_loopStartPos = uint32_t(start);
  m_loopEndPos = uint32_t(end);
}

SNDRESULT CSndSrcFileAAC::AfterHeaders() {
  // From here on ReadMedia no longer answers from the gathered bytes alone but goes on to the
  // stream.
  m_gathering = false;
  LocateLoop();
  // Room for a read that the stream serves in two parts, after the header.
  const uint32_t part = SND_AAC_PACKETS_PER_READ * m_maxPacketSize;
  if (!Grow(m_gathered + part)) return SND_Fail;
  return TuneStream(GetThroughput(), part);
}

float CSndSrcFileAAC::GetThroughput() {
  if (!m_framesPerPacket) return 1.0f;
  // Bytes per millisecond, reckoned from the largest packet: 768 bytes per 1024 frames at 48000 Hz
  // give 36.
  const float rate = float(m_maxPacketSize) / float(m_framesPerPacket) * float(m_instance->uSampleRate) * 0.001f;
  return rate > 0.0f ? rate : 1.0f;
}

SNDRESULT CSndSrcFileAAC::FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) {
  // Packets are found through the audio file's index, not by position.
  *outFrame = 0;
  *outOffset = m_dataOffset;
  return frame == 0 ? SND_Success : SND_Fail;
}

// Serves a read from the gathered start of the file, then from a part saved earlier, then from the
// held stream buffer, and at last from the stream. It either fills the whole request or reports
// that it could not.
SNDRESULT CSndSrcFileAAC::ReadMedia(int64_t position, uint32_t count, uint8_t* out) {
  if (position < 0) return SND_Fail;
  const uint64_t at = uint64_t(m_dataOffset) + uint64_t(position);
  // The start of the file, gathered before the headers were decoded.
  if (at + count <= m_gathered) {
    memcpy(out, m_copy + at, count);
    return SND_DataReady;
  }
  if (m_gathering) {
    const uint32_t have = m_gathered > m_dataOffset ? m_gathered - m_dataOffset : 0;
    return CopyData(m_copy + m_dataOffset, have, position, count, out, SND_NoDataReady);
  }
  if (uint64_t(position) + count > m_dataSize) return SND_Fail;
  uint8_t* part = m_copy + m_gathered;
  uint32_t filled = 0;
  // The saved part is good only for the same request again, with equal position and count; for
  // another one it is dropped.
  if (m_partCount && m_partPos == at && m_partCount == count) {
    filled = m_partFilled;
    memcpy(out, part, filled);
  }
  m_partCount = 0;
  while (filled < count) {
    const uint64_t p = at + filled;
    if (m_buffer && p >= m_bufferPos && p < m_bufferPos + m_bufferSize) {
      const uint64_t left = m_bufferPos + m_bufferSize - p;
      const uint32_t n = uint32_t(left < count - filled ? left : count - filled);
      memcpy(out + filled, m_buffer + (p - m_bufferPos), n);
      filled += n;
      continue;
    }
    if (p != m_streamPos) {
      // Not where the stream goes on: move it.
      DropStreamBuffer();
      int64_t actual = 0;
      // The stream may land before the wanted byte but not after it. Asked for 10000 and landing
      // on 8192, the copy starts 1808 bytes into the next buffer.
      if (!m_stream || m_stream->Seek(int64_t(p), SND_MOVE_BEGIN, actual) != SND_Success || actual < 0 || uint64_t(actual) > p)
        return SND_Fail;
      m_streamPos = uint64_t(actual);
      // The reader is in its last pass: the stream, moved (to the loop
      // start, after a wrap), reads on in file order from here, and what it
      // read ahead from here stays.
      if (m_lastPassPending) {
        m_lastPassPending = false;
        ClearStreamLoop();
      }
    }
    const SNDRESULT r = NextStreamBuffer();
    if (r == SND_NoDataReady) {
      // Keep what was read for when the rest arrives.
      memcpy(part, out, filled);
      // Position and count name the request that the part belongs to, so that the retry can
      // recognise it.
      m_partPos = at;
      m_partCount = count;
      m_partFilled = filled;
      return SND_NoDataReady;
    }
    if (r != SND_DataReady) return SND_Fail;
  }
  return SND_DataReady;
}

void CSndSrcFileAAC::GetBuffer(SndPipelineState* state) {
  // Decoding runs only if BeginFill lets it.
  if (BeginFill(state)) CSndSrcAAC<CSndSrcFileBase>::GetBuffer(state);
}

SNDRESULT CSndSrcFileAAC::StopSource() {
  ReleaseHeaderJob();
  StopQueue();
  // The buffer goes back while the stream is still there, before the base class stops the source.
  DropStreamBuffer();
  return CSndSrcFileBase::StopSource();
}

SNDRESULT CSndSrcFileAAC::ExecuteSeek() {
  if (!(m_instance->uSeekRequest & SND_SEEK_PENDING)) return SND_Success;
  if (!m_stream) return SND_Fail;  // stopped, or never started
  // A part saved for the old position is of no use after the seek.
  m_partCount = 0;
  StopQueue();
  ClearBits(SND_AAC_FLUSHED | SND_AAC_RESTART);
  return StartQueue();
}

void CSndSrcFileAAC::EnterVirtual(uint32_t behaviour) {
  // Except for a plain resume, the stream stops and its buffer and saved part are dropped, as
  // LeaveVirtual starts the queue anew.
  if (m_stream && behaviour != SND_VIRTUAL_RESUME) {
    m_stream->Stop();
    DropStreamBuffer();
    m_partCount = 0;
  }
  CSndSrcAAC<CSndSrcFileBase>::EnterVirtual(behaviour);
}

SNDRESULT CSndSrcFileAAC::LeaveVirtual(uint32_t behaviour, bool useSeek) {
  if (!m_stream) return SND_Fail;
  // The stream has to run before the base class starts the queue, whose first refill reads from it
  // at once.
  if (m_stream->Start() != SND_Success) return SND_Fail;
  return CSndSrcAAC<CSndSrcFileBase>::LeaveVirtual(behaviour, useSeek);
}

// --- creators ------------------------------------------------------------------------------------

void* SndAACCreateMemSource(CSndVoiceInstance* instance) { return NewSource<CSndSrcMemAAC>(instance); }
void* SndAACCreateFileSource(CSndVoiceInstance* instance) { return NewSource<CSndSrcFileAAC>(instance); }
