/*
 * Keeps a ratio and an offset per child in entries_, beside the node's own child list, and
 * rewrites the child positions from them during visit() whenever the position summed up the tree
 * has changed.
 */
#include "platform/scenegraph/ParallaxNode.h"

#include <algorithm>

namespace sg {

void ParallaxNode::addChild(std::shared_ptr<Node> child, int z, Point ratio, Point offset) {
    if (!child || child->parent()) return;
    Node* raw = child.get();
    entries_.push_back({raw, ratio, offset});
    raw->setPosition(Point(position_.x * ratio.x + offset.x, position_.y * ratio.y + offset.y));
    Node::addChild(std::move(child), z, raw->tag());
    // A value no ordinary position equals, so the next visit() places the new child even when the
    // node stood still.
    lastPosition_ = Point(-1e30f, -1e30f);
}

void ParallaxNode::addChild(std::shared_ptr<Node> child, int z, int tag) {
    if (!child) return;
    child->setTag(tag);
    addChild(std::move(child), z, Point(1, 1), Point());
}

void ParallaxNode::removeChild(Node* child, bool cleanup) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.child == child; }),
                   entries_.end());
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    entries_.clear();
    Node::removeAllChildrenWithCleanup(cleanup);
}

Point ParallaxNode::absolutePosition() const {
    Point p = position_;
    for (Node* n = parent_; n; n = n->parent()) p = p + n->position();
    return p;
}

void ParallaxNode::visit(const CullBox* box) {
    Point pos = absolutePosition();
    if (!(pos == lastPosition_)) {
        // The transforms up the tree add p back: with p 100, ratio 0.5 and offset 10 the child is
        // set to -40 and appears at 60.
        for (auto& e : entries_)
            e.child->setPosition(Point(-pos.x + pos.x * e.ratio.x + e.offset.x, -pos.y + pos.y * e.ratio.y + e.offset.y));
        lastPosition_ = pos;
    }
    Node::visit(box);
}

}  // namespace sg
