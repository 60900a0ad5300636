// The shell's overlay: eased clips, touches through the dispatcher, the
// fixed steps of the guide, dimming and the lock, and the guided-flow
// reticles, help bubbles and block panels.

#include <cmath>

#include "PersistentFixture.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/shell/XRUserInterface.h"
#include "game/shell/XRWidgets.h"
#include "platform/scenegraph/Director.h"
#include "platform/services/Motion.h"

using namespace shelltest;

// ---- eased clip ------------------------------------------------------------------------------------

TEST(LerpClip, EasesByItsDivisorsWithOpacityStepsHeldAndTurnsTheShortWay) {
    // The expected values fit a default position divisor of 5: a step covers 100 / 5 = 20, and the
    // next one 80 / 5 = 16, which gives 36.
    XRLerpClip clip;
    clip.init();
    clip.setTargetPosition({100, 0});
    clip.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(clip.mVirtualPosition.x, 20);  // 80 away
    clip.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(clip.mVirtualPosition.x, 36);  // 64 away

    XRLerpClip fade;
    fade.init();
    fade.setOpacity(0);
    // Takes the node's opacity of 0 as the starting point of the easing. The 13 steps of 15 below
    // then end at 195.
    fade.initLerpValues();
    fade.setTargetOpacity(255);
    for (int i = 0; i < 13; ++i) fade.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(fade.mVirtualOpacity, 195);  // +15 a step
    fade.lerpTowardsTargets();
    // With 60 left to go, a fifth of the distance is 12, which is under the limit of 15 for a
    // rising step.
    EXPECT_FLOAT_EQ(fade.mVirtualOpacity, 195 + 12);
    // Written directly to jump the eased value to full. Falling has a larger limit than rising: a
    // fifth of 255 would be 51, but the step is held at 50.
    fade.mVirtualOpacity = 255;
    fade.setTargetOpacity(0);
    fade.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(fade.mVirtualOpacity, 255 - 50);

    XRLerpClip turn;
    turn.init();
    turn.mVirtualRotation = -170;
    turn.setTargetRotation(170);
    // A divisor of 1 covers the whole distance in one step. The short way from -170 to 170 is 20
    // degrees down through 180, and the result is stored as 170, not -190.
    turn.setDivisorRotation(1);
    turn.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(turn.mVirtualRotation, 170);
    turn.mVirtualRotation = -170;
    turn.setDivisorRotation(2);
    turn.lerpTowardsTargets();
    EXPECT_FLOAT_EQ(turn.mVirtualRotation, 180);  // from 190, half of the 20 degrees

    // Targets are brought into the range from -180 to 180, where 180 itself is kept: 540 - 360 =
    // 180, -200 + 360 = 160 and 181 - 360 = -179.
    for (const auto& [given, stored] : {std::pair{540.f, 180.f}, {-200.f, 160.f}, {181.f, -179.f}}) {
        turn.setTargetRotation(given);
        EXPECT_FLOAT_EQ(turn.getTargetRotation(), stored) << given;
    }
}

TEST(LerpClip, WritesTheNodeOnlyPastItsThresholds) {
    XRLerpClip clip;
    clip.init();
    // The position threshold lies between this 0.009, which the node never sees, and the 0.011
    // tried next.
    clip.mVirtualPosition = {0.009f, 0};
    clip.applyVirtualUpdates();
    EXPECT_EQ(clip.position().x, 0);
    clip.mVirtualPosition = {0.011f, 0};
    clip.applyVirtualUpdates();
    EXPECT_FLOAT_EQ(clip.position().x, 0.011f);
    // The node holds whole opacities, so 127.6 is rounded to 128 and not cut to 127.
    clip.mVirtualOpacity = 127.6f;
    clip.applyVirtualUpdates();
    EXPECT_EQ(clip.opacity(), 128);

    // Settled: a hundred frames change nothing on the node.
    clip.setTargetPosition({40, -20});
    clip.setTargetOpacity(90);
    // Easing only nears its target, so many steps are run until what is left of the distance falls
    // under the thresholds.
    for (int i = 0; i < 400; ++i) {
        clip.lerpTowardsTargets();
        clip.applyVirtualUpdates();
    }
    const sg::Point at = clip.position();
    clip.setPosition(at);  // the node's own value, exactly
    for (int i = 0; i < 100; ++i) {
        clip.lerpTowardsTargets();
        clip.applyVirtualUpdates();
    }
    // Compared without a tolerance on purpose: a single write of the remaining difference would
    // show here.
    EXPECT_EQ(clip.position(), at);
    EXPECT_EQ(clip.opacity(), 90);
}

// ---- the overlay -------------------------------------------------------------------------------------

