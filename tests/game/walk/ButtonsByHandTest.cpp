// Buttons of screens and popups played by hand: the client against the
// sample script, real pixels on a headless context, and a click at the
// middle of what each button shows (its text, else its art), at a pixel of
// the window through the host's input path. The click must reach that
// button and run what it does.

#include <algorithm>

#include "framework/display/render/KTColorTransform.h"
#include "game/combat/pvp/XRBattleListLayer.h"
#include "game/store/shop/XRBankPopup.h"
#include "platform/graphics/GLContext.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/WindowFinger.h"

namespace {

class ButtonsByHand : public xrtest::ShellScenario {
protected:
    void SetUp() override {
        xrtest::ShellScenario::SetUp();
        use.reset();
        std::string error;
        context = xrtest::drawIntoHeadlessContext(&error);
        ASSERT_TRUE(context) << error;
    }
    void TearDown() override {
        xrtest::ShellScenario::TearDown();
        KTColorTransform::reset();
        context.reset();
    }

    // Frames on the test clock, for what slides in.
    void settle(double seconds = 1.0) {
        until([] { return false; }, seconds);
    }

    std::shared_ptr<KTLayerBase> topPopup() const {
        return std::dynamic_pointer_cast<KTLayerBase>(shell()->getHighestZOrderPopup());
    }
    static std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTLayerBase>& layer, const std::string& path) {
        return layer && layer->mV() ? std::dynamic_pointer_cast<KTMovieClip>(layer->mV()->getChildByNameSequence(path))
                                    : nullptr;
    }

    // A click at the middle of what the button shows, through the host's
    // input path; the finger comes up whatever it pressed.
    xrtest::WindowTap tapWhereShown(const std::shared_ptr<KTMovieClip>& button, sg::Point* at = nullptr) {
        const auto box = xrtest::drawnBoxOfButton(*context, button);
        EXPECT_TRUE(box) << "nothing of " << button->getName() << " shows";
        if (!box) return {};
        const sg::Point middle = xrtest::centreOf(*box);
        if (at) *at = middle;
        xrtest::WindowFinger finger;
        return finger.tapWorld(middle);
    }
    static std::string nameOf(const xrtest::WindowTap& tap) {
        return tap.pressed ? tap.pressed->getName() : std::string("nothing");
    }
    size_t requestsOf(const std::string& action) const {
        const auto actions = server->actions();
        return static_cast<size_t>(std::count(actions.begin(), actions.end(), action));
    }

    std::unique_ptr<gfx::GLContext> context;
};

}  // namespace

// A row's name, clicked, asks for that player's profile; the fight list's
// RANK tab, clicked on its word, opens the rank ladder.
TEST_F(ButtonsByHand, TheFightListsRowsAndRankTabAnswerOnTheirWords) {
    enterShell();
    ask("XRBattleListLayer");
    settle();
    auto screen = std::dynamic_pointer_cast<XRBattleListLayer>(shell()->getCurrentScene());
    ASSERT_TRUE(screen);
    auto list = screen->listInterface();
    ASSERT_TRUE(list);

    auto row = std::dynamic_pointer_cast<KTMovieClip>(list->getChildByName(list->getIdentifierForIndex(0)));
    ASSERT_TRUE(row);
    auto details = std::dynamic_pointer_cast<KTMovieClip>(row->getChildByNameSequence("plank|invis_button"));
    ASSERT_TRUE(details);
    xrtest::WindowFinger finger;
    // Pressed on each line of the row's text (the finger lifted off, so nothing opens yet)...
    for (const char* line : {"name_txt", "empire_txt", "info_txt"}) {
        SCOPED_TRACE(line);
        const auto box = xrtest::drawnBox(*context, row->getChildByNameSequence(std::string("plank|") + line));
        ASSERT_TRUE(box) << "not drawn";
        const auto press = finger.tapWorld(xrtest::centreOf(*box), [](const auto&) { return false; });
        EXPECT_TRUE(press.pressed == details) << "the press at " << press.x << "," << press.y << " reached "
                                              << nameOf(press);
    }
    // ... and clicked on the name.
    const auto name = xrtest::drawnBox(*context, row->getChildByNameSequence("plank|name_txt"));
    ASSERT_TRUE(name);
    const size_t before = server->requestCount();
    auto tap = finger.tapWorld(xrtest::centreOf(*name));
    EXPECT_TRUE(tap.pressed == details) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    EXPECT_EQ(server->requests().back().action, "XRProfilePopup");
    settle();
    ASSERT_TRUE(topPopup() && topPopup()->isKindOf("XRProfilePopup"));
    shell()->closePopup(topPopup());
    settle();

    auto rank = clipAt(screen, "buttons|rank_btn");
    ASSERT_TRUE(rank);
    tap = tapWhereShown(rank);
    EXPECT_TRUE(tap.pressed == rank) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    EXPECT_TRUE(until([&] {
        auto now = shell()->getCurrentScene();
        return now && now->isKindOf("XRBattleRankLayer") && !shell()->loadingPopup();
    })) << shell()->getCurrentScene()->className();
}

