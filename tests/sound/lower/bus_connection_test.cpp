/*
 * Checks what a voice's connection to a bus reports: its place among the inputs of the bus, its
 * gain matrices and the listeners of its device. CSndBusConnection wraps a CSndVoiceConnection by
 * pointer and reads it at each query, so the tests change the connection after building the
 * context and expect the new answers.
 */
#include <algorithm>

#include "OutputTestSupport.h"
#include "sound/lower/SndBusConnection.h"
#include "sound/lower/SndMixBus.h"

namespace {

// A mix bus of a secondary device that hears listeners 1 and 2.
class BusConnectionTest : public outtest::OutputTest {
 protected:
  // The base set-up comes first because it creates the default pool and the small frame size. The
  // device with type 4 and key 7 is added before the bus and the connection that name it.
  void SetUp() override {
    OutputTest::SetUp();
    SndFillDefaultOutputSettings(&settings);
    ASSERT_EQ(SndCreateMainOutputDevice(&settings, 1, 255, 0), SND_Success);
    ASSERT_EQ(SndAddOutputDevice(&settings, 4, 7, 0b0110, 0), SND_Success);
    bus = CSndMixBus::Create(false);
    ASSERT_EQ(bus->Init(nullptr, SND_CHANNEL_CONFIG_STEREO, SND_CHANNEL_CONFIG_STEREO, 48000, nullptr, 4, 7, nullptr),
              SND_Success);
    connection.deviceType = 4;
    connection.deviceKey = 7;
    connection.outputConfig = SND_CHANNEL_CONFIG_STEREO;
    connection.bus = bus;
  }
  // The base tear-down expects an empty default pool, so the matrices and the bus have to go
  // before it runs.
  void TearDown() override {
    SndReleasePairedBuffer(&connection.matrices);
    CSndMixBus::Destroy(bus);
    OutputTest::TearDown();
  }
  SndOutputSettings settings{};
  CSndMixBus* bus = nullptr;
  CSndVoiceConnection connection{};
};

TEST_F(BusConnectionTest, VoiceConnectionsCountAsInputsOfTheirBus) {
  // This local ends before TearDown destroys the bus, so it is disconnected within the test.
  CSndVoiceConnection other{};
  bus->ConnectInput(&connection);
  bus->ConnectInput(&other);
  EXPECT_EQ(bus->InputCount(), 2u);
  EXPECT_EQ(bus->InputContextOf(&connection), nullptr) << "only a bus with a mixer keeps contexts";
  bus->DisconnectInput(&other);
  bus->DisconnectInput(&connection);
  EXPECT_EQ(bus->InputCount(), 0u);
}

TEST_F(BusConnectionTest, GainMatricesAreZeroUntilComputedThenCopied) {
  CSndBusConnection context(&connection);
  float prev[4], cur[4];
  // The 9s prove that the zeros are written by the call and not left over.
  std::fill(prev, prev + 4, 9.0f);
  std::fill(cur, cur + 4, 9.0f);
  context.GetGainMatrices(prev, cur);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(prev[i] + cur[i], 0.0f) << i;
  ASSERT_EQ(SndAllocPairedBuffer(&connection.matrices, 1, 2), SND_Success);
  connection.matrices.pFirst[0] = 0.5f;
  connection.matrices.pFirst[1] = 0.25f;
  connection.matrices.pSecond[0] = 1.0f;
  connection.matrices.pSecond[1] = 0.0f;
  context.GetGainMatrices(prev, cur);
  // The first matrix of the pair is the current one and the second is the previous one, the
  // reverse of the argument order.
  EXPECT_EQ(cur[0], 0.5f);
  EXPECT_EQ(cur[1], 0.25f);
  EXPECT_EQ(prev[0], 1.0f);
  EXPECT_EQ(prev[1], 0.0f);
}

TEST_F(BusConnectionTest, ListenersAreThoseOfTheConnectionsDevice) {
  CSndBusConnection context(&connection);
  EXPECT_EQ(context.DeviceListeners(), 0b0110u);
  SndListenerGet(2)->position = SndVector{1.0f, 2.0f, 3.0f};
  SndListenerPosition out{};
  struct Case {
    uint32_t mask;
    SNDRESULT result;
  } cases[] = {
      {0b0110, SND_Fail},     // two listeners of the device
      {0b0111, SND_Fail},     // still two once masked
      {0b0001, SND_Fail},     // none of the device's
      {0b0101, SND_Success},  // listener 2 alone once masked
      {0b0100, SND_Success},
  };
  // The mask is cut down to the device's listeners and exactly one must remain: 0b0101 & 0b0110
  // leaves 0b0100, while 0b0001 leaves none.
  for (const Case& k : cases) EXPECT_EQ(context.GetListenerData(k.mask, &out), k.result) << k.mask;
  EXPECT_EQ(out.position.z, 3.0f);
  // Without a voice behind it, the voice's queries answer empty.
  EXPECT_EQ(context.CountRays(), 0u);
  SndPluginRay ray;
  EXPECT_EQ(context.GetRay(0, &ray), SND_Fail);
  EXPECT_EQ(context.GetListenerMask(), 0u);
  EXPECT_EQ(context.GetGameObjectID(), SND_INVALID_GAME_OBJECT);
  EXPECT_EQ(context.GetVoiceInformation(), static_cast<SND::ISndPluginEmitterInfo*>(&context));
  // A connection to an unknown device hears every listener.
  connection.deviceKey = 99;
  EXPECT_EQ(context.DeviceListeners(), 0xFFu);
}

}  // namespace
