/*
 * Keeps the FAQ and the quick tips in two process-wide stores, each with a value in use
 * (cachedData_) and a server value waiting to replace it (latestData_). Both values are mirrored
 * in the user defaults through writeStore, and start() reads them back, turning to the bundle when
 * nothing usable is stored. A waiting FAQ comes into use when replaceCacheWithLatest is called
 * from outside. Waiting tips swap themselves in: updateTipData requests their pictures, each
 * answer removes one path from loadingImages_, and the answer that empties that list triggers the
 * swap.
 */
#include "game/data/XRTipLoaders.h"

#include <algorithm>

#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRDefines.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/UserDefaults.h"

// The selector text must stay equal to the one loadLatestDataImages passes to the cache provider,
// since the callback is named there by string.
XR_HANDLERS(XRQuickTipLoader, XR_HANDLER("imageLoadedCallback:withParameters:", imageLoadedCallbackWithParameters));

namespace {

// The bundle's property list of that name, when it is of the kind expected;
// anything else is logged and gives absent.
Value bundlePropertyList(const char* file, bool wantDictionary) {
    Error error;
    const auto bytes = readFile(Paths::bundleFile(file), &error);
    if (!bytes) {
        XR_LOG_ERROR("the bundle's %@ cannot be read: %@", file, error.description());
        return Value();
    }
    Value list = parsePropertyList(*bytes, &error);
    if (list.isAbsent()) {
        XR_LOG_ERROR("the bundle's %@ is no property list: %@", file, error.description());
        return Value();
    }
    // The kind is checked here so that callers can use a present result as a dictionary or list
    // without testing it again.
    if (wantDictionary ? !list.isDictionary() : !list.isArray()) {
        XR_LOG_ERROR("the bundle's %@ holds no %@", file, wantDictionary ? "dictionary" : "list");
        return Value();
    }
    return list;
}

// A stored collection of the kind expected, copied; absent otherwise.
Value storedCollection(const char* key, bool wantDictionary) {
    // A value of the wrong kind is treated like a missing one, so start() falls back to the
    // bundle; the stored value itself is left alone until a later write replaces it.
    const Value stored = UserDefaults::standard().objectForKey(key);
    if (wantDictionary ? stored.isDictionary() : stored.isArray()) return stored.deepCopy();
    if (!stored.isAbsent()) XR_LOG_WARNING("the stored %@ is of the wrong kind and is ignored", key);
    return Value();
}

// A failed store is logged and not reported to the caller, so the values in memory stay in use for
// this run even though the defaults may lack them.
void store(const char* key, const Value& value) {
    Error error;
    if (!UserDefaults::standard().setObjectForKey(key, value, &error))
        XR_LOG_ERROR("%@ could not be stored: %@", key, error.description());
}

// The two keys treat absence differently. An absent cached value leaves the stored one untouched,
// while an absent latest value removes its key; otherwise a list already taken into use would be
// found waiting again at the next start.
void writeStore(const char* cachedKey, const Value& cached, const char* latestKey, const Value& latest) {
    if (!cached.isAbsent()) store(cachedKey, cached);
    if (latest.isAbsent()) {
        UserDefaults::standard().removeObjectForKey(latestKey);
    } else {
        store(latestKey, latest);
    }
}

// One tip set: the bundle's tips with the default picture.
Value defaultTipSets() {
    // A missing or unreadable list still yields one set with no tips, so getTipWithImage has a
    // picture to give, with an empty text.
    Value tips = bundlePropertyList("QuickTips.plist", false);
    return Value::array({Value::dictionary({{Value("img_url_1024"), Value(XRQuickTipLoader::kDefaultImage)},
                                            {Value("quicktips"), tips.isAbsent() ? Value::array() : tips}})});
}

// The pointer sits in a function-level static, created on first call. resetShared drops just this
// reference, so code still holding the old store keeps a working object.
std::shared_ptr<XRFAQLoader>& faqInstance() {
    static std::shared_ptr<XRFAQLoader> instance;
    return instance;
}

std::shared_ptr<XRQuickTipLoader>& tipInstance() {
    static std::shared_ptr<XRQuickTipLoader> instance;
    return instance;
}

}  // namespace

// ---- XRFAQLoader ---------------------------------------------------------------------------

std::shared_ptr<XRFAQLoader> XRFAQLoader::loader() {
    auto& instance = faqInstance();
    // The new object is put in the shared pointer before start() runs, so a loader() call made
    // during start() gets this same object.
    if (!instance) {
        instance = make<XRFAQLoader>();
        instance->start();
    }
    return instance;
}

void XRFAQLoader::resetShared() { faqInstance().reset(); }

// The bundle's FAQ is read just when no stored one is usable, and it is not written back here; it
// reaches the defaults with the next write().
void XRFAQLoader::start() {
    cachedData_ = storedCollection(kCachedKey, true);
    latestData_ = storedCollection(kLatestKey, true);
    if (cachedData_.isAbsent()) cachedData_ = bundlePropertyList("FAQ.plist", true);
}

void XRFAQLoader::write() { writeStore(kCachedKey, cachedData_, kLatestKey, latestData_); }

