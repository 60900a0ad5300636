// The audio session's record of calls and its interruptions, and the pull
// and null units.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/audio/OutputUnit.h"
#include "platform/audio/Session.h"

using namespace audio;

namespace {

// The session is one object shared by the whole process. Resetting it on both sides keeps a test
// from seeing earlier calls or an earlier initialization.
struct SessionTest : ::testing::Test {
    void SetUp() override { Session::shared().reset(); }
    void TearDown() override { Session::shared().reset(); }
};

// The session hands back the data pointer given to initialize, here the test's list of states.
void onInterruption(void* data, uint32_t state) { static_cast<std::vector<uint32_t>*>(data)->push_back(state); }

}  // namespace

TEST_F(SessionTest, RecordsCallsAnswersSuccessAndReportsNoInput) {
    auto& s = Session::shared();
    std::vector<uint32_t> states;
    EXPECT_EQ(s.initialize(&onInterruption, &states), kNoError);
    // A refused second initialization is still recorded, which is why the first setProperty is
    // found at index 2 of the calls below.
    EXPECT_EQ(s.initialize(&onInterruption, &states), kAlreadyInitialized);
    uint32_t category = kCategoryAmbient;
    EXPECT_EQ(s.setProperty(kPropertyCategory, sizeof category, &category), kNoError);
    double rate = 48000;
    EXPECT_EQ(s.setProperty(kPropertySampleRate, sizeof rate, &rate), kNoError);
    EXPECT_EQ(s.setActive(true), kNoError);
    EXPECT_TRUE(s.active());

    uint32_t value = 0, size = sizeof value;
    EXPECT_EQ(s.getProperty(kPropertyCategory, &size, &value), kNoError);
    EXPECT_EQ(value, kCategoryAmbient);
    // A value other than 0 beforehand shows that the call really wrote its answer.
    value = 7;
    EXPECT_EQ(s.getProperty(kPropertyInputAvailable, &size, &value), kNoError);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(s.getProperty(fourCC("zzzz"), &size, &value), kUnknownProperty);

    auto calls = s.calls();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[2].operation, "setProperty");
    EXPECT_EQ(calls[2].property, kPropertyCategory);
    ASSERT_EQ(calls[3].value.size(), sizeof(double));
    // The recorded value is raw bytes, so it is copied into a double rather than read through a
    // cast pointer.
    double recorded;
    std::memcpy(&recorded, calls[3].value.data(), sizeof recorded);
    EXPECT_EQ(recorded, 48000.0);

    EXPECT_TRUE(states.empty());  // never by itself
    s.raiseInterruption(kBeginInterruption);
    s.raiseInterruption(kEndInterruption);
    EXPECT_EQ(states, (std::vector<uint32_t>{kBeginInterruption, kEndInterruption}));
}

namespace {

// Channel c of frame i is (call, c, i) coded as a number.
struct Counter {
    int calls = 0;
    std::vector<int> sizes;
};
// Channel 1, frame 1 of the second call gives 1000 + 100 + 1 = 1101. The call number goes up after
// the samples are written, so the first call counts as 0.
void ramp(void* cookie, float* const* channels, int channelCount, int frames) {
    auto* c = static_cast<Counter*>(cookie);
    for (int ch = 0; ch < channelCount; ++ch)
        for (int i = 0; i < frames; ++i) channels[ch][i] = static_cast<float>(c->calls * 1000 + ch * 100 + i);
    c->sizes.push_back(frames);
    ++c->calls;
}

}  // namespace

TEST(PullUnit, RendersInChunksAndInterleavesOnlyWhileRunning) {
    Counter counter;
    // The last number of the format is the most frames asked for in one render: a pull of 6
    // becomes renders of 4 and 2.
    PullUnit unit({48000, 2, 4}, &ramp, &counter);
    auto silent = unit.pull(3);
    // A stopped unit still returns the full length, 3 frames of 2 channels, as zeros and without
    // calling the renderer.
    EXPECT_EQ(silent, std::vector<float>(6, 0.f));
    EXPECT_EQ(counter.calls, 0);

    unit.start();
    auto out = unit.pull(6);
    EXPECT_EQ(counter.sizes, (std::vector<int>{4, 2}));
    EXPECT_EQ(out, (std::vector<float>{0, 100, 1, 101, 2, 102, 3, 103, 1000, 1100, 1001, 1101}));
    unit.stop();
    unit.pull(2);
    EXPECT_EQ(counter.calls, 2);
}

namespace {
struct Waker {
    PullUnit* unit = nullptr;
    std::thread worker;
    std::atomic<bool> done{false};
};
void wakeWorker(void* cookie, float* const*, int, int) {
    auto* w = static_cast<Waker*>(cookie);
    // The wake-up is announced on the rendering thread before the worker exists. Announced from
    // the worker, it could come after the pull had already found nothing to wait for.
    w->unit->beginWakeup();
    w->worker = std::thread([w] {
        // Set before endWakeup, since that call lets the pull return and the test reads the flag
        // right after.
        w->done = true;
        w->unit->endWakeup();
    });
}
}  // namespace

TEST(PullUnit, APullWaitsForTheWakeUpItCaused) {
    Waker waker;
    PullUnit unit({48000, 1, 8}, &wakeWorker, &waker);
    // The unit needs the cookie when it is built, so the pointer back to it can be filled in only
    // now, before the first render uses it.
    waker.unit = &unit;
    unit.start();
    unit.pull(8);
    EXPECT_TRUE(waker.done);  // the pull returned only after the worker's end
    // A std::thread destroyed while still joinable ends the process. The pull of 8 frames fits one
    // render, so there is one worker to join.
    waker.worker.join();
}

TEST(NullUnit, NeverRenders) {
    Counter counter;
    NullUnit unit({44100, 2, 256}, &ramp, &counter);
    // Starting succeeds and the unit reports itself running, although the renderer is never
    // called.
    EXPECT_TRUE(unit.start());
    EXPECT_TRUE(unit.running());
    unit.stop();
    EXPECT_FALSE(unit.running());
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(unit.format().sampleRate, 44100);
}