namespace {

// Runs the persistent shell's overlay with time under the test's control. Touches go through the
// shared dispatcher as real ones would, and steps() moves the overlay on by fixed steps.
class OverlayTest : public PersistentTest {
protected:
    void SetUp() override {
        PersistentTest::SetUp();
        ui = shell->userInterface();
        ASSERT_TRUE(ui);
        // The run loop's frames stay still: the tests step the overlay themselves.
        RunLoop::main().setFrameInterval(1000);
        // Drops any frame time carried over from the set-up, which would otherwise shift the step
        // count of the first test call.
        ui->mUpdateTime = 0;
    }
    void TearDown() override {
        // The dispatcher, the debug variables and the motion device are shared by all tests, so
        // fingers still down, flags and injected devices are cleared here.
        sg::TouchDispatcher::shared().touchesCancelled(down_, nullptr);
        KTDebugManager::debugManager().reset();
        svc::MotionDevice::setCurrent(nullptr);
        // Gives up the test's own hold on the overlay before the base fixture takes the shell
        // down.
        ui.reset();
        PersistentTest::TearDown();
    }

    // A touch at a point of the overlay's own space.
    sg::TouchPtr touch(intptr_t id, sg::Point at) {
        // Tests speak in overlay coordinates while the dispatcher expects view coordinates, so the
        // point goes through world space.
        const sg::Point view = sg::Director::shared().convertToUI(ui->convertToWorldSpace(at));
        for (auto& t : down_)
            if (t->id() == id) {
                // A finger already down keeps its touch object and is only moved, so the
                // dispatcher recognises it as the same finger.
                t->moveTo(view, 0);
                return t;
            }
        auto t = std::make_shared<sg::Touch>(id, view);
        down_.push_back(t);
        return t;
    }
    void press(intptr_t id, sg::Point at) { sg::TouchDispatcher::shared().touchesBegan({touch(id, at)}, nullptr); }
    void move(intptr_t id, sg::Point at) { sg::TouchDispatcher::shared().touchesMoved({touch(id, at)}, nullptr); }
    void lift(intptr_t id) {
        auto found = std::find_if(down_.begin(), down_.end(), [&](const auto& t) { return t->id() == id; });
        // Lifting a finger that is not down does nothing.
        if (found == down_.end()) return;
        auto t = *found;
        // Taken out before the end is dispatched, so TearDown does not cancel a touch that has
        // already ended.
        down_.erase(found);
        sg::TouchDispatcher::shared().touchesEnded({t}, nullptr);
    }
    // n fixed steps.
    void steps(int n) {
        // A fixed step is 0.02, and the small margin keeps rounding from leaving a call just short
        // of one. The margins add up as carried time, which is why it is zeroed afterwards.
        for (int i = 0; i < n; ++i) ui->updateGlobalTouches(0.0201f);
        ui->mUpdateTime = 0;
    }

    std::shared_ptr<XRUserInterface> ui;
    sg::TouchSet down_;
};

void expectPoint(sg::Point got, sg::Point want, float tolerance = 0.01f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
}

}  // namespace

TEST_F(OverlayTest, SetUpPlacesTheGuideBehindTheBarsAndListensToEveryTouch) {
    auto guide = ui->belwinClip();
    ASSERT_TRUE(guide);
    EXPECT_EQ(ui->getChildByName("belwin"), guide);
    EXPECT_EQ(guide->zOrder(), -1);
    EXPECT_EQ(guide->opacity(), 0);
    expectPoint(guide->position(), {800, -300});
    EXPECT_FLOAT_EQ(guide->scaleX(), 0.05f);
    // The cast picks the delegate base of the overlay, whose address can differ from that of the
    // whole object. The user-flow check below needs its own cast for the same reason.
    EXPECT_TRUE(sg::TouchDispatcher::shared().isRegistered(static_cast<sg::StandardTouchDelegate*>(ui.get())));
    EXPECT_EQ(KTUserFlow::userFlow()->mUserFlowDelegate().get(), static_cast<KTUserFlowDelegate*>(ui.get()));
    // It flies in towards its resting point, grows and fades in.
    steps(200);
    expectPoint(guide->position(), {210, -268}, 0.5f);
    EXPECT_NEAR(guide->scaleX(), 0.25f, 0.001f);
    // The guide alpha at scale 0.25 is 25; the scale only nears 0.25 from below.
    EXPECT_NEAR(guide->opacity(), 25, 1);
    EXPECT_EQ(shell->userInterface()->listenersOwner(), shell);
}

