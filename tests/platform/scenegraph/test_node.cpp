// The node tree: z order, tags, removal with clean-up, life cycle,
// transforms and scheduling on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/ParallaxNode.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/scenegraph/Touch.h"

using namespace sg;

namespace {

class Probe : public Node {
public:
    std::vector<std::string>* log = nullptr;
    std::string name;
    int updates = 0;
    void onEnter() override {
        Node::onEnter();
        if (log) log->push_back("enter " + name);
    }
    void onExit() override {
        if (log) log->push_back("exit " + name);
        Node::onExit();
    }
    void update(float) override { ++updates; }
};

std::shared_ptr<Probe> probe(std::vector<std::string>* log, std::string name) {
    auto p = std::make_shared<Probe>();
    p->log = log;
    p->name = std::move(name);
    return p;
}

std::vector<int> tagsInOrder(Node& n) {
    n.sortAllChildren();
    std::vector<int> out;
    for (auto& c : n.children()) out.push_back(c->tag());
    return out;
}

void near(Point a, Point b) {
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.y, b.y, 1e-3);
}

}  // namespace

TEST(Node, ChildrenSortByZThenArrival) {
    auto root = Node::create();
    root->addChild(Node::create(), 1, 10);
    root->addChild(Node::create(), 1, 11);
    root->addChild(Node::create(), 0, 12);
    root->addChild(Node::create(), -1, 13);
    EXPECT_EQ(tagsInOrder(*root), (std::vector<int>{13, 12, 10, 11}));
    // A reordered child counts as the latest arrival at its new z.
    root->reorderChild(root->getChildByTag(10).get(), 1);
    EXPECT_EQ(tagsInOrder(*root), (std::vector<int>{13, 12, 11, 10}));
    EXPECT_EQ(root->getChildByTag(12)->parent(), root.get());
    EXPECT_EQ(root->getChildByTag(99), nullptr);
    // A node with a parent cannot be added elsewhere.
    auto other = Node::create();
    other->addChild(root->getChildByTag(12));
    EXPECT_EQ(other->childrenCount(), 0u);
    // Nor can a node take its own ancestor (or itself) as a child.
    auto leaf = root->getChildByTag(13);
    leaf->addChild(root);
    leaf->addChild(leaf);
    EXPECT_EQ(leaf->childrenCount(), 0u);
}

// Once drawn, siblings of one z order keep their places whatever kind of
// node each is, and a child added later goes after them.
TEST(Node, DrawnChildrenKeepTheirOrderWhenOneArrivesLater) {
    // A node that, like a clip, resets its own arrival when drawn.
    struct Resetting : Node {
        void visit(const CullBox* box) override {
            Node::visit(box);
            setOrderOfArrival(0);
        }
    };
    auto root = Node::create();
    root->addChild(Node::create(), 1, 1);
    root->addChild(std::make_shared<Resetting>(), 1, 2);
    root->visit(nullptr);
    root->addChild(Node::create(), 1, 3);
    EXPECT_EQ(tagsInOrder(*root), (std::vector<int>{1, 2, 3}));
}

TEST(Node, RemovalWithAndWithoutCleanup) {
    auto root = Node::create();
    root->onEnter();
    auto a = Node::create(), b = Node::create();
    root->addChild(a, 0, 1);
    root->addChild(b, 0, 2);
    int ticks = 0;
    a->schedule("tick", [&](float) { ++ticks; });
    b->schedule("tick", [&](float) { ++ticks; });
    a->runAction(MoveBy::create(1, {10, 0}));
    b->runAction(MoveBy::create(1, {10, 0}));
    root->removeChildByTag(1, true);
    root->removeChild(b.get(), false);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_FALSE(a->isRunning());
    EXPECT_EQ(a->numberOfRunningActions(), 0u);
    EXPECT_FALSE(a->isScheduled("tick"));
    // Without clean-up the actions and handlers stay, paused until re-entry.
    EXPECT_EQ(b->numberOfRunningActions(), 1u);
    EXPECT_TRUE(b->isScheduled("tick"));
    sharedScheduler().update(0.1f);
    EXPECT_EQ(ticks, 0);
    root->addChild(b);
    sharedScheduler().update(0.1f);
    EXPECT_EQ(ticks, 1);
    root->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(root->childrenCount(), 0u);
    EXPECT_FALSE(b->isScheduled("tick"));
    root->onExit();
}

