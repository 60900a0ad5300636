// The chat popup against a recording shell: the rows a tab's reply shows and
// the live lines it appends, what sending a typed line asks of the shell for
// each tab, and what malformed replies and live lines leave on screen.

#include <gtest/gtest.h>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRWidgets.h"
#include "game/social/chat/XRChatPopup.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SampleLibraries.h"

// The popup's chat delegate as the shell answers it: every call recorded.
class ChatShellRecorder : public Object {
    XR_OBJECT(ChatShellRecorder, Object)
public:
    // Each call is kept as its selector name and second argument, in order of arrival. The first
    // argument, which the handlers leave unnamed, is not kept.
    std::vector<std::pair<std::string, Value>> calls;
    // Gives the arguments of the calls with exactly this name, in order. A name that was never
    // called gives an empty list, so tests can compare with one to show that nothing was asked.
    std::vector<Value> argsOf(const std::string& name) const {
        std::vector<Value> out;
        for (const auto& [n, a] : calls)
            if (n == name) out.push_back(a);
        return out;
    }
    void defaultData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetDefaultData:", a); }
    void join(const Value&, const Value& a) { calls.emplace_back("chatPopupJoinChannel:withName:", a); }
    void leave(const Value&, const Value& a) { calls.emplace_back("chatPopupLeaveChannel:withName:", a); }
    void send(const Value&, const Value& a) { calls.emplace_back("chatPopupSendMessage:withParams:", a); }
    void profile(const Value&, const Value& a) { calls.emplace_back("chatPopupShowProfile:withParams:", a); }
    void privateData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetPrivateData:withParams:", a); }
    void roomData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetRoomData:withParams:", a); }
    void setDefault(const Value&, const Value& a) { calls.emplace_back("chatPopupSetDefault:withName:", a); }
    void message(const Value&, const Value& a) { calls.emplace_back("chatPopupGenericMessage:withParams:", a); }
    void empireData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetEmpireData:", a); }
    void messageData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetMessageData:withParams:", a); }
    void roomListData(const Value&, const Value& a) { calls.emplace_back("chatPopupGetRoomListData:withParams:", a); }
};
// The table ties each selector name to its recording method. The names have to match the strings
// the methods store, colons included, because argsOf() looks the calls up by those strings.
XR_HANDLERS(ChatShellRecorder, XR_HANDLER("chatPopupGetDefaultData:", defaultData),
            XR_HANDLER("chatPopupJoinChannel:withName:", join), XR_HANDLER("chatPopupLeaveChannel:withName:", leave),
            XR_HANDLER("chatPopupSendMessage:withParams:", send),
            XR_HANDLER("chatPopupShowProfile:withParams:", profile),
            XR_HANDLER("chatPopupGetPrivateData:withParams:", privateData),
            XR_HANDLER("chatPopupGetRoomData:withParams:", roomData),
            XR_HANDLER("chatPopupSetDefault:withName:", setDefault),
            XR_HANDLER("chatPopupGenericMessage:withParams:", message),
            XR_HANDLER("chatPopupGetEmpireData:", empireData),
            XR_HANDLER("chatPopupGetMessageData:withParams:", messageData),
            XR_HANDLER("chatPopupGetRoomListData:withParams:", roomListData));

namespace {

// Opens the chat popup with chatShell as its delegate. A test feeds it replies through the data
// factory with reply() and replyResults(), live messages with live(), or ready views with
// deliverView(), then reads the rows back with shown() or looks at the calls chatShell recorded.
struct ChatPopupTest : featuretest::FeatureFixture {
    // Holds the label maker that was in place before the test, for TearDown to put back. The table
    // of makers is shared, so the real labels would otherwise stay in use for later tests.
    decltype(KTAssetFactory::makers().label) standIns;
    std::shared_ptr<ChatShellRecorder> chatShell = std::make_shared<ChatShellRecorder>();

    void SetUp() override {
        // Real labels: the rows measure their texts.
        standIns = KTAssetFactory::makers().label;
        KTLabel::install();
        FeatureFixture::SetUp();
        useLibraries("tests/game/social/chat/layouts");
    }
    void TearDown() override {
        FeatureFixture::TearDown();
        KTAssetFactory::makers().label = standIns;
    }

