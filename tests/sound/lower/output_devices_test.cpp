// Output devices and output capture: the device list with its listener
// masks and speaker angles, the frame's buffers on their way to the sink and
// the capture files, and the capture files' layout.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "OutputTestSupport.h"
#include "sound/lower/SndAudioConvert.h"
#include "sound/lower/SndCapture.h"
#include "sound/lower/SndMixBus.h"
#include "sound/stream/SndDefaultIOHook.h"

using namespace outtest;

namespace {

// Each row keeps a hook's arguments in the order the hook receives them, so bind rows read {mask,
// type, key} but reconnect rows read {type, key, mask}. The expected lists in the tests follow
// that difference.
struct HookLog {
  std::vector<std::vector<uint32_t>> binds, reconnects;
} g_log;
void Bind(uint32_t mask, uint32_t type, uint32_t key) { g_log.binds.push_back({mask, type, key}); }
void Reconnect(uint32_t type, uint32_t key, uint32_t mask) { g_log.reconnects.push_back({type, key, mask}); }
const SndOutputDeviceHooks kHooks = {&Bind, &Reconnect};

// Fixture for the device tests. The log is a global that outlives a single test, so it is emptied
// in SetUp before the hooks are installed; rows left by an earlier test would break the exact list
// comparisons. A test may change its own settings before it creates a device.
struct DeviceTest : OutputTest {
  void SetUp() override {
    OutputTest::SetUp();
    g_log = HookLog();
    SndSetOutputDeviceHooks(&kHooks);
    SndFillDefaultOutputSettings(&settings);
  }
  SndOutputSettings settings;
};

}  // namespace

TEST_F(DeviceTest, TheMainDeviceFallsBackToTheNoDeviceSinkAndKeepsItsSinkType) {
  // With no unit to open, creation must still succeed and leave a usable device whose main sink is
  // the idle one.
  SndSetOutputUnitKind(SndOutputUnitKind::None);
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndOutputDevice* main = SndGetMainOutputDevice();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->uSinkType, SND_SINK_TYPE_REMOTEIO);  // tried again on restore
  EXPECT_EQ(main->listenerMask, 255);
  EXPECT_EQ(main->channelConfig, SND_CHANNEL_CONFIG_STEREO);
  ASSERT_NE(SndGetMainSink(), nullptr);
  EXPECT_TRUE(SndMainOutputIsIdle());
  EXPECT_EQ(timerRequests, 1);

  // Restoring with a unit at hand gives the device sink back.
  SndSetOutputUnitKind(SndOutputUnitKind::Pull);
  EXPECT_EQ(SndRestoreDeviceSinks(), SND_Success);
  EXPECT_FALSE(SndMainOutputIsIdle());
  EXPECT_NE(SndGetOutputPullUnit(), nullptr);
  uint32_t free = 0;
  EXPECT_EQ(SndMainDeviceFreeFrames(&free), SND_Success);
  EXPECT_EQ(free, 4u);
  // A time-out sets the device's sink aside, its unit running, until the
  // device asks for frames again; then the same sink comes back.
  audio::PullUnit* unit = SndGetOutputPullUnit();
  // The pointer is kept so that the later comparison proves the very same sink object returns, not
  // a newly built one of the same kind.
  CSndOutputSink* own = SndGetMainSink();
  EXPECT_EQ(SndUseNoDeviceSinks(), SND_Success);
  EXPECT_TRUE(SndGetMainSink()->IsIdle());
  EXPECT_EQ(SndGetOutputPullUnit(), unit);
  ASSERT_NE(SndGetParkedMainSink(), nullptr);
  EXPECT_FALSE(SndGetParkedMainSink()->AskedSinceParked());
  // This pull stands for the device asking for frames again: it alone turns AskedSinceParked from
  // false to true between the two checks.
  unit->pull(64);
  EXPECT_TRUE(SndGetParkedMainSink()->AskedSinceParked());
  EXPECT_EQ(SndRestoreDeviceSinks(), SND_Success);
  EXPECT_EQ(SndGetMainSink(), own);
  EXPECT_EQ(SndGetParkedMainSink(), nullptr);
  // Sets the sink aside once more, so that the destroy below runs while a sink is parked and has
  // to clear that state too.
  EXPECT_EQ(SndUseNoDeviceSinks(), SND_Success);

  SndDestroyAllOutputDevices();
  EXPECT_EQ(SndMainDeviceFreeFrames(&free), SND_Fail);
  EXPECT_EQ(SndGetMainSink(), nullptr);
  EXPECT_TRUE(SndMainOutputIsIdle());
}

