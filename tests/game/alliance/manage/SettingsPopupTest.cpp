// The settings menu: rows unlocked by rank, what each row hands to the
// shell, the input popups and their texts, the replies it keeps, and
// closing with or without reloading the alliance screen.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "game/alliance/manage/XREmpireSettingsPopup.h"
#include "tests/game/alliance/manage/ManageFixture.h"

using namespace managetest;

namespace {

// The settings entry as the server sends it, for a player of that rank.
Value settingsView(int rank, bool open = false, Value news = Value::array(), const char* description = "") {
    return Value::dictionary({{"num_requests", 3},
                              {"guild_id", 9},
                              {"open_recruitment", open},
                              {"empire_recent_news", news},
                              {"empire_description", description},
                              {"player_empire_rank", rank}});
}

// The rows in order, by the text each shows.
const char* const kInfos[] = {"Pending Requests", "INVITE PLAYERS TO JOIN EMPIRE", "POST NEWS", "Promote/Demote/Remove",
                              "ENTER DESCRIPTION", "OPEN RECRUITMENT", "CHANGE BANNER", "QUIT THIS EMPIRE"};

struct SettingsPopupTest : ManageTest {
    std::shared_ptr<XREmpireSettingsPopup> popup;
    std::shared_ptr<RecordingSettingsDelegate> settings = make<RecordingSettingsDelegate>();

    // A failed ASSERT returns from this helper alone, not from the test that called it. The
    // recorder is attached after the popup is shown, so calls made during opening are not in it.
    void open(const Value& view) {
        popup = show<XREmpireSettingsPopup>(view);
        ASSERT_TRUE(popup);
        popup->setPopupDelegate(settings);
    }
    // The row is found by its text and not by its place among the children. Null means that the
    // holder is missing or that no row shows the text.
    std::shared_ptr<KTMovieClip> rowAsset(int i) {
        auto holder = at(popup->contents(), "holder");
        if (!holder) return nullptr;
        for (const auto& child : holder->children()) {
            auto asset = std::dynamic_pointer_cast<KTMovieClip>(child);
            auto plank = at(asset, "plank");
            if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(plank);
                clip && textAt(asset, "plank|info_txt") == kInfos[i])
                return asset;
        }
        return nullptr;
    }
    std::shared_ptr<KTMovieClip> plank(int i) { return at(rowAsset(i), "plank"); }
    // The input popups asked for: their dictionaries and delegates.
    std::vector<featuretest::DelegateCall> inputs() { return delegate->callsNamed("baseLayer:showGenericInputPopup:delegate:"); }
};

