/*
 * Loads bundle images, and paints images and text through Cairo for an image view, a label and a
 * button. imageNamed fills a process-wide cache without a lock, so calls that reach it belong on
 * one thread. drawStretchable and drawText both copy pixels into a temporary Cairo surface, which
 * they release before returning. The views' setters store a value and request a redraw, and draw
 * later turns that state into calls to these two functions.
 */
#include "platform/views/Controls.h"

#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ReadFile.h"
#include "platform/graphics/ImageDecoder.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <map>

namespace views {

gfx::Color4B color4B(Color c) {
    // Clamping comes before the cast, so values outside 0 to 1 cannot wrap round in a byte; 0.5
    // becomes 128.
    auto b = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// ---- images ---------------------------------------------------------------------------------

Size StretchableImage::size() const {
    if (empty()) return {};
    // Size in points: 100 pixels at scale 2 measure 50.
    return {static_cast<float>(image->width) / scale, static_cast<float>(image->height) / scale};
}

StretchableImage StretchableImage::withCapInsets(EdgeInsets insets) const {
    // The copy shares the pixels through the pointer, so changing caps costs little and leaves the
    // cached image as it was.
    StretchableImage out = *this;
    out.caps = insets;
    return out;
}

StretchableImage stretchableFrom(const gfx::Image& image) {
    StretchableImage out;
    if (image.empty()) return out;
    // Works on a copy so the caller's pixels stay as they are. Formats other than RGBA8888 are
    // kept unconverted, and drawStretchable later skips them. The result has no caps and a scale
    // of 1.
    gfx::Image copy = image;
    if (copy.format == gfx::PixelFormat::RGBA8888) gfx::premultiply(copy);
    out.image = std::make_shared<const gfx::Image>(std::move(copy));
    return out;
}

namespace {
std::map<std::string, StretchableImage>& imageCache() {
    // A local static is built on first use, so it is ready even for code that runs during static
    // initialisation.
    static std::map<std::string, StretchableImage> cache;
    return cache;
}

std::optional<gfx::Image> readImageFile(const std::string& path) {
    const auto bytes = readFile(path);
    // A file that cannot be read returns nothing without a log line here, while one that fails to
    // decode is logged with the decoder's error.
    if (!bytes) return std::nullopt;
    std::string error;
    auto image = gfx::decodeImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                  gfx::ImageOutput::RGBA8888Premultiplied, &error);
    if (!image) XR_LOG_WARNING("views: %@ cannot be read: %@", path, error);
    return image;
}
}  // namespace

StretchableImage imageNamed(const std::string& name) {
    auto& cache = imageCache();
    // Empty results are cached too, so a missing image is searched for and logged once, until
    // clearImageCache is called.
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    StretchableImage out;
    const double scale = app::device().contentScale;
    const auto dot = name.rfind('.');
    if (scale >= 2 && dot != std::string::npos) {
        std::string retina = name.substr(0, dot) + "@2x" + name.substr(dot);
        if (std::string path = Paths::bundleFile(retina); !path.empty())
            if (auto image = readImageFile(path)) {
                out = stretchableFrom(*image);
                // Marks two pixels per point, so a 200-pixel file still measures 100 points and
                // lays out like the plain one.
                out.scale = 2;
            }
    }
    // Reached on plain screens, and also when the larger file is absent or did not decode.
    if (out.empty()) {
        std::string path = Paths::bundleFile(name);
        if (auto image = path.empty() ? std::nullopt : readImageFile(path)) out = stretchableFrom(*image);
        else XR_LOG_WARNING("views: no image %@ in the bundle", name);
    }
    cache[name] = out;
    return out;
}

// Views that already hold an image keep it, since the pixels are shared and not owned by the cache
// alone.
void clearImageCache() { imageCache().clear(); }

namespace {
// A Cairo surface over a copy of a premultiplied RGBA image.
cairo_surface_t* surfaceFrom(const gfx::Image& image) {
    // The caller owns the surface and must destroy it.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const bool pre = image.premultiplied;
    for (int y = 0; y < image.height; ++y) {
        // Rows are found by the stride, in bytes, because Cairo may pad them beyond four bytes a
        // pixel.
        uint32_t* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
        const uint8_t* src = image.at(0, y);
        for (int x = 0; x < image.width; ++x) {
            uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
            // Cairo's ARGB32 expects colour already multiplied by alpha, so straight colour is
            // converted here: red 200 at alpha 128 becomes 100.
            if (!pre) {
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
            }
            // Packed as one native-endian word with alpha on top, which is Cairo's layout whatever
            // the byte order of the machine.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Tells Cairo that the pixels were written behind its back, as the flush before the writing
    // requires.
    cairo_surface_mark_dirty(s);
    return s;
}

// Paints the part `src` (image pixels) of a surface into `dst` (points).
void paintPart(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, double dx,
               double dy, double dw, double dh) {
    // Leaves out empty parts, which caps of zero produce. They would otherwise divide by zero or
    // give Cairo a scale it cannot invert.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    // The clip above is in points. From here on, one unit is one image pixel, so the source offset
    // can be given in pixels and the wanted part lands on the clip's corner.
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, surface, -sx, -sy);
    // Padding repeats the border pixels, so a stretched edge does not fade into transparency when
    // it is filtered.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}
}  // namespace

void drawStretchable(cairo_t* cr, const StretchableImage& image, Rect rect) {
    if (image.empty() || image.image->format != gfx::PixelFormat::RGBA8888) return;
    cairo_surface_t* surface = surfaceFrom(*image.image);
    const double s = image.scale;
    const double iw = image.image->width, ih = image.image->height;
    // Caps in pixels, shrunk when the image or the rectangle is too small for them.
    double l = image.caps.left * s, r = image.caps.right * s, t = image.caps.top * s, b = image.caps.bottom * s;
    // Caps of 15 and 15 pixels in an image 20 wide become 10 and 10, which leaves no middle
    // column.
    if (l + r > iw) l = r = iw / 2;
    if (t + b > ih) t = b = ih / 2;
    double dl = l / s, dr = r / s, dt = t / s, db = b / s;
    const double W = rect.size.width, H = rect.size.height;
    // Only the drawn caps shrink here, not the source ones, so in a narrow rectangle the whole
    // corners are squeezed and not cut off.
    if (dl + dr > W) dl = dr = W / 2;
    if (dt + db > H) dt = db = H / 2;
    // The s arrays are in image pixels and the d arrays in points. A 40-pixel image at scale 2
    // with side caps of 5 points gives source columns of 10, 20 and 10 pixels. Drawn 100 points
    // wide, these become 5, 90 and 5.
    const double sxs[3] = {0, l, iw - r}, sws[3] = {l, iw - l - r, r};
    const double sys[3] = {0, t, ih - b}, shs[3] = {t, ih - t - b, b};
    const double dxs[3] = {rect.origin.x, rect.origin.x + dl, rect.origin.x + W - dr};
    const double dws[3] = {dl, W - dl - dr, dr};
    const double dys[3] = {rect.origin.y, rect.origin.y + dt, rect.origin.y + H - db};
    const double dhs[3] = {dt, H - dt - db, db};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            paintPart(cr, surface, sxs[col], sys[row], sws[col], shs[row], dxs[col], dys[row], dws[col], dhs[row]);
    cairo_surface_destroy(surface);
}

void drawText(cairo_t* cr, const std::string& utf8, gfx::TextStyle style, Rect rect, Size viewSize) {
    if (utf8.empty()) return;
    double sx = 1, sy = 0;
    // Reads how many device pixels a point covers, so text is rasterised at the real resolution
    // instead of being enlarged and blurred. The horizontal factor serves both axes.
    cairo_user_to_device_distance(cr, &sx, &sy);
    const double scale = sx > 0 ? sx : 1;
    style.fontSize *= scale;
    style.lineSpacing *= scale;
    const int w = static_cast<int>(std::ceil(viewSize.width * scale));
    const int h = static_cast<int>(std::ceil(viewSize.height * scale));
    // The bitmap covers the whole view and the rectangle only places text inside it, so the
    // context's origin must be the view's corner. At scale 2, a 100 by 44 view and a 17-point font
    // give 200 by 88 pixels and size 34.
    gfx::Image text = gfx::renderTextInFrame(utf8, style, w, h, rect.origin.x * scale, rect.origin.y * scale,
                                             rect.size.width * scale, rect.size.height * scale);
    if (text.empty()) return;
    cairo_surface_t* surface = surfaceFrom(text);
    cairo_save(cr);
    // Undoes the context's scale, so one bitmap pixel falls on one device pixel.
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// ---- image view -----------------------------------------------------------------------------

void ImageView::setImage(StretchableImage image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::draw(cairo_t* cr, Size size) { drawStretchable(cr, image_, {0, 0, size.width, size.height}); }

// ---- label ----------------------------------------------------------------------------------

Label::Label() { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) {
    // Setting the same text again costs no redraw.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void Label::setFont(const std::string& name, float size) {
    font_ = name;
    fontSize_ = size;
    setNeedsDisplay();
}

void Label::setTextColor(Color color) {
    color_ = color;
    setNeedsDisplay();
}

void Label::setAlignment(gfx::TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // A negative count means 0, which wraps.
    lines_ = std::max(0, lines);
    setNeedsDisplay();
}

void Label::draw(cairo_t* cr, Size size) {
    gfx::TextStyle style;
    style.fontFamily = font_;
    style.fontSize = fontSize_;
    style.color = color4B(color_);
    style.alignment = alignment_;
    // Only a count of exactly 1 truncates; every other count wraps.
    style.lineBreak = lines_ == 1 ? gfx::LineBreak::TruncateTail : gfx::LineBreak::WordWrap;
    // One line sits in the middle of the height, as a one-line label does.
    const double line = gfx::measureSingleLine("Ay", style).height;
    // A 20-point line in a height of 44 starts at 12. A line taller than the label starts at 0, so
    // its top is not cut.
    const float y = lines_ == 1 ? static_cast<float>(std::max(0.0, (size.height - line) / 2)) : 0;
    drawText(cr, text_, style, {0, y, size.width, size.height - y}, size);
}

// ---- button ---------------------------------------------------------------------------------

Button::Button() {
    // Every state without a colour falls back to the normal one, so that one must be set from the
    // start.
    colors_[Normal] = Color::white();
    hasColor_[Normal] = true;
}

void Button::setTitle(const std::string& title, State state) {
    titles_[state] = title;
    // The flag tells a title set to empty from one never set; only the latter falls back to the
    // normal title.
    hasTitle_[state] = true;
    setNeedsDisplay();
}

std::string Button::title(State state) const { return hasTitle_[state] ? titles_[state] : titles_[Normal]; }

void Button::setTitleColor(Color color, State state) {
    colors_[state] = color;
    hasColor_[state] = true;
    setNeedsDisplay();
}

Color Button::titleColor(State state) const { return hasColor_[state] ? colors_[state] : colors_[Normal]; }

void Button::setBackgroundImage(StretchableImage image, State state) {
    backgrounds_[state] = std::move(image);
    setNeedsDisplay();
}

void Button::setFont(const std::string& name, float size) {
    font_ = name;
    fontSize_ = size;
    setNeedsDisplay();
}

void Button::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Button::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Button::addTarget(const std::weak_ptr<Object>& target, std::string handler) {
    // Nothing is merged: the same target and handler added twice are called twice.
    actions_.emplace_back(target, std::move(handler));
}

void Button::sendActions() {
    // A handler may drop the last reference to the button or change its targets, so the button is
    // held and the list copied for the length of the loop. Targets that have gone are skipped.
    auto self = shared_from_this();
    for (auto [weak, handler] : std::vector(actions_))
        if (auto target = weak.lock()) {
            Value sender(self);
            target->performGuarded(handler, std::span<const Value>(&sender, 1));
        }
}

void Button::touchBegan(Point, double) {
    if (enabled_) setHighlighted(true);
}

void Button::touchMoved(Point point, double) {
    // Sliding off the button clears the highlight and sliding back restores it, which shows
    // whether letting go now would count.
    if (enabled_) setHighlighted(pointInside(point));
}

void Button::touchEnded(Point point, double) {
    // Cleared before the actions run, so a handler sees the button at rest, and cleared even if
    // the button was disabled during the touch.
    setHighlighted(false);
    if (enabled_ && pointInside(point)) sendActions();
}

void Button::touchCancelled() { setHighlighted(false); }

void Button::draw(cairo_t* cr, Size size) {
    const State s = state();
    // A state without its own image takes the normal one; the drawn plate appears only when both
    // are empty.
    const StretchableImage& background = backgrounds_[s].empty() ? backgrounds_[Normal] : backgrounds_[s];
    if (!background.empty()) {
        drawStretchable(cr, background, {0, 0, size.width, size.height});
    } else {
        // Our own look: a rounded plate, darker while pressed.
        const double r = std::min(6.0, size.height / 2.0);
        // Starts a fresh path, so no line is drawn from an earlier current point to the first arc.
        cairo_new_sub_path(cr);
        cairo_arc(cr, size.width - r, r, r, -M_PI / 2, 0);
        cairo_arc(cr, size.width - r, size.height - r, r, 0, M_PI / 2);
        cairo_arc(cr, r, size.height - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        const double shade = s == Highlighted ? 0.55 : s == Disabled ? 0.7 : 0.35;
        cairo_set_source_rgba(cr, 0.1 * shade, 0.35 * shade, 0.8 * shade + 0.2, s == Disabled ? 0.5 : 1);
        cairo_fill(cr);
    }
    gfx::TextStyle style;
    style.fontFamily = font_;
    style.fontSize = fontSize_;
    style.bold = true;
    style.color = color4B(hasColor_[s] ? colors_[s] : colors_[Normal]);
    style.alignment = gfx::TextAlignment::Center;
    style.lineBreak = gfx::LineBreak::TruncateTail;
    const double line = gfx::measureSingleLine("Ay", style).height;
    const float y = static_cast<float>(std::max(0.0, (size.height - line) / 2));
    drawText(cr, title(s), style, {0, y, size.width, size.height - y}, size);
}

}  // namespace views
