// The activity rankings (segments, rows, the time-frame filter and its
// reply) and the trophy grid.

#include <gtest/gtest.h>

#include "game/alliance/manage/XREmpireActivityPopups.h"
#include "tests/game/alliance/manage/ManageFixture.h"

using namespace managetest;

namespace {

// One ranking as the server sends it, best first.
Value segment(int rows, const char* denomination, const char* prefix = "p") {
    // Points fall from 100 by one per row, which keeps the list in the order the server promises.
    // The prefix marks the names, so a row's text tells which ranking it came from.
    Value list = Value::array();
    for (int i = 0; i < rows; ++i)
        list.append(Value::dictionary({{"name", std::string(prefix) + std::to_string(i)}, {"pts", 100 - i}}));
    return Value::dictionary({{"list", list}, {"denominations", denomination}});
}

// Each choice has a key and a text: the player sees the text, and the key is what goes back to the
// server. The selected value is a key too.
Value filterData(const char* selected) {
    return Value::dictionary({{"selection_id", selected},
                              {"choices", Value::array({Value::dictionary({{"key", "week"}, {"text", "This Week"}}),
                                                        Value::dictionary({{"key", "month"}, {"text", "This Month"}})})}});
}

// The activity entry; the server names the wars' ranking "evebp".
Value activityEntry(const char* category, int bosses = 3) {
    // The category names the segment to start on. The three rankings differ in length (25, 0 and
    // by default 3 rows), so the row count alone shows which one is listed.
    return Value::dictionary({{"dropdown", filterData("week")},
                              {"category", category},
                              {"data", Value::dictionary({{"donations", segment(25, "CASH")},
                                                          {"evebp", segment(0, "POINTS")},
                                                          {"bosses", segment(bosses, "DAMAGE", "b")}})}});
}

// The helpers below read the popup that open() stored last, so open() has to come first, and a
// second open() in the same test moves them all to the new popup.
struct ActivityTest : ManageTest {
    std::shared_ptr<XREmpireActivityPopup> popup;
    void open(const Value& entry) {
        popup = show<XREmpireActivityPopup>(entry);
        ASSERT_TRUE(popup);
    }
    std::shared_ptr<KTMovieClip> holder() { return at(popup->contents(), "holder"); }
    float height() { return holder()->getContentSize().height; }
    // The pane never reports less than its window.
    float window() { return holder()->scrollRect().size.height; }
    // The highlighted segment: the one whose plain button is hidden and twin shown.
    std::string highlighted() {
        // The names of all highlighted segments are joined. None gives an empty string and two
        // give, for example, "donationswars", so comparing with a single name also proves that the
        // others are not highlighted.
        std::string out;
        for (const char* s : {"donations", "wars", "bosses"}) {
            const bool on = !at(popup->contents(), std::string(s) + "_btn")->isVisible() &&
                            at(popup->contents(), std::string(s) + "_btn_on")->isVisible();
            if (on) out += s;
        }
        return out;
    }
};

TEST_F(ActivityTest, TheDefaultSegmentIsHighlightedAndItsRowsListed) {
    open(activityEntry("donations"));
    EXPECT_EQ(highlighted(), "donations");
    EXPECT_EQ(textAt(popup->contents(), "value_title"), "CASH");
    EXPECT_EQ(textAt(popup->contents(), "sort_btn|info_txt_wrapper|txt"), "This Week");
    EXPECT_EQ(textAt(popup->contents(), "wars_btn_on|btn|txt"), "ALLIANCE WARS");
    // Rows are numbered from 0 and stand 20 apart, so plank_24 is at y -480.
    ASSERT_EQ(holder()->children().size(), 25u);
    for (int i = 0; i < 25; ++i) {
        auto row = holder()->getChildByName("plank_" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        EXPECT_FLOAT_EQ(row->position().y, -20.f * static_cast<float>(i));
    }
    // 25 rows of 20 make 500, and a further 20 gives 520.
    EXPECT_FLOAT_EQ(height(), 520.f);
    EXPECT_EQ(textAt(holder(), "plank_24|plank|names_txt"), "p24");
    // The number shown is the row index plus one, followed by a full stop.
    EXPECT_EQ(textAt(holder(), "plank_24|plank|number_txt"), "25.");

    // The wars ranking is empty, so this click also shows that the 25 rows of the previous segment
    // are taken away. The height falls to the extra 20 alone, or to the window's height if that is
    // greater.
    click(at(popup->contents(), "wars_btn"));
    EXPECT_EQ(highlighted(), "wars");
    EXPECT_TRUE(holder()->children().empty());
    EXPECT_FLOAT_EQ(height(), std::max(20.f, window()));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    expectNoMisses();

    // Opened with the server's name "evebp", the popup highlights the tab called "wars"; the click
    // above reached the same tab by its button.
    open(activityEntry("evebp"));
    EXPECT_EQ(highlighted(), "wars");
}

TEST_F(ActivityTest, AFilterChangeKeepsTheSegmentThePlayerIsOn) {
    open(activityEntry("donations"));
    // Leaves the default segment first, so that the reply further down, whose category is
    // "donations", has something to pull the player away from.
    click(at(popup->contents(), "bosses_btn"));
    click(at(popup->contents(), "sort_btn"));
    auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(lists.size(), 1u);
    // The list is offered the texts, in the server's order, and the current selection is likewise
    // the text of "week".
    EXPECT_EQ(lists[0].args.at(0), Value::array({"This Week", "This Month"}));
    EXPECT_EQ(lists[0].args.at(1), Value("Select Time Frame"));
    EXPECT_EQ(lists[0].args.at(2), Value("This Week"));

    // "Cancel" comes back through the same callback as a choice but matches no choice's text, so
    // nothing is sent.
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("Cancel"), Value()});
    EXPECT_TRUE(dataFactory->submitted.empty());
    // The chosen text is turned back into its key: "This Month" is sent as "month".
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("This Month"), Value()});
    ASSERT_EQ(submittedParams("empire_activity_filter_action").size(), 1u);
    EXPECT_EQ(submittedParams("empire_activity_filter_action")[0], Value::dictionary({{"selection", "month"}}));

    // Five boss rows instead of three make the new data distinguishable from the old. The popup
    // must stay on the bosses although the entry's category says donations.
    Value entry = activityEntry("donations", 5);
    // The caption of the sort button comes from the reply's selection, so it has to be changed
    // along with the rows.
    entry.setObjectForKey(Value("dropdown"), filterData("month"));
    reply("empire_activity_filter_action", entry);
    EXPECT_EQ(highlighted(), "bosses");
    EXPECT_EQ(holder()->children().size(), 5u);
    EXPECT_EQ(textAt(holder(), "plank_4|plank|names_txt"), "b4");
    EXPECT_EQ(textAt(popup->contents(), "sort_btn|info_txt_wrapper|txt"), "This Month");
}