TEST_F(SettingsPopupTest, RowsStandInOrderAndUnlockByRank) {
    open(settingsView(0));
    EXPECT_EQ(textAt(popup->contents(), "title"), "ALLIANCE SETTINGS");
    for (int i = 0; i < 8; ++i) {
        auto asset = rowAsset(i);
        ASSERT_TRUE(asset) << i;
        EXPECT_FLOAT_EQ(asset->position().x, 0.f);
        // Rows are 42 apart and begin at -1: row 1 is at y -43, row 7 at -295.
        EXPECT_FLOAT_EQ(asset->position().y, -42.f * static_cast<float>(i) - 1.f) << i;
    }
    // The menu holds the server's rows and nothing after them: no blank row
    // below QUIT that a tap would send to the server as an unnamed item.
    std::vector<std::string> shown;
    for (const auto& child : at(popup->contents(), "holder")->children()) shown.push_back(textAt(child, "plank|info_txt"));
    EXPECT_EQ(shown, std::vector<std::string>(std::begin(kInfos), std::end(kInfos)));
    EXPECT_EQ(textAt(rowAsset(0), "plank|txt"), "PENDING REQUESTS");
    // The star goes with the rank that unlocks the row: silver on the requests, open from rank 1,
    // and gold on the members, open from rank 2.
    auto star = [&](int i) { return at(plank(i), "star")->currentFrame(); };
    EXPECT_EQ(star(0), at(plank(0), "star")->getFrameIndexFromLabel("silver"));
    EXPECT_EQ(star(3), at(plank(3), "star")->getFrameIndexFromLabel("gold"));
    EXPECT_EQ(star(7), 0);  // rank 0 rows keep the library's star

    // Rank 0 can use just the quit row; rank 1 adds requests, invitations and news; rank 2 adds
    // members, description, recruitment and banner. Invitations, news and description are missing
    // from the lists because they reach the settings delegate once text is entered, not on the
    // tap. The names stand in the order of the taps below.
    struct Case {
        int rank;
        std::vector<std::string> calls;  // what tapping every row in order reaches
    } cases[] = {
        {0, {"quitEmpire"}},
        {1, {"quitEmpire", "pendingRequests"}},
        {2, {"manageMembers", "openRecruitment", "changeBanner", "quitEmpire", "pendingRequests"}},
    };
    for (const auto& c : cases) {
        open(settingsView(c.rank));
        settings->calls.clear();
        delegate->calls.clear();
        int locked = 0;
        // The requests row closes the popup: it goes last.
        for (int i : {1, 2, 3, 4, 5, 6, 7, 0}) {
            const bool lockShown = at(plank(i), "locked")->isVisible();
            // Locked rows are tapped as well, so the comparison with the lists also shows that
            // they hand nothing on. The eight rows give 7 locks at rank 0, 4 at rank 1 (rows 3 to
            // 6) and none at rank 2.
            locked += lockShown ? 1 : 0;
            click(plank(i));
        }
        EXPECT_EQ(settings->names(), c.calls) << c.rank;
        EXPECT_EQ(locked, c.rank == 0 ? 7 : c.rank == 1 ? 4 : 0) << c.rank;
        // invite, news and description open input popups here.
        EXPECT_EQ(inputs().size(), c.rank == 0 ? 0u : c.rank == 1 ? 2u : 3u) << c.rank;
    }
    expectNoMisses();
}

TEST_F(SettingsPopupTest, TheNewsPopupShowsTheLatestTwoEntriesCut) {
    // The limit is 79 characters: a text of 79 goes through whole, and one of 80 loses its last
    // character, here the "c", to three dots.
    const std::string exact(79, 'a');
    const std::string longer = std::string(79, 'b') + "c";
    // 80 code points of two bytes each: cut after 79 of them, never inside one.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "\xC3\xA9";
    // 79 code points of two bytes make 158 bytes, which is where the text must end before the
    // dots.
    const std::string wideCut = wide.substr(0, 158) + "...";
    auto entry = [](const char* date, const std::string& text) { return Value::dictionary({{"date", date}, {"text", text}}); };
    // The same news as the server sends it.
    auto line = [](long long time, const std::string& text) { return Value::dictionary({{"time", time}, {"msg", text}}); };
    // An entry on its own is shown whole, even at 80 characters. With more entries the last two
    // are shown, the older first and an empty line between them, and the cut applies to each.
    struct Case {
        Value news;
        std::string info;
    } cases[] = {
        {Value::array(), "\"No recent news items. Post something to start the empire conversation!\""},
        {Value::array({entry("May 1", longer)}), "May 1\n\"" + longer + "\""},
        {Value::array({entry("May 1", "old"), entry("May 2", exact), entry("May 3", longer)}),
         "May 2\n\"" + exact + "\"\n\nMay 3\n\"" + std::string(79, 'b') + "...\""},
        {Value::array({entry("May 2", wide), entry("May 3", "hi")}), "May 2\n\"" + wideCut + "\"\n\nMay 3\n\"hi\""},
    };
    for (const auto& c : cases) EXPECT_EQ(XREmpireSettingsPopup::latestNewsText(c.news), c.info);

    // Here the news goes the whole way from the server's entry, with "time" and "msg" in place of
    // "date" and "text", to the input popup's dictionary. The first of the three lines is left
    // out.
    open(settingsView(1, false, Value::array({line(1765300000, "old"), line(1765400000, exact), line(1765500000, longer)})));
    click(plank(2));
    ASSERT_EQ(inputs().size(), 1u);
    const Value params = inputs()[0].args.at(0);
    // The expected dates come from the game's own parser, so the test does not fix their format.
    EXPECT_EQ(params["info"], Value(parser->getDateFromTimestamp(Value(1765400000)) + "\n\"" + exact + "\"\n\n" +
                                    parser->getDateFromTimestamp(Value(1765500000)) + "\n\"" + std::string(79, 'b') + "...\""));
    EXPECT_EQ(params["title"], Value("POST NEWS"));
    EXPECT_EQ(params["value"], Value("Post News here..."));
    EXPECT_EQ(params["identifier"], Value("empire_post_news_action"));
    EXPECT_EQ(params["character_cap"], Value(152));

    // A post's reply replaces the news the next popup shows.
    replyResults("empire_post_news_action",
                 json(R"({"announcement_made": {"announcements": [{"time": 1765500000, "msg": "new"}]}})"));
    // The settings popup stayed open over the reply. Its news is now the one posted line, and none
    // of the three earlier ones is shown.
    click(plank(2));
    EXPECT_EQ(inputs().back().args.at(0)["info"],
              Value(parser->getDateFromTimestamp(Value(1765500000)) + "\n\"new\""));
}

