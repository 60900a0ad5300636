// The shell's bars played by hand: the client against the sample script,
// real pixels on a headless context, and clicks at pixels of the window
// through the host's input path, where the player sees each word.

#include <string>
#include <vector>

#include "game/shell/XRTopBarWidgets.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class BarsByHand : public xrtest::DrawnShellScenario {
protected:
    // The menus the bottom bar holds now, by the names of their buttons.
    std::vector<std::string> heldMenus() const {
        std::vector<std::string> out;
        for (const auto& menu : shell()->subnavHolder()->children()) {
            std::string names;
            for (const auto& child : menu->children())
                if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child)) names += (names.empty() ? "" : " ") + clip->getName();
            out.push_back(names);
        }
        return out;
    }
    // The goals tab of the top bar and the word GOALS on it.
    std::shared_ptr<KTMovieClip> goalsTab() const {
        return std::dynamic_pointer_cast<KTMovieClip>(shell()->top()->getChildByName("tab_achievements"));
    }
    sg::NodePtr goalsWord() const {
        auto tab = goalsTab();
        return tab ? tab->getChildByNameSequence("tab_achievements|guide|goals_txt") : nullptr;
    }
    bool goalsShow() const {
        auto popup = shell()->getHighestZOrderPopup();
        return popup && popup->isKindOf("XRAchievementLayer");
    }
    // A click on the word of a bottom-bar button where it shows; true when
    // the click reached the button and the shell came to show `screen`.
    bool clickBottomWord(const char* button, const char* screen) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(shell()->primaryNav()->getChildByName(button));
        if (!clip) return false;
        const auto tap = clickShown(clip);
        EXPECT_TRUE(tap.pressed == clip) << button << " was not clicked: " << xrtest::pressedName(tap);
        return until([&] {
            auto now = shell()->getCurrentScene();
            return now && now->isKindOf(screen) && !shell()->loadingPopup();
        });
    }
};

}  // namespace

// Each word of the bottom bar, clicked at the middle of its letters, opens
// its own screen, in a window the size of the screen and in one twice as
// large (the mouse's pixels are mapped to the screen's points).
TEST_F(BarsByHand, EachWordOfTheBottomBarOpensItsOwnScreen) {
    enterShell();
    until([] { return false; }, 1.0);  // the bar has slid in
    struct Word {
        const char* button;
        const char* text;
        const char* screen;
    };
    const Word words[] = {
        {"main_btn", "MAIN", "XRHomeLayer"},     {"news_btn", "NEWS", "XRNewsLayer"},
        {"favor_btn", "CREDITS", "XROracleLayer"}, {"empire_btn", "AGENTS", "XRAlliesLayer"},
        {"more_btn", "MORE", "XRMoreLayer"},
    };
    for (const int scale : {1, 2}) {
        xrtest::WindowFinger finger(320 * scale, 480 * scale);
        for (const Word& w : words) {
            SCOPED_TRACE(std::string(w.text) + " in a window of scale " + std::to_string(scale));
            auto button = std::dynamic_pointer_cast<KTMovieClip>(shell()->primaryNav()->getChildByName(w.button));
            ASSERT_TRUE(button);
            auto label = std::dynamic_pointer_cast<KTLabel>(button->getChildByNameSequence("btn|txt"));
            ASSERT_TRUE(label);
            ASSERT_EQ(label->activeString()->string(), w.text);
            const auto box = xrtest::drawnBox(*context, label);
            ASSERT_TRUE(box) << "the word is not drawn";
            const auto tap = finger.tapWorld(xrtest::centreOf(*box));
            EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " pressed "
                                           << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
            until([] { return false; }, 1.0);  // the request goes out, the loading popup shows
            EXPECT_TRUE(until([&] {
                auto scene = shell()->getCurrentScene();
                return scene && scene->isKindOf(w.screen) && !shell()->loadingPopup();
            })) << shell()->getCurrentScene()->className();
            until([] { return false; }, 1.0);  // the screen has come in
        }
    }
}

