// Actions on the virtual clock: positions, opacities and call order at given times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/ActionManager.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Scheduler.h"

using namespace sg;

// Receiver for a callback named by text: the handler table below ties "done:" to the method, and
// heard records what arrived.
class SgCallTarget : public Object {
    XR_OBJECT(SgCallTarget, Object)
public:
    std::vector<std::string> heard;
    void done(const Value& params) { heard.push_back("done " + params["step"].description()); }
};
XR_HANDLERS(SgCallTarget, XR_HANDLER("done:", done));

namespace {

// A running node with the frame driven by hand.
struct Stage {
    NodePtr root = Node::create();
    // Entering makes the root run, and nodes added under it run too. Without this their actions
    // would stay paused, as PausedWhileNodeIsNotRunning shows.
    Stage() { root->onEnter(); }
    ~Stage() {
        // The scheduler is shared between tests, so the tree is taken down here to leave no action
        // of this test behind.
        root->onExit();
        root->cleanup();
    }
    NodePtr add() {
        auto n = Node::create();
        root->addChild(n);
        return n;
    }
    // The first frame after runAction counts as time 0.
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) sharedScheduler().update(dt);
    }
};

}  // namespace

TEST(Actions, MoveAndFadeAtGivenTimes) {
    Stage st;
    auto n = st.add();
    n->setPosition({10, 20});
    n->runAction(MoveTo::create(1.0f, {110, 220}));
    n->runAction(FadeTo::create(0.5f, 0));
    st.frames(1, 0.25f);  // start
    EXPECT_FLOAT_EQ(n->position().x, 10);
    EXPECT_EQ(n->opacity(), 255);
    st.frames(1, 0.25f);
    // A quarter of the way: 10 + 0.25 * 100 = 35 and 20 + 0.25 * 200 = 70. The fade lasts half as
    // long, so it is already halfway.
    EXPECT_FLOAT_EQ(n->position().x, 35);
    EXPECT_FLOAT_EQ(n->position().y, 70);
    EXPECT_EQ(n->opacity(), 127);  // 255 * (1 - 0.5) truncated
    st.frames(1, 0.25f);
    EXPECT_EQ(n->opacity(), 0);
    EXPECT_EQ(n->numberOfRunningActions(), 1u);  // the fade is done and dropped
    st.frames(2, 0.25f);
    EXPECT_EQ(n->position(), Point(110, 220));
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST(Actions, SequenceSpawnAndCallsInOrder) {
    Stage st;
    auto n = st.add();
    std::vector<std::string> log;
    auto seq = Sequence::create({
        MoveBy::create(0.5f, {100, 0}),
        CallFunc::create([&] { log.push_back("after move " + std::to_string(int(n->position().x))); }),
        Spawn::create(ScaleTo::create(0.5f, 2.0f), RotateTo::create(1.0f, 90)),
        CallFunc::create([&] { log.push_back("end"); }),
    });
    // 0.5 s for the move plus 1 s for the spawn, which lasts as long as its longer child. The
    // calls take no time.
    ASSERT_NEAR(seq->duration(), 1.5f, 1e-6);
    n->runAction(seq);
    // Starts the sequence; its 0.1 s is not counted, so it takes five more frames to reach 0.5 s.
    st.frames(1, 0.1f);
    st.frames(5, 0.1f);  // t = 0.5: the move ends exactly, the call runs
    EXPECT_EQ(log, std::vector<std::string>{"after move 100"});
    st.frames(5, 0.1f);  // t = 1.0: scale done, rotation halfway
    EXPECT_NEAR(n->scaleX(), 2.0f, 1e-4);
    // The spawn began at 0.5 s, so the rotation has had 0.5 of its 1 s: 45 of 90 degrees.
    EXPECT_NEAR(n->rotation(), 45.0f, 1e-3);
    st.frames(5, 0.1f);
    EXPECT_NEAR(n->rotation(), 90.0f, 1e-3);
    EXPECT_EQ(log.back(), "end");
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}

TEST(Actions, RotateToTakesTheShortWay) {
    Stage st;
    auto n = st.add();
    n->setRotation(350);
    n->runAction(RotateTo::create(1.0f, 10));
    st.frames(1, 0);
    st.frames(1, 0.5f);
    EXPECT_NEAR(n->rotation(), 360.0f, 1e-3);  // 20 degrees forward, not 340 back
    st.frames(1, 0.5f);
    // The angle is not wrapped back below 360: 350 + 20 stays 370, which looks the same as the
    // requested 10.
    EXPECT_NEAR(n->rotation(), 370.0f, 1e-3);
}

TEST(Actions, EasesRemapProgress) {
    // Holds a function that builds the ease instead of a finished one, since each case wraps a new
    // move of its own.
    struct Case {
        const char* name;
        std::function<ActionIntervalPtr(ActionIntervalPtr)> wrap;
        float expectedAtHalf;  // x of a move from 0 to 100 at t = 0.5
    };
    const Case cases[] = {
        {"in", [](auto a) { return EaseIn::create(a, 2); }, 25},
        {"out", [](auto a) { return EaseOut::create(a, 2); }, 70.7107f},
        {"inout", [](auto a) { return EaseInOut::create(a, 2); }, 50},
        {"backout", [](auto a) { return EaseBackOut::create(a); }, 108.7698f},
        {"elastic out", [](auto a) { return EaseElasticOut::create(a); }, 101.5625f},
        {"elastic in", [](auto a) { return EaseElasticIn::create(a); }, -1.5625f},
        {"elastic inout", [](auto a) { return EaseElasticInOut::create(a); }, 50},
    };
    // An ease changes the progress handed to the inner move. At half time EaseIn with rate 2 gives
    // 0.5 squared = 0.25, so x = 25, and EaseOut gives the square root of 0.5, so x = 70.71. Back
    // and elastic eases may leave the range 0 to 100 on the way, but each case must land on 100.
    for (const auto& c : cases) {
        Stage st;
        auto n = st.add();
        n->runAction(c.wrap(MoveTo::create(1.0f, {100, 0})));
        st.frames(1, 0);
        st.frames(1, 0.5f);
        EXPECT_NEAR(n->position().x, c.expectedAtHalf, 1e-2) << c.name;
        st.frames(1, 0.5f);
        EXPECT_NEAR(n->position().x, 100, 1e-3) << c.name;
    }
}

TEST(Actions, TintSkewAndReverse) {
    Stage st;
    auto n = st.add();
    n->runAction(TintTo::create(1.0f, 0, 100, 255));
    n->runAction(SkewTo::create(1.0f, 20, -40));
    auto by = MoveBy::create(1.0f, {40, 0});
    // The two halves last 1 s each and cancel out: x is 20 at 0.5 s, 40 at 1 s and 0 again at 2 s.
    n->runAction(Sequence::create(by, by->reverse()));
    st.frames(1, 0);
    st.frames(1, 0.5f);
    // Starting from white and truncating: red 255 - 127.5 gives 127, green 255 - 77.5 gives 177,
    // and blue is already at its goal.
    EXPECT_EQ(n->color(), (Color3B{127, 177, 255}));
    EXPECT_NEAR(n->skewX(), 10, 1e-4);
    EXPECT_NEAR(n->skewY(), -20, 1e-4);
    EXPECT_NEAR(n->position().x, 20, 1e-4);
    st.frames(1, 0.5f);
    EXPECT_NEAR(n->position().x, 40, 1e-4);
    st.frames(2, 0.5f);
    EXPECT_NEAR(n->position().x, 0, 1e-4);
}

TEST(Actions, CopyIsFreshAndStopByTag) {
    Stage st;
    auto a = st.add(), b = st.add();
    auto move = MoveBy::create(1.0f, {10, 0});
    move->setTag(7);
    a->runAction(move);
    // The copy keeps its own progress on its own node. Stopping the original by tag later leaves a
    // at 5, while b goes on to 10.
    b->runAction(move->copy());
    st.frames(1, 0);
    st.frames(1, 0.5f);
    EXPECT_NEAR(a->position().x, 5, 1e-4);
    EXPECT_NEAR(b->position().x, 5, 1e-4);
    EXPECT_EQ(a->getActionByTag(7), move);
    a->stopActionByTag(7);
    st.frames(1, 0.5f);
    EXPECT_NEAR(a->position().x, 5, 1e-4);
    EXPECT_NEAR(b->position().x, 10, 1e-4);
}

// The call runs while the node's actions are being stepped and removes neighbours on both sides of
// its own sequence: the long move was added before it, the fade after it.
TEST(Actions, StoppingActionsFromInsideAStep) {
    Stage st;
    auto n = st.add();
    auto other = MoveBy::create(10.0f, {100, 0});
    n->runAction(other);
    // A call in a sequence that stops every action of its node, itself included.
    n->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([](Node* t) { t->stopAllActions(); })));
    n->runAction(FadeTo::create(1.0f, 0));  // added after: must not be stepped after the stop
    st.frames(3, 0.1f);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
    // Read back instead of computed, because the long move had already made some way before the
    // stop.
    float x = n->position().x;
    st.frames(3, 0.1f);
    EXPECT_EQ(n->position().x, x);
    // Adding an action again after everything was removed in the same frame works.
    n->runAction(MoveBy::create(0.1f, {1, 0}));
    // One frame starts the new move, the second covers its whole 0.1 s.
    st.frames(2, 0.1f);
    EXPECT_NEAR(n->position().x, x + 1, 1e-4);
}

