// The finisher: the grid of moves, a move's request, and the success and
// failure cards with their sub-navigations.

#include <gtest/gtest.h>

#include "game/combat/pvp/XRBattleExecutionLayer.h"
#include "tests/game/combat/pvp/PvpFixture.h"

using namespace pvptest;

namespace {

// The server's finishing moves in their order; the one at lockedIndex is not unlocked.
Value moves(int n, int lockedIndex) {
    // Ids start at 10 and execution_sort follows k, so the move named "Move 6" has id 16. A
    // lockedIndex outside 0 to n - 1 leaves every move unlocked.
    Value list = Value::array();
    for (int k = 0; k < n; ++k)
        list.append(Value::dictionary({{"id", 10 + k}, {"name", "Move " + std::to_string(k)}, {"percent", 60}, {"cost", 2},
                                       {"power", featuretest::FeatureFixture::json(R"([{"percent": 0.05, "text": "Crit"}])")},
                                       {"image", "placeholder/disc_blue.png"}, {"execution_sort", k},
                                       {"unlocked", k == lockedIndex ? 0 : 1}, {"required", "rank 5"}}));
    return list;
}

// The finisher as the server sends it.
Value finisher(Fields fields = {}) {
    // Seven moves make two full rows of three and one move over. The one at index 4 is locked, so
    // it stands in the middle of the second row. A test adds what differs, such as arena, through
    // fields.
    return dictionaryOf(fields, Value::dictionary({{"execution_skills", moves(7, 4)}, {"opponent_id", "77"}, {"duel", "1"}}));
}

// An execution's result as the server sends it: the move, its chance and the result's figures.
Value execution(bool executed, const char* move, int percent, Fields figures = {}, Fields result = {}) {
    // The two sets of extra fields land on different levels: figures go in beside EXECUTE_RESULT,
    // result goes one level up, beside "results". With {{"POINTS", 12}} and {{"arena", 1}},
    // battle_result holds arena and a results dictionary that holds POINTS.
    const Value r = dictionaryOf(figures, Value::dictionary({{"EXECUTE_RESULT", executed ? 1 : 0},
                                                             {"EXECUTE_INFO", Value::dictionary({{"name", move}})},
                                                             {"EXECUTE_SKILL_PERCENT", percent}}));
    return Value::dictionary({{"battle_result", dictionaryOf(result, Value::dictionary({{"results", r}}))}});
}

struct FinisherTest : PvpTest {
    // The finisher's entry asks the shell to open the screen a second later.
    std::shared_ptr<XRBattleExecutionLayer> showFinisher(Fields fields = {}) {
        replyResults("XRBattleExecutionLayer", finisher(fields));
        // Two seconds run past the one-second delay, and only then is the screen looked up. A null
        // result means it did not open, so the tests assert it before use.
        seconds(2.0);
        return opened<XRBattleExecutionLayer>();
    }
    // The screen's one menu for the shell's bottom bar, as it keeps it for
    // the shell (which shows it, and puts it back after a popup over it).
    static std::shared_ptr<KTMovieClip> menuOf(const std::shared_ptr<XRBattleExecutionLayer>& s) {
        const Value& menus = s->secondaryMenus();
        // None or more than one menu gives null, so a bar that was added beside the old one
        // instead of replacing it does not pass for the current one.
        return menus.count() == 1 ? std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject()) : nullptr;
    }
    // Finds a plank by the name it shows and not by its place among the children, so the position
    // checks do not lean on the order of creation. Gives null when no plank shows that name.
    std::shared_ptr<KTMovieClip> card(const std::shared_ptr<XRBattleExecutionLayer>& s, int k) {
        auto holder = at(s->mV(), "holder");
        for (const auto& child : holder->children()) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
            if (clip && textAt(clip, "plank|name_txt") == "Move " + std::to_string(k)) return clip;
        }
        return nullptr;
    }
};

