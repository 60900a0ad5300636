// Injected touches on clips: listeners, the one tap per pressed clip, the
// click steps around the clips, highlighting and buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Scene.h"
#include "tests/framework/display/input/PaneFixture.h"

// Builds small clip trees, sends touches at points through the engine's dispatcher and checks
// which clip answers. TapLog is the listening target: each tap it hears becomes one string, the
// sender's instance name and the attached value, so comparing vectors checks who was tapped, with
// what and in which order. The Touches fixture holds one log per test and adds named clips and
// whole taps to the pane fixture. The press helper and the touch gate are reached without an
// instance, so a test that sets a gate clears it again before it goes on. Tree order is checked on
// bare nodes, without a scene.
class TapLog : public Object {
    XR_OBJECT(TapLog, Object)
public:
    std::vector<std::string> taps;
    // A sender that is not a KTMovieClip is logged as "?", and a listener attached without a value
    // leaves nothing after the colon, so a plain tap on "button" reads "button:".
    void tapped(const Value& sender, const Value& params) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject());
        taps.push_back((clip ? clip->instanceName() : std::string("?")) + ":" + params.stringValue());
    }
};
// Listeners name their handler by this string when they attach, so renaming it here means changing
// it in the tests too; a string that matches no handler is refused.
XR_HANDLERS(TapLog, XR_HANDLER("tapped:params:", tapped));

namespace {

using panetest::clipAt;

// A new fixture object is made for each test, so the log starts empty. Within a test it keeps
// growing, and loops over several cases clear it themselves.
struct Touches : panetest::Fixture {
    std::shared_ptr<TapLog> log = std::make_shared<TapLog>();

    // Hides the base fixture's add, which takes any node. This one also sets the instance name,
    // which the log prints and the touch gates compare.
    void add(const std::shared_ptr<KTMovieClip>& parent, const std::shared_ptr<KTMovieClip>& child,
             const std::string& name, int z = 0) {
        parent->addChildWithNameZ(child, name, z);
        child->setInstanceName(name);
    }
    // The same touch object goes down and comes up, so both halves carry one identity. Points are
    // measured from the bottom left.
    void tap(float x, float y) {
        auto t = touchAt(x, y);
        down(t);
        up(t);
    }
};

}  // namespace

TEST_F(Touches, ListenersAreKeptOncePerTargetAndHandler) {
    auto c = clipAt(0, 0, 10, 10);
    EXPECT_TRUE(KTClipEvents::attachEventListener(*c, "ON_CLICK", log, "tapped:params:", Value("a")));
    // The attached value is not part of a listener's identity: same event, target and handler is a
    // duplicate even though "a" is absent here.
    EXPECT_FALSE(KTClipEvents::attachEventListener(*c, "ON_CLICK", log, "tapped:params:"));
    EXPECT_TRUE(KTClipEvents::attachEventListener(*c, "ON_DOWN", log, "tapped:params:"));
    // A misspelt handler is refused at once, not at the first tap.
    EXPECT_FALSE(KTClipEvents::attachEventListener(*c, "ON_RELEASE", log, "taped:params:"));
    // The refused attach must not leave an empty entry behind for the event type.
    EXPECT_FALSE(KTClipEvents::hasEventType(*c, "ON_RELEASE"));
    EXPECT_TRUE(KTClipEvents::hasEventListener(*c, "ON_CLICK", log.get(), "tapped:params:"));
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*c, "ON_CLICK", "tapped:params:", Value("a")));
    // Unlike the duplicate check on attaching, this lookup does compare the value, so "b" finds
    // nothing.
    EXPECT_FALSE(KTClipEvents::hasEventSelector(*c, "ON_CLICK", "tapped:params:", Value("b")));
    EXPECT_TRUE(KTClipEvents::removeEventListener(*c, "ON_DOWN", log.get(), "tapped:params:"));
    EXPECT_FALSE(KTClipEvents::removeEventListener(*c, "ON_DOWN", log.get(), "tapped:params:"));
    EXPECT_TRUE(KTClipEvents::removeAllEventListeners(*c));
    EXPECT_FALSE(KTClipEvents::hasListeners(*c));
    // Removal reports whether there was anything to remove, so a second call answers false.
    EXPECT_FALSE(KTClipEvents::removeAllEventListeners(*c));
    // The clip answers the handler that touch overrides attach.
    KTClipEvents::setTouchOverrides(c, true);
    EXPECT_TRUE(KTClipEvents::touchOverrides(*c));
}