// A missing description gives a sentence without quotes, a set one is quoted. The reply's
// "new_description" replaces the text the popup was opened with, without opening it anew.
TEST_F(SettingsPopupTest, TheDescriptionPopupQuotesTheDescriptionOrSaysThereIsNone) {
    open(settingsView(2));
    click(plank(4));
    ASSERT_EQ(inputs().size(), 1u);
    EXPECT_EQ(inputs()[0].args.at(0)["info"], Value("Description has not been set."));
    EXPECT_EQ(inputs()[0].args.at(0)["identifier"], Value("empire_set_description_action"));
    reply("empire_set_description_action", Value::dictionary({{"new_description", "We hold the line."}}));
    click(plank(4));
    EXPECT_EQ(inputs().back().args.at(0)["info"], Value("\"We hold the line.\""));
}

// The input popup's delegate wraps the typed text in a dictionary of one key, passes it to the
// settings delegate and closes the input popup. The call and the key differ by row, the rest is
// alike.
TEST_F(SettingsPopupTest, EachInputSendsItsOneKeyDictionaryAndClosesItsPopup) {
    open(settingsView(2));
    struct Case {
        int row;
        const char* call;
        const char* key;
    } cases[] = {{2, "postNews", "empire_news_post"},
                 {4, "setDescription", "empire_new_description"},
                 {1, "invitePlayers", "empire_invite_player_armycode"}};
    for (const auto& c : cases) {
        settings->calls.clear();
        click(plank(c.row));
        // Taken as a copy: inputs() builds a new vector at each call, and the recorded calls are
        // cleared further down.
        auto input = inputs().back();
        auto inputDelegate = input.args.at(1).asObject();
        ASSERT_TRUE(inputDelegate) << c.call;
        // The settings popup holds on to the input's delegate while the text is awaited and lets
        // go of it once the text is in, as the round's last check shows.
        EXPECT_EQ(popup->retainedGenericDelegate(), inputDelegate);
        // This popup is passed as the sender, so the one close recorded can be told from a close
        // of the settings popup.
        auto inputPopup = make<XRGenericInputPopup>();
        delegate->calls.clear();
        inputDelegate->perform("genericPopup:textEntered:withParams:",
                               {Value(ObjectPtr(inputPopup)), Value("AB12CD"), Value()});
        ASSERT_EQ(settings->calls.size(), 1u) << c.call;
        EXPECT_EQ(settings->calls[0].first, c.call);
        EXPECT_EQ(settings->calls[0].second, Value::dictionary({{c.key, "AB12CD"}}));
        auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
        ASSERT_EQ(closes.size(), 1u) << c.call;
        EXPECT_EQ(closes[0].sender, "XRGenericInputPopup");
        EXPECT_FALSE(popup->retainedGenericDelegate());
    }
}

