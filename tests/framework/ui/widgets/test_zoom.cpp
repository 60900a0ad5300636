// Multitouch panes and the zoomable content: routing one finger to the
// pane and two to the gesture, the zoom's limits and the pane's content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "framework/ui/widgets/KTZoom.h"

namespace {

// Drives a multitouch pane with simulated fingers and checks what comes out at its delegate and at
// its content. Some tests set a recording delegate, which turns the callbacks into short strings
// to compare; others make the zoomable content the delegate, so that a pinch travels from the
// fingers through the pane into the content's scale and back into the pane's content size. The
// content's scale and the pane's content size have to agree, because the zoom limits are worked
// out from both.
struct GestureLog : KTMultitouchProtocol {
    std::vector<std::string> calls;
    // When false, the start callback answers null, which leaves the pane without a token for the
    // rest of the gesture.
    bool answerToken = true;
    KTMultitouchTokenPtr didStartMultitouchAtPoint(KTMultitouchMovieClip&, sg::Point p) override {
        char line[48];
        // %g drops trailing zeros, so 155 is logged as "155" and whole strings can be compared;
        // two such values fit well within 48 bytes.
        std::snprintf(line, sizeof line, "start %g,%g", p.x, p.y);
        calls.push_back(line);
        return answerToken ? std::make_shared<KTMultitouchToken>() : nullptr;
    }
    void didMoveMulitiouchWithScalarAndToken(KTMultitouchMovieClip&, float r, const KTMultitouchTokenPtr&) override {
        char line[48];
        std::snprintf(line, sizeof line, "move %g", r);
        calls.push_back(line);
    }
    void didEndMultitouchWithToken(KTMultitouchMovieClip&, const KTMultitouchTokenPtr&) override {
        calls.push_back("end");
    }
};

struct Zoom : widgettest::Fixture {
    std::shared_ptr<KTMultitouchMovieClip> pane = make<KTMultitouchMovieClip>();
    std::shared_ptr<KTZoomableMovieClip> content = make<KTZoomableMovieClip>();
    std::shared_ptr<GestureLog> log = std::make_shared<GestureLog>();

