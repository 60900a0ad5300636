// The AAC sources over the scripted codec layer (what they ask of the
// platform: header properties, the packets they read with their trims, the
// queue restarts) and over the real one with encoded media (length, tone,
// level, loops, streamed against in-memory). The decoding worker runs for
// real.
#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "../../platform/audiocodec/ToneMeasure.h"
#include "AACTestSupport.h"
#include "sound/platform/SndNotificationCenter.h"

using namespace sourcestest;

namespace {

// A job queued first and running, so that the jobs behind it stay queued.
struct Gate {
  Gate() : job(sndtest::QueueSignalJob(true)) {}
  ~Gate() {
    job->open.release();
    CSndAACDecodeWorker::Current()->Release(job);
  }
  sndtest::SignalJob* job;
};

TEST_F(AACSources, StartAnswers63WhileTheHeaderJobWaitsThenTheQueueStartsResult) {
  Voice& v = MakeScripted(1);
  {
    Gate gate;
    EXPECT_EQ(v.src->StartOnce(), SND_NotReadyYet);
    EXPECT_EQ(v.src->StartOnce(), SND_NotReadyYet);
    EXPECT_TRUE(Mem(v)->HeaderJobQueued());
    EXPECT_EQ(script.opens.load(), 0);
  }
  sndtest::DrainDecodeWorker();
  EXPECT_FALSE(Mem(v)->HeaderJobQueued());
  EXPECT_EQ(script.opens.load(), 1);
  // A queue that answers "hardware codec in use" is started again.
  script.hardwareInUseOnce = true;
  EXPECT_EQ(v.src->StartOnce(), SND_Success);
  EXPECT_EQ(script.starts.load(), 2);
  EXPECT_EQ(v.inst.uSampleRate, 48000u);
  EXPECT_EQ(v.inst.uSampleFormat, 4 * 64 + 16);
}

TEST_F(AACSources, TheTemplatesOwnStartDecodesOnTheCallingThread) {
  Voice& v = MakeScripted(1);
  auto* s = Mem(v);
  EXPECT_EQ(s->StartSynchronously(v.inst.pMedia, v.inst.uMediaSize), SND_Success);
  EXPECT_EQ(CSndAACDecodeWorker::Current(), nullptr);
  EXPECT_EQ(script.opens.load(), 1);
  ASSERT_FALSE(script.Enqueues().empty());
  EXPECT_EQ(script.Enqueues()[0], (Enqueued{0, 3, 1024, 0}));
  std::vector<int16_t> out;
  EXPECT_EQ(Fill(v, 256, &out), SND_DataReady);
  EXPECT_EQ(out.front(), 1024);
  Voice& bad = Make(AacWrap(Bytes(640, 0), {}, 0xFFFE), false, 1);
  EXPECT_EQ(Mem(bad)->StartSynchronously(bad.inst.pMedia, bad.inst.uMediaSize), SND_InvalidFile);
}

TEST_F(AACSources, StoppingAVoiceWhoseJobWaitsThenStartingAnotherDecodesTheSecond) {
  Voice& first = MakeScripted(1);
  Voice& second = MakeScripted(1);
  {
    Gate gate;
    EXPECT_EQ(first.src->StartOnce(), SND_NotReadyYet);
    first.src->StopSource();  // its job leaves the queue; its wake-up stays counted
    EXPECT_FALSE(Mem(first)->HeaderJobQueued());
    EXPECT_EQ(second.src->StartOnce(), SND_NotReadyYet);
  }
  EXPECT_EQ(StartAac(second), SND_Success);
  EXPECT_EQ(script.opens.load(), 1);
  // The worker still serves jobs after the empty wake-up.
  Voice& third = MakeScripted(1);
  EXPECT_EQ(StartAac(third), SND_Success);
}

TEST_F(AACSources, EngineTerminationJoinsTheWorkerAndClearsItsSlot) {
  Voice& v = MakeScripted(1);
  ASSERT_EQ(StartAac(v), SND_Success);
  ASSERT_NE(CSndAACDecodeWorker::Current(), nullptr);
  TerminateEngine();
  EXPECT_EQ(CSndAACDecodeWorker::Current(), nullptr);
  // A later start makes a new one.
  Voice& w = MakeScripted(1);
  EXPECT_EQ(StartAac(w), SND_Success);
  EXPECT_NE(CSndAACDecodeWorker::Current(), nullptr);
}

TEST_F(AACSources, BadMediaHeadersAnswer7WithoutAJob) {
  for (bool streamed : {false, true}) {
    Voice& tag = Make(AacWrap(Bytes(640, 0), {}, 0xFFFE), streamed, 1);
    EXPECT_EQ(StartAac(tag, streamed), SND_InvalidFile);
    Voice& junk = Make(Bytes(100, 7), streamed, 1);
    EXPECT_EQ(StartAac(junk, streamed), SND_InvalidFile);
    // Media that end inside their own header.
    Bytes cut = AacWrap(Bytes(640, 0));
    cut.resize(30);
    Voice& truncated = Make(cut, streamed, 1);
    EXPECT_EQ(StartAac(truncated, streamed), SND_InvalidFile);
  }
  EXPECT_EQ(script.opens.load(), 0);
}

TEST_F(AACSources, HeaderPropertiesGiveTheLayoutOrAnswer7) {
  struct Case {
    const char* what;
    uint32_t channels, packets, fpp, formatFpp;
    std::optional<audio::PacketTableInfo> table;
    std::optional<sndencode::Codec4Loop> loop;
    SNDRESULT result;
    uint32_t priming, total, loopStartPacket, loopEndPacket;
    SndChannelConfig config;
  } cases[] = {
      {"no packet table", 2, 40, 1024, 0, std::nullopt, std::nullopt, SND_Success, 2112, 40 * 1024 - 2112, 0, 39,
       0x3102},
      {"table", 1, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436}, std::nullopt,
       SND_Success, 1024, 39500, 0, 39, 0x4101},
      {"loop", 6, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436}, sndencode::Codec4Loop{5000, 20000},
       SND_Success, 1024, 39500, 4, 20, 0x60F106},
      {"nine channels", 9, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436}, std::nullopt, SND_Success, 1024,
       39500, 0, 39, 0x9},
      {"frames per packet unlike the file's", 2, 40, 1024, 960, std::nullopt, std::nullopt, SND_InvalidFile, 0, 0, 0, 0, 0},
      {"loop end past the last packet", 2, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436},
       sndencode::Codec4Loop{0, 39999 + 1000}, SND_InvalidFile, 0, 0, 0, 0, 0},
      // The loop may end on the last frame, not one past it (still inside the last packet).
      {"loop end on the last frame", 2, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436},
       sndencode::Codec4Loop{0, 39499}, SND_Success, 1024, 39500, 0, 39, 0x3102},
      {"loop end one past the last frame", 2, 40, 1024, 0, audio::PacketTableInfo{39500, 1024, 436},
       sndencode::Codec4Loop{0, 39500}, SND_InvalidFile, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.channels = c.channels;
    script.packets = c.packets;
    script.fpp = c.fpp;
    script.formatFpp = c.formatFpp;
    script.table = c.table;
    Voice& v = MakeScripted(1, c.loop);
    ASSERT_EQ(StartAac(v), c.result);
    if (c.result != SND_Success) continue;
    auto* s = Mem(v);
    EXPECT_EQ(s->PrimingFrames(), c.priming);
    EXPECT_EQ(s->TotalFrames(), c.total);
    EXPECT_EQ(s->LoopStartPacket(), c.loopStartPacket);
    EXPECT_EQ(s->LoopEndPacket(), c.loopEndPacket);
    EXPECT_EQ(v.inst.channelConfig, c.config);
    if (!c.loop) EXPECT_EQ(s->LoopEnd(), (c.table ? uint32_t(c.table->validFrames) : c.total) - 1);
  }
}