TEST_F(OverlayTest, FingersSetThePointAndThePinchWhileLoadingAndTheLockIgnoreThem) {
    press(1, {0, 0});
    expectPoint(ui->mUpdatePosition, {0, 0});
    press(2, {100, 0});
    // With two fingers the point is their middle, (0 + 100) / 2 = 50, and the starting distance is
    // how far each finger is from it on average.
    expectPoint(ui->mUpdatePosition, {50, 0});
    EXPECT_FLOAT_EQ(ui->mStartAvgDist, 50);
    move(1, {-50, 0});
    move(2, {150, 0});
    // The middle is still 50 but each finger is now 100 away, twice the start, so the resting
    // scale of 0.25 doubles to 0.5.
    EXPECT_FLOAT_EQ(ui->mTouchDistScale, 0.5f);
    EXPECT_TRUE(ui->isTouchActive());
    EXPECT_EQ(ui->mMaxTouchActive, 2u);
    // Lifting one: the point follows the other, the pinch target rests.
    lift(1);
    expectPoint(ui->mUpdatePosition, {150, 0});
    EXPECT_FLOAT_EQ(ui->mTouchDistScale, 0.25f);
    // Read after the first finger has left, so the flip checked below belongs to the last one
    // lifting.
    const bool spin = ui->mRotatePositive;
    move(2, {120, -40});
    lift(2);
    expectPoint(ui->mUpdatePosition, {120, -40});
    EXPECT_EQ(ui->mRotatePositive, !spin);
    EXPECT_FALSE(ui->isTouchActive());

    // While loading, touches count but do not lead the guide.
    ui->activateLoadingBehavior();
    // Loading sets its own size for the guide, between the resting 0.25 and the pinched 0.5 seen
    // above.
    EXPECT_FLOAT_EQ(ui->mTouchDistScale, 0.4f);
    press(3, {10, -10});
    EXPECT_EQ(ui->touchCount(), 1u);
    expectPoint(ui->mUpdatePosition, {120, -40});
    // Its end re-evaluates the finger still down.
    ui->deactivateLoadingBehavior();
    expectPoint(ui->mUpdatePosition, {10, -10});
    EXPECT_FLOAT_EQ(ui->mTouchDistScale, 0.25f);

    // The lock ends every touch and keeps ending them.
    ui->setLockBehaviorEnabled(true);
    // Finger 3 is still down at this point, so the count drops because of the lock and not because
    // of a lift.
    EXPECT_EQ(ui->touchCount(), 0u);
    EXPECT_FALSE(ui->isTouchActive());
    press(4, {60, -60});
    EXPECT_EQ(ui->touchCount(), 0u);
    // The refused press leaves the point where finger 3 had put it.
    expectPoint(ui->mUpdatePosition, {10, -10});
}

TEST_F(OverlayTest, APinchEndingLargeOpensTheLocalisationScreenOnlyWithTheCheatFlag) {
    for (bool cheat : {false, true}) {
        KTDebugManager::debugManager().setDebugVariableWithValue("cheat_menu", Value(cheat));
        // Emptied in each round, so a request made in one does not count in the other.
        factory->asked.clear();
        // No steps run here, so the enlarged guide a pinch would leave behind is set by hand
        // before the fingers lift.
        ui->mVirtualScaleX = 0.5f;
        press(1, {0, 0});
        press(2, {100, 0});
        lift(1);
        lift(2);
        EXPECT_EQ(factory->askedIds(), cheat ? std::vector<std::string>{"XRLocalizeTestLayer"} : std::vector<std::string>{})
            << cheat;
    }
}

TEST_F(OverlayTest, FixedStepsCarryTheRestOfTheFrameTime) {
    ui->mVirtualPosition = {0, 0};
    ui->mUpdatePosition = {120, 0};
    // 0.05 holds two steps of 0.02, and the remaining 0.01 waits for the next call.
    ui->updateGlobalTouches(0.05f);
    EXPECT_NEAR(ui->mUpdateTime, 0.01f, 1e-5f);
    // Two steps of a twelfth of the remaining distance.
    EXPECT_NEAR(ui->mVirtualPosition.x, 10 + 110.f / 12, 1e-3f);
    ui->mUpdateTime = 0;
    const sg::Point before = ui->mVirtualPosition;
    // 0.015 is short of a step, so nothing moves. The second call brings the sum to 0.03, enough
    // for one step.
    ui->updateGlobalTouches(0.015f);
    EXPECT_EQ(ui->mVirtualPosition, before);
    ui->updateGlobalTouches(0.015f);
    EXPECT_NE(ui->mVirtualPosition, before);
}

TEST_F(OverlayTest, TheGyroscopeShiftsAndTurnsTheGuide) {
    ui->outputRotationData(0.1, 0.2, 0.45);
    // The first two values swap axes and are scaled by 6, the second with its sign turned: -0.2 *
    // 6 = -1.2 and 0.1 * 6 = 0.6.
    expectPoint(ui->mOffsetPosition, {-1.2f, 0.6f}, 1e-5f);
    EXPECT_NEAR(ui->mDeviceRotation, 5.729578f, 1e-4f);
    ui->mUpdatePosition = ui->mVirtualPosition;  // no spin from a distance
    const float rotation = ui->mVirtualRotation;
    steps(1);
    // One step hands an eighth of the stored turn to the guide, 5.729578 / 8 = 0.716197, and seven
    // eighths stay behind for later steps.
    EXPECT_NEAR(ui->mVirtualRotation - rotation, 0.716197f, 1e-4f);
    EXPECT_NEAR(ui->mDeviceRotation, 5.729578f * 0.875f, 1e-4f);

    // Samples come from the motion device at the overlay's interval.
    auto device = std::make_shared<svc::InjectedMotionDevice>();
    device->setRotationRate({0, 0.5, 0});
    // Set before the second overlay activates its listeners, so that its samples come from the
    // injected device.
    svc::MotionDevice::setCurrent(device);
    auto fresh = make<XRUserInterface>();
    fresh->init();
    fresh->activateListeners(shell);
    loop.advance(0.21);
    // The same factor as above: -0.5 * 6 = -3.
    EXPECT_FLOAT_EQ(fresh->mOffsetPosition.x, -3);
    // Hands the shared user flow back to the fixture's overlay before the second one goes out of
    // scope.
    KTUserFlow::userFlow()->setDelegate(ui);
}

