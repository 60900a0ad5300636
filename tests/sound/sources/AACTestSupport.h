// The AAC sources' tests: a scripted codec layer that plays a file with the
// properties a test sets and records what the source asks of it, the
// decoding worker set up as the engine would (its termination callback run
// at the end), and media wrapped in the engine's header.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "StreamedSourcesSupport.h"
#include "platform/audiocodec/AudioCodec.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/sources/SndAACSources.h"
#include "sound/sources/SndAACWorker.h"
#include "tools/sndencode/SndEncode.h"

namespace sndtest {

// A job that tells the test when the worker runs it, and holds the worker
// until the test lets it go.
class SignalJob final : public CSndWorkerJob {
 public:
  explicit SignalJob(bool holds) : holds_(holds) {}
  SNDRESULT Execute() override {
    started.release();
    if (holds_) open.acquire();
    return SND_Success;
  }
  std::binary_semaphore started{0}, open{0};

 private:
  const bool holds_;
};

// Queues a signal job on the decoding worker and waits until the worker runs
// it; the caller releases it.
inline SignalJob* QueueSignalJob(bool holds) {
  void* p = SND::MemoryMgr::Allocate(SND::LowerEnginePoolId(), sizeof(SignalJob));
  auto* job = new (p) SignalJob(holds);
  CSndAACDecodeWorker::Get()->Queue(job);
  job->started.acquire();
  return job;
}

// Returns once every job queued before the call has been executed: the
// worker runs its jobs one after the other, in order.
inline void DrainDecodeWorker() {
  SignalJob* marker = QueueSignalJob(false);
  CSndAACDecodeWorker::Current()->Release(marker);
}

}  // namespace sndtest

namespace sourcestest {

constexpr uint32_t kScriptPacketBytes = 16;

// What the source enqueued: the packets read from `start`, and the trims.
struct Enqueued {
  uint32_t start, packets, leading, trailing;
  bool operator==(const Enqueued&) const = default;
};

class ScriptedLayer final : public audio::CodecLayer {
 public:
  // The file.
  uint32_t fpp = 1024, channels = 2, rate = 48000, packets = 40;
  uint32_t packetBytes = kScriptPacketBytes;  // every packet's size in the file
  std::optional<audio::PacketTableInfo> table = audio::PacketTableInfo{40 * 1024 - 1024, 1024, 0};
  bool highEfficiency = false;
  uint32_t formatFpp = 0;  // the format list's / data format's frames per packet when not fpp
  // Failures to inject.
  std::atomic<bool> failEnqueue{false};
  std::atomic<bool> emptyRenders{false};
  std::atomic<bool> hardwareInUseOnce{false};

  // What happened.
  std::mutex lock;
  std::vector<Enqueued> enqueues;
  std::atomic<int> opens{0}, queuesMade{0}, disposes{0}, starts{0}, stops{0}, flushes{0}, closes{0};

  std::vector<Enqueued> Enqueues() {
    std::lock_guard<std::mutex> g(lock);
    return enqueues;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    enqueues.clear();
  }

  audio::CodecStatus openAudioFile(void* client, audio::ReadProc read, audio::SizeProc size, uint32_t,
                                   audio::AudioFile** out) override {
    ++opens;
    // The first read a file makes: 8192 bytes at 0, whatever the size.
    probe.assign(8192, 0xEE);
    probeGot = 0;
    dataSize = size(client);
    read(client, 0, 8192, probe.data(), &probeGot);
    *out = new File(this, client, read);
    return audio::kCodecOK;
  }
  void closeAudioFile(audio::AudioFile* f) override {
    ++closes;
    delete f;
  }
  audio::CodecStatus newDecoderQueue(const audio::AudioStreamFormat& f, audio::DecoderQueue::BufferCallback cb,
                                     void* client, audio::DecoderQueue** out) override {
    ++queuesMade;
    *out = new Queue(this, f.channelsPerFrame, cb, client);
    return audio::kCodecOK;
  }
  void disposeDecoderQueue(audio::DecoderQueue* q) override {
    ++disposes;
    delete q;
  }