TEST_F(DeviceTest, TheGlobalVolumeRampsOverOneFrameThenStaysFlat) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndOutputDevice* main = SndGetMainOutputDevice();
  ASSERT_EQ(main->pSink->Reset(), SND_Success);
  SndSetGlobalOutputVolume(0.5f);
  // Start and end gain expected for each frame. The first goes from the old level 1 to 0.5; the
  // frame end then makes 0.5 the starting level, so later frames are flat.
  const float ends[][2] = {{1.0f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
  for (const auto& e : ends) {
    // A fresh bus is built for each pass because passing a buffer writes the device's ramp into
    // its gains. Reusing one that already carries 0.5 would multiply the volume in twice.
    BusBuffer bus([](uint32_t, uint32_t) { return 0.8f; });
    SndOutputDevicePassBuffer(main, &bus.buffer);
    EXPECT_FLOAT_EQ(bus.buffer.fStartGain, e[0]);
    EXPECT_FLOAT_EQ(bus.buffer.fEndGain, e[1]);
    SndOutputDevicesFrameEnd();
  }
  // What the device plays: one ramp down, then the new level flat.
  std::vector<float> played = SndGetOutputPullUnit()->pull(int(3 * kFrame));
  // Three frames of interleaved stereo, hence six times kFrame values; index 2 * k is the first
  // channel at sample k.
  ASSERT_EQ(played.size(), 6 * kFrame);
  EXPECT_FLOAT_EQ(played[0], 0.8f);
  // The ramp moves by 0.5 / kFrame per sample and reaches 0.5 only at the start of the next frame.
  // The last sample here is 0.8 x (0.5 + 0.5 / kFrame), slightly above 0.4, so an upper bound is
  // tested instead of equality.
  EXPECT_LT(played[2 * (kFrame - 1)], 0.45f);
  for (uint32_t k = kFrame; k < 3 * kFrame; ++k) EXPECT_FLOAT_EQ(played[2 * k], 0.4f) << k;
}

TEST_F(DeviceTest, AMixBusComputesItsSpeakerGainsOnItsDevice) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndMixBus* bus = CSndMixBus::Create(false);
  ASSERT_NE(bus, nullptr);
  ASSERT_EQ(bus->Init(nullptr, SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, 48000, nullptr,
                      SND_MAIN_DEVICE_TYPE, 0, nullptr),
            SND_Success);
  // The device has no panning table yet: the first call builds it.
  for (float azimuth : {0.0f, 0.5f, -1.0f}) {
    SCOPED_TRACE(azimuth);
    // Filled with -1 so that a gain the call fails to write cannot pass for a real result.
    float gains[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    ASSERT_EQ(bus->ComputeSpeakerGains(azimuth, 0.0f, 0.0f, 1, SND_CHANNEL_CONFIG_STEREO, 0.0f, gains), SND_Success);
    float direct[2] = {};
    ASSERT_EQ(bus->ComputeSpeakerVolumesDirect(azimuth, SND_CHANNEL_CONFIG_STEREO, 0.0f, direct), SND_Success);
    EXPECT_NEAR(gains[0], direct[0], 1e-5);
    EXPECT_NEAR(gains[1], direct[1], 1e-5);
    // The pan keeps constant power: the squares of the two gains add up to 1. Straight ahead both
    // are equal, so each is about 0.7071.
    EXPECT_NEAR(gains[0] * gains[0] + gains[1] * gains[1], 1.0f, 1e-3);
    if (azimuth == 0.0f) EXPECT_NEAR(gains[0], gains[1], 1e-5);
  }
  CSndMixBus::Destroy(bus);
}

TEST_F(DeviceTest, AddedDevicesTakeTheirListenersFromTheMainDevice) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  // The main device's own type and key are refused here, and the refused call must not reach the
  // bind hook: the list checked below has no row for it.
  EXPECT_EQ(SndAddOutputDevice(&settings, SND_MAIN_DEVICE_TYPE, 0, 1, 0), SND_Fail);
  ASSERT_EQ(SndAddOutputDevice(&settings, 4, 7, 0b10, 99), SND_Success);
  CSndOutputDevice* added = SndFindOutputDevice(4, 7);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->listenerMask, 0b10);
  EXPECT_EQ(added->uSpare, 99u);
  // Listener bit 1 has moved to the added device: 255 without 0b10 is 253, or 0xFD.
  EXPECT_EQ(SndGetMainOutputDevice()->listenerMask, 0xFD);
  EXPECT_EQ(g_log.binds, (std::vector<std::vector<uint32_t>>{{255, 16, 0}, {0b10, 4, 7}}));

  // Adding it again changes nothing.
  EXPECT_EQ(SndAddOutputDevice(&settings, 4, 7, 0b100, 0), SND_Success);
  EXPECT_EQ(SndFindOutputDevice(4, 7)->listenerMask, 0b10);
  EXPECT_EQ(SndOutputDeviceCount(), 2u);

  EXPECT_EQ(SndRemoveOutputDevice(4, 7), SND_Success);
  EXPECT_EQ(SndRemoveOutputDevice(4, 7), SND_Fail);
  EXPECT_EQ(SndOutputDeviceCount(), 1u);
  // One row for the main device, one for the added device, and a last one for it with mask 0,
  // which leaves it no listeners. Neither the repeated add nor the failed second removal leaves a
  // row.
  EXPECT_EQ(g_log.reconnects, (std::vector<std::vector<uint32_t>>{{16, 0, 255}, {4, 7, 0b10}, {4, 7, 0}}));
}

