// Paging: the segmented scroller's release decision and loop dummies,
// swipes to listeners per direction, and the pan-swipe's reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "framework/ui/widgets/KTPaging.h"
#include "platform/foundation/Handlers.h"

namespace {

// Keeps the delegate calls as strings in the order they arrive, so a test can compare the whole
// sequence at once. A call too many fails as surely as a missing one.
struct Segments : KTSegmentedScrollerProtocol {
    std::vector<std::string> calls;
    void segmentScrollerSelectSegment(KTSegmentedScroller&, unsigned s) override {
        calls.push_back("select " + std::to_string(s));
    }
    // Opts in to the started and ended calls below, which the touch test expects for a plain press
    // and lift.
    bool answersUserInteraction() const override { return true; }
    void segmentScrollerUserInteractionStarted(KTSegmentedScroller&) override { calls.push_back("started"); }
    void segmentScrollerUserInteractionEnded(KTSegmentedScroller&) override { calls.push_back("ended"); }
};

// Each scroller built here reports to the one shared recorder, so a test that builds several
// clears the log with each build.
struct Paging : widgettest::Fixture {
    std::shared_ptr<Segments> segments = std::make_shared<Segments>();

    // A horizontal scroller 320 wide with insets 10: segments of 300.
    std::shared_ptr<KTSegmentedScroller> scroller(unsigned count, unsigned dummies, unsigned current) {
        auto s = make<KTSegmentedScroller>();
        s->setCanScrollX(true);
        s->setScrollRect({{0, 0}, {320, 100}});
        s->setScrollAutoSize(false);
        // The content has room for the real segments and the dummies at both ends: 3 segments with
        // 1 dummy a side make 5 slots, 1500 wide. Auto size is off, so this width is the one that
        // counts.
        KTScrollPane::forceScrollContentSize(*s, {300.0f * static_cast<float>(count + 2 * dummies), 100}, true);
        s->setScrollEnabled(true);
        s->loopDummies = dummies;
        scene->addChild(s);
        s->setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(count, 10, segments, current);
        // Drops whatever the set-up itself reported, so tests see only the calls they cause.
        segments->calls.clear();
        return s;
    }
};

// The threshold is 45, which is 15% of 300, measured from the current segment's base. Segment 1
// rests at 10 - 300 = -290: -336 is 46 past it and moves on, -330 is only 40 and stays, -244 is 46
// the other way and moves back, -246 is 44 and stays. Without dummies the ends hold however far
// the pull goes, as the last two cases show.
TEST_F(Paging, AReleasePastFifteenPercentOfASegmentMovesOne) {
    struct Case {
        unsigned current;
        float x;
        unsigned expected;
    };
    for (Case c : {Case{1, -336, 2}, Case{1, -330, 1}, Case{1, -244, 0}, Case{1, -246, 1}, Case{2, -1000, 2},
                   Case{0, 100, 0}}) {
        SCOPED_TRACE(c.x);
        auto s = scroller(3, 0, c.current);
        s->setScrollPosition({c.x, 0});
        s->updateSegments();
        EXPECT_EQ(s->currentSegment(), c.expected);
        // Takes the scroller off the scene before the next case adds its own.
        scene->removeChild(s.get(), true);
    }
    auto s = scroller(3, 0, 1);
    EXPECT_FLOAT_EQ(s->segmentBase(1), -290);
    // At rest both scroll limits equal the segment's base, so the range has no width and the
    // scroller cannot settle between segments.
    EXPECT_FLOAT_EQ(s->scrollLeft(), -290);  // held to the segment
    EXPECT_FLOAT_EQ(s->scrollRight(), -290);
}

// A wrap puts the content on the dummy slot at the far end and keeps only the travel beyond the
// threshold of 45. Going forward from the last segment, 60 of travel leaves 15, so the position is
// 10 - 15 = -5. Going back from the first, 65 leaves 20, so it is 10 - 1200 + 20 = -1170.
TEST_F(Paging, LoopDummiesWrapKeepingTheOvershoot) {
    auto s = scroller(3, 1, 2);
    s->setScrollPosition({s->segmentBase(2) - 45 - 15, 0});
    s->updateSegments();
    EXPECT_EQ(s->currentSegment(), 0u);
    EXPECT_FLOAT_EQ(s->scrollPosition().x, 10 - 15);
    EXPECT_EQ(segments->calls, std::vector<std::string>{"select 0"});

    // Relies on the wrap above having made segment 0 current; the two halves of this test cannot
    // be swapped.
    s->setScrollPosition({s->segmentBase(0) + 45 + 20, 0});
    s->updateSegments();
    EXPECT_EQ(s->currentSegment(), 2u);
    EXPECT_FLOAT_EQ(s->scrollPosition().x, 10 - 300 * 4 + 20);

    s->advance();  // from the last: through the dummy before the first
    EXPECT_EQ(s->currentSegment(), 0u);
    EXPECT_FLOAT_EQ(s->scrollPosition().x, 10);
    s->retreat();
    EXPECT_EQ(s->currentSegment(), 2u);
    // Slot 4 is the dummy after the three real segments, as slot 0 is the one before them.
    EXPECT_FLOAT_EQ(s->scrollPosition().x, 10 - 300 * 4);
}

TEST_F(Paging, OneSegmentTurnsRubberBandingOffAndTouchesAreReported) {
    auto one = scroller(1, 0, 0);
    EXPECT_FALSE(one->scrollRubberBanding());
    EXPECT_FLOAT_EQ(one->scrollPosition().x, 10);
    // The single-segment scroller must leave first, so that the touch below can only reach the one
    // with three.
    scene->removeChild(one.get(), true);
    auto three = scroller(3, 0, 0);
    EXPECT_TRUE(three->scrollRubberBanding());
    fingers.down({{1, 100, 50}});
    fingers.up({1});
    EXPECT_EQ(segments->calls, (std::vector<std::string>{"started", "ended"}));
    // The flag stays set after the finger has lifted.
    EXPECT_TRUE(three->interactionBegan);
}

// The selection is reported at once, before the content has moved. Rubber banding goes off for the
// length of the scroll and is back on when the position reaches 10 - 300 = -290.
TEST_F(Paging, AnAnimatedSelectionScrollsToTheSegmentWithRubberBandingOff) {
    auto s = scroller(3, 0, 0);
    s->animateSegmentSelection = true;
    s->advance();
    EXPECT_EQ(segments->calls, std::vector<std::string>{"select 1"});
    EXPECT_FALSE(s->scrollRubberBanding());
    run(0.3);
    EXPECT_FLOAT_EQ(s->scrollPosition().x, -290);
    EXPECT_TRUE(s->scrollRubberBanding());
}

// ---- swipes ----------------------------------------------------------------------------------

class SwipeTarget : public Object {
    XR_OBJECT(SwipeTarget, Object)
public:
    std::vector<std::string> calls;
    // The suffix is added only when the sender arrives as an object, so each expected line checks
    // the sender as well as the parameter.
    void swiped(const Value& sender, const Value& params) {
        calls.push_back(params.stringValue() + (sender.asObject() ? " from clip" : ""));
    }
};

}  // namespace

