// The news rows and the goals' rows played by hand: the client against the
// sample script, real pixels on a headless context, and clicks at the middle
// of what a button shows, at a pixel of the window through the host's input
// path. Each row takes a press anywhere on it, and the MORE drawn on the row
// must still answer where its words are; a news row it unfolds shows its
// whole text in a whole frame.

#include <string>

#include "framework/ui/text/KTLabel.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class NewsAndGoalsByHand : public xrtest::DrawnShellScenario {
protected:
    static std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) {
        return std::dynamic_pointer_cast<KTMovieClip>(node);
    }
    std::shared_ptr<KTLayerBase> topPopup() const {
        return std::dynamic_pointer_cast<KTLayerBase>(shell()->getHighestZOrderPopup());
    }
    // A click at the middle of what the button shows, which must reach it.
    void clickWhereShown(const std::shared_ptr<KTMovieClip>& button) {
        std::optional<sg::Rect> shown;
        const auto tap = clickShown(button, &shown);
        ASSERT_TRUE(shown) << "nothing of " << button->getName() << " shows";
        EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " on " << button->getName()
                                           << " pressed " << xrtest::pressedName(tap);
    }

    // Whether a label under the node shows the text.
    static bool showsText(const sg::NodePtr& node, const std::string& text) {
        if (!node || !node->isVisible()) return false;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            const auto shown = label->activeString();
            return shown && shown->string() == text;
        }
        for (const auto& child : node->children())
            if (showsText(child, text)) return true;
        return false;
    }

    // The rows of the news screen the bottom bar's NEWS opens, once they have come.
    std::shared_ptr<KTMovieClip> openNews() {
        auto word = clipOf(shell()->primaryNav()->getChildByName("news_btn"));
        if (!word) return nullptr;
        clickWhereShown(word);
        if (!until([&] {
                auto now = shell()->getCurrentScene();
                return now && now->isKindOf("XRNewsLayer") && !shell()->loadingPopup();
            }))
            return nullptr;
        wait(1.0);  // the rows have played in
        return clipOf(shell()->getCurrentScene()->mV()->getChildByName("news_holder"));
    }

    // The goals, opened by a click on GOALS in the top bar, their list come.
    std::shared_ptr<KTLayerBase> openGoals() {
        auto tab = clipOf(shell()->top()->getChildByName("tab_achievements"));
        if (!tab) return nullptr;
        const auto word = xrtest::drawnBox(*context, tab->getChildByNameSequence("tab_achievements|guide|goals_txt"));
        if (!word) return nullptr;
        const auto tap = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*word));
        EXPECT_TRUE(tap.pressed == tab) << xrtest::pressedName(tap);
        if (!until([&] { return topPopup() && topPopup()->isKindOf("XRAchievementLayer"); }, 5.0)) return nullptr;
        wait(2.0);  // the list has come and played in
        return topPopup();
    }
};

}  // namespace

// A news row's "(more...)", clicked where it shows, unfolds that row: the
// button goes and the rows below move down. A click elsewhere on the row
// reaches the row's sections, which offer the entry's replies.
TEST_F(NewsAndGoalsByHand, ARowsMoreUnfoldsItAndTheRestOfTheRowOffersItsReplies) {
    enterShell();
    wait(1.0);  // the bars have slid in
    auto holder = openNews();
    ASSERT_TRUE(holder);
    std::shared_ptr<KTMovieClip> row, below;
    for (const auto& child : holder->children()) {
        auto container = clipOf(child);
        if (row) {
            below = container;
            break;
        }
        auto more = container ? clipOf(container->getChildByNameSequence("news|more_btn")) : nullptr;
        if (more && more->isVisible()) row = container;
    }
    ASSERT_TRUE(row && below) << "no row with \"(more...)\" and a row below it";
    auto more = clipOf(row->getChildByNameSequence("news|more_btn"));
    auto sections = clipOf(row->getChildByNameSequence("news|sections"));
    ASSERT_TRUE(sections);
    const float belowAt = below->position().y;

    clickWhereShown(more);
    wait(0.5);
    EXPECT_FALSE(more->isVisible()) << "the row did not unfold";
    EXPECT_LT(below->position().y, belowAt) << "the row below did not move down";

    const auto rowBox = xrtest::drawnBox(*context, sections);
    ASSERT_TRUE(rowBox) << "the row's sections draw nothing";
    const auto tap = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*rowBox));
    ASSERT_TRUE(tap.pressed == sections) << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRGenericMultiselectPopup"); }, 5.0))
        << "the row offered no replies";
    wait(1.0);
    EXPECT_TRUE(showsText(topPopup()->mV(), "ACCEPT ALL GIFTS")) << "the replies are not the gift's";
}

