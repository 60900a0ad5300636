/*
 * Draws movie clips and their masks by filling the hook table that KTMovieClip calls through. A
 * visit takes one of two paths: a clip holding a mask is walked by maskVisit between the mask's
 * own calls, while other clips push colour and matrix state, draw themselves, then visit the
 * children that overlap the cull box. Scrolling clips replace that box with their own window and
 * add a scissor rectangle. The pushes and pops must stay paired on every path. Redraw flags link
 * the two halves: computing a changed transform sets one, and the mask redraw query consumes it.
 */
#include "framework/display/render/KTClipRender.h"

#include <cmath>

#include "framework/ui/util/KTConstants.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/MatrixStack.h"

namespace KTClipRender {

namespace {
// Any program that links the renderer draws clips with it.
[[maybe_unused]] const bool kInstalledAtStart = (install(), true);

std::shared_ptr<sg::Node> sharedNode(sg::Node& n) { return n.sharedSelfAs<sg::Node>(); }
KTMovieClip* asClip(sg::Node* n) { return dynamic_cast<KTMovieClip*>(n); }
}  // namespace

// Overwrites the hooks with the same functions on every call, so running it again changes nothing.
void install() {
    KTMovieClipHooks& h = KTMovieClip::hooks();
    h.visit = [](KTMovieClip& c, const sg::CullBox* box) { visit(c, box); };
    h.nodeToParentTransform = [](KTMovieClip& c) { return nodeToParentTransform(c); };
    h.fixBoundsUpwards = [](sg::Node* n) {
        // The clip has already dealt with holders, forced-zero and masked bounds.
        if (asClip(n))
            kt::fixBoundsUpwardsRect(n, kt::nodeData(n).bounds.rect());
        else
            kt::fixBoundsUpwards(n);
    };
    h.updateBoundsFromChildren = [](sg::Node* n) { kt::updateBoundsFromChildren(n); };
    h.growBounds = [](KTMovieClip& c, sg::Rect r) { kt::growBounds(&c, r); };
    h.setPixelCorrection = [](sg::Node* n, bool on) { kt::setPixelCorrection(n, on); };
    h.makeMask = [](KTMovieClip& c) { makeMask(c); };
    h.addMaskedNode = [](sg::Node* mask, const sg::NodePtr& masked) {
        if (auto* c = asClip(mask))
            addMaskedNode(*c, masked.get());
        else if (auto* m = KTMaskableProtocol::of(mask))
            m->addMaskedNode(masked);
    };
    // A mask that leaves the stage leaves its scene's prerender list with it
    // (it goes back on at its next visit there).
    h.removeFromPrerender = [](KTMovieClip& c) {
        if (sg::Node* p = c.parent()) kt::removeFromPrerender(p, &c);
    };
    h.destroyMasking = [](KTMovieClip& c) {
        if (auto m = c.mask()) {
            // A clip may hold a mask whose mask node is another clip; only the mask node itself
            // destroys it.
            if (m->mask().get() == &c) m->destroy();
        }
    };
}

KTColorTransform colorTransformOf(KTMovieClip& c) {
    KTColorTransform t;
    t.setAlphaTransform(c.opacity());
    t.setColorTransform(c.color());
    t.setColorOffsetTransform(c.colorOffset());
    t.setGrayscale(c.grayscale());
    t.setBlur(c.blur());
    t.setBlendMode(c.blendMode());
    return t;
}

// A clip with opacity 0 still counts when its colour offset has alpha, since that can make it
// show. A clip that names a mask also needs maskVisitable.
bool visitable(KTMovieClip& c) {
    if (!c.isVisible()) return false;
    if (c.opacity() == 0 && c.colorOffset().a == 0) return false;
    return c.isMaskedBy().empty() || c.maskVisitable();
}

bool isVisibleInWorld(KTMovieClip& c) {
    // Clips involved in masking pass with any opacity but 0 and skip the base test. For the rest,
    // opacity 25 is already invisible and 26 goes on to the base test.
    if (c.mask() || c.masked() || !c.isMaskedBy().empty()) return c.opacity() != 0;
    if (c.opacity() < 26) return false;
    return kt::isVisibleInWorldBase(&c);
}

void prepareVisit(KTMovieClip& c) {
    // Refreshes the bounds of a playing clip with several frames, as its extent can change from
    // frame to frame and culling relies on it.
    if (visitable(c) && c.frameCount() > 1 && c.playing()) kt::updateBoundsFromChildren(&c);
    // Assumed culled until transformStep clears the flag during the visit.
    c.setCulled(true);
}

void prerenderVisit(KTMovieClip& c) {
    auto m = c.mask();
    // Several clips can hold the same mask; the check lets only its mask node render it.
    if (m && m->mask().get() == &c && visitable(c)) m->visit();
}

void transformStep(KTMovieClip& c) {
    c.setCulled(false);
    c.transform();
}

// Combines scale and rotation, then skew, then translation, in the order a point goes through
// them. The call is not a pure query: it also clears the dirty flag of the transform.
sg::AffineTransform nodeToParentTransform(KTMovieClip& c) {
    sg::Point sp = c.scrollPosition();
    sg::AffineTransform t;
    t.tx = c.position().x + sp.x;
    t.ty = c.position().y + sp.y + c.scrollInternalOffset();
    bool skewed = false;
    if (c.skewX() != 0 || c.skewY() != 0) {
        constexpr double k = 0.017453292;
        sg::AffineTransform s;
        s.a = static_cast<float>(std::cos(c.skewY() * k));
        // The cosine of 90 degrees minus the angle is its sine, so a skewY of 30 gives a near
        // 0.866 and b near 0.5.
        s.b = static_cast<float>(std::cos((90.0 - c.skewY()) * k));
        s.c = static_cast<float>(std::cos((90.0 - c.skewX()) * k));
        s.d = static_cast<float>(std::cos(c.skewX() * k));
        t = sg::concat(s, t);
        skewed = true;
    }
    float r = c.rotation(), sx = c.scaleX(), sy = c.scaleY();
    if (r != 0 || sx != 1 || sy != 1) {
        double rad = r * 0.017453292;
        float cr = static_cast<float>(std::cos(rad)), sr = static_cast<float>(std::sin(rad));
        sg::AffineTransform R;
        R.a = sx * cr;
        R.b = -sx * sr;
        R.c = sy * sr;
        R.d = sy * cr;
        t = sg::concat(R, t);
    }
    // Rounds the translation to whole device pixels, then converts back. With fx at 2, a tx of
    // 10.3 becomes 20.6, then 21, then 10.5. Skewed clips keep their exact position, and a factor
    // of 0 is skipped to avoid dividing by it.
    if (!skewed && c.pixelCorrection()) {
        float s = sg::Director::shared().contentScaleFactor();
        float fx = s * kIpadScaleX, fy = s * kIpadScaleY;
        if (fx > 0) t.tx = std::round(t.tx * fx) / fx;
        if (fy > 0) t.ty = std::round(t.ty * fy) / fy;
    }
    if (c.isTransformDirty()) {
        c.setTransformDirty(false);
        // Passes the change on to needsMaskRedraw, which would otherwise miss a clip that only
        // moved.
        c.setRedrawMask(true);
    }
    return t;
}

void visit(KTMovieClip& c, const sg::CullBox* box) {
    if (auto m = c.mask()) {
        if (c.pendingAddPrerender()) {
            if (m->mask().get() == &c && c.parent()) kt::addToPrerender(c.parent(), sharedNode(c));
            // Cleared even when nothing was added, so the request is tried once per setting.
            c.setPendingAddPrerender(false);
        }
        m->startVisitation();
        maskVisit(&c);
        return;
    }
    if (!visitable(c)) return;
    // With no children there is nothing to inherit colour or matrix state, so the clip draws
    // without pushing either here.
    if (c.children().empty()) {
        c.draw();
        c.setOrderOfArrival(0);
        return;
    }
    KTColorTransform::pushColorTransform(colorTransformOf(c));
    sg::matrix::push();
    transformStep(c);
    // Read after transformStep, so it includes the clip's own transform and can be combined
    // directly with a child's.
    sg::AffineTransform M = kt::currentModelView();

    bool pane = c.canScrollX() || c.canScrollY();
    sg::CullBox childBox;
    const sg::CullBox* D = box;
    bool drawContent = true;
    if (pane) {
        sg::Rect sr = c.scrollRect();
        sg::Point sp = c.scrollPosition();
        // Subtracting the scroll offset cancels the one nodeToParentTransform adds, so the window
        // stays put while the content moves. A scroll rect at x 0 with scroll position -50 starts
        // at local x 50, and the transform brings it back to 0.
        sg::Rect window(sr.origin.x - sp.x, sr.origin.y - sp.y - c.scrollInternalOffset(), sr.size.width,
                        sr.size.height);
        CGBBox w = kt::worldBox(window, M);
        childBox = sg::CullBox{w.min, w.max};
        // childBox is declared outside this block because D still points to it in the child loop.
        D = &childBox;
        float s = sg::Director::shared().contentScaleFactor();
        drawContent = pushScissorRect(static_cast<int>(w.min.x * s), static_cast<int>(w.min.y * s),
                                      static_cast<int>((w.max.x - w.min.x) * s),
                                      static_cast<int>((w.max.y - w.min.y) * s));
    }
    if (drawContent) {
        c.draw();
        c.sortAllChildren();
        // A copy, so a visit that adds or removes children does not disturb the loop.
        auto kids = c.children();
        for (auto& child : kids) {
            sg::Node* ch = child.get();
            kt::prepareVisit(ch);
            if (ch->scaleX() == 0 || ch->scaleY() == 0) continue;
            // A child that does not grow the bounds cannot be judged by them, so it is visited
            // without a cull box.
            if (!kt::growsBounds(ch)) {
                ch->visit(nullptr);
                continue;
            }
            // Without a box there is nothing to test against. In a scrolling clip the direct
            // children are not tested either, but they get the window as their box.
            if (pane || !D) {
                ch->visit(D);
                continue;
            }
            CGBBox W = kt::worldBox(kt::getBounds(ch).rect(), sg::concat(ch->nodeToParentTransform(), M));
            // Strict comparisons keep boxes that merely touch: a child ending at x 100 is visited
            // when the box starts at 100 and skipped when it starts at 101.
            if (W.max.x < D->min.x || D->max.x < W.min.x || W.max.y < D->min.y || D->max.y < W.min.y) continue;
            ch->visit(D);
        }
    }
    // Depends on pane alone, so the pop also runs when pushScissorRect returned false and the
    // content was skipped.
    if (pane) popScissorRect();
    sg::matrix::pop();
    KTColorTransform::popColorTransform();
    c.setOrderOfArrival(0);
}

// ---- masks ------------------------------------------------------------------------

void setMaskOnTree(sg::Node* node, const KTMaskPtr& mask) {
    if (auto* c = asClip(node)) c->setMask(mask);
    else if (auto* m = KTMaskableProtocol::of(node)) m->setMask(mask);
}

// Does nothing for a clip that already has a mask. Bounds without width are recomputed before the
// mask is made, and if no mask results the clip stays as it was.
void makeMask(KTMovieClip& c) {
    if (c.mask()) return;
    if (kt::getBounds(&c).rect().size.width <= 0) kt::updateBoundsFromChildren(&c);
    auto m = KTMask::maskWithNode(sharedNode(c));
    if (!m) return;
    setMaskOnTree(&c, m);
}

void addMaskedNode(KTMovieClip& maskClip, sg::Node* masked) {
    if (!masked) return;
    if (auto m = maskClip.mask()) m->addMaskedObject(sharedNode(*masked), masked->zOrder());
    // The masked flag is set even if the mask clip holds no mask yet. A node that is both a clip
    // and maskable gets it through both interfaces.
    if (auto* c = asClip(masked)) c->setMasked(true);
    if (auto* mp = KTMaskableProtocol::of(masked)) mp->setMasked(true);
}

// Asking uses up the answer, since a set redraw flag is cleared as it is reported. The search
// stops at the first child that needs a redraw, so flags on later siblings remain for the next
// call.
bool needsMaskRedraw(sg::Node* node) {
    if (auto* c = asClip(node)) {
        if (auto own = c->ownMaskRedraw()) return *own;
        if (c->redrawMask()) {
            c->setRedrawMask(false);
            return true;
        }
        if (c->playing() && c->frameCount() > 1) return true;
        for (auto& ch : node->children()) {
            if (asClip(ch.get()) || KTMaskableProtocol::of(ch.get())) {
                if (needsMaskRedraw(ch.get())) return true;
            }
        }
        return false;
    }
    if (auto* m = KTMaskableProtocol::of(node)) return m->needsMaskRedraw();
    return false;
}

// Walks the tree without drawing the clips themselves; maskable nodes do their own work in their
// maskVisit. The visibility test comes before previsit, so leaving early never skips a matching
// postVisit.
void maskVisit(sg::Node* node) {
    auto* c = asClip(node);
    if (!c) {
        if (auto* m = KTMaskableProtocol::of(node)) m->maskVisit();
        return;
    }
    if (!isVisibleInWorld(*c)) return;
    auto m = c->mask();
    if (m) m->previsit(c);
    sg::matrix::push();
    c->transform();
    c->sortAllChildren();
    auto kids = c->children();
    for (auto& ch : kids) {
        if (asClip(ch.get()) || KTMaskableProtocol::of(ch.get())) maskVisit(ch.get());
    }
    c->setOrderOfArrival(0);
    sg::matrix::pop();
    if (m) m->postVisit();
}

// Tells whether the mask hides a world point from the clip. It climbs to the nearest node that
// names a mask and looks that name up among the node's siblings. If no such mask is found, the
// point counts as hidden.
bool isMaskedInWorld(KTMovieClip& clip, sg::Point world) {
    if (!clip.masked() && clip.isMaskedBy().empty()) return false;
    sg::Node* n = &clip;
    KTMovieClip* maskedRoot = nullptr;
    while (n) {
        auto* t = KTTimelineTarget::of(n);
        if (!t) return false;
        if (!t->isMaskedBy().empty()) {
            maskedRoot = asClip(n);
            if (!maskedRoot) return false;
            break;
        }
        n = n->parent();
    }
    if (!maskedRoot) return false;
    auto* parent = asClip(maskedRoot->parent());
    sg::NodePtr mask = parent ? parent->findChildByName(maskedRoot->isMaskedBy()) : nullptr;
    if (!mask) return true;
    sg::Rect r = kt::getBounds(mask.get()).rect();
    sg::Point p = mask->convertToNodeSpace(world);
    // Tests the bounding rectangle in the mask's own space, not its drawn shape. With bounds from
    // 0,0 to 100,50 a local point 20,10 is not masked and 120,10 is. Bounds without width hide
    // everything.
    return !(r.size.width > 0 && r.containsPoint(p));
}

// Clips keep their own visibility and are only descended into. Other children are switched, and
// their subtrees are left alone.
void setLeavesVisible(sg::Node* node, bool visible) {
    for (auto& ch : node->children()) {
        if (asClip(ch.get()))
            setLeavesVisible(ch.get(), visible);
        else
            ch->setVisible(visible);
    }
}

}  // namespace KTClipRender
