#pragma once
// A feature's popup in the real in-game shell: the feature's test layouts
// served beside the shell's, the popup opened by a reply entry of its class
// name, and whether the shell still holds it.
//
//   struct CloseTest : shelltest::RealShellPopupTest {};
//   TEST_F(CloseTest, TheCloseButtonCloses) {
//       useFeatureLibraries("tests/game/store/crates");
//       auto popup = open("XRCrateSinglePopup", view);
//       shelltest::tap(closeButtonOf(popup));
//       EXPECT_TRUE(closesWithin(popup, 2.0));
//   }

#include <algorithm>
#include <memory>
#include <string>

#include "tests/game/shell/PersistentFixture.h"
#include "tests/support/SampleLibraries.h"

namespace shelltest {

class RealShellPopupTest : public PersistentTest {
protected:
    // Every library described below the folder (relative to the source tree).
    void useFeatureLibraries(const char* folder) {
        for (const auto& library : xrtest::findSampleLibraries(xrtest::sourceTree() / folder))
            cache->files[XRLayerBase::graphicsShortUrl() + library.path] = generate(readTextFile(library.description));
    }

    // The popup the shell opened for the reply entry {className: view}, configured; null when none.
    std::shared_ptr<KTLayerBase> open(const std::string& className, const Value& view) {
        reply(Value::dictionary({{Value(className), view}}));
        frames(0.5);
        for (const auto& popup : shell->getAllPopups())
            if (popup && popup->isKindOf(className)) return popup;
        return nullptr;
    }

    bool holds(const std::shared_ptr<KTLayerBase>& popup) {
        const auto popups = shell->getAllPopups();
        return std::find(popups.begin(), popups.end(), popup) != popups.end() || (popup && popup->parent());
    }

    // Runs frames until the shell let go of the popup and it left the scene.
    bool closesWithin(const std::shared_ptr<KTLayerBase>& popup, double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            if (!holds(popup)) return true;
            frames(0.1);
        }
        return !holds(popup);
    }
};

}  // namespace shelltest
