// The rotary wheel: the angle map, the layout of the spokes, drags, flicks,
// coasting and settling, and the delegate's calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/widgets/KTRotaryClip.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Logs selections and scrolling changes in one list, so their order relative to each other can be
// checked too.
struct Recorder : KTRotaryClipDelegate {
    std::vector<std::string> calls;
    bool selectedClip(const KTMovieClipPtr& clip) override {
        // A null clip is logged as "none" instead of being dereferenced.
        calls.push_back("selected " + (clip ? clip->getName() : std::string("none")));
        return true;
    }
    void rotaryIsScrolling(KTRotaryClip&, bool scrolling) override {
        calls.push_back(scrolling ? "scrolling" : "still");
    }
};

struct Rotary : widgettest::Fixture {
    std::shared_ptr<KTRotaryClip> wheel;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    void SetUp() override {
        widgettest::Fixture::SetUp();
        wheel = make<KTRotaryClip>();
        wheel->setPosition({160, 240});
        scene->addChild(wheel);
        // The delegate is set before any spoke exists, because adding the first spoke already
        // reports a selection.
        wheel->setDelegate(recorder);
    }
    // The box starts at x = -20, so the art is centred on the spoke's own origin. It goes in
    // before the spoke joins the wheel, which then gets a spoke 40 high.
    KTMovieClipPtr spoke(const std::string& name) {
        auto c = std::make_shared<KTMovieClip>();
        c->addChildWithName(panetest::box(40, 40, {-20, 0}), "art");
        wheel->addChildWithName(c, name);
        return c;
    }
    // Returns the log and leaves it empty, so each check sees only the calls since the previous
    // one.
    std::vector<std::string> take() { return std::exchange(recorder->calls, {}); }
};

// The remainder keeps the sign of the input: 3.5 - 3.141593 = 0.358407, and -3.5 gives the same
// value negated. Angles smaller than pi pass unchanged.
TEST_F(Rotary, TheAngleIsKeptAsItsRemainderAfterPi) {
    for (auto [in, out] : {std::pair{3.5f, 0.358407f}, {-3.5f, -0.358407f}, {1.0f, 1.0f}}) {
        wheel->setCurrentAngle(in);
        EXPECT_NEAR(wheel->currentAngle(), out, 1e-6) << in;
    }
}

TEST_F(Rotary, ThreeSpokesLieAtPiAndThirdsAndTheOneAtPiIsInFocus) {
    auto a = spoke("a"), b = spoke("b"), c = spoke("c");
    ASSERT_EQ(wheel->carouselClips().size(), 3u);
    EXPECT_FLOAT_EQ(wheel->carouselClips()[0].first, kPi);
    EXPECT_NEAR(wheel->carouselClips()[1].first, kPi / 3, 1e-6);
    EXPECT_NEAR(wheel->carouselClips()[2].first, -kPi / 3, 1e-6);
    // A turn still running would move the wheel away from the angle set on the next line.
    wheel->stopAllActions();
    wheel->setCurrentAngle(0);
    EXPECT_FLOAT_EQ(a->scaleX(), 1);
    EXPECT_NEAR(a->position().x, 0, 1e-4);
    EXPECT_EQ(a->zOrder(), 200);
    EXPECT_NEAR(b->scaleX(), 0.4375, 1e-5);
    EXPECT_NEAR(b->position().x, 21.65, 1e-2);
    EXPECT_NEAR(c->position().x, -7.22, 1e-2);
    // The spoke shrinks to 0.4375 * 40 = 17.5 high, so it sinks by the missing 22.5.
    EXPECT_NEAR(b->position().y, -(40 - 0.4375 * 40), 1e-3);  // sunk by the lost height
    EXPECT_EQ(b->zOrder(), 143);
    EXPECT_EQ(wheel->currentClip(), a);
}

// A single spoke lies at 0, not at pi as the first of three does, and its selection is reported
// while it is being added.
TEST_F(Rotary, TheFirstSpokeIsSettledOnAndReportedOnce) {
    auto a = spoke("a");
    EXPECT_EQ(take(), std::vector<std::string>{"selected a"});
    ASSERT_EQ(wheel->carouselClips().size(), 1u);
    EXPECT_FLOAT_EQ(wheel->carouselClips()[0].first, 0);
    wheel->removeChildByName("nothing");
    EXPECT_EQ(wheel->clipCount(), 1);
    wheel->removeChildByName("a");
    EXPECT_EQ(wheel->clipCount(), 0);
    EXPECT_TRUE(wheel->carouselClips().empty());
    // Clears the running actions first, so the count below can only come from rotateLeft.
    wheel->stopAllActions();
    wheel->rotateLeft();  // no spoke: no step
    EXPECT_EQ(wheel->numberOfRunningActions(), 0u);
}

// Both cases release at the same velocity of 30 and differ only in travel. After 10 the velocity
// is dropped and one action turns the wheel a step; after 40 the velocity stays and no action runs
// until the wheel has slowed down.
TEST_F(Rotary, AQuickShortReleaseFlicksOneSpokeAndALongerOneCoasts) {
    spoke("a"), spoke("b"), spoke("c");
    run(0.5);
    take();
    struct Case {
        float travel;
        bool flick;
    };
    for (Case c : {Case{10, true}, Case{40, false}}) {
        SCOPED_TRACE(c.travel);
        wheel->stopAllActions();
        wheel->touchStartPosition = {100, 100};
        wheel->setSwiped(true);
        wheel->currentTouchPosition = {100 - c.travel, 100};
        wheel->velocity = 30;
        // This call is the release: it judges the positions and velocity set above, so they must
        // be in place before it.
        wheel->setSwiped(false);
        EXPECT_EQ(take(), (std::vector<std::string>{"scrolling", "still"}));
        EXPECT_FLOAT_EQ(wheel->velocity, c.flick ? 0 : 30);
        EXPECT_EQ(wheel->numberOfRunningActions(), c.flick ? 1u : 0u);
        run(1.0);
        EXPECT_FLOAT_EQ(wheel->velocity, 0);
        take();
    }
}

