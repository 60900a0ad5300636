/*
 * Tests mix buses from the voice input to the metered output without a real bus hierarchy behind
 * them. A table of replaceable functions gives the buses their effects, meter settings, callback
 * and mixer. In a frame, MixVoice adds a voice's buffer through the connection's matrices,
 * ProcessFrame runs effects, volume and metering, a parent may take the result with MixBusInput,
 * and ResetBuffer then readies the bus for the next frame. Plug-ins and the recording mixer share
 * one call log, so order is checked along with samples.
 */
#include <math.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "LowerTestSupport.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/lower/SndBusConnection.h"
#include "sound/lower/SndMixBus.h"
#include "tools/sndtestplugins/SndTestPlugins.h"

namespace {

using sndtestplugins::Log;

// One bus frame. The release tests write the same 1024 out in their expected time constants.
constexpr uint32_t kFrames = 1024;

// The bus node a test describes: effects per slot and the meter settings.
struct FakeNode {
  const SndVoiceEffectRecord* effects[4] = {};
  SndBusMeterSettings meter;
  // A start value that none of the expected levels equals, so a publish that never happened would
  // show.
  float published = -1.0f;
};
// Global because the table's functions take a bus and no pointer to the test; SetUp puts a fresh
// one in place for the next test.
FakeNode g_node;

// Answers for all buses alike, so two buses in one test get the same effects. The slot's own
// bypass is reported as off, which leaves SetBypass as the sole source of bypassing here.
const SndVoiceEffectRecord* FakeEffect(CSndBusNode*, uint32_t slot, bool* bypass) {
  *bypass = false;
  return g_node.effects[slot];
}
bool FakeMetered(CSndBusNode*) { return true; }
void FakeMeterSettings(CSndBusNode*, SndBusMeterSettings* out) {
  *out = g_node.meter;
  // A read uses up the flags except 0x10: settings with 0x50 are handed out once in full and from
  // then on with 0x10.
  g_node.meter.uFlags &= 0x10;
}
void FakePublish(CSndBusNode*, float v) { g_node.published = v; }

// A mixer that records its calls and mixes every input at half gain into
// the first channel.
class RecordingMixer : public SND::ISndPluginMixer {
 public:
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("Mixer.Term");
    // The object was built with placement new in memory from the plug-in allocator, so it is
    // destroyed by hand and its block freed through the allocator passed in. No member may be
    // touched after this.
    this->~RecordingMixer();
    a->Free(this);
    return SND_Success;
  }
  SNDRESULT Reset() override {
    Log().Add("Mixer.Reset");
    return SND_Success;
  }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    *out = SndPluginInfo{SND_PLUGIN_TYPE_MIXER, 0, 0, {0, 0}};
    return SND_Success;
  }
  SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndPluginMixerContext* context, SND::ISndPluginParams*,
                 SndAudioFormat* format) override {
    Log().Add("Mixer.Init(" + std::to_string(format->NumChannels()) + ")");
    m_context = context;
    return SND_Success;
  }
  void InputAdded(SND::ISndPluginMixerInputContext*) override { Log().Add("Mixer.InputAdded"); }
  void InputRemoved(SND::ISndPluginMixerInputContext*) override { Log().Add("Mixer.InputRemoved"); }
  void MixInput(SND::ISndPluginMixerInputContext* input, float g0, float g1, SndAudioBuffer* in,
                SndAudioBuffer* mix) override {
    // The number in the log is the input buffer's state.
    Log().Add("Mixer.MixInput(" + std::to_string(in->eState) + ")");
    EXPECT_NE(input->GetVoiceInformation(), nullptr);
    // Fills just the first channel, and at half gain, so a test can tell this mix from the
    // built-in one. The length comes from the mix buffer, hence the input must hold that many
    // frames.
    m_context->MixChannel(in->Channel(0), mix->Channel(0), 0.5f * g0, 0.5f * g1, mix->uMaxFrames);
  }
  void AllInputsMixed(SndAudioBuffer*) override { Log().Add("Mixer.AllInputsMixed"); }
  void EffectsDone(SndAudioBuffer*, SND::ISndPluginMeter* meter) override {
    Log().Add(std::string("Mixer.EffectsDone(") + (meter ? "meter" : "none") + ")");
  }

 private:
  SND::ISndPluginMixerContext* m_context = nullptr;
};
void* CreateMixer(SND::ISndPluginMemAlloc* a) {
  void* p = a->Malloc(sizeof(RecordingMixer));
  return p ? new (p) RecordingMixer() : nullptr;
}
// The key has to match the one SetUp registers, or the bus would find no mixer behind it.
SndVoiceEffectRecord g_mixerRecord{SndPluginKey(SND_PLUGIN_TYPE_MIXER, 64, 9), nullptr, 90};
bool FakeHasMixer(CSndBusNode*) { return true; }
const SndVoiceEffectRecord* FakeMixer(CSndBusNode*) { return &g_mixerRecord; }

