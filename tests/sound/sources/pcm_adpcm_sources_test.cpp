// The PCM and ADPCM sources made by the factory, from memory and streamed
// through the stream manager (stream buffers of 2048 bytes, so frames and
// block groups are split between buffers): the frames they hand out, loops,
// seeks, virtual periods, markers and envelopes.
#include <random>

#include "StreamedSourcesSupport.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/sources/SndPcmAdpcmSources.h"
#include "sound/sources/SndSourceKind.h"

using namespace sourcestest;

namespace {

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

// Mono 16-bit samples whose value is their frame index.
Bytes IndexSamples(uint32_t frames) {
  Bytes b;
  for (uint32_t i = 0; i < frames; ++i) Put16(b, i);
  return b;
}

struct Media {
  uint32_t codec;
  Bytes format;
  Bytes data;
  std::vector<std::pair<const char*, Bytes>> chunks;  // before "data"
  Bytes Build() const {
    Riff r;
    r.Chunk("fmt ", format);
    for (auto& [id, payload] : chunks) r.Chunk(id, payload);
    r.Chunk("data", data);
    return r.bytes;
  }
};

class Sources : public StreamedSources {
 protected:
  std::unique_ptr<Voice> Make(const Media& m, bool streamed, uint16_t loops) {
    return MakeFrom(m.Build(), m.codec, streamed, loops);
  }
};

// A two-byte chunk moves the data off a multiple of the frame size, so that
// frames straddle the 2048-byte stream buffers.
const std::pair<const char*, Bytes> kShift{"junk", Bytes(2, 0)};

struct Fixture {
  const char* name;
  Media media;
  uint32_t frameBytes;  // of the handed-out frames
};

std::vector<Fixture> Fixtures() {
  Bytes adpcmMono = RandomBytes(36 * 40, 11), adpcmStereo = RandomBytes(72 * 30, 12);
  return {
      {"PCM 16-bit stereo", {SND_CODEC_PCM, PcmFormat(2), RandomBytes(4 * 3001, 1), {kShift}}, 4},
      {"PCM 16-bit mono", {SND_CODEC_PCM, PcmFormat(1), RandomBytes(2 * 2999, 2), {}}, 2},
      {"PCM float mono", {SND_CODEC_PCM, PcmFormat(1, 32), RandomBytes(4 * 1500, 3), {kShift}}, 4},
      {"PCM 16-bit six channels", {SND_CODEC_PCM, PcmFormat(6), RandomBytes(12 * 999, 4), {kShift}}, 12},
      {"ADPCM mono", {SND_CODEC_ADPCM, AdpcmFormat(1), adpcmMono, {}}, 2},
      {"ADPCM stereo", {SND_CODEC_ADPCM, AdpcmFormat(2), adpcmStereo, {kShift}}, 4},
  };
}

Bytes Expected(const Media& m) {
  if (m.codec == SND_CODEC_PCM) return m.data;
  const uint32_t channels = m.format[2];
  const std::vector<int16_t> samples = AdpcmModel::DecodeGroups(m.data, channels);
  Bytes b;
  for (int16_t s : samples) Put16(b, uint16_t(s));
  return b;
}

TEST_F(Sources, EveryFixtureDecodesTheSameFromMemoryAndStreamed) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const Bytes want = Expected(f.media);
    const uint32_t frames = uint32_t(want.size() / f.frameBytes);
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      auto v = Make(f.media, streamed, 1);
      ASSERT_NE(v->src, nullptr);
      ASSERT_EQ(Start(*v), SND_Success);
      EXPECT_EQ(v->inst.uSampleRate, 48000u);
      EXPECT_EQ(SndChannelCount(v->inst.channelConfig), uint32_t(f.media.format[2]));
      const Pulled p = Pull(*v, 512, frames + 1, f.frameBytes);
      EXPECT_EQ(p.last, SND_NoMoreData);
      ASSERT_EQ(p.bytes.size(), want.size());
      EXPECT_TRUE(p.bytes == want);
      // Spans follow each other from frame 0; split frames come alone.
      uint32_t at = 0;
      bool single = false;
      for (auto [start, n] : p.spans) {
        EXPECT_EQ(start, at);
        at += n;
        single |= n == 1;
      }
      if (streamed && f.media.codec == SND_CODEC_PCM && f.frameBytes > 2) EXPECT_TRUE(single);
    }
  }
}

