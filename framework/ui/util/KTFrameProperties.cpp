/*
 * Reads and writes single components of a view's frame; the setters each pass changeFrame a small
 * lambda, so the null check and the read, change, write order live in one place.
 */
#include "framework/ui/util/KTFrameProperties.h"

#include "platform/views/View.h"

float FrameProperties::x(const views::View* view) { return view ? view->frame().origin.x : 0; }
float FrameProperties::y(const views::View* view) { return view ? view->frame().origin.y : 0; }
float FrameProperties::width(const views::View* view) { return view ? view->frame().size.width : 0; }
float FrameProperties::height(const views::View* view) { return view ? view->frame().size.height : 0; }

namespace {
// A null view is skipped silently. The whole rectangle goes back through setFrame even when the
// value is unchanged, so moving both x and y calls it twice.
template <class Change>
void changeFrame(views::View* view, Change change) {
    if (!view) return;
    sg::Rect frame = view->frame();
    change(frame);
    view->setFrame(frame);
}
}  // namespace

void FrameProperties::setX(views::View* view, float x) { changeFrame(view, [x](sg::Rect& f) { f.origin.x = x; }); }
void FrameProperties::setY(views::View* view, float y) { changeFrame(view, [y](sg::Rect& f) { f.origin.y = y; }); }
void FrameProperties::setWidth(views::View* view, float w) { changeFrame(view, [w](sg::Rect& f) { f.size.width = w; }); }
void FrameProperties::setHeight(views::View* view, float h) { changeFrame(view, [h](sg::Rect& f) { f.size.height = h; }); }