// The same 55 that FakeBusID returns, which is what ties the callback to the bus.
bool FakeHasCallback(uint32_t busID) { return busID == 55; }
uint32_t FakeBusID(CSndBusNode*) { return 55; }
int g_callbacks = 0;
// Volume and matrix are changed through the record's pointers, and the test then finds the new
// values on the bus. Matrix entry 1 is left input to right output.
bool FakeCallback(uint32_t, SndBusCallbackRecord* r) {
  ++g_callbacks;
  EXPECT_EQ(r->iReserved1, -1);
  EXPECT_NE(r->pBus, nullptr);
  *r->pVolume = 0.5f;      // the callback turns the bus down
  r->pMatrix[1] = 0.25f;   // and sends some left to the right
  return true;
}

class MixBusTest : public lowertest::TestPluginsTest {
 protected:
  void SetUp() override {
    TestPluginsTest::SetUp();
    ASSERT_EQ(SND::SoundEngine::RegisterPlugin(SND_PLUGIN_TYPE_MIXER, 64, 9, CreateMixer,
                                               sndtestplugins::CreateParams),
              SND_Success);
    g_node = FakeNode{};
    ops = SndBusContextDefaultOps();
    ops.getEffect = FakeEffect;
    ops.isMetered = FakeMetered;
    ops.readMeterSettings = FakeMeterSettings;
    ops.publishMeterValue = FakePublish;
    // The table is installed by address: tests swap in more functions after this point and these
    // take effect. It must stay alive until TearDown clears it.
    SndSetBusContextOps(&ops);
  }
  // Connections go first, since disconnecting calls into the bus, then the buses, and the table
  // last. Disconnect removes the entry from the list, which is why the loop asks for the back
  // element anew.
  void TearDown() override {
    while (!connections.empty()) Disconnect(connections.back());
    for (CSndMixBus* b : buses) CSndMixBus::Destroy(b);
    SndSetBusContextOps(nullptr);
    TestPluginsTest::TearDown();
  }

  CSndMixBus* MakeBus(SndChannelConfig config = SND_CHANNEL_CONFIG_STEREO,
                      SndChannelConfig parent = SND_CHANNEL_CONFIG_STEREO, bool metered = false) {
    CSndMixBus* bus = CSndMixBus::Create(metered);
    EXPECT_NE(bus, nullptr);
    EXPECT_EQ(bus->Init(nullptr, config, parent, 48000, nullptr, SND_MAIN_DEVICE_TYPE, 0, nullptr), SND_Success);
    // Listed for TearDown, which destroys it; a test that destroys a bus itself has to take it off
    // the list.
    buses.push_back(bus);
    return bus;
  }
  // A voice connection whose current and previous matrices are `gains`
  // (one row of the bus's channels per voice channel), joined to the bus.
  CSndVoiceConnection* Connect(CSndMixBus* bus, uint32_t voiceChannels, const std::vector<float>& gains) {
    auto* c = new CSndVoiceConnection{};
    c->bus = bus;
    c->outputConfig = bus->ChannelConfig();
    const uint32_t outs = SndChannelCount(bus->ChannelConfig());
    EXPECT_EQ(SndAllocPairedBuffer(&c->matrices, voiceChannels, outs), SND_Success);
    // Rows in the matrix may be padded while `gains` is packed, so the two need different strides:
    // for two channels the second row starts at gains[2] but at pFirst[stride].
    const uint32_t stride = SndPairedRowStride(outs);
    for (uint32_t i = 0; i < voiceChannels; ++i)
      for (uint32_t o = 0; o < outs; ++o)
        c->matrices.pFirst[i * stride + o] = c->matrices.pSecond[i * stride + o] = gains[i * outs + o];
    // Comes last: joining can already notify a mixer plug-in, so matrices and layout are put in
    // place before it.
    bus->ConnectInput(c);
    connections.push_back(c);
    return c;
  }
  // The bus lets go of the connection before its matrices are released and the object is deleted;
  // the list entry is dropped by pointer value alone.
  void Disconnect(CSndVoiceConnection* c) {
    c->bus->DisconnectInput(c);
    SndReleasePairedBuffer(&c->matrices);
    delete c;
    connections.erase(std::find(connections.begin(), connections.end(), c));
  }
  // The voice's pulled buffer: channel c, frame f = fn(c, f).
  template <class Fn>
  void Pull(SndPipelineState* st, std::vector<float>& data, SndChannelConfig config, Fn fn) {
    // `data` backs the buffer without a copy and must live until the mix is done. Channel c starts
    // at index c * 1024.
    const uint32_t channels = SndChannelCount(config);
    data.assign(size_t(channels) * kFrames, 0.0f);
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t f = 0; f < kFrames; ++f) data[c * kFrames + f] = fn(c, f);
    st->buffer.ResetDescriptor();
    st->buffer.pData = data.data();
    st->buffer.channelConfig = config;
    st->buffer.uMaxFrames = st->buffer.uValidFrames = kFrames;
    st->eResult = SND_DataReady;
  }
  // One frame: the voice mixed at unit gains, the bus processed.
  SndPipelineBuffer* Frame(CSndMixBus* bus, CSndVoiceConnection* c, SndChannelConfig voiceConfig, float value) {
    // The voice's samples die on return; what comes back is the bus's own buffer, which the tests
    // read before they call ResetBuffer.
    SndPipelineState st;
    std::vector<float> data;
    Pull(&st, data, voiceConfig, [&](uint32_t, uint32_t) { return value; });
    bus->MixVoice(&st, c, 1.0f, 1.0f);
    SndPipelineBuffer* out = nullptr;
    bus->ProcessFrame(&out);
    return out;
  }

  SndBusContextOps ops;
  std::vector<CSndMixBus*> buses;
  std::vector<CSndVoiceConnection*> connections;
};