void XRFAQLoader::updateFAQData(const Value& faq) {
    // Anything but a dictionary clears the waiting FAQ, and the write() that follows then removes
    // its stored key too.
    latestData_ = faq.isDictionary() ? faq.deepCopy() : Value();
    write();
}

void XRFAQLoader::cacheDefaultData() {
    cachedData_ = bundlePropertyList("FAQ.plist", true);
    write();
}

// Call this while a FAQ is waiting: the value is taken over without a check, so an absent
// latestData_ would leave no FAQ in use.
void XRFAQLoader::replaceCacheWithLatest() {
    cachedData_ = latestData_;
    latestData_ = Value();
    write();
}

// ---- XRQuickTipLoader ----------------------------------------------------------------------

std::shared_ptr<XRQuickTipLoader> XRQuickTipLoader::loader() {
    auto& instance = tipInstance();
    if (!instance) {
        instance = make<XRQuickTipLoader>();
        instance->start();
    }
    return instance;
}

void XRQuickTipLoader::resetShared() { tipInstance().reset(); }

void XRQuickTipLoader::start() {
    cachedData_ = storedCollection(kCachedKey, false);
    latestData_ = storedCollection(kLatestKey, false);
    if (cachedData_.isAbsent()) cachedData_ = defaultTipSets();
    // A list still waiting at the last stop is downloaded again.
    if (!latestData_.isAbsent()) loadLatestDataImages();
}

void XRQuickTipLoader::write() { writeStore(kCachedKey, cachedData_, kLatestKey, latestData_); }

void XRQuickTipLoader::getTipWithImage(std::string& tip, std::string& image) const {
    const size_t sets = cachedData_.isArray() ? cachedData_.count() : 0;
    if (sets == 0) return;
    // The bounds are the first and last index: with three sets, 0 and 2 are passed. The early
    // return above keeps the upper bound from becoming -1.
    const Value set = cachedData_.at(
        static_cast<size_t>(KTRandom::randomIntegerWithMinimumMaximum(0, static_cast<int32_t>(sets) - 1)));
    const Value picture = set.objectForKey("img_url_1024");
    image = picture.isText() && !picture.asText().empty() ? picture.asText() : std::string(kDefaultImage);
    const Value tips = set.objectForKey("quicktips");
    const size_t count = tips.isArray() ? tips.count() : 0;
    // Like the sets, the tips need a count above zero before an index is drawn; a set with a
    // picture but no tips gives an empty text.
    tip = count == 0 ? std::string()
                     : tips.at(static_cast<size_t>(KTRandom::randomIntegerWithMinimumMaximum(0, static_cast<int32_t>(count) - 1)))
                           .stringValue();
}

// The list is written before its pictures are requested, so if the process stops halfway, start()
// finds it in the defaults and requests them again.
void XRQuickTipLoader::updateTipData(const Value& tipSets) {
    latestData_ = tipSets.isArray() ? tipSets.deepCopy() : Value();
    write();
    loadLatestDataImages();
}

void XRQuickTipLoader::cacheDefaultData() {
    cachedData_ = defaultTipSets();
    write();
}

void XRQuickTipLoader::loadLatestDataImages() {
    // An empty list returns before the swap at the end of this method, so it does not push out the
    // tips in use from here.
    if (!latestData_.isArray() || latestData_.count() == 0) return;
    const std::string base = XRDefines::akamaiServerUrlShort().value_or("");
    auto provider = KTCacheFactory::cacheProvider();
    for (const Value& set : *latestData_.asArray()) {
        const Value picture = set.objectForKey("img_url_1024");
        if (!picture.isText() || picture.asText().empty()) continue;
        // One entry is added per set, not per distinct path. Two sets naming a.jpg add it twice
        // and make two requests, and each answer removes one entry, so the counts match. Entries
        // from an earlier call that are still unanswered stay in the list and hold back the swap
        // too.
        loadingImages_.push_back(picture.asText());
        provider->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
            base + picture.asText(), KTCacheProvider::Graphics, weakSelf(), "imageLoadedCallback:withParameters:",
            Value::dictionary({{Value("img_url_1024"), picture}}));
    }
    // When no set names a picture and nothing is outstanding, no callback will come to do the
    // swap, so it is done here.
    if (loadingImages_.empty()) replaceCacheWithLatest();
}

void XRQuickTipLoader::imageLoadedCallbackWithParameters(const Value&, const Value& parameters) {
    if (!parameters.isDictionary()) return;
    const std::string path = parameters.objectForKey("img_url_1024").stringValue();
    // Erases one matching entry, so a path requested twice needs two answers. An unknown path
    // changes nothing in the list.
    if (auto found = std::find(loadingImages_.begin(), loadingImages_.end(), path); found != loadingImages_.end())
        loadingImages_.erase(found);
    // Downloads of a list the store has since forgotten leave the tips in use.
    if (loadingImages_.empty() && !latestData_.isAbsent()) replaceCacheWithLatest();
}

// The order matters: latestData_ is handed over before it is cleared, and write() then stores the
// new tips and removes the waiting key in one go.
void XRQuickTipLoader::replaceCacheWithLatest() {
    cachedData_ = latestData_;
    latestData_ = Value();
    write();
}