TEST(Node, EnterAndExitReachTheSubtree) {
    std::vector<std::string> log;
    auto root = probe(&log, "root");
    auto child = probe(&log, "child");
    auto grand = probe(&log, "grand");
    child->addChild(grand);
    root->addChild(child);
    root->onEnter();
    EXPECT_EQ(log, (std::vector<std::string>{"enter grand", "enter child", "enter root"}));
    log.clear();
    auto late = probe(&log, "late");
    root->addChild(late);  // added to a running parent: enters at once
    EXPECT_EQ(log, std::vector<std::string>{"enter late"});
    EXPECT_TRUE(late->isRunning());
    log.clear();
    root->onExit();
    EXPECT_EQ(log, (std::vector<std::string>{"exit root", "exit child", "exit grand", "exit late"}));
    EXPECT_FALSE(grand->isRunning());
}

TEST(Node, TransformsAndConversions) {
    auto parent = Node::create();
    parent->setPosition({100, 50});
    parent->setScale(2);
    auto child = Node::create();
    child->setContentSize({20, 10});
    child->setAnchorPoint({0.5f, 0.5f});
    child->setPosition({10, 10});
    parent->addChild(child);
    EXPECT_EQ(child->anchorPointInPoints(), Point(10, 5));
    // The anchor sits at the position: the child's (10, 5) is at the parent's (10, 10).
    near(child->nodeToParentTransform().apply(Point(10, 5)), Point(10, 10));
    near(child->convertToWorldSpace(Point(10, 5)), Point(120, 70));
    near(child->convertToNodeSpace(Point(120, 70)), Point(10, 5));
    near(child->convertToNodeSpaceAR(Point(120, 70)), Point(0, 0));

    // Ignoring the anchor for position puts the bottom-left corner at the position.
    child->setIgnoreAnchorPointForPosition(true);
    near(child->nodeToParentTransform().apply(Point(0, 0)), Point(10, 10));
    child->setIgnoreAnchorPointForPosition(false);

    // Rotation is clockwise in degrees, around the anchor.
    child->setRotation(90);
    near(child->nodeToParentTransform().apply(Point(20, 5)), Point(10, 0));
    child->setRotation(0);
    child->setScaleX(-1);
    near(child->nodeToParentTransform().apply(Point(20, 5)), Point(0, 10));
    child->setScaleX(1);

    // Skew: x' = x + tan(skewX) * y around the anchor.
    child->setSkewX(45);
    near(child->nodeToParentTransform().apply(Point(10, 15)), Point(20, 20));
    EXPECT_FALSE(child->isTransformDirty());
    child->setSkewX(0);
    EXPECT_TRUE(child->isTransformDirty());

    // A touch in view coordinates (origin top left) lands in node space.
    Touch t(1, Point(120, Director::shared().winSize().height - 70));
    near(child->convertTouchToNodeSpace(t), Point(10, 5));
}