    // The shell's chat button has the game shell build the popup by its
    // class (no reply), and the popup asks its shell for its data.
    std::shared_ptr<XRChatPopup> open() {
        // Screens are built for this one request only; the switch goes back off so that later
        // requests made by the popup are not built as well.
        delegate->buildsScreens = true;
        delegate->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XRChatPopup", Value::dictionary());
        delegate->buildsScreens = false;
        auto popup = opened<XRChatPopup>();
        if (!popup) return nullptr;
        // Set before the frames run, so that what the popup asks for while it opens is recorded.
        // The twelve frames then give it time to finish opening.
        popup->setPopupDelegate(chatShell);
        frames(12);
        return popup;
    }
    // A chat line as the server and the live channel send it.
    static Value line(const char* player, const char* name, const char* said) {
        // This form has the keys name and msg; live lines use player_name and message for the same
        // two things. A test that mixes the forms would not exercise the path it means to.
        return Value::dictionary({{"player_id", player}, {"name", name}, {"msg", said}, {"time", 0}});
    }
    // A live message on a channel, as the chat connection hands it to the data factory.
    void live(const char* channel, const Value& data) {
        // The data is wrapped with its channel name, and the channel is given once more as the
        // second argument. settle() then lets the result reach the popup, so callers can check the
        // rows right after.
        parser->chatDataReceivedOnChannel(Value::dictionary({{"name", channel}, {"data", data}}), Value(channel));
        settle();
    }
    // A live line: the sender and text under the names the live channel uses.
    static Value liveLine(const char* player, const char* name, const char* said) {
        return Value::dictionary({{"player_id", player}, {"player_name", name}, {"message", said}, {"time", 0}});
    }
    // A private conversation whose first message runs over several lines.
    void replyLongPrivateMessage() {
        std::string said;
        // Ten repeats make a text far too long for one line, which the tests of growing bubbles
        // depend on. Both messages carry the same time, so no date row comes between them.
        for (int i = 0; i < 10; ++i) said += "a message running over lines ";
        auto message = [&](const char* player, const std::string& text) {
            return Value::dictionary({{"player_id", player}, {"name", player}, {"msg", text}, {"time", 1000}});
        };
        reply("chatPrivateData",
              Value::dictionary({{"channel", "pm"},
                                 {"player1", Value::dictionary({{"player_id", "1"}, {"name", "Me"}})},
                                 {"player2", Value::dictionary({{"player_id", "42"}, {"name", "Zed"}})},
                                 {"chat_log", Value::array({message("1", said), message("42", "ok")})}}));
    }
    static std::shared_ptr<KTMovieClip> rows(const std::shared_ptr<XRChatPopup>& popup) {
        // A popup without a current header has no rows, and null comes back; shown() then gives an
        // empty list.
        return popup->currentHeader() ? popup->currentHeader()->rowArea() : nullptr;
    }
    // "NAME: TEXT" of each plank_N row in order, and their tops.
    static std::vector<std::string> shown(const std::shared_ptr<XRChatPopup>& popup, std::vector<float>* tops = nullptr) {
        std::vector<std::string> out;
        auto area = rows(popup);
        // Rows are numbered from plank_0 without gaps, so the first number that is not found ends
        // the list. Other children of the area, such as the pad or date rows, are passed over
        // because they have other names.
        for (int i = 0; area; ++i) {
            auto row = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_" + std::to_string(i)));
            if (!row) break;
            out.push_back(text(row->getChildByNameSequence("plank|name_txt_wrapper|txt")) + ": " +
                          text(row->getChildByNameSequence("plank|info_txt_wrapper|txt")));
            if (tops) tops->push_back(row->position().y);
        }
        return out;
    }
    static std::string inputLine(const std::shared_ptr<XRChatPopup>& popup) {
        return text(popup->mV()->getChildByNameSequence("bottom|input_wrapper|txt"));
    }
};

TEST_F(ChatPopupTest, WorldRowsFollowTheReplyAndLiveLinesOfTheChannelAppend) {
    auto popup = open();
    ASSERT_TRUE(popup);
    ASSERT_FALSE(chatShell->calls.empty());
    EXPECT_EQ(chatShell->calls.front().first, "chatPopupGetDefaultData:");
    // The reply gives a channel to join, a limit on typed characters, two lines, and a block list
    // naming player 9 with the text to show in place of that player's lines. The later live lines
    // rely on the channel and the block list.
    reply("chatMainData",
            Value::dictionary({{"channel", "w1"},
                               {"max_chars", 140},
                               {"chat_log", Value::array({line("5", "Ann", "hello"), line("6", "Bob", "hi all")})},
                               {"chat_block_data", Value::dictionary({{"chat_block_lists",
                                                                       Value::dictionary({{"block_list", Value::array({"9"})}})},
                                                                      {"blocked_swap_msg", "(blocked)"}})}}));
    EXPECT_EQ(chatShell->argsOf("chatPopupJoinChannel:withName:"), std::vector<Value>{Value("w1")});
    EXPECT_EQ(popup->maxChars(), 140u);
    std::vector<float> tops;
    EXPECT_EQ(shown(popup, &tops), (std::vector<std::string>{"Ann: hello", "Bob: hi all"}));
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_FLOAT_EQ(tops[0], XRChatPopupHeader::kFirstRowY);
    // Positions grow upwards, so a row further down the list has the smaller y. The second row has
    // to start more than 40 points below the first.
    EXPECT_LT(tops[1], tops[0] - 40);

    // Live lines: those of the tab's channel append below, a blocked
    // sender's text is swapped, other channels' lines are dropped.
    live("w1", liveLine("7", "Cy", "new here"));
    // The popup is on w1, so this line is dropped and leaves no gap: the next one, from w1,
    // becomes plank_3.
    live("w2", liveLine("8", "Dee", "wrong room"));
    // Player 9 is on the reply's block list, so the row keeps the name Eve and shows the swap text
    // instead of what was said.
    live("w1", liveLine("9", "Eve", "rude words"));
    tops.clear();
    EXPECT_EQ(shown(popup, &tops), (std::vector<std::string>{"Ann: hello", "Bob: hi all", "Cy: new here", "Eve: (blocked)"}));
    ASSERT_EQ(tops.size(), 4u);
    EXPECT_LT(tops[2], tops[1]);
    EXPECT_LT(tops[3], tops[2]);
    // The library's pad stays below the last line, and only one of it.
    auto area = rows(popup);
    size_t pads = 0;
    // Counts the direct children named chat_pad. A live line that added a new pad without taking
    // the old one away would make this 2 or 3 after the two lines added above.
    for (const auto& child : area->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->instanceName() == "chat_pad") ++pads;
    EXPECT_EQ(pads, 1u);
    auto pad = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("chat_pad"));
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->linkageName(), "chat_pad");
    EXPECT_LT(pad->position().y, tops[3]);

    // A tap on a player's line asks for that player's profile (once the rows have faded in).
    frames(12);
    // plank_1 is Bob's row. The request carries the player's id along with the texts shown in the
    // row, under the names of their labels.
    click(rows(popup)->getChildByNameSequence("plank_1|plank"));
    const auto asked = chatShell->argsOf("chatPopupShowProfile:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["player_id"], Value("6"));
    EXPECT_EQ(asked[0]["name_txt"], Value("Bob"));
    EXPECT_EQ(asked[0]["info_txt"], Value("hi all"));
}