TEST_F(Touches, OneTapRunsOneListenerOfTheTopmostPressedClip) {
    // Parents register before their children when they enter the scene; a
    // listener attached to the parent afterwards registers it after them.
    for (bool parentListensLate : {false, true}) {
        SCOPED_TRACE(parentListensLate ? "parent listens after its button" : "parent listens first");
        log->taps.clear();
        auto root = clipAt(0, 0, 200, 200);
        root->setInstanceName("root");
        auto button = clipAt(50, 50, 40, 40);
        add(root, button, "button", 1);
        scene->addChild(root);
        // A second target is needed because the same target and handler would be refused as a
        // duplicate on the button.
        auto other = std::make_shared<TapLog>();
        if (!parentListensLate) KTClipEvents::attachEventListener(*root, "ON_CLICK", log, "tapped:params:", Value("root"));
        KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:", Value("first"));
        KTClipEvents::attachEventListener(*button, "ON_CLICK", other, "tapped:params:", Value("second"));
        if (parentListensLate) KTClipEvents::attachEventListener(*root, "ON_CLICK", log, "tapped:params:", Value("root"));
        // Both clips sit at the same dispatcher priority although the button has the higher z, so
        // priority alone cannot decide which of them gets the tap.
        EXPECT_EQ(button->handlerPriority(), 1);
        EXPECT_EQ(root->handlerPriority(), 1);

        tap(60, 60);  // on the button, inside the listening root too: one of the button's listeners
        std::vector<std::string> all = log->taps;
        all.insert(all.end(), other->taps.begin(), other->taps.end());
        ASSERT_EQ(all.size(), 1u);
        // Which of the two listeners runs is left open; only that exactly one does is fixed.
        EXPECT_TRUE(all[0] == "button:first" || all[0] == "button:second") << all[0];
        log->taps.clear();
        other->taps.clear();
        tap(10, 10);  // on the root only
        EXPECT_EQ(log->taps, (std::vector<std::string>{"root:root"}));
        tap(300, 300);  // outside everything
        EXPECT_EQ(log->taps.size(), 1u);
        EXPECT_TRUE(other->taps.empty());
        EXPECT_FALSE(KTMovieClipHelper::sharedHelper().hasActiveTouches());
        // Without this the clips of the first round would still lie under the taps of the second.
        root->removeFromParentAndCleanup(true);
    }
}

TEST_F(Touches, AClipTheGuidedFlowShutsOutLeavesTheTapToTheClipBeneath) {
    auto root = clipAt(0, 0, 200, 200);
    root->setInstanceName("root");
    auto button = clipAt(50, 50, 40, 40);
    add(root, button, "button", 1);
    scene->addChild(root);
    KTClipEvents::attachEventListener(*root, "ON_CLICK", log, "tapped:params:", Value("root"));
    KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:", Value("button"));
    // The gate answers false for the button only, so the press must fall through to the root,
    // which contains the same point.
    KTClipEvents::setTouchGate([](KTMovieClip& c) { return c.instanceName() != "button"; });
    tap(60, 60);
    // Cleared before the checks, so that the next tap runs ungated and no later test inherits the
    // gate.
    KTClipEvents::setTouchGate(nullptr);
    EXPECT_EQ(log->taps, (std::vector<std::string>{"root:root"}));
    tap(60, 60);  // the gate gone, the button has it again
    EXPECT_EQ(log->taps, (std::vector<std::string>{"root:root", "button:button"}));
}