// The bank played by hand: a click on the amount brings up the keyboard and
// raises the popup, DEPOSIT and WITHDRAW still answer on their words above
// the entry bar, and after typing and DONE each sends the amount typed.
TEST_F(ButtonsByHand, TheBanksDepositAndWithdrawAnswerOnTheirWordsWhileTypingAndAfter) {
    enterShell();
    ask("XRBankPopup");
    settle();
    auto bank = std::dynamic_pointer_cast<XRBankPopup>(topPopup());
    ASSERT_TRUE(bank);
    auto entry = bank->doneButtonView();
    ASSERT_TRUE(entry);
    auto input = clipAt(bank, "centered_contents|popup|input_wrapper");
    auto deposit = clipAt(bank, "centered_contents|popup|deposit_btn");
    auto withdraw = clipAt(bank, "centered_contents|popup|withdraw_btn");
    ASSERT_TRUE(input && deposit && withdraw);
    xrtest::WindowFinger finger;
    for (const auto& [button, sent] : {std::pair{deposit, "bank_deposit"}, std::pair{withdraw, "bank_withdraw"}}) {
        const std::string action = sent;
        SCOPED_TRACE(action);
        auto tap = tapWhereShown(input);
        ASSERT_TRUE(tap.pressed == input) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
        settle();  // the keyboard is up, the popup raised
        ASSERT_TRUE(entry->window()) << "no entry bar";
        for (const auto& other : {deposit, withdraw}) {
            const auto box = xrtest::drawnBoxOfButton(*context, other);
            ASSERT_TRUE(box);
            const auto press = finger.tapWorld(xrtest::centreOf(*box), [](const auto&) { return false; });
            EXPECT_TRUE(press.pressed == other) << "while typing, the press at " << press.x << "," << press.y
                                                << " on " << other->getName() << " reached " << nameOf(press);
        }
        // 500 typed, then DONE on the entry bar.
        entry->inputField()->setText("500");
        auto* done = entry->viewWithTag(XRBankPopup::kDoneTag);
        ASSERT_TRUE(done);
        const views::Rect frame = done->convertRectToView(done->bounds(), nullptr);
        finger.click(static_cast<int>(frame.origin.x + frame.size.width / 2),
                     static_cast<int>(frame.origin.y + frame.size.height / 2));
        settle();
        ASSERT_EQ(shell::labelText(input->getChildByName("txt")), "500");

        const size_t before = requestsOf(action);
        tap = tapWhereShown(button);
        EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
        ASSERT_TRUE(until([&] { return requestsOf(action) > before && !shell()->loadingPopup(); }));
        EXPECT_EQ(server->requests().back().field("amount"), "500");
        settle();
        // The server's message goes over the bank: closed, the bank is on top again.
        while (topPopup() && topPopup() != bank) {
            shell()->closePopup(topPopup());
            settle();
        }
    }
}