TEST_F(ActivityTest, TheTimeFrameListClicksOnAChoiceAndSoundsBackWhenClosed) {
    open(activityEntry("donations"));
    click(at(popup->contents(), "sort_btn"));
    auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(lists.size(), 1u);
    // The fourth argument is the delegate of the list, and the calls below go to it just as the
    // list would make them.
    auto list = lists[0].args.at(3).asObject();
    ASSERT_EQ(list, popup);  // the popup answers the list itself
    delegate->calls.clear();
    list->perform("selectionList:selectedOption:userData:", {Value(), Value("This Month"), Value()});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    delegate->calls.clear();
    // Closing the list plays the back sound and asks the base layer to take the list away; only
    // the list goes.
    list->perform("selectionListClosePopup:", {Value()});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_TRUE(delegate->called("baseLayer:selectionListDone:"));
    EXPECT_FALSE(closed());  // the activity stays open under the list
}

// This popup has a closing sound of its own, and it is the only sound heard: no ordinary click is
// added.
TEST_F(ActivityTest, CloseSlidesDown) {
    open(activityEntry("donations"));
    click(at(popup->contents(), "close_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"UI_window_slides_down"});
    EXPECT_TRUE(closed());
}

Value trophy(int i, bool labelled = true) {
    // The linkage holds a %@ placeholder, which the popup fills in: "trophy_boss_%@" becomes
    // "trophy_boss_large" in the grid. Even numbers give boss trophies and odd ones eve trophies,
    // so neighbours differ.
    Value t = Value::dictionary({{"linkage", i % 2 ? "trophy_eve_%@" : "trophy_boss_%@"}, {"image", "t.png"}});
    // Without labels the keys are left out altogether, not sent empty.
    if (labelled) {
        t.setObjectForKey(Value("rank"), Value(i + 1));
        t.setObjectForKey(Value("year"), Value("2026"));
    }
    return t;
}

TEST_F(ActivityTest, TrophiesStandInAGridOfThree) {
    auto trophies = show<XREmpireTrophyPopup>(
        Value::dictionary({{"trophies", Value::array({trophy(0), trophy(1), trophy(2), trophy(3, false)})}}));
    ASSERT_TRUE(trophies);
    auto grid = at(trophies->contents(), "holder");
    ASSERT_TRUE(grid);
    // Columns and rows are both 91 apart: x runs 20, 111, 202, and the fourth trophy starts again
    // at x 20 with y -13 - 91 = -104.
    const sg::Point expected[] = {{20, -13}, {111, -13}, {202, -13}, {20, -104}};
    for (int i = 0; i < 4; ++i) {
        auto t = at(grid, "trophy_" + std::to_string(i));
        ASSERT_TRUE(t) << i;
        EXPECT_EQ(t->linkageName(), i % 2 ? "trophy_eve_large" : "trophy_boss_large");
        EXPECT_FLOAT_EQ(t->position().x, expected[i].x);
        EXPECT_FLOAT_EQ(t->position().y, expected[i].y);
    }
    // Four trophies take two rows: 2 * 91 = 182, plus 26, gives 208.
    EXPECT_FLOAT_EQ(grid->getContentSize().height, 208.f);
    EXPECT_EQ(textAt(grid, "trophy_1|rank_txt"), "2");
    EXPECT_EQ(textAt(grid, "trophy_1|info_txt"), "2026");
    // A trophy without rank and year hides both texts but keeps its picture.
    EXPECT_FALSE(grid->getChildByNameSequence("trophy_3|rank_txt")->isVisible());
    EXPECT_FALSE(grid->getChildByNameSequence("trophy_3|info_txt")->isVisible());
    EXPECT_TRUE(grid->getChildByNameSequence("trophy_3|icon_holder")->isVisible());
    EXPECT_EQ(textAt(trophies->contents(), "info_txt"), "TROPHIES");
    expectNoMisses();

    // An empty grid is still a valid popup that opens and can be closed.
    auto none = show<XREmpireTrophyPopup>(Value::dictionary({{"trophies", Value::array()}}));
    ASSERT_TRUE(none);
    auto empty = at(none->contents(), "holder");
    EXPECT_FLOAT_EQ(empty->getContentSize().height, empty->scrollRect().size.height);  // 0, shown as the window
    EXPECT_TRUE(at(none->contents(), "holder")->children().empty());
    delegate->calls.clear();
    // Unlike the activity popup, this one closes with the plain click sound.
    click(at(none->contents(), "close_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_TRUE(closed());
}

}  // namespace
