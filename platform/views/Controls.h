#pragma once
// The plain kinds of native view: an image view with a stretchable image, a
// label and a button; and the bundle's images by name.

#include "platform/graphics/ImageReceiver.h"
#include "platform/graphics/Text.h"
#include "platform/views/View.h"

#include <array>
#include <memory>
#include <string>

namespace views {

struct EdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// An image whose caps keep their size while the middle stretches. `scale`
// is the image's pixels per point.
struct StretchableImage {
    std::shared_ptr<const gfx::Image> image;
    EdgeInsets caps;
    float scale = 1;
    bool empty() const { return !image || image->empty(); }
    Size size() const;
    StretchableImage withCapInsets(EdgeInsets insets) const;
};

// An image of the bundle by its path ("graphics/common_graphics/x.gif"),
// decoded once and kept; a name ending in "@2x" before the extension is
// tried first on a retina screen. Empty (and logged) when missing or bad.
StretchableImage imageNamed(const std::string& name);
void clearImageCache();
StretchableImage stretchableFrom(const gfx::Image& image);

// Draws with the caps kept and the middle stretched into the rectangle (points).
void drawStretchable(cairo_t* cr, const StretchableImage& image, Rect rect);
// Draws text laid out in a rectangle of a view of `viewSize` (points; the
// style's sizes in points too), at the context's scale.
void drawText(cairo_t* cr, const std::string& utf8, gfx::TextStyle style, Rect rect, Size viewSize);

gfx::Color4B color4B(Color color);

class ImageView : public View, public gfx::ImageReceiver {
    XR_OBJECT(views::ImageView, View)
public:
    const StretchableImage& image() const { return image_; }
    void setImage(StretchableImage image);
    void setImageNamed(const std::string& name) { setImage(imageNamed(name)); }
    // From the asset cache: a plain image, no caps.
    void setImage(const gfx::Image& image) override { setImage(stretchableFrom(image)); }
    bool drawsContent() const override { return View::drawsContent() || !image_.empty(); }

protected:
    void draw(cairo_t* cr, Size size) override;

private:
    StretchableImage image_;
};

class Label : public View {
    XR_OBJECT(views::Label, View)
public:
    Label();
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // Font name as the text layer reads it, size in points.
    void setFont(const std::string& name, float size);
    const std::string& fontName() const { return font_; }
    float fontSize() const { return fontSize_; }
    Color textColor() const { return color_; }
    void setTextColor(Color color);
    void setAlignment(gfx::TextAlignment alignment);
    // 0: wrapped at the width; 1: one line.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    // The width a multi-line label wraps at when it is measured (0: none given).
    float preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    void setPreferredMaxLayoutWidth(float width) { preferredMaxWidth_ = width; }
    bool drawsContent() const override { return View::drawsContent() || !text_.empty(); }

protected:
    void draw(cairo_t* cr, Size size) override;

private:
    std::string text_, font_;
    float fontSize_ = 17;
    Color color_ = Color::black();
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    int lines_ = 1;
    float preferredMaxWidth_ = 0;
};

class Button : public View, public gfx::ImageReceiver {
    XR_OBJECT(views::Button, View)
public:
    enum State { Normal = 0, Highlighted = 1, Disabled = 2 };
    Button();
    // A state without its own title or image uses the normal one.
    void setTitle(const std::string& title, State state = Normal);
    std::string title(State state = Normal) const;
    void setTitleColor(Color color, State state = Normal);
    // The state's title colour (the normal one when it has none).
    Color titleColor(State state = Normal) const;
    void setBackgroundImage(StretchableImage image, State state = Normal);
    void setFont(const std::string& name, float size);
    // From the asset cache: the normal background.
    void setImage(const gfx::Image& image) override { setBackgroundImage(stretchableFrom(image)); }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    State state() const { return !enabled_ ? Disabled : highlighted_ ? Highlighted : Normal; }

    // A tap that ends inside sends the handler to the target with the
    // button as its argument ("donePressed:"). Targets are not owned.
    void addTarget(const std::weak_ptr<Object>& target, std::string handler);
    // Sends the actions as a tap would.
    void sendActions();

    bool drawsContent() const override { return true; }
    void touchBegan(Point point, double timestamp) override;
    void touchMoved(Point point, double timestamp) override;
    void touchEnded(Point point, double timestamp) override;
    void touchCancelled() override;

protected:
    void draw(cairo_t* cr, Size size) override;

private:
    void setHighlighted(bool highlighted);
    std::array<std::string, 3> titles_;
    std::array<bool, 3> hasTitle_{};
    std::array<Color, 3> colors_{};
    std::array<bool, 3> hasColor_{};
    std::array<StretchableImage, 3> backgrounds_;
    std::string font_;
    float fontSize_ = 15;
    bool enabled_ = true, highlighted_ = false;
    std::vector<std::pair<std::weak_ptr<Object>, std::string>> actions_;
};

}  // namespace views
