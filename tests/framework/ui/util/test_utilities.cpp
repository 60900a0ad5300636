/*
 * Exercises the debug switches, the argument checks, the stopwatch, the angle and rounding math
 * and the random draws. Much of this works on state shared by the process: the debug manager, the
 * log sink, the current clock and the random source. Each test that changes one of these puts it
 * back, through a reset, a destructor or an explicit call, so the tests don't depend on their
 * order. Log lines are compared by the part that matters and not as a whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace {

// Collects log lines for as long as it lives. The sink holds a pointer to this object, so the
// destructor must take it out before the lines are gone. It installs an empty sink and not the
// previous one, so captures should not be nested.
class LogCapture {
public:
    LogCapture() {
        setLogSink([this](LogLevel, const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { setLogSink({}); }
    std::vector<std::string> lines;
};

TEST(DebugManagerTest, VariablesAreGatedByDebugMode) {
    KTDebugManager& m = KTDebugManager::debugManager();
    m.reset();
    EXPECT_EQ(&m, &KTDebugManager::debugManager());
    EXPECT_FALSE(m.isDebugOn());
    // Passing false lifts the need for debug mode, so an absent value here means that the variable
    // isn't there, not that it is hidden.
    EXPECT_TRUE(m.getDebugValueForVariableRequiresDebugOn("godMode", false).isAbsent());   // no variables yet

    m.setDebugVariableWithValue("godMode", Value(true));
    m.setDebugVariables(Value::dictionary({{"speed", Value(3)}, {"godMode", Value(0)}}));
    // Setting a dictionary merges it into the variables: godMode goes from 0 to 1, while speed,
    // which isn't named here, keeps its 3.
    m.setDebugVariables(Value::dictionary({{"godMode", Value(1)}}));   // a later value replaces
    // With debug mode off the plain getters act as if nothing were set: false for a flag and
    // absent for a value, although both are stored.
    EXPECT_FALSE(m.getDebugBoolForVariable("godMode"));
    EXPECT_TRUE(m.getDebugValueForVariable("speed").isAbsent());
    EXPECT_TRUE(m.getDebugBoolForVariableRequiresDebugOn("godMode", false));
    EXPECT_EQ(m.getDebugValueForVariableRequiresDebugOn("speed", false), Value(3));

    m.setDebugOn(true);
    EXPECT_TRUE(m.mDebugOn());
    EXPECT_TRUE(m.getDebugBoolForVariable("godMode"));
    EXPECT_FALSE(m.getDebugBoolForVariable("missing"));
    EXPECT_EQ(m.getDebugValueForVariable("speed"), Value(3));
    m.reset();
}

TEST(DebugChecksTest, InvalidArgumentsAreLoggedNeverFatal) {
    // Messages are listed in the order they must be logged. An absent string or null array gives
    // two, because the object check speaks first and the check for length or elements follows.
    // Value(0) is a valid object: presence counts, not truth.
    struct Case {
        const char* name;
        bool (*check)(const Value&, bool);
        Value argument;
        bool valid;
        std::vector<std::string> messages;
    } cases[] = {
        {"object absent", KTDebug::objectIsValidShouldFail, Value(), false, {"ERROR: object is nil or null"}},
        {"object null", KTDebug::objectIsValidShouldFail, Value::null(), false, {"ERROR: object is nil or null"}},
        {"object", KTDebug::objectIsValidShouldFail, Value(0), true, {}},
        {"string absent", KTDebug::stringIsValidShouldFail, Value(), false,
         {"ERROR: object is nil or null", "ERROR: string has no length"}},
        {"string empty", KTDebug::stringIsValidShouldFail, Value(""), false, {"ERROR: string has no length"}},
        {"string", KTDebug::stringIsValidShouldFail, Value("a"), true, {}},
        {"array empty", KTDebug::arrayIsValidShouldFail, Value::array(), false, {"ERROR: array has no elements"}},
        {"array null", KTDebug::arrayIsValidShouldFail, Value::null(), false,
         {"ERROR: object is nil or null", "ERROR: array has no elements"}},
        {"array", KTDebug::arrayIsValidShouldFail, Value::array({Value(1)}), true, {}},
    };
    for (const auto& c : cases) {
        // The flag must make no difference: with true, a bad argument is still only logged and the
        // check returns false.
        for (bool shouldFail : {false, true}) {
            LogCapture log;
            EXPECT_EQ(c.check(c.argument, shouldFail), c.valid) << c.name;
            // The count must match before the loop indexes the lines; it also catches any extra
            // line, even for valid arguments.
            ASSERT_EQ(log.lines.size(), c.messages.size()) << c.name;
            for (size_t i = 0; i < c.messages.size(); ++i) {
                EXPECT_NE(log.lines[i].find(c.messages[i]), std::string::npos) << log.lines[i];
                EXPECT_NE(log.lines[i].find("[Line "), std::string::npos) << log.lines[i];
            }
        }
    }
}

TEST(DebugChecksTest, StringCheckLogsTheObjectThenTheStringLine) {
    // With nothing at all there are two lines: the object check's, then the string's.
    LogCapture log;
    EXPECT_FALSE(KTDebug::stringIsValidShouldFail(Value(), true));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("objectIsValidShouldFail"), std::string::npos);
}

TEST(StopwatchTest, LogsTheAnchorsIntervalFromNow) {
    TestClock clock;
    // The test clock must be current before the anchor is dropped, or the anchor would hold a time
    // from another clock.
    Clock::setCurrent(&clock);
    KTStopwatch& watch = KTStopwatch::getSingleton();
    watch.dropAnchor();
    EXPECT_EQ(watch.anchorTime(), clock.now());
    clock.advance(1.5);
    LogCapture log;
    watch.logTimeSinceAnchorWithDescription("load");
    ASSERT_EQ(log.lines.size(), 1u);
    // The logged interval is the anchor minus now, so time gone by comes out negative: 1.5 seconds
    // later it reads -1.500000.
    EXPECT_NE(log.lines[0].find("load: -1.500000"), std::string::npos) << log.lines[0];
    // The clock is a local variable, so it must not stay current after the test returns.
    Clock::setCurrent(nullptr);
}

TEST(MathTest, AnglesAndRounding) {
    EXPECT_FLOAT_EQ(KTMath::degreesToRadians(180), 3.14159265f);
    EXPECT_FLOAT_EQ(KTMath::radiansToDegrees(3.14159265f), 180.0f);
    // Down and up go towards minus and plus infinity, not towards and away from zero: -1.25 at one
    // place is -12.5 tenths, which goes down to -1.3 and up to -1.2. The nearest value for such a
    // half is the upper one, -1.2.
    struct Case {
        float x;
        unsigned places;
        float down, up, nearest;
    } cases[] = {
        {2.345f, 2, 2.34f, 2.35f, 2.35f},
        {2.349f, 1, 2.3f, 2.4f, 2.3f},
        {-1.25f, 1, -1.3f, -1.2f, -1.2f},
        {7.6f, 0, 7.0f, 8.0f, 8.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(KTMath::roundFloatDownToDecimalPlaces(c.x, c.places), c.down, 1e-5) << c.x;
        EXPECT_NEAR(KTMath::roundFloatUpToDecimalPlaces(c.x, c.places), c.up, 1e-5) << c.x;
        EXPECT_NEAR(KTMath::roundFloatToDecimalPlaces(c.x, c.places), c.nearest, 1e-5) << c.x;
    }
}

TEST(RandomTest, BothEndsIncluded) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(KTRandom::randomIntegerWithMinimumMaximum(5, 5), 5);
    std::set<int32_t> seen;
    // With 400 draws over five values, the chance of missing one is too small to matter.
    for (int i = 0; i < 400; ++i) {
        const int32_t r = KTRandom::randomIntegerWithMinimumMaximum(-2, 2);
        ASSERT_GE(r, -2);
        ASSERT_LE(r, 2);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 5u);
    // The full range has no modulus and must not trap.
    (void)KTRandom::randomIntegerWithMinimumMaximum(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 100; ++i) {
        const float f = KTRandom::random();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        // The fractions come in whole hundredths, so a hundred times the value must be an integer.
        ASSERT_FLOAT_EQ(f * 100.0f, std::round(f * 100.0f));
    }
}

}  // namespace

TEST(RandomTest, ASeededSourceRepeatsItsDraws) {
    // The seeded source is installed only while this lambda runs, and each call starts a new one,
    // so equal seeds must give equal lists of 32 die rolls and one fraction.
    auto draws = [](uint64_t seed) {
        KTRandom::ScopedSource seeded(KTRandom::seededSource(seed));
        std::vector<int32_t> out;
        for (int i = 0; i < 32; ++i) out.push_back(KTRandom::randomIntegerWithMinimumMaximum(1, 6));
        out.push_back(static_cast<int32_t>(KTRandom::random() * 100));
        return out;
    };
    const auto first = draws(7);
    EXPECT_EQ(draws(7), first);
    EXPECT_NE(draws(8), first);
    // Every face of a die turns up, and only those.
    std::set<int32_t> faces(first.begin(), first.end() - 1);
    EXPECT_EQ(faces, (std::set<int32_t>{1, 2, 3, 4, 5, 6}));

    // The installed source is what the draws use; leaving the scope restores the system's.
    {
        // A source that always gives 41 shows the mapping: the remainder by the size of the range,
        // plus the minimum. For 0 to 99 that is 41; for 10 to 19 it is 41 mod 10, plus 10, which
        // makes 11.
        KTRandom::ScopedSource fixed([] { return 41u; });
        EXPECT_EQ(KTRandom::randomIntegerWithMinimumMaximum(0, 99), 41);
        EXPECT_EQ(KTRandom::randomIntegerWithMinimumMaximum(10, 19), 11);
    }
    std::set<int32_t> system;
    for (int i = 0; i < 64; ++i) system.insert(KTRandom::randomIntegerWithMinimumMaximum(0, 99));
    // Had the fixed source stayed in place, all 64 draws would be 41.
    EXPECT_GT(system.size(), 1u);
}