TEST_F(DeviceTest, SpeakerAnglesAreValidatedAndFewerAnglesKeepTheStoredOnes) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndOutputDevice* d = SndGetMainOutputDevice();
  // Angles are stored in units of 0.703125 degrees, rounded to the nearest: 89 / 0.703125 is 126.6
  // and becomes 127, while 90 gives 128 and is refused. The cases run in order on one device, so
  // each starts from what the previous one stored. The 64 in the first row is the initial 45
  // degrees.
  struct Case {
    std::vector<float> angles;
    float height;
    SNDRESULT result;
    std::vector<uint32_t> stored;
  } cases[] = {
      {{90.0f}, 0.0f, SND_Fail, {64}},           // the first angle beyond 127 units
      {{89.0f}, 0.0f, SND_Success, {127}},
      {{30.0f}, 90.5f, SND_InvalidParameter, {127}},
      {{30.0f, 110.0f}, -90.0f, SND_Success, {43, 156}},
      {{20.0f}, 10.0f, SND_Success, {28, 156}},  // the second stays
      {{120.0f}, 10.0f, SND_Fail, {28, 156}},    // not below the stored second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SndOutputDeviceSetSpeakerAngles(d, c.angles.data(), uint32_t(c.angles.size()), c.height), c.result)
        << c.angles[0];
    // Checked after refused calls as well: a failure must leave the stored angles as they were. In
    // the last case 120 degrees would be 171 units, which is above the stored 156.
    EXPECT_EQ(std::vector<uint32_t>(d->angles, d->angles + d->angleCount), c.stored) << c.angles[0];
  }
  float angle = 0, height = 0;
  // The call overwrites the count: it goes in as 5 and comes back as 1, although the cases above
  // left two angles stored.
  uint32_t count = 5;
  EXPECT_EQ(SndOutputDeviceGetSpeakerAngles(d, &angle, &count, &height), SND_Success);
  EXPECT_EQ(count, 1u);
  // The angle read back is the rounded one, 19.6875 degrees for the 20 that were set; the height
  // comes back unrounded.
  EXPECT_FLOAT_EQ(angle, 28 * 0.703125f);
  EXPECT_EQ(height, 10.0f);
}

