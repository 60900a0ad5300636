/*
 * Runs the scene tree: ownership, draw order, transforms and life cycle. A parent owns its
 * children through shared pointers, while a child points back with a plain pointer that is cleared
 * when the two part. Visiting a node multiplies its transform onto the current matrix stack, then
 * draws the children with negative z order, the node itself and the other children. Local
 * transforms and their inverses are cached behind dirty flags. Entering and leaving the running
 * scene resumes and pauses the timers and actions of a node, and those added while it is not
 * running start paused.
 */
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Node.h"

#include <algorithm>
#include <cmath>

#include "platform/scenegraph/ActionManager.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/scenegraph/Touch.h"

namespace sg {
namespace {
// Shared by all nodes and increased before use, so arrivals start at 1 and sort after nodes
// already drawn, which hold 0.
long gArrival = 0;
}

Node::Node() = default;

Node::~Node() {
    // Someone else may still hold a child, whose plain parent pointer would otherwise dangle.
    for (auto& c : children_) c->parent_ = nullptr;
    // Both managers were given this raw pointer as the target, so their entries must go before the
    // memory does.
    sharedActionManager().removeAllActionsFromTarget(this);
    sharedScheduler().unscheduleAllForTarget(this);
}

std::shared_ptr<Node> Node::parentShared() const {
    // shared_from_this needs the parent to be owned by a shared_ptr already; otherwise it throws.
    return parent_ ? std::static_pointer_cast<Node>(parent_->shared_from_this()) : nullptr;
}

void Node::addChild(std::shared_ptr<Node> child) {
    if (!child) return;
    // Read before the call: std::move(child) in the same argument list could empty the pointer
    // before its fields are read.
    int z = child->zOrder_, tag = child->tag_;
    addChild(std::move(child), z, tag);
}

void Node::addChild(std::shared_ptr<Node> child, int z) {
    if (!child) return;
    int tag = child->tag_;
    addChild(std::move(child), z, tag);
}

void Node::addChild(std::shared_ptr<Node> child, int z, int tag) {
    if (!child || child.get() == this) return;
    if (child->parent_) {
        XR_LOG_WARNING("addChild of a node that already has a parent");
        return;
    }
    // Adding an ancestor would close a loop: visits would never end, and the nodes would own each
    // other and never be freed.
    for (Node* p = parent_; p; p = p->parent_) {
        if (p == child.get()) {
            XR_LOG_WARNING("addChild of a node's own ancestor");
            return;
        }
    }
    // child is empty after the move below, so the rest of the set-up goes through this pointer.
    Node* raw = child.get();
    insertChild(std::move(child), z);
    raw->tag_ = tag;
    raw->parent_ = this;
    raw->orderOfArrival_ = ++gArrival;
    // A running parent has already had its own onEnter, so the child is brought in here. Otherwise
    // it waits for the parent's onEnter to pass down.
    if (running_) {
        raw->onEnter();
        raw->onEnterTransitionDidFinish();
    }
}

void Node::insertChild(std::shared_ptr<Node> child, int z) {
    // Only marks the order as stale. The sort waits for the next visit, so adding many children
    // costs one sort.
    reorderDirty_ = true;
    child->zOrder_ = z;
    children_.push_back(std::move(child));
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

void Node::detachChild(size_t index, bool doCleanup) {
    // This copy keeps the child alive through its exit handlers and the erase, even if the list
    // held the last other reference.
    NodePtr child = children_[index];
    if (running_) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) child->cleanup();
    child->parent_ = nullptr;
    // The exit handlers may have changed the list: find the child again.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) {
            detachChild(i, cleanup);
            return;
        }
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (tag == kInvalidTag) return;
    if (auto c = getChildByTag(tag)) removeChild(c.get(), cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<NodePtr> old;
    // The list is emptied before any handler runs, so a child added by a handler goes into the new
    // list and survives this call.
    old.swap(children_);
    for (auto& c : old) {
        if (running_) {
            c->onExitTransitionDidStart();
            c->onExit();
        }
        if (cleanup) c->cleanup();
        c->parent_ = nullptr;
    }
}

void Node::reorderChild(Node* child, int z) {
    if (!child) return;
    reorderDirty_ = true;
    // A new arrival number puts the child behind its siblings of equal z order, even when z itself
    // does not change.
    child->orderOfArrival_ = ++gArrival;
    child->zOrder_ = z;
}

void Node::sortAllChildren() {
    if (!reorderDirty_) return;
    // Pairs of z and arrival (0, 5), (-1, 9), (0, 2) end up as (-1, 9), (0, 2), (0, 5). The sort
    // must be stable, because children already drawn all have arrival 0 and must keep their
    // present order.
    std::stable_sort(children_.begin(), children_.end(), [](const NodePtr& a, const NodePtr& b) {
        return a->zOrder_ < b->zOrder_ || (a->zOrder_ == b->zOrder_ && a->orderOfArrival_ < b->orderOfArrival_);
    });
    reorderDirty_ = false;
}

std::shared_ptr<Node> Node::getChildByTag(int tag) const {
    // This value never matches, even if a child carries it.
    if (tag == kInvalidTag) return nullptr;
    for (auto& c : children_)
        if (c->tag_ == tag) return c;
    return nullptr;
}

void Node::cleanup() {
    // Removes timers and actions for good. A node taken out without cleanup only has them paused,
    // and they resume when it enters again.
    stopAllActions();
    unscheduleAllSelectors();
    std::vector<NodePtr> kids = children_;
    for (auto& c : kids) c->cleanup();
}

// ---- geometry

void Node::setPosition(Point p) {
    position_ = p;
    setTransformDirty();
}

void Node::setAnchorPoint(Point p) {
    if (p == anchorPoint_) return;
    anchorPoint_ = p;
    // Depends on both anchor and size, so setContentSize recomputes it as well. Size 100 x 40 with
    // anchor (0.5, 0.5) gives (50, 20).
    anchorPointInPoints_ = Point(contentSize_.width * p.x, contentSize_.height * p.y);
    setTransformDirty();
}

void Node::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    anchorPointInPoints_ = Point(s.width * anchorPoint_.x, s.height * anchorPoint_.y);
    setTransformDirty();
}

