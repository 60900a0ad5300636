// Scroll panes driven by injected touches through the real dispatcher and
// by frames of chosen length: starting a scroll, dragging, throwing,
// snapping back, content sizes and visibility through nested panes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "framework/display/input/KTScrollPane.h"
#include "platform/foundation/Handlers.h"
#include "tests/framework/display/input/PaneFixture.h"

using namespace panetest;

class PaneTapLog : public Object {
    XR_OBJECT(PaneTapLog, Object)
public:
    std::vector<std::string> events;
    void tapped(const Value&, const Value&) { events.push_back("tap"); }
    void didScroll(const Value&) { events.push_back("scrolled"); }
    void finished(const Value&) { events.push_back("finished"); }
};
XR_HANDLERS(PaneTapLog, XR_HANDLER("tapped:params:", tapped), XR_HANDLER("KTMovieClipDidScroll:", didScroll),
            XR_HANDLER("KTMovieClipFinishedScrolling:", finished));

namespace {
struct Panes : Fixture {
    // A pane on stage at the origin with a content box of the given size.
    std::shared_ptr<KTMovieClip> onStage(bool x, bool y, sg::Size window, sg::Size content) {
        auto p = pane(x, y, window.width, window.height);
        scene->addChild(p);
        add(p, box(content.width, content.height), "content");
        return p;
    }
};
}  // namespace

TEST_F(Panes, ADragStartsAScrollPastTheThresholdOfItsAxes) {
    struct Case {
        bool x, y;
        float dx, dy;
        bool scrolls;
    };
    const Case cases[] = {
        {true, false, 6, 0, false}, {true, false, 7, 0, true},   {true, false, 0, 20, false},
        {false, true, 0, 2, false}, {false, true, 0, 3, true},   {false, true, 20, 0, false},
        {true, true, 2, 2, false},  {true, true, 3, 2, true},    {true, true, 0, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << c.y << " moved " << c.dx << "," << c.dy);
        scene->removeAllChildrenWithCleanup(true);
        KTMovieClipHelper::sharedHelper().reset();
        auto p = onStage(c.x, c.y, {200, 200}, {1000, 1000});
        drag(50, 50, {{c.dx, c.dy}}, false);
        EXPECT_EQ(p->isScrolling(), c.scrolls);
        EXPECT_EQ(KTMovieClipHelper::sharedHelper().scrollerActive, c.scrolls);
        KTMovieClipHelper::sharedHelper().reset();
    }
}

TEST_F(Panes, DraggingMovesTheContentWithinItsLimits) {
    auto p = onStage(true, false, {100, 100}, {300, 100});
    EXPECT_EQ(p->scrollRight(), -200);
    drag(50, 50, {{-10, 0}, {-15, 0}});
    EXPECT_EQ(p->scrollPosition().x, -25);
    EXPECT_NEAR(p->scrollVelocity().x, -10, 1e-5);  // the last step over 1.5
    drag(50, 50, {{-300, 0}});  // held at the end
    EXPECT_EQ(p->scrollPosition().x, -200);
    drag(50, 50, {{300, 0}});  // and at the start
    EXPECT_EQ(p->scrollPosition().x, 0);

    // Rubber banding: a step of 10 that would end beyond a limit moves 5.
    p->setScrollRubberBanding(true);
    drag(50, 50, {{10, 0}}, false);
    EXPECT_EQ(p->scrollPosition().x, 5);
}

TEST_F(Panes, ContentNarrowerThanTheWindowIsHeldAtZero) {
    auto p = onStage(true, false, {100, 100}, {60, 100});
    drag(50, 50, {{-20, 0}});
    EXPECT_EQ(p->scrollPosition().x, 0);
    drag(50, 50, {{20, 0}});
    EXPECT_EQ(p->scrollPosition().x, 0);
    KTScrollPane::moveTick(*p, 1.f / 30);
    EXPECT_EQ(p->scrollPosition().x, 0);
}

TEST_F(Panes, AThrowIntegratesWholeFramesAndTheRest) {
    struct Case {
        bool tablet;
        float dt;
        float advance, velocity;
    };
    const Case cases[] = {
        {true, 1.f / 30, 9.4f + 8.836f, 8.836f},  // two frames of 1/60
        {false, 1.f / 30, 9.4f, 9.4f},            // one frame of 1/30
        {true, 1.f / 120, 0.5f * 9.7f, 9.7f},     // half a frame: half the friction, half the way
        {true, 0, 0, 10},                          // no time, no change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tablet " << c.tablet << " dt " << c.dt);
        tablet(c.tablet);
        scene->removeAllChildrenWithCleanup(true);
        auto p = onStage(true, false, {100, 100}, {1000, 100});
        p->setScrollPosition({-500, 0});
        p->setScrollVelocity({10, 0});
        KTScrollPane::moveTick(*p, c.dt);
        EXPECT_NEAR(p->scrollPosition().x, -500 + c.advance, 1e-3);
        EXPECT_NEAR(p->scrollVelocity().x, c.velocity, 1e-4);
    }
}

