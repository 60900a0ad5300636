// The shell's bars played by hand: the client against the sample script,
// real pixels on a headless context, and clicks at pixels of the window
// through the host's input path, where the player sees each word.

#include "tests/game/walk/ByHandScenario.h"

namespace {

using BarsByHand = xrtest::ByHandScenario;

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
