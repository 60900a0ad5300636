#pragma once
// The protocol of nodes that can be a mask or be masked. Header-only, like
// the timeline target, so that clips pass masks down to their children
// without linking the drawing library that makes them.

#include <memory>

#include "platform/scenegraph/Node.h"

class KTMask;
using KTMaskPtr = std::shared_ptr<KTMask>;

// Answered by every node that can be a mask or be masked (clips, sprites,
// labels, 3D models). isMask / isMaskedBy / setIsMaskedBy come from the
// node's timeline target.
class KTMaskableProtocol {
public:
    virtual ~KTMaskableProtocol() = default;
    virtual sg::Node* maskableNode() = 0;
    virtual void addMaskedNode(const std::shared_ptr<sg::Node>& node) = 0;
    virtual void maskVisit() = 0;
    virtual void setMask(KTMaskPtr mask) = 0;
    virtual const KTMaskPtr& getMask() const = 0;
    virtual bool holdsMask() const { return getMask() != nullptr; }
    virtual void destroyMasking() = 0;
    virtual bool getMasked() const = 0;
    virtual void setMasked(bool masked) = 0;
    // Answers redrawMask and clears it (clips also look at their children).
    virtual bool needsMaskRedraw() = 0;
    virtual bool childrenAlterMaskRedraw() const = 0;
    virtual bool maskVisitable() const = 0;
    virtual void setMaskVisitable(bool v) = 0;
    virtual bool redrawMask() const = 0;
    virtual void setRedrawMask(bool v) = 0;
    // Whether a mask scales only its own offset when it draws this node at
    // tablet scale, not the node's position too (images answer yes).
    virtual bool maskScalesOffsetOnly() const { return false; }

    static KTMaskableProtocol* of(sg::Node* node) { return dynamic_cast<KTMaskableProtocol*>(node); }
};
