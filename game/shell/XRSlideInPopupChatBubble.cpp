#include "game/shell/XRSlideInPopupChatBubble.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRWidgets.h"

namespace {
// A frame part the bubble's layout may leave out (a plain text bubble).
sg::NodePtr part(const KTMovieClip& bubble, const std::string& name) {
    const auto& parts = bubble.subclips();
    const auto it = parts.find(name);
    return it == parts.end() ? nullptr : it->second;
}
}  // namespace

void XRSlideInPopupChatBubble::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    const Value info = dictionary.objectForKey("info_txt");
    if (info.isNil()) return;
    const std::string text = info.stringValue();
    if (hasText_ && text == shown_) return;
    hasText_ = true;
    shown_ = text;
    auto wrapper = getChildByName("info_txt");
    auto wrapperClip = std::dynamic_pointer_cast<KTMovieClip>(wrapper);
    auto label = std::dynamic_pointer_cast<KTLabel>(wrapperClip ? wrapperClip->getChildByName("txt") : wrapper);
    // A bubble without its frame parts only shows the text where it stands.
    if (!label || (!part(*this, "top") && !part(*this, "middle") && !part(*this, "bottom"))) {
        shell::setLabelText(wrapper, text);
        return;
    }
    const float width = shell::boundsWidth(this);
    const float top = shell::boundsHeight(part(*this, "top").get());
    auto middle = part(*this, "middle");
    const float m = middle ? shell::boundsHeight(middle.get()) : 0;
    label->setAutoscale(false);
    label->setString(KTText(text));
    label->sizeToString(KTText(text));
    const sg::Size size = label->dimensions();
    if (wrapper) wrapper->setPosition({(width - size.width) / 2, -top});
    const float h = std::max(size.height, 1.f);
    // A middle without a height cannot be stretched to one: its scale stays.
    if (middle && m > 0) middle->setScaleY(h / m);
    if (auto bottom = part(*this, "bottom")) bottom->setPosition({bottom->position().x, -top - h + 1});
    kt::updateBoundsFromChildren(this);
}
