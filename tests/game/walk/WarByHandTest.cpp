// The alliance war's battlefield in the client as xr-client runs it (the
// real shell against the sample script), played by hand where things are
// drawn: a building clicked on the war screen shown asks for its tower
// once, whatever war screens the player saw before.

#include <algorithm>
#include <string>

#include "game/alliance/war/XREmpireBattleWarLayer.h"
#include "game/data/KTJsonResponder2.h"
#include "tests/support/ClipClick.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

struct WarByHand : xrtest::DrawnShellScenario {
    std::shared_ptr<XREmpireBattleWarLayer> war() const {
        return std::dynamic_pointer_cast<XREmpireBattleWarLayer>(shell()->getCurrentScene());
    }
    long sent(const std::string& action) const {
        const auto actions = server->actions();
        return std::count(actions.begin(), actions.end(), action);
    }
    // A building's hit area of the battlefield that a click at its middle
    // reaches (the hit area draws nothing of its own), and that middle.
    std::shared_ptr<KTMovieClip> reachableBuilding(const sg::NodePtr& node, sg::Point& at) const {
        if (!node || !node->isVisible()) return nullptr;
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(node); clip && clip->getName() == "hitbox") {
            const sg::Point middle = xrtest::clipCentre(clip);
            const sg::Size window = sg::Director::shared().winSize();
            if (middle.x > 0 && middle.y > 0 && middle.x < window.width && middle.y < window.height &&
                xrtest::pressAt(middle) == clip) {
                at = middle;
                return clip;
            }
        }
        for (const auto& child : node->children())
            if (auto found = reachableBuilding(child, at)) return found;
        return nullptr;
    }
    bool settled() const { return KTJsonResponder2::pendingRequestCount() == 0 && !shell()->loadingPopup(); }
    void openWar() {
        ask("XREmpireBattleWarLayer");
        ASSERT_TRUE(until([&] { return war() && war()->wired() && settled(); })) << ::testing::PrintToString(server->actions());
        // The opening pan over the battlefield plays out.
        wait(8.0);
        ASSERT_TRUE(closePopups());
    }
};

// A war screen the player left (another screen shown since) no longer
// answers the battlefield's clicks: only the screen shown asks for the tower.
TEST_F(WarByHand, ABuildingClickedAfterAnEarlierWarScreenAsksForItsTowerOnce) {
    enterShell();
    openWar();
    const auto earlier = war();
    ask("XRHomeLayer");
    ASSERT_TRUE(until([&] { return !war() && settled(); }));
    openWar();
    const auto shown = war();
    ASSERT_TRUE(shown && shown != earlier);
    sg::Point at;
    auto hitbox = reachableBuilding(shown->mV(), at);
    ASSERT_TRUE(hitbox) << "the battlefield shows no building a click reaches";
    const long before = sent("XREmpireBattleTowerWarLayer");
    const auto tap = xrtest::WindowFinger().tapWorld(at, [&](const std::shared_ptr<KTMovieClip>& pressed) { return pressed == hitbox; });
    ASSERT_TRUE(tap.pressed == hitbox) << "the click on the building pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("XREmpireBattleTowerWarLayer") > before && settled(); }))
        << ::testing::PrintToString(server->actions());
    wait(1.0);
    EXPECT_EQ(sent("XREmpireBattleTowerWarLayer") - before, 1) << ::testing::PrintToString(server->actions());
}

}  // namespace