// Binds the selector string the tests pass to the method; the listeners below find swiped through
// this name.
XR_HANDLERS(SwipeTarget, XR_HANDLER("swiped:params:", swiped));

namespace {

struct Swipes : widgettest::Fixture {
    std::shared_ptr<KTSwipeClip> clip = make<KTSwipeClip>();
    std::shared_ptr<SwipeTarget> first = std::make_shared<SwipeTarget>();
    std::shared_ptr<SwipeTarget> second = std::make_shared<SwipeTarget>();
    void SetUp() override {
        widgettest::Fixture::SetUp();
        // The box gives the clip its touchable area, 320 by 480, which holds the starting point of
        // every swipe below.
        clip->addChildWithName(panetest::box(320, 480), "area");
        scene->addChild(clip);
    }
    // The clock advances between the press and the move, so seconds is the duration the clip
    // measures. The finger starts at (100, 200) and covers the distance in a single move.
    void swipe(float dx, float dy, double seconds) {
        fingers.down({{1, 100, 200}});
        loop->advance(seconds);
        fingers.move({{1, 100 + dx, 200 + dy}});
        fingers.up({1});
    }
};

// Only one listener hears a swipe, the earliest still registered for its direction. A positive dy
// counts as up, so the move of (10, 70) reaches the Up listener.
TEST_F(Swipes, AQuickSwipeCallsTheEarliestListenerOfItsDirection) {
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, first, "swiped:params:", Value("left 1"));
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, second, "swiped:params:", Value("left 2"));
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, first, "swiped:params:", Value("again"));
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Up, second, "swiped:params:", Value("up"));
    // 7 is none of the directions and the registration leaves no trace: the clip has no listeners
    // at the end although this one is never removed.
    clip->addSwipeListenerWithTargetSelectorAndParams(7, first, "swiped:params:", Value("nowhere"));
    EXPECT_EQ(clip->handlerPriority(), 0);
    swipe(-60, 20, 0.3);
    swipe(-60, 20, 0.6);  // too slow
    swipe(60, 60, 0.1);   // diagonal
    swipe(10, 70, 0.1);
    swipe(60, 0, 0.1);    // nobody listens to the right
    EXPECT_EQ(first->calls, std::vector<std::string>{"left 1 from clip"});
    EXPECT_EQ(second->calls, std::vector<std::string>{"up from clip"});

    // One removal is enough for the target and selector added twice: the next left swipe goes to
    // the second target and "again" is never heard.
    clip->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Left, first.get(), "swiped:params:");
    swipe(-60, 0, 0.1);
    EXPECT_EQ(second->calls, (std::vector<std::string>{"up from clip", "left 2 from clip"}));
    clip->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Left, second.get(), "swiped:params:");
    clip->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Up, second.get(), "swiped:params:");
    EXPECT_FALSE(clip->hasSwipeListeners());
    // The priority follows the listeners: 0 while there are some, -1 once the last is gone.
    EXPECT_EQ(clip->handlerPriority(), -1);
}

