// The older fight's attack popup (stamina wheel, rows, choosing an attack
// or an execution) and the boss finisher (the move grid, what a move sends,
// the back button and the replies).

#include <gtest/gtest.h>

#include "framework/ui/text/KTLabel.h"
#include "game/combat/boss/XRBossExecutionLayer.h"
#include "game/combat/boss/XRBossFightAttackPopup.h"
#include "tests/game/combat/boss/BossFixture.h"
#include "tests/support/TouchScript.h"

using namespace bosstest;

namespace {

// The given fields go on top of the three basic ones, so a test can add a key such as "req" or
// replace one.
Value attack(const char* id, const char* type, int cost, Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({{"id", id}, {"type", type}, {"cost", cost}}));
}

// Class 3 with attacks at 1, 5 and 10 stamina: two "melee" costs, a
// "skill" and an execution type with no attack of its own.
Value popupDictionary(Fields fields = {}) {
    // Fields passed in replace the defaults of the same name, and a new dictionary is built on
    // each call, so a test may change its own without touching another's.
    return dictionaryOf(
        fields,
        Value::dictionary({
            {"class", 3},
            {"owner_id", "9"},
            {"boss_key", "o1"},
            {"selected_subboss", Value::dictionary({{"bossId", "ogre_a"}, {"id", "sub_a"}, {"can_execute", 1}})},
            {"attacks", Value::dictionary({{"3", Value::array({attack("m1", "melee", 1), attack("m5", "melee", 5),
                                                               attack("s10", "skill", 10, {{"req", "heal"}})})}})},
            {"attack_descriptions",
             Value::array({Value::dictionary({{"attack", "Snipe"}, {"class", "A careful shot"}}),
                           Value::dictionary({{"attack", "Slash"}}), Value::dictionary({{"attack", "Punch"}}),
                           Value::dictionary({{"attack", "Blast"}, {"class", "Boom"}})})},
            {"recently_healed", false},
        }));
}

struct AttackPopupTest : BossTest {
    void SetUp() override {
        // The base fixture has to be set up first; the layout libraries are then switched to the
        // directory that holds the popup's clips.
        BossTest::SetUp();
        useLibraries("tests/game/combat/pvp/layouts");
    }
    // Half a second of frames lets the popup finish opening before anything is tapped. A failed
    // show returns null, which the tests assert on.
    std::shared_ptr<XRBossFightAttackPopup> open(const Value& d = popupDictionary()) {
        auto popup = show<XRBossFightAttackPopup>(d);
        if (popup) seconds(0.5);
        return popup;
    }
    // The k-th row is found by counting the holder's children made from "plank_attack", since the
    // holder may hold other clips too. Beyond the last row the result is null, which is how a test
    // checks that there are none.
    std::shared_ptr<KTMovieClip> row(const std::shared_ptr<XRBossFightAttackPopup>& popup, size_t k) {
        auto holder = at(popup->mV(), "holder");
        if (!holder) return nullptr;
        std::vector<std::shared_ptr<KTMovieClip>> rows;
        for (const auto& child : holder->children())
            if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->linkageName() == "plank_attack")
                rows.push_back(clip);
        return k < rows.size() ? rows[k] : nullptr;
    }
    void choose(const std::shared_ptr<XRBossFightAttackPopup>& popup, size_t k) { click(at(row(popup, k), "plank|attack_btn")); }
    // Works like row but returns all the finisher's cards, in child order, so an index matches the
    // move's place in the server's list.
    static std::vector<std::shared_ptr<KTMovieClip>> cards(const std::shared_ptr<XRBossExecutionLayer>& screen) {
        std::vector<std::shared_ptr<KTMovieClip>> out;
        if (auto holder = at(screen->mV(), "holder"))
            for (const auto& child : holder->children())
                if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->linkageName() == "plank_execution")
                    out.push_back(clip);
        return out;
    }
};

