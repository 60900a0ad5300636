#include "game/combat/boss/XRBossClipSupport.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"

namespace bossclips {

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

void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}

void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler, const Value& params) {
    if (!clip || !target) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

float boundsWidth(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.x - box.min.x : 0;
}

float boundsHeight(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.y - box.min.y : 0;
}

int labelIndex(const KTMovieClip& clip, const std::string& label) {
    for (const auto& [index, frame] : clip.indexedFrameLabels())
        if (frame && frame->label == label) return index;
    return -1;
}

void eachEntry(const Value& dictionary, const std::function<void(const Value& key, const Value& value)>& fn) {
    auto d = dictionary.asDictionary();
    if (!d) return;
    d->forEach([&](const Value& key, const Value& value) {
        fn(key, value);
        return true;
    });
}

}  // namespace bossclips
