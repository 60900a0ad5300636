/*
 * Drives insert effect nodes directly, with a stub input below and a hand-filled pipeline buffer
 * in place of a running voice. A full pass pulls, processes, and then releases the output where
 * the node handed out a buffer of its own. The test plug-ins write their calls to one shared log,
 * so tests check the order of calls as well as samples, and clear the log when creation calls
 * would get in the way. In-place effects are read back from the test's own vector, out-of-place
 * ones from the buffer the node leaves in the state.
 */
#include <vector>

#include "LowerTestSupport.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/lower/SndEffectNodes.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace {

using lowertest::LowerTest;
using lowertest::TestVoice;
using sndtestplugins::Log;

// A stage below the effect that counts releases.
class StubInput : public CSndPipelineNode {
 public:
  // An effect that writes to a buffer of its own hands the used-up input down again; the count
  // shows whether that happened once per input.
  void ReleaseOutput() override { ++releases; }
  // Adds up the requests and reports the end once the total reaches endAt. The caller's frame
  // count is left as it was, so a skip across the end still looks complete: with endAt at 3072 and
  // 2048 already skipped, 1024 more return SND_NoMoreData.
  SNDRESULT SkipFrames(uint32_t* frames) override {
    skipped += *frames;
    return skipped >= endAt ? SND_NoMoreData : SND_DataReady;
  }
  void EnterVirtual(uint32_t behaviour) override { entered.push_back(behaviour); }
  int releases = 0;
  uint32_t skipped = 0;
  uint32_t endAt = 1u << 30;
  std::vector<uint32_t> entered;
};

class EffectNodeTest : public lowertest::TestPluginsTest {
 protected:
  void SetUp() override {
    TestPluginsTest::SetUp();
    // The node reaches the instance through the voice, so a flag that a test sets on the instance
    // after creation still counts.
    voice.current = &instance;
  }
  // Creates a node on the stub input from the fixture's record and shared params. The caller owns
  // the result and gives it back through SndDestroyInsertEffectNode; null means creation failed,
  // and no input is attached then.
  CSndInsertEffectNode* Make(uint32_t id, SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO) {
    effect.uPluginKey = sndtestplugins::Key(id);
    effect.pParams = params;
    CSndInsertEffectNode* node =
        SndCreateInsertEffectNode(&effect, 0, &voice, SndAudioFormat::Processing(48000, config));
    if (node) node->SetInput(&input);
    return node;
  }
  // A pipeline buffer over `data` (channels x frames, every sample `value`).
  void Fill(SndPipelineState* st, std::vector<float>& data, SndChannelConfig config, uint16_t frames, float value,
            SNDRESULT result) {
    // The buffer borrows this vector: it must outlive the pass, and filling it again may move the
    // samples. Channels lie one after another, so 64 stereo frames take 128 floats and the right
    // channel starts at index 64.
    data.assign(size_t(SndChannelCount(config)) * frames, value);
    st->buffer.ResetDescriptor();
    st->buffer.pData = data.data();
    st->buffer.channelConfig = config;
    st->buffer.uMaxFrames = st->buffer.uValidFrames = frames;
    st->eResult = result;
  }

  SndVoiceEffectRecord effect;
  CSndVoiceInstance instance;
  TestVoice voice;
  StubInput input;
};

TEST_F(EffectNodeTest, PluginCallsFollowTheEngineContract) {
  CSndInsertEffectNode* node = Make(sndtestplugins::kGainID);
  ASSERT_NE(node, nullptr);
  SndPipelineState st;
  std::vector<float> data;
  float gain = 0.5f;
  // Set after creation, so the gain of 0.5 can come only from the node's own copy of the
  // parameters.
  node->ParamHolder().SetParam(0, &gain, sizeof gain);
  node->PullOutput(&st);
  EXPECT_EQ(st.eResult, SND_DataNeeded);
  Fill(&st, data, SND_CHANNEL_CONFIG_STEREO, 64, 1.0f, SND_DataReady);
  node->ProcessInput(&st);
  EXPECT_EQ(Log().Joined(), "Gain.GetInfo Gain.Init Gain.Reset Gain.Execute(45)");
  // Index 63 is the left channel's last frame, and it is read from the vector that was passed in:
  // the effect worked in place up to the end of the channel.
  EXPECT_EQ(data[63], 0.5f) << "the voice's clone carries the new gain";
  EXPECT_EQ(static_cast<sndtestplugins::CSndTestPluginParams*>(params)->gain, 1.0f) << "the bank's object is untouched";
  SndDestroyInsertEffectNode(node);
  EXPECT_EQ(Log().calls.back(), "Gain.Term");
}