TEST_F(AttackPopupTest, TheWheelKeepsTheClassCostsAndWalksToAnEndAndBack) {
    auto popup = open();
    ASSERT_TRUE(popup);
    auto wheel = popup->wheel();
    ASSERT_TRUE(wheel);
    // Three costs leave three buttons, numbered from 1, so stam_btn_2 carries the second cost, 5.
    EXPECT_TRUE(wheel->findChildByName("stam_btn_3"));
    EXPECT_FALSE(wheel->findChildByName("stam_btn_4"));
    EXPECT_FALSE(wheel->findChildByName("stam_btn_5"));
    EXPECT_EQ(popup->dial()->segments, 3u);
    // The maximum is the number of positions, not the last index: the walk below gets no further
    // than 2.
    EXPECT_EQ(popup->maximumStaminaScrollIndex(), 3);
    EXPECT_EQ(textAt(wheel, "stam_btn_2|txt"), "5 Stamina");

    std::vector<int> walk;
    for (int i = 0; i < 5; ++i) {
        click(wheel);
        walk.push_back(popup->currentStaminaScrollIndex());
    }
    // Starting at 0, the taps go up to 2, turn round there, come down to 0 and turn again.
    // Wrapping from 2 to 0 would give 1, 2, 0, 1, 2.
    EXPECT_EQ(walk, (std::vector<int>{1, 2, 1, 0, 1}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>(5, "stamina_amount_slide_click"));

    // The header names the class; a row per type, descriptions by position.
    EXPECT_EQ(textAt(popup->mV(), "header|name_txt"), "Blaster");
    // Both melee attacks share one row, which takes the first description. The skill row takes
    // entry 3, counted from 0, because the class is 3.
    EXPECT_EQ(textAt(row(popup, 0), "plank|name_txt"), "SNIPE");
    EXPECT_EQ(textAt(row(popup, 1), "plank|name_txt"), "BLAST") << "a skill reads the entry at the class number";
    EXPECT_EQ(textAt(row(popup, 1), "plank|info_txt"), "Boom");
    // Rows go downwards, where y falls, 50 points apart.
    EXPECT_FLOAT_EQ(row(popup, 1)->position().y - row(popup, 0)->position().y, -50);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AttackPopupTest, APreviousCostOpensThereAndRequirementsShowRedOnlyWhenNotHealed) {
    auto redAt = [&](const std::shared_ptr<XRBossFightAttackPopup>& popup) {
        // The third button is the one for 10 stamina, whose attack carries the "req" field. A
        // missing label also counts as not red.
        auto label = std::dynamic_pointer_cast<KTLabel>(popup->wheel()->getChildByNameSequence("stam_btn_3|txt"));
        return label && label->textColor().r == 255 && label->textColor().g == 0;
    };
    auto popup = open(popupDictionary({{"previous_stam_cost", 10}}));
    ASSERT_TRUE(popup);
    // Among the costs 1, 5 and 10, a previous cost of 10 is at index 2, so the wheel opens there
    // and not at 0.
    EXPECT_EQ(popup->currentStaminaScrollIndex(), 2);
    EXPECT_TRUE(redAt(popup));
    EXPECT_FALSE(redAt(open(popupDictionary({{"recently_healed", true}}))));
    // A missing key is not the same as false: the red shows when recently_healed is present and
    // false, and stays off when the server did not say.
    Value absent = popupDictionary();
    absent.asDictionary()->removeObjectForKey(Value("recently_healed"));
    EXPECT_FALSE(redAt(open(absent)));
    // A class without attacks: no rows and a wheel without buttons.
    auto empty = open(popupDictionary({{"class", 1}}));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(row(empty, 0));
    EXPECT_TRUE(empty->wheel()->children().empty());
}

// A class whose attacks cost 5 and 10 has a wheel of two positions: the
// first shows and sends 5, the second, where a finger turns the wheel,
// shows and sends 10.
TEST_F(AttackPopupTest, EachPositionOfTheWheelSendsTheAmountItShows) {
    // Without an attack at 1 stamina, position and amount no longer line up with the full wheel,
    // so an index taken for a fixed cost would send the wrong amount.
    const Value fiveAndTen = Value::dictionary(
        {{"3", Value::array({attack("m5", "melee", 5), attack("s10", "skill", 10)})}});
    // The caption of the button in the middle of the dial's window.
    const auto shown = [](const std::shared_ptr<XRBossFightAttackPopup>& popup) {
        auto dial = popup->dial();
        const sg::Rect window = dial->scrollRect();
        const sg::Point scroll = dial->scrollPosition();
        // The window's middle is corrected by the scroll offset and turned into world space, so
        // that it can be compared with buttons that lie deeper in the tree.
        const float middle = dial->convertToWorldSpace({window.origin.x - scroll.x + window.size.width / 2, 0}).x;
        std::string caption;
        // Starting from half the window's width means a button outside the window cannot win. If
        // none is inside, the caption stays empty and the comparison fails.
        float nearest = window.size.width / 2;
        for (const auto& child : popup->wheel()->children()) {
            auto button = std::dynamic_pointer_cast<KTMovieClip>(child);
            // A child that is not a clip gets the current nearest distance, which the strict
            // comparison below then rejects.
            const float off = button ? std::fabs(button->convertToWorldSpace({12, 0}).x - middle) : nearest;
            if (off < nearest) {
                nearest = off;
                caption = textAt(button, "txt");
            }
        }
        return caption;
    };
    struct Case {
        int turns;        // one-position drags of a finger to the left
        size_t row;       // the row whose attack that amount has
        const char* shows;
        const char* sent;
        int cost;
    };
    for (const Case& c : {Case{0, 0, "5 Stamina", "m5", 5}, Case{1, 1, "10 Stamina", "s10", 10}}) {
        SCOPED_TRACE(c.shows);
        // The submissions are kept across passes, so they are cleared for the count of one below
        // to cover this popup alone.
        dataFactory->submitted.clear();
        auto popup = open(popupDictionary({{"attacks", fiveAndTen}}));
        ASSERT_TRUE(popup && popup->dial() && popup->wheel());
        EXPECT_EQ(popup->dial()->segments, 2u);
        TouchScript finger;
        const sg::Rect window = popup->dial()->scrollRect();
        // The finger goes down in the middle of the dial's visible window, worked out in world
        // space with the scroll offset taken off.
        const sg::Point from = popup->dial()->convertToWorldSpace(
            {window.origin.x - popup->dial()->scrollPosition().x + window.size.width / 2, window.origin.y + window.size.height / 2});
        for (int turn = 0; turn < c.turns; ++turn) {
            finger.down({{turn + 1, from.x, from.y}});
            // Ten steps of 12 points draw the finger 120 points to the left, with a frame after
            // each step so that the dial follows it as it would a real drag.
            for (int k = 1; k <= 10; ++k) {
                finger.move({{turn + 1, from.x - 12.0f * static_cast<float>(k), from.y}});
                frames(1);
            }
            finger.up({turn + 1});
            // The dial needs time after the finger lifts to come to rest on a position, and the
            // index and caption are read only then.
            seconds(1.0);
        }
        EXPECT_EQ(popup->currentStaminaScrollIndex(), c.turns);
        // What the player sees and what is sent are checked apart, since the index could be right
        // while the wheel stood on another button.
        EXPECT_EQ(shown(popup), c.shows);
        choose(popup, c.row);
        const auto sent = submittedParams("boss_fight_attack");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["attack_id"], Value(c.sent));
        EXPECT_EQ(sent[0]["cost"], Value(c.cost));
    }
}