// The first-person attack's bar played by hand: the mini chat's tabs,
// clicked where they show, open its preview, and the home button, clicked
// where it shows, takes the player home (both lay at the bar's origin).
TEST_F(ButtonsByHand, TheFirstPersonAttacksChatAndHomeButtonAnswerWhereTheyShow) {
    enterShell();
    ask("XREveFPSAttackLayer", Value::dictionary());
    settle(2.0);
    auto screen = std::dynamic_pointer_cast<KTLayerBase>(shell()->getCurrentScene());
    ASSERT_TRUE(screen && screen->isKindOf("XREveFPSAttackLayer"));
    auto chat = clipAt(screen, "popup_fps_nav|mini_chat");
    auto home = clipAt(screen, "popup_fps_nav|home_btn");
    ASSERT_TRUE(chat && home);
    auto contents = chat->getChildByName("mini_chat_contents");
    ASSERT_TRUE(contents);
    const float resting = contents->position().y;

    auto tap = tapWhereShown(chat);
    EXPECT_TRUE(tap.pressed == chat) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    settle();
    EXPECT_GT(contents->position().y, resting) << "the chat's preview did not open";

    tap = tapWhereShown(home);
    EXPECT_TRUE(tap.pressed == home) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    EXPECT_TRUE(until([&] {
        auto now = shell()->getCurrentScene();
        return now && now->isKindOf("XRHomeLayer") && !shell()->loadingPopup();
    })) << shell()->getCurrentScene()->className();
}

// The account transfer's bound panel: RESET, clicked on its word, asks to
// confirm binding another address; RESEND CODE sends the code again.
TEST_F(ButtonsByHand, TheAccountTransfersResetAndResendAnswerOnTheirWords) {
    enterShell();
    ask("XRAccountTransfer");
    settle();
    auto transfer = topPopup();
    ASSERT_TRUE(transfer && transfer->isKindOf("XRAccountTransfer"));
    auto reset = clipAt(transfer, "centered_contents|popup|bind_holder|bind|reset_btn");
    auto resend = clipAt(transfer, "centered_contents|popup|bind_holder|bind|resend_btn");
    ASSERT_TRUE(reset && resend);

    auto tap = tapWhereShown(reset);
    EXPECT_TRUE(tap.pressed == reset) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    settle();
    auto confirm = topPopup();
    ASSERT_TRUE(confirm && confirm != transfer) << "no confirmation opened";
    EXPECT_TRUE(confirm->isKindOf("XRGenericPopup")) << confirm->className();
    shell()->closePopup(confirm);
    settle();
    ASSERT_TRUE(topPopup() == transfer);

    const size_t before = requestsOf("account_resend_retrieval_code");
    tap = tapWhereShown(resend);
    EXPECT_TRUE(tap.pressed == resend) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
    EXPECT_TRUE(until([&] { return requestsOf("account_resend_retrieval_code") > before && !shell()->loadingPopup(); }));
}

// The goals (the starter goals and the achievements): the backdrop shows
// beside the goals' sheet, and a click where it shows closes them.
TEST_F(ButtonsByHand, TheGoalsCloseOnAClickWhereTheBackdropShows) {
    enterShell();
    for (const char* kind : {"XRStarterAchievementLayer", "XRAchievementLayer"}) {
        SCOPED_TRACE(kind);
        ask(kind);
        settle(2.0);
        auto goals = topPopup();
        ASSERT_TRUE(goals && goals->isKindOf(kind));
        auto backdrop = clipAt(goals, "bg");
        ASSERT_TRUE(backdrop);
        const auto tap = tapWhereShown(backdrop);
        EXPECT_TRUE(tap.pressed == backdrop) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
        settle();
        EXPECT_FALSE(topPopup() && topPopup()->isKindOf(kind)) << "the goals stay open";
    }
}

// The max-accounts popup: each row's UNLINK, clicked on its word, asks to
// confirm unbinding that character.
TEST_F(ButtonsByHand, TheMaxAccountsUnlinkAnswersOnItsWord) {
    enterShell();
    ask("XRMaxAccountsPopup");
    settle();
    auto popup = topPopup();
    ASSERT_TRUE(popup && popup->isKindOf("XRMaxAccountsPopup"));
    for (const char* row : {"character_0", "character_1"}) {
        SCOPED_TRACE(row);
        auto unlink = clipAt(popup, std::string("centered_contents|popup|account_scroll|") + row + "|unlink_btn");
        ASSERT_TRUE(unlink);
        const auto tap = tapWhereShown(unlink);
        EXPECT_TRUE(tap.pressed == unlink) << "the click at " << tap.x << "," << tap.y << " pressed " << nameOf(tap);
        settle();
        auto confirm = topPopup();
        ASSERT_TRUE(confirm && confirm != popup) << "no confirmation opened";
        EXPECT_TRUE(confirm->isKindOf("XRGenericPopup")) << confirm->className();
        shell()->closePopup(confirm);
        settle();
        ASSERT_TRUE(topPopup() == popup);
    }
}