namespace {

// A file that cannot be opened gives an empty vector, so a missing capture shows up as a size
// mismatch. Call CloseFiles first, or the file may not be complete yet.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
// Reads a little-endian value byte by byte, whatever the host's byte order: 80 BB 00 00 gives
// 48000. The caller must make sure that at + 3 is inside the buffer. The casts come before the
// shifts so that a high top byte does not land in the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Takes everything behind the header as 16-bit samples. The file must be at least as long as the
// header, since the unsigned subtraction would wrap, and must have no marker chunks, which would
// be read as samples.
std::vector<int16_t> Samples(const std::vector<uint8_t>& file) {
  std::vector<int16_t> out((file.size() - SND_CAPTURE_HEADER_SIZE) / 2);
  memcpy(out.data(), file.data() + SND_CAPTURE_HEADER_SIZE, out.size() * 2);
  return out;
}

// A stream manager whose files land in a scratch folder.
struct CaptureTest : DeviceTest {
  void SetUp() override {
    DeviceTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-sndcapture-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer.
    dir = mkdtemp(tmpl.data());
    SndStreamManagerSettings ss;
    SND::StreamMgr::GetDefaultSettings(ss);
    ss.memorySize = 256 * 1024;
    // The stream manager is created before the I/O device is initialised, and the base path is
    // added last, so that bare capture names resolve to the scratch folder.
    mgr = SND::StreamMgr::Create(ss);
    ASSERT_NE(mgr, nullptr);
    SndIODeviceSettings ds;
    SND::StreamMgr::GetDefaultDeviceSettings(ds);
    ds.ioMemorySize = 64 * 1024;
    ds.granularity = 4096;
    ASSERT_EQ(io.Init(ds), SND_Success);
    io.AddBasePath((dir + "/").c_str());
  }
  void TearDown() override {
    // Undoes the setup from the top down: devices first, while streams can still be used, then the
    // I/O device, then the manager. The folder goes last, once the files are closed.
    SndDestroyAllOutputDevices();
    CloseFiles();
    if (mgr) mgr->Destroy();
    (void)!system(("rm -rf '" + dir + "'").c_str());
    DeviceTest::TearDown();
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // Streams are closed by the I/O thread; ending the device closes them all.
  void CloseFiles() {
    // The flag lets Term run once only. Tests call CloseFiles themselves before they read a
    // capture, and TearDown calls it again.
    if (ioUp) io.Term();
    ioUp = false;
  }
  bool ioUp = true;

  std::string dir;
  CSndStreamMgr* mgr = nullptr;
  CSndDefaultIOHookBlocking io;
};

}  // namespace

TEST_F(CaptureTest, EveryDeviceWritesItsOwnFileBesideTheName) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  ASSERT_EQ(SndAddOutputDevice(&settings, 4, 1, 0, 0), SND_Success);
  SndStartOutputCapture("out.wav");
  EXPECT_TRUE(SndIsCapturingOutput());
  // The channels differ, one rising and one constant negative, so swapped channels or a lost sign
  // would show in the comparison.
  BusBuffer bus([](uint32_t c, uint32_t k) { return c ? -0.5f : float(k) / 16.0f; });
  SndOutputDevicePassBuffer(SndGetMainOutputDevice(), &bus.buffer);
  SndOutputDevicesFrameEnd();
  // A device added while capturing takes the next digit.
  ASSERT_EQ(SndAddOutputDevice(&settings, 4, 2, 0, 0), SND_Success);
  SndOutputDevicesFrameEnd();
  SndStopOutputCapture();
  EXPECT_FALSE(SndIsCapturingOutput());
  CloseFiles();

