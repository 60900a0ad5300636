// Expandable lists and their holder, sliders and their intro scroll, and
// custom buttons' frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/widgets/KTExpandableList.h"
#include "framework/ui/widgets/KTSlider.h"
#include "platform/foundation/Handlers.h"

namespace {

// The button symbols have one, two and three frames, which decides whether they have a pressed and
// a clicked frame. The holder's frames 1 and 2 each try to move its button b, and frame 3 stops
// the holder itself. The labels on top mark the opening and closing animations and the resting
// frame after each.
const char* kLibrary = R"(
symbol top clip
symbol content clip
symbol arrow clip
symbol b1 clip class=KTCustomButton
symbol b2 clip class=KTCustomButton
symbol b3 clip class=KTCustomButton
symbol holder clip
  child b b3
timeline holder 4
  actions
    action 1 gotoAndStop target=2 child=b
    action 2 gotoAndPlay target=1 child=b
    action 3 stop
timeline top 20
  labels
    label 0 open
    label 5 opened
    label 10 close
    label 15 closed
timeline arrow 6
  labels
    label 3 on
timeline b1 1
timeline b2 2
timeline b3 3
)";

// Keeps the height from each notification, so the number of entries also tells how often the list
// was laid out.
struct HeightLog : KTExpandableListHolderDelegate {
    std::vector<float> heights;
    void scrollHeightUpdated(KTExpandableListHolder& holder) override { heights.push_back(holder.getCurrentHeight()); }
};

struct Widgets : widgettest::Fixture {
    KTLibraryPtr library;
    void SetUp() override {
        widgettest::Fixture::SetUp();
        library = lib(kLibrary);
    }
    template <class T = KTMovieClip>
    std::shared_ptr<T> build(const std::string& symbol) {
        // The cast gives null when the symbol wasn't built as a T, so tests that ask for a button
        // check the result before they use it.
        return std::dynamic_pointer_cast<T>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            library->definitionForLinkName(symbol), library, {0, 0}));
    }
    std::shared_ptr<KTExpandableList> entry(float top, float content, bool open) {
        auto e = make<KTExpandableList>();
        auto t = build("top");
        // The art hangs down from the clip's origin, in the same direction as the list grows.
        t->addChildWithName(panetest::box(100, top, {0, -top}), "art");
        e->addChildWithName(t, "top");
        e->addChildWithName(build("content"), "content");
        e->topHeight = top;
        e->contentHeight = content;
        // Comes last because it works on what is set above: it shows or hides the content and
        // picks the label on the top clip.
        e->setExpanded(open);
        return e;
    }
};

TEST_F(Widgets, EntriesStackDownwardsByTheirCurrentHeights) {
    auto holder = make<KTExpandableListHolder>();
    auto log = std::make_shared<HeightLog>();
    holder->setDelegate(log);
    holder->setScrollHeightOffset(30);
    std::vector<std::shared_ptr<KTExpandableList>> entries{entry(40, 100, true), entry(40, 60, false),
                                                            entry(40, 0, false)};
    for (size_t i = 0; i < entries.size(); ++i) holder->addChildWithName(entries[i], "e" + std::to_string(i));
    holder->addChildWithName(std::make_shared<KTMovieClip>(), "stray");  // logged, not an entry
    ASSERT_EQ(holder->items().size(), 3u);
    // The open entry takes 40 + 100, so the next starts at -140; that one is closed and takes only
    // its top, so the third starts at -180. All three make 220, and the offset of 30 brings the
    // reported height to 250.
    holder->updateExpandablePositions();
    EXPECT_FLOAT_EQ(entries[0]->position().y, 0);
    EXPECT_FLOAT_EQ(entries[1]->position().y, -140);
    EXPECT_FLOAT_EQ(entries[2]->position().y, -180);
    EXPECT_EQ(log->heights, std::vector<float>{250});

    holder->removeChildByName("e1");
    // An entry taken out must forget its holder, or it would go on asking a list it no longer
    // belongs to for a new layout. Removing all children has to do the same.
    EXPECT_EQ(entries[1]->expandableListHolder(), nullptr);
    EXPECT_EQ(holder->items().size(), 2u);
    holder->removeAllChildren();
    EXPECT_EQ(entries[0]->expandableListHolder(), nullptr);
    holder->updateExpandablePositions();
    // With no entries left, only the offset remains.
    EXPECT_FLOAT_EQ(holder->getCurrentHeight(), 30);
}