  uint32_t lastReadStart = 0;
  std::vector<uint8_t> probe;
  uint32_t probeGot = 0;
  int64_t dataSize = 0;

 private:
  class File final : public audio::AudioFile {
   public:
    File(ScriptedLayer* s, void* client, audio::ReadProc read) : s_(s), client_(client), read_(read) {}
    audio::CodecStatus dataFormat(audio::AudioStreamFormat* out) override {
      *out = audio::AudioStreamFormat{};
      out->sampleRate = s_->rate;
      out->formatID = audio::kFormatAAC;
      out->framesPerPacket = s_->formatFpp ? s_->formatFpp : s_->fpp;
      out->channelsPerFrame = s_->channels;
      return audio::kCodecOK;
    }
    audio::CodecStatus packetCount(uint64_t* out) override {
      *out = s_->packets;
      return audio::kCodecOK;
    }
    audio::CodecStatus packetTable(audio::PacketTableInfo* out) override {
      if (!s_->table) return audio::kCodecNoPacketTable;
      *out = *s_->table;
      return audio::kCodecOK;
    }
    audio::CodecStatus maximumPacketSize(uint32_t* out) override {
      *out = s_->packetBytes;
      return audio::kCodecOK;
    }
    audio::CodecStatus magicCookieSize(uint32_t* out) override {
      *out = 2;
      return audio::kCodecOK;
    }
    audio::CodecStatus magicCookie(void* out, uint32_t* ioSize) override {
      memset(out, 0x12, 2);
      *ioSize = 2;
      return audio::kCodecOK;
    }
    audio::CodecStatus channelLayoutSize(uint32_t* out) override {
      *out = sizeof(audio::ChannelLayout);
      return audio::kCodecOK;
    }
    audio::CodecStatus channelLayout(audio::ChannelLayout* out) override {
      *out = audio::ChannelLayout{};
      out->tag = audio::layoutTagForCount(s_->channels);
      return audio::kCodecOK;
    }
    audio::CodecStatus formatList(audio::FormatListItem* out, uint32_t* ioCount) override {
      out[0] = audio::FormatListItem{};
      out[0].format.formatID = s_->highEfficiency ? audio::kFormatHEAAC : audio::kFormatAAC;
      *ioCount = 1;
      return audio::kCodecOK;
    }
    audio::CodecStatus readPackets(int64_t start, uint32_t* ioPackets, void* buffer, uint32_t* ioBytes,
                                   audio::PacketDescription* d) override {
      const uint32_t n = uint32_t(std::min<int64_t>(*ioPackets, std::max<int64_t>(0, int64_t(s_->packets) - start)));
      const uint32_t room = *ioBytes;
      *ioPackets = 0;
      *ioBytes = 0;
      if (!n) return audio::kCodecOK;
      const uint32_t size = s_->packetBytes;
      if (n * size > room) return audio::kCodecBufferTooSmall;
      uint32_t got = 0;
      read_(client_, start * size, n * size, buffer, &got);
      if (got < n * size) return audio::kCodecOK;
      for (uint32_t i = 0; i < n; ++i) d[i] = audio::PacketDescription{i * size, 0, size};
      *ioPackets = n;
      *ioBytes = n * size;
      s_->lastReadStart = uint32_t(start);
      return audio::kCodecOK;
    }
    audio::CodecStatus packetPosition(int64_t packet, int64_t* position, uint32_t* bytes) override {
      if (packet < 0 || packet >= int64_t(s_->packets)) return audio::kCodecInvalidFile;
      *position = packet * s_->packetBytes;
      *bytes = s_->packetBytes;
      return audio::kCodecOK;
    }

   private:
    ScriptedLayer* s_;
    void* client_;
    audio::ReadProc read_;
  };

