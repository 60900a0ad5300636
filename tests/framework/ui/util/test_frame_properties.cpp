// One component of a view's frame at a time, and a null view reading 0.
#include <gtest/gtest.h>

#include "framework/ui/util/KTFrameProperties.h"
#include "platform/views/View.h"

// The four starting values differ, so a getter that reads the wrong component fails. After each
// write the whole frame is compared, which also catches a setter that disturbs a neighbour.
TEST(FrameProperties, ReadAndReplaceOneComponentKeepingTheOthers) {
    auto view = make<views::View>();
    view->setFrame({1, 2, 3, 4});
    EXPECT_EQ(FrameProperties::x(view.get()), 1);
    EXPECT_EQ(FrameProperties::y(view.get()), 2);
    EXPECT_EQ(FrameProperties::width(view.get()), 3);
    EXPECT_EQ(FrameProperties::height(view.get()), 4);
    FrameProperties::setX(view.get(), 10);
    EXPECT_EQ(view->frame(), sg::Rect(10, 2, 3, 4));
    FrameProperties::setY(view.get(), 20);
    EXPECT_EQ(view->frame(), sg::Rect(10, 20, 3, 4));
    FrameProperties::setWidth(view.get(), 30);
    EXPECT_EQ(view->frame(), sg::Rect(10, 20, 30, 4));
    FrameProperties::setHeight(view.get(), 40);
    EXPECT_EQ(view->frame(), sg::Rect(10, 20, 30, 40));
}

// The two writes at the end have no expectation of their own; the test passes if they return
// without touching the null pointer.
TEST(FrameProperties, ANullViewReadsZeroAndIgnoresWrites) {
    EXPECT_EQ(FrameProperties::x(nullptr), 0);
    EXPECT_EQ(FrameProperties::y(nullptr), 0);
    EXPECT_EQ(FrameProperties::width(nullptr), 0);
    EXPECT_EQ(FrameProperties::height(nullptr), 0);
    FrameProperties::setX(nullptr, 5);
    FrameProperties::setHeight(nullptr, 5);
}
