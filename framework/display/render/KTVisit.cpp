/*
 * Walks the node tree for bounds, prerendering, colour transforms and visibility, giving movie
 * clips and hooked nodes their own behaviour and other nodes a default. Per-node state sits in a
 * KTNodeData attached to the node. Bounds flow from child to parent until a parent stops growing,
 * while prerender requests climb until a hook takes them. Separately, pending actions and moves
 * drive a node's running actions. A scissor stack shared by the whole process narrows GL's
 * clipping rectangle, and its pushes and pops must balance.
 */
#include "framework/display/render/KTVisit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/render/KTClipRender.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"

sg::Rect CGBBox::rect() const {
    if (!valid()) return sg::Rect();
    return sg::Rect(min.x, min.y, max.x - min.x, max.y - min.y);
}

// ---- hooks' base behaviour ------------------------------------------------------

void KTVisitHooks::fixBoundsUpwards() {
    sg::Node* n = visitNode();
    // Calls the rectangle version directly: kt::fixBoundsUpwards() would dispatch back to this
    // hook and recurse without end. The other base hooks avoid their dispatching namesakes on the
    // same node for the same reason.
    kt::fixBoundsUpwardsRect(n, kt::nodeData(n).bounds.rect());
}
CGBBox KTVisitHooks::getBounds() { return kt::nodeData(visitNode()).bounds; }
void KTVisitHooks::resetBounds() { kt::nodeData(visitNode()).bounds = CGBBox::reset(); }
void KTVisitHooks::prerenderVisit() { kt::prerenderVisitChildren(visitNode()); }
void KTVisitHooks::addToPrerender(const std::shared_ptr<sg::Node>& node) {
    // The default is to hand the request to the parent, so a hook that wants to collect nodes
    // overrides this. If no ancestor does, the request ends at the root without effect.
    if (sg::Node* p = visitNode()->parent()) kt::addToPrerender(p, node);
}
void KTVisitHooks::removeFromPrerender(sg::Node* node) {
    if (sg::Node* p = visitNode()->parent()) kt::removeFromPrerender(p, node);
}
void KTVisitHooks::prerenderPushColorTransform() {
    if (sg::Node* p = visitNode()->parent()) kt::prerenderPushColorTransform(p);
}
void KTVisitHooks::prerenderPopColorTransform() {
    if (sg::Node* p = visitNode()->parent()) kt::prerenderPopColorTransform(p);
}
bool KTVisitHooks::isVisibleInWorld() { return kt::isVisibleInWorldBase(visitNode()); }