  class Queue final : public audio::DecoderQueue {
   public:
    Queue(ScriptedLayer* s, uint32_t channels, BufferCallback cb, void* client)
        : s_(s), channels_(channels), cb_(cb), client_(client) {}
    audio::CodecStatus setMagicCookie(const void*, uint32_t) override { return audio::kCodecOK; }
    audio::CodecStatus setChannelLayout(const audio::ChannelLayout&) override { return audio::kCodecOK; }
    audio::CodecStatus setSoftwareCodecOnly() override { return audio::kCodecOK; }
    audio::CodecStatus setOfflineRenderFormat(const audio::AudioStreamFormat&, const audio::ChannelLayout&) override {
      return audio::kCodecOK;
    }
    audio::CodecStatus start() override {
      ++s_->starts;
      if (s_->hardwareInUseOnce.exchange(false)) return audio::kCodecHardwareInUse;
      return audio::kCodecOK;
    }
    audio::CodecStatus enqueue(const void*, uint32_t, const audio::PacketDescription*, uint32_t packets,
                               uint32_t leading, uint32_t trailing) override {
      if (s_->failEnqueue) return audio::kCodecDecodeFailed;
      {
        std::lock_guard<std::mutex> g(s_->lock);
        s_->enqueues.push_back({s_->lastReadStart, packets, leading, trailing});
      }
      const int64_t frames = int64_t(packets) * s_->fpp - leading - trailing;
      // Each frame carries the frame number of the file it decodes.
      buffers_.push_back({int64_t(s_->lastReadStart) * s_->fpp + leading, std::max<int64_t>(0, frames)});
      return audio::kCodecOK;
    }
    audio::CodecStatus flush() override {
      ++s_->flushes;
      flushed_ = true;
      return audio::kCodecOK;
    }
    audio::CodecStatus offlineRender(double, void* out, uint32_t frames, uint32_t* outBytes) override {
      *outBytes = 0;
      if (s_->emptyRenders) return audio::kCodecOK;
      auto* dst = static_cast<int16_t*>(out);
      uint32_t produced = 0;
      while (produced < frames && !buffers_.empty()) {
        Buffer& b = buffers_.front();
        while (produced < frames && b.left) {
          for (uint32_t c = 0; c < channels_; ++c) dst[produced * channels_ + c] = int16_t(b.next & 0x7FFF);
          ++b.next;
          --b.left;
          ++produced;
        }
        if (!b.left) {
          buffers_.pop_front();
          if (!flushed_) cb_(client_);
        }
      }
      *outBytes = produced * channels_ * 2;
      return audio::kCodecOK;
    }
    audio::CodecStatus stop() override {
      ++s_->stops;
      buffers_.clear();
      flushed_ = false;
      return audio::kCodecOK;
    }

   private:
    struct Buffer {
      int64_t next;
      int64_t left;
    };
    ScriptedLayer* s_;
    uint32_t channels_;
    BufferCallback cb_;
    void* client_;
    std::deque<Buffer> buffers_;
    bool flushed_ = false;
  };
};

// Codec-10 media: the engine's header over `data`.
inline Bytes AacWrap(const Bytes& data, std::optional<sndencode::Codec4Loop> loop = {}, uint16_t tag = 0xAAC0,
                     uint16_t channels = 2) {
  Bytes fmt = FormatRecord(tag, channels, 48000, 0, 16);
  fmt.resize(24);
  return sndencode::waveMedia(fmt, loop, data);
}

// The engine as far as the worker needs it (a default pool for the worker
// and its frame callback); the callbacks run with 1 at the end, as the
// engine's termination does.
class AACSources : public StreamedSources {
 protected:
  void SetUp() override {
    StreamedSources::SetUp();
    if (g_snd.defaultPool == SND_INVALID_POOL_ID) {
      g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
      ownsPool = true;
    }
    SndAACSetCodecLayer(&script);
  }
  void TearDown() override {
    voices.clear();
    TerminateEngine();
    SndAACSetCodecLayer(nullptr);
    if (ownsPool) {
      SND::MemoryMgr::DeletePool(g_snd.defaultPool);
      g_snd.defaultPool = SND_INVALID_POOL_ID;
    }
    StreamedSources::TearDown();
  }
  void TerminateEngine() {
    for (uint32_t i = g_snd.callbackCount; i > 0; --i) g_snd.callbacks[i - 1](1);
    while (g_snd.callbackCount) SND::SoundEngine::RemoveFrameCallback(g_snd.callbacks[0]);
    if (g_snd.callbacks) SND::MemoryMgr::Release(g_snd.defaultPool, g_snd.callbacks);
    g_snd.callbacks = nullptr;
    g_snd.callbackCapacity = 0;
  }

