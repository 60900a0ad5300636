// The chat popup in the real in-game shell: the shell builds it, answers its
// requests through the data factory (what it asks for is recorded), and the
// replies are the sample script's envelopes parsed by the game's data
// factory. Live lines come over the shell's own chat connection from the
// in-process hub, as the server's broadcast would bring them.

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRCommonPopups.h"
#include "game/social/chat/XRChatPopup.h"
#include "game/social/chat/connection/PubnubChatConnection.h"
#include "platform/app/Input.h"
#include "platform/services/PubSub.h"
#include "tests/support/ParsedShellReplies.h"

using namespace shelltest;

namespace {

struct ChatInShellTest : xrtest::ParsedShellRepliesTest {
    void SetUp() override {
        ParsedShellRepliesTest::SetUp();
        useFeatureLibraries("tests/game/social/chat/layouts");
    }

    // The chat popup the shell holds, once configured.
    std::shared_ptr<XRChatPopup> chat() {
        auto popup = std::dynamic_pointer_cast<XRChatPopup>(shell->chatPopup());
        if (popup) loop.runUntil([&] { return popup->configured(); }, 5.0);
        return popup;
    }

    // The channels the shell's chat connection has joined on the hub.
    std::vector<std::string> joined() const {
        auto connection = std::dynamic_pointer_cast<PubnubChatConnection>(shell->chatConnection());
        return connection && connection->client() ? connection->client()->channels() : std::vector<std::string>{};
    }
    // A line the game server broadcasts on a channel.
    void broadcast(const std::string& channel, const char* player, const char* name, const char* said,
                   const char* alliance = "Rats") {
        svc::LocalPubSub::shared()->publish(
            channel, Value::dictionary({{"name", channel},
                                        {"data", Value::dictionary({{"player_id", player},
                                                                    {"player_name", name},
                                                                    {"message", said},
                                                                    {"guild_name", alliance}})}}));
        loop.runUntilIdle();
        frames(0.5);
    }

    static void type(const std::string& text) { app::deliverTextInput({app::TextInputEvent::Kind::Insert, text}); }
    static void pressSend() {
        app::TextInputEvent send;
        send.kind = app::TextInputEvent::Kind::Return;
        app::deliverTextInput(send);
    }

    static std::shared_ptr<KTMovieClip> rows(const std::shared_ptr<XRChatPopup>& popup) {
        return popup->currentHeader() ? popup->currentHeader()->rowArea() : nullptr;
    }
    static std::shared_ptr<KTMovieClip> row(const std::shared_ptr<XRChatPopup>& popup, int i) {
        auto area = rows(popup);
        return area ? std::dynamic_pointer_cast<KTMovieClip>(area->getChildByName("plank_" + std::to_string(i))) : nullptr;
    }
    // "NAME: TEXT" of each plank_N row, in order.
    static std::vector<std::string> shown(const std::shared_ptr<XRChatPopup>& popup) {
        std::vector<std::string> out;
        for (int i = 0; auto r = row(popup, i); ++i)
            out.push_back(shell::labelText(r->getChildByNameSequence("plank|name_txt_wrapper|txt")) + ": " +
                          shell::labelText(r->getChildByNameSequence("plank|info_txt_wrapper|txt")));
        return out;
    }
    static std::string inputLine(const std::shared_ptr<XRChatPopup>& popup) {
        return shell::labelText(popup->mV()->getChildByNameSequence("bottom|input_wrapper|txt"));
    }
};

// The server's reply opens the popup on WORLD; the player taps the input
// line, types and sends: the line goes to the game server as the tab's
// action, stays on the input line until the server takes it, and shows in
// the list when the server broadcasts it on the channel the tab joined.
TEST_F(ChatInShellTest, ATypedLineGoesToTheServerAndShowsWhenItComesBackLive) {
    replyFromSample("XRChatPopup.json");
    auto popup = chat();
    ASSERT_TRUE(popup);
    frames(1);
    EXPECT_EQ(shown(popup), (std::vector<std::string>{"Rook: Anyone up for the boss tonight?",
                                                      "Mara: Count me in, my heroes are rested.",
                                                      "Dax: Meet at the docks in ten minutes."}));
    EXPECT_EQ(joined(), std::vector<std::string>{"world_en"});
    const std::string prompt = inputLine(popup);
    EXPECT_EQ(prompt, "Type message here...");

    shell->sounds.clear();
    touch(popup->mV()->getChildByNameSequence("bottom|input_wrapper"));
    auto keyboard = popup->textEntryView();
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->showingKeyboard()) << "the finger on the input line opened no keyboard";
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    type("gg all");
    pressSend();
    loop.runUntilIdle();
    EXPECT_EQ(factory->submitted,
              (std::vector<std::pair<std::string, Value>>{{"submit_world_chat", Value::dictionary({{"text", "gg all"}})}}));
    EXPECT_EQ(inputLine(popup), "gg all");
    // Nothing is added locally: the line shows when it comes back.
    EXPECT_EQ(shown(popup).size(), 3u);
    broadcast("world_en", "7", "Ivy", "gg all");
    broadcast("empire_17", "8", "Bo", "not this tab's");
    EXPECT_EQ(shown(popup), (std::vector<std::string>{"Rook: Anyone up for the boss tonight?",
                                                      "Mara: Count me in, my heroes are rested.",
                                                      "Dax: Meet at the docks in ten minutes.", "Ivy: gg all"}));