// Mono, frames 0..2999 valued by their index, looping 1000..1999.
Media LoopMedia(uint32_t codec = SND_CODEC_PCM) {
  return {codec, PcmFormat(1), IndexSamples(3000), {{"smpl", Sampler(1, 1000, 1999)}}};
}
std::vector<uint16_t> Frames(const Pulled& p) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < p.bytes.size(); i += 2) out.push_back(uint16_t(p.bytes[i] | p.bytes[i + 1] << 8));
  return out;
}
std::vector<uint16_t> Span(uint32_t from, uint32_t to) {  // to exclusive
  std::vector<uint16_t> out;
  for (uint32_t i = from; i < to; ++i) out.push_back(uint16_t(i));
  return out;
}
std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Sources, LoopCountTwoPlaysTheRegionTwiceThenTheRest) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(LoopMedia(), streamed, 2);
    ASSERT_EQ(Start(*v), SND_Success);
    auto* ex = static_cast<CSndSrcBaseEx*>(v->src);
    EXPECT_EQ(ex->LoopStart(), 1000u);
    EXPECT_EQ(ex->LoopEnd(), 1999u);
    EXPECT_FLOAT_EQ(v->src->GetDuration(), 4000.0f * 1000.0f / 48000.0f);
    const Pulled p = Pull(*v, 256, 10000, 2);
    EXPECT_EQ(p.last, SND_NoMoreData);
    EXPECT_EQ(Frames(p), Join({Span(0, 2000), Span(1000, 2000), Span(2000, 3000)}));
    // A buffer of the looping pass ends at the loop end; the next starts at
    // the loop start.
    uint32_t end = 0;
    size_t i = 0;
    while (i < p.spans.size() && end < 2000) end = p.spans[i].first + p.spans[i].second, ++i;
    EXPECT_EQ(end, 2000u);
    ASSERT_LT(i, p.spans.size());
    EXPECT_EQ(p.spans[i].first, 1000u);
  }
}

TEST_F(Sources, LoopCountZeroNeverEndsAndStopLoopingEndsAtTheTotal) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(LoopMedia(), streamed, 0);
    ASSERT_EQ(Start(*v), SND_Success);
    EXPECT_EQ(v->src->GetDuration(), 0.0f);
    const Pulled endless = Pull(*v, 256, 7000, 2);
    EXPECT_EQ(endless.last, SND_DataReady);
    EXPECT_EQ(Frames(endless), Join({Span(0, 2000), Span(1000, 2000), Span(1000, 2000), Span(1000, 2000),
                                     Span(1000, 2000), Span(1000, 2000)}));
    // Mid-pass: the data plays on to its end, then 17.
    const Pulled half = Pull(*v, 256, 500, 2);
    EXPECT_EQ(Frames(half), Span(1000, 1512));
    ASSERT_EQ(v->src->StopLooping(), SND_Success);
    const Pulled rest = Pull(*v, 256, 10000, 2);
    EXPECT_EQ(rest.last, SND_NoMoreData);
    ASSERT_FALSE(rest.spans.empty());
    EXPECT_EQ(rest.spans.back().first + rest.spans.back().second, 3000u);
    // In memory the pass goes straight on; a stream whose reader already
    // wrapped first plays the pass it read.
    const std::vector<uint16_t> got = Frames(rest);
    if (!streamed || got.size() == 1488)
      EXPECT_EQ(got, Span(1512, 3000));
    else
      EXPECT_EQ(got, Join({Span(1512, 2000), Span(1000, 3000)}));
  }
}

