// The name-change popup and the account transfer popups in the shell, as
// the server opens them.

#include <gtest/gtest.h>

#include "PersistentFixture.h"
#include "game/shell/XRAccountTransfer.h"
#include "game/shell/XRCommonPopups.h"
#include "game/shell/XRNameChangePopup.h"
#include "game/shell/XRTopBarWidgets.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/KTGameKit.h"
#include "platform/app/Input.h"
#include "platform/views/Window.h"
#include "tests/support/WindowFinger.h"

using namespace shelltest;

namespace {

class AccountPopupsTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        XRNameChangePopup::resetClassState();
    }
    void TearDown() override {
        XRNameChangePopup::resetClassState();
        // The entry panels open over the process's window: the next test
        // starts without them.
        views::Window::resetMain();
        PersistentTest::TearDown();
    }

    template <class T>
    std::shared_ptr<T> open(const char* identifier, const Value& view) {
        reply(Value::dictionary({{identifier, view}}));
        auto popup = std::dynamic_pointer_cast<T>(shell->getHighestZOrderPopup());
        if (popup) loop.runUntil([&] { return popup->configured(); }, 5.0);
        frames(0.2);
        return popup;
    }
    void click(const std::shared_ptr<KTMovieClip>& clip) {
        ASSERT_TRUE(clip);
        tap(clip);
        loop.runUntilIdle();
    }
    std::shared_ptr<XRGenericPopup> topGeneric() const {
        return std::dynamic_pointer_cast<XRGenericPopup>(shell->getHighestZOrderPopup());
    }
    static std::string text(const std::shared_ptr<KTMovieClip>& root, const char* path) {
        return root ? shell::labelText(root->getChildByNameSequence(path)) : std::string();
    }
    // The message a generic popup shows (its heading when compact).
    std::string message(const std::shared_ptr<KTLayerBase>& popup) {
        frames(0.3);
        auto root = popup ? popup->mV() : nullptr;
        if (!root) return std::string();
        const std::string info = text(root, "centered_contents|popup|info_txt|txt");
        return info.empty() ? text(root, "centered_contents|popup|name_txt") : info;
    }
    void confirm(const std::shared_ptr<KTLayerBase>& popup) {
        frames(0.3);
        ASSERT_TRUE(popup && popup->mV());
        click(std::dynamic_pointer_cast<KTMovieClip>(
            popup->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_btn")));
    }
};

}  // namespace

// ---- name change ------------------------------------------------------------------------------------------

TEST_F(AccountPopupsTest, NameChangeSendsTheNameAndClosesOnSuccess) {
    auto popup = open<XRNameChangePopup>("XRNameChangePopup", Value::dictionary({{"name_max", 12}}));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(XRNameChangePopup::nameChangeOpen());
    EXPECT_EQ(popup->nameMaxLength(), 12u);
    ASSERT_TRUE(popup->textEntryView());
    EXPECT_EQ(popup->textEntryView()->maxChars(), 12u);
    EXPECT_TRUE(popup->keyboardActive());
    EXPECT_NE(text(popup->mV(), "contents|nameScreenDialogueTxt|txt").find("What's your name agent?"), std::string::npos);

    // A second popup closes itself and leaves the first one's flag.
    reply(Value::dictionary({{"XRNameChangePopup", Value::dictionary()}}));
    loop.advance(1.0);
    EXPECT_EQ(shell->getHighestZOrderPopup(), popup);
    EXPECT_TRUE(XRNameChangePopup::nameChangeOpen());

    popup->textEntryViewDoneContext(*popup->textEntryView(), Value("finishInput:"));  // empty text
    auto refusal = topGeneric();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(message(refusal), "You must enter a name");
    EXPECT_TRUE(factory->submitted.empty());

    popup->finishInput(Value("Bob"));
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"change_name"});
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"name", "Bob"}}));
    shell->closePopup(refusal);
    reply(Value::dictionary({{"change_name", Value::dictionary({{"success", true}})}}));
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    EXPECT_FALSE(XRNameChangePopup::nameChangeOpen());
}