TEST_F(MixBusTest, BypassAllResetsEachEffectOnceAndSkipsThemWhileSet) {
  auto* p = static_cast<sndtestplugins::CSndTestPluginParams*>(params);
  p->gain = 0.5f;
  SndVoiceEffectRecord gain{sndtestplugins::Key(sndtestplugins::kGainID), params, 77};
  // One record in two slots makes two plug-in instances, hence two of each call in the first row
  // of the log and a gain of 0.5 * 0.5 = 0.25.
  g_node.effects[0] = &gain;
  g_node.effects[2] = &gain;
  CSndMixBus* bus = MakeBus();
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});
  EXPECT_EQ(Log().Joined(), "") << "effects come with the first mix";

  // The steps run in order on one bus, so a row's expected calls depend on the row before: bit
  // 0x10 bypasses both effects and resets them once on the way in, a second frame with it logs
  // nothing, and going back to 0x00 executes without a reset.
  struct Step {
    uint32_t bypassBits;
    const char* calls;
    float sample;
  } steps[] = {
      {0x00, "Gain.GetInfo Gain.Init Gain.Reset Gain.GetInfo Gain.Init Gain.Reset Gain.Execute(45) Gain.Execute(45)",
       0.25f},
      {0x10, "Gain.Reset Gain.Reset", 1.0f},
      {0x10, "", 1.0f},
      {0x00, "Gain.Execute(45) Gain.Execute(45)", 0.25f},
      {0x01, "Gain.Reset Gain.Execute(45)", 0.5f},  // slot 0 alone: reset once, slot 2 runs
      {0x01, "Gain.Execute(45)", 0.5f},
  };
  for (const Step& s : steps) {
    // The mask covers the bypass-all bit as well as the lower bits, so a step replaces the setting
    // of the step before instead of adding to it.
    bus->SetBypass(s.bypassBits, 0x1F);
    Log().Clear();
    SndPipelineBuffer* out = Frame(bus, c, SND_CHANNEL_CONFIG_STEREO, 1.0f);
    EXPECT_EQ(Log().Joined(), s.calls) << "bypass bits " << s.bypassBits;
    EXPECT_FLOAT_EQ(out->Channel(1)[kFrames - 1], s.sample) << "bypass bits " << s.bypassBits;
    bus->ResetBuffer();
  }
  CSndMixBus::Destroy(bus);
  buses.clear();
  EXPECT_EQ(Log().Count("Gain.Term"), 2);
}