TEST(Actions, PausedWhileNodeIsNotRunning) {
    auto n = Node::create();
    // An action may be added before the node enters, but it gathers no time until then. The first
    // 0.5 s therefore moves nothing, and after onEnter another 0.5 s gives x = 5 and not 10.
    n->runAction(MoveBy::create(1.0f, {10, 0}));
    sharedScheduler().update(0);
    sharedScheduler().update(0.5f);
    EXPECT_EQ(n->position().x, 0);
    n->onEnter();
    sharedScheduler().update(0);
    sharedScheduler().update(0.5f);
    EXPECT_NEAR(n->position().x, 5, 1e-4);
    n->onExit();
}

TEST(Actions, NodeDestroyedWhileItsActionRunsIsSafe) {
    Stage st;
    auto n = st.add();
    n->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([](Node* t) { t->removeFromParent(); })));
    n->runAction(MoveBy::create(1.0f, {1, 0}));
    // Once the test lets go of its own pointer, the parent keeps the node alive. The call then
    // removes it from that parent in the middle of a step, with a second action still pending. The
    // weak pointer shows that no action or scheduler entry holds the node afterwards.
    std::weak_ptr<Node> weak = n;
    n.reset();
    st.frames(4, 0.1f);
    EXPECT_TRUE(weak.expired());
}

TEST(Actions, CallbackByHandlerTextAndWeakTarget) {
    Stage st;
    auto n = st.add();
    auto target = std::make_shared<SgCallTarget>();
    // The text selects the method and the dictionary becomes its params, so step 2 is heard as
    // "done 2".
    auto call = CallFunc::create(Callback(target, "done:", Value::dictionary({{"step", 2}})));
    n->runAction(Sequence::create(DelayTime::create(0.1f), call));
    st.frames(3, 0.1f);
    EXPECT_EQ(target->heard, std::vector<std::string>{"done 2"});
    // A target that has gone is not called, and nothing breaks.
    n->runAction(call->copy());
    // The callback does not keep its target alive, so this destroys it before the copied call
    // runs. The action must still finish and be dropped.
    target.reset();
    st.frames(2, 0.1f);
    EXPECT_EQ(n->numberOfRunningActions(), 0u);
}
