// Buttons of screens and popups played by hand: the client against the
// sample script, real pixels on a headless context, and a click at the
// middle of what each button shows (its text, else its art), at a pixel of
// the window through the host's input path. The click must reach that
// button and run what it does.

#include <algorithm>

#include "game/combat/pvp/XRBattleListLayer.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobsLayer.h"
#include "game/store/crates/XRCrateRollPopup.h"
#include "game/store/shop/XRBankPopup.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class ButtonsByHand : public xrtest::DrawnShellScenario {
protected:
    std::shared_ptr<KTLayerBase> topPopup() const {
        return std::dynamic_pointer_cast<KTLayerBase>(shell()->getHighestZOrderPopup());
    }
    // The popup the shell opens for the server's answer to its request; none
    // when another is on top.
    std::shared_ptr<KTLayerBase> openPopup(const char* kind, double seconds = 1.0) {
        ask(kind);
        wait(seconds);
        auto popup = topPopup();
        return popup && popup->isKindOf(kind) ? popup : nullptr;
    }
    static std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTLayerBase>& layer, const std::string& path) {
        return layer && layer->mV() ? std::dynamic_pointer_cast<KTMovieClip>(layer->mV()->getChildByNameSequence(path))
                                    : nullptr;
    }

    // A click at the middle of what the button shows, through the host's
    // input path; the finger comes up whatever it pressed.
    xrtest::WindowTap tapWhereShown(const std::shared_ptr<KTMovieClip>& button) {
        const auto box = xrtest::drawnBoxOfButton(*context, button);
        EXPECT_TRUE(box) << "nothing of " << button->getName() << " shows";
        if (!box) return {};
        xrtest::WindowFinger finger;
        return finger.tapWorld(xrtest::centreOf(*box));
    }
    // A click at the middle of what the button shows, which must reach it.
    void clickWhereShown(const std::shared_ptr<KTMovieClip>& button) {
        const auto tap = tapWhereShown(button);
        EXPECT_TRUE(tap.pressed == button) << "the click at " << tap.x << "," << tap.y << " on " << button->getName()
                                           << " pressed " << xrtest::pressedName(tap);
    }
    // The account transfer, opened from the sample script, with a button of its bound panel.
    std::pair<std::shared_ptr<KTLayerBase>, std::shared_ptr<KTMovieClip>> transferWith(const char* button) {
        auto transfer = openPopup("XRAccountTransfer");
        return {transfer, clipAt(transfer, std::string("centered_contents|popup|bind_holder|bind|") + button)};
    }
    size_t requestsOf(const std::string& action) const {
        const auto actions = server->actions();
        return static_cast<size_t>(std::count(actions.begin(), actions.end(), action));
    }
    // Whether the shell comes to show the screen, its request answered.
    bool comesToShow(const char* screen) {
        return until([&] {
            auto now = shell()->getCurrentScene();
            return now && now->isKindOf(screen) && !shell()->loadingPopup();
        });
    }
    // A click where the button at `path` shows, which must reach it and
    // bring the shell to show `next`.
    void clickOpensScreen(const std::shared_ptr<KTLayerBase>& on, const char* path, const char* next) {
        auto button = clipAt(on, path);
        ASSERT_TRUE(button) << path;
        clickWhereShown(button);
        EXPECT_TRUE(comesToShow(next)) << shell()->getCurrentScene()->className();
    }
    // The popup a click opened over `under`, closed again through the shell;
    // false when none opened or it is not a generic popup.
    bool closeConfirmationOver(const std::shared_ptr<KTLayerBase>& under) {
        wait(1.0);
        auto confirm = topPopup();
        EXPECT_TRUE(confirm && confirm != under) << "no confirmation opened";
        if (!confirm || confirm == under) return false;
        EXPECT_TRUE(confirm->isKindOf("XRGenericPopup")) << confirm->className();
        shell()->closePopup(confirm);
        wait(1.0);
        return topPopup() == under;
    }
};

}  // namespace