TEST_F(OverlayTest, APopupAtRestDimsAndBlursInOneStepUnlessBothBlockPanelsStand) {
    auto holder = shell->menuHolder();
    auto top = shell->top(), bottom = shell->bottom();
    // All three start at full opacity, so the values after one step show the size of the first
    // step: 14 for the central holder and 18 for the bars.
    holder->setOpacity(255);
    top->setOpacity(255);
    bottom->setOpacity(255);
    ui->activatePopupBehavior();
    steps(1);
    EXPECT_EQ(holder->opacity(), 241);
    EXPECT_EQ(top->opacity(), 237);
    EXPECT_EQ(bottom->opacity(), 237);
    // Fits a step of one seventh of the way from 0 to 6. The holder is given the same value as its
    // blur.
    EXPECT_FLOAT_EQ(ui->mBlur, 6.f / 7);
    EXPECT_FLOAT_EQ(holder->blur().x, 6.f / 7);

    // The blur eases out again once the popup closes; below 0.1 it is switched off.
    ui->deactivatePopupBehavior();
    // One call more than there were activations: the count must stop at 0 and not wrap round.
    ui->deactivatePopupBehavior();
    EXPECT_EQ(ui->popupCount(), 0u);
    steps(200);
    EXPECT_EQ(holder->blur().x, 0);
    EXPECT_EQ(holder->opacity(), 255);
    EXPECT_EQ(top->opacity(), 255);
}

TEST_F(OverlayTest, GuideOpacityFollowsThePinchAFingerAndTheLock) {
    auto guide = ui->belwinClip();
    // The pinch target and the current scale are set alike, so the guide is already at its size
    // and only opacities change during the steps.
    ui->mTouchDistScale = 0.5f;
    ui->mVirtualScaleX = ui->mVirtualScaleY = 0.5f;
    ui->setLoadingBehaviorEnabled(true);
    steps(150);
    EXPECT_EQ(guide->opacity(), 85);
    // The central screen fades out while the pinch enlarges the guide.
    EXPECT_LE(shell->menuHolder()->opacity(), 3);  // a quarter step below 1 stops short of 0
    press(1, {0, 0});
    // Set again because a single finger going down puts the pinch target back to its resting
    // value.
    ui->mTouchDistScale = 0.5f;
    steps(150);
    // A finger adds 35 to the guide's opacity, so the 85 for this scale becomes 120.
    EXPECT_EQ(guide->opacity(), 120);
    lift(1);
    ui->setLockBehaviorEnabled(true);
    steps(150);
    // The lock wins over the scale and takes the guide down to nothing, although it is still
    // enlarged.
    EXPECT_EQ(guide->opacity(), 0);
}

TEST_F(OverlayTest, LoadingWandersOnceToTheMiddleOfTheScreenAfterTwoSeconds) {
    // Guide and target are put on the same spot, so a later change of the target can only come
    // from the loading behaviour.
    ui->mVirtualPosition = ui->mUpdatePosition = {100, -100};
    ASSERT_EQ(ui->loadingCount(), 0u) << ui->mLoadingTime;
    ui->activateLoadingBehavior();
    auto holder = shell->menuHolder();
    const sg::Rect r = holder->scrollRect();
    // The y axis points up and the window hangs down from the holder's position, so half the
    // height is subtracted.
    const sg::Point centre(r.origin.x + r.size.width / 2, holder->position().y - r.size.height / 2);
    // 99 steps of 0.02 make 1.98 seconds, just under the limit of two. The next two steps pass it.
    steps(99);
    expectPoint(ui->mUpdatePosition, {100, -100});
    EXPECT_NEAR(ui->mLoadingTime, 1.98f, 1e-3f);
    steps(2);
    expectPoint(ui->mUpdatePosition, centre);
    // The jump to 10 marks the wander as done. Without such a mark the guide would be sent to the
    // middle again in later steps.
    EXPECT_FLOAT_EQ(ui->mLoadingTime, 10);
    // Moved away again by hand: another 200 steps, four seconds, must leave the target alone.
    ui->mUpdatePosition = {100, -100};
    ui->mVirtualPosition = {100, -100};
    steps(200);
    expectPoint(ui->mUpdatePosition, {100, -100});
}

TEST_F(OverlayTest, BehaviourCountsSwitchTheBarsAndStopAtZero) {
    auto top = shell->top();
    ui->activateBlockNavBehavior();
    EXPECT_FALSE(top->mouseChildren());
    // Activations nest. With three held, two releases leave the bars blocked and only the third
    // frees them.
    ui->activateBlockNavBehavior();
    ui->activateBlockNavBehavior();
    ui->deactivateBlockNavBehavior(false);
    ui->deactivateBlockNavBehavior(false);
    EXPECT_FALSE(top->mouseChildren());
    ui->deactivateBlockNavBehavior(false);
    EXPECT_TRUE(top->mouseChildren());
    // A release too many is ignored, so the next activation blocks the bars again at once.
    ui->deactivateBlockNavBehavior(false);
    EXPECT_EQ(ui->blockNavCount(), 0u);
    for (int i = 0; i < 3; ++i) ui->activateBlockNavBehavior();
    // Passing true drops all levels together: the count goes from 3 to 0 in one call.
    ui->deactivateBlockNavBehavior(true);
    EXPECT_TRUE(shell->bottom()->mouseChildren());
    EXPECT_EQ(ui->blockNavCount(), 0u);

    ui->deactivateLoadingBehavior();
    EXPECT_EQ(ui->loadingCount(), 0u);
    ui->setLoadingBehaviorEnabled(false);
    // While the behaviour is disabled, an activation does not make it active.
    ui->activateLoadingBehavior();
    EXPECT_FALSE(ui->isLoadingBehaviorActive());
}

