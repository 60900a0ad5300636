/*
 * Holds debug variables, times intervals, checks arguments, rounds floats and draws random
 * numbers. The debug manager and the stopwatch are single objects made on first use. Random
 * numbers start in drawRandomBits, which asks an installed source or else OpenSSL; the integer
 * draw maps those bits to a range and the float draw builds on the integer one. The same function
 * is registered with KTCollectionExtras during static initialisation, so a seeded source also
 * governs shuffles.
 */
#include "framework/ui/util/KTUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <openssl/rand.h>

#include "framework/ui/data/KTCollectionExtras.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

// ---- debug manager ---------------------------------------------------------------------------

KTDebugManager& KTDebugManager::debugManager() {
    static auto* manager = new KTDebugManager;
    return *manager;
}

void KTDebugManager::setDebugVariables(const Value& dictionary) {
    auto d = dictionary.asDictionary();
    // A value that is not a dictionary is ignored and the variables already set stay.
    if (!d) return;
    if (!variables_) {
        variables_ = std::make_shared<OrderedDictionary>();
        variables_->reserve(d->count());
    }
    variables_->addEntriesFrom(*d);
}

void KTDebugManager::setDebugVariableWithValue(std::string_view name, const Value& value) {
    if (!variables_) variables_ = std::make_shared<OrderedDictionary>();
    variables_->setObjectForKey(Value(name), value);
}

Value KTDebugManager::getDebugValueForVariableRequiresDebugOn(std::string_view name, bool requiresDebugOn) const {
    if ((requiresDebugOn && !debugOn_) || !variables_) return Value();
    return variables_->objectForKey(name);
}

bool KTDebugManager::getDebugBoolForVariableRequiresDebugOn(std::string_view name, bool requiresDebugOn) const {
    Value v = getDebugValueForVariableRequiresDebugOn(name, requiresDebugOn);
    // The nil test comes first, so a missing variable, or one withheld because debug mode is off,
    // reads as false.
    return !v.isNil() && v.boolValue();
}

void KTDebugManager::reset() {
    debugOn_ = false;
    variables_.reset();
}

// ---- stopwatch ----------------------------------------------------------------------------------

KTStopwatch::KTStopwatch() : anchorTime_(secondsSince1970()) {}

KTStopwatch& KTStopwatch::getSingleton() {
    static auto* stopwatch = new KTStopwatch;
    return *stopwatch;
}

void KTStopwatch::dropAnchor() { anchorTime_ = secondsSince1970(); }

void KTStopwatch::logTimeSinceAnchorWithDescription(std::string_view description) {
    // Anchor minus now: an anchor dropped 2.5 seconds ago is logged as -2.500000.
    logLine(LogLevel::Info, stringWithFormat("%@: %f", Value(description), anchorTime_ - secondsSince1970()));
}

// ---- argument checks ---------------------------------------------------------------------------

bool KTDebug::objectIsValidShouldFail(const Value& object, bool shouldFail) {
    if (!object.isNil()) return true;
    XR_LOG_ERROR("ERROR: object is nil or null");
    if (shouldFail) assertFailWithMessage("ERROR: object is nil or null");
    return false;
}

bool KTDebug::stringIsValidShouldFail(const Value& string, bool shouldFail) {
    // An invalid object logs its own line, then this check's.
    if (objectIsValidShouldFail(string, false) && string.length16() > 0) return true;
    XR_LOG_ERROR("ERROR: string has no length");
    if (shouldFail) assertFailWithMessage("ERROR: string has no length");
    return false;
}

bool KTDebug::arrayIsValidShouldFail(const Value& array, bool shouldFail) {
    // Passes false down so that an absent array reaches the assertion once, below, with the
    // array's own message. The kind is tested before the count, so a non-empty value of another
    // kind is still invalid.
    if (objectIsValidShouldFail(array, false) && array.isArray() && array.count() > 0) return true;
    XR_LOG_ERROR("ERROR: array has no elements");
    if (shouldFail) assertFailWithMessage("ERROR: array is nil or has no elements");
    return false;
}