TEST_F(ChatPopupTest, ASentLineCarriesTheTabsActionAndItsTarget) {
    // One row of the table below: the reply that opens a tab, what it holds, and what a line typed
    // in that tab must then ask of the shell.
    struct Case {
        const char* reply;
        Value entry;
        Value sent;          // the parameters besides "text"
        const char* joined;  // the live channel, or none
    };
    // The target of a typed line comes from the reply. A private chat names the partner, player2,
    // and not the player's own id; a boss room passes its chat_action on as the action and its
    // room_name as boss_room_name. A chat room joins its pubnub_key, k-den, while the line it
    // sends names the channel den.
    const Case cases[] = {
        {"chatMainData", Value::dictionary({{"channel", "w1"}}), Value::dictionary({{"action", "submit_world_chat"}}), "w1"},
        {"chatEmpireData", Value::dictionary({{"channel", "e1"}}), Value::dictionary({{"action", "submit_empire_chat"}}),
         "e1"},
        // An alliance reply reporting an error joins nothing and sends no action.
        {"chatEmpireData", Value::dictionary({{"channel", "e1"}, {"error", true}}), Value::dictionary(), nullptr},
        {"chatPrivateData",
         Value::dictionary({{"channel", "pm"},
                            {"player1", Value::dictionary({{"player_id", "1"}})},
                            {"player2", Value::dictionary({{"player_id", "42"}, {"name", "Zed"}})}}),
         Value::dictionary({{"action", "submit_pm_chat"}, {"target_id", "42"}}), "pm"},
        {"chatRoomContentsData",
         Value::dictionary({{"channel", "den"}, {"room_channel_type", "chatrooms"}, {"pubnub_key", "k-den"}}),
         Value::dictionary({{"action", "submit_chatroom_chat"}, {"channel", "den"}, {"channel_type", "chatrooms"}}),
         "k-den"},
        {"chatBossData",
         Value::dictionary({{"channel", "b7"}, {"room_name", "Hydra"}, {"chat_action", "send_community_boss_chat"}}),
         Value::dictionary({{"action", "send_community_boss_chat"}, {"boss_room_name", "Hydra"}, {"channel", "b7"}}),
         "b7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + (c.joined ? "" : " with an error"));
        // The recorder outlives each popup, so calls made for the case before have to go, or the
        // comparisons below would count them too.
        chatShell->calls.clear();
        auto popup = open();
        ASSERT_TRUE(popup);
        reply(c.reply, c.entry);
        EXPECT_EQ(chatShell->argsOf("chatPopupJoinChannel:withName:"),
                  c.joined ? std::vector<Value>{Value(c.joined)} : std::vector<Value>{});
        // An empty line sends nothing, whatever the tab. It is tried first, while the list of sent
        // messages must still be empty.
        popup->finishInput(Value(""));
        EXPECT_TRUE(chatShell->argsOf("chatPopupSendMessage:withParams:").empty());
        popup->finishInput(Value("hi there"));
        // The expectation is copied before the text is added, which leaves the table's own entry
        // as it was. For the alliance error the table holds an empty dictionary, so what is sent
        // is the text alone.
        Value expected = c.sent.copy();
        expected.setObjectForKey(Value("text"), Value("hi there"));
        EXPECT_EQ(chatShell->argsOf("chatPopupSendMessage:withParams:"), std::vector<Value>{expected});
        // Each case starts with a fresh popup; settle() lets this one finish closing before the
        // next is opened.
        popup->close();
        settle();
    }
}

TEST_F(ChatPopupTest, TheTypedLineStaysUntilTheServerTakesIt) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // The text the bar shows before anything is typed. It is read from the popup and not written
    // out here, and must not be empty, or its return at the end would prove nothing.
    const std::string prompt = inputLine(popup);
    ASSERT_FALSE(prompt.empty());
    reply("chatMainData", Value::dictionary({{"channel", "w1"}}));
    popup->finishInput(Value("gg"));
    EXPECT_EQ(inputLine(popup), "gg");
    EXPECT_EQ(popup->lastInput(), "gg");
    // A refusal keeps both the shown line and lastInput, so the player can send it again. Only the
    // reply with success set to true clears them and brings the prompt back.
    reply("submit_world_chat", Value::dictionary({{"success", false}}));
    EXPECT_EQ(inputLine(popup), "gg");
    reply("submit_world_chat", Value::dictionary({{"success", true}}));
    EXPECT_EQ(inputLine(popup), prompt);
    EXPECT_EQ(popup->lastInput(), "");
}

TEST_F(ChatPopupTest, MalformedListsAndLiveLinesShowNoRows) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // A text or a dictionary where the rows' list belongs: the empty chat, no blank rows.
    for (const Value& junk : {Value("four"), Value::dictionary({{"a", line("5", "Ann", "x")}})}) {
        reply("chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", junk}}));
        EXPECT_TRUE(shown(popup).empty());
        // The empty chat has a row of its own with a text in it, so an empty list from shown()
        // alone would not tell it from a tab that failed to build.
        ASSERT_TRUE(rows(popup)->getChildByName("empty"));
        EXPECT_FALSE(text(rows(popup)->getChildByNameSequence("empty|plank|txt")).empty());
    }
    // The popup's own guard: a live view without a line adds nothing and the
    // channel stays live (the factory always hands a line on, so these views
    // go straight to the data map).
    deliverView("chatConnectionData", Value::dictionary({{"name", "w1"}, {"data", "garbage"}}));
    // The view without any data is the second form of the same case. After both, an ordinary live
    // line must still arrive, as the first row.
    deliverView("chatConnectionData", Value::dictionary({{"name", "w1"}}));
    EXPECT_TRUE(shown(popup).empty());
    live("w1", liveLine("5", "Ann", "back"));
    EXPECT_EQ(shown(popup), std::vector<std::string>{"Ann: back"});
}