// A row's name, clicked, asks for that player's profile; the fight list's
// RANK tab, clicked on its word, opens the rank ladder.
TEST_F(ButtonsByHand, TheFightListsRowsAndRankTabAnswerOnTheirWords) {
    enterShell();
    ask("XRBattleListLayer");
    wait(1.0);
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
                                              << xrtest::pressedName(press);
    }
    // ... and clicked on the name.
    const auto name = xrtest::drawnBox(*context, row->getChildByNameSequence("plank|name_txt"));
    ASSERT_TRUE(name);
    const size_t before = server->requestCount();
    auto tap = finger.tapWorld(xrtest::centreOf(*name));
    EXPECT_TRUE(tap.pressed == details) << "the click at " << tap.x << "," << tap.y << " pressed " << xrtest::pressedName(tap);
    ASSERT_TRUE(until([&] { return server->requestCount() > before && !shell()->loadingPopup(); }));
    EXPECT_EQ(server->requests().back().action, "XRProfilePopup");
    wait(1.0);
    ASSERT_TRUE(topPopup() && topPopup()->isKindOf("XRProfilePopup"));
    shell()->closePopup(topPopup());
    wait(1.0);

    clickOpensScreen(screen, "buttons|rank_btn", "XRBattleRankLayer");
}

// The bank played by hand: a click on the amount brings up the keyboard and
// raises the popup, DEPOSIT and WITHDRAW still answer on their words above
// the entry bar, and after typing and DONE each sends the amount typed.
TEST_F(ButtonsByHand, TheBanksDepositAndWithdrawAnswerOnTheirWordsWhileTypingAndAfter) {
    enterShell();
    auto bank = std::dynamic_pointer_cast<XRBankPopup>(openPopup("XRBankPopup"));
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
        clickWhereShown(input);
        wait(1.0);  // the keyboard is up, the popup raised
        ASSERT_TRUE(entry->window()) << "no entry bar";
        for (const auto& other : {deposit, withdraw}) {
            const auto box = xrtest::drawnBoxOfButton(*context, other);
            ASSERT_TRUE(box);
            const auto press = finger.tapWorld(xrtest::centreOf(*box), [](const auto&) { return false; });
            EXPECT_TRUE(press.pressed == other) << "while typing, the press at " << press.x << "," << press.y
                                                << " on " << other->getName() << " reached " << xrtest::pressedName(press);
        }
        // 500 typed, then DONE on the entry bar.
        entry->inputField()->setText("500");
        auto* done = entry->viewWithTag(XRBankPopup::kDoneTag);
        ASSERT_TRUE(done);
        const views::Rect frame = done->convertRectToView(done->bounds(), nullptr);
        finger.click(static_cast<int>(frame.origin.x + frame.size.width / 2),
                     static_cast<int>(frame.origin.y + frame.size.height / 2));
        wait(1.0);
        ASSERT_EQ(shell::labelText(input->getChildByName("txt")), "500");

        const size_t before = requestsOf(action);
        clickWhereShown(button);
        ASSERT_TRUE(until([&] { return requestsOf(action) > before && !shell()->loadingPopup(); }));
        EXPECT_EQ(server->requests().back().field("amount"), "500");
        wait(1.0);
        // The server's message goes over the bank: closed, the bank is on top again.
        while (topPopup() && topPopup() != bank) {
            shell()->closePopup(topPopup());
            wait(1.0);
        }
    }
}

// The first-person attack's home button, clicked where it shows, takes the
// player home (the mini chat lay over it).
TEST_F(ButtonsByHand, TheFirstPersonAttacksHomeButtonAnswersWhereItShows) {
    enterShell();
    ask("XREveFPSAttackLayer", Value::dictionary());
    wait(2.0);
    auto screen = std::dynamic_pointer_cast<KTLayerBase>(shell()->getCurrentScene());
    ASSERT_TRUE(screen && screen->isKindOf("XREveFPSAttackLayer"));
    clickOpensScreen(screen, "popup_fps_nav|home_btn", "XRHomeLayer");
}

