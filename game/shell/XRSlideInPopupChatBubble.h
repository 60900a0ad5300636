#pragma once
// The slide-in speech bubble (the slide-in popup, the starter goals and the
// heroes' chat bubbles on the chairs): "top", "middle" and "bottom" framing
// the text of "info_txt", which it grows to fit.

#include <string>

#include "framework/display/clip/KTCustomType.h"

class XRSlideInPopupChatBubble : public KTCustomType {
    XR_OBJECT(XRSlideInPopupChatBubble, KTCustomType)
public:
    // Shows the view's "info_txt" centred under "top", the middle stretched to
    // the text's height and the bottom under it; the same text again, or
    // none, changes nothing.
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
    const std::string& shownText() const { return shown_; }

private:
    std::string shown_;
    bool hasText_ = false;
};
