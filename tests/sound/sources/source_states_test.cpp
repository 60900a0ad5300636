// Every source, in memory and streamed, stopped, seeked, refilled and
// destroyed whatever state its decoder is in: never started, its start
// refused (bytes that are no media, the media of another codec, a decoder
// that would not open), waiting for its header job, and stopped after any of
// these. Nothing crashes (the sanitizers watch), a source that did not start
// hands out no frames, and the lower engine gets all its memory back.
#include <chrono>
#include <algorithm>
#include <random>

#include "AACTestSupport.h"
#include "VorbisTestSupport.h"
#include "sound/sources/SndPcmAdpcmSources.h"
#include "sound/sources/SndVorbisSources.h"

using namespace sourcestest;

namespace {

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

// The codec-10 media with the audio object type of its decoder
// configuration set to 0: the file still opens, the decoder refuses it.
// Empty when the configuration is not found where the writer puts it.
Bytes WithRefusedDecoderConfiguration(Bytes media) {
  const uint8_t esds[] = {'e', 's', 'd', 's'};
  auto at = std::search(media.begin(), media.end(), std::begin(esds), std::end(esds));
  size_t p = size_t(at - media.begin()) + 4 + 4;  // the box's version and flags
  // A descriptor's tag, then its length in 7-bit groups.
  auto descriptor = [&](uint8_t tag) {
    if (p >= media.size() || media[p] != tag) return false;
    ++p;
    while (p < media.size() && (media[p] & 0x80)) ++p;
    ++p;
    return p <= media.size();
  };
  // Elementary stream (ID and flags), decoder configuration (13 bytes of
  // type, buffer size and bit rates), then the decoder-specific one.
  if (at == media.end() || !descriptor(0x03)) return {};
  p += 3;
  if (!descriptor(0x04)) return {};
  p += 13;
  if (!descriptor(0x05) || p >= media.size()) return {};
  media[p] &= 0x07;
  return media;
}

// Codec-4 media whose setup and packets are noise.
Bytes WithNoiseForSetup(const Bytes& media) {
  Codec4View v;
  if (!ViewCodec4(media, &v)) return {};
  Bytes out = media;
  const size_t from = v.dataOffset + v.params.seekTableSize;
  const Bytes noise = Random(out.size() - from, 9);
  std::copy(noise.begin(), noise.end(), out.begin() + long(from));
  return out;
}

using MakeSource = CSndSrcNodeBase* (*)(CSndVoiceInstance*);

struct Kind {
  const char* name;
  uint32_t codec;
  MakeSource memory, streamed;  // null: the engine's factory
};

const Kind kKinds[] = {
    {"PCM", SND_CODEC_PCM, nullptr, nullptr},
    {"ADPCM", SND_CODEC_ADPCM, nullptr, nullptr},
    {"codec 4", SND_CODEC_VORBIS,
     [](CSndVoiceInstance* i) { return static_cast<CSndSrcNodeBase*>(SndVorbisCreateMemSource(i)); },
     [](CSndVoiceInstance* i) { return static_cast<CSndSrcNodeBase*>(SndVorbisCreateFileSource(i)); }},
    {"AAC", SND_CODEC_AAC,
     [](CSndVoiceInstance* i) { return static_cast<CSndSrcNodeBase*>(SndAACCreateMemSource(i)); },
     [](CSndVoiceInstance* i) { return static_cast<CSndSrcNodeBase*>(SndAACCreateFileSource(i)); }},
};

class SourceStates : public AACSources {
 protected:
  void SetUp() override {
    AACSources::SetUp();
    SndAACSetCodecLayer(nullptr);
    audio::defaultCodecLayer();  // made here, not first on the worker

    const std::vector<float> tone = sndencode::toneSamples({440.0f}, 48000, 20000, 0.5f);
    const Bytes aac =
        sndencode::encodeAac({2, 48000, 128000}, sndencode::toneSamples({440.0f, 440.0f}, 48000, 48777, 0.5f));
    sndencode::Codec4Options o;
    o.seekInterval = 1024;
    const Bytes codec4 = sndencode::encodeCodec4({1, 48000, 0.4f}, tone, o);
    Riff pcm;
    pcm.Chunk("fmt ", PcmFormat(1));
    pcm.Chunk("data", Random(2 * 9000, 1));
    Riff adpcm;
    adpcm.Chunk("fmt ", AdpcmFormat(1));
    adpcm.Chunk("data", Random(36 * 250, 2));
    own = {{SND_CODEC_PCM, pcm.bytes}, {SND_CODEC_ADPCM, adpcm.bytes}, {SND_CODEC_VORBIS, codec4},
           {SND_CODEC_AAC, aac}};
    refused = {{SND_CODEC_VORBIS, WithNoiseForSetup(codec4)}, {SND_CODEC_AAC, WithRefusedDecoderConfiguration(aac)}};
    for (auto& [codec, media] : own) ASSERT_FALSE(media.empty()) << codec;
    for (auto& [codec, media] : refused) ASSERT_FALSE(media.empty()) << codec;
  }