void Node::setIgnoreAnchorPointForPosition(bool v) {
    if (v == ignoreAnchor_) return;
    ignoreAnchor_ = v;
    setTransformDirty();
}

void Node::setScale(float s) {
    scaleX_ = scaleY_ = s;
    setTransformDirty();
}
void Node::setScaleX(float s) {
    scaleX_ = s;
    setTransformDirty();
}
void Node::setScaleY(float s) {
    scaleY_ = s;
    setTransformDirty();
}
void Node::setRotation(float d) {
    rotation_ = d;
    setTransformDirty();
}
void Node::setSkewX(float d) {
    skewX_ = d;
    setTransformDirty();
}
void Node::setSkewY(float d) {
    skewY_ = d;
    setTransformDirty();
}

void Node::setTransformDirty(bool dirty) {
    transformDirty_ = dirty;
    // Passing false leaves the inverse flag alone, as an outdated inverse stays outdated.
    if (dirty) inverseDirty_ = true;
}

Rect Node::boundingBox() {
    return nodeToParentTransform().apply(Rect(0, 0, contentSize_.width, contentSize_.height));
}

AffineTransform Node::nodeToParentTransform() {
    if (!transformDirty_) return transform_;
    float x = position_.x, y = position_.y;
    // Adding the anchor offset here cancels its removal below: without rotation, scale or skew,
    // position then places the node's own origin rather than its anchor.
    if (ignoreAnchor_) {
        x += anchorPointInPoints_.x;
        y += anchorPointInPoints_.y;
    }
    float c = 1, s = 0;
    if (rotation_ != 0) {
        // The sign is flipped, so positive degrees turn clockwise when y points up.
        float r = -degreesToRadians(rotation_);
        c = std::cos(r);
        s = std::sin(r);
    }
    bool skew = skewX_ != 0 || skewY_ != 0;
    float ax = anchorPointInPoints_.x, ay = anchorPointInPoints_.y;
    // Moves the anchor onto the position in the same step. With anchor (50, 20), scale 2 and
    // position (200, 100), x = 200 - 50 * 2 = 100 and y = 100 - 20 * 2 = 60, so local (50, 20)
    // lands on (200, 100).
    if (!skew && (ax != 0 || ay != 0)) {
        x += c * -ax * scaleX_ + -s * -ay * scaleY_;
        y += s * -ax * scaleX_ + c * -ay * scaleY_;
    }
    transform_ = AffineTransform{c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, x, y};
    // Skew acts before scale and rotation, and the anchor shift must act before the skew. That is
    // why the shift was left out above and is applied last here, in front of everything.
    if (skew) {
        AffineTransform sk{1, std::tan(degreesToRadians(skewY_)), std::tan(degreesToRadians(skewX_)), 1, 0, 0};
        transform_ = concat(sk, transform_);
        if (ax != 0 || ay != 0) transform_ = transform_.translated(-ax, -ay);
    }
    transformDirty_ = false;
    inverseDirty_ = true;
    return transform_;
}

AffineTransform Node::parentToNodeTransform() {
    // Must come before the test of inverseDirty_, since rebuilding the transform sets that flag.
    AffineTransform t = nodeToParentTransform();
    if (inverseDirty_) {
        inverse_ = t.inverted();
        inverseDirty_ = false;
    }
    return inverse_;
}

AffineTransform Node::nodeToWorldTransform() {
    AffineTransform t = nodeToParentTransform();
    // Each step appends the parent's transform, so the local one acts first and the root's last.
    for (Node* p = parent_; p; p = p->parent_) t = concat(t, p->nodeToParentTransform());
    return t;
}

// Worked out afresh on each call: moving a parent does not mark its children dirty, so a result
// cached here could go stale.
AffineTransform Node::worldToNodeTransform() { return nodeToWorldTransform().inverted(); }

