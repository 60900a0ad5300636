// The popups of the hero growth flows: choose, confirm, fuse, combine and the
// level-up notices.
#include <gmock/gmock.h>

#include <cmath>

#include "game/heroes/XRLieutenantGrowthPopups.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Opens each growth popup through the fixture, clicks or waits, and checks what left it: requests
// and sounds recorded by the delegate, actions submitted to the data factory, and its removal from
// the shell. Time passes in whole frames through seconds(), which lets the animated popups reach
// their cues. The recorders gather calls across popups, so a test that opens several clears them
// in between.
struct GrowthPopups : herotest::HeroFixture {
    bool isOpen(const std::shared_ptr<KTLayerBase>& popup) const {
        return std::find(shell->popups.begin(), shell->popups.end(), popup) != shell->popups.end();
    }
    // Rounds to the nearest frame instead of truncating, so a quotient such as 149.999 still runs
    // 150 frames.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }
    std::vector<Value> closes(const char* name) const {
        std::vector<Value> out;
        // Keeps the first argument of each matching call, with an absent value for a call without
        // arguments, so the list's length still equals the number of calls.
        for (const auto& c : delegate->callsNamed(name)) out.push_back(c.args.empty() ? Value() : c.args[0]);
        return out;
    }
    static Value heroes(int count) {
        Value list = Value::array();
        // Ids start at 1 while the popup numbers its planks from 0, so plank_4 holds hero 5.
        for (int i = 1; i <= count; ++i) list.append(hero(i, {"1"}));
        return list;
    }
};

}  // namespace

