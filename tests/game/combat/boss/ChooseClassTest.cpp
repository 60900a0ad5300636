// The class choice: the join action each kind of fight sends at the end of
// the card's animation, a second card tapped meanwhile, and the server's
// answer.

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRChooseClassPopup.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Opens the popup on a standard fight with four classes and lets each test add or replace fields.
// The tests then follow a card's highlight clip, because its last frame is what triggers the join.
struct ChooseClassTest : BossTest {
    // The classes are keyed by id as text, and each description repeats its id, so the text on a
    // card tells which id the card will send.
    static Value classes() {
        Value data = Value::dictionary();
        for (const char* id : {"1", "2", "3", "4"})
            data.setObjectForKey(Value(id), Value::dictionary({{"description", std::string("Class ") + id}}));
        return Value::dictionary({{"data", data}});
    }
    std::shared_ptr<XRChooseClassPopup> showPopup(Fields fields) {
        return showResults<XRChooseClassPopup>(
            dictionaryOf(fields, Value::dictionary({{"boss_key", "b1"}, {"owner_id", "7"}, {"classes", classes()}})));
    }
    // Frame 0 means the highlight is at rest; a higher frame means its animation has been started.
    static int selectedFrame(const std::shared_ptr<XRChooseClassPlank>& card) { return card->selectedClip()->currentFrame(); }
};

// Two fields choose the action. Without "fps_enabled" the older "choose_class" is sent, even with
// the event flag set; with it, the event flag picks the event or the community join. The flag must
// be a number: the text "1" counts as no event.
TEST_F(ChooseClassTest, TheCardsAnimationEndSendsTheJoinOfTheKindOfFight) {
    struct Case {
        const char* name;
        Value event, fps;
        const char* action;
        Value params;
    };
    const Case cases[] = {
        {"event fight", Value(1), Value(true), "join_event_boss", Value::dictionary({{"boss_id", "b1"}, {"class", "2"}})},
        {"community fight", Value(), Value(true), "join_community_boss",
         Value::dictionary({{"boss_id", "b1"}, {"class", "2"}})},
        {"the event flag as text is none", Value("1"), Value(true), "join_community_boss",
         Value::dictionary({{"boss_id", "b1"}, {"class", "2"}})},
        {"older fight", Value(1), Value(), "choose_class",
         Value::dictionary({{"classId", "2"}, {"creator_id", "7"}, {"boss_key", "b1"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = showPopup({{"event", c.event}, {"fps_enabled", c.fps}});
        ASSERT_TRUE(popup);
        // Ties the enforcer card to id "2", the class expected in the params of all four cases.
        EXPECT_EQ(text(popup->card("enforcer")->getChildByNameSequence("contents|txt")), "Class 2");
        click(popup->card("enforcer"));
        EXPECT_TRUE(dataFactory->submitted.empty()) << "sent before the animation ended";
        EXPECT_EQ(delegate->sounds().back(), "class_choice");
        // Half a second is enough for the card's animation to end, which sends the join.
        seconds(0.5);
        ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{c.action});
        EXPECT_EQ(dataFactory->submitted[0].second, c.params);
        auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
        ASSERT_FALSE(closes.empty());
        EXPECT_EQ(closes.back().args[0], Value("close"));
        EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
        // The submissions are emptied because the next pass first checks that nothing has been
        // sent yet.
        dataFactory->clear();
        seconds(1.0);
        // The loop runs over a copy, since closing a popup changes the shell's own list and would
        // break an iterator into it.
        for (const auto& p : std::vector(shell->popups)) shell->closePopupGotoNextPopup(p, false);
    }
}

// The older join names the creator and the boss together or not at all: without an owner the boss
// key is left out too, although the popup was given one.
TEST_F(ChooseClassTest, WithoutAnOwnerTheOlderFightGetsOnlyTheClass) {
    auto popup = showResults<XRChooseClassPopup>(Value::dictionary({{"boss_key", "b1"}, {"classes", classes()}}));
    ASSERT_TRUE(popup);
    click(popup->card("sniper"));
    seconds(0.5);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"choose_class"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"classId", "4"}}));
    EXPECT_EQ(popup->currentSelection(), "Sniper");
}

// The first card must lose both its highlight and its pending join. Otherwise the server would get
// two classes for one fight.
TEST_F(ChooseClassTest, ASecondCardTappedMidAnimationRunsAlone) {
    auto popup = showPopup({{"fps_enabled", true}});
    ASSERT_TRUE(popup);
    click(popup->card("enforcer"));
    frames(3);
    // Makes sure the first animation is really under way, so that frame 0 after the second tap
    // means it was reset.
    EXPECT_GT(selectedFrame(popup->card("enforcer")), 0);
    click(popup->card("sniper"));
    EXPECT_EQ(selectedFrame(popup->card("enforcer")), 0);
    // Long enough for both animations to have ended. One submission, with class "4", shows that
    // the enforcer's end never fired.
    seconds(1.0);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"join_community_boss"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"boss_id", "b1"}, {"class", "4"}}));
}

// The refusal arrives while the card is still animating, so it has to stop a join that has not
// been sent yet. The popup stays open for another choice and closes only on a positive result.
TEST_F(ChooseClassTest, ARefusedChoiceCancelsTheSelection) {
    auto popup = showPopup({{"fps_enabled", true}});
    ASSERT_TRUE(popup);
    click(popup->card("heavy"));
    EXPECT_EQ(popup->currentSelection(), "Heavy Weapons");
    // No server reply carries "classChoiceData": the offline factory answers
    // a class choice with it, in view form, straight to the data maps.
    deliverView("classChoiceData", Value::dictionary({{"result", false}}));
    // Runs past the moment when the animation would have ended, to show that no late join slips
    // out.
    seconds(1.0);
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_EQ(selectedFrame(popup->card("heavy")), 0);
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
    deliverView("classChoiceData", Value::dictionary({{"result", true}}));
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
}

}  // namespace

namespace {

// Selecting a card that is already selected must not restart its highlight: a restart would delay
// the last frame, and with it the join. Deselecting returns the clip to frame 0 each time.
TEST_F(ChooseClassTest, SelectingTwiceLeavesTheHighlightRunning) {
    auto popup = showPopup({{"fps_enabled", true}});
    ASSERT_TRUE(popup);
    auto card = popup->card("heavy");
    card->setPlankSelected(false);
    EXPECT_EQ(selectedFrame(card), 0);
    card->setPlankSelected(true);
    seconds(0.2);
    const int running = selectedFrame(card);
    // The clip must be well past its start, or a restart could land on the same frame and go
    // unnoticed.
    ASSERT_GT(running, 1);
    card->setPlankSelected(true);
    // No time passes between the two readings, so any difference would come from the second call.
    EXPECT_EQ(selectedFrame(card), running);
    card->setPlankSelected(false);
    EXPECT_EQ(selectedFrame(card), 0);
}

}  // namespace