  struct Expect {
    const char* name;
    uint32_t frames;
  } files[] = {{"out.wav", 2}, {"out1.wav", 2}, {"out2.wav", 1}};
  for (const Expect& e : files) {
    std::vector<uint8_t> f = ReadFile(Path(e.name));
    // Four bytes per sample frame: two channels of 16 bits. The device added after the first frame
    // end has one frame, the other two have two.
    ASSERT_EQ(f.size(), SND_CAPTURE_HEADER_SIZE + e.frames * kFrame * 4) << e.name;
    EXPECT_EQ(memcmp(f.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own tag and size field, 8 bytes, so 38 is the rest of the
    // 46-byte header.
    EXPECT_EQ(U32(f, 4), 38 + e.frames * kFrame * 4) << e.name;
    EXPECT_EQ(U32(f, 24), 48000u);
    EXPECT_EQ(U32(f, 28), 192000u);  // bytes per second
    // The four bytes read here hold two 16-bit fields; the mask keeps the lower one.
    EXPECT_EQ(U32(f, 32) & 0xFFFF, 4u);  // block align
    EXPECT_EQ(U32(f, 42), e.frames * kFrame * 4) << e.name;
  }
  // The main device's first frame is the bus at 16 bits; the others are silent.
  std::vector<int16_t> main = Samples(ReadFile(Path("out.wav")));
  // Room for two stereo frames. Only the first is filled below; the second stays zero because no
  // bus was passed in that frame.
  std::vector<int16_t> want(2 * 2 * kFrame, 0);
  SndInterleaveToInt16WithGainRamp(bus.samples.data(), kFrame, want.data(), kFrame, 2, 1.0f, 1.0f);
  EXPECT_EQ(main, want);
  EXPECT_EQ(Samples(ReadFile(Path("out1.wav"))), std::vector<int16_t>(2 * 2 * kFrame, 0));
}

TEST_F(CaptureTest, TwoRootBusesOfOneDeviceAreBothCapturedAndBothPlayed) {
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndOutputDevice* main = SndGetMainOutputDevice();
  ASSERT_EQ(main->pSink->Reset(), SND_Success);
  SndStartOutputCapture("two.wav");
  // One bus alone, then two buses (one of them loud enough to saturate), with
  // a device volume change ramped over the second frame.
  BusBuffer a([](uint32_t c, uint32_t k) { return (c ? 0.3f : -0.2f) + float(k) * 0.01f; });
  SndOutputDevicePassBuffer(main, &a.buffer);
  SndOutputDevicesFrameEnd();
  // Type 16 with key 0 is the main device. Setting the volume after the first frame end puts the
  // whole ramp into the second frame.
  ASSERT_EQ(SndSetOutputDeviceVolume(16, 0, 0.5f), SND_Success);
  BusBuffer b([](uint32_t c, uint32_t k) { return (c ? 0.4f : 0.1f) - float(k) * 0.02f; });
  // Only the second channel is loud: at sample 0 it sums to 0.3 + 0.4 + 3.0 = 3.7, far over full
  // scale, while the first channel stays in range and checks the plain sum.
  BusBuffer loud([](uint32_t c, uint32_t) { return c ? 3.0f : 0.0f; });
  BusBuffer a2([](uint32_t c, uint32_t k) { return (c ? 0.3f : -0.2f) + float(k) * 0.01f; });
  // Three passes before a single frame end, so all of them must be mixed into the same frame.
  SndOutputDevicePassBuffer(main, &a2.buffer);
  SndOutputDevicePassBuffer(main, &b.buffer);
  SndOutputDevicePassBuffer(main, &loud.buffer);
  SndOutputDevicesFrameEnd();
  SndStopOutputCapture();
  CloseFiles();

  std::vector<int16_t> got = Samples(ReadFile(Path("two.wav")));
  ASSERT_EQ(got.size(), 4 * kFrame);
  // With one bus the capture is the plain 16-bit conversion, bit for bit.
  std::vector<int16_t> one(2 * kFrame);
  SndInterleaveToInt16WithGainRamp(a.samples.data(), kFrame, one.data(), kFrame, 2, 1.0f, 1.0f);
  EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 2 * kFrame), one);
  // With three, their ramped sum, saturated.
  for (uint32_t k = 0; k < kFrame; ++k) {
    // The ramp and the 16-bit scale in one factor; halfway through the frame it is 0.75 x 32767.
    const float g = (1.0f + float(k) * (-0.5f / float(kFrame))) * 32767.0f;
    for (uint32_t c = 0; c < 2; ++c) {
      // Each bus is scaled first and then added in the order it was passed. Float sums depend on
      // that order, and the result is compared exactly.
      float sum = a2.samples[c * kFrame + k] * g + b.samples[c * kFrame + k] * g + loud.samples[c * kFrame + k] * g;
      // Saturation comes before the cast, as converting a float outside the 16-bit range is
      // undefined. Values in range are cut towards zero, not rounded.
      int16_t want = sum >= 32767.0f ? 32767 : sum <= -32768.0f ? -32768 : int16_t(sum);
      EXPECT_EQ(got[2 * kFrame + 2 * k + c], want) << k << " " << c;
    }
  }
  EXPECT_EQ(got[2 * kFrame + 1], 32767);
  // The gains the buses carried on: bus gain x device volume ramp.
  EXPECT_EQ(b.buffer.fStartGain, 1.0f);
  EXPECT_EQ(b.buffer.fEndGain, 0.5f);

  // The sink got all three as well.
  std::vector<float> played = SndGetOutputPullUnit()->pull(int(2 * kFrame));
  const float step = -0.5f / float(kFrame);
  for (uint32_t k = 0; k < kFrame; ++k) {
    float want = 0.0f;
    want += a2.samples[k] * (1.0f + float(k) * step);
    want += b.samples[k] * (1.0f + float(k) * step);
    want += loud.samples[k] * (1.0f + float(k) * step);
    // The offset of 2 * kFrame skips the first frame. Only the first channel is compared, as
    // floats, so no saturation is involved.
    EXPECT_FLOAT_EQ(played[2 * kFrame + 2 * k], want) << k;
  }
}

