#pragma once
// The client played offline, as `xr-client --offline` plays it: no server,
// every request answered a second later by the offline data factory from the
// bundle's offline samples, the libraries and pictures read from the
// bundle's offline graphics folder. The whole-game walk (WalkTest.cpp) walks
// it by its own rules; what is the offline walk's own is here.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/util/KTUtilities.h"
#include "game/data/TestDataFactory.h"
#include "game/shell/AppController.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Paths.h"
#include "tests/support/SourceTree.h"
#include "tools/foldercache/KTFolderCacheProvider.h"

namespace walktest {

// The offline factory draws some of its answers (an attack won or lost, a
// popup of its choice over a reply). The walk fixes every draw, so that each
// way to a place meets the answers it met the first time, as a way through
// the server's script does; the draws' other answers are screens and popups
// of their own, asked for by name (offlineViewClasses()). This draw adds no
// popup of its choice, answers a fight's attack with its result, a mission
// with its result and an execution with its failure.
constexpr uint32_t kOfflineDraw = 2;

// What xr-client reads from its bundle beside the test fixture's: the store
// script, its pictures, the account screens' bundle, the shipped database and tips.
inline void copyClientBundle() {
    namespace fs = std::filesystem;
    for (const char* name : {"samples", "graphics", "Nuvo.bundle", "XRDatabase.sqlite", "FAQ.plist", "QuickTips.plist"})
        fs::copy(xrtest::sourceTree() / "bundle" / name, fs::path(Paths::bundle()) / name,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Offline play for as long as it lives: the offline samples in the test's
// bundle, the bundle's version, the offline graphics, the draws fixed.
class OfflinePlay {
public:
    OfflinePlay() {
        namespace fs = std::filesystem;
        const fs::path samples = xrtest::sourceTree() / "bundle" / "offline";
        const fs::path to = fs::path(Paths::bundle()) / "offline";
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(samples))
            if (entry.path().extension() == ".json")
                fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
        // The bundle's Info.plist, as xr-client has it: the client plays at
        // the bundle's version, whose language file the offline graphics hold
        // (the server's login would name another; offline none does).
        fs::copy_file(xrtest::sourceTree() / "bundle" / "Info.plist", fs::path(Paths::bundle()) / "Info.plist",
                      fs::copy_options::overwrite_existing);
        AppController::setOffline(true, std::make_shared<KTFolderCacheProvider>(fs::canonical(samples / "graphics").string()));
        KTRandom::setSource([] { return kOfflineDraw; });
    }
    ~OfflinePlay() {
        KTRandom::setSource(nullptr);
        AppController::setOffline(false);
    }
    OfflinePlay(const OfflinePlay&) = delete;
    OfflinePlay& operator=(const OfflinePlay&) = delete;
};

// The offline factory of a running client, or null.
inline std::shared_ptr<TestDataFactory> offlineFactoryOf(const std::shared_ptr<AppController>& controller) {
    return controller ? std::dynamic_pointer_cast<TestDataFactory>(controller->dataFactory()) : nullptr;
}

// Popups of the offline samples that the walk does not ask for by name,
// each with why: asked for, they never stand on top for the walk to see.
inline const std::vector<std::pair<std::string, std::string>>& offlineNotAskedFor() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"XRQuickTipsPopup", "the quick tip closes itself after its seconds, before the walk looks at it"},
        {"XREmpireDecidePopup",
         "the member's accept or reject choice opens its selection list over itself as it arrives: the selection "
         "list stands on top (the walk meets that list elsewhere)"},
    };
    return list;
}

// The screens and popups the offline samples answer for: the identifiers of
// the offline factory's table that name a screen or popup class, but those
// of offlineNotAskedFor().
inline std::vector<std::string> offlineViewClasses() {
    std::vector<std::string> out;
    for (const auto& row : TestDataFactory::sampleTable()) {
        const std::string identifier = row.first;
        const bool left = std::any_of(offlineNotAskedFor().begin(), offlineNotAskedFor().end(),
                                      [&](const auto& entry) { return entry.first == identifier; });
        if (!left && ClassRegistry::isKindOf(identifier, "KTLayerBase") &&
            std::find(out.begin(), out.end(), identifier) == out.end())
            out.push_back(identifier);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Faults the offline walk finds in the game today (a substring of the fault
// as the walk prints it), each with what is wrong; as knownFaults() for the
// walk of the sample player.
inline const std::vector<std::pair<std::string, std::string>>& offlineKnownFaults() {
    static const std::vector<std::pair<std::string, std::string>> faults = {
    };
    return faults;
}

}  // namespace walktest