TEST_F(AACSources, HighEfficiencyReads2048FramesAPacketAndHalvesTheLoopOnce) {
  script.highEfficiency = true;
  script.fpp = 2048;
  script.table = audio::PacketTableInfo{40 * 2048 - 2048, 2048, 0};
  Voice& v = MakeScripted(0, sndencode::Codec4Loop{8192, 40000});
  ASSERT_EQ(StartAac(v), SND_Success);
  auto* s = Mem(v);
  EXPECT_TRUE(s->State() & SND_AAC_HE);
  for (int restart = 0; restart < 3; ++restart) {
    SCOPED_TRACE(restart);
    EXPECT_EQ(s->LoopStart(), 4096u);
    EXPECT_EQ(s->LoopEnd(), 20000u);
    EXPECT_EQ(s->LoopStartPacket(), 2u);
    EXPECT_EQ(s->LoopEndPacket(), (2048u + 20000u) / 2048u);
    s->Interruption(1);
    s->Interruption(0);
    EXPECT_EQ(Fill(v, 256), SND_DataReady);
  }
  EXPECT_EQ(script.queuesMade.load(), 4);
}

TEST_F(AACSources, RefillsTrimThePrimingTheLoopAndTheEnd) {
  // Loop 3000..10000 over two passes. With priming 1024 the loop end lies in
  // packet 10 (11024 / 1024); without a packet table (priming 2112) in
  // packet 11 (12112 / 1024), so the read before it takes three packets.
  struct Case {
    const char* what;
    std::optional<audio::PacketTableInfo> table;
    uint32_t priming, total;
  } cases[] = {
      {"packet table", audio::PacketTableInfo{39500, 1024, 436}, 1024, 39500},
      {"no packet table", std::nullopt, 2112, 40 * 1024 - 2112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.table = c.table;
    script.Clear();
    const int flushes = script.flushes.load();
    Voice& v = MakeScripted(2, sndencode::Codec4Loop{3000, 10000});
    ASSERT_EQ(StartAac(v), SND_Success);
    std::vector<int16_t> out;
    uint32_t frames = 0;
    SNDRESULT r = SND_DataReady;
    while (r == SND_DataReady && frames < 100000) {
      const size_t before = out.size();
      r = Fill(v, 512, &out);
      frames += uint32_t(out.size() - before) / 2;
    }
    EXPECT_EQ(r, SND_NoMoreData);
    // Two passes: the loop region's frames, then the rest to the end.
    EXPECT_EQ(frames, 10001u + (c.total - 3000u));
    const std::vector<Enqueued> e = script.Enqueues();
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0], (Enqueued{0, 3, c.priming, 0}));
    EXPECT_EQ(e[1], (Enqueued{3, 3, 0, 0}));
    EXPECT_EQ(e[2], (Enqueued{6, 3, 0, 0}));
    // Up to the loop end's packet only, cut after the loop end.
    const uint32_t loopEndPacket = (c.priming + 10000) / 1024;
    EXPECT_EQ(e[3], (Enqueued{9, loopEndPacket - 9 + 1, 0, 1024 - 1 - (c.priming + 10000) % 1024}));
    // Back at the loop start's packet (3000 / 1024): the priming and the
    // loop start's place in its packet are dropped.
    EXPECT_EQ(e[4], (Enqueued{2, 3, c.priming + 3000 % 1024, 0}));
    // The last read trims what lies past priming + total frames.
    EXPECT_EQ(e.back(), (Enqueued{38, 2, 0, 40 * 1024 - (c.total + c.priming)}));
    EXPECT_EQ(script.flushes.load(), flushes + 1);
    // The scripted frames carry their file frame: playback went from the
    // loop end straight to the loop start.
    ASSERT_GT(out.size(), 2u * 10001);
    EXPECT_EQ(out[0], int16_t(c.priming & 0x7FFF));
    EXPECT_EQ(out[2 * 10000], int16_t((c.priming + 10000) & 0x7FFF));
    EXPECT_EQ(out[2 * 10001], int16_t((c.priming + 3000) & 0x7FFF));
  }
}