TEST_F(Panes, AThrowComesToRestOnAWholePointOrOnTheLimit) {
    tablet(true);
    auto p = onStage(true, false, {100, 100}, {1000, 100});
    // Below 0.1 point per frame inside the limits: stop on a whole point now.
    p->setScrollPosition({-500.4f, 0});
    p->setScrollVelocity({0.105f, 0});
    KTScrollPane::moveTick(*p, 1.f / 60);
    EXPECT_EQ(p->scrollPosition().x, -500);
    EXPECT_EQ(p->scrollVelocity().x, 0);
    // Without rubber banding a throw past the end stops on it.
    p->setScrollPosition({-890, 0});
    p->setScrollVelocity({-20, 0});
    for (int i = 0; i < 10; ++i) KTScrollPane::moveTick(*p, 1.f / 60);
    EXPECT_EQ(p->scrollPosition().x, -900);
    EXPECT_EQ(p->scrollVelocity().x, 0);
    // With it, the content overshoots, then springs back onto the limit.
    p->setScrollRubberBanding(true);
    p->setScrollPosition({-890, 0});
    p->setScrollVelocity({-20, 0});
    float furthest = 0;
    for (int i = 0; i < 400; ++i) {
        KTScrollPane::moveTick(*p, 1.f / 60);
        furthest = std::min(furthest, p->scrollPosition().x);
    }
    EXPECT_LT(furthest, -901);
    EXPECT_TRUE(p->snappingX());
    EXPECT_EQ(p->scrollPosition().x, -900);
    EXPECT_EQ(p->scrollVelocity().x, 0);
    // A held or fresh pane does not coast.
    p->setScrollVelocity({5, 0});
    p->setScrollStarted(true);
    KTScrollPane::moveTick(*p, 1.f / 60);
    EXPECT_EQ(p->scrollPosition().x, -900);
}

TEST_F(Panes, AVerticalThrowComesBackWithinAPointAndOvershootsAtMostHalfTheWindow) {
    tablet(true);
    auto p = onStage(false, true, {100, 100}, {100, 1000});  // y from -900 (top) to 0 (bottom)
    p->setScrollRubberBanding(true);
    // Coming back from past the bottom: within one point of it is on it.
    p->setScrollPosition({0, 3});
    p->setScrollVelocity({0, -2.5f});  // to 0.65 after one frame's friction
    KTScrollPane::moveTick(*p, 1.f / 60);
    EXPECT_EQ(p->scrollPosition().y, 0);
    EXPECT_EQ(p->scrollVelocity().y, 0);
    // A hard throw past the top stretches at most half the window (50) before springing back.
    p->setScrollPosition({0, -890});
    p->setScrollVelocity({0, -40});
    float furthest = 0;
    for (int i = 0; i < 400; ++i) {
        KTScrollPane::moveTick(*p, 1.f / 60);
        furthest = std::min(furthest, p->scrollPosition().y);
    }
    EXPECT_LT(furthest, -940);
    EXPECT_GT(furthest, -900 - 50 - 1 - 40);  // the limit, its point, and at most one frame's travel
    EXPECT_TRUE(p->snappingY());
    EXPECT_EQ(p->scrollPosition().y, -900);
    EXPECT_EQ(p->scrollVelocity().y, 0);
}

TEST_F(Panes, TheFingerReleasesIntoAThrow) {
    tablet(true);
    auto p = onStage(false, true, {100, 100}, {100, 1000});
    auto log = std::make_shared<PaneTapLog>();
    p->setScrollDelegate(log);
    float start = p->scrollPosition().y;
    EXPECT_EQ(start, -900);
    drag(50, 50, {{0, 6}, {0, 6}});
    EXPECT_FALSE(p->isScrolling());
    EXPECT_EQ(log->events.back(), "finished");
    EXPECT_NEAR(p->scrollVelocity().y, 4, 1e-5);
    KTScrollPane::moveTick(*p, 1.f / 60);
    EXPECT_NEAR(p->scrollPosition().y, start + 12 + 4 * 0.94f, 1e-3);
    // The frames the director draws carry the throw on by themselves.
    const float before = p->scrollPosition().y;
    sg::Director::shared().drawScene(1.f / 60);
    EXPECT_NEAR(p->scrollPosition().y, before + 4 * 0.94f * 0.94f, 1e-3);
}

