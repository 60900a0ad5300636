/*
 * Finds clips by path and writes texts, colours, images and tap listeners into them, tolerating
 * layouts that lack a part. A lookup that misses gives null, and the helpers that write do nothing
 * on a null node, so callers can pass a lookup's result straight on. No state is kept here; the
 * listeners belong to the clips.
 */
#include "game/store/crates/XRStoreClips.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"

namespace storeclips {

std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

void setText(const sg::NodePtr& node, const std::string& text) {
    if (!node) return;
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(text);
        return;
    }
    shell::setLabelText(node, text);
}

void setTextAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text) {
    if (root) setText(root->getChildByNameSequence(path), text);
}

void setTextColor(const sg::NodePtr& node, sg::Color3B color) {
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        label->setTextColor(color);
    } else if (auto wrapper = std::dynamic_pointer_cast<KTMovieClip>(node)) {
        if (auto inner = std::dynamic_pointer_cast<KTLabel>(wrapper->getChildByName("txt"))) inner->setTextColor(color);
    }
}

void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}

// The removal comes first so that repeated calls leave a single listener for this target and
// handler. Otherwise one tap would run the handler twice, once with outdated parameters.
void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler, const Value& params) {
    if (!clip || !target) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

void unlisten(const std::shared_ptr<KTMovieClip>& clip, const Object* target, const char* handler) {
    if (clip) KTClipEvents::removeEventListener(*clip, "ON_CLICK", target, handler);
}

// Scans the labelled frames and skips null ones; if a label occurs twice, the first in iteration
// order wins.
int labelIndex(const KTMovieClip& clip, const std::string& label) {
    for (const auto& [index, frame] : clip.indexedFrameLabels())
        if (frame && frame->label == label) return index;
    return -1;
}

// The screen comes as a plain object, and one that is no KTLayerBase loads nothing. A nil file
// leaves the holder as it was.
void loadImage(const ObjectPtr& screen, const std::shared_ptr<KTMovieClip>& holder, const Value& file, bool preserve) {
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(screen);
    if (!layer || !holder || file.isNil()) return;
    layer->loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), file, preserve);
}

}  // namespace storeclips
