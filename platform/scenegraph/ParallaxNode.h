#pragma once
// Moves its children at their own ratios of its movement (layers of a
// scrolling background): a child at ratio r and offset o stands at
// -p + p * r + o, where p is the node's position summed up the tree.

#include <memory>
#include <vector>

#include "platform/scenegraph/Node.h"

namespace sg {

class ParallaxNode : public Node {
    XR_OBJECT(ParallaxNode, Node)
public:
    static std::shared_ptr<ParallaxNode> create() { return std::make_shared<ParallaxNode>(); }
    void addChild(std::shared_ptr<Node> child, int z, Point ratio, Point offset);
    // Plain additions move with the node (ratio 1, offset 0).
    void addChild(std::shared_ptr<Node> child, int z, int tag) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Places the children for the current position, then the plain visit
    // (the cull box is passed on unchanged).
    void visit(const CullBox* box) override;

private:
    struct Entry {
        Node* child;
        Point ratio, offset;
    };
    Point absolutePosition() const;
    std::vector<Entry> entries_;
    Point lastPosition_{-1e30f, -1e30f};
};

}  // namespace sg
