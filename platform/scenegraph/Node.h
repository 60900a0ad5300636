#pragma once
// The scene-graph node: a tree of children ordered by z (equal z in order
// of arrival), a 2D transform (position, anchor, scale, rotation, skew),
// colour and opacity, scheduled handlers and actions, and the visit pass
// that draws the tree.
//
// Nodes live in std::shared_ptr; a parent owns its children, a child's
// parent pointer is not owning (the parent clears it when it lets go).
//
// Layers above the engine extend the visit pass through the virtual hooks:
// visit() takes an optional world-space cull box that every engine node
// passes on unchanged (no engine node culls); transform(), draw(),
// sortAllChildren() and nodeToParentTransform() can be replaced, and the
// cached transform (transform_, transformDirty_) is there for a replacement
// to keep; extension() holds per-node data of theirs (bounds, a pending
// action) on nodes of any class, engine ones included.

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/scenegraph/Geometry.h"

namespace sg {

class Action;
class ShaderProgram;
class Touch;

// A world-space box: what a visit may skip when the node lies outside it.
struct CullBox {
    Point min, max;
};

class Node : public Object {
    XR_OBJECT(Node, Object)
public:
    static constexpr int kInvalidTag = -1;

    Node();
    ~Node() override;
    static std::shared_ptr<Node> create() { return std::make_shared<Node>(); }

    // ---- children
    // The child's own z order and tag are kept by the first form.
    virtual void addChild(std::shared_ptr<Node> child);
    virtual void addChild(std::shared_ptr<Node> child, int z);
    virtual void addChild(std::shared_ptr<Node> child, int z, int tag);
    virtual void removeFromParentAndCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    virtual void removeChild(Node* child, bool cleanup);
    virtual void removeChildByTag(int tag, bool cleanup);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int z);
    // Orders the children by z, equal z by arrival, when something changed.
    virtual void sortAllChildren();
    std::shared_ptr<Node> getChildByTag(int tag) const;
    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
    size_t childrenCount() const { return children_.size(); }
    Node* parent() const { return parent_; }
    std::shared_ptr<Node> parentShared() const;
    // Stops actions and scheduled handlers of this node and its subtree.
    virtual void cleanup();

