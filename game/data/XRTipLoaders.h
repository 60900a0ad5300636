#pragma once
// The FAQ and the quick tips: content shipped in the bundle that the server
// can replace. Each store keeps what is in use and what the server sent last
// in the user defaults across starts. New tips are taken into use only once
// every picture they name has been downloaded into the asset cache, so a tip
// never shows without its picture.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class XRFAQLoader : public Object {
    XR_OBJECT(XRFAQLoader, Object)
public:
    static constexpr const char* kCachedKey = "CachedFAQData";
    static constexpr const char* kLatestKey = "LatestFAQData";

    // The process's store, read from the defaults (or the bundle) on first use.
    static std::shared_ptr<XRFAQLoader> loader();
    // Tests: the next loader() starts again from the defaults.
    static void resetShared();

    // The FAQ in use (absent when neither the defaults nor the bundle had one).
    Value getFAQDictionary() const { return cachedData_; }
    // The FAQ the server sent (absent clears it); not in use until replaceCacheWithLatest.
    void updateFAQData(const Value& faq);
    // The bundle's "FAQ.plist" into use.
    void cacheDefaultData();
    void replaceCacheWithLatest();

    const Value& cachedData() const { return cachedData_; }
    const Value& latestData() const { return latestData_; }

private:
    void start();
    void write();

    Value cachedData_;
    Value latestData_;
};

class XRQuickTipLoader : public Object {
    XR_OBJECT(XRQuickTipLoader, Object)
public:
    static constexpr const char* kCachedKey = "CachedQuickTipData";
    static constexpr const char* kLatestKey = "LatestQuickTipData";
    // The picture of a tip set that names none, below the graphics short URL.
    static constexpr const char* kDefaultImage = "splash_an_icons/quicktip_default.jpg";

    static std::shared_ptr<XRQuickTipLoader> loader();
    static void resetShared();

    // A tip set drawn at random (KTRandom), then a tip of it: its picture
    // ("img_url_1024", else the default one) and its text ("" when the set has
    // none). With no tip sets both outputs stay as they were.
    void getTipWithImage(std::string& tip, std::string& image) const;
    // The tip sets the server sent (absent clears them): kept, persisted, and
    // their pictures downloaded; into use once every download has reported.
    void updateTipData(const Value& tipSets);
    // One tip set of the bundle's "QuickTips.plist" with the default picture into use.
    void cacheDefaultData();
    void loadLatestDataImages();
    // A picture download's answer (file data, {"img_url_1024": path}); a failed one counts as done.
    void imageLoadedCallbackWithParameters(const Value& file, const Value& parameters);
    void replaceCacheWithLatest();

    const Value& cachedData() const { return cachedData_; }
    const Value& latestData() const { return latestData_; }
    const std::vector<std::string>& loadingImages() const { return loadingImages_; }

private:
    void start();
    void write();

    Value cachedData_;
    Value latestData_;
    std::vector<std::string> loadingImages_;
};