TEST_F(EffectNodeTest, BypassResetsOnceAndSwitchingBackDoesNot) {
  CSndInsertEffectNode* node = Make(sndtestplugins::kGainID);
  ASSERT_NE(node, nullptr);
  Log().Clear();
  float gain = 0.25f;
  node->ParamHolder().SetParam(0, &gain, sizeof gain);
  SndPipelineState st;
  std::vector<float> data;
  node->SetBypass(true);
  for (int i = 0; i < 3; ++i) {
    Fill(&st, data, SND_CHANNEL_CONFIG_STEREO, 32, 1.0f, SND_DataReady);
    node->ProcessInput(&st);
    EXPECT_EQ(data[5], 1.0f) << "bypassed: unchanged";
  }
  node->SetBypass(false);
  Fill(&st, data, SND_CHANNEL_CONFIG_STEREO, 32, 1.0f, SND_DataReady);
  node->ProcessInput(&st);
  EXPECT_EQ(data[5], 0.25f);
  // Three bypassed passes leave one Reset, and the pass after them one Execute with no second
  // Reset before it.
  EXPECT_EQ(Log().Joined(), "Gain.Reset Gain.Execute(45)");
  // The instance's effects-bypassed flag bypasses as well.
  instance.bEffectsBypassed = 1;
  Fill(&st, data, SND_CHANNEL_CONFIG_STEREO, 32, 1.0f, SND_DataReady);
  node->ProcessInput(&st);
  EXPECT_EQ(data[5], 1.0f);
  EXPECT_EQ(Log().Count("Gain.Reset"), 2);
  SndDestroyInsertEffectNode(node);
}

TEST_F(EffectNodeTest, BypassedMonoToStereoSpreadsAtMinus3dB) {
  CSndInsertEffectNode* node = Make(sndtestplugins::kMonoToStereoID, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->OutputConfig(), SND_CHANNEL_CONFIG_STEREO);
  SndPipelineState st;
  std::vector<float> data;
  // Not bypassed: the plug-in's own output (v, -v).
  st.buffer.uMaxFrames = 512;
  node->PullOutput(&st);
  Fill(&st, data, SND_CHANNEL_CONFIG_MONO_CENTER, 512, 0.5f, SND_DataReady);
  node->ProcessInput(&st);
  ASSERT_EQ(st.eResult, SND_DataReady);
  EXPECT_EQ(st.buffer.channelConfig, SND_CHANNEL_CONFIG_STEREO);
  EXPECT_EQ(st.buffer.Channel(0)[10], 0.5f);
  // The opposite sign tells the plug-in's output from the bypass spread, which puts the same value
  // on both sides.
  EXPECT_EQ(st.buffer.Channel(1)[10], -0.5f);
  EXPECT_EQ(input.releases, 1) << "the used-up input goes back to the stage below";
  node->ReleaseOutput();

  node->SetBypass(true);
  st.buffer.ResetDescriptor();
  st.buffer.uMaxFrames = 512;
  node->PullOutput(&st);
  Fill(&st, data, SND_CHANNEL_CONFIG_MONO_CENTER, 512, 1.0f, SND_DataReady);
  node->ProcessInput(&st);
  ASSERT_EQ(st.eResult, SND_DataReady);
  ASSERT_EQ(st.buffer.uValidFrames, 512);
  for (uint32_t f = 0; f < 512; ++f) {
    // The input is 1.0, so the sample is the gain itself: 0.7071 on two sides keeps the power at
    // 0.5 + 0.5 = 1. Checking from frame 0 on also rules out a ramp at the switch to bypass.
    ASSERT_EQ(st.buffer.Channel(0)[f], 0.70710677f);
    ASSERT_EQ(st.buffer.Channel(1)[f], 0.70710677f);
  }
  node->ReleaseOutput();
  SndDestroyInsertEffectNode(node);
}

