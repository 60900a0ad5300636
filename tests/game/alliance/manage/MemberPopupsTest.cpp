// Join requests and members: the card grid, the member stars, the decide
// popup's choices and the refresh that a decision's reply brings.

#include <gtest/gtest.h>

#include "game/alliance/manage/XREmpireMemberPopups.h"
#include "game/data/XRLocalizedText.h"
#include "tests/game/alliance/manage/ManageFixture.h"

using namespace managetest;

namespace {

// A row as the server lists it, a join request or a member with its rank;
// levels fall as the index grows, so the popups keep the order.
Value serverRow(int i, bool member, int rank = 0) {
    // The name's key depends on the kind: "player_name" for a member, "name" for a request. Row 3,
    // say, is "player 3" with level 17 and id 503, so an id tells which row was tapped.
    Value row = Value::dictionary({{member ? "player_name" : "name", "player " + std::to_string(i)},
                                   {"player_level", 20 - i},
                                   {"player_id", 500 + i},
                                   {"symbol", "s"}});
    if (member) row.setObjectForKey(Value("rank"), Value(rank));
    return row;
}

Value serverRows(int n, bool member) {
    Value list = Value::array();
    for (int i = 0; i < n; ++i) list.append(serverRow(i, member, i));
    return list;
}

struct MemberPopupsTest : ManageTest {
    void TearDown() override {
        // The translator is installed through a static call and not on the fixture, so it has to
        // be taken out here or the pseudo-language would last beyond its test.
        XRLocalizedText::reset();
        ManageTest::TearDown();
    }
    template <class T>
    std::vector<std::shared_ptr<KTMovieClip>> cards(const std::shared_ptr<T>& popup) {
        std::vector<std::shared_ptr<KTMovieClip>> out;
        for (const auto& child : popup->holder()->children())
            if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child)) out.push_back(clip);
        return out;
    }
};

// Card i stands in column i % 3 and row i / 3, at x 4 + 100 * column and y -1 - 215 * row. Seven
// cards fill two rows and begin a third: card 5 is at (204, -216), card 6 at (4, -431).
TEST_F(MemberPopupsTest, CardsStandInThreeColumns) {
    auto popup = show<XREmpirePendingRequestsPopup>(Value::dictionary({{"requests", serverRows(7, false)}}));
    ASSERT_TRUE(popup);
    // The cards come in one after another, so time has to pass before they are counted and
    // measured.
    seconds(1);
    const auto list = cards(popup);
    ASSERT_EQ(list.size(), 7u);
    const sg::Point expected[] = {{4, -1}, {104, -1}, {204, -1}, {4, -216}, {104, -216}, {204, -216}, {4, -431}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(list[i]->position().x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(list[i]->position().y, expected[i].y) << i;
    }
    EXPECT_EQ(textAt(popup->contents(), "title"), "PENDING REQUESTS");
    EXPECT_EQ(textAt(popup->contents(), "txt"), "Select to Approve/Remove");
    // Each card shows the roster card of the alliance menu library above its button.
    auto roster = at(list[0], "plank|icon_holder|roster");
    ASSERT_TRUE(roster);
    EXPECT_EQ(textAt(roster, "plank|name_txt"), "");
    expectNoMisses();
}

// The star's frame follows the rank but is not the rank itself: rank 0 shows frame 0, rank 1 frame
// 1, and rank 5 frame 2.
TEST_F(MemberPopupsTest, MembersShowTheirRankStar) {
    Value members = Value::array({serverRow(0, true, 5), serverRow(1, true, 1), serverRow(2, true, 0)});
    auto popup = show<XREmpireManagePopup>(Value::dictionary({{"name", "Iron Fist"}, {"members", members}}));
    ASSERT_TRUE(popup);
    seconds(1);
    const auto list = cards(popup);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(at(list[0], "plank|star")->currentFrame(), 2);
    EXPECT_EQ(at(list[1], "plank|star")->currentFrame(), 1);
    EXPECT_EQ(at(list[2], "plank|star")->currentFrame(), 0);
    EXPECT_EQ(textAt(list[2], "plank|add_remove_btn|btn|txt"), "MODIFY");
    EXPECT_EQ(textAt(popup->contents(), "title"), "MANAGE MEMBERS");

    click(at(list[1], "plank"));
    const auto opened = localPopups();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "XREmpireDecidePopup");
    EXPECT_EQ(opened[0].second["player_id"], Value(501));
}