TEST_F(OverlayTest, TheLockedShellIsCachedAfterFourStillFramesAndDroppedAfterFourChangingOnes) {
    ui->setLockBehaviorEnabled(true);
    ASSERT_FALSE(shell->isUICached());
    // The guide fades to nothing first: every frame changes.
    int frames = 0;
    // Waits for the fade and the still frames to pass. The bound of 400 turns a cache that never
    // comes into a failure instead of an endless loop.
    while (!shell->isUICached() && frames < 400) {
        ui->updateGlobalTouches(0.0201f);
        ++frames;
    }
    ASSERT_TRUE(shell->isUICached());
    EXPECT_EQ(ui->belwinClip()->opacity(), 0);
    // Something moves again: the fourth changing frame drops the cache.
    ui->activatePopupBehavior();
    for (int i = 0; i < 3; ++i) {
        // Three changing frames in a row are tolerated, so a brief change does not throw the cache
        // away.
        ui->updateGlobalTouches(0.0201f);
        EXPECT_TRUE(shell->isUICached()) << i;
    }
    ui->updateGlobalTouches(0.0201f);
    EXPECT_FALSE(shell->isUICached());
    ui->setLockBehaviorEnabled(false);
    // The live view has to be on show again once the cache is gone and the lock is off.
    EXPECT_TRUE(shell->mV()->isVisible());
}

TEST_F(OverlayTest, AFingerHeldThroughTheLockBrightensTheGuideOnceItMovesAfter) {
    auto guide = ui->belwinClip();
    // Puts the guide at its resting size straight away, so the opacities below do not depend on
    // how far it has grown.
    ui->mVirtualScaleX = ui->mVirtualScaleY = 0.25f;
    ui->setLockBehaviorEnabled(true);
    // The overlay refuses this press, but the dispatcher still knows the finger as down and can
    // report its moves later.
    press(1, {0, 0});
    EXPECT_EQ(ui->touchCount(), 0u);
    ui->setLockBehaviorEnabled(false);
    // The dispatcher only moves the finger now; the overlay takes it up as down.
    move(1, {40, -40});
    EXPECT_EQ(ui->touchCount(), 1u);
    EXPECT_TRUE(ui->isTouchActive());
    expectPoint(ui->mUpdatePosition, {40, -40});
    // At rest scale the guide shows 25, with a finger down 35 more.
    steps(150);
    EXPECT_EQ(guide->opacity(), 60);
    lift(1);
    steps(150);
    EXPECT_EQ(guide->opacity(), 25);
}

// ---- reticles -----------------------------------------------------------------------------------------

namespace {

// Adds a clip of known size and place to the current scene for reticles to frame. The overlay is
// driven as in the base fixture, with focus reports passed straight to its user-flow methods.
class ReticleTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        target = std::make_shared<KTMovieClip>();
        target->init();
        target->setContentSize({100, 40});
        // The clip has no artwork to measure, so its bounds are set by hand. The expected bracket
        // positions are worked out from this 100 x 40 box.
        kt::setBounds(target.get(), CGBBox{{0, 0}, {100, 40}});
        target->setPosition({60, 200});
        KTSceneManager::currentScene()->addChild(target, 5);
    }
    void TearDown() override {
        // Released before the base fixture tears down the scene that holds it.
        target.reset();
        OverlayTest::TearDown();
    }

    void focus(const Value& params = Value::dictionary()) {
        // Takes the path by which the user flow reports a forced focus. An empty dictionary stands
        // for a focus without options.
        ui->onFocusClipMcForceWithParams(KTUserFlow::userFlow().get(), target, false, params);
    }
    // Frames of one step each.
    void frames(int n) {
        for (int i = 0; i < n; ++i) ui->updateGlobalTouches(0.0201f);
        ui->mUpdateTime = 0;
    }
    // A reference into the overlay's own list, so a test sees the record change as frames pass.
    // Fetch it again once reticles have been added or removed.
    const XRReticleRecord& record(size_t i = 0) { return ui->reticleObjects().at(i); }
    // Bracket positions are relative to the main reticle, so a framed clip's centre is at 0, 0.
    sg::Point bracket(size_t i, size_t r = 0) { return record(r).reticles[i]->position(); }

    KTMovieClipPtr target;
};

}  // namespace