    void SetUp() override {
        widgettest::Fixture::SetUp();
        pane->setCanScrollX(true);
        pane->setCanScrollY(true);
        pane->setScrollRect({{0, 0}, {480, 320}});
        pane->setScrollAutoSize(false);
        pane->addChildWithName(content, "content");
        // The content is 960 square at scale 1 behind a 480 x 320 window; the limits expected
        // below follow from these sizes.
        KTScrollPane::forceScrollContentSize(*pane, {960, 960}, true);
        pane->setScrollEnabled(true);
        scene->addChild(pane);
    }
    // Empties the log while reading it, so a check sees just the calls made since the previous
    // take().
    std::vector<std::string> take() { return std::exchange(log->calls, {}); }
};

TEST_F(Zoom, TheSmallestScaleJustCoversTheWindow) {
    // Width needs 480/960 = 0.5 and height 320/960 = 0.33; the larger one wins, or a gap would
    // show at the side.
    EXPECT_FLOAT_EQ(content->minScalar(*pane), 0.5f);
    EXPECT_FLOAT_EQ(content->getMinZoom(*pane), 0.5f);
    content->minZoomScale = 0.7f;
    EXPECT_FLOAT_EQ(content->minScalar(*pane), 0.7f);
    // With a measurable scale the covering 0.5 would beat this 0.1, so getting 0.1 back proves
    // that the covering limit was dropped.
    content->minZoomScale = 0.1f;
    content->setScaleX(0);  // a scale of 0 gives no measure and nothing to grow from
    content->setScaleY(0);
    EXPECT_FLOAT_EQ(content->minScalar(*pane), 0.1f);
    content->gotoZoomWithZoomScaleAndGotoOrigin(*pane, 1, true);
    EXPECT_FLOAT_EQ(content->scaleX(), 0);
    EXPECT_FLOAT_EQ(pane->getContentSize().width, 960);
}

TEST_F(Zoom, APinchScalesTheContentWithinTheTokensLimits) {
    pane->setTouchDelegate(content);
    // The content size stays 960, which now counts as the size at scale 1.6, so the covering limit
    // becomes 1.6 x 480/960 = 0.8.
    content->setScaleX(1.6f);
    content->setScaleY(1.6f);
    fingers.down({{1, 100, 100}, {2, 200, 100}});
    ASSERT_TRUE(pane->isMultitouchActive());
    auto token = std::dynamic_pointer_cast<KTZoomableToken>(pane->token());
    ASSERT_TRUE(token);
    EXPECT_FLOAT_EQ(token->startZoomScale, 1.6f);
    EXPECT_FLOAT_EQ(token->minScale, 0.8f);
    fingers.move({{1, 75, 100}, {2, 225, 100}});  // 150 apart: 1.5 x 1.6 = 2.4, held at 2.0
    EXPECT_FLOAT_EQ(content->scaleX(), 2.0f);
    // The size follows the scale that was applied, not the one asked for: 960 x 2.0/1.6 = 1200.
    EXPECT_FLOAT_EQ(pane->getContentSize().width, 960 * 2.0f / 1.6f);
    fingers.move({{1, 125, 100}, {2, 175, 100}});  // 50 apart: 0.8
    EXPECT_FLOAT_EQ(content->scaleX(), 0.8f);
    sg::Point at = pane->scrollPosition();
    // The left limit is the larger x and the right limit the smaller, since scrolling right moves
    // the content towards negative x.
    EXPECT_LE(at.x, pane->scrollLeft());
    EXPECT_GE(at.x, pane->scrollRight());
    fingers.up({1, 2});
    EXPECT_FALSE(token->zooming);
}

TEST_F(Zoom, ASecondFingerTurnsASingleTouchIntoAGestureAfterAMeasuringMove) {
    pane->setTouchDelegate(log);
    fingers.down({{1, 100, 100}});
    EXPECT_TRUE(pane->singleTouchActive());
    fingers.down({{2, 200, 100}});
    EXPECT_EQ(take(), std::vector<std::string>{});
    // The midpoint of 100 and 210 is 155, and their distance of 110 becomes the base for later
    // ratios: 165/110 = 1.5 in the next move.
    fingers.move({{1, 100, 100}, {2, 210, 100}});  // the gesture starts and only measures
    EXPECT_EQ(take(), std::vector<std::string>{"start 155,100"});
    EXPECT_FALSE(pane->singleTouchActive());
    EXPECT_FLOAT_EQ(pane->touchDistance(), 110);
    fingers.move({{1, 100, 100}, {2, 265, 100}});
    EXPECT_EQ(take(), std::vector<std::string>{"move 1.5"});
    fingers.up({2});  // one finger: the end without a last move
    EXPECT_EQ(take(), std::vector<std::string>{"end"});
    fingers.up({1});
}

TEST_F(Zoom, LiftingBothFingersTogetherSendsALastMoveThenTheEnd) {
    pane->setTouchDelegate(log);
    fingers.down({{1, 100, 100}, {2, 200, 100}});
    // Both fingers landed in one event, so the gesture has already started with a base of 100 and
    // this first move reports 200/100 = 2.
    fingers.move({{1, 100, 100}, {2, 300, 100}});
    EXPECT_EQ(take(), (std::vector<std::string>{"start 150,100", "move 2"}));
    fingers.up({1, 2});
    EXPECT_EQ(take(), (std::vector<std::string>{"move 2", "end"}));

    log->answerToken = false;  // no token: no moves, no end
    fingers.down({{3, 100, 100}, {4, 200, 100}});
    fingers.move({{3, 100, 100}, {4, 300, 100}});
    fingers.up({3, 4});
    EXPECT_EQ(take(), std::vector<std::string>{"start 150,100"});
}

TEST_F(Zoom, GoingToAZoomClampsToTheLimits) {
    content->gotoZoomWithZoomScaleAndGotoOrigin(*pane, 5, true);
    EXPECT_FLOAT_EQ(content->scaleX(), 2.0f);
    EXPECT_FLOAT_EQ(pane->getContentSize().width, 1920);
    // The content is now 1920 wide at scale 2, which still gives 2 x 480/1920 = 0.5: the limit
    // does not drift with the current zoom.
    content->gotoMinZoomWithScalar(*pane, 1);
    EXPECT_FLOAT_EQ(content->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(pane->getContentSize().width, 480);
}

TEST_F(Zoom, MultitouchTargetsCountOnlyWhileTheScrollerIsActive) {
    auto& helper = KTMovieClipHelper::sharedHelper();
    fingers.down({{1, 100, 100}});
    ASSERT_FALSE(helper.scrollTargets().empty());
    EXPECT_FALSE(helper.hasActiveMultitouchTargets());
    helper.scrollerActive = true;
    EXPECT_TRUE(helper.hasActiveMultitouchTargets());
    // The flag is not reset by hand here; lifting the finger is enough to end the active state.
    fingers.up({1});
    EXPECT_FALSE(helper.hasActiveMultitouchTargets());

    auto plain = panetest::pane(true, true, 480, 320, {0, 0});
    // The multitouch pane has to go first, so that the finger reaches the plain one and a scroll
    // target of the other kind is tested.
    scene->removeChild(pane.get(), true);
    scene->addChild(plain);
    fingers.down({{2, 100, 100}});
    helper.scrollerActive = true;
    EXPECT_FALSE(helper.hasActiveMultitouchTargets());
    fingers.up({2});
}

}  // namespace

namespace {

// A pane as layouts describe one: its window hangs below its origin (the
// scene graph's y grows upwards, content lies at negative y), inside a
// screen whose root clip sits at the window's top edge.
struct LayoutZoom : widgettest::Fixture {
    std::shared_ptr<KTMovieClip> root = make<KTMovieClip>();
    std::shared_ptr<KTMultitouchMovieClip> pane = make<KTMultitouchMovieClip>();
    std::shared_ptr<KTZoomableMovieClip> content = make<KTZoomableMovieClip>();
    void SetUp() override {
        widgettest::Fixture::SetUp();
        pane->setCanScrollX(true);
        pane->setCanScrollY(true);
        pane->setScrollRect({{0, -320}, {480, 320}});
        pane->setScrollAutoSize(false);
        pane->addChildWithName(content, "content");
        KTScrollPane::forceScrollContentSize(*pane, {960, 960}, true);
        pane->setScrollEnabled(true);
        pane->setTouchDelegate(content);
        // Lifts the window, which spans y -320 to 0 in the pane, to 0 to 320 in the scene; its
        // centre is then (240, 160).
        root->setPosition({0, 320});
        root->setVisible(true);
        root->setMouseChildren(true);
        root->addChildWithName(pane, "map");
        scene->addChild(root);
    }
};

}  // namespace

TEST_F(LayoutZoom, APinchBringsThePointBetweenTheFingersToTheWindowsCentre) {
    const sg::Point centre(240, 160);  // of the pane's window, in the scene
    struct Case {
        const char* why;
        sg::Point scroll, fingerA, fingerB;
        sg::Point expected;  // where the content under the fingers ends up
    };
    // In the second case the content's top left corner cannot be pulled into the window, so the
    // point doubles its distance from that corner: 40 becomes 80 across, and 20 below the top edge
    // becomes 40, which is y = 280.
    const std::vector<Case> cases = {
        {"off centre, scrolled into the middle", {-200, -300}, {150, 100}, {250, 100}, centre},
        {"near the window's top left, scrolled to the origin", {0, -640}, {20, 300}, {60, 300}, {40 * 2, 300 - 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The previous case leaves scale 2 and a doubled size. Both are put back before the scroll
        // position is set, as the scroll range depends on the size.
        content->setScaleX(1);
        content->setScaleY(1);
        KTScrollPane::forceScrollContentSize(*pane, {960, 960}, true);
        pane->setScrollPosition(c.scroll);
        const sg::Point mid = (c.fingerA + c.fingerB) * 0.5f;
        // Kept in the content's own coordinates, so the same spot can be found again after the
        // zoom has moved and scaled it.
        const sg::Point under = content->convertToNodeSpace(mid);
        const float apart = c.fingerB.x - c.fingerA.x;
        fingers.down({{1, c.fingerA.x, c.fingerA.y}, {2, c.fingerB.x, c.fingerB.y}});
        ASSERT_TRUE(pane->isMultitouchActive());
        fingers.move({{1, mid.x - apart, mid.y}, {2, mid.x + apart, mid.y}});  // twice as far apart
        fingers.up({1, 2});
        ASSERT_FLOAT_EQ(content->scaleX(), 2);
        const sg::Point now = content->convertToWorldSpace(under);
        EXPECT_NEAR(now.x, c.expected.x, 0.5f);
        EXPECT_NEAR(now.y, c.expected.y, 0.5f);
    }
}
