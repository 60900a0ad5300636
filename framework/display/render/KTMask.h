#pragma once
// Masks: the masked siblings are drawn into an offscreen texture before the
// frame (only when something changed), and the mask's own shapes are drawn
// with the mask program, which takes each pixel's colour from that texture
// and its coverage from the shape's alpha.

#include <memory>
#include <string>
#include <vector>

#include "framework/display/library/KTMaskable.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/RenderTexture.h"

class KTMask {
public:
    // Null (logged) when the render texture cannot be made.
    static KTMaskPtr maskWithNode(const std::shared_ptr<sg::Node>& node);
    bool initWithMask(const std::shared_ptr<sg::Node>& node);

    static sg::Size getRenderSizeFromNode(sg::Node* node);
    // Inserted before the first entry with a greater z order.
    void addMaskedObject(const std::shared_ptr<sg::Node>& node, int z);
    void removeMaskedObject(sg::Node* node);

    bool needsRedraw();
    static void recursiveForceRedraw(const std::vector<std::shared_ptr<sg::Node>>& nodes);
    // Redraws the contents when needed.
    void visitMaskedObjects();
    void visit() { visitMaskedObjects(); }

    sg::TexturePtr getTexture() const;
    void startVisitation();
    void previsit(sg::Node* node);
    void postVisit();
    // The mask coordinates of a shape sprite's corners, in the texture
    // coordinate slots of the returned quad.
    sg::Quad setMaskCoordsForNode(sg::Node* shape, const sg::Quad& shapeQuad);

    std::shared_ptr<sg::Node> mask() const { return mask_.lock(); }
    const std::vector<std::shared_ptr<sg::Node>>& maskedClips() const { return maskedClips_; }
    const sg::RenderTexturePtr& maskContentsTexture() const { return maskContentsTexture_; }
    sg::Point offset() const { return offset_; }
    sg::Point subOffset() const { return subOffset_; }
    // Drops the masked nodes and the texture (breaks the node <-> mask cycle).
    void destroy();

private:
    std::vector<sg::Mat4> matrixStack_;
    sg::Point offset_;
    sg::Point subOffset_;
    float scalarX_ = 1, scalarY_ = 1;
    // The mask node holds its KTMask; the mask refers back without owning,
    // so dropping the node frees both.
    std::weak_ptr<sg::Node> mask_;
    std::vector<std::shared_ptr<sg::Node>> maskedClips_;
    sg::RenderTexturePtr maskContentsTexture_;
};
