#pragma once
// Small framework services: settings flags in the user defaults, the active
// language, debug switches, a stopwatch for timing logs, argument checks that
// log, float maths and random numbers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class UserDefaults;

// The player's settings flags, each a boolean stored as a number in the
// standard user defaults. Flags with a device-dependent or fixed default
// store it on their first read, so the default is decided once per
// installation.
class KTSettingsFlags {
public:
    static bool particlesOn();
    static void setParticlesOn(bool on);
    static bool advancedShadersOn();
    static void setAdvancedShadersOn(bool on);
    // Also rewrites "AppleLanguages" so the next launch picks English first.
    static bool forceEnglishOn();
    static void setForceEnglishOn(bool on);
    static bool expandProfileOn();
    static void setExpandProfileOn(bool on);
    static bool showBackgroundReticleOn();
    static void setShowBackgroundReticleOn(bool on);
    static bool showGoreOn();
    static void setShowGoreOn(bool on);
    static bool newEmpireBattleOn();
    static void setNewEmpireBattleOn(bool on);
};

class KTLanguage {
public:
    // "en" when English is forced; otherwise the canonical identifier of the
    // first preferred language. Worked out on the first call and kept for the
    // rest of the run.
    static std::string activeLanguage();
    // For tests: work it out again on the next call.
    static void resetActiveLanguage();
};

class KTDebugManager {
public:
    static KTDebugManager& debugManager();

    bool mDebugOn() const { return debugOn_; }
    void setMDebugOn(bool on) { debugOn_ = on; }
    void setDebugOn(bool on) { debugOn_ = on; }
    bool isDebugOn() const { return debugOn_; }
    const std::shared_ptr<OrderedDictionary>& mDebugVariables() const { return variables_; }

    // Adds every entry (a later value replaces an earlier one).
    void setDebugVariables(const Value& dictionary);
    void setDebugVariableWithValue(std::string_view name, const Value& value);
    // Absent when debug mode is required and off, when there are no
    // variables or the name is missing.
    Value getDebugValueForVariableRequiresDebugOn(std::string_view name, bool requiresDebugOn) const;
    Value getDebugValueForVariable(std::string_view name) const {
        return getDebugValueForVariableRequiresDebugOn(name, true);
    }
    bool getDebugBoolForVariableRequiresDebugOn(std::string_view name, bool requiresDebugOn) const;
    bool getDebugBoolForVariable(std::string_view name) const {
        return getDebugBoolForVariableRequiresDebugOn(name, true);
    }
    // Back to the state of a new manager.
    void reset();

private:
    bool debugOn_ = false;
    std::shared_ptr<OrderedDictionary> variables_;
};

class KTStopwatch {
public:
    static KTStopwatch& getSingleton();
    void dropAnchor();
    // Logs "description: seconds" with the anchor's interval from now
    // (negative: the anchor lies in the past).
    void logTimeSinceAnchorWithDescription(std::string_view description);
    double anchorTime() const { return anchorTime_; }

private:
    KTStopwatch();
    double anchorTime_;
};

// Argument checks that log and continue: an invalid argument is never fatal.
class KTDebug {
public:
    // Valid when neither absent nor the null marker.
    static bool objectIsValidShouldFail(const Value& object, bool shouldFail);
    // Valid as an object and of non-zero length.
    static bool stringIsValidShouldFail(const Value& string, bool shouldFail);
    // Valid as an object and with at least one element.
    static bool arrayIsValidShouldFail(const Value& array, bool shouldFail);
    // Does nothing.
    static void assertFailWithMessage(std::string_view message);
};

class KTMath {
public:
    static float degreesToRadians(float degrees);
    static float radiansToDegrees(float radians);
    static float roundFloatDownToDecimalPlaces(float x, unsigned places);
    static float roundFloatUpToDecimalPlaces(float x, unsigned places);
    static float roundFloatToDecimalPlaces(float x, unsigned places);
};

// Random draws for the screens (which crate shakes, which line a guide
// says). They come from the system's strong generator unless a source is
// installed: tests install a seeded one, so that a screen's choices repeat.
//
//   KTRandom::ScopedSource seeded(KTRandom::seededSource(7));   // until the end of the scope
class KTRandom {
public:
    // Both ends included.
    static int32_t randomIntegerWithMinimumMaximum(int32_t minimum, int32_t maximum);
    // 0.00 to 1.00 in steps of 0.01.
    static float random();

    // 32 random bits a call. An empty source restores the system's
    // generator. Draws may come from any thread; the source is called under
    // a lock.
    using Source = std::function<uint32_t()>;
    static void setSource(Source source);
    // A reproducible source: the same seed gives the same draws.
    static Source seededSource(uint64_t seed);

    class ScopedSource {
    public:
        explicit ScopedSource(Source source) { setSource(std::move(source)); }
        ~ScopedSource() { setSource(nullptr); }
        ScopedSource(const ScopedSource&) = delete;
        ScopedSource& operator=(const ScopedSource&) = delete;
    };
};

class KTDiagnostics {
public:
    static void responseTimeTest() {}
};
