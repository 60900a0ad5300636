/*
 * Draws the masked nodes into a texture and computes where the mask shape's quads sample it.
 * visitMaskedObjects() refreshes the texture when something changed and records the mask's corner
 * in offset_; startVisitation() seeds the matrix stack from that, previsit() and postVisit()
 * bracket each node, and setMaskCoordsForNode() maps a quad's corners through the top matrix. The
 * masked nodes are held strongly, the mask node only weakly.
 */
#include "framework/display/render/KTMask.h"

#include <cmath>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Log.h"

namespace {
bool isSpriteLike(sg::Node* node) { return dynamic_cast<sg::Sprite*>(node) != nullptr; }
}  // namespace

KTMaskPtr KTMask::maskWithNode(const std::shared_ptr<sg::Node>& node) {
    auto mask = std::make_shared<KTMask>();
    if (!mask->initWithMask(node)) return nullptr;
    return mask;
}

sg::Size KTMask::getRenderSizeFromNode(sg::Node* node) {
    if (dynamic_cast<KTMovieClip*>(node) || !isSpriteLike(node)) {
        // Rounding up keeps a fractional edge inside the texture: bounds of 10.2 x 5 give 11 x 5.
        sg::Rect r = kt::getBounds(node).rect();
        return {std::ceil(r.size.width), std::ceil(r.size.height)};
    }
    // Image nodes: their image box (the bounds' size before any scaling).
    sg::Rect r = kt::getBounds(node).rect();
    if (r.size.width > 0 && r.size.height > 0) return r.size;
    return node->contentSize();
}

bool KTMask::initWithMask(const std::shared_ptr<sg::Node>& node) {
    if (!node) return false;
    mask_ = node;
    maskedClips_.clear();
    scalarX_ = kIpadScaleX;
    scalarY_ = kIpadScaleY;
    sg::Size s = getRenderSizeFromNode(node.get());
    int w = static_cast<int>(s.width * scalarX_), h = static_cast<int>(s.height * scalarY_);
    if (w <= 0 || h <= 0) {
        XR_LOG_WARNING("mask node has no size; its contents stay empty");
        w = std::max(w, 1);
        h = std::max(h, 1);
    }
    maskContentsTexture_ = sg::RenderTexture::create(w, h);
    if (!maskContentsTexture_) {
        XR_LOG_ERROR("mask contents texture of %d x %d cannot be made", w, h);
        return false;
    }
    maskContentsTexture_->clear(0, 0, 0, 0);
    maskContentsTexture_->setAnchorPoint({0, 0});
    maskContentsTexture_->setPosition({0, 0});
    maskContentsTexture_->sprite()->setAnchorPoint({0, 1});
    maskContentsTexture_->sprite()->setPosition({0, 0});
    sg::Rect b = kt::getBounds(node.get()).rect();
    // For clips this is what rounding up added, 0.8 for a width of 10.2; startVisitation() puts it
    // into the base matrix.
    subOffset_ = {s.width - b.size.width, s.height - b.size.height};
    matrixStack_.clear();
    return true;
}

void KTMask::addMaskedObject(const std::shared_ptr<sg::Node>& node, int z) {
    if (!node) return;
    for (auto& n : maskedClips_)
        if (n == node) return;
    // Nodes of equal z go after those already there: z = 1 added to orders 0, 1, 1, 3 lands before
    // the 3. The place is chosen once, so a later change of a node's z order does not move it
    // here.
    auto it = maskedClips_.begin();
    while (it != maskedClips_.end() && (*it)->zOrder() <= z) ++it;
    maskedClips_.insert(it, node);
}

void KTMask::removeMaskedObject(sg::Node* node) {
    std::erase_if(maskedClips_, [node](const auto& n) { return n.get() == node; });
}

// The first yes ends the search. Asking is not a pure read: needsMaskRedraw() also drops the
// node's flag, so a second call may answer differently.
bool KTMask::needsRedraw() {
    auto m = mask_.lock();
    if (!m) return false;
    if (m->parent() && KTClipRender::needsMaskRedraw(m->parent())) return true;
    if (KTClipRender::needsMaskRedraw(m.get())) return true;
    for (auto& n : maskedClips_)
        if (KTClipRender::needsMaskRedraw(n.get())) return true;
    return false;
}

void KTMask::recursiveForceRedraw(const std::vector<std::shared_ptr<sg::Node>>& nodes) {
    for (auto& n : nodes) {
        if (!n->isVisible()) continue;
        if (auto* t = KTTimelineTarget::of(n.get()); t && t->isMask()) {
            auto* m = KTMaskableProtocol::of(n.get());
            auto* clip = dynamic_cast<KTMovieClip*>(n.get());
            const KTMaskPtr& held = m ? m->getMask() : (clip ? clip->mask() : KTMaskPtr());
            // A node may hold a mask handed down to it through the subtree of another; only a node
            // that is itself the shape of its mask is told to redraw.
            if (held && held->mask().get() == n.get()) {
                if (m) m->setRedrawMask(true);
                if (clip) clip->setRedrawMask(true);
            }
        }
        recursiveForceRedraw(n->children());
    }
}