TEST_F(CaptureTest, MarkersAtOnePositionJoinAndFollowTheData) {
  CSndCaptureFile* capture = CSndCaptureFile::Start("marks.wav", 2, 48000);
  ASSERT_NE(capture, nullptr);
  // Forty bytes make ten frames of two 16-bit channels, which puts the next marker at frame 10.
  std::vector<uint8_t> frame(10 * 4, 7);
  // Both markers are set at position 0, before any data, so they become one cue with the joined
  // text "ab"; with "later" that makes two.
  EXPECT_EQ(capture->AddMarker("a"), SND_Success);
  EXPECT_EQ(capture->AddMarker("b"), SND_Success);
  ASSERT_EQ(capture->WriteData(frame.data(), uint32_t(frame.size())), SND_Success);
  EXPECT_EQ(capture->AddMarker("later"), SND_Success);
  EXPECT_EQ(capture->MarkerCount(), 2u);
  // Until Finish the sizes are placeholders. The file read back below must hold the real ones, 40
  // bytes of data in the data size field.
  const uint32_t riffSize = capture->Header().riffSize, dataSize = capture->Header().dataSize;
  EXPECT_EQ(riffSize, 0xFFFFFFFFu);  // as first written
  EXPECT_EQ(dataSize, 0xFFFFFFFFu);
  ASSERT_EQ(capture->Finish(), SND_Success);
  CloseFiles();

  std::vector<uint8_t> f = ReadFile(Path("marks.wav"));
  const size_t cue = SND_CAPTURE_HEADER_SIZE + 40;
  // "cue " 12 + 2 x 24; "LIST" 12; labels: "ab\0" (12 + 3 + 1) and "later\0" (12 + 6).
  const uint32_t chunks = 12 + 48 + 12 + 16 + 18;
  ASSERT_EQ(f.size(), cue + chunks);
  EXPECT_EQ(U32(f, 4), 38 + 40 + chunks);
  EXPECT_EQ(U32(f, 42), 40u);
  EXPECT_EQ(memcmp(&f[cue], "cue ", 4), 0);
  // Chunk sizes leave out the 8 bytes of tag and size: here the 4-byte cue count and two entries
  // of 24 bytes.
  EXPECT_EQ(U32(f, cue + 4), 4u + 48u);
  EXPECT_EQ(U32(f, cue + 8), 2u);
  EXPECT_EQ(U32(f, cue + 12), 1u);       // cue ID
  EXPECT_EQ(U32(f, cue + 16), 0u);       // position
  // Entries start 12 bytes into the chunk and are 24 bytes long, so the second starts at 36, with
  // its position at 40 and its sample offset at 56.
  EXPECT_EQ(U32(f, cue + 36), 2u);       // second cue ID
  EXPECT_EQ(U32(f, cue + 40), 10u);      // at frame 10
  EXPECT_EQ(U32(f, cue + 56), 10u);      // sample offset
  const size_t list = cue + 60;
  EXPECT_EQ(memcmp(&f[list], "LIST", 4), 0);
  // The "adtl" tag and both whole labels, pad byte included.
  EXPECT_EQ(U32(f, list + 4), 4u + 16u + 18u);
  EXPECT_EQ(memcmp(&f[list + 8], "adtl", 4), 0);
  EXPECT_EQ(memcmp(&f[list + 12], "labl", 4), 0);
  // The cue ID and "ab" with its zero. The pad byte that makes the length even is not counted
  // here, though the enclosing list counts it.
  EXPECT_EQ(U32(f, list + 16), 4u + 3u);
  EXPECT_EQ(memcmp(&f[list + 24], "ab\0\0", 4), 0);  // text, zero and pad
  EXPECT_EQ(memcmp(&f[list + 28], "labl", 4), 0);
  EXPECT_EQ(memcmp(&f[list + 40], "later", 6), 0);
}

TEST_F(CaptureTest, ACaptureThatCannotOpenItsFileIsNull) {
  EXPECT_EQ(CSndCaptureFile::Start("no-such-folder/x.wav", 2, 48000), nullptr);
}