TEST_F(AccountPopupsTest, NameChangeRefusalShowsTheReplyAndTheKeyboardReturns) {
    auto popup = open<XRNameChangePopup>("XRNameChangePopup", Value::dictionary());
    ASSERT_TRUE(popup);
    popup->finishInput(Value("Bob"));
    EXPECT_FALSE(popup->keyboardActive());
    reply(Value::dictionary({{"change_name", Value::dictionary({{"success", false}, {"message", "Taken"}})}}));
    auto refusal = topGeneric();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(message(refusal), "Taken");
    EXPECT_TRUE(XRNameChangePopup::nameChangeOpen());

    refusal->actionCloseWithParams(Value(), Value());
    loop.advance(0.2);
    EXPECT_FALSE(popup->keyboardActive());
    loop.advance(0.1);
    EXPECT_TRUE(popup->keyboardActive());

    // Losing focus: the keyboard returns 2.5 s later, unless raised meanwhile.
    popup->losingFocus();
    EXPECT_FALSE(popup->keyboardActive());
    loop.advance(2.4);
    EXPECT_FALSE(popup->keyboardActive());
    loop.advance(0.2);
    EXPECT_TRUE(popup->keyboardActive());
    popup->losingFocus();
    popup->pressKeyboard();
    EXPECT_TRUE(popup->keyboardActive());
    popup->finishInput(Value("Al"));  // sent: the keyboard is down now
    loop.advance(3.0);
    EXPECT_FALSE(popup->keyboardActive());
}

TEST_F(AccountPopupsTest, ANameChangeRemovedWithoutSuccessLetsTheNextOneShow) {
    auto popup = open<XRNameChangePopup>("XRNameChangePopup", Value::dictionary());
    ASSERT_TRUE(popup);
    // A logout with the popup open: the popup goes without a successful reply.
    shell->closePopup(popup);
    EXPECT_FALSE(XRNameChangePopup::nameChangeOpen());
    auto next = open<XRNameChangePopup>("XRNameChangePopup", Value::dictionary());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->keyboardActive());
    EXPECT_EQ(shell->getHighestZOrderPopup(), next);
}

TEST_F(AccountPopupsTest, TheNameFitRuleMeasuresTheTextAfterTheEdit) {
    EXPECT_TRUE(shell::nameFits(""));
    std::string w, i;
    while (shell::nameFits(w + "W")) w += "W";
    while (shell::nameFits(i + "i") && i.size() < 200) i += "i";
    // Wide letters run out long before narrow ones; an empty name always fits.
    EXPECT_GT(w.size(), 5u);
    EXPECT_LT(w.size(), 20u);
    EXPECT_GT(i.size(), 2 * w.size());
    EXPECT_EQ(shell::textAfterEdit("Bob", {1, 1}, "ar"), "Barb");
    EXPECT_EQ(shell::textAfterEdit("Bob", {3, 0}, "by"), "Bobby");
    EXPECT_EQ(shell::textAfterEdit("Bob", {0, 3}, ""), "");
}

TEST_F(AccountPopupsTest, TypingANameKeyByKeyKeepsToTheLimitAndTheWidthAndReturnSendsIt) {
    using Kind = app::TextInputEvent::Kind;
    auto key = [](Kind kind, std::string text = {}) {
        app::TextInputEvent e;
        e.kind = kind;
        e.text = std::move(text);
        app::deliverTextInput(e);
    };
    auto type = [&](const std::string& keys) {
        for (char c : keys) key(Kind::Insert, std::string(1, c));
    };
    std::string widest;
    while (shell::nameFits(widest + "W")) widest += "W";
    const size_t limit = widest.size() + 3;
    auto popup = open<XRNameChangePopup>("XRNameChangePopup", Value::dictionary({{"name_max", static_cast<int>(limit)}}));
    ASSERT_TRUE(popup && popup->keyboardActive());
    auto input = popup->textEntryView()->textView.lock();
    ASSERT_TRUE(input && input->isFirstResponder());
    auto typed = [&] { return popup->textEntryView()->text(); };

    // Narrow letters run into the length limit.
    type(std::string(limit + 4, 'i'));
    EXPECT_EQ(typed(), std::string(limit, 'i'));
    key(Kind::SelectAll);
    key(Kind::DeleteBackward);
    type("Bobx");
    key(Kind::DeleteBackward);
    type("by");
    EXPECT_EQ(typed(), "Bobby");
    key(Kind::SelectAll);
    key(Kind::DeleteBackward);
    // Wide ones stop where the name stops fitting, before the limit.
    type(std::string(limit + 4, 'W'));
    EXPECT_EQ(typed(), widest);

    key(Kind::Return);
    loop.runUntilIdle();
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"change_name"});
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"name", Value(widest)}}));
}

// ---- the Game Center character list -------------------------------------------------------------------------