void KTMask::visitMaskedObjects() {
    auto m = mask_.lock();
    if (!m || !maskContentsTexture_) return;
    if (!needsRedraw()) return;
    recursiveForceRedraw(maskedClips_);
    sg::Rect b = kt::getBounds(m.get()).rect();
    sg::Rect box = m->nodeToParentTransform().apply(sg::Rect(b.origin, sg::Size())).standardized();
    offset_ = box.origin;
    maskContentsTexture_->beginWithClear(0, 0, 0, 0);
    auto nodes = maskedClips_;
    for (auto& n : nodes) {
        sg::Point p = n->position();
        float sx = n->scaleX(), sy = n->scaleY();
        n->setScaleX(sx * scalarX_);
        n->setScaleY(sy * scalarY_);
        auto* mp = KTMaskableProtocol::of(n.get());
        // The mask's corner has to land on the texture's origin, so x = 50 with an offset of 30
        // and a scale of 2 becomes (50 - 30) * 2 = 40. A node that scales the offset only keeps
        // its own position unscaled and gets 50 - 60 = -10.
        if (mp && mp->maskScalesOffsetOnly())
            n->setPosition({p.x - offset_.x * scalarX_, p.y - offset_.y * scalarY_});
        else
            n->setPosition({p.x * scalarX_ - offset_.x * scalarX_, p.y * scalarY_ - offset_.y * scalarY_});
        auto* clip = dynamic_cast<KTMovieClip*>(n.get());
        if (mp) mp->setMaskVisitable(true);
        if (clip) clip->setMaskVisitable(true);
        n->visit(nullptr);
        if (mp) mp->setMaskVisitable(false);
        if (clip) clip->setMaskVisitable(false);
        n->setPosition(p);
        n->setScaleX(sx);
        n->setScaleY(sy);
        // Moving the node in and out of the contents is no change of its
        // picture: settle its transform and drop the flag that set.
        n->nodeToParentTransform();
        KTClipRender::needsMaskRedraw(n.get());
    }
    maskContentsTexture_->end();
}

sg::TexturePtr KTMask::getTexture() const {
    return maskContentsTexture_ ? maskContentsTexture_->sprite()->texture() : nullptr;
}

void KTMask::startVisitation() {
    matrixStack_.clear();
    // Uses offset_ as visitMaskedObjects() last left it, so that call has to come first when the
    // mask has moved.
    matrixStack_.push_back(sg::Mat4::translation(subOffset_.x - offset_.x, subOffset_.y - offset_.y, 0));
}

void KTMask::previsit(sg::Node* node) {
    sg::Mat4 top = matrixStack_.empty() ? sg::Mat4::identity() : matrixStack_.back();
    matrixStack_.push_back(top * sg::Mat4::fromAffine(node->nodeToParentTransform(), node->vertexZ()));
}

void KTMask::postVisit() {
    if (!matrixStack_.empty()) matrixStack_.pop_back();
}

sg::Quad KTMask::setMaskCoordsForNode(sg::Node* shape, const sg::Quad& q) {
    previsit(shape);
    const sg::Mat4& top = matrixStack_.back();
    sg::Quad out = maskContentsTexture_ ? maskContentsTexture_->sprite()->quad() : sg::Quad();
    sg::Size ts = maskContentsTexture_ ? maskContentsTexture_->sprite()->textureRect().size : sg::Size(1, 1);
    float W = ts.width > 0 ? ts.width : 1, H = ts.height > 0 ? ts.height : 1;
    auto coord = [&](const sg::V3F_C4B_T2F& v, sg::V3F_C4B_T2F& o) {
        float p[3];
        top.transformPoint(v.vertices.x, v.vertices.y, v.vertices.z, p);
        // Equal to (p - 0.5) / W * scale, a half-unit inset. W already includes the scale, which
        // the factor cancels: p = 25.5, W = 100 and a scale of 2 give 50 / 200 * 2 = 0.5.
        o.texCoords.u = (2 * p[0] - 1) / (2 * W) * scalarX_;
        o.texCoords.v = (2 * p[1] - 1) / (2 * H) * scalarY_;
    };
    coord(q.bl, out.bl);
    coord(q.br, out.br);
    coord(q.tl, out.tl);
    coord(q.tr, out.tr);
    if (maskContentsTexture_) maskContentsTexture_->sprite()->mutableQuad() = out;
    postVisit();
    return out;
}

void KTMask::destroy() {
    // Once the texture is gone, visitMaskedObjects() returns early and getTexture() answers null.
    maskedClips_.clear();
    maskContentsTexture_.reset();
}