TEST_F(Panes, ContentSizeFollowsTheContentAndJumpsToTheOrigin) {
    auto p = onStage(false, true, {100, 100}, {100, 40});
    // Shorter than the window: the window's height, at the origin, no offset.
    EXPECT_EQ(p->getContentSize().height, 100);
    EXPECT_EQ(p->scrollInternalOffset(), 0);
    EXPECT_EQ(p->scrollPosition().y, 0);
    add(p, box(100, 250), "more");
    EXPECT_EQ(p->getContentSize().height, 250);
    EXPECT_EQ(p->scrollInternalOffset(), 150);
    EXPECT_EQ(p->scrollPosition().y, -150);
    // Forced below the window: back to the origin with offset 0.
    p->setScrollPosition({0, -20});
    KTScrollPane::forceScrollContentSize(*p, {100, 60}, false);
    EXPECT_EQ(p->scrollInternalOffset(), 0);
    EXPECT_EQ(p->scrollPosition().y, 0);
    // Growing without the jump keeps the view.
    KTScrollPane::forceScrollContentSize(*p, {100, 300}, false);
    p->setScrollPosition({0, -120});
    KTScrollPane::forceScrollContentSize(*p, {100, 320}, false);
    EXPECT_EQ(p->scrollPosition().y, -140);
    EXPECT_NE(KTScrollPane::isPointVisible(*p, {50, 50}, false), false);
}

TEST_F(Panes, NestedAutoSizedPanesRefreshInnermostFirst) {
    auto outer = onStage(false, true, {200, 200}, {200, 10});
    auto inner = pane(false, true, 100, 100);
    add(outer, inner, "inner");
    std::vector<KTMovieClip*> jumps;
    auto saved = KTMovieClip::hooks().scrolledToOriginInFlow;
    KTMovieClip::hooks().scrolledToOriginInFlow = [&](KTMovieClip& c) { jumps.push_back(&c); };
    auto row = std::make_shared<KTMovieClip>();
    row->addChildWithName(box(100, 400), "art");
    add(inner, row, "row");
    KTMovieClip::hooks().scrolledToOriginInFlow = saved;
    EXPECT_EQ(inner->getContentSize().height, 400);
    EXPECT_EQ(outer->getContentSize().height, 400);
    EXPECT_EQ(jumps, (std::vector<KTMovieClip*>{inner.get(), outer.get()}));
    EXPECT_EQ(inner->scrollPosition().y, -300);
    EXPECT_EQ(outer->scrollPosition().y, -200);
}

TEST_F(Panes, PointsAreVisibleThroughTheWindowsOfEveryEnclosingPane) {
    auto outer = onStage(false, true, {100, 100}, {100, 300});
    auto inner = pane(true, false, 50, 50);
    add(outer, inner, "inner");
    auto leaf = std::make_shared<KTMovieClip>();
    add(inner, leaf, "leaf");
    add(inner, box(200, 50), "wide");
    inner->setScrollPosition({-40, 0});  // scrolling moves the content, not the window
    struct Case {
        sg::Point world;
        bool all, innermostAxes;
    };
    const Case cases[] = {
        {{25, 25}, true, true},
        {{75, 25}, false, false},  // beside the inner window
        {{25, 75}, false, true},   // above it: the inner pane only scrolls on X
        {{25, 150}, false, true},  // outside the outer window too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.world.x << "," << c.world.y);
        EXPECT_EQ(KTScrollPane::isPointVisible(*leaf, c.world, false), c.all);
        EXPECT_EQ(KTScrollPane::isPointVisible(*leaf, c.world, true), c.innermostAxes);
    }
}

TEST_F(Panes, ScrollingToTheOriginAnimatesUnlessAlreadyThere) {
    auto p = onStage(false, true, {100, 100}, {100, 500});
    EXPECT_EQ(p->scrollPosition().y, -400);
    p->setScrollPosition({0, -399.5f});
    KTScrollPane::scrollToOrigin(*p);
    EXPECT_EQ(p->numberOfRunningActions(), 0u);
    p->setScrollPosition({0, -100});
    p->setScrollVelocity({0, 3});
    KTScrollPane::scrollToOrigin(*p, 0.001f);  // 300 points: 0.3 s
    EXPECT_EQ(p->numberOfRunningActions(), 1u);
    EXPECT_EQ(p->scrollVelocity().y, 0);
    for (int i = 0; i < 12; ++i) sg::Director::shared().drawScene(1.f / 30);
    EXPECT_NEAR(p->scrollPosition().y, -400, 1e-3);
    EXPECT_EQ(p->numberOfRunningActions(), 0u);
}

