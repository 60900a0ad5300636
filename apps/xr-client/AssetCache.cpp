/*
 * Brings the asset database up and builds a scene from a library loaded through it.
 * startAssetCache opens the working database, replaces an older copy when the bundle's version has
 * grown past the one kept in the user defaults, then starts the database thread and applies the
 * queued deletions. makeSampleLibraryScene hands back a scene whose content is added by the load's
 * completion.
 */
#include "AssetCache.h"

#include <cstdlib>

#include "framework/display/cache/KTDatabase.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace client {
namespace {

// The sample content stands for the game's graphics folder.
constexpr const char* kSampleGraphics = "file:///graphics/";

// A missing or unreadable Info.plist gives an empty string, which makes startAssetCache skip the
// version step altogether.
std::string applicationVersion() {
    std::string path = Paths::bundleFile("Info.plist");
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    std::string data;
    char buffer[1024];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) data.append(buffer, got);
    std::fclose(file);
    return parsePropertyList(data).stringForKey("CFBundleVersion");
}

// Version texts compare numerically, part by part ("1.10" > "1.9").
bool versionGrew(const std::string& now, const std::string& before) {
    const char* a = now.c_str();
    const char* b = before.c_str();
    while (*a || *b) {
        char* endA = nullptr;
        char* endB = nullptr;
        unsigned long x = std::strtoul(a, &endA, 10);
        unsigned long y = std::strtoul(b, &endB, 10);
        // The first part that differs decides. A text that has run out parses as 0, so "2.1" has
        // grown from "2" (1 against 0), while "2.0" has not.
        if (x != y) return x > y;
        a = *endA == '.' ? endA + 1 : endA;
        b = *endB == '.' ? endB + 1 : endB;
        if (endA == a && endB == b && !*a && !*b) break;
        // strtoul consumes nothing at a letter, so without these two checks the pointers could
        // stand still and the loop never end. "1.2b3" against "1.2b1" stops at the "b" and counts
        // as not grown.
        if (*a && *a != '.' && !std::isdigit(static_cast<unsigned char>(*a))) break;
        if (*b && *b != '.' && !std::isdigit(static_cast<unsigned char>(*b))) break;
    }
    return false;
}

}  // namespace

void startAssetCache() {
    KTCacheFactory::setProviderClass("KTDatabase");
    auto db = KTDatabase::database();
    int64_t made = db->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "XRDatabase_batch.txt",
                                                                         "99999", true);
    db->addURLFolderTheFolderWithType(kSampleGraphics, "samples", KTCacheProvider::Graphics);
    auto& defaults = UserDefaults::standard();
    std::string version = applicationVersion();
    std::string stored = defaults.stringForKey("XR_DB_update_ver");
    // On a first run the stored version is empty and counts as 0, so "1.0" enters here. The
    // version is recorded whether or not the copy was replaced, so the next start with the same
    // version skips this block.
    if (!version.empty() && versionGrew(version, stored)) {
        // A fresh copy is already the shipped one; only an older working copy is replaced.
        if (made == 0) db->overwriteOldWithNew();
        defaults.setObjectForKey("XR_DB_update_ver", Value(version));
    }
    db->startDBThread();
    // An entry may carry "img", "ext" or both. The queue is removed after the loop so that the
    // next start does not repeat the deletions.
    Value queued = defaults.objectForKey("UNCACHE_QUEUE");
    if (queued.isArray()) {
        for (size_t i = 0; i < queued.count(); ++i) {
            Value item = queued[static_cast<int>(i)];
            if (item.hasKey("img")) db->clearImagePathFromDB(item.stringForKey("img"));
            if (item.hasKey("ext")) db->clearFiletypeFromDB(item.stringForKey("ext"));
        }
        defaults.removeObjectForKey("UNCACHE_QUEUE");
    }
    KTLibrary::setGraphicsURLSource([] { return std::string(kSampleGraphics); });
}

void stopAssetCache() { KTDatabase::database()->shutdownDBThread(); }

std::shared_ptr<sg::Scene> makeSampleLibraryScene() {
    auto scene = sg::Scene::create();
    // The pending load holds the scene weakly, so a scene dropped before the library arrives is
    // freed and the completion does nothing.
    std::weak_ptr<sg::Scene> weak = scene;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion("demo.xml", [weak](const KTLibraryPtr& library) {
        auto scene = weak.lock();
        if (!scene) return;
        auto definition = library ? library->definitionForLinkName("screen") : nullptr;
        auto node = definition ? KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
                                     definition, library, {0, 0})
                               : nullptr;
        // One check covers three failures: no library, no "screen" definition, or no node made
        // from it. The scene then stays empty.
        if (!node) {
            XR_LOG_ERROR("xr-client: the sample library demo.xml shows no \"screen\"");
            return;
        }
        scene->addChild(node);
    });
    return scene;
}

}  // namespace client
