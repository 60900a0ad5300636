#pragma once
// Something that shows an image handed to it later (an image view, a
// button's normal state, a text-entry view's background).

#include "platform/graphics/Image.h"

namespace gfx {

class ImageReceiver {
public:
    virtual ~ImageReceiver() = default;
    virtual void setImage(const Image& image) = 0;
};

}  // namespace gfx
