#pragma once
// The slide-in chat bubble as the hero chairs use it: it shows the text of
// its view's "info_txt" in its own "info_txt". The chat screens give it its
// full behaviour.

#include "framework/display/clip/KTCustomType.h"

class XRSlideInPopupChatBubble : public KTCustomType {
    XR_OBJECT(XRSlideInPopupChatBubble, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) override;
};
