#pragma once
// A library-bound clip that holds one text: its child "text" (a label).

#include "framework/display/clip/KTCustomType.h"

class KTTextHolder : public KTCustomType {
    XR_OBJECT(KTTextHolder, KTCustomType)
public:
    // The "text" child, or null.
    sg::NodePtr text() const { return getChildByName("text"); }
};
