// The codec-10 (AAC) sources: MPEG-4 audio inside the engine's media header,
// decoded by the compressed-audio platform layer (platform/audiocodec) one
// engine frame at a time. CSndSrcAAC holds the decoding over either source
// base; CSndSrcMemAAC reads media held in memory and CSndSrcFileAAC media
// streamed through an automatic stream. Opening the audio file and making
// the decoder queue run on the decoding worker while the voice waits (63).
// The sources follow the audio session's interruptions and the
// application's active/background notifications and rebuild their decoder
// on the next pull after one. The game bridge registers the creators for
// codec 10 at start-up.
#pragma once

#include "platform/audiocodec/AudioCodec.h"
#include "sound/lower/SndAudioSession.h"
#include "sound/sources/SndSrcFileBase.h"

class CSndAACHeaderJob;

// Bits of a source's state word.
enum : uint16_t {
  SND_AAC_LOOPS_AHEAD = 0x3F,       // loop passes decoded ahead of playback
  SND_AAC_FIRST_RENDER = 0x40,      // the queue has not rendered since it started
  SND_AAC_HE = 0x80,                // HE-AAC: 2048 frames per packet
  SND_AAC_HEADERS_DONE = 0x100,     // header decoding ended (also on failure)
  SND_AAC_FLUSHED = 0x200,          // the end of the input was flushed
  SND_AAC_READY = 0x400,            // cleared by a read or enqueue error
  SND_AAC_EXHAUSTED = 0x800,        // the last read found no data yet
  SND_AAC_REFILL_FIRST = 0x1000,    // the refill that found no data was the first
  SND_AAC_RESTART = 0x2000,         // rebuild the decoder on the next pull
  SND_AAC_VIRTUAL = 0x4000,
  SND_AAC_INTERRUPTED = 0x8000,     // interrupted or in the background
};

constexpr uint32_t SND_AAC_PACKETS_PER_READ = 3;
constexpr uint32_t SND_AAC_DEFAULT_PRIMING = 2112;  // when the file says nothing of priming
constexpr double SND_AAC_SAMPLE_TIME_OFFSET = 960.0;

// The codec layer the sources use from now on (null: the default one over
// libavcodec). Sources keep the layer they were made with.
void SndAACSetCodecLayer(audio::CodecLayer* layer);
audio::CodecLayer* SndAACCodecLayer();

// The channel configuration of a file's channel count.
SndChannelConfig SndAACChannelConfig(uint32_t channels);

template <class Base>
class CSndSrcAAC : public Base, public CSndInterruptionListener {
 public:
  explicit CSndSrcAAC(CSndVoiceInstance* instance);
  ~CSndSrcAAC() override;

  void GetBuffer(SndPipelineState* state) override;
  void ReleaseOutput() override {}
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT StopLooping() override;
  SNDRESULT OnLoopComplete(bool last) override;
  // The session's interruptions: 1 begins, 0 ends.
  void OnInterruption(uint32_t state) override { Interruption(state); }

  // Opens the audio file (once), reads its properties and makes the decoder
  // queue: 1; 7 for unusable properties; 2 when the queue cannot be made.
  // Sets SND_AAC_HEADERS_DONE whatever the outcome. Runs on the worker.
  SNDRESULT DecodeAACHeaders();
  // The template's own start, all on the calling thread: the media header
  // parsed, the headers decoded, the queue started (1, 7 or 2). The
  // concrete sources start through the decoding worker instead.
  SNDRESULT StartSynchronously(const uint8_t* media, uint32_t size);
  // The source's own interruption entry.
  void Interruption(uint32_t state);
  // The application notifications it observes.
  void OnNotification(const char* name);

  uint16_t State() const { return SndAtomicLoadU16(&m_state); }
  uint32_t CurrentPacket() const { return m_currentPacket; }
  uint32_t LoopStartPacket() const { return m_loopStartPacket; }
  uint32_t LoopEndPacket() const { return m_loopEndPacket; }
  uint32_t PrimingFrames() const { return m_priming; }
  uint32_t FramesPerPacket() const { return m_framesPerPacket; }
  bool HasQueue() const { return m_queue != nullptr; }
  // The header job waits for the worker or runs on it.
  bool HeaderJobQueued() const;

 protected:
  // The media header (engine header, format tag 0xAAC0): the layout and loop
  // points set; 1, or 7.
  SNDRESULT ParseMediaHeader(const uint8_t* buffer, uint32_t size);
  // After the headers are decoded, on the audio thread: 1 to go on.
  virtual SNDRESULT AfterHeaders() { return SND_Success; }
  // The reader wrapped into its last pass (a streamed source's stream then
  // loops no more).
  virtual void EnteringLastPass() {}
  // The media reader of the audio file: `count` bytes at `position` of the
  // data. Answers SND_DataReady (all delivered), SND_NoDataReady (nothing
  // yet) or SND_Fail.
  virtual SNDRESULT ReadMedia(int64_t position, uint32_t count, uint8_t* out) = 0;

  // Steps 1 to 3 of an asynchronous start: 63 while the header job waits or
  // runs, else the header status or the queue start's result; 0 when the
  // job is yet to be made (the caller parses the header and queues it).
  SNDRESULT PollHeaderJob();
  // Makes and queues the header job: 63, or 2.
  SNDRESULT QueueHeaderJob();
  SNDRESULT StartQueue();
  void StopQueue();
  void ReleaseHeaderJob();
  // Everything the decoding holds: the job, the queue, the file, the buffers.
  void TermDecoding();
  SNDRESULT Restart();