TEST_F(Touches, ASwallowingParentLeavesItsButtonsTheirTaps) {
    auto panel = clipAt(0, 0, 200, 200);
    panel->setInstanceName("panel");
    auto button = clipAt(50, 50, 40, 40);
    add(panel, button, "button", 1);
    scene->addChild(panel);
    KTClipEvents::setTouchOverrides(panel, true);  // the panel registers first
    KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:", Value("ok"));
    EXPECT_TRUE(KTClipEvents::touchOverrides(*panel));
    EXPECT_TRUE(panel->respondsTo("dummyTouchOverrideMethod"));

    tap(60, 60);
    EXPECT_EQ(log->taps, (std::vector<std::string>{"button:ok"}));
    // The point is inside the panel but outside the button, which covers 50 to 90 on both axes.
    tap(10, 10);  // swallowed by the panel: nothing runs, nothing complains
    EXPECT_EQ(log->taps.size(), 1u);
    KTClipEvents::setTouchOverrides(panel, false);
    EXPECT_FALSE(KTClipEvents::touchOverrides(*panel));
    // With neither overrides nor listeners left, the panel reads -1 instead of the 1 of a
    // listening clip.
    EXPECT_EQ(panel->handlerPriority(), -1);
}

TEST_F(Touches, PressHighlightsAndReleaseRestores) {
    auto root = clipAt(0, 0, 200, 200);
    scene->addChild(root);
    auto button = clipAt(0, 0, 50, 50);
    add(root, button, "button");
    // The offset must be in place before the press, which copies it to the clip's colour offset
    // until the release.
    button->setHighlightColorOffset({60, 60, 60, 0});
    KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:");
    auto t = touchAt(10, 10);
    down(t);
    EXPECT_EQ(button->colorOffset(), (sg::Color4B{60, 60, 60, 0}));
    up(t);
    EXPECT_EQ(button->colorOffset(), (sg::Color4B{0, 0, 0, 0}));
    EXPECT_EQ(log->taps, (std::vector<std::string>{"button:"}));
}