TEST_F(SettingsPopupTest, TheInvitationIsTypedInCapitalsAndCappedAtSix) {
    open(settingsView(1));
    click(plank(1));
    ASSERT_EQ(inputs().size(), 1u);
    const Value params = inputs()[0].args.at(0);
    EXPECT_EQ(params["character_cap"], Value(6));
    EXPECT_EQ(params["title"], Value("INVITE PLAYERS"));
    auto invite = inputs()[0].args.at(1).asObject();
    // The capitalisation method is optional, so the delegate is asked whether it has it before the
    // call.
    ASSERT_TRUE(invite && invite->respondsTo("genericPopupAutoCapitalizationType:"));
    EXPECT_EQ(invite->perform("genericPopupAutoCapitalizationType:", {Value()}), Value(3));
    // The news and description inputs keep the input popup's own capitalisation.
    click(plank(2));
    EXPECT_FALSE(inputs().back().args.at(1).asObject()->respondsTo("genericPopupAutoCapitalizationType:"));
}

TEST_F(SettingsPopupTest, OpenRecruitmentPassesTheStateTheLatestReplyGave) {
    // The row carries the state as the popup knows it now, not as it was opened: true from the
    // entry, then false and true again from two replies while the popup stays open.
    open(settingsView(2, true));
    click(plank(5));
    ASSERT_EQ(settings->calls.size(), 1u);
    EXPECT_EQ(settings->calls[0].second["value"], Value(true));
    EXPECT_EQ(settings->calls[0].second["identifier"], Value("openRecruitment"));
    // The reply's state nested under the action, or at the top of the entry.
    ASSERT_TRUE(deliverReply(parseJson(
        R"({"action":"change_open_recruitment","results":{"change_open_recruitment":{"isOpen":false}}})")));
    click(plank(5));
    EXPECT_EQ(settings->calls.back().second["value"], Value(false));
    ASSERT_TRUE(deliverReply(parseJson(R"({"action":"change_open_recruitment","results":{"isOpen":true}})")));
    click(plank(5));
    EXPECT_EQ(settings->calls.back().second["value"], Value(true));
}

TEST_F(SettingsPopupTest, ClosingReloadsTheAllianceUnlessAnotherScreenTookOver) {
    struct Case {
        const char* how;
        bool refresh;
    } cases[] = {{"close", true}, {"requests", false}, {"reply", false}};
    for (const auto& c : cases) {
        open(settingsView(2));
        delegate->calls.clear();
        const std::string how = c.how;
        if (how == "close") click(at(popup->contents(), "close_btn"));
        if (how == "requests") click(plank(0));
        if (how == "reply") askLocally("XRProfileLayer", Value::dictionary({{"id", 1}}));
        // Closing has two steps: the popup stops taking the mouse at once, and the close reaches
        // the shell later, within the half second that follows.
        EXPECT_FALSE(popup->mV()->mouseEnabled()) << c.how;
        EXPECT_FALSE(delegate->called("basePopupClose:")) << c.how;
        seconds(0.5);
        EXPECT_TRUE(delegate->called("basePopupClose:")) << c.how;
        const auto names = settings->names();
        // The one name is counted and the list not compared whole, since the requests round also
        // records its own "pendingRequests".
        EXPECT_EQ(std::count(names.begin(), names.end(), "refreshEmpire"), c.refresh ? 1 : 0) << c.how;
        if (how == "close") EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
        // The recorder is shared by the rounds, so a refresh left in it would be counted in the
        // next one.
        settings->calls.clear();
    }
}

TEST_F(SettingsPopupTest, QuittingGoesThroughTheShell) {
    open(settingsView(0));
    click(plank(7));
    EXPECT_EQ(settings->names(), std::vector<std::string>{"quitEmpire"});
    // Quitting takes two messages: the tap hands the wish to the settings delegate, and only the
    // server's reply makes the popup report that the player has left.
    replyFromSample("empire_quit_action.json");
    EXPECT_EQ(settings->names(), (std::vector<std::string>{"quitEmpire", "playerHasQuitEmpire"}));
}

}  // namespace
