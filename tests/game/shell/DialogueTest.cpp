// The dialogue popup: its steps, sides, background and closing, opened by
// the shell as the data factory answers it locally.

#include <cmath>

#include "PersistentFixture.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "game/shell/XRDialoguePopup.h"
#include "game/shell/XRTextHolders.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scheduler.h"

using namespace shelltest;

namespace {

// Tests hand the shell a reply keyed by the popup's class name, fetch the popup that is then on
// top, and alternate taps with drawn time. What happened is read from the popup's getters and from
// the timeline labels of its root clip and of the "bg" clip inside it. open() has to succeed
// before tapAnywhere() and bgLabel() are used, since both work on root. The user flow is one
// shared object, so it is reset before and after each test.
class DialogueTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        KTUserFlow::userFlow()->reset();
        sg::Director::shared().drawScene(0);  // the shell's scene runs from here on
    }
    void TearDown() override {
        // Let go before the base teardown, so this reference does not keep the popup alive through
        // it.
        popup.reset();
        KTUserFlow::userFlow()->reset();
        PersistentTest::TearDown();
    }

    // The cast gives null when the popup on top is of another class, so the first assert also
    // checks which popup the shell opened.
    void open(const Value& view) {
        reply(Value::dictionary({{"XRDialoguePopup", view}}));
        popup = std::dynamic_pointer_cast<XRDialoguePopup>(shell->getHighestZOrderPopup());
        ASSERT_TRUE(popup);
        root = popup->popupInterface();
        ASSERT_TRUE(root);
    }
    static Value steps(std::initializer_list<Value> list) { return Value::dictionary({{"dialogue", Value::array(list)}}); }
    // Without a side the key is left out altogether, which is the case where a step takes over the
    // side before it.
    static Value say(const char* text, const char* side = nullptr) {
        Value step = Value::dictionary({{"text", text}});
        if (side) step.setObjectForKey(Value("side"), Value(side));
        return step;
    }
    // Plays the popup's timelines for a while.
    static void play(float seconds) {
        // Time passes in frames of a thirtieth of a second, so play(0.5f) draws about 15 of them
        // and timelines advance gradually instead of in one jump.
        for (float t = 0; t < seconds; t += 1.0f / 30) sg::Director::shared().drawScene(1.0f / 30);
    }
    // The label whose part of the timeline the clip is in.
    static std::string segment(const KTMovieClip& clip) {
        std::string name;
        // The last label at or before the current frame wins, which needs the labels in ascending
        // frame order. With labels at frames 1 and 10, frame 12 gives the second one; a frame
        // before the first label gives an empty string.
        for (const auto& [index, label] : clip.indexedFrameLabels())
            if (index <= clip.currentFrame()) name = label->label;
        return name;
    }
    std::string bgLabel() const { return segment(*std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("bg"))); }
    void tapAnywhere() { tap(root); }
    bool isOpen() const { return shell->getHighestZOrderPopup() == popup; }

    std::shared_ptr<XRDialoguePopup> popup;
    std::shared_ptr<XRDialoguePopupInterface> root;
};

}  // namespace

TEST_F(DialogueTest, ASingleTextOpensLeftFadesTheBackgroundInAndATapClosesThePopup) {
    // A view with a text of its own and no "dialogue" list counts as a single step.
    open(Value::dictionary({{"text", "tut_welcome"}}));
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Left);
    EXPECT_EQ(root->currentFrameLabel(), "open_left");
    EXPECT_TRUE(popup->backgroundFadedIn());
    EXPECT_EQ(bgLabel(), "fade_in");
    EXPECT_TRUE(popup->readyToContinue());
    EXPECT_FALSE(popup->allowStandardPopupBehavior());
    EXPECT_EQ(shell->userInterface()->popupCount(), 0u);
    EXPECT_EQ(shell::labelText(root->getChildByNameSequence("tap_anywhere|txt")), "TAP ANYWHERE TO CONTINUE>");
    EXPECT_EQ(shell::labelText(root->getChildByNameSequence("chat_bubble_text|txt")), "tut_welcome");
    play(0.3f);
    tapAnywhere();
    // The tap works at once: both flags drop before another frame is drawn, while the popup itself
    // stays until its closing animation has run.
    EXPECT_FALSE(popup->readyToContinue());
    EXPECT_FALSE(popup->backgroundFadedIn());
    EXPECT_EQ(bgLabel(), "fade_out");
    // A second tap during the closing animation is ignored.
    tapAnywhere();
    EXPECT_EQ(root->currentFrameLabel(), "close_left");
    EXPECT_TRUE(isOpen());
    play(0.5f);
    // Work queued on the loop is run as well before the popup is expected to be gone.
    loop.runUntilIdle();
    EXPECT_FALSE(isOpen());
}