// A streamed voice that loops gives its stream the loop region in the
// file's bytes (from the loop start's packet to the end of the loop end's),
// so that each wrap finds the loop start read ahead: the stream never reads
// past the loop end while passes remain. The region goes for the last pass,
// which plays on to the end with what the stream read ahead from the loop
// start.
TEST_F(AACSources, AStreamedLoopKeepsItsReadAheadAcrossEachWrap) {
  // 80 packets of 512 bytes: the loop lies past what the header's reads
  // gather, and three packets fit one stream buffer.
  script.packets = 80;
  script.packetBytes = 512;
  script.table = audio::PacketTableInfo{80 * 1024 - 1024, 1024, 0};
  const uint32_t total = 80 * 1024 - 1024, loopStart = 40000, loopEnd = 60000, loop = loopEnd - loopStart + 1;
  // A streamed file keeps its movie box first: one empty box is enough here.
  Bytes data(script.packets * script.packetBytes, 0x5A);
  const Bytes box = {0, 0, 0, 8, 'm', 'o', 'o', 'v'};
  std::copy(box.begin(), box.end(), data.begin());
  const Bytes media = AacWrap(data, sndencode::Codec4Loop{loopStart, loopEnd});
  const Bytes dataTag = {'d', 'a', 't', 'a'};
  const uint64_t dataOffset = uint64_t(std::search(media.begin(), media.end(), dataTag.begin(), dataTag.end()) -
                                       media.begin()) + 8;
  // From the loop start's packet (40000 / 1024) to the end of the loop
  // end's ((1024 + 60000) / 1024).
  const uint64_t loopStartByte = dataOffset + 39 * 512, loopEndByte = dataOffset + 60 * 512;
  // Transfers complete as the I/O thread asks for them, or one at a time
  // only once the source has found nothing: the read of the loop start after
  // each wrap then waits while playback goes on past the loop end.
  struct Case {
    uint16_t loops;
    uint32_t wraps;
    bool late;
  } cases[] = {{0, 3, false}, {3, 2, false}, {0, 3, true}, {3, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loops " << c.loops << (c.late ? ", late transfers" : ""));
    voices.clear();
    oneTransferAtATime = c.late;
    Voice& v = Make(media, true, c.loops);
    ASSERT_EQ(StartAac(v, true), SND_Success);
    const size_t logFrom = fs.LogSize();
    const uint32_t wanted = loopEnd + 1 + c.wraps * loop + (c.loops ? total - loopEnd - 1 : 0);
    const Pulled p = Pull(v, 512, wanted, 4);
    std::vector<int16_t> out(p.bytes.size() / 2);
    memcpy(out.data(), p.bytes.data(), p.bytes.size());
    ASSERT_EQ(out.size(), 2u * wanted) << "last " << p.last;
    if (c.loops) EXPECT_EQ(p.last, SND_NoMoreData);
    // Every wrap goes from the loop end straight to the loop start.
    for (uint32_t w = 0; w < c.wraps; ++w) {
      const size_t end = loopEnd + size_t(w) * loop;
      EXPECT_EQ(out[2 * end], int16_t((1024 + loopEnd) & 0x7FFF)) << "wrap " << w;
      EXPECT_EQ(out[2 * (end + 1)], int16_t((1024 + loopStart) & 0x7FFF)) << "wrap " << w;
    }
    uint32_t loopStarts = 0;
    std::map<uint64_t, int> pastTheLoop;
    const std::vector<sndtest::TransferLog> log = fs.Log();
    for (size_t i = logFrom; i < log.size(); ++i) {
      if (log[i].position == loopStartByte) ++loopStarts;
      if (log[i].position >= loopEndByte) ++pastTheLoop[log[i].position];
    }
    // The loop start is read for each pass after the first (an endless loop
    // reads passes ahead), and past the loop end only in the last pass.
    if (c.loops)
      EXPECT_EQ(loopStarts, c.wraps);
    else
      EXPECT_GE(loopStarts, c.wraps);
    if (!c.loops) EXPECT_TRUE(pastTheLoop.empty()) << "read at " << pastTheLoop.begin()->first;
    for (const auto& [position, reads] : pastTheLoop) EXPECT_EQ(reads, 1) << "position " << position;
  }
}

TEST_F(AACSources, ReadOrEnqueueErrorsFailEveryPullUntilARestart) {
  for (bool enqueue : {false, true}) {
    SCOPED_TRACE(enqueue ? "enqueue" : "read");
    Bytes data(script.packets * kScriptPacketBytes, 1);
    // A read error: media shorter than the packets say.
    if (!enqueue) data.resize(5 * kScriptPacketBytes);
    Voice& v = Make(AacWrap(data), false, 1);
    ASSERT_EQ(StartAac(v), SND_Success);
    script.failEnqueue = enqueue;
    SNDRESULT r = SND_DataReady;
    for (int i = 0; i < 20 && r == SND_DataReady; ++i) r = Fill(v, 1024);
    EXPECT_EQ(r, SND_Fail);
    EXPECT_FALSE(Mem(v)->State() & SND_AAC_READY);
    EXPECT_EQ(Fill(v, 1024), SND_Fail);
    EXPECT_EQ(Fill(v, 1024), SND_Fail);
    script.failEnqueue = false;
    if (enqueue) {
      Mem(v)->Interruption(1);
      Mem(v)->Interruption(0);
      EXPECT_EQ(Fill(v, 1024), SND_DataReady);
    }
  }
}

TEST_F(AACSources, SeeksStartAtThePacketBeforeTheTargetAndLeaveTheRestToDrop) {
  Voice& v = MakeScripted(1);
  ASSERT_EQ(StartAac(v), SND_Success);
  script.Clear();
  v.inst.uSeekRequest = SND_SEEK_PENDING;
  v.inst.uSeekFrames = 5000;  // output rate 48 kHz = the media's
  EXPECT_EQ(v.src->Seek(), SND_Success);
  EXPECT_EQ(Mem(v)->Position(), 4096u);
  EXPECT_EQ(v.inst.uSeekFrames, 904u);
  ASSERT_FALSE(script.Enqueues().empty());
  EXPECT_EQ(script.Enqueues()[0], (Enqueued{4, 3, 1024, 0}));
  uint32_t position = 0;
  EXPECT_EQ(Fill(v, 256, nullptr, &position), SND_DataReady);
  EXPECT_EQ(position, 4096u);
  // A target at the total answers 2.
  v.inst.uSeekRequest = SND_SEEK_PENDING;
  v.inst.uSeekFrames = Mem(v)->TotalFrames();
  EXPECT_EQ(v.src->Seek(), SND_Fail);
}

TEST_F(AACSources, AVirtualVoiceStartsItsQueueOnlyOnLeaving) {
  Voice& v = MakeScripted(1);
  v.src->EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
  ASSERT_EQ(StartAac(v), SND_Success);
  EXPECT_EQ(script.starts.load(), 0);
  uint32_t skip = 3000;
  v.src->SkipFrames(&skip);
  EXPECT_EQ(v.src->LeaveVirtual(SND_VIRTUAL_FROM_ELAPSED, false), SND_Success);
  EXPECT_EQ(script.starts.load(), 1);
  ASSERT_FALSE(script.Enqueues().empty());
  EXPECT_EQ(script.Enqueues()[0].start, 2u);  // 3000 / 1024
  // Going virtual again stops it; resuming from the beginning restarts at 0.
  v.src->EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);
  EXPECT_EQ(script.stops.load(), 2);
  script.Clear();
  EXPECT_EQ(v.src->LeaveVirtual(SND_VIRTUAL_FROM_BEGINNING, false), SND_Success);
  EXPECT_EQ(script.Enqueues()[0].start, 0u);
}