TEST_F(ChatPopupTest, TheDefaultDataOpensEveryTabItCarriesAndOffersThePreviewChannels) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // Each preview channel has a name to show and a channel to send. The options below list the
    // names, while a choice sends the channel: World is shown and w goes to the shell.
    const Value channels = Value::array({Value::dictionary({{"name", "World"}, {"channel", "w"}}),
                                         Value::dictionary({{"name", "Alliance"}, {"channel", "e"}})});
    replyResults("chatDefaultData",
                 Value::dictionary({{"preview_channels", Value::dictionary({{"available_channels", channels},
                                                                           {"selected_channel", "e"}})},
                                    {"chatMainData", Value::dictionary({{"channel", "w1"},
                                                                        {"unread_messages", Value::dictionary({{"num_unread", 4}})},
                                                                        {"chat_log", Value::array({line("5", "Ann", "hey")})}})}}));
    // The count comes from num_unread inside the main tab's entry, which arrives nested in the
    // default data together with its rows.
    EXPECT_EQ(popup->pmNotificationCount(), 4u);
    EXPECT_EQ(shown(popup), std::vector<std::string>{"Ann: hey"});
    EXPECT_EQ(popup->options(), Value::dictionary({{"title", "Default Chat"},
                                                   {"list", Value::array({"World", "Alliance"})},
                                                   {"selection", "Alliance"}}));
    // Choosing the channel already chosen sends nothing; another sends its
    // channel. The shell hands a choice of its selection list straight to the
    // data maps, no reply: so does the test.
    deliverView("selectionData", Value::dictionary({{"identifier", "default_chat"}, {"selection", "Alliance"}}));
    // A choice from another list is ignored by its identifier, even though World is a name this
    // popup knows. So after two deliveries there is still no call.
    deliverView("selectionData", Value::dictionary({{"identifier", "other_list"}, {"selection", "World"}}));
    EXPECT_TRUE(chatShell->argsOf("chatPopupSetDefault:withName:").empty());
    deliverView("selectionData", Value::dictionary({{"identifier", "default_chat"}, {"selection", "World"}}));
    EXPECT_EQ(chatShell->argsOf("chatPopupSetDefault:withName:"), std::vector<Value>{Value("w")});
}

// A player outside an alliance, and chat rooms the server has not opened:
// their tabs tell why and ask nothing; MESSAGE asks for the conversations
// sorted by level.
TEST_F(ChatPopupTest, TheEmpireAndChatroomTabsAreGatedAndMessageAsksForTheConversations) {
    auto popup = open();
    ASSERT_TRUE(popup);
    replyResults("chatDefaultData",
                 Value::dictionary({{"preview_channels", Value::dictionary({{"available_channels", Value::array()},
                                                                           {"allow_empire", 0}})},
                                    {"chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", Value::array()}})}}));
    auto header = popup->currentHeader();
    ASSERT_TRUE(header);
    // Both tabs are tapped one after the other on the header the world tab made. Neither tap may
    // replace that header, because the MESSAGE button is taken from it later.
    click(header->getChildByName("empire_btn"));
    click(header->getChildByName("chatroom_btn"));
    frames(30);
    // The whole list is compared, so the two messages must come in the order of the taps and
    // neither may be sent twice.
    EXPECT_EQ(chatShell->argsOf("chatPopupGenericMessage:withParams:"),
              (std::vector<Value>{
                  Value::dictionary({{"title", "NO EMPIRE FOUND"},
                                     {"message", "You are not a part of an empire. Join an empire to access Empire Chat."}}),
                  Value::dictionary({{"title", "COMING SOON"}, {"message", "Chatrooms Coming Soon!"}})}));
    // A closed tab tells its reason instead of asking for data, so these two requests must be
    // missing altogether.
    EXPECT_TRUE(chatShell->argsOf("chatPopupGetEmpireData:").empty());
    EXPECT_TRUE(chatShell->argsOf("chatPopupGetRoomListData:withParams:").empty());

    click(header->getChildByName("message_btn"));
    frames(30);
    EXPECT_EQ(chatShell->argsOf("chatPopupGetMessageData:withParams:"),
              std::vector<Value>{Value::dictionary({{"sort_type", "level"}})});
}

// The input bar comes with a tab that takes typed lines: an alliance reply
// reporting an error has none, so the bar the world tab opened stays closed.
TEST_F(ChatPopupTest, AnAllianceReplyReportingAnErrorLeavesTheInputBarClosed) {
    auto popup = open();
    ASSERT_TRUE(popup);
    replyResults("chatDefaultData",
                 Value::dictionary({{"preview_channels", Value::dictionary({{"available_channels", Value::array()},
                                                                           {"allow_empire", 1}})},
                                    {"chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", Value::array()}})}}));
    frames(30);
    auto bottom = popup->bottomBar();
    auto field = bottom ? bottom->getChildByName("field") : nullptr;
    ASSERT_TRUE(field);
    // Makes sure the bar was really open. Without this the 0 at the end could come from a bar that
    // never opened at all.
    ASSERT_EQ(field->opacity(), 255) << "the world tab shows its input bar";

    click(popup->currentHeader()->getChildByName("empire_btn"));
    frames(30);
    // With allow_empire at 1 the tap does ask for the alliance's data; the reply with the error is
    // what closes the bar, not the gate on the tab.
    ASSERT_EQ(chatShell->argsOf("chatPopupGetEmpireData:").size(), 1u);
    reply("chatEmpireData", Value::dictionary({{"channel", "e1"}, {"error", true}}));
    frames(30);
    EXPECT_EQ(field->opacity(), 0) << "an input bar over a tab that sends nowhere";
}

