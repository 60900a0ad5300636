/*
 * Turns a view point, or a touch's current or previous location, into engine coordinates by
 * handing it to the shared director's convertToGL.
 */
#include "framework/ui/util/KTTouchExtras.h"

#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Touch.h"

sg::Point KTTouchExtras::convertPointToGL(sg::Point viewPoint) {
    return sg::Director::shared().convertToGL(viewPoint);
}

sg::Point KTTouchExtras::convertToGL(const sg::Touch& touch) { return convertPointToGL(touch.location()); }

sg::Point KTTouchExtras::convertToPreviousGLPosition(const sg::Touch& touch) {
    return convertPointToGL(touch.previousLocation());
}