  void SetBits(uint16_t bits) { __atomic_fetch_or(&m_state, bits, __ATOMIC_ACQ_REL); }
  void ClearBits(uint16_t bits) { __atomic_fetch_and(&m_state, uint16_t(~bits), __ATOMIC_ACQ_REL); }
  bool Has(uint16_t bits) const { return (State() & bits) != 0; }
  uint32_t LoopsAhead() const { return State() & SND_AAC_LOOPS_AHEAD; }

  audio::CodecLayer* m_layer;
  audio::AudioFile* m_file = nullptr;
  audio::DecoderQueue* m_queue = nullptr;
  uint8_t* m_input = nullptr;  // SND_AAC_PACKETS_PER_READ packets
  audio::PacketDescription m_descriptions[SND_AAC_PACKETS_PER_READ];
  int16_t* m_output = nullptr;
  uint32_t m_outputFrames = 0;
  double m_renderedFrames = 0.0;
  uint32_t m_maxPacketSize = 0;
  uint32_t m_packetCount = 0;
  uint32_t m_currentPacket = 0;
  uint32_t m_loopStartPacket = 0;
  uint32_t m_loopEndPacket = 0;
  uint32_t m_priming = 0;
  uint32_t m_framesPerPacket = 0;
  uint32_t m_channels = 0;
  uint32_t m_mediaLoopStart = 0;  // as the media header gives them
  uint32_t m_mediaLoopEnd = 0;
  // A wrap moved the reader to the loop start packet and nothing of it is
  // enqueued yet: its read gets the loop start's leading trim, however long
  // it waits for data (playback may pass the loop end meanwhile).
  bool m_wrapPending = false;
  volatile uint16_t m_state = SND_AAC_READY;
  CSndAACHeaderJob* m_job = nullptr;

 private:
  static audio::CodecStatus ReadProc(void* client, int64_t position, uint32_t count, void* buffer,
                                     uint32_t* actual);
  static int64_t SizeProc(void* client);
  static void BufferCallback(void* client);
  static void NotificationProc(void* observer, const char* name);
  SNDRESULT Refill(bool first);
  // Renders up to `*ioFrames` frames into the output: 45, 46 or 2.
  SNDRESULT Pull(uint32_t* ioFrames, bool* firstOutput);
  SNDRESULT SetUpQueue(const audio::AudioStreamFormat& format, const audio::ChannelLayout& layout, bool hasLayout,
                       const uint8_t* cookie, uint32_t cookieSize);
  void DisposeQueue();
};

class CSndSrcMemAAC final : public CSndSrcAAC<CSndSrcBaseEx> {
 public:
  explicit CSndSrcMemAAC(CSndVoiceInstance* instance) : CSndSrcAAC<CSndSrcBaseEx>(instance) {}
  // The worker may be reading through this object.
  ~CSndSrcMemAAC() override { ReleaseHeaderJob(); }

  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  SNDRESULT ExecuteSeek() override;

 protected:
  SNDRESULT ReadMedia(int64_t position, uint32_t count, uint8_t* out) override;
};

class CSndSrcFileAAC final : public CSndSrcAAC<CSndSrcFileBase> {
 public:
  explicit CSndSrcFileAAC(CSndVoiceInstance* instance) : CSndSrcAAC<CSndSrcFileBase>(instance) {}
  ~CSndSrcFileAAC() override;

  SNDRESULT StartSource() override;
  SNDRESULT StopSource() override;
  // The buffering record and the wait for prebuffering, then the decoding.
  void GetBuffer(SndPipelineState* state) override;
  SNDRESULT ExecuteSeek() override;
  void EnterVirtual(uint32_t behaviour) override;
  SNDRESULT LeaveVirtual(uint32_t behaviour, bool useSeek) override;
  SNDRESULT ParseHeader(const uint8_t* buffer, uint32_t size) override;
  float GetThroughput() override;
  SNDRESULT FrameToFileOffset(uint32_t frame, uint32_t* outFrame, uint32_t* outOffset) override;
  bool CanRelocateMedia() override { return false; }

 protected:
  SNDRESULT AfterHeaders() override;
  SNDRESULT ReadMedia(int64_t position, uint32_t count, uint8_t* out) override;
  void EnteringLastPass() override { m_lastPassPending = true; }
  void LocateLoop();

 private:
  // Gathers the start of the file (the engine header and the MPEG-4 boxes
  // up to the end of the movie box) into the copy buffer: 1, 63 while the
  // stream has not delivered it, 7 or 2.
  SNDRESULT GatherHeader();
  // The next stream buffer as the current one: 45, 46, 17 at the end of
  // the file, or 2.
  SNDRESULT NextStreamBuffer();
  void DropStreamBuffer();
  bool Grow(uint32_t bytes);
  void FreeBuffers();

  uint8_t* m_copy = nullptr;       // the start of the file, then a read split between buffers
  uint32_t m_copyCapacity = 0;
  uint32_t m_gathered = 0;         // bytes of the file in the copy buffer (header phase)
  bool m_headerParsed = false;
  bool m_gathering = true;
  bool m_lastPassPending = false;  // the stream stops looping once moved to the loop start
  const uint8_t* m_buffer = nullptr;  // the current stream buffer
  uint32_t m_bufferSize = 0;
  uint64_t m_bufferPos = 0;        // file position of its first byte
  uint64_t m_streamPos = 0;        // file position of the stream's next buffer
  // A read that the stream could only partly serve: the part, kept.
  uint64_t m_partPos = 0;
  uint32_t m_partCount = 0;
  uint32_t m_partFilled = 0;
};

// The creators the game bridge registers for codec 10 (lower-engine pool;
// null when it cannot allocate).
void* SndAACCreateMemSource(CSndVoiceInstance* instance);
void* SndAACCreateFileSource(CSndVoiceInstance* instance);
