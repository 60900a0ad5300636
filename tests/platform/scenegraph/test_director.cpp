// The director's scene stack and transitions, driven frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/Touch.h"

using namespace sg;

namespace {

// Logs each lifecycle call after the base class has handled it, so the log shows the order in
// which the director and the transitions drive the scenes. The log is borrowed: it must be set
// before the scene enters, as scene() does, and must outlive the last callback.
struct LogScene : Scene {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void onEnter() override {
        Scene::onEnter();
        log->push_back("enter " + name);
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        log->push_back("shown " + name);
    }
    void onExitTransitionDidStart() override {
        Scene::onExitTransitionDidStart();
        log->push_back("leaving " + name);
    }
    void onExit() override {
        Scene::onExit();
        log->push_back("exit " + name);
    }
    void cleanup() override {
        Scene::cleanup();
        log->push_back("cleanup " + name);
    }
};

// The director is one shared object, so each test ends it to start the next with an empty stack.
// TearDown runs before the fixture's members are destroyed, so scenes that leave the stage in
// end() can still write to log.
struct DirectorTest : ::testing::Test {
    Director& d = Director::shared();
    std::vector<std::string> log;
    void TearDown() override { d.end(); }
    std::shared_ptr<LogScene> scene(std::string name) {
        auto s = std::make_shared<LogScene>();
        s->log = &log;
        s->name = std::move(name);
        return s;
    }
    // Calls drawScene with a chosen delta and so bypasses mainLoop, which the pause test uses
    // instead.
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) d.drawScene(dt);
    }
};

}  // namespace

TEST_F(DirectorTest, PushPopAndReplace) {
    auto a = scene("a"), b = scene("b"), c = scene("c");
    d.runWithScene(a);
    EXPECT_EQ(d.runningScene(), nullptr);  // switched at the next frame
    frames(1);
    EXPECT_EQ(d.runningScene(), a);
    EXPECT_EQ(log, (std::vector<std::string>{"enter a", "shown a"}));

    // Lasts 10 s, longer than the test runs, so a later count of 1 means the action was kept and
    // not that it had no time to finish.
    a->runAction(MoveBy::create(10, {10, 0}));
    log.clear();
    d.pushScene(b);
    frames(1);
    // A pushed-over scene leaves the stage but keeps its actions.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving a", "exit a", "enter b", "shown b"}));
    EXPECT_EQ(a->numberOfRunningActions(), 1u);
    EXPECT_EQ(d.sceneStackDepth(), 2u);

    log.clear();
    d.replaceScene(c);
    d.setNextScene();  // at once, without waiting for a frame
    EXPECT_EQ(d.runningScene(), c);
    // A replaced scene cannot come back, so it is cleaned up as well, unlike the scene that was
    // pushed over above.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving b", "exit b", "cleanup b", "enter c", "shown c"}));

    log.clear();
    d.popScene();
    frames(1);
    EXPECT_EQ(d.runningScene(), a);
    EXPECT_EQ(log, (std::vector<std::string>{"leaving c", "exit c", "cleanup c", "enter a", "shown a"}));
    EXPECT_EQ(a->numberOfRunningActions(), 1u);

    log.clear();
    // Unlike the pop before it, this one takes effect without waiting for a frame.
    d.popScene();  // the last one: nothing left to draw
    EXPECT_EQ(d.runningScene(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"leaving a", "exit a", "cleanup a"}));
    // Draws once more with no running scene, which must not crash.
    frames(1);
}

TEST_F(DirectorTest, ReplaceWithATransition) {
    auto a = scene("a"), b = scene("b");
    d.runWithScene(a);
    frames(1);
    log.clear();
    // The transition picks up the running scene as its outgoing one when it is created, so a must
    // be on the stage by now.
    auto t = TransitionFade::create(1.0f, b);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->outScene(), a);
    d.replaceScene(t);
    frames(1);
    EXPECT_EQ(d.runningScene(), t);
    EXPECT_EQ(log, (std::vector<std::string>{"leaving a", "enter b"}));
    EXPECT_FALSE(TouchDispatcher::shared().isDispatchEvents());  // no touches mid-transition
    EXPECT_FALSE(b->isVisible());  // the first half shows the old scene fading out

    frames(6);  // past half-way
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    frames(8);
    EXPECT_EQ(d.runningScene(), b);
    // Both scenes are on the stage during the fade, so b enters before a exits. Only after the
    // fade does a exit and b count as shown, and the cleanup of a comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving a", "enter b", "exit a", "shown b", "cleanup a"}));
    // The transition hid a half-way; it is made visible again so that the scene could be used once
    // more.
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(TouchDispatcher::shared().isDispatchEvents());
    // The finished transition gave its place on the stack to b and did not push b on top of
    // itself.
    EXPECT_EQ(d.sceneStackDepth(), 1u);
}