TEST_F(ReticleTest, ANewReticleStartsAtTheGuideTurnedByItsNumberAndWaitsSpinning) {
    // The start angle is 180 less 90 for each number, repeating after four. Numbers 4 to 7 are
    // used so that the repeat itself is tested: 4 starts at 180 again.
    const float turns[] = {180, 90, 0, -90};
    for (unsigned n = 0; n < 4; ++n) {
        ui->setNextReticleID(n + 4);
        auto clip = std::make_shared<KTMovieClip>();
        clip->init();
        ui->addReticleToClipWithParams(clip, Value());
        const auto& r = ui->reticleObjects().back();
        EXPECT_FLOAT_EQ(r.mainReticle->rotation(), turns[n]) << n;
        EXPECT_EQ(r.mainReticle->scaleX(), 0);
        EXPECT_EQ(r.mainReticle->getName(), "ret_" + std::to_string(n + 4));
    }
    // 9999 is the last number handed out before counting starts again at 0, as the next reticle
    // shows.
    ui->setNextReticleID(9999);
    auto clip = std::make_shared<KTMovieClip>();
    clip->init();
    ui->addReticleToClipWithParams(clip, Value());
    EXPECT_EQ(ui->reticleObjects().back().mainReticle->getName(), "ret_9999");
    ui->addReticleToClipWithParams(target, Value());
    EXPECT_EQ(ui->reticleObjects().back().mainReticle->getName(), "ret_0");
    // The same clip twice makes one reticle.
    ui->addReticleToClipWithParams(target, Value());
    // Four from the loop, one numbered 9999 and one for the target, which the second request does
    // not add to.
    EXPECT_EQ(ui->reticleObjects().size(), 6u);
}

TEST_F(ReticleTest, AFocusedReticleWaitsThenFramesItsClip) {
    focus();
    focus();  // two reports in one frame: one reticle
    frames(1);
    // Nothing is looked at until a frame has run, so both reports are in by the time the list is
    // checked.
    ASSERT_EQ(ui->reticleObjects().size(), 1u);
    const auto& r = record();
    const float start = r.mainReticle->getTargetRotation();
    // One frame short of the end of the wait. The reticle turns 2 degrees a frame, so 11 frames
    // add 22, less 360 if that passes 180.
    frames(11);
    EXPECT_TRUE(r.delayPositionChange.has_value());
    // Half-shown while it waits. It goes to full opacity once it frames the clip.
    EXPECT_EQ(r.mainReticle->getTargetOpacity(), 155);
    EXPECT_NEAR(r.mainReticle->getTargetRotation(), start + 22 - (start + 22 > 180 ? 360 : 0), 1e-3f);
    frames(200);
    EXPECT_FALSE(r.delayPositionChange.has_value());
    EXPECT_EQ(r.mainReticle->opacity(), 255);
    const float settled = r.mainReticle->getTargetRotation();
    EXPECT_TRUE(settled == 0 || settled == 180);
    // Brackets around the 100 x 40 clip, 25 at the least; turned round, the sides swap.
    const float side = settled == 0 ? 1.f : -1.f;
    (void)side;
    // Half the width is 50. Half the height would be 20, which the minimum raises to 25.
    expectPoint(bracket(0), {50, 0}, 0.05f);
    expectPoint(bracket(1), {0, -25}, 0.05f);
    expectPoint(bracket(2), {-50, 0}, 0.05f);
    expectPoint(bracket(3), {0, 25}, 0.05f);
    // The reticle sits on the clip's centre.
    const sg::Point centre = ui->reticleContainer()->convertToNodeSpace(target->convertToWorldSpace({50, 20}));
    expectPoint(r.mainReticle->position(), centre, 0.05f);
    EXPECT_FALSE(KTUserFlow::userFlow()->mForceAllowTouch());
}

TEST_F(ReticleTest, AdjustmentsWidenTheFrameAndUseOriginCentresIt) {
    focus(Value::dictionary({{"adjustWidth", 20}}));
    frames(250);
    // The extra 20 is shared by both sides: (100 + 20) / 2 = 60.
    expectPoint(bracket(0), {60, 0}, 0.05f);
    expectPoint(bracket(2), {-60, 0}, 0.05f);
    ui->removeReticleFromClip(target);
    // The old reticle has to fade out and leave the list first, otherwise the next focus would
    // meet a record for the same clip.
    frames(300);
    EXPECT_TRUE(ui->reticleObjects().empty());

    focus(Value::dictionary({{"useOrigin", true}}));
    frames(250);
    // With useOrigin the reticle sits on the clip's own 0, 0 instead of on the middle of its
    // bounds.
    const sg::Point origin = ui->reticleContainer()->convertToNodeSpace(target->convertToWorldSpace({0, 0}));
    expectPoint(record().mainReticle->position(), origin, 0.05f);
}

TEST_F(ReticleTest, AReleasedReticleTurnsToTheNearerUprightSide) {
    // 45 and -89 end at 180, while 90 and -135 end at 0, so starting angles on either side of a
    // quarter turn are covered.
    for (const auto& [from, to] : {std::pair{45.f, 180.f}, {-89.f, 180.f}, {90.f, 0.f}, {-135.f, 0.f}}) {
        // Does nothing in the first round. Later it clears the previous round's reticle, so each
        // angle is tried on a new one.
        ui->removeReticleFromClip(target);
        frames(400);
        ASSERT_TRUE(ui->reticleObjects().empty());
        focus();
        frames(1);
        auto& main = *record().mainReticle;
        // The current and the target angle are set together, so no easing between them disturbs
        // the start.
        main.mVirtualRotation = from;
        main.setTargetRotation(from);
        frames(12);  // the wait runs out in this step
        EXPECT_FLOAT_EQ(main.getTargetRotation(), to) << from;
    }
}