// A live line that still fits leaves the list where it is; the first line
// of an empty list starts it at the top row's place.
TEST_F(ChatPopupTest, ALiveLineThatFitsLeavesTheListWhereItIs) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // Both cases run in one popup: the second reply replaces the rows of the first, so the empty
    // list starts from a view that already showed lines.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        Value log = empty ? Value::array() : Value::array({line("5", "Ann", "hello")});
        reply("chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", log}}));
        auto area = rows(popup);
        ASSERT_TRUE(area);
        const sg::Point before = area->scrollPosition();
        live("w1", liveLine("7", "Cy", "new here"));
        // The new line takes the next free number: plank_1 after Ann's line, plank_0 in the empty
        // list. This also proves that the line arrived before the scroll position is compared.
        ASSERT_TRUE(area->getChildByName(empty ? "plank_0" : "plank_1"));
        // With a row already there the position must be the one read before the line came. In the
        // empty case it is compared with the first row's place instead, whatever it was before.
        EXPECT_FLOAT_EQ(area->scrollPosition().y, empty ? XRChatPopupHeader::kFirstRowY : before.y);
    }
}

TEST_F(ChatPopupTest, LineColoursTakeTheirThreeSpellings) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // Six hex digits count with a #, with 0x or bare. The last entry has the 0x but only five
    // digits, so it falls back to the label's own colour just as the word does.
    const std::pair<const char*, sg::Color3B> cases[] = {
        {"#FF0000", {255, 0, 0}}, {"0x00FF00", {0, 255, 0}}, {"0000FF", {0, 0, 255}},
        {"blue", {221, 221, 221}}, {"0x12345", {221, 221, 221}},   // not a colour: the label's own (DDDDDD)
    };
    Value chats = Value::array();
    for (const auto& [colour, rgb] : cases) {
        Value l = line("5", "Ann", colour);
        // Only the text_color key is added; the line's own text is the spelling itself, which
        // makes the rows easy to tell apart.
        l.setObjectForKey(Value("text_color"), Value(colour));
        chats.append(l);
    }
    reply("chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", chats}}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        // Rows follow the order of the list, so plank_i belongs to case i. The colour is read from
        // the label itself, and has to match in all three parts.
        auto label = std::dynamic_pointer_cast<KTLabel>(
            rows(popup)->getChildByNameSequence("plank_" + std::to_string(i) + "|plank|info_txt_wrapper|txt"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textColor(), cases[i].second);
    }
}

TEST_F(ChatPopupTest, APrivateConversationSidesItsBubblesAndDatesItsPauses) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto said = [](const char* player, const char* text, int time) {
        return Value::dictionary({{"player_id", player}, {"name", player}, {"msg", text}, {"time", time}});
    };
    // The pauses are 1100 - 1000 = 100 s and 2000 - 1100 = 900 s. Only the second is over five
    // minutes (300 s), so one date falls between the lines, named after the time of the line
    // before the pause.
    reply("chatPrivateData",
            Value::dictionary({{"channel", "pm"},
                               {"player1", Value::dictionary({{"player_id", "1"}, {"name", "Me"}})},
                               {"player2", Value::dictionary({{"player_id", "42"}, {"name", "Zed"}})},
                               {"chat_log", Value::array({said("1", "hi", 1000), said("42", "yo", 1100), said("1", "later", 2000)})}}));
    auto area = rows(popup);
    ASSERT_TRUE(area);
    std::vector<std::string> names;
    // Reads the children in the order they were added, so a date row in the wrong place fails the
    // test as well as a missing or extra one.
    for (const auto& child : area->children()) names.push_back(std::dynamic_pointer_cast<KTMovieClip>(child)->instanceName());
    // A date after a pause of more than five minutes and after the last line.
    EXPECT_EQ(names, (std::vector<std::string>{"plank_0", "plank_1", "time_1100", "plank_2", "time_2000"}));
    auto row = [&](const char* name) { return std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName(name)); };
    EXPECT_EQ(text(row("plank_1")->getChildByNameSequence("plank|bubble|info_txt_wrapper|txt")), "yo");
    // Own lines on the left, the partner's on the right.
    EXPECT_FLOAT_EQ(row("plank_0")->getChildByNameSequence("plank|icon_holder")->position().x, 4);
    EXPECT_FLOAT_EQ(row("plank_1")->getChildByNameSequence("plank|icon_holder")->position().x, 276);
    EXPECT_LT(row("plank_1")->position().y, row("plank_0")->position().y);
    EXPECT_LT(row("time_1100")->position().y, row("plank_1")->position().y);
    // The line after a date starts one date row's height below it. The date rows thus take part in
    // the stacking and do not lie over the lines.
    EXPECT_FLOAT_EQ(row("plank_2")->position().y, row("time_1100")->position().y - XRChatPopupHeaderPrivate::kTimeRowHeight);
}