// A swipe is the swipe listener's alone; a plain tap on the clip still clicks.
TEST_F(Swipes, APlainTapStillClicksAndASwipeDoesNot) {
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, first, "swiped:params:", Value("left"));
    // The click goes to the second target and the swipe to the first, so the two logs tell which
    // gesture was recognised.
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", second, "swiped:params:", Value("click"));
    fingers.down({{1, 100, 200}});
    loop->advance(0.1);
    fingers.up({1});
    run(0.1);
    EXPECT_EQ(second->calls, std::vector<std::string>{"click from clip"});
    EXPECT_TRUE(first->calls.empty());
    swipe(-60, 0, 0.1);
    run(0.1);
    EXPECT_EQ(first->calls, std::vector<std::string>{"left from clip"});
    EXPECT_EQ(second->calls, std::vector<std::string>{"click from clip"}) << "a swipe clicks nothing";
}

TEST_F(Swipes, OnlyATouchThatStartsOnTheClipSwipes) {
    // The fixture's clip spans the full width and would lie under the touch, so a narrower one
    // replaces it.
    clip->removeFromParent();
    clip = make<KTSwipeClip>();
    clip->addChildWithName(panetest::box(150, 480), "area");  // the left half of the screen
    scene->addChild(clip);
    clip->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, first, "swiped:params:", Value("left"));
    fingers.down({{1, 250, 200}});
    loop->advance(0.1);
    // 60 to the left in 0.1 seconds would count as a swipe, as the last one here does; only the
    // starting point differs.
    fingers.move({{1, 190, 200}});
    fingers.up({1});
    EXPECT_TRUE(first->calls.empty());
    swipe(-60, 0, 0.1);  // from (100, 200), on the clip
    EXPECT_EQ(first->calls, std::vector<std::string>{"left from clip"});
}

