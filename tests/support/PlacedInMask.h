#pragma once
// A node that notes where it stood while a mask drew it into its contents
// (the mask moves it there for the draw and puts it back after).
#include "platform/scenegraph/Node.h"

namespace xrtest {

template <class Base>
class PlacedInMask : public Base {
public:
    void visit(const sg::CullBox* box) override {
        seenAt = this->position();
        Base::visit(box);
    }
    sg::Point seenAt{-1, -1};
};

}  // namespace xrtest