TEST_F(Rotary, AHorizontalDragSwipesAndTheWheelSettlesOnASpoke) {
    auto a = spoke("a"), b = spoke("b"), c = spoke("c");
    run(0.5);
    take();
    fingers.down({{1, 160, 240}});
    fingers.move({{1, 148, 241}});  // 12 left: swipe mode
    EXPECT_TRUE(wheel->swiped());
    EXPECT_FLOAT_EQ(wheel->velocity, 24);
    fingers.move({{1, 100, 241}});
    fingers.up({1});
    run(2.0);
    auto lines = take();
    // Stops the test here if the log is too short to index below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "scrolling");
    EXPECT_EQ(lines[1], "still");
    EXPECT_NE(wheel->currentClip(), a);  // turned away from the first spoke
    auto current = wheel->currentClip();
    float angle = 0;
    for (auto& [k, clip] : wheel->carouselClips())
        if (clip == current) angle = k;
    // Angles half a turn apart count as the same place, since the wheel keeps its angle as a
    // remainder after pi: a spoke at pi is in focus when the wheel is at 0. Taking the smaller of
    // d and pi - d also accepts a difference just below pi.
    double d = std::fmod(std::fabs(static_cast<double>(angle) - wheel->currentAngle()), M_PI);
    EXPECT_LT(std::min(d, M_PI - d), 1e-3);  // settled on it
}

TEST_F(Rotary, WithTwoSpokesBothStepsTurnToTheOther) {
    auto a = spoke("a"), b = spoke("b");
    run(0.5);
    ASSERT_EQ(wheel->currentClip(), a);
    wheel->rotateLeft();
    run(0.5);
    EXPECT_EQ(wheel->currentClip(), b);
    wheel->rotateRight();
    run(0.5);
    EXPECT_EQ(wheel->currentClip(), a);
}

// The selection is reported when the turn is asked for, not when it ends: "selected b" is there
// before the clock runs. A clip that is not on the wheel changes nothing.
TEST_F(Rotary, ScrollingToTheCurrentClipTurnsWithoutReportingIt) {
    auto a = spoke("a"), b = spoke("b"), c = spoke("c");
    run(0.5);
    take();
    wheel->scrollToClip(a);
    EXPECT_EQ(take(), std::vector<std::string>{});
    wheel->scrollToClip(b);
    EXPECT_EQ(take(), std::vector<std::string>{"selected b"});
    run(0.5);
    EXPECT_NEAR(wheel->currentAngle(), kPi / 3, 1e-4);
    wheel->scrollToClip(std::make_shared<KTMovieClip>());  // not a spoke
    EXPECT_EQ(wheel->currentClip(), b);
}

TEST_F(Rotary, ATurnEasesInAndOut) {
    auto a = spoke("a"), b = spoke("b"), c = spoke("c");
    run(0.5);
    // The shares below are measured from 0, so the wheel must be at rest there first.
    ASSERT_NEAR(wheel->currentAngle(), 0, 1e-6);
    wheel->scrollToClip(b);  // to pi/3 in a quarter of a second
    // Frames of 1/64 s (the first frame of each run passes no time): a
    // quarter into the turn it has come an eighth of the way, at three
    // quarters seven eighths.
    for (auto [seconds, share] : {std::pair{0.0625, 0.125}, {0.125, 0.875}}) {
        // Times add up over the loop: 0.0625 and then 0.125 more make 0.1875 of the 0.25 seconds.
        // The extra 1/64 pays for the first frame of each run. The shares fit a quadratic ease: 2
        // * 0.25 * 0.25 = 0.125, and 1 - 0.125 = 0.875.
        run(seconds + 1.0 / 64, 1.0 / 64);
        EXPECT_NEAR(wheel->currentAngle(), kPi / 3 * share, 1e-3) << seconds;
    }
}

// Children built from a definition get the same angles as spokes added by hand, in the order the
// definition lists them.
TEST_F(Rotary, EveryChildOfItsDefinitionBecomesASpoke) {
    auto library = lib("symbol wheel clip class=KTRotaryClip\n child a spoke\n child b spoke\n child c spoke\n"
                       "symbol spoke clip\n");
    auto built = std::dynamic_pointer_cast<KTRotaryClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        library->definitionForLinkName("wheel"), library, {0, 0}));
    // The cast yields null unless the factory built the class named in the symbol, so this checks
    // the type as well.
    ASSERT_TRUE(built);
    ASSERT_EQ(built->carouselClips().size(), 3u);
    EXPECT_FLOAT_EQ(built->carouselClips()[0].first, kPi);
    EXPECT_NEAR(built->carouselClips()[1].first, kPi / 3, 1e-6);
    EXPECT_NEAR(built->carouselClips()[2].first, -kPi / 3, 1e-6);
    EXPECT_EQ(built->carouselClips()[0].second, built->getChildByName("a"));
    EXPECT_TRUE(built->mouseEnabled());
}

}  // namespace
