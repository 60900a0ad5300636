#include "game/shell/XRSlideInPopupChatBubble.h"

#include "game/shell/XRBases.h"

void XRSlideInPopupChatBubble::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    shell::setLabelText(findChildByName("info_txt"), dictionary.objectForKey("info_txt").stringValue());
}