TEST_F(Panes, ScrollingToTheOriginSkipsOnlyAPointOrLessOnEitherAxis) {
    struct Case {
        bool x;
        float off;
        bool moves;
    };
    const Case cases[] = {
        {true, 1.5f, true}, {true, 1.0f, false}, {true, 0.5f, false},
        {false, 1.5f, true}, {false, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.x ? "x " : "y ") << c.off);
        scene->removeAllChildrenWithCleanup(true);
        auto p = c.x ? onStage(true, false, {100, 100}, {500, 100}) : onStage(false, true, {100, 100}, {100, 500});
        const sg::Point home = p->scrollPosition();
        p->setScrollPosition(c.x ? sg::Point{home.x - c.off, home.y} : sg::Point{home.x, home.y + c.off});
        KTScrollPane::scrollToOrigin(*p, 0.01f);
        EXPECT_EQ(p->numberOfRunningActions(), c.moves ? 1u : 0u);
        for (int i = 0; i < 6; ++i) sg::Director::shared().drawScene(1.f / 30);
        if (c.moves) {
            EXPECT_NEAR(p->scrollPosition().x, home.x, 1e-3);
            EXPECT_NEAR(p->scrollPosition().y, home.y, 1e-3);
        }
    }
}

TEST_F(Panes, TheMomentumTickCoastsOnlyAPaneWithContent) {
    struct Case {
        sg::Size content;
        bool coasts;
    };
    const Case cases[] = {{{0, 0}, false}, {{1000, 0}, true}, {{1000, 100}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content.width << "x" << c.content.height);
        tablet(true);
        scene->removeAllChildrenWithCleanup(true);
        auto p = pane(true, false, 100, 100);
        scene->addChild(p);
        p->setContentSize(c.content);
        p->setScrollPosition({-500, 0});
        p->setScrollVelocity({-10, 0});
        KTScrollPane::moveTick(*p, 1.f / 60);
        if (c.coasts) {
            EXPECT_NEAR(p->scrollPosition().x, -509.4f, 1e-3);
            EXPECT_NEAR(p->scrollVelocity().x, -9.4f, 1e-4);
        } else {
            EXPECT_EQ(p->scrollPosition().x, -500);
            EXPECT_EQ(p->scrollVelocity().x, -10);
        }
    }
}

TEST_F(Panes, ASecondPaneDoesNotStartWhileAnotherScrollsWithTheTouch) {
    auto outer = onStage(false, true, {200, 200}, {200, 600});
    auto inner = pane(true, false, 200, 100);
    add(outer, inner, "inner");
    add(inner, box(800, 100), "strip");
    auto t = touchAt(50, 50);
    down(t);
    move(t, 50, 54);  // vertical: the outer pane starts
    move(t, 70, 54);  // 20 points across: the inner pane stays
    EXPECT_TRUE(outer->isScrolling());
    EXPECT_FALSE(inner->isScrolling());
    EXPECT_EQ(inner->scrollPosition().x, 0);
    up(t);
}

TEST_F(Panes, ADragThatBecomesAScrollDropsTheClickAndReleasesTheButtons) {
    auto p = onStage(true, false, {200, 100}, {600, 100});
    auto button = std::make_shared<KTMovieClip>();
    button->setPosition({10, 10});
    button->addChildWithName(box(40, 40), "art");
    add(p, button, "button");
    auto log = std::make_shared<PaneTapLog>();
    KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:");
    auto t = touchAt(20, 20);
    down(t);
    EXPECT_EQ(button->colorOffset(), button->highlightColorOffset());
    move(t, 27, 20);
    EXPECT_TRUE(p->isScrolling());
    EXPECT_EQ(button->colorOffset(), button->defaultColorOffset());
    up(t);
    EXPECT_TRUE(log->events.empty());
    // A tap that stays put is a click.
    auto tap = touchAt(20 + 7, 20);
    down(tap);
    up(tap);
    EXPECT_EQ(log->events, (std::vector<std::string>{"tap"}));
}

TEST_F(Panes, ResettingTheTouchStateForgetsThePanesTouch) {
    auto p = onStage(true, false, {200, 100}, {600, 100});
    auto t = touchAt(50, 50);
    down(t);
    move(t, 40, 50);
    ASSERT_TRUE(p->isScrolling());
    ASSERT_NE(p->touchHash(), INT_MAX);
    KTMovieClipHelper::sharedHelper().reset();
    EXPECT_FALSE(p->isScrolling());
    EXPECT_FALSE(p->scrollStarted());
    EXPECT_EQ(p->touchHash(), INT_MAX);
    EXPECT_EQ(p->distPast(), sg::Point());
    // The forgotten touch moves nothing any more.
    move(t, 10, 50);
    EXPECT_EQ(p->scrollPosition().x, -10);
}