TEST_F(Touches, RefusedClipsTakeNoTouch) {
    struct Case {
        const char* name;
        std::function<void(KTMovieClip& parent, KTMovieClip& clip)> setup;
    };
    const Case cases[] = {
        {"faint", [](KTMovieClip&, KTMovieClip& c) { c.setOpacity(25); }},
        {"flat", [](KTMovieClip&, KTMovieClip& c) { c.setScaleX(0); }},
        {"parent without mouseChildren", [](KTMovieClip& p, KTMovieClip&) { p.setMouseChildren(false); }},
        {"not mouseEnabled", [](KTMovieClip&, KTMovieClip& c) { c.setMouseEnabled(false); }},
        {"shut out by the guided flow",
         [](KTMovieClip&, KTMovieClip&) {
             KTClipEvents::setTouchGate([](KTMovieClip& c) { return c.instanceName() != "clip"; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the clips of the previous case, whose setup would otherwise stay in the scene.
        scene->removeAllChildrenWithCleanup(true);
        log->taps.clear();
        auto parent = clipAt(0, 0, 100, 100);
        scene->addChild(parent);
        auto clip = clipAt(0, 0, 50, 50);
        add(parent, clip, "clip");
        KTClipEvents::attachEventListener(*clip, "ON_CLICK", log, "tapped:params:");
        // Runs after the listener is attached, so a clip that already listens must still be
        // refused when the touch comes.
        c.setup(*parent, *clip);
        tap(10, 10);
        // Only the last case sets a gate, but clearing it after each one keeps the cases
        // independent of their order.
        KTClipEvents::setTouchGate(nullptr);
        EXPECT_TRUE(log->taps.empty());
    }
    // A tree without a scene at its top never takes touches.
    auto lonely = clipAt(0, 0, 50, 50);
    // This top is never added to the scene, so the walk up from the clip ends at a plain clip and
    // the answer is false.
    auto top = std::make_shared<KTMovieClip>();
    add(top, lonely, "lonely");
    KTClipEvents::attachEventListener(*lonely, "ON_CLICK", log, "tapped:params:");
    EXPECT_FALSE(KTClipEvents::parentMouseChildrenIsSet(lonely.get()));
}

TEST_F(Touches, ASecondFingerStartsNoNewPress) {
    auto root = clipAt(0, 0, 200, 200);
    scene->addChild(root);
    auto a = clipAt(0, 0, 50, 50), b = clipAt(100, 100, 50, 50);
    add(root, a, "a");
    add(root, b, "b");
    for (auto& c : {a, b}) KTClipEvents::attachEventListener(*c, "ON_CLICK", log, "tapped:params:");
    auto first = touchAt(10, 10);
    down(first);
    auto& helper = KTMovieClipHelper::sharedHelper();
    // Asserted rather than expected, because the next line dereferences it.
    ASSERT_NE(helper.lastPressTarget, nullptr);
    EXPECT_EQ(helper.lastPressTarget->object, a);
    // This point is inside b, so b would be pressed if the first finger were not still down.
    auto second = touchAt(110, 110);
    down(second);
    EXPECT_EQ(helper.lastPressTarget->object, a);
    EXPECT_EQ(b->colorOffset(), (sg::Color4B{0, 0, 0, 0}));
    up(second);
    up(first);
    // The second finger was lifted first, and both must be forgotten for the count to return to
    // zero.
    EXPECT_EQ(helper.activeTouchesCount(), 0u);
}

TEST_F(Touches, ClickStepsSurroundTheClipsInPriorityOrder) {
    auto& d = sg::Director::shared().touchDispatcher();
    auto& helper = KTMovieClipHelper::sharedHelper();
    for (auto* step : {helper.preClickHelper.get(), helper.midClickHelper.get(), helper.postClickHelper.get(),
                       helper.clearClickHelper.get()})
        EXPECT_TRUE(d.isRegistered(step));
    // Observers between the steps see the state each step leaves.
    struct Probe : sg::StandardTouchDelegate {
        // Set by the test before the probe is registered, since the overrides call them without
        // checking for empty functions.
        std::function<void()> began, ended;
        void touchesBegan(const sg::TouchSet&, const sg::TouchEvent*) override { began(); }
        void touchesEnded(const sg::TouchSet&, const sg::TouchEvent*) override { ended(); }
    };
    auto root = clipAt(0, 0, 100, 100);
    root->setInstanceName("root");
    scene->addChild(root);
    KTClipEvents::attachEventListener(*root, "ON_CLICK", log, "tapped:params:");
    std::vector<std::string> seen;
    auto afterClips = std::make_shared<Probe>();  // between the clips (1) and the mid step (9998)
    afterClips->began = [&] {
        seen.push_back("active " + std::to_string(helper.activeTouchesCount()) + " pressed " +
                       std::to_string(helper.hasActivePressTargets()));
    };
    afterClips->ended = [&] { seen.push_back("taps " + std::to_string(log->taps.size())); };
    auto afterAll = std::make_shared<Probe>();  // after the clear step (10000)
    afterAll->began = [&] { seen.push_back("chosen " + std::to_string(helper.lastPressTarget != nullptr)); };
    afterAll->ended = [&] {
        seen.push_back("taps " + std::to_string(log->taps.size()) + " reset " +
                       std::to_string(!helper.hasActiveTouches()));
    };
    // Lower priorities are called first, so 5000 falls after the clips and 10001 after the last
    // click step.
    d.addStandardDelegate(afterClips, 5000);
    d.addStandardDelegate(afterAll, 10001);
    tap(10, 10);
    // The first two entries come from the press, the last two from the release. At 5000 the
    // release has run no listener yet ("taps 0"), and by 10001 one has run and the touches are
    // cleared: the tap comes from the later steps, not from the clip's own turn.
    EXPECT_EQ(seen, (std::vector<std::string>{"active 1 pressed 1", "chosen 1", "taps 0", "taps 1 reset 1"}));
    // The probes' functions refer to locals of this test, so they must leave the shared dispatcher
    // before it returns.
    d.removeDelegate(afterClips.get());
    d.removeDelegate(afterAll.get());
}

TEST_F(Touches, ButtonsPressHighlightClickAndComeBackUp) {
    auto root = clipAt(0, 0, 200, 200);
    scene->addChild(root);
    // The local named up hides the fixture's method, so the calls below are written Touches::up
    // and Touches::down.
    auto up = std::make_shared<sg::Node>(), over = std::make_shared<sg::Node>(), downNode = std::make_shared<sg::Node>();
    auto button = KTButton::buttonWithUpNodeOverNodeAndDownNode(up, over, downNode);
    // The three nodes are bare and have no size, so the touch area is set by hand.
    kt::setBounds(button.get(), CGBBox{{0, 0}, {40, 40}});
    add(root, button, "button");
    KTClipEvents::attachEventListener(*button, "ON_CLICK", log, "tapped:params:");
    // State 1 shows the up node, 2 the over node while pressed, and 3 the down node after the
    // release.
    EXPECT_EQ(button->state(), 1);
    EXPECT_TRUE(up->isVisible());
    EXPECT_FALSE(over->isVisible());
    auto t = touchAt(5, 5);
    Touches::down(t);
    EXPECT_EQ(button->state(), 2);
    EXPECT_TRUE(over->isVisible());
    EXPECT_FALSE(up->isVisible());
    Touches::up(t);
    EXPECT_EQ(log->taps.size(), 1u);
    EXPECT_EQ(button->state(), 3);
    EXPECT_TRUE(downNode->isVisible());
    // The button returns to its up look through frame time, not through the touch, so the scene
    // has to be drawn.
    sg::Director::shared().drawScene(1.0f / 30);
    sg::Director::shared().drawScene(1.0f / 30);
    EXPECT_EQ(button->state(), 1);

    // The down look lasts one frame: 1/30 s on a phone, 1/60 s on a tablet or
    // a double-density screen.
    struct Frame {
        bool tablet;
        float scale, seconds;
    };
    for (const Frame& f : {Frame{false, 1, 1.f / 30}, Frame{true, 1, 1.f / 60}, Frame{false, 2, 1.f / 60}}) {
        SCOPED_TRACE(testing::Message() << "tablet " << f.tablet << ", scale " << f.scale);
        tablet(f.tablet);
        sg::Director::shared().setContentScaleFactor(f.scale);
        auto press = touchAt(5, 5);
        Touches::down(press);
        Touches::up(press);
        ASSERT_EQ(button->state(), 3);
        // The two draws add up to 1.01 frames. On a phone at scale 1 that is 33.0 ms, still down,
        // then about 33.7 ms, up again; on a tablet 16.5 ms and about 16.8 ms.
        sg::Director::shared().drawScene(f.seconds * 0.99f);
        EXPECT_EQ(button->state(), 3) << "still down just short of its frame";
        sg::Director::shared().drawScene(f.seconds * 0.02f);
        EXPECT_EQ(button->state(), 1);
    }
    // Back to the scale the fixture starts with, before the touches below are converted.
    sg::Director::shared().setContentScaleFactor(1);

    // With only an up node it stays visible and shows the highlight while pressed.
    auto plain = KTButton::buttonWithUpNodeOverNodeAndDownNode(std::make_shared<sg::Node>(), nullptr, nullptr);
    kt::setBounds(plain.get(), CGBBox{{0, 0}, {40, 40}});
    // Moved clear of the first button's 40 by 40 box, so the touch at (110, 110) lands on this one
    // alone.
    plain->setPosition({100, 100});
    add(root, plain, "plain");
    KTClipEvents::attachEventListener(*plain, "ON_CLICK", log, "tapped:params:");
    auto t2 = touchAt(110, 110);
    Touches::down(t2);
    EXPECT_TRUE(plain->upNode()->isVisible());
    EXPECT_EQ(plain->colorOffset(), plain->highlightColorOffset());
    Touches::up(t2);
    EXPECT_TRUE(plain->upNode()->isVisible());
    EXPECT_EQ(plain->colorOffset(), plain->defaultColorOffset());
}

TEST(TreeZ, OrdersAndPrioritiesFollowThePlaceInTheTree) {
    auto root = std::make_shared<sg::Node>();
    auto a = std::make_shared<sg::Node>(), b = std::make_shared<sg::Node>(), a1 = std::make_shared<sg::Node>();
    root->addChild(a, 1);
    root->addChild(b, 2);
    a->addChild(a1, 5);
    auto za = KTTreeZ::treeZWithNode(a.get()), zb = KTTreeZ::treeZWithNode(b.get()),
         za1 = KTTreeZ::treeZWithNode(a1.get());
    // The list runs from the root down to the node: root 0, a 1, a1 5.
    EXPECT_EQ(za1->zList(), (std::vector<int>{0, 1, 5}));
    // The first level where the lists differ decides: b's 2 beats a's 1, and the 5 of a1 further
    // down does not count.
    EXPECT_TRUE(zb->hasGreaterZThan(*za1));
    EXPECT_FALSE(za1->hasGreaterZThan(*zb));
    EXPECT_FALSE(za->hasGreaterZThan(*za1));  // ancestor and descendant are never ordered
    EXPECT_FALSE(za1->hasGreaterZThan(*za));
    // max - (1 x 0 + 2 x 1 + 4 x 5) = 9997 - 22
    EXPECT_EQ(za1->priorityBetweenMinAndMax(2, 9997), 9975);
    auto deep = std::make_shared<sg::Node>();
    a1->addChild(deep, 100000);
    // The z of 100000 has weight 8, so the sum is 800022 and the result would be far below zero;
    // it is held at the minimum, 2. The range 2 to 9997 lies between the clips at 1 and the mid
    // click step at 9998.
    EXPECT_EQ(KTTreeZ::treeZWithNode(deep.get())->priorityBetweenMinAndMax(2, 9997), 2);
}

TEST_F(Touches, AMaskedClipTakesTouchesOnlyInsideItsMask) {
    auto root = clipAt(0, 0, 200, 200);
    scene->addChild(root);
    auto masked = clipAt(0, 0, 100, 100);
    auto inner = clipAt(0, 0, 100, 100);  // built with the content, before it is masked
    add(masked, inner, "inner", 1);
    add(root, masked, "content");
    // The mask is given by name, and no clip of that name exists yet; it is found once one is
    // added.
    masked->setIsMaskedBy("window");
    EXPECT_TRUE(inner->masked());
    auto late = clipAt(60, 60, 40, 40);  // added to the masked content afterwards
    add(masked, late, "late", 2);
    EXPECT_TRUE(late->masked());
    // All three listen, so a tap that got past the mask on any of them would show in the log.
    for (auto& c : {masked, inner, late})
        KTClipEvents::attachEventListener(*c, "ON_CLICK", log, "tapped:params:");
    tap(10, 10);  // the mask is missing: hidden everywhere
    tap(70, 70);
    EXPECT_TRUE(log->taps.empty());
    // Covers 20 to 50 on both axes, so the late clip, which starts at 60, stays wholly outside it.
    auto window = clipAt(20, 20, 30, 30);
    add(root, window, "window");
    tap(10, 10);  // outside the mask's box
    tap(70, 70);
    EXPECT_TRUE(log->taps.empty());
    // Inside the mask both the content and its child contain the point, and the child on top takes
    // the tap. The window has no listener and does not get in the way.
    tap(30, 30);
    EXPECT_EQ(log->taps, (std::vector<std::string>{"inner:"}));
}