    // The server took it: the input line offers the prompt again, and the next tap starts empty.
    replyFromSample("submit_world_chat.json");
    EXPECT_EQ(inputLine(popup), prompt);
    EXPECT_EQ(popup->lastInput(), "");
}

// WORLD's subheader points the player to the forums, in words, beside the
// link; a finger on the link asks whether to leave for them.
TEST_F(ChatInShellTest, TheWorldTabsSubheaderInvitesToTheForums) {
    replyFromSample("XRChatPopup.json");
    auto popup = chat();
    ASSERT_TRUE(popup);
    frames(1);
    auto sub = std::dynamic_pointer_cast<KTMovieClip>(popup->currentHeader()->getChildByNameSequence("subheader_attach|subheader"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(shell::labelText(sub->getChildByName("txt")), "Check out the");
    EXPECT_EQ(shell::labelText(sub->getChildByNameSequence("forum_link|forum_btn_link_name")), "<u>Forums</u>");

    touch(sub->getChildByName("forum_link"));
    auto asked = std::dynamic_pointer_cast<XRGenericPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(asked) << "the link opened nothing";
}

// A text wider than the input line shows shortened with an ellipsis, whole
// on the next tap; a refused send leaves it there.
TEST_F(ChatInShellTest, ALongLineShowsShortenedAndStaysUntilTheServerTakesIt) {
    replyFromSample("XRChatPopup.json");
    auto popup = chat();
    ASSERT_TRUE(popup);
    frames(1);
    const std::string longLine =
        "Meet at the docks in ten minutes and bring every hero you have, the kraken will not wait for anyone";
    touch(popup->mV()->getChildByNameSequence("bottom|input_wrapper"));
    ASSERT_TRUE(popup->textEntryView() && popup->textEntryView()->showingKeyboard());
    type(longLine);
    pressSend();
    loop.runUntilIdle();
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"submit_world_chat"});
    EXPECT_EQ(factory->submitted[0].second["text"], Value(longLine));
    const std::string onLine = inputLine(popup);
    EXPECT_LT(onLine.size(), longLine.size());
    EXPECT_EQ(onLine.rfind("Meet at the docks", 0), 0u) << onLine;
    EXPECT_TRUE(onLine.ends_with("...")) << onLine;

    replyEnvelope(Value::dictionary(
        {{"action", "submit_world_chat"},
         {"results", Value::dictionary({{"submit_world_chat", Value::dictionary({{"success", 0}})}})}}));
    EXPECT_EQ(inputLine(popup), onLine);
    touch(popup->mV()->getChildByNameSequence("bottom|input_wrapper"));
    ASSERT_TRUE(popup->textEntryView()->showingKeyboard());
    EXPECT_EQ(popup->textEntryView()->text(), longLine);
}