TEST_F(AACSources, InterruptionsAndTheBackgroundRebuildTheDecoderFromTheCurrentPacket) {
  struct Case {
    const char* what;
    std::function<void(CSndSrcAAC<CSndSrcBaseEx>*)> begin, end;
  } cases[] = {
      {"interruption", [](auto* s) { s->Interruption(1); }, [](auto* s) { s->Interruption(0); }},
      {"session", [](auto*) { CSndAudioSessionHelper::Instance().HandleInterruption(1); },
       [](auto*) { CSndAudioSessionHelper::Instance().HandleInterruption(0); }},
      {"background",
       [](auto*) { CSndNotificationCenter::Local().Post(SndAppDidEnterBackgroundNotification); },
       [](auto*) { CSndNotificationCenter::Local().Post(SndAppDidBecomeActiveNotification); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Voice& v = MakeScripted(1);
    ASSERT_EQ(StartAac(v), SND_Success);
    auto* s = Mem(v);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Fill(v, 512), SND_DataReady);  // position 5120
    const int disposes = script.disposes.load(), queues = script.queuesMade.load();
    c.begin(s);
    EXPECT_TRUE(s->State() & SND_AAC_INTERRUPTED);
    // Nothing renders while interrupted: the voice outputs nothing.
    script.emptyRenders = true;
    EXPECT_EQ(Fill(v, 512), SND_NoDataReady);
    script.emptyRenders = false;
    c.end(s);
    EXPECT_TRUE(s->State() & SND_AAC_RESTART);
    script.Clear();
    uint32_t position = 0;
    EXPECT_EQ(Fill(v, 512, nullptr, &position), SND_DataReady);
    EXPECT_EQ(script.disposes.load(), disposes + 1);
    EXPECT_EQ(script.queuesMade.load(), queues + 1);
    ASSERT_FALSE(script.Enqueues().empty());
    EXPECT_EQ(script.Enqueues()[0], (Enqueued{5, 3, 1024, 0}));
    EXPECT_EQ(position, 5120u);
    EXPECT_FALSE(s->State() & (SND_AAC_RESTART | SND_AAC_INTERRUPTED));
    // Will-resign-active and will-enter-foreground change nothing.
    CSndNotificationCenter::Local().Post(SndAppWillResignActiveNotification);
    CSndNotificationCenter::Local().Post(SndAppWillEnterForegroundNotification);
    EXPECT_FALSE(s->State() & (SND_AAC_RESTART | SND_AAC_INTERRUPTED));
  }
}

TEST_F(AACSources, InterruptionsFromAnotherThreadWhileTheAudioThreadPulls) {
  script.table = audio::PacketTableInfo{39500, 1024, 436};
  Voice& v = MakeScripted(0);
  ASSERT_EQ(StartAac(v), SND_Success);
  auto* s = Mem(v);
  std::atomic<bool> done{false};
  std::thread game([&] {
    for (int i = 0; i < 200; ++i) {
      CSndNotificationCenter::Local().Post(i % 2 ? SndAppDidBecomeActiveNotification
                                                 : SndAppDidEnterBackgroundNotification);
      s->Interruption(i % 2 ? 0 : 1);
    }
    done = true;
  });
  int pulls = 0;
  while (!done || pulls < 10) {
    const SNDRESULT r = Fill(v, 256);
    ASSERT_TRUE(r == SND_DataReady || r == SND_NoDataReady) << r;
    ++pulls;
  }
  game.join();
  // The last word was "active again": the next pull rebuilds and plays.
  EXPECT_EQ(Fill(v, 256), SND_DataReady);
  EXPECT_FALSE(s->State() & SND_AAC_INTERRUPTED);
}

// --- real media -------------------------------------------------------------------------------

std::vector<float> Sine(double freq, uint32_t rate, uint32_t frames, uint16_t channels) {
  return sndencode::toneSamples(std::vector<float>(channels, float(freq)), rate, frames, 0.5f);
}

class AACRealMedia : public AACSources {
 protected:
  void SetUp() override {
    AACSources::SetUp();
    SndAACSetCodecLayer(nullptr);
    audio::defaultCodecLayer();  // made here, not first on the worker
  }
  std::vector<int16_t> PullAll(Voice& v, uint32_t maxFrames = 512) {
    const Pulled p = Pull(v, maxFrames, 10000000, 2 * SndChannelCount(v.inst.channelConfig));
    last = p.last;
    std::vector<int16_t> s(p.bytes.size() / 2);
    memcpy(s.data(), p.bytes.data(), p.bytes.size());
    return s;
  }
  // Plays the media from memory, then streamed: each to its end, `frames`
  // frames at `rate`, the two alike. Answers the samples from memory.
  std::vector<int16_t> PlayBothWays(const Bytes& media, uint32_t frames, uint32_t rate, uint16_t channels) {
    std::vector<int16_t> memory;
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "in memory");
      Voice& v = Make(media, streamed, 1);
      const SNDRESULT started = StartAac(v, streamed);
      EXPECT_EQ(started, SND_Success);
      if (started != SND_Success) break;
      EXPECT_EQ(v.inst.uSampleRate, rate);
      const std::vector<int16_t> s = PullAll(v, 256);
      EXPECT_EQ(last, SND_NoMoreData);
      EXPECT_EQ(s.size(), size_t(frames) * channels);
      if (!streamed) memory = s;
      else EXPECT_TRUE(s == memory) << "streamed differs from in memory";
    }
    return memory;
  }
  SNDRESULT last = SND_Fail;
};

