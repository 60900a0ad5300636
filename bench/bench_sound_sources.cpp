// Decoding speed of the built-in sources, in times real time: one voice's
// pull per voice-frame (1,024 frames of 48 kHz stereo) from PCM and ADPCM
// media held in memory and streamed (an in-memory file behind a blocking
// hook, 16 KB stream buffers), looping over the media forever; waits for
// the stream's I/O thread are off the clock. The peers: a plain copy of the
// same number of 16-bit stereo frames, and for the ADPCM decoder's kernel
// the plain per-nibble formula; for the codec-4 sources the reference Vorbis
// decoder and for the AAC sources libavcodec, each on the same media.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/sources/SndAACSources.h"
#include "sound/sources/SndPcmAdpcmSources.h"
#include "sound/sources/SndSourceKind.h"
#include "sound/sources/SndVorbisSources.h"
#include "sound/stream/SndStreamMgr.h"
#include "tools/sndencode/SndEncode.h"

namespace {

constexpr uint32_t kRate = 48000, kFrame = 1024, kSeconds = 2;

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Chunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& payload) {
  b.insert(b.end(), id, id + 4);
  Put32(b, uint32_t(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (payload.size() & 1) b.push_back(0);
}

// Two seconds of stereo media of the codec: noise for PCM, random nibbles
// under sane block headers for ADPCM.
std::vector<uint8_t> MakeMedia(uint32_t codec) {
  const bool pcm = codec == SND_CODEC_PCM;
  const uint32_t blockAlign = pcm ? 4 : 72;
  std::vector<uint8_t> fmt;
  Put16(fmt, pcm ? SND_FORMAT_TAG_EXTENSIBLE : SND_FORMAT_TAG_ADPCM);
  Put16(fmt, 2);
  Put32(fmt, kRate);
  Put32(fmt, kRate * blockAlign);
  Put16(fmt, uint16_t(blockAlign));
  Put16(fmt, pcm ? 16 : 4);
  Put16(fmt, 22);
  Put16(fmt, pcm ? 16 : 4);
  Put32(fmt, 3);
  fmt.resize(40, 0);
  std::mt19937 rng(1);
  std::vector<uint8_t> data(pcm ? kRate * kSeconds * 4 : kRate * kSeconds / 64 * 72);
  for (uint8_t& x : data) x = uint8_t(rng());
  if (!pcm)
    for (size_t at = 0; at < data.size(); at += 36) data[at + 2] = uint8_t(data[at + 2] % 60);
  std::vector<uint8_t> media{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Chunk(media, "fmt ", fmt);
  Chunk(media, "data", data);
  return media;
}

// One in-memory file served by a blocking hook.
class MemoryFiles : public SND::StreamMgr::ISndFileLocationResolver, public SND::StreamMgr::ISndIOHookBlocking {
 public:
  SNDRESULT Open(const char*, SndOpenMode, SndFileOpenFlags*, bool& syncOpen, SndFileDescriptor& desc) override {
    syncOpen = true;
    desc.fileSize = int64_t(file.size());
    desc.fileHandle = this;
    desc.deviceId = deviceId;
    return SND_Success;
  }
  SNDRESULT Open(uint32_t, SndOpenMode mode, SndFileOpenFlags* flags, bool& syncOpen,
                 SndFileDescriptor& desc) override {
    return Open("", mode, flags, syncOpen, desc);
  }
  SNDRESULT Read(SndFileDescriptor&, const SndTransferHeuristics&, void* buffer, SndTransferInfo& t) override {
    if (t.filePosition + t.requestedSize > file.size()) return SND_Fail;
    memcpy(buffer, file.data() + t.filePosition, t.requestedSize);
    return SND_Success;
  }
  SNDRESULT Write(SndFileDescriptor&, const SndTransferHeuristics&, void*, SndTransferInfo&) override {
    return SND_Fail;
  }
  SNDRESULT Close(SndFileDescriptor&) override { return SND_Success; }
  uint32_t QueryBlockSize(SndFileDescriptor&) override { return 1; }
  void DescribeDevice(SndDeviceDescription&) override {}
  uint32_t QueryDeviceData() override { return 0; }

  std::vector<uint8_t> file;
  uint32_t deviceId = 0;
};

// Memory, the lower-engine pool, the stream manager and a device, made once.
MemoryFiles* Files() {
  static MemoryFiles* files = [] {
    SndMemoryMgrSettings ms{20};
    SND::MemoryMgr::Init(&ms);
    CSndLowerEngine::CreatePool(16 * 1024 * 1024);
    // The AAC sources' decoding worker lives in the default pool.
    g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 1 << 20, 64, SND_POOL_ATTR_MALLOC, 0);
    SndStreamManagerSettings ss;
    SND::StreamMgr::GetDefaultSettings(ss);
    ss.memorySize = 1024 * 1024;
    SND::StreamMgr::Create(ss);
    auto* f = new MemoryFiles;
    SND::StreamMgr::SetFileLocationResolver(f);
    SndIODeviceSettings ds;
    SND::StreamMgr::GetDefaultDeviceSettings(ds);
    ds.granularity = 16 * 1024;
    ds.ioMemorySize = 512 * 1024;
    f->deviceId = SND::StreamMgr::CreateDevice(ds, f);
    return f;
  }();
  return files;
}

void WaitForStream(CSndSrcFileBase* src) {
  uint32_t ready = 0;
  while (src->Stream()->BufferingStatus(ready) == SND_NoDataReady || !ready) std::this_thread::yield();
}

// Two seconds of 48 kHz stereo: a chord and noise.
std::vector<float> BenchSamples() {
  std::mt19937 rng(7);
  std::vector<float> samples(size_t(kRate) * kSeconds * 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * sinf(float(i / 2) * (i & 1 ? 0.0513f : 0.0342f)) + float(int(rng() % 2001) - 1000) * 1e-5f;
  return samples;
}

// The samples from the reference encoder at quality 0.4, as Ogg and as
// codec-4 media.
struct Codec4Bench {
  std::vector<uint8_t> ogg, media;
};
const Codec4Bench& Codec4() {
  static const Codec4Bench b = [] {
    Codec4Bench c;
    c.ogg = sndencode::encodeOgg({2, kRate, 0.4f}, BenchSamples());
    sndencode::oggToCodec4(c.ogg, {}, &c.media, nullptr);
    return c;
  }();
  return b;
}

// The same two seconds as 128 kb/s AAC-LC, as codec-10 media and as the
// packets of its MPEG-4 file.
struct AacBench {
  std::vector<uint8_t> media;
  sndencode::AacPackets packets;
};
const AacBench& Aac() {
  static const AacBench b = [] {
    AacBench a;
    const std::vector<uint8_t> mp4 = sndencode::encodeAacMp4({2, kRate, 128000}, BenchSamples());
    sndencode::demuxAac(mp4, &a.packets);
    a.media = sndencode::aacMedia({2, kRate, 128000}, mp4);
    return a;
  }();
  return b;
}

void PullSource(benchmark::State& state, uint32_t codec, uint32_t sourceType) {
  MemoryFiles* files = Files();
  const std::vector<uint8_t> media = codec == SND_CODEC_VORBIS ? Codec4().media
                                     : codec == SND_CODEC_AAC  ? Aac().media
                                                               : MakeMedia(codec);
  CSndSourceDescription desc;
  memset(&desc, 0, sizeof desc);
  desc.typeWord = uint16_t(sourceType << 2);
  desc.codec = (codec << 16) | 1;
  desc.file = 1;
  CSndVoiceInstance inst;
  inst.pSource = &desc;
  inst.uLoopCount = 0;  // forever
  if (sourceType == SND_SOURCE_TYPE_STREAMED) {
    files->file = media;
  } else {
    inst.pMedia = media.data();
    inst.uMediaSize = uint32_t(media.size());
  }
  // Codecs 4 and 10 are registered by the game bridge, which this program lacks.
  const bool streamed = sourceType == SND_SOURCE_TYPE_STREAMED;
  void* made = codec == SND_CODEC_VORBIS ? (streamed ? SndVorbisCreateFileSource(&inst) : SndVorbisCreateMemSource(&inst))
               : codec == SND_CODEC_AAC  ? (streamed ? SndAACCreateFileSource(&inst) : SndAACCreateMemSource(&inst))
                                         : SndCreateVoiceSource(&inst);
  CSndSrcNodeBase* src = static_cast<CSndSrcNodeBase*>(made);
  SNDRESULT r = src ? SND_NotReadyYet : SND_Fail;
  while (r == SND_NotReadyYet) {
    r = src->StartOnce();
    if (r == SND_NotReadyYet) std::this_thread::yield();  // the stream or the decoding worker
  }
  if (r != SND_Success) {
    state.SkipWithError("the source did not start");
    if (src) SndDestroyVoiceSource(src);
    return;
  }
  uint64_t frames = 0, starved = 0;
  for (auto _ : state) {
    SndPipelineState st;
    st.buffer.uMaxFrames = kFrame;
    src->GetBuffer(&st);
    if (st.eResult == SND_NoDataReady) {
      // The stream's I/O thread is behind a pull far faster than real time:
      // wait for it off the clock.
      ++starved;
      state.PauseTiming();
      WaitForStream(static_cast<CSndSrcFileBase*>(src));
      state.ResumeTiming();
      continue;
    }
    benchmark::DoNotOptimize(st.buffer.pData);
    frames += st.buffer.uValidFrames;
    src->ReleaseOutput();
  }
  src->StopSource();
  SndDestroyVoiceSource(src);
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
  state.counters["starved"] = double(starved);
}

void BM_MemPCM(benchmark::State& s) { PullSource(s, SND_CODEC_PCM, SND_SOURCE_TYPE_IN_MEMORY); }
void BM_MemADPCM(benchmark::State& s) { PullSource(s, SND_CODEC_ADPCM, SND_SOURCE_TYPE_IN_MEMORY); }
void BM_FilePCM(benchmark::State& s) { PullSource(s, SND_CODEC_PCM, SND_SOURCE_TYPE_STREAMED); }
void BM_FileADPCM(benchmark::State& s) { PullSource(s, SND_CODEC_ADPCM, SND_SOURCE_TYPE_STREAMED); }
void BM_MemCodec4(benchmark::State& s) { PullSource(s, SND_CODEC_VORBIS, SND_SOURCE_TYPE_IN_MEMORY); }
void BM_FileCodec4(benchmark::State& s) { PullSource(s, SND_CODEC_VORBIS, SND_SOURCE_TYPE_STREAMED); }
void BM_MemAAC(benchmark::State& s) { PullSource(s, SND_CODEC_AAC, SND_SOURCE_TYPE_IN_MEMORY); }
void BM_FileAAC(benchmark::State& s) { PullSource(s, SND_CODEC_AAC, SND_SOURCE_TYPE_STREAMED); }

// The peer of the AAC sources: libavcodec decoding the same packets
// straight into 16-bit samples.
void BM_AacReferenceDecoder(benchmark::State& state) {
  const AacBench& a = Aac();
  uint64_t frames = 0;
  std::vector<int16_t> samples;
  for (auto _ : state) {
    if (!sndencode::decodeAacPackets(a.packets, &samples)) {
      state.SkipWithError("the reference decoder failed");
      return;
    }
    frames += samples.size() / 2;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}

// The peer of the codec-4 sources: the reference decoder (libvorbisfile)
// decoding the Ogg data the media came from into 16-bit samples.
void BM_ReferenceDecoder(benchmark::State& state) {
  const Codec4Bench& c = Codec4();
  uint64_t frames = 0;
  std::vector<int16_t> samples;
  uint16_t channels = 0;
  for (auto _ : state) {
    if (!sndencode::decodeOggReference(c.ogg, &samples, &channels)) {
      state.SkipWithError("the reference decoder failed");
      return;
    }
    frames += samples.size() / 2;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}

// The peer: copying a voice-frame of 16-bit stereo frames out of the media.
void BM_CopyFrame(benchmark::State& state) {
  const std::vector<uint8_t> media = MakeMedia(SND_CODEC_PCM);
  std::vector<uint8_t> out(kFrame * 4);
  const size_t span = media.size() - out.size();
  size_t at = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    memcpy(out.data(), media.data() + at, out.size());
    benchmark::DoNotOptimize(out.data());
    at = (at + out.size()) % span;
    frames += kFrame;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}

// The decoder's kernel on one voice-frame of stereo groups, against the
// plain per-nibble formula (one channel after the other, the step computed
// each time).
int16_t FormulaStep(int32_t* predictor, int* index, uint32_t nibble) {
  static const int8_t adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  const int32_t diff = (kSndAdpcmStepTable[*index] * int32_t(2 * (nibble & 7) + 1)) >> 3;
  int32_t p = nibble & 8 ? *predictor - diff : *predictor + diff;
  *predictor = p > 32767 ? 32767 : p < -32768 ? -32768 : p;
  const int i = *index + adjust[nibble & 7];
  *index = i < 0 ? 0 : i > 88 ? 88 : i;
  return int16_t(*predictor);
}
void FormulaDecodeGroups(const uint8_t* data, uint32_t groups, int16_t* out) {
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t c = 0; c < 2; ++c) {
      const uint8_t* block = data + g * 72 + c * 36;
      int16_t* o = out + g * 128 + c;
      int32_t predictor = int16_t(block[0] | block[1] << 8);
      int index = block[2] > 88 ? 88 : block[2];
      o[0] = int16_t(predictor);
      for (uint32_t i = 1; i < 64; ++i) {
        const uint8_t byte = block[4 + (i - 1) / 2];
        o[i * 2] = FormulaStep(&predictor, &index, (i - 1) & 1 ? byte >> 4 : byte & 0xF);
      }
    }
}

void BM_AdpcmKernel(benchmark::State& state) {
  const bool formula = state.range(0) != 0;
  const std::vector<uint8_t> media = MakeMedia(SND_CODEC_ADPCM);
  const uint8_t* data = media.data() + 12 + 48 + 8;
  const uint32_t groups = kFrame / 64, total = uint32_t((media.size() - 68) / 72);
  std::vector<int16_t> out(kFrame * 2);
  uint32_t at = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    if (formula)
      FormulaDecodeGroups(data + size_t(at) * 72, groups, out.data());
    else
      SndAdpcmDecodeGroups(data + size_t(at) * 72, groups, 2, out.data());
    benchmark::DoNotOptimize(out.data());
    at = (at + groups) % (total - groups);
    frames += kFrame;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CopyFrame);
BENCHMARK(BM_AdpcmKernel)->Arg(0)->Arg(1);
BENCHMARK(BM_MemPCM);
BENCHMARK(BM_MemADPCM);
BENCHMARK(BM_FilePCM);
BENCHMARK(BM_FileADPCM);
BENCHMARK(BM_ReferenceDecoder);
BENCHMARK(BM_MemCodec4);
BENCHMARK(BM_FileCodec4);
BENCHMARK(BM_AacReferenceDecoder);
BENCHMARK(BM_MemAAC);
BENCHMARK(BM_FileAAC);

}  // namespace

BENCHMARK_MAIN();