TEST(Node, SchedulingOnTheVirtualClock) {
    auto n = std::make_shared<Probe>();
    n->onEnter();
    std::vector<float> every;
    int once = 0, thrice = 0;
    n->schedule("every", [&](float dt) { every.push_back(dt); });
    n->schedule("interval", [&](float) { ++thrice; }, 0.25f, 2);
    n->scheduleOnce("once", [&](float) { ++once; }, 0.5f);
    n->scheduleUpdate();
    for (int i = 0; i < 10; ++i) sharedScheduler().update(0.1f);
    EXPECT_EQ(every.size(), 10u);
    EXPECT_FLOAT_EQ(every[0], 0.1f);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(thrice, 3);  // repeat 2: three calls, then gone
    EXPECT_FALSE(n->isScheduled("interval"));
    EXPECT_EQ(n->updates, 10);
    // Paused while off stage.
    n->onExit();
    sharedScheduler().update(0.1f);
    EXPECT_EQ(n->updates, 10);
    n->onEnter();
    n->unschedule("every");
    n->unscheduleUpdate();
    sharedScheduler().update(0.1f);
    EXPECT_EQ(every.size(), 10u);
    EXPECT_EQ(n->updates, 10);
    n->onExit();
}

TEST(Node, HandlersMayChangeTheScheduleWhileItRuns) {
    auto a = Node::create(), b = Node::create();
    a->onEnter();
    b->onEnter();
    int aCalls = 0, bCalls = 0, lateCalls = 0;
    a->schedule("a", [&](float) {
        ++aCalls;
        b->unschedule("b");  // removed before its turn this frame
        a->schedule("late", [&](float) { ++lateCalls; });  // starts next frame
        a->unschedule("a");  // removes itself
    });
    b->schedule("b", [&](float) { ++bCalls; });
    sharedScheduler().update(0.1f);
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(lateCalls, 0);
    sharedScheduler().update(0.1f);
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(lateCalls, 1);
    a->onExit();
    b->onExit();
    a->cleanup();
}

TEST(Node, AnUpdateStoppedAndStartedAgainInItsOwnTurnRunsOnceAFrame) {
    // A clip that stops at a frame whose callback plays it again.
    struct Replay : Node {
        int calls = 0;
        void update(float) override {
            ++calls;
            unscheduleUpdate();
            scheduleUpdateWithPriority(0);
        }
    };
    auto first = std::make_shared<Replay>(), last = std::make_shared<Replay>();
    for (const auto& n : {first, last}) {
        n->onEnter();
        n->scheduleUpdateWithPriority(0);
    }
    for (int i = 0; i < 3; ++i) sharedScheduler().update(0.016f);
    EXPECT_EQ(first->calls, 3);
    EXPECT_EQ(last->calls, 3);
    for (const auto& n : {first, last}) {
        n->onExit();
        n->cleanup();
    }
}

TEST(Node, UpdatePrioritiesRunInAscendingOrder) {
    std::vector<int> order;
    struct P : Node {
        std::vector<int>* order;
        int id;
        void update(float) override { order->push_back(id); }
    };
    std::vector<std::shared_ptr<P>> nodes;
    for (int prio : {5, -3, 5, 0}) {
        auto p = std::make_shared<P>();
        p->order = &order;
        p->id = static_cast<int>(nodes.size());
        p->onEnter();
        p->scheduleUpdateWithPriority(prio);
        nodes.push_back(p);
    }
    sharedScheduler().update(0.016f);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}));
    for (auto& p : nodes) p->cleanup();
}

TEST(Node, ParallaxChildrenMoveAtTheirRatios) {
    auto root = Node::create();
    auto px = ParallaxNode::create();
    root->addChild(px);
    auto far = Node::create(), near_ = Node::create();
    px->addChild(far, 0, Point(0.5f, 0), Point(10, 0));
    px->addChild(near_, 1, 7);  // plain: moves with the node
    EXPECT_EQ(near_->tag(), 7);
    root->setPosition({20, 0});
    px->setPosition({100, 30});
    px->visit(nullptr);
    // World x of the far layer: half the node's world x (120) plus its offset: 70, so 50 in
    // the root's space; vertically it does not move at all.
    near(px->nodeToParentTransform().apply(far->position()), Point(50, 0));
    near(px->nodeToParentTransform().apply(near_->position()), Point(100, 30));
    px->removeChild(far.get(), true);
    px->setPosition({0, 0});
    px->visit(nullptr);  // a removed child is no longer placed
    EXPECT_EQ(far->parent(), nullptr);
}