TEST_F(AccountPopupsTest, CharacterListStacksRowsAndRetrievesByHash) {
    const Value view = Value::dictionary(
        {{"current_character_data", Value::dictionary({{"name", "Ava"}, {"empire", "Owls"}, {"level", 12}})},
         {"other_characters",
          Value::array({Value::dictionary({{"id", 7}, {"name", "Bo"}, {"empire", "Cats"}, {"level", 3}}),
                        Value::dictionary({{"id", 9}, {"name", "Cy"}, {"empire", ""}, {"level", 40}})})}});
    auto popup = open<XRAccountTransferCharacterSelect>("XRAccountTransferCharacterSelect", view);
    ASSERT_TRUE(popup);
    auto body = popup->body();
    ASSERT_TRUE(body);
    EXPECT_EQ(text(body, "title"), "ACCOUNT TRANSFER");
    EXPECT_EQ(text(body, "account_scroll|accounts_wrapper|logged_in|logged_in_txt"), "Logged In");
    EXPECT_EQ(text(body, "account_scroll|accounts_wrapper|logged_in|account|name_txt"), "Ava");
    EXPECT_EQ(text(body, "account_scroll|accounts_wrapper|logged_in|account|level_txt"), "Level 12");
    EXPECT_EQ(text(body, "account_scroll|accounts_wrapper|other_accounts|txt"), "Other Accounts");
    auto scroll = std::dynamic_pointer_cast<KTMovieClip>(body->getChildByName("account_scroll"));
    auto wrapper = std::dynamic_pointer_cast<KTMovieClip>(scroll->getChildByName("accounts_wrapper"));
    auto first = std::dynamic_pointer_cast<KTMovieClip>(scroll->getChildByName("character_0"));
    auto second = std::dynamic_pointer_cast<KTMovieClip>(scroll->getChildByName("character_1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(text(first, "name_txt"), "Bo");
    EXPECT_EQ(text(second, "level_txt"), "Level 40");
    // Rows stack from the wrapper's height down, each its own height below the last.
    const CGBBox box = kt::getBounds(wrapper.get());
    EXPECT_FLOAT_EQ(first->position().y, -(box.max.y - box.min.y));
    const CGBBox row = kt::getBounds(first.get());
    EXPECT_GT(row.max.y - row.min.y, 40.0f);
    EXPECT_FLOAT_EQ(second->position().y - first->position().y, -(row.max.y - row.min.y));

    click(second);
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"character_retrieve_game_kit"});
    EXPECT_EQ(factory->submitted[0].second["player_id_to_retrieve"], Value(9));
    EXPECT_TRUE(factory->submitted[0].second["game_kit_hash"].isText());
    EXPECT_EQ(shell->getHighestZOrderPopup(), popup);
    // The list stays until a Game Center login completes.
    NotificationCenter::defaultCenter().post(KTGameKit::kLoginCompleteNotification, Value());
    frames(1.0);
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    EXPECT_EQ(shell->sounds.back(), "cancel_and_back_button_press");
}

TEST_F(AccountPopupsTest, CharacterListWithoutOthersHidesTheirHeader) {
    auto popup = open<XRAccountTransferCharacterSelect>(
        "XRAccountTransferCharacterSelect",
        Value::dictionary({{"current_character_data", Value::dictionary({{"name", "Ava"}})},
                           {"other_characters", Value::array()}}));
    ASSERT_TRUE(popup);
    auto others = popup->body()->getChildByNameSequence("account_scroll|accounts_wrapper|other_accounts");
    ASSERT_TRUE(others);
    EXPECT_FALSE(others->isVisible());
    EXPECT_FALSE(popup->body()->getChildByNameSequence("account_scroll|character_0"));
}

// ---- max accounts -------------------------------------------------------------------------------------------------

TEST_F(AccountPopupsTest, MaxAccountsUnbindsAfterConfirmation) {
    auto popup = open<XRMaxAccountsPopup>(
        "XRMaxAccountsPopup",
        Value::dictionary({{"currently_bound_players",
                            Value::array({Value::dictionary({{"id", 4}, {"name", "Ann"}, {"level", 2}}),
                                          Value::dictionary({{"id", 5}, {"name", "Ben"}, {"level", 8}})})},
                           {"bind_to_current_player", true}}));
    ASSERT_TRUE(popup);
    auto body = popup->body();
    EXPECT_EQ(text(body, "name_txt"), "MAX ACCOUNTS REACHED!");
    auto row = std::dynamic_pointer_cast<KTMovieClip>(body->getChildByNameSequence("account_scroll|character_0"));
    ASSERT_TRUE(row);
    EXPECT_EQ(text(row, "name_txt"), "Ann");
    click(std::dynamic_pointer_cast<KTMovieClip>(row->getChildByName("unlink_btn")));
    auto confirmation = topGeneric();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(message(confirmation),
              "Your character Ann will be unbound from your Game Center account. You might not be able to "
              "recover it later.");
    EXPECT_TRUE(factory->submitted.empty());
    confirm(confirmation);
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"unbind_character_from_game_kit"});
    const Value sent = factory->submitted[0].second;
    EXPECT_EQ(sent["id_to_remove"], Value(4));
    EXPECT_EQ(sent["bind_to_current_player"], Value(true));
    EXPECT_TRUE(sent["game_kit_hash"].isText());
}

