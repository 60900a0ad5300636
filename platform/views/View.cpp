/*
 * Implements the basic view: a tree of rectangles with frames, autoresizing, hit testing,
 * first-responder handover, timed frame and alpha animations, and a cached bitmap of each view's
 * own drawing. Parents hold children by shared pointer and children point back raw, so code that
 * relinks the tree updates both sides before announcing a window change. Setters store the final
 * value at once; animations only change what the presentation getters report in between. Setters
 * that affect drawing mark the view stale, and the next request for its contents redraws it. A tap
 * recogniser at the end counts taps.
 */
#include "platform/views/View.h"

#include "platform/views/Window.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>

namespace views {
namespace {

// A rectangle path with corners of that radius (a plain rectangle for 0).
void roundedRect(cairo_t* cr, Rect r, double radius) {
    // Limits the radius to half the shorter side so the corners cannot overlap: a 100 by 30
    // rectangle asked for 20 gets 15.
    radius = std::min({radius, r.size.width / 2.0, r.size.height / 2.0});
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (radius <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, cairo would join any earlier current point to the first arc. The
    // arcs run clockwise from the top right, and cairo draws the straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// Maps elapsed fraction to progress, holding times outside 0 to 1 at the ends. At t = 0.25,
// ease-in gives 0.0625, ease-out 0.4375, ease-in-out about 0.156 and the default about 0.578.
double curveValue(int curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case kCurveLinear: return t;
    case kCurveEaseIn: return t * t;
    case kCurveEaseOut: return 1 - (1 - t) * (1 - t);
    case kCurveEaseInOut: return t * t * (3 - 2 * t);
    default: return 1 - std::pow(1 - t, 3);  // the keyboard's: quick start, long settle
    }
}

// A running frame animation. The view's own frame already holds the destination, so this keeps the
// start and end for interpolation. A timer of 0 means there is none to cancel.
struct View::FrameAnimation {
    Rect from, to;
    double start = 0, duration = 0;
    int curve = 0;
    std::string name;
    std::function<void(bool)> completion;
    TimerId timer = 0;
};

View::View() {
    static uint64_t next = 1;
    id_ = next++;
}

// Clears the raw pointers that lead here from the window, children and recognisers, since shared
// owners may keep those alive longer. The animation's timer is cancelled without running its
// completion.
View::~View() {
    if (animation_ && animation_->timer) RunLoop::main().cancel(animation_->timer);
    if (Window* w = window(); w && w->firstResponder_ == this) w->firstResponder_ = nullptr;
    for (auto& child : subviews_) child->superview_ = nullptr;
    for (auto& r : recognizers_) r->view_ = nullptr;
}

void View::setFrame(Rect frame) {
    const Size old = frame_.size;
    frame_ = frame;
    // Set during an animation: the animation heads for the new frame.
    if (animation_) animation_->to = frame;
    // A pure move ends here: the bitmap does not depend on position, and the children are placed
    // relative to this view.
    if (frame.size == old) return;
    needsDisplay_ = true;
    const float dw = frame.size.width - old.width, dh = frame.size.height - old.height;
    // Walks a copy, because resizing a child runs its frameSizeChanged hook, which could change
    // the list. A flexible width takes the whole difference and wins over a flexible left margin.
    // If the parent grows from 100 to 120, the child either widens by 20 or shifts right by 20.
    for (auto& child : std::vector<ViewPtr>(subviews_)) {
        const unsigned m = child->autoresizing_;
        if (!m) continue;
        Rect f = child->frame_;
        if (m & kFlexibleWidth) f.size.width += dw;
        else if (m & kFlexibleLeftMargin) f.origin.x += dw;
        if (m & kFlexibleHeight) f.size.height += dh;
        else if (m & kFlexibleTopMargin) f.origin.y += dh;
        child->setFrame(f);
    }
    // Runs after the children have been resized, so an override sees their new frames and can
    // adjust them.
    frameSizeChanged();
}

void View::setBoundsOrigin(Point origin) {
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    needsDisplay_ = true;
}

// Climbs to the root of the tree; the result is null unless that root is a Window.
Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& child : subviews_)
        if (View* found = child->viewWithTag(tag)) return found;
    return nullptr;
}

void View::addSubview(const ViewPtr& view) {
    // Refusing itself and its own ancestors keeps the tree free of cycles, which would make the
    // upward walks endless.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    ViewPtr keep = view;
    Window* old = view->window();
    if (view->superview_) {
        auto& siblings = view->superview_->subviews_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    }
    view->superview_ = this;
    subviews_.push_back(view);
    // Moving within one window, or between two detached trees, sends no window notices. Adding a
    // view again to its present parent just brings it to the front.
    if (view->window() != old) view->setWindowRecursively(old);
}

void View::bringSubviewToFront(View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    ViewPtr keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // The parent's list may hold the last strong reference, so this one keeps the view alive until
    // the notices are done.
    ViewPtr keep = std::static_pointer_cast<View>(shared_from_this());
    Window* old = window();
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    superview_ = nullptr;
    if (old) setWindowRecursively(old);
}

// Runs after the tree is relinked, so window() gives the new window while the old one is passed
// in. A departing first responder is reported to the old window before the hooks run. Children
// follow their parent, from a copy of the list in case a hook edits it.
void View::setWindowRecursively(Window* old) {
    Window* now = window();
    if (old && old->firstResponder_ == this && now != old) old->responderLeft(this);
    windowChanged(old);
    didMoveToWindow();
    for (auto& child : std::vector<ViewPtr>(subviews_)) child->setWindowRecursively(old);
}

void View::setHidden(bool hidden) { hidden_ = hidden; }
void View::setAlpha(float alpha) {
    alpha_ = std::clamp(alpha, 0.0f, 1.0f);
    // Setting the alpha directly ends a running fade at once.
    alphaAnimation_.reset();
}
void View::animateAlpha(float to, double duration, int curve) {
    // Read before setAlpha, which drops the running fade; a new fade thus continues from the value
    // now showing.
    const float from = presentationAlpha();
    setAlpha(to);
    if (duration <= 0) return;
    alphaAnimation_ = AlphaAnimation{from, RunLoop::main().time(), duration, curve};
}

float View::presentationAlpha() const {
    if (!alphaAnimation_) return alpha_;
    const double t = (RunLoop::main().time() - alphaAnimation_->start) / alphaAnimation_->duration;
    if (t >= 1) return alpha_;
    const double p = curveValue(alphaAnimation_->curve, std::max(0.0, t));
    return static_cast<float>(alphaAnimation_->from + (alpha_ - alphaAnimation_->from) * p);
}

void View::setCornerRadius(float radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void View::setBorderWidth(float width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    setNeedsDisplay();
}

void View::setBorderColor(Color color) {
    if (color == borderColor_) return;
    borderColor_ = color;
    setNeedsDisplay();
}

void View::setBackgroundColor(Color color) {
    if (color == background_) return;
    background_ = color;
    needsDisplay_ = true;
}

// ---- conversions ----------------------------------------------------------------------------

namespace {
// The offset that takes a point of `view` (its own coordinates: a scrolled
// view's content points) to window points.
Point toWindow(const View* view) {
    // The root's frame origin is left out, so results are relative to the window itself. A view at
    // (10, 20) in a root scrolled down by 5 gives (10, 15). A null view gives zero, which makes
    // the conversions below treat it as window coordinates.
    Point p;
    for (const View* v = view; v; v = v->superview()) {
        p.x -= v->bounds().origin.x;
        p.y -= v->bounds().origin.y;
        if (!v->superview()) break;
        p.x += v->frame().origin.x;
        p.y += v->frame().origin.y;
    }
    return p;
}
}  // namespace

Point View::convertPointToView(Point point, const View* view) const {
    Point a = toWindow(this), b = toWindow(view);
    return {point.x + a.x - b.x, point.y + a.y - b.y};
}

Point View::convertPointFromView(Point point, const View* view) const {
    Point a = toWindow(view), b = toWindow(this);
    return {point.x + a.x - b.x, point.y + a.y - b.y};
}

Rect View::convertRectToView(Rect rect, const View* view) const {
    return {convertPointToView(rect.origin, view), rect.size};
}

Rect View::convertRectFromView(Rect rect, const View* view) const {
    return {convertPointFromView(rect.origin, view), rect.size};
}

// ---- hit testing ----------------------------------------------------------------------------

bool View::pointInside(Point p) const {
    const Point o = boundsOrigin_;
    // The left and top edges count as inside, the right and bottom do not, so a point on the
    // border of two adjoining views belongs to one of them.
    return p.x >= o.x && p.y >= o.y && p.x < o.x + frame_.size.width && p.y < o.y + frame_.size.height;
}

View* View::hitTest(Point p) {
    // A view that fails here hides its whole subtree from touches, including children that reach
    // beyond its bounds. The test uses the final alpha, not the one a fade is showing.
    if (hidden_ || !interaction_ || alpha_ < 0.01f || !pointInside(p)) return nullptr;
    // Later subviews lie in front, so they are asked first. The point is moved into the child's
    // content coordinates: (50, 50) in a child at (40, 10) scrolled down by 100 becomes (10, 140).
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View& child = **it;
        Point local{p.x - child.frame_.origin.x + child.boundsOrigin_.x, p.y - child.frame_.origin.y + child.boundsOrigin_.y};
        if (View* hit = child.hitTest(local)) return hit;
    }
    return this;
}

void View::addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time, so it leaves its former view first.
    if (recognizer->view_ && recognizer->view_ != this) recognizer->view_->removeGestureRecognizer(recognizer.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->view_ = this;
    recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const TapGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const std::shared_ptr<TapGestureRecognizer>& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

// ---- first responder ------------------------------------------------------------------------

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder_ == this;
}

bool View::becomeFirstResponder() {
    Window* w = window();
    if (!w || !canBecomeFirstResponder()) return false;
    if (w->firstResponder_ == this) return true;
    // The old responder must give way first; if it refuses, nothing changes and this returns
    // false.
    if (View* old = w->firstResponder_) {
        // From one text input to another the keyboard stays up.
        w->switching_ = takesTextInput() && old->takesTextInput();
        const bool resigned = old->resignFirstResponder();
        w->switching_ = false;
        if (!resigned) return false;
    }
    w->setFirstResponder(this);
    return true;
}

bool View::resignFirstResponder() {
    Window* w = window();
    if (w && w->firstResponder_ == this) w->setFirstResponder(nullptr);
    return true;
}

// ---- animation ------------------------------------------------------------------------------

Rect View::presentationFrame() const {
    if (!animation_) return frame_;
    const FrameAnimation& a = *animation_;
    double t = a.duration > 0 ? (RunLoop::main().time() - a.start) / a.duration : 1;
    float k = static_cast<float>(curveValue(a.curve, t));
    auto mix = [k](float x, float y) { return x + (y - x) * k; };
    return {mix(a.from.origin.x, a.to.origin.x), mix(a.from.origin.y, a.to.origin.y),
            mix(a.from.size.width, a.to.size.width), mix(a.from.size.height, a.to.size.height)};
}

std::string View::animationName() const { return animation_ ? animation_->name : std::string(); }

void View::animateFrame(Rect to, AnimationOptions options) {
    // Must be read before the old animation is finished, as the position showing now is lost with
    // it.
    Rect from = options.beginFromCurrentState ? presentationFrame() : frame_;
    // The old completion gets false here, and with no animation in place setFrame does not
    // retarget one.
    finishAnimation(false);
    setFrame(to);
    auto a = std::make_unique<FrameAnimation>();
    a->from = from;
    a->to = to;
    a->start = RunLoop::main().time();
    a->duration = std::max(0.0, options.duration);
    a->curve = options.curve;
    a->name = std::move(options.name);
    a->completion = std::move(options.completion);
    FrameAnimation* raw = a.get();
    std::weak_ptr<Object> self = weak_from_this();
    // Holds the view weakly, so a pending animation does not keep it alive. The pointer check
    // ignores a call whose animation was replaced, which matters for the posted case, as that has
    // no timer to cancel. The timer is zeroed because it has already fired.
    auto done = [self, raw] {
        auto keep = std::static_pointer_cast<View>(self.lock());
        if (!keep || keep->animation_.get() != raw) return;
        keep->animation_->timer = 0;
        keep->finishAnimation(true);
    };
    animation_ = std::move(a);
    if (raw->duration > 0) raw->timer = RunLoop::main().after(raw->duration, done);
    else RunLoop::main().post(done);
}

void View::removeAllAnimations() { finishAnimation(false); }

void View::finishAnimation(bool finished) {
    if (!animation_) return;
    // Taken out of the view before the completion runs, so the callback can start a new animation
    // and this one cannot finish twice.
    std::unique_ptr<FrameAnimation> a = std::move(animation_);
    if (a->timer) RunLoop::main().cancel(a->timer);
    if (a->completion) a->completion(finished);
}

// ---- drawing --------------------------------------------------------------------------------

void View::setNeedsDisplay() { needsDisplay_ = true; }

// Returns the cached bitmap unless the view is stale or its scale or size changed. The version
// goes up on each rebuild, even when the result is empty.
const gfx::Image& View::contents(double scale) {
    if (!needsDisplay_ && drawnScale_ == scale && drawnSize_ == frame_.size) return contents_;
    // Cleared before drawing, so a request for redisplay made inside draw() survives to the next
    // call.
    needsDisplay_ = false;
    drawnScale_ = scale;
    drawnSize_ = frame_.size;
    ++contentVersion_;
    contents_ = gfx::Image();
    const int w = static_cast<int>(std::ceil(frame_.size.width * scale));
    const int h = static_cast<int>(std::ceil(frame_.size.height * scale));
    // An empty size, a side over 8192 pixels or a view that draws nothing leaves an empty image,
    // without background or border.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || !drawsContent()) return contents_;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (cornerRadius_ > 0) {
        roundedRect(cr, {{0, 0}, frame_.size}, cornerRadius_);
        cairo_clip(cr);
    }
    if (background_.a > 0) {
        cairo_set_source_rgba(cr, background_.r, background_.g, background_.b, background_.a);
        cairo_paint(cr);
    }
    draw(cr, frame_.size);
    if (borderWidth_ > 0 && borderColor_.a > 0) {
        // The outline lies inside the bounds, as a layer's border does.
        const double inset = borderWidth_ / 2.0;
        // A stroke is centred on its path, so the path moves in by half the width. With width 4
        // and corner radius 10, it is inset by 2 with radius 8, and the outer edge meets the clip.
        roundedRect(cr, {{static_cast<float>(inset), static_cast<float>(inset)},
                         {frame_.size.width - borderWidth_, frame_.size.height - borderWidth_}},
                    std::max(0.0, cornerRadius_ - inset));
        cairo_set_source_rgba(cr, borderColor_.r, borderColor_.g, borderColor_.b, borderColor_.a);
        cairo_set_line_width(cr, borderWidth_);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Cairo's ARGB32 is premultiplied native-endian words: BGRA bytes here.
    contents_.width = w;
    contents_.height = h;
    contents_.format = gfx::PixelFormat::RGBA8888;
    contents_.premultiplied = true;
    contents_.hasAlpha = true;
    contents_.pixels.resize(static_cast<size_t>(w) * h * 4);
    const uint8_t* src = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Rows are found by cairo's stride, which may exceed the width. Shifting whole words works
        // in any byte order: 0x80402010 becomes the bytes 40, 20, 10, 80, red first and alpha
        // last.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
        uint8_t* out = contents_.at(0, y);
        for (int x = 0; x < w; ++x) {
            const uint32_t px = row[x];
            out[4 * x] = static_cast<uint8_t>(px >> 16);
            out[4 * x + 1] = static_cast<uint8_t>(px >> 8);
            out[4 * x + 2] = static_cast<uint8_t>(px);
            out[4 * x + 3] = static_cast<uint8_t>(px >> 24);
        }
    }
    cairo_surface_destroy(surface);
    return contents_;
}

// ---- tap recogniser -------------------------------------------------------------------------

void TapGestureRecognizer::began(Point point, double) {
    tracking_ = enabled_;
    start_ = point;
}

void TapGestureRecognizer::moved(Point point) {
    // Straying more than 10 points from the start cancels the tap for good, even if the finger
    // returns.
    if (std::hypot(point.x - start_.x, point.y - start_.y) > 10) tracking_ = false;
}

void TapGestureRecognizer::ended(Point point, double timestamp) {
    // Checks the lifting point too, in case no move was reported on the way.
    moved(point);
    if (!tracking_) return;
    tracking_ = false;
    // A tap within 0.35 seconds of the last one continues the series; otherwise counting restarts
    // at 1. A negative last time means no earlier tap.
    count_ = (lastTap_ >= 0 && timestamp - lastTap_ < 0.35) ? count_ + 1 : 1;
    lastTap_ = timestamp;
    if (count_ < taps_) return;
    // Starts afresh after firing: with two taps required, a quick third tap counts as the first of
    // a new pair.
    count_ = 0;
    if (action_) action_(*this);
}

}  // namespace views
