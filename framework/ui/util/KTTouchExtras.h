#pragma once
// Touches in the engine's coordinates (origin at the bottom left, y upwards),
// as the director converts them from view coordinates.

#include "platform/scenegraph/Geometry.h"

namespace sg {
class Touch;
}

class KTTouchExtras {
public:
    // A point of the view (points, origin at the top left) in the engine's
    // coordinates.
    static sg::Point convertPointToGL(sg::Point viewPoint);
    // Where the touch is now, in the engine's coordinates.
    static sg::Point convertToGL(const sg::Touch& touch);
    // Where the touch was before its last move, in the engine's coordinates.
    static sg::Point convertToPreviousGLPosition(const sg::Touch& touch);
};
