#include <algorithm>

#include "LowerTestSupport.h"
#include "sound/lower/SndBusConnection.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndPanningServices.h"

namespace {

using lowertest::LowerTest;

SndOutputDevice g_device;
SndOutputDevice* FindDevice(uint32_t type, uint32_t key) {
  return type == g_device.type && key == g_device.id ? &g_device : nullptr;
}

class BusConnectionTest : public LowerTest {
 protected:
  void SetUp() override {
    LowerTest::SetUp();
    SndOutputDeviceInit(&g_device, 8, 5);
    g_device.listenerMask = 0b0110;
    SndSetOutputDeviceLookup(FindDevice);
    bus = CSndMixBus::Create(false);
    ASSERT_EQ(bus->Init(nullptr, SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, 48000, nullptr, 8, 5, nullptr),
              SND_Success);
  }
  void TearDown() override {
    CSndMixBus::Destroy(bus);
    SndSetOutputDeviceLookup(nullptr);
    SndOutputDeviceTerm(&g_device);
    LowerTest::TearDown();
  }
  CSndMixBus* bus = nullptr;
};

TEST_F(BusConnectionTest, JoinsAndLeavesItsBusAndStartsFromItsFlags) {
  CSndBusConnection* a = CSndBusConnection::Create(nullptr, nullptr, bus, 8, 5, 0, true, true);
  CSndBusConnection* b = CSndBusConnection::Create(nullptr, nullptr, bus, 8, 5, 3, false, false);
  EXPECT_EQ(bus->InputCount(), 2u);
  EXPECT_EQ(a->flags, SND_CONNECTION_CREATED | SND_CONNECTION_SILENT_BEFORE | SND_CONNECTION_METERED_PATH);
  EXPECT_EQ(b->flags, SND_CONNECTION_CREATED);
  EXPECT_EQ(b->aux, 3);
  // Silent this frame and the last: not mixed; silence moves on each frame.
  a->SetSilent(true);
  EXPECT_FALSE(a->Mixable());
  a->SetSilent(false);
  EXPECT_TRUE(a->Mixable());
  a->EndFrame();
  a->SetSilent(true);
  EXPECT_TRUE(a->Mixable()) << "sounding last frame: mixed once more to fade out";
  CSndBusConnection::Destroy(a);
  EXPECT_EQ(bus->InputCount(), 1u);
  CSndBusConnection::Destroy(b);
  EXPECT_EQ(bus->InputCount(), 0u);
}

TEST_F(BusConnectionTest, GainMatricesAreZeroUntilComputedThenCopied) {
  CSndBusConnection* c = CSndBusConnection::Create(nullptr, nullptr, bus, 8, 5, 0, false, false);
  float prev[8], cur[8];
  std::fill(prev, prev + 8, 9.0f);
  std::fill(cur, cur + 8, 9.0f);
  c->GetGainMatrices(prev, cur);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(prev[i] + cur[i], 0.0f);
  ASSERT_EQ(c->AllocMatrices(2), SND_Success);
  EXPECT_EQ(c->matrix, c->CurrentMatrix());
  EXPECT_EQ(c->matrixFloats, 8u);
  c->CurrentMatrix()[0] = 0.5f;
  c->CurrentMatrix()[5] = 0.25f;
  c->GetGainMatrices(prev, cur);
  EXPECT_EQ(cur[0], 0.5f);
  EXPECT_EQ(cur[5], 0.25f);
  EXPECT_EQ(prev[0], 0.0f);
  c->CommitMatrices();
  c->GetGainMatrices(prev, cur);
  EXPECT_EQ(prev[5], 0.25f);
  CSndBusConnection::Destroy(c);
}

TEST_F(BusConnectionTest, ListenerDataNeedsExactlyOneListenerOfTheDevice) {
  CSndBusConnection* c = CSndBusConnection::Create(nullptr, nullptr, bus, 8, 5, 0, false, false);
  EXPECT_EQ(c->DeviceListeners(), 0b0110u);
  SndListenerGet(2)->position = SndVector{1.0f, 2.0f, 3.0f};
  SndListenerPosition out{};
  struct Case {
    uint32_t mask;
    SNDRESULT result;
  } cases[] = {{0b0110, SND_Fail}, {0b0111, SND_Fail}, {0b0001, SND_Fail}, {0b0101, SND_Success}, {0b0100, SND_Success}};
  for (const Case& k : cases) EXPECT_EQ(c->GetListenerData(k.mask, &out), k.result) << k.mask;
  EXPECT_EQ(out.position.z, 3.0f);
  // No voice behind it: the voice queries answer empty.
  EXPECT_EQ(c->CountRays(), 0u);
  SndPluginRay ray;
  EXPECT_EQ(c->GetRay(0, &ray), SND_Fail);
  EXPECT_EQ(c->GetListenerMask(), 0u);
  EXPECT_EQ(c->GetVoiceInformation(), static_cast<SND::ISndPluginEmitterInfo*>(c));
  CSndBusConnection::Destroy(c);
}

}  // namespace