namespace kt {

// Attaches the data on first use, so even a read can allocate. The cast is unchecked: a node's
// extension slot must hold nothing but a KTNodeData.
KTNodeData& nodeData(sg::Node* node) {
    if (!node->extension()) node->setExtension(std::make_shared<KTNodeData>());
    return *static_cast<KTNodeData*>(node->extension().get());
}

static KTMovieClip* asClip(sg::Node* node) { return dynamic_cast<KTMovieClip*>(node); }

CGBBox getBounds(sg::Node* node) {
    if (auto* h = KTVisitHooks::of(node)) return h->getBounds();
    return nodeData(node).bounds;
}
void setBounds(sg::Node* node, const CGBBox& box) { nodeData(node).bounds = box; }
void resetBounds(sg::Node* node) {
    if (auto* h = KTVisitHooks::of(node)) return h->resetBounds();
    nodeData(node).bounds = CGBBox::reset();
}

// Returns whether the box changed size, which tells the caller whether to go on to the next
// ancestor. A box spanning 0 to 10 that receives 5 to 12 grows to 12 and gives true; receiving 2
// to 8 changes nothing and gives false. The rectangle must not have a negative size.
bool growBounds(sg::Node* node, const sg::Rect& r) {
    CGBBox& b = nodeData(node).bounds;
    float oldW = b.max.x - b.min.x, oldH = b.max.y - b.min.y;
    b.min.x = std::min(b.min.x, r.origin.x);
    b.min.y = std::min(b.min.y, r.origin.y);
    b.max.x = std::max(b.max.x, r.origin.x + r.size.width);
    b.max.y = std::max(b.max.y, r.origin.y + r.size.height);
    return (b.max.x - b.min.x) != oldW || (b.max.y - b.min.y) != oldH;
}

// Converts the box to the parent's coordinates and continues upwards just when the parent grew. A
// node with growsBounds off cuts its whole subtree off from the ancestors' bounds.
void fixBoundsUpwardsRect(sg::Node* node, const sg::Rect& r) {
    sg::Node* parent = node->parent();
    if (!parent || !growsBounds(node)) return;
    sg::Rect pr = node->nodeToParentTransform().apply(r.standardized()).standardized();
    if (growBounds(parent, pr)) fixBoundsUpwards(parent);
}

void fixBoundsUpwards(sg::Node* node) {
    if (auto* h = KTVisitHooks::of(node)) return h->fixBoundsUpwards();
    if (auto* c = asClip(node)) return c->fixBoundsUpwards();
    fixBoundsUpwardsRect(node, nodeData(node).bounds.rect());
}

void ensureBoundsSet(sg::Node* node) {
    CGBBox& b = nodeData(node).bounds;
    // A maximum still at exactly -100000 is taken to mean that nothing has grown the box, which is
    // then replaced by an empty one at the origin. Exact comparison works because the value is
    // stored, not computed.
    if (b.max.x == -100000.f || b.max.y == -100000.f) b = CGBBox{{0, 0}, {0, 0}};
}

// Rebuilds the bounds of a subtree with an explicit stack instead of recursion. Each child is
// reset before any of its own descendants is visited, since a later reset would discard what they
// had added. Growth can pass beyond the starting node, but the ancestors above it are not reset,
// so they can grow here and not shrink.
void updateBoundsFromChildren(sg::Node* node) {
    resetBounds(node);
    std::vector<sg::Node*> stack{node};
    while (!stack.empty()) {
        sg::Node* p = stack.back();
        stack.pop_back();
        for (const auto& q : p->children()) {
            resetBounds(q.get());
            if (!q->children().empty()) {
                stack.push_back(q.get());
            } else {
                fixBoundsUpwards(q.get());
                ensureBoundsSet(q.get());
            }
        }
        ensureBoundsSet(p);
    }
}

bool growsBounds(sg::Node* node) {
    // Reads the extension directly so that asking does not create one; without data a node counts
    // as growing its parent.
    auto* d = static_cast<KTNodeData*>(node->extension().get());
    return d ? d->growsBounds : true;
}
void setGrowsBounds(sg::Node* node, bool grows) { nodeData(node).growsBounds = grows; }

// ---- visit helpers ------------------------------------------------------------

void prepareVisit(sg::Node* node) {
    if (auto* c = asClip(node)) return KTClipRender::prepareVisit(*c);
    if (auto* h = KTVisitHooks::of(node)) h->prepareVisit();
}

void prerenderVisitChildren(sg::Node* node) {
    // Iterates over a copy, which keeps the loop valid and the children alive if a visit adds or
    // removes nodes.
    auto kids = node->children();
    for (auto& c : kids) prerenderVisit(c.get());
}

void prerenderVisit(sg::Node* node) {
    // Clips are tested before hooks, so a node that is both is treated as a clip. Plain nodes just
    // pass the visit on to their children.
    if (auto* c = asClip(node)) return KTClipRender::prerenderVisit(*c);
    if (auto* h = KTVisitHooks::of(node)) return h->prerenderVisit();
    prerenderVisitChildren(node);
}

void addToPrerender(sg::Node* from, const std::shared_ptr<sg::Node>& node) {
    if (auto* h = KTVisitHooks::of(from)) return h->addToPrerender(node);
    if (sg::Node* p = from->parent()) addToPrerender(p, node);
}

void removeFromPrerender(sg::Node* from, sg::Node* node) {
    if (auto* h = KTVisitHooks::of(from)) return h->removeFromPrerender(node);
    if (sg::Node* p = from->parent()) removeFromPrerender(p, node);
}

// Recurses to the ancestors before pushing its own transform, so the outermost clip ends up lowest
// on the stack. For clip A holding a plain node holding clip B, a call on B pushes A and then B.
void prerenderPushColorTransform(sg::Node* node) {
    if (auto* c = asClip(node)) {
        if (sg::Node* p = node->parent()) prerenderPushColorTransform(p);
        KTColorTransform::pushColorTransform(KTClipRender::colorTransformOf(*c));
        return;
    }
    if (auto* h = KTVisitHooks::of(node)) return h->prerenderPushColorTransform();
    if (sg::Node* p = node->parent()) prerenderPushColorTransform(p);
}

// Mirrors the push by removing the node's own transform before going up. The parent chain must not
// change between the two calls, or the numbers of pushes and pops differ.
void prerenderPopColorTransform(sg::Node* node) {
    if (asClip(node)) {
        KTColorTransform::popColorTransform();
        if (sg::Node* p = node->parent()) prerenderPopColorTransform(p);
        return;
    }
    if (auto* h = KTVisitHooks::of(node)) return h->prerenderPopColorTransform();
    if (sg::Node* p = node->parent()) prerenderPopColorTransform(p);
}

bool isVisibleInWorldBase(sg::Node* node) {
    if (!node->isVisible()) return false;
    sg::Node* parent = node->parent();
    if (!parent) return true;
    // The parent's own flag is tested before dispatching, so a clip or hook with its own
    // visibility rule cannot make a hidden parent count as visible. A node without a parent is
    // judged by its flag alone.
    if (!parent->isVisible()) return false;
    return isVisibleInWorld(parent);
}

bool isVisibleInWorld(sg::Node* node) {
    if (auto* c = asClip(node)) return KTClipRender::isVisibleInWorld(*c);
    if (auto* h = KTVisitHooks::of(node)) return h->isVisibleInWorld();
    return isVisibleInWorldBase(node);
}

bool isScene(sg::Node* node) {
    if (auto* h = KTVisitHooks::of(node)) return h->isScene();
    return false;
}

void setPixelCorrection(sg::Node* node, bool on) {
    if (auto* c = asClip(node)) return c->setPixelCorrection(on);
    if (auto* h = KTVisitHooks::of(node)) h->setPixelCorrection(on);
}

// Depends on the matrix stack at the moment of the call, so it describes a node just while that
// node's transform is in place.
sg::AffineTransform currentModelView() { return sg::matrix::get(sg::matrix::Mode::ModelView).toAffine(); }

CGBBox worldBox(const sg::Rect& r, const sg::AffineTransform& t) {
    sg::Rect w = t.apply(r).standardized();
    return CGBBox{{w.minX(), w.minY()}, {w.maxX(), w.maxY()}};
}

// ---- pending action ----------------------------------------------------------------

const sg::ActionPtr& pendingAction(sg::Node* node) {
    // Timeline targets keep the pending action themselves. All three functions here must make the
    // same choice, or an action stored in one place would be looked for in the other.
    if (auto* t = KTTimelineTarget::of(node)) return t->pendingAction();
    return nodeData(node).pendingAction;
}

void setPendingAction(sg::Node* node, sg::ActionPtr action) {
    if (auto* t = KTTimelineTarget::of(node)) return t->setPendingAction(std::move(action));
    nodeData(node).pendingAction = std::move(action);
}

void performPendingAction(sg::Node* node) {
    if (auto* t = KTTimelineTarget::of(node)) return t->performPendingAction();
    KTNodeData& d = nodeData(node);
    if (!d.pendingAction) return;
    // The slot is emptied before the action starts, so an action stored while the old ones stop or
    // the new one starts is kept for the next call.
    auto action = std::move(d.pendingAction);
    d.pendingAction.reset();
    node->stopAllActions();
    node->runAction(std::move(action));
}

// ---- moves ---------------------------------------------------------------------------

static sg::ActionPtr moveWith(const std::shared_ptr<sg::Node>& node, sg::FiniteTimeActionPtr move) {
    // Stops everything the node is running, not just earlier moves. The bounds are refreshed once,
    // when the move has finished; if the sequence is stopped early, no refresh happens.
    node->stopAllActions();
    // The node holds its running action, so a strong reference inside that action would form a
    // cycle and keep the node alive.
    std::weak_ptr<sg::Node> weak = node;
    auto refresh = sg::CallFunc::create([weak] {
        if (auto n = weak.lock()) updateBoundsFromChildren(n.get());
    });
    auto seq = sg::Sequence::create(std::move(move), refresh);
    node->runAction(seq);
    return seq;
}

sg::ActionPtr moveToWithTime(const std::shared_ptr<sg::Node>& node, float duration, float x, float y) {
    return moveWith(node, sg::MoveTo::create(duration, {x, y}));
}
sg::ActionPtr moveByWithTime(const std::shared_ptr<sg::Node>& node, float duration, float dx, float dy) {
    return moveWith(node, sg::MoveBy::create(duration, {dx, dy}));
}
std::vector<sg::ActionPtr> moveToWithNodes(const std::vector<std::shared_ptr<sg::Node>>& nodes, float duration,
                                           float x, float y) {
    std::vector<sg::ActionPtr> out;
    // Gives each node its own action, and all of them end at the same point.
    for (auto& n : nodes) out.push_back(moveToWithTime(n, duration, x, y));
    return out;
}
std::vector<sg::ActionPtr> moveByWithNodes(const std::vector<std::shared_ptr<sg::Node>>& nodes, float duration,
                                           float dx, float dy) {
    std::vector<sg::ActionPtr> out;
    for (auto& n : nodes) out.push_back(moveByWithTime(n, duration, dx, dy));
    return out;
}

}  // namespace kt