TEST_F(Sources, AdpcmSeekStartsAtTheBlockAndLeavesFramesToDrop) {
  Media m{SND_CODEC_ADPCM, AdpcmFormat(1), RandomBytes(36 * 10, 5), {}};
  const Bytes want = Expected(m);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(m, streamed, 1);
    v->inst.uSeekRequest = SND_SEEK_PENDING;
    v->inst.uSeekFrames = 100;  // frames at the output rate, here the media's
    ASSERT_EQ(Start(*v), SND_Success);
    EXPECT_EQ(v->inst.uSeekRequest, 0);
    EXPECT_EQ(v->inst.uSeekFrames, 36u);
    const Pulled p = Pull(*v, 512, 640, 2);
    ASSERT_FALSE(p.spans.empty());
    EXPECT_EQ(p.spans[0].first, 64u);
    EXPECT_TRUE(p.bytes == Bytes(want.begin() + 64 * 2, want.end()));
  }
}

// Seek targets by time and by percent on the loop media (3000 frames, loop
// 1000..1999), and where the handed-out frames then start.
TEST_F(Sources, SeeksFoldIntoTheLoopRegion) {
  struct Case {
    const char* name;
    uint16_t loops;
    uint32_t value;
    float percent;  // 0: by time
    uint32_t position;
    uint16_t loopsLeft;
  } cases[] = {
      {"before the loop end", 2, 700, false, 700, 2},
      {"in the second pass", 2, 2500, false, 1500, 1},
      {"past the last pass", 2, 3500, false, 2500, 1},
      {"endless folds", 0, 3500, false, 1500, 0},
      {"percent of the whole duration", 2, 0, 0.6001f, 1400, 1},     // 2400 of 4000
      {"percent with an endless loop uses one pass", 0, 0, 0.8001f, 1400, 0},  // 2400 of 3000
  };
  for (const Case& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " in memory"));
      auto v = Make(LoopMedia(), streamed, c.loops);
      v->inst.uSeekRequest = uint8_t(SND_SEEK_PENDING | (c.percent ? SND_SEEK_BY_PERCENT : 0));
      if (c.percent)
        memcpy(&v->inst.uSeekFrames, &c.percent, 4);
      else
        v->inst.uSeekFrames = c.value;
      ASSERT_EQ(Start(*v), SND_Success);
      auto* ex = static_cast<CSndSrcBaseEx*>(v->src);
      EXPECT_EQ(ex->Position(), c.position);
      EXPECT_EQ(ex->LoopsRemaining(), c.loopsLeft);
      const Pulled p = Pull(*v, 256, 1, 2);
      ASSERT_FALSE(p.spans.empty());
      EXPECT_EQ(p.spans[0].first, c.position);
      EXPECT_EQ(Frames(p)[0], c.position);
    }
  }
}

TEST_F(Sources, MarkersArriveAtTheirFramesWithTheirLabels) {
  const Media m = LoopMedia();
  // The list's sub-chunks follow its 12-byte head: write it by hand.
  Riff r;
  r.Chunk("fmt ", m.format).Chunk("cue ", Cues({{1, 10}, {2, 700}, {3, 2999}}));
  r.Header("LIST", 4 + 18 + 16).Raw(Bytes{'a', 'd', 't', 'l'});
  r.Chunk("labl", Label(1, "intro")).Chunk("labl", Label(3, "tail"));
  r.Chunk("data", m.data);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = MakeFrom(r.bytes, SND_CODEC_PCM, streamed, 1);
    v->inst.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
    ASSERT_EQ(Start(*v), SND_Success);
    const Pulled p = Pull(*v, 256, 4000, 2);
    using M = std::pair<uint32_t, std::string>;
    EXPECT_EQ(p.markers, (std::vector<M>{{10, "intro"}, {700, ""}, {2999, "tail"}}));
  }
}

