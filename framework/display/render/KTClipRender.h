#pragma once
// How a movie clip draws: its visit (colour-transform push, scroll-pane
// scissor and culling of its children), its node-to-parent transform
// (scroll offset, skew, pixel snapping), visibility rules, the clip's side
// of masks, and the colour transform made from its colour properties.
//
// install() puts these into KTMovieClip's hooks; the application (and
// tests) call it once at start-up, before clips are drawn.

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTMask.h"
#include "framework/display/render/KTVisit.h"

namespace KTClipRender {

void install();

void visit(KTMovieClip& clip, const sg::CullBox* box);
sg::AffineTransform nodeToParentTransform(KTMovieClip& clip);
// Clears culled, then the engine's transform step.
void transformStep(KTMovieClip& clip);
void prepareVisit(KTMovieClip& clip);
bool visitable(KTMovieClip& clip);
bool isVisibleInWorld(KTMovieClip& clip);
void prerenderVisit(KTMovieClip& clip);

// The clip's colour properties as one transform.
KTColorTransform colorTransformOf(KTMovieClip& clip);

// ---- masks
// A clip told setIsMask(true) gets its KTMask (made from its bounds) and
// hands it to its whole subtree.
void makeMask(KTMovieClip& clip);
// Gives a mask to a node and, for clips, its subtree (null clears).
void setMaskOnTree(sg::Node* node, const KTMaskPtr& mask);
void addMaskedNode(KTMovieClip& maskClip, sg::Node* masked);
bool needsMaskRedraw(sg::Node* node);
void maskVisit(sg::Node* node);
bool isMaskedInWorld(KTMovieClip& clip, sg::Point world);
void setLeavesVisible(sg::Node* node, bool visible);

}  // namespace KTClipRender