TEST_F(AACRealMedia, FixturesDecodeToTheirSourceLengthToneAndLevelStreamedAsInMemory) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    double freq;
  } cases[] = {{1, 44100, 1000.0}, {2, 48000, 440.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const uint32_t frames = c.rate + 777;
    const Bytes media = sndencode::encodeAac({c.channels, c.rate, 128000}, Sine(c.freq, c.rate, frames, c.channels));
    ASSERT_FALSE(media.empty());
    const std::vector<int16_t> s = PlayBothWays(media, frames, c.rate, c.channels);
    ASSERT_EQ(s.size(), size_t(frames) * c.channels);
    EXPECT_NEAR(tonetest::Frequency(s, c.channels, c.rate, c.rate / 10, frames - c.rate / 10), c.freq, 0.5);
    const double db = tonetest::LevelDb(s, c.channels, 0, c.rate / 10, frames - c.rate / 10);
    EXPECT_NEAR(db, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2);
  }
}

// A file smaller than the decoder's first read (8 KB) plays streamed as it
// does from memory, whether it fits in one stream buffer or takes several.
TEST_F(AACRealMedia, SmallFilesPlayStreamedAsFromMemory) {
  const uint32_t rate = 48000;
  for (uint32_t frames : {2400u, 9600u, 30000u}) {
    SCOPED_TRACE(frames);
    const Bytes media = sndencode::encodeAac({1, rate, 64000}, Sine(1000.0, rate, frames, 1));
    ASSERT_FALSE(media.empty());
    ASSERT_LT(media.size(), 8192u);
    PlayBothWays(media, frames, rate, 1);
  }
}