// Bypassed, the input goes through the speaker panning matrix of the two
// layouts: towards stereo, the centre folds in at -3 dB on both sides and
// the low-frequency and back channels have no place; between equal wider
// layouts every channel keeps its speaker.
TEST_F(EffectNodeTest, BypassedEffectsConvertTheLayoutAsTheSpeakerPanningMatrixDoes) {
  const SndChannelConfig k51 = SndStandardChannelConfig(0x3F);  // FL FR C LFE BL BR
  // Powers of two make a stray channel visible: had the low-frequency or a back channel leaked
  // into stereo, the sum would be off by its share of 8, 16 or 32.
  const float in[6] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f};
  // The centre adds 4 * 0.7071 = 2.83 to both sides, so left comes to 3.83 and right to 4.83.
  const float c = 4.0f * 0.70710677f;
  const struct {
    const char* what;
    uint32_t plugin;
    SndChannelConfig out;
    std::vector<float> expected;  // per output channel
  } cases[] = {
      {"5.1 into stereo", sndtestplugins::kMonoToStereoID, SND_CHANNEL_CONFIG_STEREO, {1.0f + c, 2.0f + c}},
      {"5.1 kept", sndtestplugins::kHalfRateID, k51, {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    CSndInsertEffectNode* node = Make(t.plugin, k51);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->OutputConfig(), t.out);
    node->SetBypass(true);
    SndPipelineState st;
    std::vector<float> data;
    st.buffer.uMaxFrames = 256;
    node->PullOutput(&st);
    Fill(&st, data, k51, 256, 0.0f, SND_DataReady);
    for (uint32_t ch = 0; ch < 6; ++ch)
      for (uint32_t f = 0; f < 256; ++f) data[ch * 256 + f] = in[ch];
    node->ProcessInput(&st);
    ASSERT_EQ(st.eResult, SND_DataReady);
    ASSERT_EQ(st.buffer.channelConfig, t.out);
    ASSERT_EQ(st.buffer.uValidFrames, 256);
    for (uint32_t o = 0; o < t.expected.size(); ++o)
      for (uint32_t f = 0; f < 256; f += 51) EXPECT_FLOAT_EQ(st.buffer.Channel(o)[f], t.expected[o]) << o << " " << f;
    node->ReleaseOutput();
    SndDestroyInsertEffectNode(node);
  }
}

// The source's last buffer, shorter than a frame, through a bypassed effect:
// the output holds those frames (padded with silence to a multiple of 16),
// not a whole frame, and the input past them is left alone.
TEST_F(EffectNodeTest, ABypassedEffectPassesOnOnlyTheFramesItHolds) {
  // 96 is already 6 * 16 and stays; 100 rounds up to 7 * 16 = 112, which leaves 12 frames of
  // silence behind the held ones.
  const struct {
    uint16_t held, valid;
  } cases[] = {{96, 96}, {100, 112}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.held);
    CSndInsertEffectNode* node = Make(sndtestplugins::kHalfRateID);
    ASSERT_NE(node, nullptr);
    node->SetBypass(true);
    SndPipelineState st;
    std::vector<float> data;
    st.buffer.uMaxFrames = 512;
    node->PullOutput(&st);
    Fill(&st, data, SND_CHANNEL_CONFIG_STEREO, 512, 7.0f, SND_NoMoreData);  // 7: past the held frames
    for (uint32_t f = 0; f < t.held; ++f) data[f] = data[512 + f] = float(f + 1);
    st.buffer.uValidFrames = t.held;
    node->ProcessInput(&st);
    ASSERT_EQ(st.eResult, SND_NoMoreData);
    ASSERT_EQ(st.buffer.uValidFrames, t.valid);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (uint32_t f = 0; f < t.valid; ++f)
        ASSERT_EQ(st.buffer.Channel(ch)[f], f < t.held ? float(f + 1) : 0.0f) << ch << " " << f;
      // Starts at the padded length, not at the held one: what happens to input frames 100 to 111
      // is left open.
      for (uint32_t f = t.valid; f < 512; ++f) ASSERT_EQ(data[ch * 512 + f], 7.0f) << ch << " " << f;
    }
    node->ReleaseOutput();
    SndDestroyInsertEffectNode(node);
  }
}