TEST_F(MemberPopupsTest, TheServersMemberRanksReachTheStars) {
    // A server reply opens the popup here and not show(), so nothing hands it back and it has to
    // be found among the shell's open popups.
    ASSERT_TRUE(replyFromSample("XREmpireManagePopup.json"));
    std::shared_ptr<XREmpireManagePopup> popup;
    for (const auto& open : shell->popups)
        if (auto found = std::dynamic_pointer_cast<XREmpireManagePopup>(open)) popup = found;
    ASSERT_TRUE(popup);
    // Configuring may still be under way when the reply call returns, so the loop runs until the
    // popup reports it done.
    loop->runUntil([&] { return popup->configured(); }, 5.0);
    seconds(1);
    const auto list = cards(popup);
    ASSERT_GE(list.size(), 3u);
    // Highest level first: the leader, the officer, then a plain member.
    EXPECT_EQ(at(list[0], "plank|star")->currentFrame(), 2);
    EXPECT_EQ(at(list[1], "plank|star")->currentFrame(), 1);
    EXPECT_EQ(at(list[2], "plank|star")->currentFrame(), 0);
}

// The popup takes a new list from the reply to the decide action while it stays open. Empty means
// results without a "requests" key: then the four cards remain, whereas a list of two replaces
// them.
TEST_F(MemberPopupsTest, ARefreshReplacesTheCardsUnlessItIsEmpty) {
    auto popup = show<XREmpirePendingRequestsPopup>(Value::dictionary({{"requests", serverRows(4, false)}}));
    ASSERT_TRUE(popup);
    seconds(1);
    ASSERT_EQ(cards(popup).size(), 4u);
    // A reply without the request list leaves the cards.
    replyResults("empire_decide_selected_option_action", Value::dictionary());
    EXPECT_EQ(cards(popup).size(), 4u);
    reply("empire_decide_selected_option_action", Value::dictionary({{"requests", serverRows(2, false)}}));
    seconds(0.5);  // no start label: the cards come one after another from now
    const auto list = cards(popup);
    ASSERT_EQ(list.size(), 2u);
    // The new cards are laid out from the grid's start: the second is in column 1, x 104. Had they
    // been added behind the old four, it would be the sixth card and stand at x 204.
    EXPECT_FLOAT_EQ(list[1]->position().x, 104.f);
    click(at(list[1], "plank"));
    ASSERT_EQ(localPopups().size(), 1u);
    EXPECT_EQ(localPopups()[0].second["player_id"], Value(501));
}

TEST_F(MemberPopupsTest, BothListsCloseWithAClick) {
    for (bool members : {false, true}) {
        SCOPED_TRACE(members ? "members" : "requests");
        std::shared_ptr<XREmpireMemberListPopup> popup;
        if (members)
            popup = show<XREmpireManagePopup>(Value::dictionary({{"name", "Iron Fist"}, {"members", serverRows(2, true)}}));
        else
            popup = show<XREmpirePendingRequestsPopup>(Value::dictionary({{"requests", serverRows(2, false)}}));
        ASSERT_TRUE(popup);
        // Cleared so that the sound and the close checked below come from this round's button.
        delegate->calls.clear();
        click(at(popup->contents(), "close_btn"));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
        EXPECT_TRUE(closed());
        EXPECT_TRUE(localPopups().empty());
        settle();
    }
}