  template <class T = CSndSrcAAC<CSndSrcBaseEx>>
  static T* Aac(Voice& v) {
    return static_cast<T*>(static_cast<CSndSrcNodeBase*>(v.src));
  }
  static CSndSrcAAC<CSndSrcBaseEx>* Mem(Voice& v) { return Aac(v); }
  static CSndSrcAAC<CSndSrcFileBase>* File(Voice& v) { return Aac<CSndSrcAAC<CSndSrcFileBase>>(v); }

  Voice& Make(const Bytes& media, bool streamed, uint16_t loops) {
    const Maker make = streamed ? Maker([](CSndVoiceInstance* i) {
      return static_cast<CSndSrcNodeBase*>(SndAACCreateFileSource(i));
    })
                                : Maker([](CSndVoiceInstance* i) {
                                    return static_cast<CSndSrcNodeBase*>(SndAACCreateMemSource(i));
                                  });
    voices.push_back(MakeFrom(media, SND_CODEC_AAC, streamed, loops, make));
    return *voices.back();
  }
  // The scripted file's media: its header over a byte per packet.
  Voice& MakeScripted(uint16_t loops, std::optional<sndencode::Codec4Loop> loop = {}) {
    return Make(AacWrap(Bytes(script.packets * script.packetBytes, 0x5A), loop), false, loops);
  }

  bool JobPending(Voice& v, bool streamed) {
    return streamed ? File(v)->HeaderJobQueued() : Mem(v)->HeaderJobQueued();
  }
  // StartOnce until it answers other than 63: waits for the header job and
  // completes stream transfers.
  SNDRESULT StartAac(Voice& v, bool streamed = false) {
    // A stream tells nobody when a completed transfer has become data it
    // can read, so that wait looks again and again, bounded on wall time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const SNDRESULT r = v.src->StartOnce();
      if (r != SND_NotReadyYet) return r;
      if (JobPending(v, streamed)) {
        sndtest::DrainDecodeWorker();
        continue;
      }
      if (std::chrono::steady_clock::now() > end) return r;
      Deliver();  // waiting for the stream: its transfers complete when asked
      std::this_thread::yield();
    }
  }
  // One fill of at most `frames` frames.
  SNDRESULT Fill(Voice& v, uint32_t frames, std::vector<int16_t>* out = nullptr, uint32_t* position = nullptr) {
    SndPipelineState st;
    st.buffer.uMaxFrames = uint16_t(frames);
    v.src->GetBuffer(&st);
    if (st.buffer.uValidFrames && out) {
      const auto* d = static_cast<const int16_t*>(st.buffer.pData);
      out->insert(out->end(), d, d + st.buffer.uValidFrames * SndChannelCount(v.inst.channelConfig));
    }
    if (position) *position = st.buffer.posInfo.uStartPos;
    st.buffer.ReleaseMarkers();
    v.src->ReleaseOutput();
    return st.eResult;
  }

  ScriptedLayer script;
  std::vector<std::unique_ptr<Voice>> voices;
  bool ownsPool = false;
};

}  // namespace sourcestest