// The plug-in averages pairs of input frames, so 256 input frames give 128 output frames and a
// 256-frame output takes two inputs.
TEST_F(EffectNodeTest, RateChangeGathersInputUntilTheOutputIsFull) {
  CSndInsertEffectNode* node = Make(sndtestplugins::kHalfRateID, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_NE(node, nullptr);
  SndPipelineState st;
  std::vector<float> a, b;
  st.buffer.uMaxFrames = 256;
  node->PullOutput(&st);
  ASSERT_EQ(st.eResult, SND_DataNeeded);
  Fill(&st, a, SND_CHANNEL_CONFIG_MONO_CENTER, 256, 0.0f, SND_DataReady);
  for (int i = 0; i < 256; ++i) a[i] = float(i);
  node->ProcessInput(&st);
  EXPECT_EQ(st.eResult, SND_DataNeeded) << "128 of 256 output frames";
  Fill(&st, b, SND_CHANNEL_CONFIG_MONO_CENTER, 256, 0.0f, SND_DataReady);
  for (int i = 0; i < 256; ++i) b[i] = float(256 + i);
  node->ProcessInput(&st);
  ASSERT_EQ(st.eResult, SND_DataReady);
  EXPECT_EQ(st.buffer.Channel(0)[0], 0.5f);
  // The mean of input samples 400 and 401. They lie in the second buffer, which starts at 256, so
  // its output was placed behind the first 128 frames.
  EXPECT_EQ(st.buffer.Channel(0)[200], 400.5f);
  EXPECT_EQ(input.releases, 2);
  node->ReleaseOutput();
  SndDestroyInsertEffectNode(node);
}

TEST_F(EffectNodeTest, ATailIsPulledUntilThePluginEndsIt) {
  float tail = 1500.0f;
  params->SetParam(1, &tail, sizeof tail);
  CSndInsertEffectNode* node = Make(sndtestplugins::kTailID, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_NE(node, nullptr);
  SndPipelineState st;
  std::vector<float> data;
  node->PullOutput(&st);
  Fill(&st, data, SND_CHANNEL_CONFIG_MONO_CENTER, 1024, 0.1f, SND_NoMoreData);  // the source ends
  st.buffer.uValidFrames = 300;
  node->ProcessInput(&st);
  EXPECT_EQ(st.eResult, SND_DataReady);
  // 300 source frames and 724 of tail fill the frame. The tail goes on, so the source's
  // SND_NoMoreData has become SND_DataReady.
  EXPECT_EQ(st.buffer.uValidFrames, 1024);
  EXPECT_EQ(data[299], 0.1f);
  EXPECT_EQ(data[300], 0.5f);
  // The node remembers that its input has ended; the next pull then runs the plug-in itself
  // instead of asking for data.
  EXPECT_TRUE(node->InputFinished());
  node->ReleaseOutput();

  // The next frame the voice hands a buffer without storage: the node makes one.
  st.buffer.ResetDescriptor();
  st.buffer.channelConfig = SND_CHANNEL_CONFIG_MONO_CENTER;
  st.buffer.uMaxFrames = 1024;
  node->PullOutput(&st);
  EXPECT_EQ(st.eResult, SND_NoMoreData);
  // The remaining 776 frames of the tail: 1500 less the 724 already played.
  EXPECT_EQ(st.buffer.uValidFrames, 1500 - 724);
  EXPECT_EQ(static_cast<float*>(st.buffer.pData)[0], 0.5f);
  EXPECT_EQ(Log().Count("Tail.Execute(17)"), 2);
  node->ReleaseOutput();
  SndDestroyInsertEffectNode(node);
}

TEST_F(EffectNodeTest, VirtualVoicesSkipThroughTheEffects) {
  CSndInsertEffectNode* rate = Make(sndtestplugins::kHalfRateID, SND_CHANNEL_CONFIG_MONO_CENTER);
  ASSERT_NE(rate, nullptr);
  // 1024 output frames consume 2048 input frames: two frame sizes below.
  uint32_t frames = 1024;
  EXPECT_EQ(rate->SkipFrames(&frames), SND_DataReady);
  EXPECT_EQ(input.skipped, 2048u);
  // The next 1024 output frames need 2048 more input frames, but the input ends after 1024 of
  // them.
  input.endAt = 2048 + 1024;
  frames = 1024;
  rate->SkipFrames(&frames);
  EXPECT_TRUE(rate->InputFinished());
  EXPECT_EQ(rate->SkipFrames(&frames), SND_NoMoreData);
  EXPECT_EQ(rate->LeaveVirtual(SND_VIRTUAL_FROM_ELAPSED, false), SND_Success);
  rate->EnterVirtual(SND_VIRTUAL_FROM_BEGINNING);  // restarts: finished no more
  EXPECT_FALSE(rate->InputFinished());
  EXPECT_EQ(input.entered, std::vector<uint32_t>{SND_VIRTUAL_FROM_BEGINNING});
  SndDestroyInsertEffectNode(rate);

  CSndInsertEffectNode* gain = Make(sndtestplugins::kGainID);
  ASSERT_NE(gain, nullptr);
  Log().Clear();
  // Resuming keeps the plug-in's state; the jump after it accounts for the single Reset in the
  // log.
  gain->EnterVirtual(SND_VIRTUAL_RESUME);
  gain->EnterVirtual(SND_VIRTUAL_FROM_ELAPSED);
  frames = 256;
  gain->SkipFrames(&frames);
  EXPECT_EQ(Log().Joined(), "Gain.Reset Gain.SkipFrames(256)") << "only a restart or a jump resets";
  SndDestroyInsertEffectNode(gain);
}

TEST_F(EffectNodeTest, ParamsRefuseNullValuesAndUnknownIDs) {
  const float v = 2.0f;
  EXPECT_EQ(params->SetParam(0, nullptr, 4), SND_InvalidParameter);
  EXPECT_EQ(params->SetParam(9, &v, sizeof v), SND_InvalidParameter);
  EXPECT_EQ(static_cast<sndtestplugins::CSndTestPluginParams*>(params)->gain, 1.0f);
  EXPECT_EQ(params->SetParam(0, &v, sizeof v), SND_Success);
  const uint8_t block[8] = {0, 0, 0x40, 0x40, 0, 0, 0x80, 0x3F};  // 3.0, 1.0
  EXPECT_EQ(params->SetParamBlock(block, 8), SND_Success);
  // The block replaces both parameters in ID order, gain first and tail length second.
  EXPECT_EQ(static_cast<sndtestplugins::CSndTestPluginParams*>(params)->gain, 3.0f);
  EXPECT_EQ(static_cast<sndtestplugins::CSndTestPluginParams*>(params)->tailFrames, 1.0f);
}

TEST_F(EffectNodeTest, FailuresLeaveTheSlotEmpty) {
  // Make would overwrite the key, so this case calls the factory itself.
  effect.uPluginKey = sndtestplugins::Key(99);  // not registered
  EXPECT_EQ(SndCreateInsertEffectNode(&effect, 0, &voice, SndAudioFormat::Processing(48000, 0x3102)), nullptr);
  FailAllocations(true);
  EXPECT_EQ(Make(sndtestplugins::kGainID), nullptr);
  FailAllocations(false);
}

}  // namespace