TEST_F(Sources, RefusedStartsAndTheFactory) {
  // Media larger than data offset + data size fails to start in memory.
  Media m = LoopMedia();
  {
    Bytes longer = m.Build();
    longer.resize(longer.size() + 4);
    auto v = MakeFrom(longer, SND_CODEC_PCM, false, 1);
    ASSERT_NE(v->src, nullptr);
    EXPECT_EQ(v->src->StartOnce(), SND_Fail);
    EXPECT_FALSE(v->src->Started());
  }
  // 24-bit PCM, streamed: the header check refuses it.
  {
    Media bad{SND_CODEC_PCM, FormatRecord(SND_FORMAT_TAG_EXTENSIBLE, 1, 48000, 3, 24), Bytes(300), {}};
    auto v = Make(bad, true, 1);
    EXPECT_EQ(Start(*v), SND_InvalidFile);
  }
  // No media in memory.
  {
    Voice v(SND_CODEC_ADPCM, SND_SOURCE_TYPE_IN_MEMORY, 1);
    v.src = SndCreateVoiceSource(&v.inst);
    ASSERT_NE(v.src, nullptr);
    EXPECT_EQ(v.src->StartOnce(), SND_Fail);
  }
  EXPECT_EQ(SndGetVoiceSourceFactory(), &SndMakeVoiceSource);
  struct Case {
    uint32_t type, codec;
    bool made;
  } cases[] = {
      {SND_SOURCE_TYPE_IN_MEMORY, SND_CODEC_PCM, true}, {SND_SOURCE_TYPE_STREAMED, SND_CODEC_PCM, true},
      {SND_SOURCE_TYPE_IN_MEMORY, SND_CODEC_ADPCM, true}, {SND_SOURCE_TYPE_STREAMED, SND_CODEC_ADPCM, true},
      {0, SND_CODEC_PCM, false},  {SND_SOURCE_TYPE_PLUGIN, SND_CODEC_PCM, true},  // a plug-in's host
      {4, SND_CODEC_PCM, false},  {SND_SOURCE_TYPE_IN_MEMORY, 0, false},
      {SND_SOURCE_TYPE_IN_MEMORY, 4, false},  // a codec nobody registered here
  };
  for (const Case& c : cases) {
    Voice v(c.codec, c.type, 1);
    if (!c.codec) v.desc.codec = 0x1234;  // below 0x10000
    v.src = SndCreateVoiceSource(&v.inst);
    EXPECT_EQ(v.src != nullptr, c.made) << c.type << " " << c.codec;
  }
}

TEST_F(Sources, VirtualFromTheElapsedTimeResumesAtTheSkippedPosition) {
  Media m{SND_CODEC_ADPCM, AdpcmFormat(2), RandomBytes(72 * 30, 9), {kShift}};
  const Bytes want = Expected(m);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(m, streamed, 1);
    ASSERT_EQ(Start(*v), SND_Success);
    Pull(*v, 256, 256, 4);
    v->src->EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
    uint32_t skip = 300;
    EXPECT_EQ(v->src->SkipFrames(&skip), SND_DataReady);
    EXPECT_EQ(skip, 300u);
    EXPECT_EQ(v->src->LeaveVirtual(SND_VIRTUAL_FROM_ELAPSED, false), SND_Success);
    // Frame 556 lies in the block of 512: 44 frames to drop downstream.
    EXPECT_EQ(v->inst.uSeekFrames, 44u);
    const Pulled p = Pull(*v, 256, 256, 4);
    ASSERT_FALSE(p.spans.empty());
    EXPECT_EQ(p.spans[0].first, 512u);
    EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), want.begin() + 512 * 4));
    // From the beginning: everything again.
    v->src->EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);
    EXPECT_EQ(v->src->LeaveVirtual(SND_VIRTUAL_FROM_BEGINNING, false), SND_Success);
    const Pulled again = Pull(*v, 512, 100000, 4);
    EXPECT_EQ(again.last, SND_NoMoreData);
    EXPECT_TRUE(again.bytes == want);
  }
}