  // What a source is given.
  struct Media {
    std::string name;
    Bytes bytes;
    bool starts;  // its start succeeds
  };
  std::vector<Media> MediaFor(const Kind& k) {
    std::vector<Media> list = {{"bytes that are no media", Random(3000, 3), false}};
    for (auto& [codec, media] : own) {
      if (codec == k.codec) {
        list.push_back({"its own media", media, true});
      } else if (k.codec != SND_CODEC_PCM && k.codec != SND_CODEC_ADPCM) {
        // (The PCM and ADPCM sources take any data under their header.)
        list.push_back({"the media of codec " + std::to_string(codec), media, false});
      }
    }
    for (auto& [codec, media] : refused)
      if (codec == k.codec) list.push_back({"a decoder that does not open", media, false});
    return list;
  }

  // StartOnce until it answers other than 63, running the header job and
  // the stream's transfers meanwhile.
  SNDRESULT StartFully(Voice& v) {
    for (int i = 0; i < 2000; ++i) {
      const SNDRESULT r = v.src->StartOnce();
      if (r != SND_NotReadyYet) return r;
      sndtest::DrainDecodeWorker();
      deferred.CompleteAll();
      std::this_thread::yield();
    }
    return SND_NotReadyYet;
  }

  // A seek, a refill and a stop, twice over: none crashes, and a source that
  // did not start hands out nothing.
  void SeekRefillStop(Voice& v, bool started) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first" : "after a stop");
      v.inst.uSeekRequest = SND_SEEK_PENDING;
      v.inst.uSeekFrames = 2500;
      v.src->Seek();
      SndPipelineState st;
      st.buffer.uMaxFrames = 256;
      v.src->GetBuffer(&st);
      if (!started) EXPECT_EQ(st.buffer.uValidFrames, 0u);
      st.buffer.ReleaseMarkers();
      v.src->ReleaseOutput();
      v.src->StopSource();
    }
  }

  std::vector<std::pair<uint32_t, Bytes>> own, refused;
  uint32_t files = 100;
};

TEST_F(SourceStates, StopSeekRefillAndDestroyAreSafeWhateverTheDecodersState) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (const Media& m : MediaFor(k)) {
      SCOPED_TRACE(m.name);
      for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        const MakeSource make = streamed ? k.streamed : k.memory;
        for (bool start : {false, true}) {
          SCOPED_TRACE(start ? "after its start" : "never started");
          voices.push_back(MakeFrom(m.bytes, k.codec, streamed, 2, make ? Maker(make) : Maker()));
          Voice& v = *voices.back();
          ASSERT_NE(v.src, nullptr);
          if (streamed) {
            // A file of its own: the stream manager keeps what it read of a file.
            v.desc.file = ++files;
            fs.Add(std::to_string(v.desc.file), v.media);
          }
          bool started = false;
          if (start) {
            const SNDRESULT r = StartFully(v);
            started = r == SND_Success;
            EXPECT_EQ(started, m.starts) << "start answered " << r;
          }
          SeekRefillStop(v, started);
          SndDestroyVoiceSource(v.src);
          v.src = nullptr;
          voices.pop_back();
        }
      }
    }
  }
}

// An AAC source whose header job waits behind another job: stopped, seeked
// and refilled meanwhile, then destroyed; its job never runs.
TEST_F(SourceStates, AnAACSourceWhoseHeaderJobWaitsStopsSeeksRefillsAndGoes) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    Voice& v = Make(own[3].second, streamed, 1);
    sndtest::SignalJob* gate = sndtest::QueueSignalJob(true);
    // The worker is let go on every way out of the case, a failed assertion
    // too: the tear-down joins it.
    struct LetGo {
      sndtest::SignalJob* job;
      ~LetGo() {
        job->open.release();
        CSndAACDecodeWorker::Current()->Release(job);
      }
    } letGo{gate};
    SNDRESULT r = SND_NotReadyYet;
    // A streamed source queues its job once the I/O thread has read its
    // header: on a loaded machine that can take a while.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!JobPending(v, streamed) && std::chrono::steady_clock::now() < limit) {
      r = v.src->StartOnce();
      deferred.CompleteAll();
      std::this_thread::yield();
    }
    EXPECT_EQ(r, SND_NotReadyYet);
    ASSERT_TRUE(JobPending(v, streamed));
    SeekRefillStop(v, false);
    EXPECT_FALSE(JobPending(v, streamed));
    SndDestroyVoiceSource(v.src);
    v.src = nullptr;
  }
}

}  // namespace