// A private message over several lines grows its bubble: the bottom piece
// closes the bubble one point above the text's lower edge.
TEST_F(ChatPopupTest, ALongPrivateMessageGrowsItsBubbleAroundIt) {
    auto popup = open();
    ASSERT_TRUE(popup);
    replyLongPrivateMessage();
    auto bubble = std::dynamic_pointer_cast<KTMovieClip>(rows(popup)->getChildByNameSequence("plank_0|plank|bubble"));
    ASSERT_TRUE(bubble);
    auto wrapper = bubble->getChildByName("info_txt_wrapper");
    auto label = std::dynamic_pointer_cast<KTLabel>(bubble->getChildByNameSequence("info_txt_wrapper|txt"));
    ASSERT_TRUE(label);
    // Adds up the places of wrapper and label and takes off the label's height, since y grows
    // upwards and the text hangs down from its top. All of this is in the bubble's coordinates, as
    // is the bottom piece below.
    const float textLower = wrapper->position().y + label->position().y - label->dimensions().height;
    // A text of one line would leave the bubble at its usual size, and the check of the bottom
    // piece would then say nothing about growing.
    ASSERT_LT(textLower, -60) << "the message does not wrap";
    // The bounds are in the piece's own units, so the lower edge is scaled by the piece's scaleY
    // before its position is added.
    auto lowerEdge = [](const sg::NodePtr& piece) { return piece->position().y + kt::getBounds(piece.get()).min.y * piece->scaleY(); };
    auto bottom = bubble->getChildByName("bottom");
    // One point higher means one more in y, hence the + 1. With a text ending at -80 the bottom
    // piece would have to end at -79.
    EXPECT_NEAR(lowerEdge(bottom), textLower + 1, 1e-3);
}

// A bubble whose middle piece draws nothing keeps that piece's scale: the
// rows still stack at finite places below the long message.
TEST_F(ChatPopupTest, ABubbleWithAnEmptyMiddleStillStacksItsRows) {
    std::string description = xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/social/chat/layouts/menu_chat.txt");
    // The part of the layout that gives the middle piece its art, character for character. It is
    // replaced below by one whose only layer has nothing in it.
    const std::string art = "symbol bubble_middle clip\n  child art panel\ntimeline bubble_middle 1\n  layer art\n";
    const auto where = description.find(art);
    // If the layout file no longer holds these lines the test stops here. It would otherwise run
    // with the art still in place and pass without trying the case.
    ASSERT_NE(where, std::string::npos);
    description.replace(where, art.size(), "symbol bubble_middle clip\ntimeline bubble_middle 1\n  layer none\n");
    // Loaded before the popup opens, so that the bubbles are built from the changed symbol.
    library("social/menu_chat.xml", description);
    auto popup = open();
    ASSERT_TRUE(popup);
    replyLongPrivateMessage();
    auto first = std::dynamic_pointer_cast<KTMovieClip>(rows(popup)->getChildByName("plank_0"));
    auto second = rows(popup)->getChildByName("plank_1");
    ASSERT_TRUE(first && second);
    // A piece that draws nothing has no height, and a scale worked out by dividing by that height
    // would not be finite. The scale therefore stays at 1, and the second row's place, which
    // depends on the first bubble, stays a usable number.
    EXPECT_FLOAT_EQ(first->getChildByNameSequence("plank|bubble|middle")->scaleY(), 1.f);
    EXPECT_TRUE(std::isfinite(second->position().y));
    // The first row must still take the room of its long text: the second starts more than 60
    // points lower although the middle piece could not stretch.
    EXPECT_LT(second->position().y, first->position().y - 60);
}

// A long alliance name after the player's name is cut short where the time
// begins; a short one shows whole.
TEST_F(ChatPopupTest, AnAllianceNameStopsWhereTheTimeBegins) {
    auto popup = open();
    ASSERT_TRUE(popup);
    const std::string longAlliance = "The Very Long Alliance Name Of The Northern Docks";
    // The alliance name arrives as guild_name and is shown in square brackets after the player's
    // name. The long one is paired with a long player name, which leaves it even less room.
    auto withAlliance = [](const char* name, const std::string& alliance) {
        Value l = line("5", name, "hello");
        l.setObjectForKey(Value("guild_name"), Value(alliance));
        return l;
    };
    reply("chatMainData", Value::dictionary({{"channel", "w1"},
                                             {"chat_log", Value::array({withAlliance("Maximilian Longname", longAlliance),
                                                                        withAlliance("Bo", "Rats")})}}));
    for (const auto& [row, whole] : {std::pair{"plank_0", false}, {"plank_1", true}}) {
        SCOPED_TRACE(row);
        auto plank = std::dynamic_pointer_cast<KTMovieClip>(rows(popup)->getChildByNameSequence(std::string(row) + "|plank"));
        ASSERT_TRUE(plank);
        auto wrapper = plank->getChildByName("empire_txt_wrapper");
        auto label = std::dynamic_pointer_cast<KTLabel>(plank->getChildByNameSequence("empire_txt_wrapper|txt"));
        ASSERT_TRUE(wrapper && label && wrapper->isVisible());
        const std::string shown = text(label);
        if (whole) {
            EXPECT_EQ(shown, "[Rats]");
        } else {
            // The shown text must be shorter than the whole name with its brackets, and still
            // begin with it: the nine characters compared next are the bracket and the first two
            // words. A label left empty would fail there.
            EXPECT_LT(Value(shown).length16(), Value("[" + longAlliance + "]").length16());
            EXPECT_EQ(shown.substr(0, 9), "[The Very");
        }
        // The right edge of the text, from wrapper, label and width together, may pass the start
        // of the time by 1.5 points at most. This is checked for the short name too.
        EXPECT_LE(wrapper->position().x + label->position().x + label->dimensions().width,
                  plank->getChildByName("time_txt_wrapper")->position().x + 1.5f);
    }
}

