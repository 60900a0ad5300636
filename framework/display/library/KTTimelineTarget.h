#pragma once
// The timeline target: what a node answers so that keyframes and the
// framework's tween actions can drive it. Position, scale, rotation, skew,
// colour, opacity and actions are the engine node's own operations; the
// rest (mask query, colour offset, blur, blend mode, the pending action)
// come from this mixin. Movie clips, sprites, labels and 3D models derive
// from it beside their engine node class.
//
// Header-only on purpose: the tween actions and the keyframe code both use
// it without linking each other.

#include <memory>
#include <string>
#include <utility>

#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Node.h"

class KTTimelineTarget {
public:
    virtual ~KTTimelineTarget() = default;

    // The engine node this target is (for position, scale, actions...).
    virtual sg::Node* timelineNode() = 0;

    // Masks take only the geometric part of a keyframe.
    virtual bool isMask() const { return isMask_; }
    virtual void setIsMask(bool mask) { isMask_ = mask; }
    // Instance name of the sibling mask that masks this node, empty when none.
    virtual const std::string& isMaskedBy() const { return isMaskedBy_; }
    virtual void setIsMaskedBy(std::string name) { isMaskedBy_ = std::move(name); }

    // Colour offset (r, g, b, a), added after the colour multipliers.
    virtual sg::Color4B colorOffset() const { return colorOffset_; }
    virtual void setColorOffset(sg::Color4B offset) { colorOffset_ = offset; }
    virtual sg::Point blur() const { return blur_; }
    virtual void setBlur(sg::Point blur) { blur_ = blur; }
    // Index into the blend-mode table ("normal" 0 ... "erase" 8).
    virtual int blendMode() const { return blendMode_; }
    virtual void setBlendMode(int mode) { blendMode_ = mode; }

    // An action set aside while the owning clip is not updating; run (after
    // stopping the node's other actions) when the clip starts updating.
    const sg::ActionPtr& pendingAction() const { return pendingAction_; }
    virtual void setPendingAction(sg::ActionPtr action) { pendingAction_ = std::move(action); }
    virtual void performPendingAction() {
        if (!pendingAction_) return;
        sg::Node* node = timelineNode();
        auto action = std::move(pendingAction_);
        pendingAction_.reset();
        if (!node) return;
        node->stopAllActions();
        node->runAction(std::move(action));
    }

    // The target behind an engine node, or null for a plain engine node.
    static KTTimelineTarget* of(sg::Node* node) { return dynamic_cast<KTTimelineTarget*>(node); }

protected:
    bool isMask_ = false;
    std::string isMaskedBy_;
    sg::Color4B colorOffset_{};
    sg::Point blur_{};
    int blendMode_ = 0;
    sg::ActionPtr pendingAction_;
};

// Answered by a node that stands for a movie clip (the clip itself, or a
// button's clip): `getMovie`.
class KTGetMovieProtocol {
public:
    virtual ~KTGetMovieProtocol() = default;
    virtual sg::Node* getMovieNode() = 0;
    static KTGetMovieProtocol* of(sg::Node* node) { return dynamic_cast<KTGetMovieProtocol*>(node); }
};

// The scroll position of a scroll pane (a movie clip).
class KTScrollPositionProtocol {
public:
    virtual ~KTScrollPositionProtocol() = default;
    virtual sg::Point scrollPosition() const = 0;
    virtual void setScrollPosition(sg::Point position) = 0;
    static KTScrollPositionProtocol* of(sg::Node* node) {
        return dynamic_cast<KTScrollPositionProtocol*>(node);
    }
};

// A node whose content may still be loading (an image being downloaded, a
// clip with such descendants). A child that finishes calls its parent's
// childComplete(); a parent counts incomplete children.
class KTLoadCallbackProtocol {
public:
    virtual ~KTLoadCallbackProtocol() = default;
    virtual bool isChildComplete() const = 0;
    virtual void addIncompleteChild() = 0;
    virtual void childComplete() = 0;
    static KTLoadCallbackProtocol* of(sg::Node* node) { return dynamic_cast<KTLoadCallbackProtocol*>(node); }
};