TEST_F(MixBusTest, EffectsThatCannotRunOnABusLeaveTheirSlotEmptyAndTheBusMixes) {
  // Out of place (it would need a second buffer), and a key nobody registered.
  SndVoiceEffectRecord outOfPlace{sndtestplugins::Key(sndtestplugins::kMonoToStereoID), params, 5};
  SndVoiceEffectRecord unknown{sndtestplugins::Key(200), params, 6};
  g_node.effects[1] = &outOfPlace;
  g_node.effects[3] = &unknown;
  CSndMixBus* bus = MakeBus();
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});
  SndPipelineBuffer* out = Frame(bus, c, SND_CHANNEL_CONFIG_STEREO, 0.75f);
  EXPECT_EQ(bus->SlotPlugin(1), nullptr);
  EXPECT_EQ(bus->SlotPlugin(3), nullptr);
  // The plug-in is turned down before Init, so none is logged, yet its object still has to be
  // released.
  EXPECT_EQ(Log().Count("MonoToStereo.Init"), 0);
  EXPECT_EQ(Log().Count("MonoToStereo.Term"), 1) << "the refused plug-in is released";
  EXPECT_EQ(out->Channel(0)[10], 0.75f);
}

TEST_F(MixBusTest, BusCallbackShapesVolumeAndMatrixEveryFrame) {
  ops.hasCallback = FakeHasCallback;
  ops.getID = FakeBusID;
  ops.invokeCallback = FakeCallback;
  // The counter is global and not among the things SetUp resets.
  g_callbacks = 0;
  CSndMixBus* bus = MakeBus();
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});
  for (int frame = 1; frame <= 3; ++frame) {
    SndPipelineBuffer* out = Frame(bus, c, SND_CHANNEL_CONFIG_STEREO, 1.0f);
    EXPECT_EQ(g_callbacks, frame);
    EXPECT_EQ(out->fEndGain, 0.5f);
    EXPECT_EQ(out->fStartGain, 0.5f) << "the first frame does not ramp, later ones keep the callback's value";
    EXPECT_EQ(bus->CurrentMatrix()[1], 0.25f);
    EXPECT_EQ(bus->CurrentMatrix()[0], 1.0f) << "recomputed before the callback each frame";
    bus->ResetBuffer();
  }
}

TEST_F(MixBusTest, VoicesSeeTheBusesThroughTheirTable) {
  const SndVoiceBusOps& v = SndMixBusVoiceOps();
  // A ratio of 2 gives the factor 1 - 1/2 = 0.5 checked below.
  g_node.meter = SndBusMeterSettings{-12.0f, 2.0f, 0.0f, 0x10};
  CSndMixBus* plain = MakeBus();
  CSndMixBus* metered = MakeBus(SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, true);
  metered->SetParent(plain, SND_CHANNEL_CONFIG_STEREO);
  plain->SetOwnDb(-6.0f);
  // Takes the level from above and adds the bus's own -6 dB. The parent goes first because the
  // child is then given the parent's sum.
  plain->SetAccumulatedDb(0.0f);
  metered->SetAccumulatedDb(plain->AccumulatedDb());
  EXPECT_EQ(v.parent(metered), plain);
  EXPECT_EQ(v.linearGain(metered), SndFastDbToLinear(-6.0f));
  SndMeteredBusValues mv;
  // A bus created without metering has no values to give, and the call says so by returning false.
  EXPECT_FALSE(v.meterValues(plain, &mv));
  ASSERT_TRUE(v.meterValues(metered, &mv));
  EXPECT_EQ(mv.accumulatedDb, -6.0f);
  EXPECT_EQ(mv.thresholdDb, -12.0f);
  EXPECT_EQ(mv.ratioFactor, 0.5f);
  v.raisePeak(metered, -3.0f);
  v.raisePeak(metered, -9.0f);
  EXPECT_EQ(metered->MeterPeak(), -3.0f) << "the loudest voice of the frame";
  CSndVoiceConnection c{};
  v.connectInput(metered, &c);
  EXPECT_EQ(metered->InputCount(), 1u);
  v.disconnectInput(metered, &c);
  EXPECT_EQ(metered->InputCount(), 0u);
  EXPECT_EQ(v.channelConfig(metered), SND_CHANNEL_CONFIG_STEREO);
}

TEST_F(MixBusTest, VoiceMatrixRampsFromPreviousToCurrentGains) {
  CSndMixBus* bus = MakeBus();
  CSndVoiceConnection* c = Connect(bus, 1, {0.0f, 0.0f});
  // pFirst holds the gains to reach and pSecond, still zero, those of the frame before.
  c->matrices.pFirst[0] = 1.0f;
  c->matrices.pFirst[1] = 0.5f;
  SndPipelineState st;
  std::vector<float> data;
  Pull(&st, data, SND_CHANNEL_CONFIG_MONO_CENTER, [](uint32_t, uint32_t) { return 1.0f; });
  EXPECT_EQ(bus->MixVoice(&st, c, 0.5f, 1.0f), kFrames);
  // The voice's gains are noted on its buffer; the expected samples below follow the matrix ramp
  // alone.
  EXPECT_EQ(st.buffer.fStartGain, 0.5f);
  EXPECT_EQ(st.buffer.fEndGain, 1.0f);
  const SndPipelineBuffer& b = bus->Buffer();
  for (uint32_t f : {0u, 1u, 512u, 1023u}) {
    // Frame f gets f/1024 of the way: frame 512 has half the target, and frame 1023 is just short
    // of it, the target itself falling on the next frame's first sample.
    const double t = double(f) / kFrames;
    EXPECT_NEAR(b.Channel(0)[f], t * 1.0, 1e-5) << f;
    EXPECT_NEAR(b.Channel(1)[f], t * 0.5, 1e-5) << f;
  }
  EXPECT_EQ(bus->State(), SND_MIXBUS_MIXED);
  EXPECT_EQ(b.eState, SND_DataReady);
}