TEST_F(Widgets, TappingTheTopOpensTheEntryAndLaysTheListOutOnce) {
    auto holder = make<KTExpandableListHolder>();
    auto log = std::make_shared<HeightLog>();
    holder->setDelegate(log);
    holder->setPosition({0, 400});
    scene->addChild(holder);
    auto e = entry(40, 100, false);
    holder->addChildWithName(e, "e0");
    e->setExpandable(true);
    EXPECT_FALSE(e->content()->isVisible());
    EXPECT_EQ(e->top()->currentFrameLabel(), "closed");
    // The holder stands at y 400 and the top clip is 100 wide and hangs 40 down, so this point is
    // in its middle.
    fingers.down({{1, 50, 380}});
    fingers.up({1});
    EXPECT_TRUE(e->content()->isVisible());
    // A tap animates: the top plays from "open" and has not yet reached "opened", while the
    // content is already visible.
    EXPECT_EQ(e->top()->currentFrameLabel(), "open");
    EXPECT_TRUE(e->top()->playing());
    // One layout with the final height, 40 + 100, and not one for each frame of the animation.
    EXPECT_EQ(log->heights, std::vector<float>{140});

    // Without animation the top stops on its resting label, and no layout follows.
    e->setExpanded(false);
    e->setExpanded(true);
    EXPECT_EQ(e->top()->currentFrameLabel(), "opened");
    EXPECT_FALSE(e->top()->playing());
    EXPECT_EQ(log->heights.size(), 1u);
}

TEST_F(Widgets, CustomButtonsShowPressedAndClickedFramesTheyHave) {
    struct Case {
        const char* symbol;
        int pressed, clicked;
    };
    // Pressed is frame 1 and clicked is frame 2. A button without that frame stays on 0: b1 has
    // neither, and b2 has only the pressed one.
    for (Case c : {Case{"b1", 0, 0}, Case{"b2", 1, 0}, Case{"b3", 1, 2}}) {
        SCOPED_TRACE(c.symbol);
        auto b = build<KTCustomButton>(c.symbol);
        ASSERT_TRUE(b);
        scene->addChild(b);
        KTClipEvents::buttonPress(*b);
        EXPECT_EQ(b->shownFrame(), c.pressed);
        KTClipEvents::buttonRelease(*b);
        EXPECT_EQ(b->shownFrame(), 0);
        KTClipEvents::buttonDown(*b);
        EXPECT_EQ(b->shownFrame(), c.clicked);
        // The clicked frame is shown for a thirtieth of a second; the extra millisecond takes the
        // clock safely past it.
        loop->advance(1.0 / 30 + 0.001);
        EXPECT_EQ(b->shownFrame(), 0);
        // Outside calls cannot move the timeline, whatever pointer reaches it
        // (a parent's frame action holds it as a clip).
        KTMovieClip& clip = *b;
        clip.gotoAndStop(Value(c.clicked));
        EXPECT_EQ(b->shownFrame(), 0);
        clip.gotoAndPlay(Value(c.clicked));
        clip.play();
        clip.setPlaying(true);
        EXPECT_FALSE(clip.playing());
        // Seen as a clip, the button has a single frame, even b3 with its three, so playing code
        // has nowhere to move it.
        EXPECT_EQ(clip.frameCount(), 1);
        // Frames go by and it stays where it is.
        run(0.5);
        EXPECT_EQ(b->shownFrame(), 0);
    }
}

TEST_F(Widgets, AParentsFrameActionsLeaveACustomButtonWhereItIs) {
    auto holder = build("holder");
    ASSERT_TRUE(holder);
    auto b = std::dynamic_pointer_cast<KTCustomButton>(holder->getChildByName("b"));
    ASSERT_TRUE(b);
    scene->addChild(holder);
    holder->gotoAndPlay(Value(0));
    run(0.5);
    // Reaching frame 3 shows that the holder went through both frames that act on b. The button
    // therefore stayed put because it ignored them, not because they never ran.
    EXPECT_EQ(holder->currentFrame(), 3);
    EXPECT_EQ(b->shownFrame(), 0);
    EXPECT_FALSE(static_cast<KTMovieClip&>(*b).playing());
}

