#pragma once
// A native view's frame one component at a time: reads give 0 for a null
// view; a write replaces one component and keeps the other three.

namespace views {
class View;
}

struct FrameProperties {
    static float x(const views::View* view);
    static float y(const views::View* view);
    static float width(const views::View* view);
    static float height(const views::View* view);
    static void setX(views::View* view, float x);
    static void setY(views::View* view, float y);
    static void setWidth(views::View* view, float width);
    static void setHeight(views::View* view, float height);
};