// ---- pan swipes ---------------------------------------------------------------------------------

struct PanRecorder : PanSwipeProtocol {
    std::vector<std::string> calls;
    // The total reported to the delegate starts from this value, so a first change of 12 reads as
    // 112.
    float panSwipeStartingPositionChange(sg::Point) override { return 100; }
    void panSwipeStart() override { calls.push_back("start"); }
    void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float, float change, float total,
                                                                  bool ended) override {
        char line[64];
        // The %g format drops trailing zeros, which keeps the expected lines short: "12 112".
        std::snprintf(line, sizeof line, "%g %g%s", change, total, ended ? " ended" : "");
        calls.push_back(line);
    }
};

struct PanSwipes : widgettest::Fixture {
    std::shared_ptr<KTPanSwipeClip> clip = make<KTPanSwipeClip>();
    std::shared_ptr<PanRecorder> recorder = std::make_shared<PanRecorder>();
    void SetUp() override {
        widgettest::Fixture::SetUp();
        clip->addChildWithName(panetest::box(320, 480), "area");
        scene->addChild(clip);
        clip->setSwipeDelegate(recorder);
    }
};

// The first move is 6 points and stays silent. The second reaches 12 and reports all of it, not
// just the part beyond ten. After that each report holds only the step since the last one, and the
// lift adds a step of 0 marked as ended.
TEST_F(PanSwipes, NothingIsReportedUntilTenPointsThenTheWholeMovement) {
    fingers.down({{1, 100, 200}});
    fingers.move({{1, 106, 201}});
    fingers.move({{1, 112, 202}});
    fingers.move({{1, 115, 202}});
    fingers.up({1});
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start", "12 112", "3 115", "0 115 ended"}));
    EXPECT_FALSE(clip->inSwipeMode());
}

TEST_F(PanSwipes, TheMultiplierScalesTheMovementAndACrossDragIsNotClaimed) {
    clip->panMultiplier = 2;
    fingers.down({{1, 100, 200}});
    fingers.move({{1, 115, 200}});
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"start", "30 130"}));
    // Lifts the finger before the log is cleared, so the end of this drag cannot show up in the
    // next one.
    fingers.up({1});

    recorder->calls.clear();
    clip->panMultiplier = 1;
    fingers.down({{2, 100, 200}});
    // 12 across is more than ten points, but 30 upwards outweighs it, so no movement is reported.
    // The start call has come all the same: a delegate must not take it as a promise of updates.
    fingers.move({{2, 112, 230}});
    fingers.up({2});
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"start"});
}

}  // namespace

namespace {
// A screen that owns its swipe clip and listens to it, as a map screen does.
struct SwipingScreen : PanSwipeProtocol {
    std::shared_ptr<KTPanSwipeClip> clip = make<KTPanSwipeClip>();
    float panSwipeStartingPositionChange(sg::Point) override { return 0; }
    void panSwipeStart() override {}
    void panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float, float, float, bool) override {}
};
}  // namespace

TEST_F(PanSwipes, AScreenListeningToItsOwnClipIsFreedAndItsClipGoesQuiet) {
    auto screen = std::make_shared<SwipingScreen>();
    // The screen owns the clip, so the clip must not own the screen in return. A strong reference
    // here would form a cycle and the screen would never be freed.
    screen->clip->setSwipeDelegate(screen);
    std::weak_ptr<SwipingScreen> watch = screen;
    auto kept = screen->clip;  // the clip may outlive its screen on the stage
    kept->addChildWithName(panetest::box(320, 480), "area");
    scene->addChild(kept);
    // Drops the only owning reference to the screen; the clip lives on through kept.
    screen.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(kept->swipeDelegate());
    fingers.down({{1, 100, 200}});
    // 30 points across would normally begin a pan, so this drag checks that the clip copes with a
    // delegate that is gone.
    fingers.move({{1, 130, 200}});
    fingers.up({1});
    EXPECT_FALSE(kept->inSwipeMode());
}