TEST_F(MemberPopupsTest, TheDecideListSendsTheChoiceAsShown) {
    // A pseudo-language: the choices reach the server in the player's language.
    XRLocalizedText::install({[](std::string_view key, std::string_view english) {
                                  // Four choices are translated and other keys fall through to
                                  // their English text, which is why the title is still expected
                                  // as "Pending Requests" below.
                                  if (key == "comm_cancel") return std::string("Abbruch");
                                  if (key == "comm_view_stats") return std::string("Werte");
                                  if (key == "comm_accept") return std::string("Annehmen");
                                  if (key == "comm_reject") return std::string("Ablehnen");
                                  return std::string(english);
                              },
                              nullptr, nullptr, nullptr});
    // Opened by the shell with the tapped card's row: no reply.
    auto popup = openDecide(*this, 4, 3);
    ASSERT_TRUE(popup);
    // The popup asks for its selection list as it opens. The arguments follow the selector's
    // order: choices, title, current selection, delegate, user data.
    auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].args.at(0).count(), 4u);
    EXPECT_EQ(lists[0].args.at(1), Value("Pending Requests"));
    EXPECT_EQ(lists[0].args.at(2), Value("Werte"));
    // The user data goes out with the list and comes back with the answer. It names the player and
    // the popup he was picked in; request 3 gives id 503.
    const Value user = lists[0].args.at(4);
    EXPECT_EQ(user, Value::dictionary({{"identifier", "XREmpirePendingRequestsPopup"}, {"player_id", 503}}));
    EXPECT_EQ(textAt(popup->mV(), "player|plank|icon_holder|roster|plank|name_txt"), "");

    // The answers are fed in by selector, with the chosen text as the second argument. Cancel must
    // leave both the server and the profile scene alone.
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("Abbruch"), user});
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_TRUE(sceneParams("XRProfilePopup").empty());

    // The stats choice asks for the profile scene with the player's id under the key "id", and
    // still submits nothing.
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("Werte"), user});
    ASSERT_EQ(sceneParams("XRProfilePopup").size(), 1u);
    EXPECT_EQ(sceneParams("XRProfilePopup")[0], Value::dictionary({{"id", 503}}));
    EXPECT_TRUE(dataFactory->submitted.empty());

    // Accept does reach the server. The text goes out as the list showed it, with the player and
    // the identifier from the user data.
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("Annehmen"), user});
    ASSERT_EQ(submittedParams("empire_decide_selected_option_action").size(), 1u);
    EXPECT_EQ(submittedParams("empire_decide_selected_option_action")[0],
              Value::dictionary({{"player_id", 503}, {"selected_action", "Annehmen"},
                                 {"identifier", "XREmpirePendingRequestsPopup"}}));

    // Closing the list is a message of its own, apart from the choice. It ends the list on the
    // base layer and closes the popup with its last frame as the animation argument: frames count
    // from 0, hence frameCount() - 1.
    delegate->calls.clear();
    popup->perform("selectionListClosePopup:", {Value()});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_TRUE(delegate->called("baseLayer:selectionListDone:"));
    auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args.at(1), Value(popup->mV()->frameCount() - 1));
}

TEST_F(MemberPopupsTest, EnglishAcceptGoesOutAsAccept) {
    // Opened by the shell with the tapped card's row: no reply.
    auto popup = openDecide(*this, 2, 1);
    ASSERT_TRUE(popup);
    popup->perform("selectionListDone:withOptions:userData:",
                   {Value(), Value("Accept"), Value::dictionary({{"identifier", "XREmpirePendingRequestsPopup"}, {"player_id", 501}})});
    ASSERT_EQ(submittedParams("empire_decide_selected_option_action").size(), 1u);
    EXPECT_EQ(submittedParams("empire_decide_selected_option_action")[0]["selected_action"], Value("Accept"));
    // Cancel comes with empty user data and adds no submission, so the count stays at the one
    // Accept made.
    popup->perform("selectionListDone:withOptions:userData:", {Value(), Value("Cancel"), Value()});
    EXPECT_EQ(dataFactory->submitted.size(), 1u);
}

}  // namespace