// ---- scissor stack -------------------------------------------------------------------

namespace {
// Null entries stay on the stack to keep pushes and pops paired. Infinite marks the state just
// after the test is enabled, before this stack has set a rectangle.
struct ScissorRect {
    sg::Rect r;
    bool null = false;  // an empty intersection
    bool infinite = false;
};
std::vector<ScissorRect>& scissorStack() {
    static std::vector<ScissorRect> stack = [] {
        std::vector<ScissorRect> s;
        s.reserve(3);
        return s;
    }();
    return stack;
}
ScissorRect currentScissor;
bool haveCurrentScissor = false;

bool sameScissor(const ScissorRect& a, const ScissorRect& b) {
    return a.null == b.null && a.infinite == b.infinite && a.r == b.r;
}
// Skips the GL call when the rectangle is unchanged. Null and infinite states are recorded but not
// sent, so GL keeps its old rectangle and the next real one compares as different and is sent.
void applyScissor(const ScissorRect& s) {
    if (haveCurrentScissor && sameScissor(currentScissor, s)) return;
    currentScissor = s;
    haveCurrentScissor = true;
    if (s.null || s.infinite) return;
    sg::glstate::scissorWillChange();
    gfx::gl().Scissor(static_cast<GLint>(s.r.origin.x), static_cast<GLint>(s.r.origin.y),
                      static_cast<GLsizei>(s.r.size.width), static_cast<GLsizei>(s.r.size.height));
}
}  // namespace