TEST_F(FinisherTest, MovesFillRowsOfThreeAndOnlyUsableOnesAreSent) {
    auto screen = showFinisher({{"arena", 1}});
    ASSERT_TRUE(screen);
    seconds(1.0);
    const float holderY = at(screen->mV(), "holder")->position().y;
    // The 450 is three rows of 150, as seven moves at three to a row need a third row. Rows go
    // down towards negative y, so a holder placed below the top adds its distance: at y -60 the
    // height would be 510.
    EXPECT_FLOAT_EQ(lastHeight(), 450 - holderY);
    // Move k stands at x = 105 * (k % 3) and y = -150 * (k / 3): move 5 at 210, -150, and move 6
    // alone in the third row at 0, -300.
    const sg::Point places[] = {{0, 0}, {105, 0}, {210, 0}, {0, -150}, {105, -150}, {210, -150}, {0, -300}};
    for (int k = 0; k < 7; ++k) {
        auto c = card(screen, k);
        ASSERT_TRUE(c) << k;
        EXPECT_EQ(c->position(), places[k]) << k;
        EXPECT_EQ(c->linkageName(), "plank_execution_arena");
    }
    EXPECT_EQ(textAt(screen->mV(), "background|execute|title"), "FINISHER");
    // Index 4 is the locked move of the entry. Its plank shows the requirement in place of the
    // bonus and the info text, while an unlocked plank does the reverse for the lock and the
    // bonus.
    auto locked = card(screen, 4);
    EXPECT_TRUE(at(locked, "plank|locked")->isVisible());
    EXPECT_EQ(textAt(locked, "plank|locked|info_txt"), "REQUIRED: rank 5");
    EXPECT_FALSE(nodeAt(locked, "plank|bonus_txt")->isVisible());
    EXPECT_FALSE(nodeAt(locked, "plank|info_txt")->isVisible());
    EXPECT_FALSE(at(card(screen, 0), "plank|locked")->isVisible());
    EXPECT_TRUE(nodeAt(card(screen, 0), "plank|bonus_txt")->isVisible());

    delegate->calls.clear();
    // The locked plank is clicked first, then a usable one. One request with attack_id 16 (10 + 6)
    // and one sound show that the locked click neither sent id 14 nor made a noise.
    click(at(locked, "plank"));
    click(at(card(screen, 6), "plank"));
    EXPECT_EQ(submittedParams("perform_execution"),
              std::vector<Value>{Value::dictionary({{"opponent_id", "77"}, {"duel", "1"}, {"attack_id", 16}, {"arena", 1}})});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"success1"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());

    // The arena screen leaves the shell, and the shell's pointer to it is dropped, before a second
    // finisher is opened from an entry without arena.
    shell->removeChild(shell->central.get(), true);
    shell->central.reset();
    auto plain = showFinisher();
    ASSERT_TRUE(plain);
    seconds(1.0);
    // Requests pile up in the data factory. Without this the arena request would still stand in
    // the list, which must now hold just the new one.
    dataFactory->clear();
    click(at(card(plain, 0), "plank"));
    // With no arena in the entry the key is absent from the request, not sent as 0, and the planks
    // use the plain clip.
    EXPECT_EQ(submittedParams("perform_execution"),
              std::vector<Value>{Value::dictionary({{"opponent_id", "77"}, {"duel", "1"}, {"attack_id", 10}})});
    EXPECT_EQ(card(plain, 0)->linkageName(), "plank_execution");
}