// Covers the popup with seven heroes, then with none. Either way out answers the roster: a pick
// sends the hero, and closing sends a message that nobody was chosen, which lets the roster drop a
// pending change.
TEST_F(GrowthPopups, TheChoosePopupShowsThreeHeroesARowAndAnswersTheRoster) {
    auto popup = showView<XRLieutenantChoosePopup>(Value::dictionary({{"lieutenants", heroes(7)}, {"type", "lieutenantsMergeOther"}}));
    ASSERT_TRUE(popup);
    auto contents = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("centered_contents|popup"));
    EXPECT_EQ(textAt(contents, "title"), "CHOOSE HERO");
    EXPECT_EQ(textAt(contents, "info_txt"), "SELECT BELOW");
    EXPECT_FALSE(contents->getChildByName("warning_message")->isVisible());
    auto pane = std::dynamic_pointer_cast<KTMovieClip>(contents->getChildByName("lieutenant_scroll"));
    // Columns lie 101 apart and rows 106 apart, going down from -4. Index 4 is column 1 of row 1,
    // at (101, -110); index 6 starts the third row at (0, -216).
    const sg::Point expected[] = {{0, -4}, {101, -4}, {202, -4}, {0, -110}, {101, -110}, {202, -110}, {0, -216}};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pane->getChildByName("plank_" + std::to_string(i))->position(), expected[i]) << i;
    // Seven heroes need three rows, and the height covers the last one although it holds a single
    // plank.
    EXPECT_EQ(pane->getContentSize().height, 326);
    // Content as wide as the visible rectangle leaves nothing to scroll sideways.
    EXPECT_EQ(pane->getContentSize().width, pane->scrollRect().size.width);
    EXPECT_TRUE(pane->scrollRubberBanding());
    EXPECT_FALSE(pane->scrollAutoSize());

    click(pane->getChildByName("plank_4"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    const Value chosen = lastRequestParams("lieutenant_chosen");
    // The type given on opening is handed back unchanged; the roster uses it to tell which kind of
    // slot the answer is for.
    EXPECT_EQ(chosen["type"], Value("lieutenantsMergeOther"));
    EXPECT_EQ(chosen["lt"]["item_id"], Value(5));
    EXPECT_EQ(closes("basePopupClose:withAnimation:end:"), std::vector<Value>{Value("close")});

    // No heroes: only the warning.
    delegate->calls.clear();
    auto none = showView<XRLieutenantChoosePopup>(Value::dictionary({{"lieutenants", Value::array()}, {"type", "lieutenantsMergeMain"}}));
    auto warning = none->mV()->getChildByNameSequence("centered_contents|popup|warning_message");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(text(std::dynamic_pointer_cast<KTMovieClip>(warning)->getChildByName("txt")), "YOU DO NOT HAVE ENOUGH HEROES!");
    auto emptyPane = std::dynamic_pointer_cast<KTMovieClip>(none->mV()->getChildByNameSequence("centered_contents|popup|lieutenant_scroll"));
    EXPECT_TRUE(emptyPane->children().empty());

    // Closing tells the roster nobody was chosen.
    click(none->mV()->getChildByNameSequence("centered_contents|popup|close_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    // Compares the whole list of requests, so a lieutenant_chosen sent along with the refusal
    // would fail here.
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenant_not_chosen"});
    EXPECT_EQ(closes("basePopupClose:withAnimation:end:"), std::vector<Value>{Value("close")});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Runs the same data through the three ways out. Only the fuse button submits the merge; cancel
// and the close button leave the data factory untouched, and each of the three closes the popup.
TEST_F(GrowthPopups, TheConfirmPopupSendsTheFusionOrNothing) {
    const Value data = Value::dictionary({{"main_lieutenant", hero(1, {"1"})}, {"first_lieutenant", hero(2, {"1"})},
                                          {"second_lieutenant", hero(3, {"1"})},
                                          {"result_lieutenant", hero(1, {"1"}, 10, 10, Value(1), Value::dictionary({{"star", 2}}))}});
    for (const char* button : {"fuse_btn", "cancel_btn", "top|close_btn"}) {
        SCOPED_TRACE(button);
        delegate->calls.clear();
        // Submitted actions would otherwise carry over from the fuse round and make the two
        // cancelling rounds fail.
        dataFactory->clear();
        auto popup = showView<XRLieutenantConfirmPopup>(data);
        ASSERT_TRUE(popup);
        auto contents = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence("centered_contents|popup"));
        EXPECT_EQ(textAt(contents, "title"), "CONFIRM FUSION");
        EXPECT_EQ(textAt(contents, "fuse_btn|btn|txt"), "FUSE");
        EXPECT_EQ(textAt(contents, "cancel_btn|btn|txt"), "CANCEL");
        click(contents->getChildByNameSequence(button));
        const bool fuse = std::string(button) == "fuse_btn";
        if (fuse) {
            ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"merge_lieutenants"});
            // The stars sent are those of the heroes going in, 1 by the fixture's default, and not
            // the 2 of the result hero.
            EXPECT_EQ(dataFactory->submitted[0].second,
                      Value::dictionary({{"main_lieutenant_id", 1}, {"first_lieutenant_id", 2}, {"second_lieutenant_id", 3}, {"stars", 1}}));
        } else {
            EXPECT_TRUE(dataFactory->submitted.empty());
        }
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{fuse ? "click" : "cancel_and_back_button_press"});
        EXPECT_EQ(closes("basePopupClose:withAnimation:end:"), std::vector<Value>{Value("close")});
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Both popups run the same course: one sound on opening, a second during the animation, then the
// server's message in a generic popup and the close. The fuse case with an empty message, and
// without its other heroes, must still finish and close.
TEST_F(GrowthPopups, FuseAndCombineAnimateThenShowTheServersMessage) {
    const Value message = Value::dictionary({{"title", "FUSED"}, {"message", "Ace has 3 stars"}});
    const Value combine = Value::dictionary({{"old_lieutenant", hero(1, {"1"})}, {"new_lieutenant", hero(1, {"1"})},
                                             {"title", "COMBINED"}, {"message", "Stronger"}, {"successful", true}});
    const struct {
        const char* name;
        // A function rather than a finished popup, so that each one opens inside the loop, after
        // the calls are cleared; its opening sound would be lost otherwise.
        std::function<std::shared_ptr<KTLayerBase>()> open;
        Value shown;  // absent: no message
    } cases[] = {
        {"fuse", [&] { return std::static_pointer_cast<KTLayerBase>(showView<XRLieutenantFusePopup>(Value::dictionary(
                       {{"main", hero(1, {"1"})}, {"first", hero(2, {"1"})}, {"second", hero(3, {"1"})},
                        {"result", hero(1, {"1"})}, {"popup", message}}))); },
         message},
        {"fuse without a message", [&] { return std::static_pointer_cast<KTLayerBase>(showView<XRLieutenantFusePopup>(
                                           Value::dictionary({{"main", hero(1, {"1"})}, {"popup", Value::dictionary()}}))); },
         Value()},
        {"combine", [&] { return std::static_pointer_cast<KTLayerBase>(showView<XRLieutenantCombinePopup>(combine)); }, combine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        auto popup = c.open();
        ASSERT_TRUE(popup);
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"success1"});
        // Long enough for the animation to pass its second sound and end, with no click needed.
        seconds(2.5);
        EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"success1", "bomb"}));
        // The message is passed on whole: for combine that is the complete opening dictionary,
        // heroes included. An empty "popup" dictionary opens no generic popup.
        EXPECT_EQ(closes("baseLayer:showGenericPopup:"), c.shown.isAbsent() ? std::vector<Value>{} : std::vector<Value>{c.shown});
        EXPECT_EQ(delegate->callsNamed("basePopupClose:").size(), 1u);
        EXPECT_FALSE(isOpen(popup));
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Checks the texts first, then the timing, where the popup's age counts: it ignores taps at first
// and accepts them later.
TEST_F(GrowthPopups, ThePlayerLevelUpFillsItsStatsAndIsTappableAfterASecond) {
    library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popups.txt"));
    auto popup = showView<XRLevelUpPopup>(
        Value::dictionary({{"name_txt", "BOSS"}, {"info_txt", "5 & FULL RECHARGE!"}, {"skill_pts", 5}, {"health", 120}}));
    ASSERT_TRUE(popup);
    auto root = popup->mV();
    // The 5 skill points appear with a plus sign in two places, here and in stat_points, and both
    // have to be filled.
    EXPECT_EQ(textAt(root, "five_stat|pts_txt"), "+5");
    // The health bar reads "FULL!" like the other two, even though a health of 120 was passed in.
    for (const char* stat : {"stats|energy_full|txt", "stats|stamina_full|txt", "stats|health_full|txt"})
        EXPECT_EQ(textAt(root, stat), "FULL!") << stat;
    EXPECT_EQ(textAt(root, "popup|level_up|txt"), "LEVEL UP");
    EXPECT_EQ(textAt(root, "popup|reward_txt_wrapper|txt"), "REWARD:");
    EXPECT_EQ(textAt(root, "stat_points|txt"), "+5");
    EXPECT_EQ(textAt(root, "popup|name_txt_wrapper|txt"), "BOSS");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"lieutenant_level_up"});

    seconds(0.5);
    click(root);
    // A tap after 0.5 seconds does nothing. The next comes at 0.5 + 0.7 = 1.2 seconds and closes
    // the popup, so the switch lies between those two moments.
    EXPECT_TRUE(isOpen(popup));
    seconds(0.7);
    click(root);
    EXPECT_FALSE(isOpen(popup));

    // Untouched, it closes at its last frame.
    auto hero = showView<XRLieutenantUpPopup>(Value::dictionary({{"name_txt", "Captain"}, {"skill_pts", 1}}));
    ASSERT_TRUE(hero);
    // No click is sent here, so the popup's own animation has to close it within these two
    // seconds.
    seconds(2);
    EXPECT_FALSE(isOpen(hero));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}