void KTDebug::assertFailWithMessage(std::string_view message) { (void)message; }

// ---- maths ------------------------------------------------------------------------------------------

float KTMath::degreesToRadians(float degrees) { return static_cast<float>(degrees * 0.017453292519943295); }

float KTMath::radiansToDegrees(float radians) { return static_cast<float>(radians * 57.29577951308232); }

namespace {

float powerOfTen(unsigned places) {
    // Capped at 18 because 10 to the 18th still fits a signed 64-bit integer and 10 to the 19th
    // does not; converting a value out of range would be undefined.
    return static_cast<float>(static_cast<long long>(std::pow(10.0, static_cast<double>(std::min(places, 18u)))));
}

}  // namespace

float KTMath::roundFloatDownToDecimalPlaces(float x, unsigned places) {
    const float p = powerOfTen(places);
    // Down means towards minus infinity: with one place, 1.27 becomes 12.7, then 12, then 1.2,
    // while -1.27 becomes -1.3.
    return std::floor(x * p) / p;
}

float KTMath::roundFloatUpToDecimalPlaces(float x, unsigned places) {
    const float p = powerOfTen(places);
    // Up means towards plus infinity: with one place, 1.21 gives 1.3 and -1.27 gives -1.2.
    return std::ceil(x * p) / p;
}

float KTMath::roundFloatToDecimalPlaces(float x, unsigned places) {
    const float p = powerOfTen(places);
    // Halves go up, not away from zero: with no places, 2.5 gives 3 and -2.5 gives -2.
    return std::floor(x * p + 0.5f) / p;
}

// ---- random ----------------------------------------------------------------------------------------

namespace {

// A function-local static, so the lock exists even when a draw comes from another file's static
// initialiser.
std::mutex& randomLock() {
    static std::mutex lock;
    return lock;
}

KTRandom::Source& randomSource() {
    static KTRandom::Source source;
    return source;
}

uint32_t drawRandomBits() {
    {
        std::lock_guard lock(randomLock());
        // The source runs with the lock held, which keeps its state consistent between threads. It
        // must therefore not draw from KTRandom or call setSource itself, as the lock is not
        // recursive.
        if (randomSource()) return randomSource()();
    }
    uint32_t r = 0;
    // RAND_bytes returns 1 on success; any other result falls back to the C library's generator.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) r = static_cast<uint32_t>(::random());
    return r;
}

// The collections' shuffle draws from the same replaceable source.
[[maybe_unused]] const bool collectionsDrawHere = (KTCollectionExtras::setRandomBits(&drawRandomBits), true);

}  // namespace

void KTRandom::setSource(Source source) {
    std::lock_guard lock(randomLock());
    randomSource() = std::move(source);
}

KTRandom::Source KTRandom::seededSource(uint64_t seed) {
    // SplitMix64: small, fast and well spread for any seed, 0 included.
    return [state = seed]() mutable {
        // The state lives inside the function object, so a copy of a source carries on from the
        // same point and repeats the same draws.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    };
}

int32_t KTRandom::randomIntegerWithMinimumMaximum(int32_t minimum, int32_t maximum) {
    const uint32_t r = drawRandomBits();
    // The span wraps as unsigned arithmetic does; a full span (or an inverted
    // range) has no modulus, so the draw stands as it is.
    const uint32_t span = static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum) + 1u;
    // For 3 to 5 the span is 3; a draw of 7 leaves offset 1 and gives 4.
    const uint32_t offset = span == 0 ? r : r % span;
    // Added as unsigned so that a negative minimum wraps correctly without signed overflow: for -2
    // to 2 the span is 5, and a draw of 9 gives offset 4 and result 2.
    return static_cast<int32_t>(static_cast<uint32_t>(minimum) + offset);
}

// Both 0 and 100 can be drawn, so 1.0 is a possible result; a caller scaling it to an index must
// allow for that.
float KTRandom::random() { return static_cast<float>(randomIntegerWithMinimumMaximum(0, 100)) / 100.0f; }