TEST_F(ChatPopupTest, APausesDateFollowsTheChosenLocale) {
    // Set before the popup opens and the reply arrives, so that it is in force when the date row's
    // text is made.
    UserDefaults::standard().setObjectForKey("AppleLocale", Value("de_DE"));
    auto popup = open();
    ASSERT_TRUE(popup);
    // Noon of 1 January 2024 (UTC): the same day wherever the machine stands.
    reply("chatPrivateData",
            Value::dictionary({{"channel", "pm"},
                               {"player1", Value::dictionary({{"player_id", "1"}, {"name", "Me"}})},
                               {"player2", Value::dictionary({{"player_id", "42"}, {"name", "Zed"}})},
                               {"chat_log", Value::array({Value::dictionary(
                                             {{"player_id", "42"}, {"name", "Zed"}, {"msg", "yo"}, {"time", 1704110400}})})}}));
    auto area = rows(popup);
    ASSERT_TRUE(area);
    auto row = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("time_1704110400"));
    ASSERT_TRUE(row);
    const std::string shown = text(row->getChildByName("txt"));
    // Only the beginning is compared: day, month and year in the German order, and the comma. The
    // hour after it depends on the machine's time zone.
    EXPECT_EQ(shown.rfind("01.01.2024, ", 0), 0u) << shown;
    // The standard defaults are shared, so the key is taken out again and later tests get their
    // dates in the usual locale.
    UserDefaults::standard().removeObjectForKey("AppleLocale");
}

TEST_F(ChatPopupTest, RoomRowsOpenTheirRoomOrLeaveIt) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // A room's name serves as its channel in both requests below, and its room_channel_type is
    // sent along as channel_type.
    reply("chatRoomListData",
            Value::dictionary({{"rooms", Value::array({Value::dictionary({{"room_name", "den"}, {"room_channel_type", "chatrooms"}}),
                                                       Value::dictionary({{"room_name", "lair"}, {"room_channel_type", "empire"}})})}}));
    frames(12);
    auto area = rows(popup);
    ASSERT_TRUE(area);
    EXPECT_EQ(text(area->getChildByNameSequence("plank_0|plank|txt")), "den");
    EXPECT_EQ(text(area->getChildByNameSequence("plank_1|plank|txt")), "lair");
    EXPECT_LT(area->getChildByName("plank_1")->position().y, area->getChildByName("plank_0")->position().y);

    click(area->getChildByNameSequence("plank_1|close_btn"));
    // Leaving goes to the data factory as an action of its own, not to the chat delegate. The
    // close button must send only this and not count as a tap on the row.
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"leave_chat_room"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"channel", "lair"}, {"channel_type", "empire"}}));

    // The plank is the part of the row that opens the room; this request goes to the shell. The
    // other row is used here, so the two taps cannot be confused by their channel names.
    click(area->getChildByNameSequence("plank_0|plank"));
    frames(12);
    EXPECT_EQ(chatShell->argsOf("chatPopupGetRoomData:withParams:"),
              std::vector<Value>{Value::dictionary({{"channel", "den"}, {"channel_type", "chatrooms"}})});
}

TEST_F(ChatPopupTest, AConversationRowExpandsToItsTextAndOpensTheConversation) {
    auto popup = open();
    ASSERT_TRUE(popup);
    const std::string longText =
        "A long message that runs over several lines of the row so that the row needs its more button to show "
        "the rest of what was said, which goes on and on for a while longer still.";
    const Value first = Value::dictionary({{"player_id", "42"}, {"name", "Zed"}, {"msg", longText}, {"time", 0}});
    const Value second = Value::dictionary({{"player_id", "43"}, {"name", "Ann"}, {"msg", "short"}, {"time", 0}});
    reply("chatMessageData", Value::dictionary({{"chat_log", Value::array({first, second})}}));
    frames(12);
    auto area = rows(popup);
    ASSERT_TRUE(area);
    auto row0 = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_0"));
    auto row1 = area->getChildByName("plank_1");
    ASSERT_TRUE(row0 && row1);
    auto info = std::dynamic_pointer_cast<KTLabel>(row0->getChildByNameSequence("plank|info_txt"));
    ASSERT_TRUE(info);
    // Both are read before the tap, because the label and the row below are changed in place;
    // afterwards the old values are gone.
    const float before = info->dimensions().height, below = row1->position().y;
    auto more = row0->getChildByNameSequence("plank|more_btn");
    ASSERT_TRUE(more && more->isVisible());
    click(more);
    // The popup remembers which row is open. That lets it fold this one back when another is
    // expanded.
    EXPECT_EQ(popup->expandedPlank(), row0);
    EXPECT_GT(info->dimensions().height, before);
    // The rows below move down by what the text grew.
    EXPECT_FLOAT_EQ(row1->position().y, below - (info->dimensions().height - before));
    // The button has done its work once the whole text shows, so it goes away.
    EXPECT_FALSE(more->isVisible());

    click(area->getChildByNameSequence("plank_1|plank"));
    frames(12);
    const auto asked = chatShell->argsOf("chatPopupGetPrivateData:withParams:");
    // One request after two taps: the tap on the more button only expanded its row and did not
    // open Zed's conversation as well.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["player_id"], Value("43"));
    EXPECT_EQ(asked[0]["name_txt"], Value("Ann"));
}