TEST_F(AACRealMedia, AnImpulseAtTheLoopStartPeaksOncePerPassOneLoopApart) {
  const uint32_t rate = 48000, frames = 30000, loopStart = 6000, loopEnd = 20999;
  std::vector<float> samples(frames, 0.0f);
  samples[loopStart] = 0.9f;
  const Bytes media =
      sndencode::encodeAac({1, rate, 128000}, samples, sndencode::Codec4Loop{loopStart, loopEnd});
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in memory");
    Voice& v = Make(media, streamed, 3);
    ASSERT_EQ(StartAac(v, streamed), SND_Success);
    const std::vector<int16_t> s = PullAll(v, 512);
    EXPECT_EQ(last, SND_NoMoreData);
    const uint32_t loop = loopEnd - loopStart + 1;
    EXPECT_EQ(s.size(), size_t(frames) + 2 * loop);
    std::vector<size_t> peaks;
    for (size_t i = 0; i < s.size(); ++i) {
      if (std::abs(s[i]) < 8000) continue;
      size_t best = i;
      for (size_t j = i; j < s.size() && j < i + 64; ++j)
        if (std::abs(s[j]) > std::abs(s[best])) best = j;
      peaks.push_back(best);
      i += 200;
    }
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_NEAR(double(peaks[0]), double(loopStart), 1.0);
    EXPECT_NEAR(double(peaks[1] - peaks[0]), double(loop), 1.0);
    EXPECT_NEAR(double(peaks[2] - peaks[1]), double(loop), 1.0);
  }
}

TEST_F(AACSources, TheInMemoryReaderServesTheFirstReadPastTheDataWithZeros) {
  // The packets lie past these five bytes: the start itself fails later.
  Voice& v = Make(AacWrap({1, 2, 3, 4, 5}), false, 1);
  EXPECT_EQ(StartAac(v), SND_Fail);
  EXPECT_EQ(script.dataSize, 5);
  ASSERT_EQ(script.probeGot, 8192u);
  Bytes expected(8192, 0);
  for (uint8_t i = 0; i < 5; ++i) expected[i] = uint8_t(i + 1);
  EXPECT_TRUE(script.probe == expected);
}

}  // namespace