// The account transfer's bound panel: CHANGE E-MAIL, clicked on its words, asks to
// confirm binding another address; RESEND CODE sends the code again.
TEST_F(ButtonsByHand, TheAccountTransfersResetAndResendAnswerOnTheirWords) {
    enterShell();
    auto [transfer, reset] = transferWith("reset_btn");
    ASSERT_TRUE(transfer && reset);
    auto resend = clipAt(transfer, "centered_contents|popup|bind_holder|bind|resend_btn");
    ASSERT_TRUE(resend);

    clickWhereShown(reset);
    ASSERT_TRUE(closeConfirmationOver(transfer));

    const size_t before = requestsOf("account_resend_retrieval_code");
    clickWhereShown(resend);
    EXPECT_TRUE(until([&] { return requestsOf("account_resend_retrieval_code") > before && !shell()->loadingPopup(); }));
}

// The account transfer's address field, clicked where it shows, brings up
// the keyboard and its entry bar. An address typed key by key (letters
// beyond ASCII too) and DONE clicked where the bar draws it ask for the code
// sent there; the code typed the same way retrieves the account with both.
// The bar is gone then: CHANGE E-MAIL, where it stood, answers on its words.
TEST_F(ButtonsByHand, TheAccountTransfersFieldTakesATypedAddressAndGivesWayAfterDone) {
    enterShell();
    auto [transfer, reset] = transferWith("reset_btn");
    ASSERT_TRUE(transfer && reset);
    auto field = clipAt(transfer, "centered_contents|popup|input_txt_wrapper");
    ASSERT_TRUE(field);
    clickWhereShown(field);
    wait(1.0);
    ASSERT_TRUE(typeAndClickDone({"z", "ö", "@", "東", ".", "j", "p"})) << "no keyboard with an entry bar";
    auto ask = topPopup();
    ASSERT_TRUE(ask && ask->isKindOf("XRGenericInputPopup")) << (ask ? ask->className() : "no popup");
    auto codeField = clipAt(ask, "centered_contents|popup|input_txt_wrapper");
    ASSERT_TRUE(codeField);
    clickWhereShown(codeField);
    wait(1.0);
    const size_t before = requestsOf("account_retrieve");
    ASSERT_TRUE(typeAndClickDone({"4", "8", "2", "1"})) << "no keyboard for the code";
    ASSERT_TRUE(until([&] { return requestsOf("account_retrieve") > before && !shell()->loadingPopup(); }));
    EXPECT_EQ(server->requests().back().field("email"), "zö@東.jp");
    EXPECT_EQ(server->requests().back().field("code"), "4821");
    EXPECT_FALSE(views::Window::main()->firstResponder()) << "the keyboard stays up";
    // What the retrieval shows closed, the transfer again: nothing of the bar is left over its button.
    ASSERT_TRUE(closePopups());
    auto [again, resetAgain] = transferWith("reset_btn");
    ASSERT_TRUE(again && resetAgain);
    clickWhereShown(resetAgain);
    EXPECT_TRUE(closeConfirmationOver(again));
}

// The alliance's war times, opened by EDIT on the war tab's header, close by
// their close button clicked where it shows (the popup played no closing
// show, so it stayed).
TEST_F(ButtonsByHand, TheWarTimesCloseByTheirCloseButton) {
    enterShell();
    ask("XREmpireLayer");
    wait(2.0);
    auto screen = std::dynamic_pointer_cast<KTLayerBase>(shell()->getCurrentScene());
    ASSERT_TRUE(screen && screen->isKindOf("XREmpireLayer"));
    auto tab = clipAt(screen, "button_holder|battle_btn");
    ASSERT_TRUE(tab);
    clickWhereShown(tab);
    ASSERT_TRUE(until([&] { return received("empireBattleHomeData") && !shell()->loadingPopup(); }));
    wait(2.0);
    auto edit = clipAt(screen, "holder|child|header_1|edit_btn");
    ASSERT_TRUE(edit);
    clickWhereShown(edit);
    wait(1.0);
    auto times = topPopup();
    ASSERT_TRUE(times && times->isKindOf("XREmpireBattleTimePopup")) << (times ? times->className() : "no popup");
    auto close = clipAt(times, "centered_contents|popup|close_btn");
    ASSERT_TRUE(close);
    clickWhereShown(close);
    wait(1.5);
    EXPECT_TRUE(topPopup() != times) << "the war times stay open";
}