TEST_F(Sources, EnvelopeFollowsThePlayPosition) {
  Bytes lvd;
  auto putFloat = [&](float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    Put32(lvd, bits);
  };
  putFloat(0.5f);
  putFloat(0.25f);
  Put32(lvd, 99);  // more points than the chunk holds: only three are read
  putFloat(3.0f);
  for (auto [pos, att] : {std::pair{0u, 0u}, {1000u, 60u}, {2000u, 20u}}) {
    Put32(lvd, pos);
    Put16(lvd, att);
  }
  Media m = LoopMedia();
  m.chunks.push_back({"lvd ", lvd});
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(m, streamed, 1);
    ASSERT_EQ(Start(*v), SND_Success);
    EXPECT_EQ(v->src->EnvelopeGain(0), 0.5f);
    EXPECT_EQ(v->src->EnvelopeGain(1), 0.25f);
    EXPECT_EQ(v->src->EnvelopeInMedia(), !streamed);
    Pull(*v, 500, 1500, 2);
    const uint32_t at = static_cast<CSndSrcBaseEx*>(v->src)->Position();
    ASSERT_GE(at, 1500u);
    ASSERT_LT(at, 2000u);
    // Looking back to frames 500 and 1500: between the points around them.
    EXPECT_FLOAT_EQ(v->src->GetEnvelope(at - 500), -(0.0f + 500.0f * 60.0f / 1000.0f) - 3.0f);
    EXPECT_FLOAT_EQ(v->src->GetEnvelope(at - 1500), -(60.0f + 500.0f * (20.0f - 60.0f) / 1000.0f) - 3.0f);
    Pull(*v, 500, 3000, 2);  // at the end
    EXPECT_FLOAT_EQ(v->src->GetEnvelope(0), -20.0f - 3.0f);
    // Going back wraps the search to the first point.
    EXPECT_FLOAT_EQ(v->src->GetEnvelope(2900), -(100.0f * 60.0f / 1000.0f) - 3.0f);
  }
}

}  // namespace

namespace {

// Skipping while virtual follows the passes as playing does: a skip stops at
// the loop end and wraps, the last pass stops at the total with 17.
TEST_F(Sources, SkipFramesFollowsTheLoop) {
  struct Step {
    uint32_t ask, got;
    SNDRESULT result;
    uint32_t position;
    uint16_t loopsLeft;
  };
  const Step steps[] = {
      {1500, 1500, SND_DataReady, 1500, 2},  // inside the first pass
      {800, 500, SND_DataReady, 1000, 1},    // stops at the loop end, wraps
      {900, 900, SND_DataReady, 1900, 1},    // the last pass runs on past it
      {2000, 1100, SND_NoMoreData, 3000, 1},
  };
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    auto v = Make(LoopMedia(), streamed, 2);
    ASSERT_EQ(Start(*v), SND_Success);
    auto* ex = static_cast<CSndSrcBaseEx*>(v->src);
    for (const Step& s : steps) {
      uint32_t frames = s.ask;
      EXPECT_EQ(v->src->SkipFrames(&frames), s.result);
      EXPECT_EQ(frames, s.got);
      EXPECT_EQ(ex->Position(), s.position);
      EXPECT_EQ(ex->LoopsRemaining(), s.loopsLeft);
    }
  }
}

// Stream type 2: the start of the file is in memory. The source starts at
// once from it and the stream goes on after it.
TEST_F(Sources, PrefetchedMediaStartsAtOnceAndTheStreamContinuesAfterIt) {
  const Fixture f = Fixtures()[0];  // 16-bit stereo, frames straddling buffers
  auto v = Make(f.media, true, 1);
  v->desc.typeWord |= SND_SOURCE_PREFETCHED;
  const Bytes head(v->media.begin(), v->media.begin() + 1001);  // ends inside a frame
  v->inst.pMedia = head.data();
  v->inst.uMediaSize = uint32_t(head.size());
  ASSERT_EQ(v->src->StartOnce(), SND_Success);  // no transfer needed
  EXPECT_TRUE(v->src->PipelineReadsMedia());     // the first frames come from the prefetched bytes
  const Pulled p = Pull(*v, 512, 100000, 4);
  EXPECT_EQ(p.last, SND_NoMoreData);
  EXPECT_TRUE(p.bytes == f.media.data);
}

