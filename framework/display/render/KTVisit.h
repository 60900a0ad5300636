#pragma once
// The framework's visit pass on top of the engine's: bounds that grow from
// the leaves upward, a world-space cull box that scroll panes narrow, the
// scissor stack, prerender nodes (mask contents drawn before the frame) and
// one pending action per node.
//
// Every engine node carries a KTNodeData (kept in the node's extension slot,
// made on first use), so engine nodes of any class take part. Node classes
// of the framework that change a step derive from KTVisitHooks; the free
// functions below dispatch to those hooks when the node has them and run the
// plain node's behaviour otherwise.

#include <memory>
#include <vector>

#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Node.h"

// An axis-aligned box in the owning node's coordinates (points).
struct CGBBox {
    sg::Point min{100000.f, 100000.f};
    sg::Point max{-100000.f, -100000.f};

    static CGBBox reset() { return {}; }
    bool valid() const { return max.x > min.x && max.y >= min.y; }
    // A valid box as (min, size); an invalid one as the zero rectangle.
    sg::Rect rect() const;
    bool operator==(const CGBBox&) const = default;
};

// What the framework keeps on every node.
struct KTNodeData {
    CGBBox bounds;
    bool growsBounds = true;
    sg::ActionPtr pendingAction;
    // Per-node state of the touch layer (listeners, tracked touch).
    std::shared_ptr<void> touch;
};

// Overridden steps of the visit pass. A class deriving from this must also
// be an sg::Node; visitNode() returns it.
class KTVisitHooks {
public:
    virtual ~KTVisitHooks() = default;
    virtual sg::Node* visitNode() = 0;

    // Passes the node's content rectangle up (base: its bounds).
    virtual void fixBoundsUpwards();
    virtual CGBBox getBounds();
    virtual void resetBounds();
    // Run on each child just before its parent's cull test.
    virtual void prepareVisit() {}
    // Base: prerenderVisit on every child.
    virtual void prerenderVisit();
    // Base: forward to the parent (the top-level scene keeps the list).
    virtual void addToPrerender(const std::shared_ptr<sg::Node>& node);
    virtual void removeFromPrerender(sg::Node* node);
    virtual void prerenderPushColorTransform();
    virtual void prerenderPopColorTransform();
    virtual bool isVisibleInWorld();
    virtual bool isScene() const { return false; }
    virtual void setPixelCorrection(bool) {}
    virtual void commonInit() { resetBounds(); }

    static KTVisitHooks* of(sg::Node* node) { return dynamic_cast<KTVisitHooks*>(node); }
};

namespace kt {

// The node's data, made on first use.
KTNodeData& nodeData(sg::Node* node);

// ---- bounds -----------------------------------------------------------------
CGBBox getBounds(sg::Node* node);
void setBounds(sg::Node* node, const CGBBox& box);
void resetBounds(sg::Node* node);
// Unites the bounds with r; true when the bounds' width or height changed.
bool growBounds(sg::Node* node, const sg::Rect& r);
// r (own coordinates) transformed to the parent and grown into it; up the tree
// while that changes the parent's bounds.
void fixBoundsUpwardsRect(sg::Node* node, const sg::Rect& r);
// The node's own content up (hooks' override, else its bounds).
void fixBoundsUpwards(sg::Node* node);
void ensureBoundsSet(sg::Node* node);
void updateBoundsFromChildren(sg::Node* node);
bool growsBounds(sg::Node* node);
void setGrowsBounds(sg::Node* node, bool grows);

// ---- visit --------------------------------------------------------------------
void prepareVisit(sg::Node* node);
void prerenderVisit(sg::Node* node);
// The plain prerender: every child's prerenderVisit.
void prerenderVisitChildren(sg::Node* node);
void addToPrerender(sg::Node* from, const std::shared_ptr<sg::Node>& node);
void removeFromPrerender(sg::Node* from, sg::Node* node);
void prerenderPushColorTransform(sg::Node* node);
void prerenderPopColorTransform(sg::Node* node);
bool isVisibleInWorld(sg::Node* node);
// The plain node's rule (used by overrides that fall back to it).
bool isVisibleInWorldBase(sg::Node* node);
bool isScene(sg::Node* node);
void setPixelCorrection(sg::Node* node, bool on);

// The current GL model-view matrix as a 2D affine transform.
sg::AffineTransform currentModelView();
// Standardised box of a rectangle transformed by t.
CGBBox worldBox(const sg::Rect& r, const sg::AffineTransform& t);

// ---- pending action -------------------------------------------------------------
const sg::ActionPtr& pendingAction(sg::Node* node);
void setPendingAction(sg::Node* node, sg::ActionPtr action);
// When set: stop all actions, run it, clear it.
void performPendingAction(sg::Node* node);

// ---- moves that refresh bounds --------------------------------------------------
sg::ActionPtr moveToWithTime(const std::shared_ptr<sg::Node>& node, float duration, float x, float y);
sg::ActionPtr moveByWithTime(const std::shared_ptr<sg::Node>& node, float duration, float dx, float dy);
std::vector<sg::ActionPtr> moveToWithNodes(const std::vector<std::shared_ptr<sg::Node>>& nodes, float duration,
                                           float x, float y);
std::vector<sg::ActionPtr> moveByWithNodes(const std::vector<std::shared_ptr<sg::Node>>& nodes, float duration,
                                           float dx, float dy);

}  // namespace kt

// ---- scissor stack (framebuffer pixels; main thread only) --------------------------
// False when the visible intersection is empty (pushed all the same).
bool pushScissorRect(int x, int y, int width, int height);
// The rectangle intersected with the top of the stack (an infinite one when
// empty); the zero rectangle with *empty set when they do not meet.
sg::Rect intersectScissorRect(int x, int y, int width, int height, bool* empty = nullptr);
void popScissorRect();
size_t scissorStackDepth();