// Notes the name and data of each visit, with "?" for a child that isn't a clip.
class SlotVisitor : public Object {
    XR_OBJECT(SlotVisitor, Object)
public:
    std::vector<std::string> seen;
    void visit(const Value& child, const Value& data) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(child.asObject());
        seen.push_back((clip ? clip->getName() : std::string("?")) + " " + data.stringValue());
    }
};

}  // namespace

// Ties the selector text to the method, which is how the slider can call it by name. It stands
// outside the unnamed namespace, which is closed before it and opened again after it.
XR_HANDLERS(SlotVisitor, XR_HANDLER("visit:data:", visit));

namespace {

TEST_F(Widgets, ASliderVisitsItsNumberedChildrenUpToTheFirstGap) {
    auto slider = make<KTSlider>();
    for (const char* name : {"slot_1", "slot_2", "slot_4"}) slider->addChildWithName(std::make_shared<KTMovieClip>(), name);
    auto visitor = std::make_shared<SlotVisitor>();
    // The number starts at 1 and goes up until no child has that name. There is no slot_3, so
    // slot_4 is never reached.
    slider->performSelectorOnEachChildWithPatternOnTargetWithData("visit:data:", "slot_%d", visitor, Value("x"));
    EXPECT_EQ(visitor->seen, (std::vector<std::string>{"slot_1 x", "slot_2 x"}));
    visitor->seen.clear();
    // Only the number is filled in. The %s stays as plain text, no child has such a name, and the
    // visit ends at once.
    slider->performSelectorOnEachChildWithPatternOnTargetWithData("visit:data:", "%s_%d", visitor, Value("x"));
    EXPECT_TRUE(visitor->seen.empty());  // the pattern is no format
}

TEST_F(Widgets, TheSliderHolderScrollsInWithTouchesLockedUntilTheIntroEnds) {
    struct Case {
        float x, target;
    };
    // The content is 664.5 wide and the window 320, so the scroll position runs from 0 to 320 -
    // 664.5 = -344.5. The clip at 500 ends at that far limit; centring the one at 100 would need a
    // position above 0, so it stops at 0.
    for (Case c : {Case{500, -344.5f}, Case{100, 0}}) {
        SCOPED_TRACE(c.x);
        auto frame = make<KTMovieClip>();
        auto left = build("arrow"), right = build("arrow");
        frame->addChildWithName(left, "arrow_left");
        frame->addChildWithName(right, "arrow_right");
        auto holder = make<KTSliderHolder>();
        holder->setCanScrollX(true);
        holder->setScrollRect({{0, 0}, {320, 100}});
        // With automatic sizing off, the width forced on the next line stays, although the
        // children cover less.
        holder->setScrollAutoSize(false);
        KTScrollPane::forceScrollContentSize(*holder, {664.5f, 100}, true);
        holder->setScrollEnabled(true);
        frame->addChildWithName(holder, "holder");
        scene->addChild(frame);
        auto clip = make<KTMovieClip>();
        clip->addChildWithName(panetest::box(40, 80), "art");
        clip->setPosition({c.x, 0});
        holder->addChildWithName(clip, "target");

        holder->centerOnClip(clip);
        EXPECT_FALSE(holder->mouseEnabled());
        EXPECT_FALSE(holder->mouseChildren());
        // Both cases start from the far end, wherever the target is.
        EXPECT_FLOAT_EQ(holder->scrollPosition().x, -344.5f);
        holder->beginAnimation();  // what the next frame runs
        // Frame 3 carries the label "on" in the arrow's timeline, so both arrows are lit once the
        // intro begins.
        EXPECT_EQ(left->currentFrame(), 3);
        EXPECT_EQ(right->currentFrame(), 3);
        // The intro must still hold the touches after 3.1 seconds and have let go by 3.3. This is
        // so even for the first case, where the start is already the target.
        run(3.1);
        EXPECT_FALSE(holder->mouseEnabled());  // the intro still runs
        run(0.2);
        EXPECT_NEAR(holder->scrollPosition().x, c.target, 1e-3);
        EXPECT_TRUE(holder->mouseEnabled());
        EXPECT_TRUE(holder->mouseChildren());
        // Takes this case's widgets out, so that the next one starts without them in the scene.
        scene->removeChild(frame.get(), true);
    }
}

}  // namespace
