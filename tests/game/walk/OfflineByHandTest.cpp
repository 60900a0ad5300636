// The client played offline, as `xr-client --offline` plays it: the offline
// factory's samples answer, the offline graphics are read, and the player
// clicks where each button is drawn through the host's input path.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "game/alliance/home/XREmpireLayer.h"
#include "game/alliance/home/XREmpireSegmentClips.h"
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
    shell()->getSceneInformationWithParams(Value("XREmpireLayer"), Value());
    ASSERT_TRUE(answered());
    auto alliance = std::dynamic_pointer_cast<XREmpireLayer>(shell()->getCurrentScene());
    ASSERT_TRUE(alliance) << shell()->getCurrentScene()->className();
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