// Expanding a second conversation row folds the first back to the size it
// was laid out with, and the rows between them move back up.
TEST_F(ChatPopupTest, ExpandingAnotherConversationRowFoldsTheFirstBack) {
    auto popup = open();
    ASSERT_TRUE(popup);
    std::string longText;
    // Both rows get the same long text, so both have a more button and can be expanded in turn.
    for (int i = 0; i < 6; ++i) longText += "a long message that needs its more button ";
    auto said = [&](const char* id, const char* name) {
        return Value::dictionary({{"player_id", id}, {"name", name}, {"msg", longText}, {"time", 0}});
    };
    reply("chatMessageData", Value::dictionary({{"chat_log", Value::array({said("42", "Zed"), said("43", "Ann")})}}));
    frames(12);
    auto area = rows(popup);
    ASSERT_TRUE(area);
    auto row0 = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_0"));
    auto row1 = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_1"));
    ASSERT_TRUE(row0 && row1);
    auto middle = row0->getChildByNameSequence("plank|sections|middle");
    ASSERT_TRUE(middle);
    // The laid out scale and the second row's place are the state the popup has to return to, and
    // are noted before the first tap changes them.
    const float laidOut = middle->scaleY(), below = row1->position().y;

    click(row0->getChildByNameSequence("plank|more_btn"));
    EXPECT_GT(middle->scaleY(), laidOut);
    click(row1->getChildByNameSequence("plank|more_btn"));
    EXPECT_EQ(popup->expandedPlank(), row1);
    // The first row's middle is back at its noted scale exactly. Folding that only took off a
    // rounded growth could leave it slightly larger each time.
    EXPECT_FLOAT_EQ(middle->scaleY(), laidOut);
    // The second row is open now, but its own growth moves only what lies below it. Its top is
    // back where it was before the first row grew.
    EXPECT_FLOAT_EQ(row1->position().y, below);
    EXPECT_TRUE(row0->getChildByNameSequence("plank|more_btn")->isVisible());
}

TEST_F(ChatPopupTest, TheContactListStacksItsRowsEdgeToEdgeAndATapOpensThatConversation) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // Fills the world tab first, so the contact list has to replace rows that are already there
    // and not just fill an empty area.
    reply("chatMainData", Value::dictionary({{"channel", "w1"}, {"chat_log", Value::array({line("5", "Ann", "hello")})}}));
    frames(12);
    // The player leaves WORLD for MESSAGE; the contact list is the reply that answers.
    click(popup->currentHeader()->getChildByName("message_btn"));
    frames(12);
    // The fields are already named after the labels they fill, name_txt and level_txt, unlike
    // those of a chat line.
    auto contact = [](const char* id, const char* name, int level) {
        return Value::dictionary({{"player_id", id}, {"target_id", id}, {"name_txt", name}, {"level_txt", level}});
    };
    // The server's contact list, through the data factory: its "contacts"
    // are the rows (a value that is no contact is left out).
    reply("chatContactList",
          Value::dictionary({{"chat_log", Value::array()},
                             {"contacts", Value::array({contact("31", "Ann", 4), Value("stray"), contact("32", "Bob", 12),
                                                        contact("33", "Cy", 40)})}}));
    frames(24);
    auto area = rows(popup);
    ASSERT_TRUE(area);
    EXPECT_EQ(text(popup->currentHeader()->getChildByName("title_txt")), "CONTACT LIST");
    std::vector<std::shared_ptr<KTMovieClip>> shownRows;
    for (int i = 0;; ++i) {
        auto row = std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_" + std::to_string(i)));
        if (!row) break;
        shownRows.push_back(row);
    }
    // The list sent has four entries. The stray text is dropped and the others are numbered
    // without a gap, so Bob is plank_1 and Cy is plank_2.
    ASSERT_EQ(shownRows.size(), 3u);
    EXPECT_EQ(textAt(shownRows[1], "plank|name_txt_wrapper|txt"), "Bob");
    EXPECT_FLOAT_EQ(shownRows[0]->position().y, 0);
    // Each row starts where the one above ends: no gap, no overlap.
    for (size_t i = 1; i < shownRows.size(); ++i) {
        // The height of the row above as drawn: its plank's bounds times the header's ratio. If a
        // plank measured 50 and the ratio were 2, the next row would have to start 100 lower.
        const float above = shell::boundsHeight(shownRows[i - 1]->getChildByName("plank").get()) * XRChatPopupHeader::ratio();
        // With a height near zero, rows lying on top of each other would pass the next check.
        ASSERT_GT(above, 20);
        EXPECT_FLOAT_EQ(shownRows[i]->position().y, shownRows[i - 1]->position().y - above) << "row " << i;
    }

    click(shownRows[2]->getChildByName("plank"));
    frames(12);
    const auto asked = chatShell->argsOf("chatPopupGetPrivateData:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    // The third row must ask for Cy's id, 33. A count that included the stray entry would point at
    // another contact.
    EXPECT_EQ(asked[0]["target_id"], Value("33"));
}

}  // namespace

// The nickname guard knows a shown name in any letter case and any script.
TEST_F(ChatPopupTest, TheNicknameGuardMatchesNamesOutsideAsciiInAnyCase) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // The names in the rows are what the guard compares typed text with, so the reply has to be
    // shown before the cases run.
    reply("chatMainData", Value::dictionary({{"channel", "w1"},
                                             {"chat_log", Value::array({line("5", "Émile Zola", "salut"),
                                                                        line("6", "Ёжик", "привет")})}}));
    // A typed text and the range in it that the change would replace by x. The range counts
    // characters, not bytes: é is one character here, though it takes two bytes in UTF-8.
    struct Case {
        const char* typed;
        size_t from, length;
        bool allowed;
    };
    // A range covering a shown name is refused in any letter case, and either word of Émile Zola
    // is enough. Plain emile without its accent is not that name, so the change is allowed. The
    // last case replaces only the é, one character and not the whole name, and is allowed too.
    for (const Case& c : {Case{"hi émile", 3, 5, false}, Case{"hi ÉMILE", 3, 5, false}, Case{"hi zola", 3, 4, false},
                          Case{"ёжик!", 0, 4, false}, Case{"hi emile", 3, 5, true}, Case{"hi émile", 3, 1, true}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(popup->shouldChange(c.typed, c.from, c.length, "x"), c.allowed);
    }
}
