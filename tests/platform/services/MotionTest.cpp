// Motion updates: sampled from the current device on the main run loop at
// the consumer's interval; none on a machine without sensors.

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/Motion.h"

namespace {

class MotionTest : public ::testing::Test {
protected:
    // The current device is shared by the whole process; without this reset an injected one would
    // carry over into the next test.
    void TearDown() override { svc::MotionDevice::setCurrent(nullptr); }
    TestRunLoop loop;
};

}  // namespace

TEST_F(MotionTest, TheLocalDeviceHasNoSensorsAndSendsNothing) {
    svc::Motion motion;
    EXPECT_FALSE(motion.gyroAvailable());
    EXPECT_FALSE(motion.deviceMotionAvailable());
    int samples = 0;
    EXPECT_FALSE(motion.startGyroUpdates([&](const svc::RotationRate&) { ++samples; }));
    EXPECT_FALSE(motion.startDeviceMotionUpdates([&](const svc::Attitude&) { ++samples; }));
    // Advances the loop anyway, to show that a refused start has left no timer behind.
    loop.advance(2);
    EXPECT_EQ(samples, 0);
}

TEST_F(MotionTest, SamplesArriveAtTheRequestedIntervalsUntilStopped) {
    auto device = std::make_shared<svc::InjectedMotionDevice>();
    svc::MotionDevice::setCurrent(device);
    svc::Motion motion;
    motion.setGyroUpdateInterval(0.2);
    motion.setDeviceMotionUpdateInterval(0.5);
    std::vector<double> rates, rolls;
    ASSERT_TRUE(motion.startGyroUpdates([&](const svc::RotationRate& r) { rates.push_back(r.z); }));
    ASSERT_TRUE(motion.startDeviceMotionUpdates([&](const svc::Attitude& a) { rolls.push_back(a.roll); }));
    // The readings are set after the updates start but before the first tick, so each sample must
    // be read at its tick and not at the start.
    device->setRotationRate({0, 0, 0.45});
    device->setAttitude({0.3, 0, 0});
    loop.advance(0.3);
    device->setRotationRate({0, 0, -1});
    // Gyro ticks fall at 0.2, 0.4 and 0.6 seconds. The first sees 0.45, and the other two come
    // after the change to -1 at 0.3. The time now is 0.65, so the 0.5 second attitude timer has
    // fired once.
    loop.advance(0.35);
    EXPECT_EQ(rates, (std::vector<double>{0.45, -1, -1}));
    EXPECT_EQ(rolls, (std::vector<double>{0.3}));
    motion.stopGyroUpdates();
    EXPECT_FALSE(motion.isGyroActive());
    // Runs from 0.65 to 1.65 seconds: attitude ticks at 1.0 and 1.5 bring the rolls to three,
    // while the stopped gyro stays at three.
    loop.advance(1);
    EXPECT_EQ(rates.size(), 3u);
    EXPECT_EQ(rolls.size(), 3u);
}

TEST_F(MotionTest, AMotionThatGoesAwayStopsItsUpdates) {
    svc::MotionDevice::setCurrent(std::make_shared<svc::InjectedMotionDevice>());
    int samples = 0;
    {
        svc::Motion motion;
        motion.startGyroUpdates([&](const svc::RotationRate&) { ++samples; });
        loop.advance(0.25);
    }
    // Both expected samples come from the 0.25 seconds at the default interval inside the scope;
    // this further second must add none, as the motion is destroyed.
    loop.advance(1);
    EXPECT_EQ(samples, 2);
}