// The server answers a line with a message that closes the chat: confirming
// closes the message and the chat popup, the chat leaves its channel, the
// shell takes touches again and asks for the screen the message names.
TEST_F(ChatInShellTest, AConfirmWithCloseChatClosesTheChatAndGoesOn) {
    replyFromSample("XRChatPopup.json");
    auto popup = chat();
    ASSERT_TRUE(popup);
    frames(1);
    ASSERT_EQ(joined(), std::vector<std::string>{"world_en"});
    ASSERT_TRUE(shell->userInterface()->locked());
    replyEnvelope(json(R"({"action": "submit_world_chat", "results": {"submit_world_chat": {"success": 1}},
        "results_common": [{"action": "XRGenericPopup", "title": "Muted", "msg": "Your alliance needs you in the war.",
                            "show_buttons": 1, "close_chat": 1, "close_scene": "XREmpireLayer"}]})"));
    auto message = openPopup("XRGenericPopup");
    ASSERT_TRUE(message) << "the message did not open";
    EXPECT_EQ(genericHeading(message), "Muted");
    frames(1);
    factory->clear();
    shell->sounds.clear();
    auto yes = std::dynamic_pointer_cast<KTMovieClip>(
        message->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_btn"));
    ASSERT_TRUE(yes);
    touch(yes);
    EXPECT_TRUE(closesWithin(message, 2.0));
    EXPECT_TRUE(closesWithin(popup, 2.0));
    EXPECT_FALSE(shell->chatPopup());
    EXPECT_TRUE(joined().empty());
    EXPECT_FALSE(shell->userInterface()->locked());
    EXPECT_EQ(factory->askedIds(), std::vector<std::string>{"XREmpireLayer"});
    EXPECT_EQ(shell->sounds, (std::vector<std::string>{"click", "click"}));
}

// The war screen opens the war form with its war's channel: WAR asks for
// that war's chat and shows the sample's war (both alliances, own lines on
// the own side, the keyed channel joined); EMPIRE and WAR LOG ask for theirs
// and show them, each tab marking its button and joining its channel.
TEST_F(ChatInShellTest, TheWarFormShowsTheSampleWarAndEachTabAsksForItsOwnChat) {
    shell->dontUseBaseLayerDontUseThisPopupIdWithParams(
        nullptr, "XRChatPopup", Value::dictionary({{"war_chat_channel", "war_17_23"}, {"war_chat_type", "war"}, {"type", "war"}}));
    auto popup = chat();
    ASSERT_TRUE(popup);
    frames(1);
    EXPECT_EQ(popup->mV()->linkageName(), "menu_war_chat");
    EXPECT_EQ(shell::labelText(popup->mV()->getChildByNameSequence("top|title_txt")), "WAR CHAT");
    EXPECT_EQ(factory->asked, (std::vector<std::pair<std::string, Value>>{
                                  {"chatWarData", Value::dictionary({{"channel", "war_17_23"}})}}));

    // Which tab button shows as current, and what the three read.
    auto marked = [&] {
        std::vector<std::string> out;
        auto header = popup->currentHeader();
        for (const char* name : {"war_btn", "empire_btn", "war_log_btn"}) {
            auto off = header->getChildByName(name), on = header->getChildByName(std::string(name) + "_on");
            if (off && on && !off->isVisible() && on->isVisible()) out.push_back(name);
        }
        return out;
    };
    auto subheader = [&](const char* path) {
        return shell::labelText(popup->currentHeader()->getChildByNameSequence(std::string("subheader_attach|subheader|") + path));
    };
    auto linkages = [&] {
        std::vector<std::string> out;
        for (int i = 0; auto r = row(popup, i); ++i) out.push_back(r->linkageName());
        return out;
    };

    replyFromSample("chatWarData.json");
    ASSERT_TRUE(popup->currentHeader());
    EXPECT_EQ(marked(), std::vector<std::string>{"war_btn"});
    for (const auto& [button, caption] : {std::pair{"war_btn", "WAR CHAT"}, {"empire_btn", "EMPIRE"}, {"war_log_btn", "WAR LOG"}})
        EXPECT_EQ(shell::labelText(popup->currentHeader()->getChildByNameSequence(std::string(button) + "|txt")), caption);
    EXPECT_EQ(subheader("txt"), "DOCKERS VS RATS");
    EXPECT_EQ(shown(popup), (std::vector<std::string>{"Rook: Hold the east tower!", "Mara: Not for long."}));
    EXPECT_EQ(linkages(), (std::vector<std::string>{"plank_chat_war_own", "plank_chat_war_other"}));
    EXPECT_EQ(joined(), std::vector<std::string>{"war_17_23_key"});
    // A live line of the player's own alliance takes the own side too.
    broadcast("war_17_23_key", "7", "Ivy", "On my way.", "Dockers");
    broadcast("war_17_23_key", "8", "Bo", "Too late.", "Rats");
    EXPECT_EQ(linkages(), (std::vector<std::string>{"plank_chat_war_own", "plank_chat_war_other", "plank_chat_war_own",
                                                    "plank_chat_war_other"}));

    factory->clear();
    touch(popup->currentHeader()->getChildByName("empire_btn"));
    frames(1);
    EXPECT_EQ(factory->askedIds(), std::vector<std::string>{"chatWarEmpireData"});
    replyFromSample("chatWarEmpireData.json");
    EXPECT_EQ(marked(), std::vector<std::string>{"empire_btn"});
    EXPECT_EQ(subheader("chatting_with_txt") + " " + subheader("empire_txt"), "Chatting with [Dockers]");
    EXPECT_EQ(shown(popup), std::vector<std::string>{"Rook: Heal up before the next wave."});
    EXPECT_EQ(joined(), std::vector<std::string>{"war_empire_17"});

    // WAR LOG asks at once, before any switch.
    factory->clear();
    touch(popup->currentHeader()->getChildByName("war_log_btn"));
    EXPECT_EQ(factory->askedIds(), std::vector<std::string>{"chatWarLogData"});
    replyFromSample("chatWarLogData.json");
    frames(1);
    EXPECT_EQ(marked(), std::vector<std::string>{"war_log_btn"});
    EXPECT_EQ(subheader("txt"), "DOCKERS");
    EXPECT_EQ(shown(popup), std::vector<std::string>{"War: Dockers took the east tower."});
    EXPECT_EQ(linkages(), std::vector<std::string>{"plank_war_log"});
    EXPECT_EQ(joined(), std::vector<std::string>{"war_log_17"});
    // No input bar on the log: a finger where the line was opens no keyboard.
    touch(popup->mV()->getChildByNameSequence("bottom|input_wrapper"));
    EXPECT_FALSE(popup->textEntryView()->showingKeyboard());

    // Back to WAR: the war's channel again.
    factory->clear();
    touch(popup->currentHeader()->getChildByName("war_btn"));
    frames(1);
    EXPECT_EQ(factory->asked, (std::vector<std::pair<std::string, Value>>{
                                  {"chatWarData", Value::dictionary({{"channel", "war_17_23"}})}}));
}

}  // namespace