// The goals (the starter goals and the achievements): the backdrop shows
// beside the goals' sheet, and a click where it shows closes them.
TEST_F(ButtonsByHand, TheGoalsCloseOnAClickWhereTheBackdropShows) {
    enterShell();
    for (const char* kind : {"XRStarterAchievementLayer", "XRAchievementLayer"}) {
        SCOPED_TRACE(kind);
        auto goals = openPopup(kind, 2.0);
        ASSERT_TRUE(goals);
        auto backdrop = clipAt(goals, "bg");
        ASSERT_TRUE(backdrop);
        clickWhereShown(backdrop);
        wait(1.0);
        EXPECT_FALSE(topPopup() && topPopup()->isKindOf(kind)) << "the goals stay open";
    }
}

// The max-accounts popup: each row's UNLINK, clicked on its word, asks to
// confirm unbinding that character.
TEST_F(ButtonsByHand, TheMaxAccountsUnlinkAnswersOnItsWord) {
    enterShell();
    auto popup = openPopup("XRMaxAccountsPopup");
    ASSERT_TRUE(popup);
    for (const char* row : {"character_0", "character_1"}) {
        SCOPED_TRACE(row);
        auto unlink = clipAt(popup, std::string("centered_contents|popup|account_scroll|") + row + "|unlink_btn");
        ASSERT_TRUE(unlink);
        clickWhereShown(unlink);
        ASSERT_TRUE(closeConfirmationOver(popup));
    }
}

// The triple crate roll: once its reels have stopped, 3x and 1x, each
// clicked on its price, buy three crates and one (the first's price box lay
// over the second's).
TEST_F(ButtonsByHand, TheTripleCrateRollsBuyButtonsAnswerOnTheirPrices) {
    enterShell();
    ask("XRCrateLayer");
    wait(1.0);
    auto crates = std::dynamic_pointer_cast<KTLayerBase>(shell()->getCurrentScene());
    ASSERT_TRUE(crates && crates->isKindOf("XRCrateLayer"));
    clickWhereShown(clipAt(crates, "header|buy_btn_2"));
    ASSERT_TRUE(until([&] { return topPopup() && topPopup()->isKindOf("XRCrateTriplePopup"); }));
    auto popup = std::dynamic_pointer_cast<XRCrateRollPopup>(topPopup());
    ASSERT_TRUE(popup);
    for (const auto& [path, sent] : {std::pair{"centered_contents|popup|buy_btn_2", "chest_triple_purchase"},
                                     std::pair{"centered_contents|popup|buy_btn_1", "chest_single_purchase"}}) {
        SCOPED_TRACE(path);
        const std::string action = sent;
        ASSERT_TRUE(until([&] { return popup->purchaseEnabled(); })) << "the reels never stopped";
        auto button = clipAt(popup, path);
        ASSERT_TRUE(button);
        const size_t before = requestsOf(action);
        clickWhereShown(button);
        EXPECT_TRUE(until([&] { return requestsOf(action) > before && !shell()->loadingPopup(); }));
    }
}

