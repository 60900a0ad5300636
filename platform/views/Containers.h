#pragma once
// The container kinds the account screens use: a scroll view with content and indicator
// insets, an activity indicator, a one-column picker and a toolbar with a custom-view item,
// flexible space and Done. Main thread only.

#include "platform/views/Controls.h"

#include <functional>
#include <string>
#include <vector>

namespace views {

class ScrollView : public View {
    XR_OBJECT(views::ScrollView, View)
public:
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    // Scrolls the least that shows the rectangle (content points) inside the insets.
    void scrollRectToVisible(Rect rect, bool animated);
    // Whether the last scroll asked for animation (what is drawn moves at once here).
    bool lastScrollAnimated() const { return lastAnimated_; }

private:
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool lastAnimated_ = false;
};

class ActivityIndicatorView : public View {
    XR_OBJECT(views::ActivityIndicatorView, View)
public:
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    Color color() const { return color_; }
    void setColor(Color color);
    bool drawsContent() const override { return true; }

protected:
    void draw(cairo_t* cr, Size size) override;

private:
    bool animating_ = false;
    Color color_ = Color::white();
};

// One column of rows; the owner answers the row count and titles and hears of selections.
class PickerView : public View {
    XR_OBJECT(views::PickerView, View)
public:
    std::function<int()> numberOfRows;
    std::function<std::string(int row)> titleForRow;
    std::function<void(int row)> didSelectRow;

    int selectedRow() const { return selected_; }
    // Moves to the row without telling the owner.
    void selectRow(int row);
    // As a player's choice: moves and tells the owner.
    void pickRow(int row);
    bool drawsContent() const override { return true; }
    void touchEnded(Point point, double timestamp) override;

    static constexpr float kRowHeight = 36;

protected:
    void draw(cairo_t* cr, Size size) override;

private:
    int selected_ = 0;
};

struct BarButtonItem {
    enum Kind { Custom, FlexibleSpace, Done };
    Kind kind = Custom;
    ViewPtr customView;
    float width = 0;
    std::function<void()> action;
};

class Toolbar : public View {
    XR_OBJECT(views::Toolbar, View)
public:
    static constexpr float kHeight = 44;
    void setItems(std::vector<BarButtonItem> items);
    const std::vector<BarButtonItem>& items() const { return items_; }
    Color tintColor() const { return tint_; }
    void setTintColor(Color color) { tint_ = color; }
    void sizeToFit();
    // The Done item's button, when there is one.
    const std::shared_ptr<Button>& doneButton() const { return done_; }

protected:
    void frameSizeChanged() override { layOut(); }

private:
    void layOut();
    std::vector<BarButtonItem> items_;
    std::shared_ptr<Button> done_;
    Color tint_ = Color::black();
};

}  // namespace views