TEST_F(Sources, ASourceDoneWithThePrefetchedMediaNoLongerReadsIt) {
  const Fixture f = Fixtures()[0];
  auto v = Make(f.media, true, 1);
  v->desc.typeWord |= SND_SOURCE_PREFETCHED;
  const Bytes head(v->media.begin(), v->media.begin() + 1001);
  v->inst.pMedia = head.data();
  v->inst.uMediaSize = uint32_t(head.size());
  ASSERT_EQ(v->src->StartOnce(), SND_Success);
  // Hand out the prefetched frames; no stream transfer has completed yet, so
  // the source then waits for the stream with nothing of the media held.
  Bytes got;
  SNDRESULT last = SND_DataReady;
  for (int i = 0; i < 100 && last == SND_DataReady; ++i) {
    SndPipelineState st;
    st.buffer.uMaxFrames = 64;
    v->src->GetBuffer(&st);
    last = st.eResult;
    if (st.buffer.uValidFrames) {
      const auto* d = static_cast<const uint8_t*>(st.buffer.pData);
      got.insert(got.end(), d, d + size_t(st.buffer.uValidFrames) * f.frameBytes);
      v->src->ReleaseOutput();
    }
  }
  ASSERT_EQ(last, SND_NoDataReady);
  EXPECT_FALSE(got.empty());
  EXPECT_FALSE(v->src->PipelineReadsMedia());
  // The stream carries on where the prefetched media ended.
  const Pulled rest = Pull(*v, 512, 100000, 4);
  EXPECT_EQ(rest.last, SND_NoMoreData);
  got.insert(got.end(), rest.bytes.begin(), rest.bytes.end());
  EXPECT_TRUE(got == f.media.data);
}

}  // namespace

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPositionStore.h"

namespace {

// A playback instance that tracks positions: the source joins the position
// store when it starts, reports skips and seeks, and leaves when it stops.
TEST_F(Sources, PositionsReachTheStore) {
  const SndPoolId savedPool = g_snd.defaultPool;
  g_snd.defaultPool = SND::MemoryMgr::NewPool(nullptr, 256 * 1024, 64, SND_POOL_ATTR_MALLOC, 0);
  CSndPositionStore store;
  ASSERT_EQ(store.Init(), SND_Success);
  g_snd.positions = &store;
  {
    auto v = Make(LoopMedia(), false, 1);
    v->inst.uCallbackMask = SND_INSTANCE_CALLBACK_POSITION;
    v->inst.playingID = 7;
    ASSERT_EQ(v->src->StartOnce(), SND_Success);
    EXPECT_EQ(v->src->StartOnce(), SND_Success);  // once started, not again
    v->src->NotifyStarted();
    EXPECT_EQ(store.PositionCount(), 1u);
    uint32_t frames = 500;
    v->src->SkipFrames(&frames);
    frames = 250;
    v->src->SkipFrames(&frames);
    SndPositionRecord rec{};
    ASSERT_TRUE(store.GetPosition(7, &rec));
    EXPECT_EQ(rec.source, v->src);
    EXPECT_EQ(rec.report.position, 500);  // where the skip began
    EXPECT_EQ(rec.report.rate, 1.0f);
    EXPECT_EQ(rec.report.duration, 3000);
    EXPECT_EQ(rec.report.flag, 48000u);
    v->inst.uSeekRequest = SND_SEEK_PENDING;
    v->inst.uSeekFrames = 1200;
    EXPECT_EQ(v->src->Seek(), SND_Success);
    ASSERT_TRUE(store.GetPosition(7, &rec));
    EXPECT_EQ(rec.report.position, 1200);
    EXPECT_EQ(rec.report.rate, 0.0f);
    v->src->StopAndNotify(0);
    EXPECT_EQ(store.PositionCount(), 0u);
  }
  g_snd.positions = nullptr;
  store.Term();
  SND::MemoryMgr::DeletePool(g_snd.defaultPool);
  g_snd.defaultPool = savedPool;
}

}  // namespace

#include "tools/sndcontent/SndMediaWriter.h"