TEST_F(FinisherTest, ASuccessOffersExitOnlyAndAFailureCanBeTriedAgain) {
    // The lookup takes the card's title, in capitals and with the chance behind the name, so the
    // percentage must not spoil the match. A move without a sound of its own, and a nil value,
    // fall back to the common button sound.
    EXPECT_EQ(XRBattleExecutionLayer::successSound(Value("TWO BULLETS (40%)")), "execute_two_shots");
    EXPECT_EQ(XRBattleExecutionLayer::successSound(Value("COMPASSION (40%)")), "execute_compassion");
    EXPECT_EQ(XRBattleExecutionLayer::successSound(Value("GASOLINE (40%)")), "execute_gasoline");
    EXPECT_EQ(XRBattleExecutionLayer::successSound(Value("KNIFE (40%)")), "stamina_button_press");
    EXPECT_EQ(XRBattleExecutionLayer::successSound(Value()), "stamina_button_press");

    auto screen = showFinisher();
    ASSERT_TRUE(screen);
    seconds(1.0);
    auto holder = at(screen->mV(), "holder");
    // Kept so that the bar after TRY AGAIN can be compared with it: the same object has to come
    // back, not a new one that looks alike.
    auto subnav = menuOf(screen);
    ASSERT_TRUE(subnav);
    EXPECT_EQ(textAt(subnav, "info_txt|txt"), "Select a finisher above!");

    // Failure: TRY AGAIN takes the card away and frees the grid.
    reply("perform_execution", execution(false, "Knife", 40, {{"TRIES_LEFT", 2}}));
    auto failed = at(screen->mV(), "failPopup");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->zOrder(), 1000);
    EXPECT_EQ(textAt(failed, "popup|name_txt_wrapper|txt"), "KNIFE (40%)");
    EXPECT_EQ(textAt(failed, "popup|fail_txt_holder|fail_txt"), "FAILURE!");
    // The grid takes no mouse while a card is up, so no second move can be sent from under it.
    EXPECT_FALSE(holder->mouseEnabled());
    auto menu = menuOf(screen);
    ASSERT_EQ(menu->linkageName(), "subnav_fail");
    EXPECT_EQ(textAt(menu, "try_again_btn|btn|txt"), "TRY AGAIN");
    delegate->calls.clear();
    clickMenu(screen, at(menu, "try_again_btn"));
    EXPECT_FALSE(screen->mV()->findChildByName("failPopup"));
    EXPECT_TRUE(holder->mouseEnabled());
    EXPECT_EQ(menuOf(screen), subnav);
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    // With retry hidden, a failure gets the bar that a success has. Both fields are set here, so
    // this does not tell which of them decides.
    reply("perform_execution", execution(false, "Knife", 40, {{"TRIES_LEFT", 0}, {"HIDE_RETRY", 1}}));
    EXPECT_EQ(menuOf(screen)->linkageName(), "subnav_success");

    // Success: its sound by the move's name, EXIT goes back.
    delegate->calls.clear();
    // The screen was opened without arena, so the arena card follows from the flag in the result.
    // The reply comes while the last failure's card has not been dismissed.
    reply("perform_execution", execution(true, "Gasoline", 55, {{"POINTS", 12}}, {{"arena", 1}}));
    auto won = at(screen->mV(), "successPopup");
    ASSERT_TRUE(won);
    EXPECT_EQ(won->linkageName(), "popup_execution_success_arena");
    EXPECT_EQ(textAt(won, "popup|success_txt_holder|success_txt"), "SUCCESS!");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"execute_gasoline"});
    menu = menuOf(screen);
    ASSERT_EQ(menu->linkageName(), "subnav_success");
    EXPECT_EQ(textAt(menu, "exit_btn|btn|txt"), "EXIT");
    EXPECT_FALSE(holder->mouseEnabled());
    clickMenu(screen, at(menu, "exit_btn"));
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// BACK puts up a confirmation popup and does not leave by itself, which is why baseLayerBack: must
// not have been called by the end.
TEST_F(FinisherTest, BackAsksToConfirmAndTheScreenStaysOffTheBackStack) {
    auto screen = showFinisher();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->layerGoesOnBack());
    auto back = at(menuOf(screen), "back_btn");
    delegate->calls.clear();
    clickMenu(screen, back);
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0]["battleExecuteBackConfirm"], Value(true));
    EXPECT_EQ(popups[0].args[0]["title"], Value("Leave Execution?"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_FALSE(delegate->called("baseLayerBack:"));
}

}  // namespace