TEST_F(DirectorTest, PushWithATransitionThenPopBack) {
    auto a = scene("a"), b = scene("b");
    d.runWithScene(a);
    frames(1);
    d.pushScene(TransitionMoveInR::create(0.5f, b));
    frames(2);
    EXPECT_GT(b->position().x, 0);  // sliding in from the right
    // Ten frames of 0.1 s in all, enough for the 0.5 s slide and for the frames that switch the
    // scene and start the actions.
    frames(8);
    EXPECT_EQ(d.runningScene(), b);
    EXPECT_EQ(b->position(), Point(0, 0));
    log.clear();
    d.popScene();
    frames(1);
    EXPECT_EQ(d.runningScene(), a);
    // The scene under the pushed one was not cleaned up: it comes back as it was.
    EXPECT_EQ(log, (std::vector<std::string>{"leaving b", "exit b", "cleanup b", "enter a", "shown a"}));
}

TEST_F(DirectorTest, TransitionNeedsTwoScenes) {
    auto a = scene("a");
    d.runWithScene(a);
    frames(1);
    // Scene a is already running, so it would be both the outgoing and the incoming scene. This
    // and a missing scene yield null, which a caller has to check before handing the result to the
    // director.
    EXPECT_EQ(TransitionFade::create(1.0f, a), nullptr);
    EXPECT_EQ(TransitionScene::create(1.0f, nullptr), nullptr);
}

TEST_F(DirectorTest, PauseResumeAndNextDeltaZero) {
    auto a = scene("a");
    d.runWithScene(a);
    frames(1);
    auto n = Node::create();
    a->addChild(n);
    std::vector<float> deltas;
    n->schedule("t", [&](float dt) { deltas.push_back(dt); });
    d.mainLoop(0.1);
    d.pause();
    d.mainLoop(0.1);
    EXPECT_EQ(deltas.size(), 1u);
    d.resume();
    d.mainLoop(5.0);  // the time spent paused does not count
    d.mainLoop(0.1);
    // Four calls but three entries: the paused one did not reach the node, and the 5 s after
    // resuming arrived as 0.
    EXPECT_EQ(deltas, (std::vector<float>{0.1f, 0.0f, 0.1f}));
    // The y axis is flipped: 30 down from the top becomes height - 30 up from the bottom, and x
    // stays.
    EXPECT_EQ(d.convertToGL(Point(10, 30)), Point(10, d.winSize().height - 30));
}

TEST_F(DirectorTest, ContentScaleKeepsPointsAndPixels) {
    d.setWinSize(Size(320, 480));
    // The factor multiplies the pixel size and leaves the size in points alone: 320 * 2 = 640 and
    // 480 * 2 = 960.
    d.setContentScaleFactor(2);
    EXPECT_EQ(d.winSize(), Size(320, 480));
    EXPECT_EQ(d.winSizeInPixels(), Size(640, 960));
    d.setContentScaleFactor(1);
    EXPECT_EQ(d.winSizeInPixels(), Size(320, 480));
}

TEST_F(DirectorTest, AnimationRunsOnTheRunLoopsFrames) {
    TestRunLoop loop;
    auto a = scene("a");
    d.runWithScene(a);
    auto n = Node::create();
    a->addChild(n);
    // 60 points in 1 s at 30 frames a second make 2 points a frame, the factor in the check below.
    // With 15 frames, x is 2 * 13 = 26.
    n->runAction(MoveBy::create(1.0f, {60, 0}));
    d.setAnimationInterval(1.0 / 30);
    d.startAnimation();
    EXPECT_TRUE(d.isAnimating());
    EXPECT_DOUBLE_EQ(loop.loop().frameInterval(), 1.0 / 30);
    unsigned before = d.totalFrames();
    loop.advance(0.5);
    EXPECT_NEAR(d.totalFrames() - before, 15, 1);
    // Frame 1 switches to the scene, frame 2 starts the move, each later one
    // moves it by a thirtieth of a second.
    EXPECT_NEAR(n->position().x, 2.0f * static_cast<float>(d.totalFrames() - before - 2), 1e-3);
    // Time goes on in the loop after this, but the frame count must stand still.
    d.stopAnimation();
    unsigned frames = d.totalFrames();
    loop.advance(0.5);
    EXPECT_EQ(d.totalFrames(), frames);
}
