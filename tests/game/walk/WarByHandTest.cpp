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
#include "tests/support/SampleLibraries.h"
#include "tools/fakeserver/FakeGameServer.h"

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

// The war before the player joined it: the join panel's words (the two
// sides, the versus, the cost and the time left) show below the shell's
// top bar, none of them under it, and JOIN, clicked where it shows, asks to
// join; the battlefield follows.
TEST_F(WarByHand, TheJoinPanelShowsBelowTheTopBarAndJoinAsksToJoin) {
    std::string reply = xrtest::readWholeFile(shelltest::sampleScript() / "XREmpireBattleWarLayer.json");
    const std::string joined = "\"has_joined_battle\": true";
    ASSERT_NE(reply.find(joined), std::string::npos);
    reply.replace(reply.find(joined), joined.size(), "\"has_joined_battle\": false");
    server->script("XREmpireBattleWarLayer", {reply});
    enterShell();
    ask("XREmpireBattleWarLayer");
    ASSERT_TRUE(until([&] { return war() && war()->mV() && settled(); })) << ::testing::PrintToString(server->actions());
    wait(2.0);
    ASSERT_TRUE(closePopups());
    auto panel = war()->mV()->findChildByName("join_holder");
    ASSERT_TRUE(panel && !panel->children().empty()) << "no join panel";
    const auto bar = xrtest::drawnBox(*context, shell()->top());
    ASSERT_TRUE(bar) << "the top bar draws nothing";
    int words = 0;
    std::function<void(const sg::NodePtr&, const std::string&)> visit = [&](const sg::NodePtr& node, const std::string& path) {
        if (!node->isVisible()) return;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            const auto shown = label->activeString();
            if (!shown || shown->string().empty()) return;
            ++words;
            const auto box = xrtest::drawnBox(*context, node);
            ASSERT_TRUE(box) << path << " (\"" << shown->string() << "\") does not show";
            const float overlapX = std::min(box->maxX(), bar->maxX()) - std::max(box->minX(), bar->minX());
            const float overlapY = std::min(box->maxY(), bar->maxY()) - std::max(box->minY(), bar->minY());
            EXPECT_FALSE(overlapX > 0 && overlapY > 0) << path << " (\"" << shown->string() << "\") lies under the top bar";
            return;
        }
        for (const auto& child : node->children()) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
            visit(child, path + "|" + (clip ? clip->getName() : std::string("#")));
        }
    };
    visit(panel, "join_holder");
    EXPECT_GE(words, 3) << "the join panel shows no words";

    std::shared_ptr<KTMovieClip> join;
    std::function<void(const sg::NodePtr&)> find = [&](const sg::NodePtr& node) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        if (clip && clip->getName() == "join_btn" && clip->isVisible()) join = clip;
        for (const auto& child : node->children())
            if (!join) find(child);
    };
    find(shell()->bottom());
    ASSERT_TRUE(join) << "no JOIN in the bottom bar";
    const long before = sent("empire_battle_opt_in_action");
    const auto tap = clickShown(join);
    ASSERT_TRUE(tap.pressed == join) << "the click on JOIN pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return sent("empire_battle_opt_in_action") > before && settled(); }))
        << ::testing::PrintToString(server->actions());
    EXPECT_EQ(sent("empire_battle_opt_in_action") - before, 1);
    EXPECT_TRUE(until([&] { return war() && war()->wired(); }, 10.0)) << "no battlefield after joining";
}

}  // namespace