// A goal with steps: its "Show More..." clicked where it shows unfolds its
// steps, and the "Show Less..." that comes folds them again, though the
// row's touch area (which goes to the goal's screen) lies under both. The
// goals stay open throughout; a click on the backdrop beside them closes
// them.
TEST_F(NewsAndGoalsByHand, AGoalsMoreAndLessAnswerOverItsRowAndTheBackdropStillCloses) {
    enterShell();
    wait(1.0);  // the bars have slid in
    auto goals = openGoals();
    ASSERT_TRUE(goals);
    auto list = clipOf(goals->mV()->getChildByNameSequence("achievements|holder"));
    ASSERT_TRUE(list);
    // Fold the Missions so that the Fights stand in the pane's view.
    auto missions = clipOf(list->getChildByNameSequence("Missions|plank_inner"));
    ASSERT_TRUE(missions);
    const auto header = xrtest::drawnBox(*context, missions);
    ASSERT_TRUE(header);
    const auto fold = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*header));
    ASSERT_TRUE(fold.pressed == missions) << xrtest::pressedName(fold);
    wait(1.0);

    auto fights = clipOf(list->getChildByNameSequence("Fights|holder"));
    ASSERT_TRUE(fights);
    auto moreRow = clipOf(fights->getChildByName("more_achievement_duelist"));
    ASSERT_TRUE(moreRow);
    auto more = clipOf(moreRow->getChildByNameSequence("plank|more_wrapper"));
    auto touchArea = clipOf(moreRow->getChildByNameSequence("plank|profile_listener"));
    ASSERT_TRUE(more && touchArea);
    ASSERT_TRUE(touchArea->mouseEnabled()) << "the duelist's row no longer goes to its screen: pick another row";

    clickWhereShown(more);
    wait(1.0);
    ASSERT_TRUE(topPopup() == goals) << "the goals closed";
    auto lessRow = clipOf(fights->getChildByName("less_achievement_duelist"));
    ASSERT_TRUE(lessRow && lessRow->isVisible()) << "the steps did not unfold";
    EXPECT_FALSE(moreRow->isVisible());

    auto less = clipOf(lessRow->getChildByNameSequence("plank|more_wrapper"));
    ASSERT_TRUE(less);
    clickWhereShown(less);
    wait(1.0);
    ASSERT_TRUE(topPopup() == goals) << "the goals closed";
    EXPECT_TRUE(moreRow->isVisible()) << "the steps did not fold";
    EXPECT_FALSE(lessRow->isVisible());

    // Beside the goals' sheet, at the right of the window halfway down.
    auto backdrop = clipOf(goals->mV()->getChildByName("bg"));
    const sg::Size window = sg::Director::shared().winSize();
    const auto shut = xrtest::WindowFinger().tapWorld({window.width - 8, window.height / 2});
    ASSERT_TRUE(shut.pressed == backdrop) << xrtest::pressedName(shut);
    EXPECT_TRUE(until([&] { return !shell()->getHighestZOrderPopup(); }, 5.0)) << "the goals stay";
}

// Unfolded, a row shows its whole text in a whole frame: the text drawn
// taller by what the row grew, the frame's middle stretched between its top
// and its bottom piece without a gap, and the row answering in its lower
// part, which moved down.
TEST_F(NewsAndGoalsByHand, AnUnfoldedRowShowsItsWholeTextInAWholeFrame) {
    enterShell();
    wait(1.0);  // the bars have slid in
    auto holder = openNews();
    ASSERT_TRUE(holder);
    auto row = holder->children().empty() ? nullptr : clipOf(holder->children().front());
    ASSERT_TRUE(row);
    auto more = clipOf(row->getChildByNameSequence("news|more_btn"));
    auto sections = clipOf(row->getChildByNameSequence("news|sections"));
    auto text = row->getChildByNameSequence("news|info_txt_clip|info_txt");
    ASSERT_TRUE(more && more->isVisible() && sections && text) << "the first row is not a long one";
    auto piece = [&](const char* name) { return xrtest::drawnBox(*context, sections->getChildByName(name)); };
    const auto foldedText = xrtest::drawnBox(*context, text);
    const auto foldedBottom = piece("bottom");
    ASSERT_TRUE(foldedText && foldedBottom);

    clickWhereShown(more);
    wait(0.5);
    ASSERT_FALSE(more->isVisible()) << "the row did not unfold";
    const auto top = piece("top"), middle = piece("middle"), bottom = piece("bottom");
    const auto shownText = xrtest::drawnBox(*context, text);
    ASSERT_TRUE(top && middle && bottom && shownText) << "a piece of the frame, or the text, shows nowhere";
    const float grown = foldedBottom->origin.y - bottom->origin.y;
    ASSERT_GT(grown, 4.f) << "the row did not grow";
    // The frame, top to bottom (world y grows upward).
    EXPECT_NEAR(middle->origin.y + middle->size.height, top->origin.y, 1.f) << "a gap under the top piece";
    EXPECT_NEAR(middle->origin.y, bottom->origin.y + bottom->size.height, 1.f) << "a gap over the bottom piece";
    EXPECT_GE(shownText->size.height, foldedText->size.height + grown - 2) << "the text is not drawn whole";

    const auto tap = xrtest::WindowFinger().tapWorld(xrtest::centreOf(*bottom));
    EXPECT_TRUE(tap.pressed == sections) << xrtest::pressedName(tap);
}
