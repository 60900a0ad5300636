/*
 * Four view kinds that keep a little state and draw or arrange themselves from it. Scrolling moves
 * the bounds origin, so the content offset has no field of its own. The spinner and the picker
 * store a value and ask for a redraw, and their draw methods read it back. A touch on the picker
 * goes through pickRow and selectRow, so the row is limited before the owner hears of it. The
 * toolbar rebuilds its subviews from the items and lays them out again whenever the items or its
 * size change.
 */
#include "platform/views/Containers.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "platform/views/Window.h"

namespace views {

void ScrollView::setContentOffset(Point offset, bool animated) {
    lastAnimated_ = animated;
    setBoundsOrigin(offset);
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    const Rect b = bounds();
    const float top = b.origin.y + contentInset_.top;
    const float bottom = b.origin.y + b.size.height - contentInset_.bottom;
    Point offset = b.origin;
    // With b from 0 to 100 and no insets, a rectangle at 120 of height 20 gives an offset of 40.
    // The next test compares with the top as already moved, so for a rectangle taller than the
    // view the top edge wins.
    if (rect.origin.y + rect.size.height > bottom) offset.y += rect.origin.y + rect.size.height - bottom;
    if (rect.origin.y < top + (offset.y - b.origin.y)) offset.y = rect.origin.y - contentInset_.top;
    setContentOffset(offset, animated);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(Color color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::draw(cairo_t* cr, Size size) {
    // Twelve spokes, fading round the circle.
    const double cx = size.width / 2, cy = size.height / 2, r = std::min(cx, cy);
    cairo_set_line_width(cr, std::max(1.5, r / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        const double angle = i * M_PI / 6;
        // Opacity climbs from 0.25 of the colour's alpha at the first spoke to all of it at the
        // twelfth.
        cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, color_.a * (0.25 + 0.75 * i / 11.0));
        cairo_move_to(cr, cx + std::cos(angle) * r * 0.45, cy + std::sin(angle) * r * 0.45);
        cairo_line_to(cr, cx + std::cos(angle) * r * 0.9, cy + std::sin(angle) * r * 0.9);
        cairo_stroke(cr);
    }
}

void PickerView::selectRow(int row) {
    const int rows = numberOfRows ? numberOfRows() : 0;
    // The inner max keeps the upper limit at 0 when there are no rows, since std::clamp needs its
    // low limit not above its high one.
    selected_ = std::clamp(row, 0, std::max(0, rows - 1));
    setNeedsDisplay();
}

void PickerView::pickRow(int row) {
    selectRow(row);
    // Passes the limited row, not the argument, and does so even when the selection did not
    // change.
    if (didSelectRow) didSelectRow(selected_);
}

void PickerView::touchEnded(Point point, double) {
    // Rows stand above and below the selected one, centred.
    const float middle = frame().size.height / 2;
    // A tap 30 points below the middle gives floor(0.83 + 0.5) = 1 row down, and 30 above gives
    // floor(-0.33) = -1. A plain cast would round the second to 0.
    pickRow(selected_ + static_cast<int>(std::floor((point.y - middle) / kRowHeight + 0.5f)));
}

void PickerView::draw(cairo_t* cr, Size size) {
    const int rows = numberOfRows ? numberOfRows() : 0;
    const float middle = size.height / 2;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    cairo_rectangle(cr, 0, middle - kRowHeight / 2, size.width, kRowHeight);
    cairo_fill(cr);
    gfx::TextStyle style;
    style.fontSize = 20;
    style.alignment = gfx::TextAlignment::Center;
    // The extra row on each side covers those only partly in view: a height of 200 gives 5 / 2 + 1
    // = 3.
    const int visible = static_cast<int>(size.height / kRowHeight) / 2 + 1;
    for (int row = selected_ - visible; row <= selected_ + visible; ++row) {
        if (row < 0 || row >= rows || !titleForRow) continue;
        const float y = middle - kRowHeight / 2 + (row - selected_) * kRowHeight;
        style.color = row == selected_ ? gfx::Color4B{0, 0, 0, 255} : gfx::Color4B{0, 0, 0, 110};
        drawText(cr, titleForRow(row), style, {0, y + 6, size.width, kRowHeight - 6}, size);
    }
}

void Toolbar::setItems(std::vector<BarButtonItem> items) {
    // Walks a copy, because removal changes the list of subviews.
    for (auto& sub : std::vector<ViewPtr>(subviews())) sub->removeFromSuperview();
    done_.reset();
    items_ = std::move(items);
    for (auto& item : items_) {
        if (item.kind == BarButtonItem::Custom && item.customView) addSubview(item.customView);
        if (item.kind == BarButtonItem::Done) {
            done_ = make<Button>();
            done_->setTitle("Done");
            done_->setTitleColor(tint_);
            done_->setFont("Helvetica-Bold", 17);
            auto action = item.action;
            auto recognizer = std::make_shared<TapGestureRecognizer>([action](TapGestureRecognizer&) {
                if (action) action();
            });
            done_->addGestureRecognizer(recognizer);
            addSubview(done_);
        }
    }
    layOut();
}

void Toolbar::sizeToFit() {
    const float width = superview() ? superview()->frame().size.width : Window::main()->frame().size.width;
    setFrame({frame().origin, {width, kHeight}});
}

void Toolbar::layOut() {
    const float width = frame().size.width, height = frame().size.height;
    float fixed = 0;
    int flexible = 0;
    for (const auto& item : items_) {
        if (item.kind == BarButtonItem::FlexibleSpace) ++flexible;
        else fixed += item.kind == BarButtonItem::Done ? 60 : item.width;
    }
    // At width 320 with a 100-point custom item, one space and Done, fixed is 160 and spare is
    // 144. Done then starts at 252 and ends 8 points from the right edge.
    const float spare = flexible ? std::max(0.0f, width - 16 - fixed) / flexible : 0;
    float x = 8;
    for (const auto& item : items_) {
        if (item.kind == BarButtonItem::FlexibleSpace) {
            x += spare;
        } else if (item.kind == BarButtonItem::Done) {
            if (done_) done_->setFrame({x, 0, 60, height});
            x += 60;
        } else {
            if (item.customView) item.customView->setFrame({x, 0, item.width, height});
            x += item.width;
        }
    }
}

}  // namespace views