TEST_F(AttackPopupTest, ChoosingAnAttackSendsItHandsItBackAndCloses) {
    auto popup = open();
    ASSERT_TRUE(popup);
    click(popup->wheel());  // 5 stamina
    // Drops the wheel's own click sound, so the sounds below belong to the choice alone.
    delegate->calls.clear();
    choose(popup, 0);
    // The melee row holds m1 and m5, and the wheel's 5 stamina picks m5. The class goes out as the
    // string "3" though it came as a number, and monster_id is the target's "id", not its
    // "bossId".
    ASSERT_EQ(submittedParams("boss_fight_attack"),
              std::vector<Value>{Value::dictionary({{"attack_id", "m5"},
                                                    {"attack_type", "melee"},
                                                    {"cost", 5},
                                                    {"boss_key", "o1"},
                                                    {"class", "3"},
                                                    {"monster_id", "sub_a"},
                                                    {"owner_id", "9"}})});
    EXPECT_EQ(delegate->sounds(), (std::vector<std::string>{"click", "snipe"}));
    auto back = delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].args[1], Value("bossFightAttackData"));
    // The opener gets both what was sent and the dictionary the popup was opened with, so it can
    // tell which fight the attack belongs to.
    EXPECT_EQ(back[0].args[0]["params"]["attack_id"], Value("m5"));
    EXPECT_EQ(back[0].args[0]["origDictionary"]["boss_key"], Value("o1"));
    auto close = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].args[0], Value("close"));
    // The popup is to close by playing to its last frame, and frames are counted from 0.
    EXPECT_EQ(close[0].args[1], Value(static_cast<int64_t>(popup->mV()->frameCount() - 1)));
}

