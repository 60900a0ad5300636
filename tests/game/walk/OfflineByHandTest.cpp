// The client played offline, as `xr-client --offline` plays it: the offline
// factory's samples answer, the offline graphics are read, and the player
// clicks where each button is drawn through the host's input path.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "game/alliance/home/XREmpireLayer.h"
#include "game/alliance/home/XREmpireSegmentClips.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobMapClips.h"
#include "game/missions/XRJobsLayer.h"
#include "game/missions/XRMissingPopup.h"
#include "game/store/shop/XRShopLayer.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Log.h"
#include "tests/game/walk/OfflineWalk.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class OfflineByHand : public xrtest::DrawnShellScenario {
protected:
    void SetUp() override {
        xrtest::DrawnShellScenario::SetUp();
        walktest::copyClientBundle();
        play.emplace();
        setLogSink([this](LogLevel level, const std::string& line) {
            std::lock_guard lock(logMutex);
            if (level >= LogLevel::Warning) warnings.push_back(line);
        });
    }
    void TearDown() override {
        setLogSink(nullptr);
        play.reset();
        xrtest::DrawnShellScenario::TearDown();
    }

    // The launch offline: the login leads straight to the shell, whose first
    // screen the offline factory answers.
    void enterOffline() {
        controller = make<AppController>();
        ASSERT_TRUE(controller->applicationDidFinishLaunchingWithOptions(Value()));
        ASSERT_TRUE(walktest::offlineFactoryOf(controller)) << "the client does not play offline";
        frames(6.5);
        ASSERT_TRUE(until([&] {
            auto s = shell();
            return s && s->isConfigured() && s->getCurrentScene() && !s->loadingPopup();
        }, 30.0));
    }
    // Until the offline factory has answered and the shell shows no loading notice.
    bool answered() {
        return until([&] {
            auto factory = walktest::offlineFactoryOf(controller);
            return factory && factory->answersPending() == 0 && !shell()->loadingPopup();
        });
    }
    // A click at the middle of what the button shows; true when it reached the button.
    bool clickWhereDrawn(const sg::NodePtr& node) {
        auto button = std::dynamic_pointer_cast<KTMovieClip>(node);
        if (!button) return false;
        const auto tap = clickShown(button);
        EXPECT_EQ(tap.pressed, button) << button->getName() << " was not clicked: " << xrtest::pressedName(tap);
        return tap.pressed == button && answered();
    }

    // The screen the shell shows once the offline factory has answered its
    // request by name; null when none answered or another screen shows.
    template <class Screen>
    std::shared_ptr<Screen> openScreen(const char* identifier) {
        shell()->getSceneInformationWithParams(Value(identifier), Value());
        if (!answered()) return nullptr;
        return std::dynamic_pointer_cast<Screen>(shell()->getCurrentScene());
    }
    // The class of the screen shown, for messages.
    std::string shownClass() {
        auto screen = shell()->getCurrentScene();
        return screen ? screen->className() : std::string("none");
    }

    // Made once the test's bundle folder is in place.
    std::optional<walktest::OfflinePlay> play;
    std::mutex logMutex;
    std::vector<std::string> warnings;
};

std::string labelText(const sg::NodePtr& node) {
    auto label = std::dynamic_pointer_cast<KTLabel>(node);
    return label && label->activeString() ? label->activeString()->string() : std::string();
}

// The texts of the labels under the node, for messages.
std::string labelTexts(const sg::NodePtr& node) {
    std::string out;
    if (!labelText(node).empty()) out += " \"" + labelText(node) + "\"";
    for (const auto& child : node->children()) out += labelTexts(child);
    return out;
}

// The first label under the node that shows the text, or null.
sg::NodePtr labelShowing(const sg::NodePtr& node, const std::string& text) {
    if (!node) return nullptr;
    if (labelText(node) == text) return node;
    for (const auto& child : node->children())
        if (auto found = labelShowing(child, text)) return found;
    return nullptr;
}

}  // namespace