// The alliance's boss vote offers ADD BOSS in the bar; on the tech lab the
// bar holds the main navigation alone, and a click on MAIN where the word
// shows opens the home screen.
TEST_F(BarsByHand, TheAllianceBossStripLeavesWithTheAllianceScreen) {
    enterShell();
    ask("XREmpireLayer");
    ask("empireBossData");
    until([] { return false; }, 1.0);  // the strip has come in
    ASSERT_EQ(heldMenus(), std::vector<std::string>{"add_boss_btn"});

    ask("XRTechLabLayer");
    until([] { return false; }, 1.0);  // the main navigation has come back
    ASSERT_TRUE(shell()->getCurrentScene()->isKindOf("XRTechLabLayer"));
    EXPECT_EQ(heldMenus(), std::vector<std::string>{"main_btn news_btn favor_btn empire_btn more_btn"});

    auto main = std::dynamic_pointer_cast<KTMovieClip>(shell()->primaryNav()->getChildByName("main_btn"));
    ASSERT_TRUE(main);
    const auto box = xrtest::drawnBox(*context, main->getChildByNameSequence("btn|txt"));
    ASSERT_TRUE(box) << "MAIN is not drawn";
    xrtest::WindowFinger finger;
    const auto tap = finger.tapWorld(xrtest::centreOf(*box));
    EXPECT_TRUE(tap.pressed == main) << "the click at " << tap.x << "," << tap.y << " pressed "
                                     << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    EXPECT_TRUE(until([&] {
        auto scene = shell()->getCurrentScene();
        return scene && scene->isKindOf("XRHomeLayer") && !shell()->loadingPopup();
    })) << shell()->getCurrentScene()->className();
}

// The goals tab opens the goals wherever its word is clicked: from its first
// letter to its last, and again after the goals have closed.
TEST_F(BarsByHand, TheGoalsTabOpensTheGoalsWhereverItsWordIsClicked) {
    enterShell();
    wait(1.0);  // the bars have slid in
    auto tab = goalsTab();
    ASSERT_TRUE(tab);
    auto word = goalsWord();
    ASSERT_TRUE(word);
    ASSERT_EQ(shell::labelText(word), "GOALS");
    const auto box = xrtest::drawnBox(*context, word);
    ASSERT_TRUE(box) << "the word is not drawn";
    const float middle = box->origin.y + box->size.height / 2;
    for (const float x : {box->minX() + 1, box->minX() + box->size.width / 2, box->maxX() - 1}) {
        SCOPED_TRACE("the word clicked at x " + std::to_string(x));
        const auto tap = xrtest::WindowFinger().tapWorld({x, middle});
        EXPECT_TRUE(tap.pressed == tab) << xrtest::pressedName(tap);
        EXPECT_TRUE(until([&] { return goalsShow(); }, 5.0)) << "the goals did not open";
        ASSERT_TRUE(closePopups());
    }
}

// The goals lock the shell while they show: the bars and the screen stand
// still under them, drawn once into a picture. Once the goals have gone,
// however they close (by their close button, or by the shell, as the walk
// closes popups), the screen a word of the bottom bar opens after them
// draws itself, not the picture of the screen before.
TEST_F(BarsByHand, AScreenOpenedAfterTheGoalsDrawsItself) {
    enterShell();
    wait(1.0);  // the bars have slid in
    struct Way {
        const char* name;
        bool byShell;
        const char* button;
        const char* screen;
    };
    const Way ways[] = {
        {"closed by their close button", false, "news_btn", "XRNewsLayer"},
        {"closed by the shell", true, "empire_btn", "XRAlliesLayer"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string("the goals ") + way.name);
        const auto word = xrtest::drawnBox(*context, goalsWord());
        ASSERT_TRUE(word) << "GOALS is not drawn";
        const auto tap = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*word));
        ASSERT_TRUE(tap.pressed == goalsTab()) << xrtest::pressedName(tap);
        ASSERT_TRUE(until([&] { return goalsShow(); }, 5.0)) << "the goals did not open";
        auto goals = shell()->getHighestZOrderPopup();
        wait(2.0);  // the list has come; the shell stood still long enough to be drawn into its picture
        if (way.byShell) {
            shell()->closePopup(goals);
        } else {
            auto close = std::dynamic_pointer_cast<KTMovieClip>(goals->mV()->getChildByName("tab_achievements_close"));
            ASSERT_TRUE(close);
            const auto shut = clickShown(close);
            ASSERT_TRUE(shut.pressed == close) << xrtest::pressedName(shut);
        }
        ASSERT_TRUE(until([&] { return !shell()->getHighestZOrderPopup(); }, 5.0)) << "the goals stay";
        wait(1.0);

        ASSERT_TRUE(clickBottomWord(way.button, way.screen)) << shell()->getCurrentScene()->className();
        wait(1.0);  // the screen has come in
        auto root = shell()->getCurrentScene()->mV();
        ASSERT_TRUE(root);
        const auto drawn = xrtest::drawnBox(*context, root);
        ASSERT_TRUE(drawn) << way.screen << " draws nothing: hiding it changes no pixel";
        // It fills the screen's part of the window, between the bars.
        EXPECT_GT(drawn->size.width, 200.f);
        EXPECT_GT(drawn->size.height, 200.f);
    }
}