TEST_F(AttackPopupTest, ATypeWithoutAnAttackAtThatStaminaKeepsThePopupAndExecutionsAskTheFinisher) {
    auto popup = open();
    ASSERT_TRUE(popup);
    choose(popup, 1);  // the skill costs 10; the wheel stands at 1
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));

    // The popup has no row for an execution, so the handler is called directly. A cost of 99
    // matches no position of the wheel, which shows that executions are not matched against the
    // stamina chosen.
    popup->plankAttackButtonClickWithParams(
        Value(), Value::dictionary({{"attackParams", attack("x", "execution", 99)}, {"origDictionary", popupDictionary()}}));
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRBossExecutionLayer"));
    // Choosing an execution submits nothing yet. It opens the finisher with the target, the screen
    // to go back to and the action to send once a move is picked.
    EXPECT_EQ(asked[0].args[1], Value::dictionary({{"boss_key", "o1"},
                                                   {"class", "3"},
                                                   {"execute_subboss", "sub_a"},
                                                   {"owner_id", "9"},
                                                   {"back_action", "XRBossFightLayer"},
                                                   {"attack_action", "boss_fight_attack"}}));
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));

    // A target that cannot be executed: nothing.
    delegate->calls.clear();
    Value d = popupDictionary();
    d.setObjectForKey(Value("selected_subboss"), Value::dictionary({{"id", "sub_a"}, {"can_execute", 0}}));
    auto other = open(d);
    // Opening the popup also calls the delegate, so the log is cleared once more and holds only
    // the effects of the handler.
    delegate->calls.clear();
    other->plankAttackButtonClickWithParams(Value(), Value::dictionary({{"attackParams", attack("x", "execution", 99)}}));
    // The click is still heard, but a target with can_execute 0 leads to no request.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_FALSE(delegate->called("baseLayer:getSceneInformation:withParams:"));
}

// ---- the finisher ------------------------------------------------------------------------------

// The server's finishing moves, in their order; the one at lockedAt is not unlocked.
Value moves(int n, int lockedAt = -1) {
    Value out = Value::array();
    // Ids follow the index, "e0", "e1" and so on. The default lockedAt of -1 equals no index, so
    // all moves are unlocked.
    for (int k = 0; k < n; ++k)
        out.asArray()->append(Value::dictionary({{"id", "e" + std::to_string(k)}, {"name", "Move " + std::to_string(k)},
                                                 {"execution_sort", k}, {"unlocked", k == lockedAt ? 0 : 1},
                                                 {"required", "rank 5"}}));
    return out;
}