// The offline client names its language file by its bundle's version and
// finds it in the offline graphics: the texts are the file's, the
// framework's among them, and nothing is missing.
TEST_F(OfflineByHand, TheLanguageFileOfTheBundlesVersionIsRead) {
    enterOffline();
    wait(1.0);
    auto table = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    EXPECT_EQ(table->getLocalizedStringForKey("sharedlib_thousands_mark"), "K");
    EXPECT_EQ(table->getLocalizedStringForKey("comm_okay_caps"), "OK");
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// The alliance's leaders tab offline shows the season chosen on its season
// button, which lists the seasons when clicked; the boss board, clicked
// from there, shows its season too.
TEST_F(OfflineByHand, TheLeadersTabShowsItsSeasonAndListsTheSeasons) {
    enterOffline();
    auto alliance = openScreen<XREmpireLayer>("XREmpireLayer");
    ASSERT_TRUE(alliance) << shownClass();
    wait(1.0);
    ASSERT_TRUE(clickWhereDrawn(alliance->userInterface()->button_holder()->getChildByName("leaders_btn")));
    wait(1.0);
    auto board = std::dynamic_pointer_cast<XREmpireLeaderBoard>(alliance->segment());
    ASSERT_TRUE(board);
    auto seasons = board->button_holder()->season_holder();
    EXPECT_EQ(labelText(seasons->getChildByNameSequence("season|title")), "WINTER");
    EXPECT_TRUE(xrtest::drawnBox(*context, seasons->getChildByName("season"))) << "the season draws nothing";

    ASSERT_TRUE(clickWhereDrawn(seasons));
    auto list = shell()->getHighestZOrderPopup();
    ASSERT_TRUE(list && list->isKindOf("XRSelectionListPopup"));
    closePopups();

    ASSERT_TRUE(clickWhereDrawn(board->button_holder()->boss_btn()));
    wait(1.0);
    board = std::dynamic_pointer_cast<XREmpireLeaderBoard>(alliance->segment());
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->button_holder()->boss_btn()->isVisible()) << "the boss board is not the one shown";
    EXPECT_EQ(labelText(board->button_holder()->season_holder()->getChildByNameSequence("season|title")), "WINTER");
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// The screens whose rows are records show the offline samples' rows, drawn.
TEST_F(OfflineByHand, ScreensOfRecordRowsShowTheirRows) {
    enterOffline();
    struct Case {
        const char* screen;
        std::vector<std::string> rows;  // texts of rows the screen draws
    };
    const Case cases[] = {
        {"XRPropertiesLayer", {"CASINO", "BUILDING 1"}},
        {"XRTechLabLayer", {"PLASMA RIFLE", "ION CANNON"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        shell()->getSceneInformationWithParams(Value(c.screen), Value());
        ASSERT_TRUE(answered());
        auto screen = shell()->getCurrentScene();
        ASSERT_TRUE(screen && screen->isKindOf(c.screen)) << (screen ? screen->className() : std::string("none"));
        wait(1.0);
        for (const auto& row : c.rows) {
            const auto label = labelShowing(screen, row);
            EXPECT_TRUE(label && xrtest::drawnBox(*context, label)) << row << " is not drawn; it shows" << labelTexts(screen);
        }
    }
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// A job clicked twice on the offline mission map (once to choose it, once to
// do it) is done: the map shows its reward over the job and the job's
// progress moves on to the result's.
TEST_F(OfflineByHand, AJobDoneOnTheMapShowsItsReward) {
    enterOffline();
    auto map = openScreen<XRJobsLayer>("XRJobsLayer");
    ASSERT_TRUE(map && map->currentArea()) << shownClass();
    wait(2.0);
    auto job = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(shownNamed(map->currentArea(), "job_1"));
    ASSERT_TRUE(job);
    ASSERT_TRUE(clickWhereDrawn(job));
    wait(1.5);
    ASSERT_TRUE(clickWhereDrawn(job));
    wait(1.0);
    auto area = XRJobAreaItem::recordFromValue(map->areaItem());
    ASSERT_TRUE(area && !area->jobRecords().empty());
    EXPECT_FLOAT_EQ(area->jobRecords().front()->progress_ratio().floatValue(), 0.75f);
    ASSERT_TRUE(job->popup_rewards());
    EXPECT_EQ(labelText(job->popup_rewards()->getChildByNameSequence("popup|txt_money")), "+$150");
    EXPECT_EQ(labelText(job->popup_rewards()->getChildByNameSequence("popup|txt_exp")), "+5 XP");
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// When the job still lacks items, the offline answer opens the missing-items
// popup with a row per item and hero it lacks; buying one row takes that row
// away and its price off the total.
TEST_F(OfflineByHand, AJobLackingItemsListsThemAndARowBoughtLeaves) {
    enterOffline();
    auto map = openScreen<XRJobsLayer>("XRJobsLayer");
    ASSERT_TRUE(map && map->currentArea());
    wait(2.0);
    auto job = shownNamed(map->currentArea(), "job_1");
    ASSERT_TRUE(job);
    ASSERT_TRUE(clickWhereDrawn(job));
    wait(1.5);
    // An odd draw: the job's answer is the items it lacks.
    KTRandom::setSource([] { return uint32_t{1}; });
    ASSERT_TRUE(clickWhereDrawn(job));
    KTRandom::setSource([] { return walktest::kOfflineDraw; });
    wait(1.0);
    auto popup = std::dynamic_pointer_cast<XRMissingPopup>(shell()->getHighestZOrderPopup());
    ASSERT_TRUE(popup) << "no missing-items popup";
    wait(2.0);
    // A row for each item and hero the job lacks (the pane scrolls to the
    // rows below its window); the first item's row is in view.
    for (const char* row : {"HERO 0", "ITEM 1", "ITEM 2"})
        EXPECT_TRUE(labelShowing(popup, row)) << row << " has no row; the popup shows" << labelTexts(popup);
    ASSERT_TRUE(xrtest::drawnBox(*context, labelShowing(popup, "ITEM 1"))) << "ITEM 1 is not drawn";
    auto root = popup->missingPopupInterface();
    ASSERT_TRUE(root && root->centered_contents() && root->centered_contents()->popup());
    auto cost = root->centered_contents()->popup()->getChildByName("cost_txt");
    EXPECT_NE(labelText(cost).find("8,000"), std::string::npos) << labelText(cost);

    // The row of "ITEM 1" (two missing at $2,000 each): its buy button.
    std::shared_ptr<XRMissingPlank> plank;
    std::function<void(const sg::NodePtr&)> find = [&](const sg::NodePtr& node) {
        if (auto p = std::dynamic_pointer_cast<XRMissingPlank>(node); p && labelText(p->getChildByName("name_txt")) == "ITEM 1")
            plank = p;
        for (const auto& child : node->children()) find(child);
    };
    find(popup);
    ASSERT_TRUE(plank && plank->buy_btn());
    ASSERT_TRUE(clickWhereDrawn(plank->buy_btn()));
    wait(1.0);
    EXPECT_FALSE(labelShowing(popup, "ITEM 1")) << "the bought row stays";
    EXPECT_TRUE(labelShowing(popup, "ITEM 2"));
    EXPECT_NE(labelText(cost).find("4,000"), std::string::npos) << labelText(cost);
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}

// The offline shop shows its weapons, and each tab clicked shows that tab's
// rows, as the shop's pages are answered.
TEST_F(OfflineByHand, TheShopShowsEachTabsRows) {
    enterOffline();
    auto shop = openScreen<XRShopLayer>("XRShopLayer");
    ASSERT_TRUE(shop && shop->shopInterface()) << shownClass();
    wait(1.0);
    struct Case {
        const char* tab;  // the tab's button, none for the shop's first page
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {nullptr, {"PISTOL", "SHOTGUN"}},
        {"gear_btn", {"BASIC GEAR"}},
        {"vehicles_btn", {"BASIC TECH"}},
        {"weapons_btn", {"PISTOL", "SHOTGUN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab ? c.tab : "first page");
        if (c.tab) {
            ASSERT_TRUE(clickWhereDrawn(shownNamed(shop->shopInterface()->shop_buttons(), c.tab)));
            wait(1.0);
        }
        for (const auto& row : c.rows) {
            const auto label = labelShowing(shop, row);
            EXPECT_TRUE(label && xrtest::drawnBox(*context, label)) << row << " is not drawn; it shows" << labelTexts(shop);
        }
    }
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
}