Point Node::convertToNodeSpace(Point world) { return worldToNodeTransform().apply(world); }
Point Node::convertToWorldSpace(Point local) { return nodeToWorldTransform().apply(local); }
// Measured from the anchor instead of the node's origin: a world point on the anchor gives (0, 0).
Point Node::convertToNodeSpaceAR(Point world) { return convertToNodeSpace(world) - anchorPointInPoints_; }
Point Node::convertToWorldSpaceAR(Point local) { return convertToWorldSpace(local + anchorPointInPoints_); }

Point Node::convertTouchToNodeSpace(const Touch& touch) {
    return convertToNodeSpace(Director::shared().convertToGL(touch.location()));
}

// ---- visit

void Node::transform() {
    matrix::multiplyAffine(nodeToParentTransform(), vertexZ_);
}

void Node::visitChildren(const CullBox* box) {
    if (children_.empty()) {
        draw();
        return;
    }
    sortAllChildren();
    size_t i = 0;
    for (; i < children_.size(); ++i) {
        if (children_[i]->zOrder_ >= 0) break;
        // Holding a reference keeps the child alive if its visit removes it from the list. The
        // loop reads size() on each pass for the same reason.
        NodePtr c = children_[i];
        c->visit(box);
    }
    draw();
    for (; i < children_.size(); ++i) {
        NodePtr c = children_[i];
        c->visit(box);
    }
}

void Node::visit(const CullBox* box) {
    // Leaves before the push, so the whole subtree is skipped and the matrix stack stays balanced.
    if (!visible_) return;
    matrix::push();
    transform();
    visitChildren(box);
    // Drawn: from now on only later arrivals at its z order come after it.
    orderOfArrival_ = 0;
    matrix::pop();
}

// ---- life cycle

void Node::onEnter() {
    // Works on a copy, because an onEnter handler may add or remove children and so invalidate
    // iterators. The other life-cycle methods do the same.
    std::vector<NodePtr> kids = children_;
    for (auto& c : kids) c->onEnter();
    resumeSchedulerAndActions();
    running_ = true;
}

void Node::onEnterTransitionDidFinish() {
    std::vector<NodePtr> kids = children_;
    for (auto& c : kids) c->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart() {
    std::vector<NodePtr> kids = children_;
    for (auto& c : kids) c->onExitTransitionDidStart();
}

void Node::onExit() {
    // The reverse of onEnter: this node stops before its children do, whereas on entry the
    // children start first.
    pauseSchedulerAndActions();
    running_ = false;
    std::vector<NodePtr> kids = children_;
    for (auto& c : kids) c->onExit();
}

// ---- scheduling

void Node::scheduleUpdateWithPriority(int priority) {
    // The callback holds a plain this, so it relies on the destructor unscheduling the node.
    sharedScheduler().scheduleUpdate(this, weak_from_this(), priority,
                                     [this](float dt) { update(dt); }, !running_);
}

void Node::unscheduleUpdate() { sharedScheduler().unscheduleUpdate(this); }

void Node::schedule(std::string key, std::function<void(float)> fn, float interval, unsigned repeat,
                    float delay) {
    sharedScheduler().schedule(this, weak_from_this(), std::move(key), std::move(fn), interval, repeat,
                               delay, !running_);
}

void Node::scheduleOnce(std::string key, std::function<void(float)> fn, float delay) {
    schedule(std::move(key), std::move(fn), 0, 0, delay);
}

void Node::unschedule(std::string_view key) { sharedScheduler().unschedule(this, key); }
bool Node::isScheduled(std::string_view key) const { return sharedScheduler().isScheduled(this, key); }
void Node::unscheduleAllSelectors() { sharedScheduler().unscheduleAllForTarget(this); }

void Node::pauseSchedulerAndActions() {
    sharedScheduler().pauseTarget(this);
    sharedActionManager().pauseTarget(this);
}

void Node::resumeSchedulerAndActions() {
    sharedScheduler().resumeTarget(this);
    sharedActionManager().resumeTarget(this);
}

// ---- actions

std::shared_ptr<Action> Node::runAction(std::shared_ptr<Action> action) {
    // The action is passed on as a copy of the pointer, so the caller can keep the returned one to
    // stop it later.
    sharedActionManager().addAction(action, this, !running_);
    return action;
}

void Node::stopAllActions() { sharedActionManager().removeAllActionsFromTarget(this); }
void Node::stopAction(Action* a) { sharedActionManager().removeAction(a); }
void Node::stopActionByTag(int tag) { sharedActionManager().removeActionByTag(tag, this); }
std::shared_ptr<Action> Node::getActionByTag(int tag) const {
    return sharedActionManager().getActionByTag(tag, const_cast<Node*>(this));
}
size_t Node::numberOfRunningActions() const {
    return sharedActionManager().numberOfRunningActionsInTarget(const_cast<Node*>(this));
}

}  // namespace sg