TEST_F(MixBusTest, ShortInputIsZeroExtendedAndEmptyInputMixesNothing) {
  CSndMixBus* bus = MakeBus();
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});
  SndPipelineState st;
  std::vector<float> data;
  Pull(&st, data, SND_CHANNEL_CONFIG_STEREO, [](uint32_t, uint32_t) { return 1.0f; });
  // With no valid frames the bus is not even marked as mixed.
  st.buffer.uValidFrames = 0;
  EXPECT_EQ(bus->MixVoice(&st, c, 1.0f, 1.0f), 0u);
  EXPECT_EQ(bus->State(), SND_MIXBUS_IDLE);
  // The vector still holds 1.0 from frame 100 on, so anything read past the valid part would show.
  st.buffer.uValidFrames = 100;
  EXPECT_EQ(bus->MixVoice(&st, c, 1.0f, 1.0f), 100u);
  EXPECT_EQ(bus->Buffer().Channel(0)[99], 1.0f);
  EXPECT_EQ(bus->Buffer().Channel(0)[100], 0.0f) << "the stale tail of the input is not mixed";
  EXPECT_EQ(bus->Buffer().uValidFrames, kFrames);
}

TEST_F(MixBusTest, ChildBusMixesChannelToChannelWithItsVolumeRamp) {
  CSndMixBus* parent = MakeBus();
  CSndMixBus* child = MakeBus();
  child->SetParent(parent, SND_CHANNEL_CONFIG_STEREO);
  CSndVoiceConnection* c = Connect(child, 2, {1, 0, 0, 1});
  // First frame: no ramp even though the volume is not 1.
  child->SetOwnDb(-6.0f);
  SndPipelineBuffer* out = Frame(child, c, SND_CHANNEL_CONFIG_STEREO, 1.0f);
  const float g6 = SndFastDbToLinear(-6.0f);
  EXPECT_EQ(out->fStartGain, g6);
  EXPECT_EQ(out->fEndGain, g6);
  child->ResetBuffer();
  // Second frame: the volume moves to 0 dB across the frame.
  child->SetOwnDb(0.0f);
  out = Frame(child, c, SND_CHANNEL_CONFIG_STEREO, 1.0f);
  // The ramp starts where the last frame ended, so the volume does not jump at the frame border.
  EXPECT_EQ(out->fStartGain, g6);
  EXPECT_EQ(out->fEndGain, SndFastDbToLinear(0.0f));
  // The child's buffer carries its two gains along, and the ramp goes onto the samples when the
  // parent mixes them. At frame 256 that is a quarter of the way from 0.5 to 1, about 0.63.
  parent->MixBusInput(out, child);
  for (uint32_t f : {0u, 256u, 1023u})
    for (uint32_t ch = 0; ch < 2; ++ch)
      EXPECT_NEAR(parent->Buffer().Channel(ch)[f], g6 + (out->fEndGain - g6) * f / double(kFrames), 1e-5);
  // The first reset follows a frame with input and keeps the bus mixed; the second finds no input
  // since then and lets it go idle.
  child->ResetBuffer();
  EXPECT_EQ(child->State(), SND_MIXBUS_MIXED);
  child->ResetBuffer();
  EXPECT_EQ(child->State(), SND_MIXBUS_IDLE) << "a frame without input leaves the bus idle";
}