TEST_F(ReticleTest, ABracketWhoseAnchorLeavesItsPaneFades) {
    auto pane = std::make_shared<KTMovieClip>();
    pane->init();
    pane->setCanScrollY(true);
    pane->setScrollEnabled(true);
    // The window is offset and the target is placed partly outside it, so some of its sides are
    // cut off.
    pane->setScrollRect(sg::Rect(0, -30, 300, 300));
    KTSceneManager::currentScene()->addChild(pane, 6);
    // Only detached, without cleanup, because the same clip goes into the pane next.
    target->removeFromParentAndCleanup(false);
    target->setPosition({0, -40});
    pane->addChildWithName(target, "framed");
    kt::setBounds(target.get(), CGBBox{{0, 0}, {100, 40}});
    focus();
    frames(300);
    // Each bracket shows only while the side it frames is inside the pane's window.
    const bool swapped = std::fabs(record().mainReticle->getTargetRotation()) > 1;
    const sg::Point anchors[4] = {{100, 20}, {50, 0}, {0, 20}, {50, 40}};  // right, bottom, left, top
    int shown = 0, hidden = 0;
    for (int i = 0; i < 4; ++i) {
        // Two places further on in the list is the opposite side: right and left change places,
        // and so do bottom and top.
        const sg::Point world = target->convertToWorldSpace(anchors[swapped ? (i + 2) % 4 : i]);
        // The expectation comes from the pane's own visibility test, so it holds wherever the
        // window happens to cut the clip.
        const bool visible = KTScrollPane::isPointVisible(*target, world, true);
        EXPECT_EQ(record().reticles[i]->opacity(), visible ? 255 : 0) << i << " " << kt::getBounds(target.get()).rect().size.width;
        (visible ? shown : hidden) += 1;
    }
    // At least one bracket must be shown and one hidden, or the comparison above would have tested
    // only one of the outcomes.
    EXPECT_GT(shown, 0);
    EXPECT_GT(hidden, 0);
}

TEST_F(ReticleTest, BlockPanelsLeaveABandAroundTheFramedClip) {
    focus(Value::dictionary({{"block_screen", 100}, {"block_screen_offset_top", 200},
                             {"help_dialogue", Value::dictionary({{"text", "tut_tap_here"}})}}));
    frames(300);
    auto top = ui->blockScreenTopClip(), bottom = ui->blockScreenBottomClip();
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->getName(), "tutorial_focus_clip_top");
    EXPECT_EQ(top->zOrder(), 1000);
    // The offset of 200 puts the top panel at -200, and the band of 100 below it puts the bottom
    // one at -300.
    EXPECT_NEAR(top->position().y, -200, 0.05f);
    EXPECT_NEAR(bottom->position().y, -300, 0.05f);
    EXPECT_EQ(top->opacity(), 255);
    // With both panels standing a popup neither blurs nor dims.
    ui->activatePopupBehavior();
    auto holder = shell->menuHolder();
    // Read after the popup was activated but before a step has run, so any dimming by the next
    // step would show.
    const uint8_t opacity = holder->opacity();
    ui->updateGlobalTouches(0.0201f);
    EXPECT_EQ(ui->mBlur, 0);
    EXPECT_EQ(holder->opacity(), opacity);
    ui->deactivatePopupBehavior();
    // Once the focus goes, the panels fade and leave.
    ui->removeReticleFromClip(target);
    frames(300);
    EXPECT_FALSE(ui->blockScreenTopClip());
    EXPECT_FALSE(ui->blockScreenBottomClip());
    EXPECT_FALSE(ui->getChildByName("tutorial_focus_clip_top"));
}

TEST_F(ReticleTest, AHelpBubbleThatWouldEndBelowTheScreenGoesAboveTheReticle) {
    // A target high on the screen keeps its bubble 55 below the reticle; one
    // at the foot of the screen, whose bubble would end below the lower
    // limit of 5, has it 55 above the reticle plus the bubble's height.
    struct Case {
        float targetY;
        bool above;
    };
    for (const Case c : {Case{200, false}, Case{0, true}}) {
        SCOPED_TRACE(c.targetY);
        target->setPosition({60, c.targetY});
        focus(Value::dictionary({{"help_dialogue", Value::dictionary({{"text", "tut_tap_here"}})}}));
        frames(300);
        const auto& r = record();
        ASSERT_TRUE(r.helpMC);
        EXPECT_EQ(r.helpMC->getName(), r.mainReticle->getName() + "_help");
        EXPECT_EQ(r.helpMC->opacity(), 255);
        // Measured from the bubble itself, so the expected place does not depend on the length of
        // the text or on the font.
        const float h = r.helpMC->getLabelHeight();
        ASSERT_GT(h, 0);
        const float y = r.mainReticle->getTargetPosition().y;
        if (c.above) {
            // Checks that the target really lies low enough for this case. If it did not, the
            // placement check would prove nothing about the limit.
            ASSERT_LT(y - 55 - h, 5) << "the bubble would not end below the limit";
            EXPECT_NEAR(r.helpMC->position().y, y + 55 + h, 0.05f);
        } else {
            ASSERT_GE(y - 55 - h, 5);
            EXPECT_NEAR(r.helpMC->position().y, y - 55, 0.05f);
        }
        // The bubble's x is the same in both cases, and only its height follows the reticle.
        EXPECT_NEAR(r.helpMC->position().x, 23, 0.05f);
        ui->removeReticleFromClip(target);
        // Lets this round's reticle leave, so that record() finds the next one at index 0.
        frames(300);
    }
}