    // ---- geometry
    const Point& position() const { return position_; }
    virtual void setPosition(Point p);
    const Point& anchorPoint() const { return anchorPoint_; }
    virtual void setAnchorPoint(Point p);
    const Point& anchorPointInPoints() const { return anchorPointInPoints_; }
    const Size& contentSize() const { return contentSize_; }
    virtual void setContentSize(Size s);
    bool ignoreAnchorPointForPosition() const { return ignoreAnchor_; }
    virtual void setIgnoreAnchorPointForPosition(bool v);
    virtual float scale() const { return scaleX_; }
    virtual void setScale(float s);
    virtual float scaleX() const { return scaleX_; }
    virtual void setScaleX(float s);
    virtual float scaleY() const { return scaleY_; }
    virtual void setScaleY(float s);
    float rotation() const { return rotation_; }  // degrees, clockwise
    virtual void setRotation(float degrees);
    float skewX() const { return skewX_; }
    virtual void setSkewX(float degrees);
    float skewY() const { return skewY_; }
    virtual void setSkewY(float degrees);
    float vertexZ() const { return vertexZ_; }
    virtual void setVertexZ(float z) { vertexZ_ = z; }
    int zOrder() const { return zOrder_; }
    // Sets the z order only; reorderChild moves a child among its siblings.
    void setZOrder(int z) { zOrder_ = z; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isVisible() const { return visible_; }
    virtual void setVisible(bool v) { visible_ = v; }
    bool isRunning() const { return running_; }
    long orderOfArrival() const { return orderOfArrival_; }
    void setOrderOfArrival(long o) { orderOfArrival_ = o; }
    // The box (0, 0, content size) in the parent's coordinates.
    Rect boundingBox();

    // ---- transforms
    bool isTransformDirty() const { return transformDirty_; }
    // Marks this node's transform for recomputation.
    void setTransformDirty(bool dirty = true);
    virtual AffineTransform nodeToParentTransform();
    AffineTransform parentToNodeTransform();
    AffineTransform nodeToWorldTransform();
    AffineTransform worldToNodeTransform();
    Point convertToNodeSpace(Point world);
    Point convertToWorldSpace(Point local);
    // Relative to the anchor point.
    Point convertToNodeSpaceAR(Point world);
    Point convertToWorldSpaceAR(Point local);
    // A touch's location (view coordinates) in this node's space.
    Point convertTouchToNodeSpace(const Touch& touch);

    // ---- visit and draw
    // Draws the subtree. The box is passed unchanged to the children.
    virtual void visit(const CullBox* box);
    // Multiplies the current model-view matrix by this node's transform.
    virtual void transform();
    virtual void draw() {}

    // ---- life cycle
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();

    // ---- scheduling (paused while the node is not running)
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    // Called every frame after scheduleUpdate().
    virtual void update(float /*dt*/) {}
    // A handler under a key: every interval seconds (0: every frame),
    // repeat + 1 times (or forever), the first call after delay seconds.
    void schedule(std::string key, std::function<void(float)> fn, float interval = 0,
                  unsigned repeat = UINT_MAX - 1, float delay = 0);
    void scheduleOnce(std::string key, std::function<void(float)> fn, float delay);
    void unschedule(std::string_view key);
    bool isScheduled(std::string_view key) const;
    void unscheduleAllSelectors();
    void pauseSchedulerAndActions();
    void resumeSchedulerAndActions();

    // ---- actions
    std::shared_ptr<Action> runAction(std::shared_ptr<Action> action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    std::shared_ptr<Action> getActionByTag(int tag) const;
    size_t numberOfRunningActions() const;

    // ---- colour and opacity
    virtual Color3B color() const { return color_; }
    virtual void setColor(Color3B c) { color_ = c; }
    virtual uint8_t opacity() const { return opacity_; }
    virtual void setOpacity(uint8_t o) { opacity_ = o; }
    virtual bool isOpacityModifyRGB() const { return false; }
    virtual void setOpacityModifyRGB(bool) {}

    // ---- GL state
    const std::shared_ptr<ShaderProgram>& shaderProgram() const { return shaderProgram_; }
    virtual void setShaderProgram(std::shared_ptr<ShaderProgram> p) { shaderProgram_ = std::move(p); }
    // Server-side state a node's draw needs; blending is on by default.
    unsigned glServerState() const { return glServerState_; }
    void setGLServerState(unsigned s) { glServerState_ = s; }

    // ---- data of layers above the engine
    const std::shared_ptr<void>& extension() const { return extension_; }
    void setExtension(std::shared_ptr<void> e) { extension_ = std::move(e); }

    // Children in draw order with negative z first: visit() of the plain node.
    void visitChildren(const CullBox* box);

protected:
    void insertChild(std::shared_ptr<Node> child, int z);
    void detachChild(size_t index, bool cleanup);

    std::vector<std::shared_ptr<Node>> children_;
    Node* parent_ = nullptr;
    Point position_;
    Point anchorPoint_;
    Point anchorPointInPoints_;
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1, rotation_ = 0, skewX_ = 0, skewY_ = 0, vertexZ_ = 0;
    int zOrder_ = 0;
    int tag_ = kInvalidTag;
    long orderOfArrival_ = 0;
    bool visible_ = true;
    bool running_ = false;
    bool ignoreAnchor_ = false;
    bool transformDirty_ = true;
    bool inverseDirty_ = true;
    bool reorderDirty_ = false;
    bool isTransitionFinished_ = false;
    AffineTransform transform_;
    AffineTransform inverse_;
    Color3B color_;
    uint8_t opacity_ = 255;
    unsigned glServerState_ = 1;
    std::shared_ptr<ShaderProgram> shaderProgram_;
    std::shared_ptr<void> extension_;
};
using NodePtr = std::shared_ptr<Node>;

}  // namespace sg