TEST_F(AccountPopupsTest, ClosingMaxAccountsWhileWaitingToBindAsksFirstAndSendsNothing) {
    auto popup = open<XRMaxAccountsPopup>(
        "XRMaxAccountsPopup",
        Value::dictionary({{"currently_bound_players", Value::array()}, {"bind_to_current_player", true}}));
    ASSERT_TRUE(popup);
    auto scroll = std::dynamic_pointer_cast<KTMovieClip>(popup->body()->getChildByName("account_scroll"));
    EXPECT_EQ(scroll->getContentSize(), sg::Size(0, 8));
    click(std::dynamic_pointer_cast<KTMovieClip>(popup->body()->getChildByName("close_btn")));
    auto confirmation = topGeneric();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(message(confirmation), "This character account will not be bound to your Game Center account.");
    confirm(confirmation);
    frames(1.0);
    EXPECT_TRUE(factory->submitted.empty());
    EXPECT_FALSE(shell->getHighestZOrderPopup());
}

// ---- e-mail binding -----------------------------------------------------------------------------------------------

TEST_F(AccountPopupsTest, EmailPopupBindsAndShowsTheBoundPanel) {
    auto popup = open<XRAccountTransfer>("XRAccountTransfer", Value::dictionary({{"bound", false}}));
    ASSERT_TRUE(popup);
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(popup->body()->getChildByName("bind_holder"));
    ASSERT_TRUE(holder->getChildByName("bind")->isKindOf("XRAccountTransferBind"));
    auto field = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByNameSequence("bind|input_txt_wrapper"));
    click(field);
    auto entry = popup->textEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->placeholder(), "Bind character");
    EXPECT_EQ(entry->inputField()->keyboardType(), 7);
    EXPECT_EQ(entry->inputField()->returnKeyType(), views::kReturnDone);
    EXPECT_EQ(popup->textEntryViewAutoCapitalization(*entry), std::optional<int>(0));
    popup->textEntryViewDoneContext(*entry, entry->context());
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"account_bind"});
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"email", ""}}));

    reply(Value::dictionary({{"account_bind", Value::dictionary({{"email", "a@b.test"}})}}));
    EXPECT_TRUE(popup->accountBound());
    ASSERT_TRUE(holder->getChildByName("bind")->isKindOf("XRAccountTransferBound"));
    EXPECT_EQ(text(holder, "bind|info_txt_wrapper|txt"), "a@b.test");
}

TEST_F(AccountPopupsTest, RetrievingWhileUnboundConfirmsTheLossThenAsksTheCode) {
    auto popup = open<XRAccountTransfer>("XRAccountTransfer", Value::dictionary({{"bound", false}}));
    ASSERT_TRUE(popup);
    popup->retrieveCharacter(Value("me@x.test"));
    auto confirmation = topGeneric();
    ASSERT_TRUE(confirmation);
    EXPECT_NE(message(confirmation).find("not been bound to an email yet"), std::string::npos);
    confirm(confirmation);
    auto input = std::dynamic_pointer_cast<XRGenericInputPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(input);
    frames(0.3);
    EXPECT_EQ(text(input->mV(), "centered_contents|popup|name_txt"), "ENTER CODE");
    EXPECT_TRUE(factory->submitted.empty());

    click(std::dynamic_pointer_cast<KTMovieClip>(input->mV()->getChildByNameSequence("centered_contents|popup|input_txt_wrapper")));
    input->textEntryView()->inputField()->setText("1234");
    input->textEntryViewDoneContext(*input->textEntryView(), input->textEntryView()->context());
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"account_retrieve"});
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"email", "me@x.test"}, {"code", "1234"}}));
    frames(1.0);
    EXPECT_FALSE(shell->getHighestZOrderPopup());
}