TEST_F(ReticleTest, HiddenBehindAPopupTheReticleLetsEveryTapThrough) {
    focus(Value::dictionary({{"popup_count", 1}}));
    frames(2);
    // The focus asks for one open popup and there is none yet. The reticle stays unseen, so taps
    // must not be held back for a target the player cannot see.
    EXPECT_TRUE(KTUserFlow::userFlow()->mForceAllowTouch());
    EXPECT_EQ(record().mainReticle->getTargetOpacity(), 0);
    ui->activatePopupBehavior();
    frames(2);
    EXPECT_FALSE(KTUserFlow::userFlow()->mForceAllowTouch());
    // One popup now meets the condition, and the reticle starts its usual wait at 155.
    EXPECT_EQ(record().mainReticle->getTargetOpacity(), 155);
}

TEST_F(ReticleTest, ATappedReticleLeadsTheGuideWhileLoadingAndFadedFreeOnesLeaveOneAFrame) {
    auto other = std::make_shared<KTMovieClip>();
    other->init();
    KTSceneManager::currentScene()->addChild(other, 5);
    focus();
    // Also shows that a report without a user flow and with null parameters is accepted.
    ui->onFocusClipMcForceWithParams(nullptr, other, false, Value());
    frames(300);
    ASSERT_EQ(ui->reticleObjects().size(), 2u);
    ui->onTapFocusClipMcForceWithParams(nullptr, target, false, Value());
    ui->activateLoadingBehavior();
    frames(60);
    const auto* tapped = &record(0);
    // Looks the record up by its clip, so the test does not depend on the order of the list.
    if (tapped->focusMC != target) tapped = &record(1);
    EXPECT_TRUE(tapped->tapped);
    EXPECT_EQ(tapped->mainReticle->opacity(), 155);
    // The reticle's place is given in its container's space, while the point that leads the guide
    // is in the overlay's, so it is converted by way of world space.
    const sg::Point at = ui->convertToNodeSpace(ui->reticleContainer()->convertToWorldSpace(tapped->mainReticle->mVirtualPosition));
    expectPoint(ui->mUpdatePosition, at, 0.01f);

    // Free and faded, the reticles leave one per frame.
    ui->deactivateLoadingBehavior();
    ui->removeReticleFromClip(target);
    ui->removeReticleFromClip(other);
    // Clears the remembered tap by hand, so that neither clip counts as tapped while the reticles
    // fade out.
    ui->mTappedFocusClip.reset();
    ui->mTappedFocus = false;
    size_t before = ui->reticleObjects().size();
    int guard = 0;
    while (!ui->reticleObjects().empty() && guard++ < 400) {
        ui->updateGlobalTouches(0.0201f);
        // A frame may remove one reticle at most, so the size plus one never falls below the size
        // before it.
        EXPECT_GE(ui->reticleObjects().size() + 1, before);
        before = ui->reticleObjects().size();
    }
    EXPECT_TRUE(ui->reticleObjects().empty());
    // The nodes must have gone from the container too, not only the records from the list.
    EXPECT_EQ(ui->reticleContainer()->childrenCount(), 0u);
}

TEST_F(ReticleTest, AFocusDefinitionWithDialogueOrAScreenAsksTheShell) {
    // A definition with a dialogue asks for the dialogue popup and passes the whole definition on
    // as its parameters.
    ui->applyDataForceWithParams(nullptr, false, Value::dictionary({{"dialogue", Value::array({"a"})}}));
    ui->applyDataForceWithParams(nullptr, false,
                                 Value::dictionary({{"getScene", Value::dictionary({{"identifier", "XRHomeLayer"},
                                                                                    {"params", Value::dictionary({{"x", 1}})}})}}));
    // Has neither key, so nothing is asked for and the count below stays at two.
    ui->applyDataForceWithParams(nullptr, false, Value::dictionary({{"other", 1}}));
    ASSERT_EQ(factory->asked.size(), 2u);
    EXPECT_EQ(factory->asked[0].first, "XRDialoguePopup");
    EXPECT_EQ(factory->asked[0].second, Value::dictionary({{"dialogue", Value::array({"a"})}}));
    EXPECT_EQ(factory->asked[1].first, "XRHomeLayer");
    EXPECT_EQ(factory->asked[1].second["x"].longValue(), 1);
}