TEST_F(MixBusTest, MonoBusIntoStereoParentGoesThroughItsPanningMatrix) {
  CSndMixBus* parent = MakeBus();
  CSndMixBus* child = MakeBus(SND_CHANNEL_CONFIG_MONO_CENTER, SND_CHANNEL_CONFIG_STEREO);
  child->SetParent(parent, SND_CHANNEL_CONFIG_STEREO);
  CSndVoiceConnection* c = Connect(child, 1, {1});
  child->SetPanValue(1.0f, 64);
  child->SetPanValue(100.0f, 20);  // hard right
  SndPipelineBuffer* out = Frame(child, c, SND_CHANNEL_CONFIG_MONO_CENTER, 0.5f);
  EXPECT_EQ(child->CurrentMatrix()[0], 0.0f);
  EXPECT_EQ(child->CurrentMatrix()[1], 1.0f);
  parent->MixBusInput(out, child);
  // The input of 0.5 is multiplied by matrix entry 0 or 1. One gain is enough to predict frame 700
  // because a bus's first frame has no ramp.
  EXPECT_NEAR(parent->Buffer().Channel(0)[700], 0.0f, 1e-6);
  EXPECT_NEAR(parent->Buffer().Channel(1)[700], 0.5f * out->fEndGain, 1e-6);
}

TEST_F(MixBusTest, MixerPluginMixesInPlaceOfTheBuiltInMixAndSeesEveryHook) {
  ops.hasMixerPlugin = FakeHasMixer;
  ops.getMixerPlugin = FakeMixer;
  CSndMixBus* bus = MakeBus();
  EXPECT_EQ(Log().Joined(), "") << "the mixer comes with the first input";
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});
  EXPECT_EQ(Log().Joined(), "Mixer.Init(2) Mixer.Reset Mixer.InputAdded");
  Log().Clear();
  // Metering is requested so that EffectsDone receives a meter, which the log shows.
  bus->SetMeterFlags(SND_METER_PEAK);
  SndPipelineBuffer* out = Frame(bus, c, SND_CHANNEL_CONFIG_STEREO, 1.0f);
  EXPECT_EQ(Log().Joined(), "Mixer.MixInput(45) Mixer.AllInputsMixed Mixer.EffectsDone(meter)");
  EXPECT_FLOAT_EQ(out->Channel(0)[500], 0.5f);
  EXPECT_EQ(out->Channel(1)[500], 0.0f) << "the built-in matrix mix did not run";
  Log().Clear();
  Disconnect(c);
  EXPECT_EQ(Log().Joined(), "Mixer.InputRemoved");
  CSndMixBus::Destroy(bus);
  // The bus is gone already, so TearDown must not find it in the list.
  buses.clear();
  EXPECT_EQ(Log().Count("Mixer.Term"), 1);
}

// --- meter ---------------------------------------------------------------------

double SineAt(uint32_t c, uint32_t n) {
  // 12 kHz at 48 kHz, a quarter period off the sample grid: the samples
  // peak at 0.707 x amplitude, the signal between them at the amplitude.
  const double amp = c == 0 ? 0.5 : 0.25;
  // One sample step is a quarter period, so the same four phases repeat. With the extra 0.1 the
  // largest sample is sin(0.885), about 0.774 of the amplitude, and the true peak lies about 1.29
  // times higher, above the 1.2 asked for below.
  return amp * sin(2.0 * M_PI * 12000.0 * n / 48000.0 + M_PI / 4.0 + 0.1);
}