TEST_F(DialogueTest, SidesCarryOnAndTheBackgroundStaysBetweenTexts) {
    // Five steps, one per case: a side given, none given, an unknown one, a flow without text, and
    // a text after that blank step.
    open(steps({say("a", "right"), say("b"), say("c", "up"), Value::dictionary({{"flowData", Value::dictionary()}}),
                say("d")}));
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Right);
    EXPECT_EQ(root->currentFrameLabel(), "open_right");
    play(0.3f);
    tapAnywhere();
    EXPECT_EQ(bgLabel(), "fade_in");  // the next step has a text
    play(0.5f);
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Right);  // "b" has no side: it stays
    EXPECT_EQ(shell::labelText(root->getChildByNameSequence("chat_bubble_text|txt")), "b");
    play(0.3f);
    tapAnywhere();
    play(0.5f);
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Right);  // "up" is no side
    play(0.3f);
    tapAnywhere();
    EXPECT_EQ(bgLabel(), "fade_out");  // the next step is a blank one
    play(0.5f);
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Blank);
    // Frames have been drawn since the step opened, so the clip may stand past the labelled frame;
    // segment() still finds the part it is in.
    EXPECT_EQ(segment(*root), "open_blank");
    play(0.3f);
    tapAnywhere();
    play(0.5f);
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Left);  // after a blank step: left
    EXPECT_EQ(bgLabel(), "fade_in");
}

TEST_F(DialogueTest, AFlowStepAppliesItsFlowAndClosesWhenAsked) {
    const Value flow = Value::dictionary({{"forceFlow", true}, {"focusDefinition", Value::dictionary({{"instance", "ok"}})}});
    // Not sent through open(), which asserts that a popup stays on top; here it must be gone
    // without a tap or a drawn frame.
    reply(Value::dictionary({{"XRDialoguePopup", steps({Value::dictionary({{"flowData", flow}, {"closePopup", true}})})}}));
    EXPECT_TRUE(KTUserFlow::userFlow()->mForceFlowActive());
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    // Neither text nor flow: it closes too.
    reply(Value::dictionary({{"XRDialoguePopup", steps({Value::dictionary({{"image", "tut/guide.png"}})})}}));
    EXPECT_FALSE(shell->getHighestZOrderPopup());
    // A flow step without "closePopup" shows the blank state and waits for a tap.
    ASSERT_TRUE(shell->popupList().empty());
    open(steps({Value::dictionary({{"flowData", flow}}), say("after")}));
    EXPECT_EQ(popup->currentSide(), XRDialoguePopup::Blank);
    EXPECT_EQ(root->currentFrameLabel(), "open_blank");
    // The blank state leaves the background out, unlike a step with text.
    EXPECT_FALSE(popup->backgroundFadedIn());
    EXPECT_TRUE(popup->readyToContinue());
}

TEST_F(DialogueTest, TheStepListIsACopySoTheFlowKeepsItsDialogue) {
    const Value list = Value::array({say("one"), say("two")});
    open(Value::dictionary({{"dialogue", list}}));
    // Showing "one" takes it off the popup's list, so 2 steps become 1, while the list the test
    // holds still counts 2.
    EXPECT_EQ(popup->dialogueList().size(), 1u);
    EXPECT_EQ(list.asArray()->count(), 2u);
}

TEST_F(DialogueTest, AGrowingTextStretchesTheBubble) {
    open(steps({say("A much longer line of dialogue that wraps over several lines of the bubble for sure")}));
    auto bubble = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("chat_bubble"));
    auto label = std::dynamic_pointer_cast<KTLabel>(root->getChildByNameSequence("chat_bubble_text|txt"));
    ASSERT_TRUE(bubble && label);
    // 20 is the label height at which the bubble does not grow; only what exceeds it counts as
    // growth.
    const float growth = label->dimensions().height - 20;
    EXPECT_GT(growth, 0);
    // A label 56.4 high grows by 36.4, rounded to 36, which makes the scale 20 + 36 = 56. The
    // result never goes below 1.
    const float scale = std::max(1.f, 20 + std::round(growth));
    EXPECT_FLOAT_EQ(bubble->getChildByName("middle")->scaleY(), scale);
    // The bottom piece hangs below the stretched middle with an overlap of one unit: a middle at y
    // -10 with scale 56 puts it at -10 - 56 + 1 = -65.
    EXPECT_FLOAT_EQ(bubble->getChildByName("bottom")->position().y,
                    bubble->getChildByName("middle")->position().y - scale + 1);
}

TEST_F(DialogueTest, AFocusDefinitionWithDialogueOpensThePopupThroughTheShell) {
    // The recording factory answers like the real one for a locally answered class.
    auto ui = shell->userInterface();
    ui->applyDataForceWithParams(nullptr, false, Value::dictionary({{"dialogue", Value::array({say("tut_hi")})}}));
    ASSERT_EQ(factory->asked.size(), 1u);
    // The recorded class name and parameters are sent back unchanged as the reply, so the popup
    // opens only if the shell asked under the right name.
    reply(Value::dictionary({{Value(factory->asked[0].first), factory->asked[0].second}}));
    popup = std::dynamic_pointer_cast<XRDialoguePopup>(shell->getHighestZOrderPopup());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->readyToContinue());
}