namespace pcm_adpcm_sources_test {

namespace {

// The bank writer's media decode the same from memory and streamed: its PCM
// as written, its ADPCM as the model decodes the encoded blocks and close
// to the tone it encoded; loop, markers and loudness chunks are read.
TEST_F(Sources, TheBankWritersMediaPlay) {
  using namespace sndcontent;
  const std::vector<int16_t> tone = sineChannels({440.0f, 660.0f}, 48000, 3000);
  // Float media play in one channel only.
  const std::vector<int16_t> monoTone = sineChannels({440.0f}, 48000, 3000);
  struct Case {
    const char* name;
    MediaFormat format;
    uint16_t loops;
  } cases[] = {{"16-bit", MediaFormat::Pcm16, 1}, {"float", MediaFormat::Float32, 1}, {"ADPCM", MediaFormat::Adpcm, 2}};
  for (const Case& c : cases) {
    const bool mono = c.format == MediaFormat::Float32;
    MediaDesc d;
    d.channels = mono ? 1 : 2;
    d.format = c.format;
    d.loop = MediaLoop{1024, 2047};
    d.cues = {{1, 100, "hit"}, {2, 2500, ""}};
    d.loudness = MediaLoudness{1.0f, 0.5f, 2.0f, {{0, 0}, {3000, 40}}, std::nullopt};
    const Bytes media = makeMedia(d, mono ? monoTone : tone);
    const uint32_t codec = c.format == MediaFormat::Adpcm ? SND_CODEC_ADPCM : SND_CODEC_PCM;
    const uint32_t frameBytes = 4;
    Bytes once;
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " in memory"));
      auto v = MakeFrom(media, codec, streamed, c.loops);
      v->inst.uNotifyFlags = SND_INSTANCE_NOTIFY_MARKERS;
      ASSERT_EQ(Start(*v), SND_Success);
      EXPECT_EQ(v->src->EnvelopeGain(1), 0.5f);
      const Pulled p = Pull(*v, 512, 100000, frameBytes);
      EXPECT_EQ(p.last, SND_NoMoreData);
      if (streamed)
        EXPECT_TRUE(p.bytes == once);
      else
        once = p.bytes;
      // Each pass reports the markers it plays.
      const size_t hits = std::count_if(p.markers.begin(), p.markers.end(), [](auto& m) { return m.second == "hit"; });
      EXPECT_EQ(hits, 1u);
    }
    const uint32_t offset = mediaDataOffset(media);
    const Bytes data(media.begin() + offset, media.end());
    if (codec == SND_CODEC_PCM) {
      // One pass, the data as written.
      EXPECT_TRUE(once == data);
      continue;
    }
    // Two passes over the loop region (1024..2047, whole blocks), then the rest.
    const Bytes model = Expected({codec, AdpcmFormat(2), data, {}});
    Bytes want(model.begin(), model.begin() + 2048 * 4);
    want.insert(want.end(), model.begin() + 1024 * 4, model.end());
    EXPECT_TRUE(once == want);
    // The encoder tracks the tone once its step size has adapted (the
    // first block starts from the smallest step).
    int worst = 0;
    for (size_t i = 64 * 2; i < tone.size(); ++i) {
      const int16_t s = int16_t(model[2 * i] | model[2 * i + 1] << 8);
      worst = std::max(worst, std::abs(int(s) - int(tone[i])));
    }
    EXPECT_LT(worst, 2000);
  }
}

// The bank writer's broken media: refused at start with 7 from memory and
// streamed, except those whose faults the sources read around.
TEST_F(Sources, TheBankWritersBrokenMedia) {
  for (const char* kind : sndcontent::kMalformedMediaKinds) {
    const bool plays = std::string(kind) == "cue-count" || std::string(kind) == "short-lvd";
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (streamed ? " streamed" : " in memory"));
      auto v = MakeFrom(sndcontent::malformedMedia(kind), SND_CODEC_PCM, streamed, 1);
      const SNDRESULT r = Start(*v);
      if (plays) {
        EXPECT_EQ(r, SND_Success);
        EXPECT_EQ(Pull(*v, 512, 100000, 2).last, SND_NoMoreData);
      } else {
        EXPECT_TRUE(r == SND_InvalidFile || (streamed && r == SND_DataOverflow)) << r;
      }
    }
  }
}

}  // namespace

}  // namespace pcm_adpcm_sources_test