// Computes the result without touching the stack. With (0, 0, 100, 100) on top, a request for (50,
// 50, 100, 100) gives (50, 50, 50, 50). Under a null entry every request is empty, so nested areas
// stay closed.
sg::Rect intersectScissorRect(int x, int y, int width, int height, bool* empty) {
    sg::Rect r(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height));
    auto& stack = scissorStack();
    if (empty) *empty = false;
    if (stack.empty() || stack.back().infinite) {
        if (width <= 0 || height <= 0) {
            if (empty) *empty = true;
            return sg::Rect();
        }
        return r;
    }
    const ScissorRect& top = stack.back();
    sg::Rect out;
    if (top.null || !r.intersection(top.r, &out) || out.isEmpty()) {
        if (empty) *empty = true;
        return sg::Rect();
    }
    return out;
}

bool pushScissorRect(int x, int y, int width, int height) {
    auto& stack = scissorStack();
    if (stack.empty()) {
        sg::glstate::scissorWillChange();
        gfx::gl().Enable(GL_SCISSOR_TEST);
        // Marking the state as infinite makes the first real rectangle differ from it, so
        // applyScissor() sends it.
        currentScissor = ScissorRect{sg::Rect(), false, true};
        haveCurrentScissor = true;
    }
    bool empty = false;
    sg::Rect r = intersectScissorRect(x, y, width, height, &empty);
    ScissorRect entry{r, empty, false};
    // An empty area is pushed too, so the caller must pop even after a false result. False means
    // nothing can be visible: GL still has the previous rectangle, and the caller should skip
    // drawing.
    stack.push_back(entry);
    if (empty) return false;
    applyScissor(entry);
    return true;
}

void popScissorRect() {
    auto& stack = scissorStack();
    if (stack.empty()) return;
    stack.pop_back();
    if (stack.empty()) {
        sg::glstate::scissorWillChange();
        gfx::gl().Disable(GL_SCISSOR_TEST);
        // Forgets the cached rectangle, because other code may set its own while the test is off.
        // An inner pop instead brings back the enclosing entry.
        haveCurrentScissor = false;
        return;
    }
    applyScissor(stack.back());
}

// Counts empty entries as well, so comparing the depth before and after a visit shows whether its
// pushes and pops matched.
size_t scissorStackDepth() { return scissorStack().size(); }