TEST_F(AccountPopupsTest, TheBoundPanelUnbindsAfterConfirmationResendsTheCodeAndRetrievesWithACode) {
    auto popup = open<XRAccountTransfer>("XRAccountTransfer", Value::dictionary({{"bound", true}, {"email", "a@b.test"}}));
    ASSERT_TRUE(popup);
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(popup->body()->getChildByName("bind_holder"));
    ASSERT_TRUE(holder->getChildByName("bind")->isKindOf("XRAccountTransferBound"));
    auto button = [&](const char* name) {
        return std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByNameSequence(std::string("bind|") + name));
    };

    click(button("resend_btn"));
    EXPECT_EQ(factory->submittedIds(), std::vector<std::string>{"account_resend_retrieval_code"});

    click(button("reset_btn"));  // asks first
    auto confirmation = topGeneric();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(message(confirmation), "Are you sure you want to bind your account to another email?");
    EXPECT_EQ(factory->submitted.size(), 1u);
    confirm(confirmation);
    EXPECT_EQ(factory->submittedIds(), (std::vector<std::string>{"account_resend_retrieval_code", "account_unbind"}));
    reply(Value::dictionary({{"account_unbind", Value::dictionary({{"bound", false}})}}));
    EXPECT_FALSE(popup->accountBound());
    EXPECT_TRUE(holder->getChildByName("bind")->isKindOf("XRAccountTransferBind"));

    // Bound again, retrieving another character asks for the mailed code at once.
    reply(Value::dictionary({{"account_bind", Value::dictionary({{"email", "a@b.test"}})}}));
    ASSERT_TRUE(popup->accountBound());
    factory->submitted.clear();
    popup->retrieveCharacter(Value("other@b.test"));
    auto input = std::dynamic_pointer_cast<XRGenericInputPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(input);
    frames(0.3);
    click(std::dynamic_pointer_cast<KTMovieClip>(input->mV()->getChildByNameSequence("centered_contents|popup|input_txt_wrapper")));
    input->textEntryView()->inputField()->setText("9876");
    input->textEntryViewDoneContext(*input->textEntryView(), input->textEntryView()->context());
    ASSERT_EQ(factory->submittedIds(), std::vector<std::string>{"account_retrieve"});
    EXPECT_EQ(factory->submitted[0].second, Value::dictionary({{"email", "other@b.test"}, {"code", "9876"}}));
}

// A logout while the player types the mailed code: the code popup goes
// without its DONE, and its entry panel and keyboard go with it; the next
// popup's button, drawn where the panel stood, takes the finger.
TEST_F(AccountPopupsTest, TheCodePopupClosedWhileTypingTakesItsKeyboardAlong) {
    auto popup = open<XRAccountTransfer>("XRAccountTransfer", Value::dictionary({{"bound", true}, {"email", "a@b.test"}}));
    ASSERT_TRUE(popup);
    popup->retrieveCharacter(Value("other@b.test"));
    auto input = std::dynamic_pointer_cast<XRGenericInputPopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(input);
    frames(0.3);
    auto field = input->mV()->getChildByNameSequence("centered_contents|popup|input_txt_wrapper");
    ASSERT_TRUE(field);
    xrtest::hostTapAt(xrtest::drawnCentre(field.get()));
    frames(0.5);
    auto window = views::Window::main();
    auto entry = input->textEntryView();
    ASSERT_TRUE(entry && entry->superview());
    ASSERT_TRUE(window->keyboardVisible());
    const views::Rect panel = entry->convertRectToView(entry->bounds(), nullptr);

    shell->closePopup(input);
    shell->closePopup(popup);
    frames(1.0);
    EXPECT_FALSE(entry->superview());
    EXPECT_FALSE(window->firstResponder());
    EXPECT_FALSE(window->keyboardVisible());

    // A confirmation whose YES lies across the panel's strip.
    shell->baseLayerShowGenericPopup(
        shell.get(), Value::dictionary({{"title", "Sure?"}, {"message", "Really?"}, {"show_buttons", true}}));
    auto confirmation = topGeneric();
    ASSERT_TRUE(confirmation);
    frames(0.5);
    auto yes = std::dynamic_pointer_cast<KTMovieClip>(
        confirmation->mV()->getChildByNameSequence("centered_contents|popup|confirmation_buttons|yes_btn"));
    ASSERT_TRUE(yes);
    const sg::Point at = xrtest::drawnCentre(yes.get());
    ASSERT_TRUE(at.y >= panel.origin.y && at.y <= panel.origin.y + panel.size.height)
        << at.y << " outside " << panel.origin.y << "+" << panel.size.height;
    const auto tapped = xrtest::hostTapAt({at.x, at.y});
    EXPECT_EQ(tapped.pressed, yes);
}