// The alliance's two-button popups (open recruitment, banner change): each
// button's word stands on its own plate, so CONFIRM or CHANGE answers on
// its word and EXIT on its own, which closes the popup and sends nothing.
TEST_F(ButtonsByHand, TheAlliancePopupsConfirmAndExitAnswerOnTheirWords) {
    enterShell();
    struct Case {
        const char* kind;
        const char* confirm;
        const char* action;
    };
    for (const Case c : {Case{"XREmpireOpenRecruitmentSettingPopup", "confirm_btn", "change_open_recruitment"},
                         Case{"XREmpireChangeBannerPopup", "change_btn", "empire_change_banner_action"}}) {
        SCOPED_TRACE(c.kind);
        for (const char* name : {"exit_btn", c.confirm}) {
            SCOPED_TRACE(name);
            std::shared_ptr<KTLayerBase> popup;
            if (std::string(c.kind) == "XREmpireChangeBannerPopup") {
                popup = openPopup(c.kind);
            } else {
                shell()->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, c.kind,
                                                                       Value::dictionary({{"value", Value(true)}}));
                wait(1.0);
                popup = topPopup();
            }
            ASSERT_TRUE(popup && popup->isKindOf(c.kind));
            const size_t before = requestsOf(c.action);
            auto button = clipAt(popup, std::string("centered_contents|popup|") + name);
            ASSERT_TRUE(button);
            clickWhereShown(button);
            wait(1.5);
            EXPECT_EQ(requestsOf(c.action) - before, name == c.confirm ? 1u : 0u);
            if (topPopup() == popup) shell()->closePopup(popup);
            wait(1.0);
            EXPECT_TRUE(topPopup() != popup);
        }
    }
}

// The boss phone of the mission map: its rows of warnings lie side by side,
// not over one another, and its close button, clicked where it shows,
// hangs up.
TEST_F(ButtonsByHand, TheBossPhonesWarningsLieApartAndItsCloseButtonHangsUp) {
    enterShell();
    ask("XRJobsLayer");
    wait(1.0);
    auto map = std::dynamic_pointer_cast<XRJobsLayer>(shell()->getCurrentScene());
    ASSERT_TRUE(map);
    map->showBossPhone(XRJobBossItem::populateItemFromTestFactory(0)->asValue());
    wait(1.0);
    auto phone = topPopup();
    ASSERT_TRUE(phone && phone->isKindOf("XRJobPhonePopup")) << (phone ? phone->className() : "no popup");
    for (const char* row : {"warning_1", "warning_2"}) {
        auto clip = clipAt(phone, std::string("centered_contents|popup|warning_wrapper|") + row);
        ASSERT_TRUE(clip) << row;
        std::vector<sg::Rect> shown;
        for (const auto& child : clip->children()) {
            const auto box = xrtest::drawnBox(*context, child);
            if (box) shown.push_back(*box);
        }
        EXPECT_GE(shown.size(), 2u) << row;
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i].intersects(shown[j])) << row << ": warnings " << i << " and " << j << " overlap";
    }
    auto close = clipAt(phone, "centered_contents|popup|close_btn");
    ASSERT_TRUE(close);
    clickWhereShown(close);
    wait(1.0);
    EXPECT_TRUE(topPopup() != phone) << "the phone stays open";
    EXPECT_EQ(requestsOf("boss_summon_action"), 0u);
}

// A job's required item on the mission map's details panel, clicked where
// it shows, opens the item's card: the row lies above the bottom bar.
TEST_F(ButtonsByHand, AJobsRequiredItemClickedWhereItShowsOpensItsCard) {
    enterShell();
    ask("XRJobsLayer");
    wait(1.0);
    auto map = std::dynamic_pointer_cast<XRJobsLayer>(shell()->getCurrentScene());
    ASSERT_TRUE(map);
    auto info = clipAt(map, "map_holder_holder|map_holder|maps/area_3/area_3.xml|currentArea|info_btn_1");
    ASSERT_TRUE(info);
    clickWhereShown(info);
    wait(2.0);
    auto item = clipAt(map, "popup_holder|popup|asset_holder_1");
    ASSERT_TRUE(item && item->isVisible()) << "job 1's details show no required item";
    clickWhereShown(item);
    wait(1.0);
    auto card = topPopup();
    EXPECT_TRUE(card && card->isKindOf("XRAssetPopup")) << (card ? card->className() : "no popup");
}