struct BiquadD {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // The coefficients are expected to be divided by a0 already, so the feedback has no leading
  // factor. The histories shift only after y is computed, the older value first.
  double Run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

TEST_F(MixBusTest, MeterMatchesADoublePrecisionModel) {
  CSndMixBus* bus = MakeBus();
  bus->SetMeterFlags(SND_METER_PEAK | SND_METER_RMS | SND_METER_TRUE_PEAK | SND_METER_K_POWER);
  ASSERT_NE(bus->Meter(), nullptr);
  CSndVoiceConnection* c = Connect(bus, 2, {1, 0, 0, 1});

  // Model: the same sine through the published four-phase filter and the
  // K-weighting stages, in doubles, carried across frames.
  std::vector<double> history[2] = {std::vector<double>(12, 0.0), std::vector<double>(12, 0.0)};
  const double fs = 48000.0;
  BiquadD shelf[2], hp[2];
  for (int ch = 0; ch < 2; ++ch) {
    const double A = 1.2589254, w0 = 9443.0 / fs, cw = cos(w0), s2a = sin(w0) * 0.70422537 * 2.2440369;
    const double a0 = (A + 1) - (A - 1) * cw + s2a;
    shelf[ch] = {A * ((A + 1) + (A - 1) * cw + s2a) / a0, -2 * A * ((A - 1) + (A + 1) * cw) / a0,
                 A * ((A + 1) + (A - 1) * cw - s2a) / a0, 2 * ((A - 1) - (A + 1) * cw) / a0,
                 ((A + 1) - (A - 1) * cw - s2a) / a0};
    const double wh = 238.761 / fs, ch2 = cos(wh), al = sin(wh), h0 = 1 + al;
    hp[ch] = {(1 + ch2) / 2 / h0, -(1 + ch2) / h0, (1 + ch2) / 2 / h0, -2 * ch2 / h0, (1 - al) / h0};
  }
  // Filter states and tap histories live outside this loop, so an error at a frame border would
  // show in the second and third frames.
  for (uint32_t frame = 0; frame < 3; ++frame) {
    SndPipelineState st;
    std::vector<float> data;
    Pull(&st, data, SND_CHANNEL_CONFIG_STEREO,
         [&](uint32_t ch, uint32_t f) { return float(SineAt(ch, frame * kFrames + f)); });
    bus->MixVoice(&st, c, 1.0f, 1.0f);
    bus->ProcessFrame(nullptr);
    // The model measures the unscaled samples, so the bus volume and a fixed factor go onto its
    // results afterwards: once for levels, squared for power.
    const double g = double(bus->CurrentVolume()) * 1.0009619;
    double kSum = 0.0;
    for (uint32_t ch = 0; ch < 2; ++ch) {
      double peak = 0, sum = 0, tp = 0;
      for (uint32_t f = 0; f < kFrames; ++f) {
        const double x = double(data[ch * kFrames + f]);
        peak = fmax(peak, fabs(x));
        sum += x * x;
        // The newest sample ends up at index 11, so tap k meets the sample k steps back.
        history[ch].erase(history[ch].begin());
        history[ch].push_back(x);
        for (int p = 0; p < 4; ++p) {
          double y = 0;
          for (int k = 0; k < 12; ++k) y += double(CSndBusMeter::kTruePeakTaps[p][k]) * history[ch][11 - k];
          tp = fmax(tp, fabs(y));
        }
        const double kw = hp[ch].Run(shelf[ch].Run(x));
        // Runs over both channels, while the division below is by frames alone: the power is the
        // sum of the channels' mean squares, not their average.
        kSum += kw * kw;
      }
      CSndBusMeter* m = bus->Meter();
      EXPECT_NEAR(m->GetPeak()[ch], peak * g, 1e-6) << frame;
      EXPECT_NEAR(m->GetRMS()[ch], sqrt(sum / kFrames) * g, 1e-5) << frame;
      EXPECT_NEAR(m->GetTruePeak()[ch], tp * g, 1e-5) << frame;
      if (frame == 2) EXPECT_GT(tp, peak * 1.2) << "the peak between samples is found";
    }
    EXPECT_NEAR(bus->Meter()->GetKPower() / (g * g * kSum / kFrames), 1.0, 1e-3) << frame;
    bus->ResetBuffer();
  }
  // A frame that mixed nothing clears the results.
  bus->ProcessFrame(nullptr);
  EXPECT_EQ(bus->Meter()->GetPeak()[0], 0.0f);
  EXPECT_EQ(bus->Meter()->GetKPower(), 0.0f);
}

TEST_F(MixBusTest, TruePeakFilterIsTheSymmetricPublishedInterpolator) {
  // The last two phases mirror the first two; every phase passes direct
  // current within 3 % (the published taps sum to 1.0016 and 0.9730).
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(CSndBusMeter::kTruePeakTaps[p][k], CSndBusMeter::kTruePeakTaps[3 - p][11 - k]) << p << " " << k;
  for (int p = 0; p < 4; ++p) {
    double sum = 0;
    for (int k = 0; k < 12; ++k) sum += CSndBusMeter::kTruePeakTaps[p][k];
    EXPECT_NEAR(sum, 1.0, 0.03) << p;
  }
  // The symmetry would also hold with the phases in opposite order; this one tap fixes the
  // orientation of the table.
  EXPECT_EQ(CSndBusMeter::kTruePeakTaps[0][6], 0.97216796875f);
}

// --- meter-driven value --------------------------------------------------------

TEST_F(MixBusTest, RatiosBelowOneOrNotANumberMeanNoCompression) {
  // The factor is 1 - 1/ratio, so 4 gives 0.75 and 1 gives 0. Ratios below 1, negative ones and
  // NaN end at 0 too, where the formula would give a negative factor, one above 1, or no finite
  // number.
  struct Case {
    float ratio;
    float factor;
  } cases[] = {{0.0f, 0.0f}, {0.005f, 0.0f}, {NAN, 0.0f}, {-3.0f, 0.0f}, {1.0f, 0.0f}, {4.0f, 0.75f}};
  for (const Case& k : cases) {
    g_node.meter = SndBusMeterSettings{-20.0f, k.ratio, 0.0f, 0x10};
    CSndMixBus* bus = MakeBus(SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, true);
    ASSERT_TRUE(bus->IsMetered());
    EXPECT_EQ(bus->MeterRatioFactor(), k.factor) << k.ratio;
    bus->SetAccumulatedDb(0.0f);
    bus->ReportPeak(-2.0f);  // 18 dB over the threshold
    // Adds a flag that the fake drops again after one read; the factor has to come out the same
    // after the update.
    g_node.meter.uFlags = 0x50;
    bus->UpdateMeterDrivenValue();
    EXPECT_EQ(bus->MeterRatioFactor(), k.factor) << k.ratio;
    // The peak is -2 + 20 = 18 dB over: with a factor of 0.75 the level becomes -20 + 13.5 = -6.5,
    // and with 0 it stays at the threshold.
    const float expected = -20.0f + k.factor * 18.0f;
    EXPECT_FLOAT_EQ(bus->MeterSmoothed(), expected) << k.ratio;
    EXPECT_TRUE(isfinite(bus->MeterOutputLevel())) << k.ratio;
    EXPECT_TRUE(isfinite(SndFastDbToLinear(bus->MeterOutputLevel()))) << k.ratio;
    EXPECT_EQ(g_node.published, expected);
    EXPECT_EQ(bus->MeterPeak(), -4096.0f) << "the peak restarts every frame";
  }
}

TEST_F(MixBusTest, MeterDrivenValueReleasesSlowlyAndKeepsTheBusAlive) {
  g_node.meter = SndBusMeterSettings{-20.0f, 4.0f, 0.5f, 0x10};
  CSndMixBus* bus = MakeBus(SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, true);
  // The share of the old value kept per frame: 1024 frames against a release of 24000 give
  // exp(-0.0427), about 0.958.
  const float k = expf(-1024.0f / (0.5f * 48000.0f));
  EXPECT_FLOAT_EQ(bus->MeterRelease(), k);
  bus->SetAccumulatedDb(0.0f);
  bus->ReportPeak(0.0f);
  bus->UpdateMeterDrivenValue();
  // A peak 20 dB over the threshold gives -20 + 0.75 * 20 = -5, reached in one update.
  EXPECT_FLOAT_EQ(bus->MeterSmoothed(), -5.0f) << "attack is instantaneous";
  EXPECT_FALSE(bus->KeepAlive());
  bus->UpdateMeterDrivenValue();  // nothing reported: the target falls to the threshold
  // In numbers 0.958 * -5 + 0.042 * -20, about -5.63.
  EXPECT_FLOAT_EQ(bus->MeterSmoothed(), k * -5.0f + (1 - k) * -20.0f);
  EXPECT_TRUE(bus->KeepAlive()) << "still moving towards its target";
}

// Without the decibel flag the release runs on linear gains: from -5 dB
// towards the threshold of -20 dB it falls as the linear model does, more
// slowly than in decibels.
TEST_F(MixBusTest, MeterDrivenValueReleasesOnLinearGainsWithoutTheDecibelFlag) {
  g_node.meter = SndBusMeterSettings{-20.0f, 4.0f, 0.5f, 0x00};
  CSndMixBus* bus = MakeBus(SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, true);
  ASSERT_TRUE(bus->IsMetered());
  const float k = expf(-1024.0f / (0.5f * 48000.0f));
  ASSERT_FLOAT_EQ(bus->MeterRelease(), k);
  bus->SetAccumulatedDb(0.0f);
  bus->ReportPeak(0.0f);
  bus->UpdateMeterDrivenValue();
  // The tolerance is wider than in the decibel test because the level passes through a linear gain
  // and back.
  EXPECT_NEAR(bus->MeterSmoothed(), -5.0f, 0.05f) << "attack is instantaneous";
  for (int frame = 0; frame < 3; ++frame) {
    // Taken from the bus anew in each round, so small conversion errors do not add up in the
    // model.
    const double before = bus->MeterSmoothed();
    bus->UpdateMeterDrivenValue();
    // 0.1 is the -20 dB threshold as a gain. From -5 dB the first step gives 0.958 * 0.562 + 0.042
    // * 0.1 = 0.543, or -5.30 dB, against -5.63 for the release in decibels.
    const double linear = 20.0 * log10(k * pow(10.0, before / 20.0) + (1.0 - k) * 0.1);
    const double decibels = k * before + (1.0 - k) * -20.0;
    EXPECT_NEAR(bus->MeterSmoothed(), linear, 0.05) << frame;
    EXPECT_GT(bus->MeterSmoothed() - decibels, 0.2) << frame;
  }
}

}  // namespace
