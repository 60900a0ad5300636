// Touches in the engine's coordinates.
#include <gtest/gtest.h>

#include "framework/ui/util/KTTouchExtras.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Touch.h"

namespace {

TEST(TouchConversion, ViewPointsFlipToTheEngineOriginAtTheBottomLeft) {
    auto& director = sg::Director::shared();
    // The director is shared by the whole process, so the old window size is kept and put back on
    // the last line.
    const sg::Size before = director.winSize();
    director.setWinSize(sg::Size(200, 100));

    // Only y changes, as the window height minus the view's y. With a height of 100, view y 0
    // becomes 100, 45 becomes 55 and 20 becomes 80.
    const sg::Point corner = KTTouchExtras::convertPointToGL(sg::Point(0, 0));
    EXPECT_FLOAT_EQ(corner.x, 0);
    EXPECT_FLOAT_EQ(corner.y, 100);

    sg::Touch touch(1, sg::Point(10, 20));
    touch.moveTo(sg::Point(30, 45), 0.5);
    const sg::Point now = KTTouchExtras::convertToGL(touch);
    const sg::Point previous = KTTouchExtras::convertToPreviousGLPosition(touch);
    EXPECT_FLOAT_EQ(now.x, 30);
    EXPECT_FLOAT_EQ(now.y, 55);
    EXPECT_FLOAT_EQ(previous.x, 10);
    EXPECT_FLOAT_EQ(previous.y, 80);

    director.setWinSize(before);
}

}  // namespace