TEST_F(AttackPopupTest, TheFinisherLaysOutItsMovesAndSendsThem) {
    // No back_action or attack_action is passed here, so the two checks below show the defaults,
    // which suit the older fight.
    auto screen = show<XRBossExecutionLayer>(Value::dictionary({{"execution_skills", moves(7, 6)},
                                                                 {"execute_subboss", "sub_a"},
                                                                 {"class", 2},
                                                                 {"boss_key", "o1"},
                                                                 {"owner_id", "9"},
                                                                 {"back_attack_id", "b1"}}));
    ASSERT_TRUE(screen);
    seconds(1.0);
    EXPECT_EQ(screen->backAction(), "XRBossFightLayer");
    EXPECT_EQ(screen->attackAction(), "boss_fight_attack");
    auto holder = at(screen->mV(), "holder");
    // The qualified name is needed because the new variable is already in scope in its own
    // initializer and hides the fixture's function.
    const auto cards = AttackPopupTest::cards(screen);
    ASSERT_EQ(cards.size(), 7u);
    // Three cards make a row, 105 points apart, and rows are 150 apart: card 4 is row 1, column 1,
    // and card 6 starts row 2 at (0, -300).
    EXPECT_EQ(cards[4]->position(), (sg::Point{105, -150}));
    EXPECT_EQ(cards[6]->position(), (sg::Point{0, -300}));
    auto height = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(height.empty());
    // Seven cards fill three rows of 150, so 450 in all, less the holder's own y, so that the
    // scroll area also allows for where the grid starts.
    EXPECT_FLOAT_EQ(height.back().args[0].floatValue(), 450 - holder->position().y);

    click(at(cards[6], "plank"));
    EXPECT_TRUE(dataFactory->submitted.empty()) << "a locked move takes no tap";
    click(at(cards[1], "plank"));
    // The opening parameters are passed on, with execute_subboss renamed to monster_id and the
    // type and chosen id added. The class stays the number it was given as.
    ASSERT_EQ(submittedParams("boss_fight_attack"),
              std::vector<Value>{Value::dictionary({{"monster_id", "sub_a"},
                                                    {"class", 2},
                                                    {"boss_key", "o1"},
                                                    {"back_attack_id", "b1"},
                                                    {"attack_type", "execution"},
                                                    {"owner_id", "9"},
                                                    {"attack_id", "e1"}})});
    // A single sound for two taps: the locked card gave none.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"success1"});

    auto bar = lastPanel();
    ASSERT_TRUE(bar);
    // The panel is put into the screen's tree by hand for the tap on its back button.
    screen->mV()->addChildWithName(bar, "bar_on_test");
    click(at(bar, "back_btn"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRBossFightLayer"});

    // The dictionary under "attack_boss_result" becomes the parameters of the rebuilt fight, so
    // boss_data is found at their top level.
    replyResults("boss_fight_attack", Value::dictionary({{"attack_boss_result", Value::dictionary({{"boss_data", Value::dictionary({{"boss_key", "o1"}})}})}}));
    auto rebuilt = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].args[0], Value("XRBossFightLayer"));
    EXPECT_EQ(rebuilt[0].args[1]["boss_data"]["boss_key"], Value("o1"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AttackPopupTest, TheFinisherSendsClickDataAndReloadsTheFirstPersonFight) {
    // With click_data the finisher sends this dictionary as it stands plus the move's id; unlike
    // the older fight, no attack_type is added.
    const Value clickData = Value::dictionary({{"execute_subboss", "m11"}, {"boss_key", "b1"}});
    auto screen = show<XRBossExecutionLayer>(Value::dictionary({{"execution_skills", moves(1)},
                                                                 {"click_data", clickData},
                                                                 {"back_action", "XRBossFPSFightLayer"},
                                                                 {"attack_action", "execute_community_boss"}}));
    ASSERT_TRUE(screen);
    seconds(1.0);
    const auto all = cards(screen);
    ASSERT_EQ(all.size(), 1u);
    click(at(all[0], "plank"));
    // A copy is extended, so the dictionary given to the screen keeps its two keys and the
    // comparison stays a real one.
    Value expected = clickData.copy();
    expected.setObjectForKey(Value("attack_id"), Value("e0"));
    EXPECT_EQ(submittedParams("execute_community_boss"), std::vector<Value>{expected});

    // The fight can reload from two shapes of reply: one nested under the scene's name, and one
    // with the result at the top level.
    replyResults("execute_community_boss",
                 Value::dictionary({{"XRBossFPSFightLayer", Value::dictionary({{"results", Value::dictionary({{"boss_key", "b1"}})}})}}));
    reply("execute_community_boss", Value::dictionary({{"boss_id", "b1"}, {"success", 1}, {"cash", 40}, {"other", 3}}));
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    // One scene request for each reply. The first passes just boss_id; the second adds success and
    // cash, while the key "other" is left out.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].args[0], Value("XRBossFPSFightLayer"));
    EXPECT_EQ(asked[0].args[1], Value::dictionary({{"boss_id", "b1"}}));
    EXPECT_EQ(asked[1].args[1], Value::dictionary({{"boss_id", "b1"}, {"success", 1}, {"cash", 40}}));
}

}  // namespace