namespace {

// A sink supplied as a plug-in: one frame of its own, and what Init was given.
struct PluginSink : CSndSinkPluginBase {
  // Static because the engine creates the sink through Create and the test has no pointer to the
  // instance. The values therefore last between instances, and initAnswer has to be set before
  // each creation.
  static inline SndAudioFormat initFormat;
  static inline bool initPrimary = false;
  static inline SNDRESULT initAnswer = SND_Success;
  static inline float lastFrame[2 * kFrame];

  SNDRESULT Init(SND::ISndPluginMemAlloc*, CSndSinkContext* context, SndAudioFormat* format) override {
    // Copied before the layout is changed below, so the test sees the format the engine offered.
    // Writing to the format is how the sink reports the layout it wants.
    initFormat = *format;
    initPrimary = context->IsPrimary();
    format->channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;  // it plays mono
    return initAnswer;
  }
  SNDRESULT GetFreeFrames(uint32_t* out) override {
    *out = 1;
    return SND_Success;
  }
  bool IsStarved() override { return false; }
  void ResetStarved() override {}
  // Hands out a view of the sink's own memory, described as mono, so the mix is written straight
  // into frame and Advance can pick it up there.
  SndAudioBuffer* NextWriteBuffer() override {
    view.pData = frame;
    view.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
    view.uMaxFrames = kFrame;
    return &view;
  }
  void Advance() override { memcpy(lastFrame, frame, sizeof frame); }
  // Goes through Advance so that silence reaches lastFrame like any other frame.
  void FillSilence() override {
    memset(frame, 0, sizeof frame);
    Advance();
  }
  float frame[2 * kFrame] = {};
  SndAudioBuffer view;

  static void* Create(SND::ISndPluginMemAlloc* allocator) {
    void* mem = allocator->Malloc(sizeof(PluginSink));
    // The cast to the base class comes before the conversion to void*, so the address is that of
    // the base object even if the two differ. A failed allocation gives null.
    return mem ? static_cast<CSndSinkPluginBase*>(new (mem) PluginSink()) : nullptr;
  }
};

}  // namespace

TEST_F(DeviceTest, APluginSinkIsInitialisedWithTheEngineFormatAndChoosesItsLayout) {
  settings.pfSinkCreator = &PluginSink::Create;
  // An Init that does not answer SND_Success makes the creation fail with SND_InsufficientMemory,
  // and no half-made device may stay in the list.
  PluginSink::initAnswer = 0;
  EXPECT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_InsufficientMemory);
  EXPECT_EQ(SndOutputDeviceCount(), 0u);

  PluginSink::initAnswer = SND_Success;
  ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
  CSndOutputDevice* main = SndGetMainOutputDevice();
  EXPECT_EQ(PluginSink::initFormat.uSampleRate, 48000u);
  EXPECT_EQ(PluginSink::initFormat.channelConfig, SND_CHANNEL_CONFIG_STEREO);
  EXPECT_EQ(PluginSink::initFormat.BitsPerSample(), 32u);
  EXPECT_EQ(PluginSink::initFormat.SampleType(), uint32_t(SND_SAMPLE_TYPE_FLOAT));
  EXPECT_EQ(PluginSink::initFormat.Interleave(), uint32_t(SND_INTERLEAVE_NON_INTERLEAVED));
  EXPECT_TRUE(PluginSink::initPrimary);
  EXPECT_EQ(main->channelConfig, SND_CHANNEL_CONFIG_MONO_CENTER);
  EXPECT_EQ(SndGetMainSink(), nullptr);  // only built-in sinks are the main sink
  EXPECT_EQ(main->sinkContext.SignalAudioThread(), SND_Success);

  // Its frame: the bus's first channel with the ramp, cleared first.
  BusBuffer bus([](uint32_t c, uint32_t k) { return c ? 9.0f : float(k); }, 1.0f, 0.5f);
  SndOutputDevicePassBuffer(main, &bus.buffer);
  SndOutputDevicesFrameEnd();
  for (uint32_t k = 0; k < kFrame; ++k)
    EXPECT_EQ(PluginSink::lastFrame[k], float(k) * (1.0f + float(k) * (-0.5f / float(kFrame)))) << k;
  // No bus was passed for this frame, so the sink must get silence. Sample 3 was not zero in the
  // frame before, so old data left in the buffer would show.
  SndOutputDevicesFrameEnd();
  EXPECT_EQ(PluginSink::lastFrame[3], 0.0f);
}
