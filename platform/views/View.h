#pragma once
// Native views beside the GL view: a tree of rectangles in points (origin
// at the top left, y down) that draw themselves with Cairo into a bitmap,
// made again only when they change, and that the window composes over the
// GL frame. Frames animate on the main run loop: the model frame takes the
// new value at once, what is drawn follows the curve. Main thread only.
//
//     auto panel = make<views::View>();
//     panel->setFrame({0, 400, 320, 80});
//     views::Window::main()->addSubview(panel);
//     panel->animateFrame({0, 200, 320, 80}, {.duration = 0.25});

#include "platform/app/Input.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Geometry.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace views {

using sg::Point;
using sg::Rect;
using sg::Size;

class View;
class Window;
class TapGestureRecognizer;
using ViewPtr = std::shared_ptr<View>;

// Straight-alpha colour, components 0 .. 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    static constexpr Color clear() { return {}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    bool operator==(const Color&) const = default;
};

// Timing curves of an animation (the keyboard moves with kKeyboardCurve).
enum AnimationCurve { kCurveEaseInOut = 0, kCurveEaseIn = 1, kCurveEaseOut = 2, kCurveLinear = 3, kKeyboardCurve = 7 };
// The curve's progress at t (0 .. 1).
double curveValue(int curve, double t);

struct AnimationOptions {
    double duration = 0.25;
    int curve = kCurveEaseInOut;
    // Start from what is on screen now rather than from the model frame.
    bool beginFromCurrentState = false;
    bool allowUserInteraction = false;
    std::string name;
    // Runs once: finished is false when the animation was removed or
    // replaced before its end.
    std::function<void(bool finished)> completion;
};

class View : public Object {
    XR_OBJECT(views::View, Object)
public:
    View();
    ~View() override;

    // ---- geometry ----
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    // Origin: the offset of the content (scrolling views); size: the frame's.
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);
    Point center() const { return {frame_.origin.x + frame_.size.width / 2, frame_.origin.y + frame_.size.height / 2}; }

    // ---- tree ----
    View* superview() const { return superview_; }
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    // Moves the view here from wherever it was, on top of its siblings.
    void addSubview(const ViewPtr& view);
    void bringSubviewToFront(View* view);
    virtual void removeFromSuperview();
    // The window at the root of the tree, or null.
    Window* window() const;
    bool isDescendantOf(const View* ancestor) const;
    View* viewWithTag(int tag);
    // Called after the view joined or left a window (window() tells which).
    virtual void didMoveToWindow() {}
    // Sent by the interface loader once every view of a file is made and wired.
    virtual void awakeFromNib() {}

    // ---- look ----
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    // Sets the alpha and shows it changing from the alpha on screen over `duration` seconds.
    void animateAlpha(float to, double duration, int curve = kCurveEaseInOut);
    // The alpha on screen now.
    float presentationAlpha() const;
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color color);
    // The layer's rounded corners and outline (points), drawn with the background.
    float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(float radius);
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color);
    // What assistive technology reads as the view's value.
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool userInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    // How the view follows its superview's size changes (an or of the flags).
    enum Autoresizing : unsigned {
        kFlexibleLeftMargin = 1, kFlexibleWidth = 2, kFlexibleRightMargin = 4,
        kFlexibleTopMargin = 8, kFlexibleHeight = 16, kFlexibleBottomMargin = 32,
    };
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }

    // ---- conversions (null: the window) ----
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(Rect rect, const View* view) const;
    Rect convertRectFromView(Rect rect, const View* view) const;

    // ---- hit testing and touches (points in the view's own coordinates) ----
    virtual bool pointInside(Point point) const;
    // The deepest visible, interactive view under the point, the last added
    // first; null when the point is outside or the view takes no touches.
    virtual View* hitTest(Point point);
    virtual void touchBegan(Point, double) {}
    virtual void touchMoved(Point, double) {}
    virtual void touchEnded(Point, double) {}
    virtual void touchCancelled() {}
    // Whether touches that land here belong to the engine (the GL view).
    virtual bool passesTouchesToEngine() const { return false; }
    void addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const TapGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<TapGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ---- first responder ----
    virtual bool canBecomeFirstResponder() const { return false; }
    // False when the view cannot, is not in a window, or the current first
    // responder refuses to resign.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Whether the host's keyboard comes up while this view is first responder.
    virtual bool takesTextInput() const { return false; }
    // Typed text and editing keys while first responder.
    virtual void keyInput(const app::TextInputEvent&) {}

    // ---- animation ----
    // Animates the frame from the model frame (or from what is on screen)
    // to `to`; a running frame animation is replaced (its completion runs
    // with false). A duration of 0 sets the frame and completes on the next
    // turn of the run loop.
    void animateFrame(Rect to, AnimationOptions options);
    // Stops every animation of the view where it is; completions run with false.
    void removeAllAnimations();
    bool isAnimating() const { return animation_ != nullptr; }
    // The running animation's name (empty when none or unnamed).
    std::string animationName() const;
    // The frame on screen now: the model frame, or where the animation is.
    Rect presentationFrame() const;

    // ---- drawing ----
    // Asks for the content to be drawn again before the next composition.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // The content bitmap at a scale, drawn again when needed (premultiplied
    // RGBA, size x scale pixels). Empty for a view that draws nothing.
    const gfx::Image& contents(double scale);
    // Whether the view draws anything of its own.
    virtual bool drawsContent() const { return background_.a > 0 || (borderWidth_ > 0 && borderColor_.a > 0); }
    // Bumped each time the bitmap is drawn again.
    unsigned contentVersion() const { return contentVersion_; }
    // Unique in the process, never reused.
    uint64_t viewId() const { return id_; }

protected:
    // Draws the content (after the background) into a context scaled to
    // points, the view's size.
    virtual void draw(cairo_t*, Size) {}
    virtual void frameSizeChanged() {}
    virtual void windowChanged(Window* /*old*/) {}

private:
    friend class Window;
    struct FrameAnimation;
    void setWindowRecursively(Window* old);
    void finishAnimation(bool finished);

    uint64_t id_;
    Rect frame_;
    Point boundsOrigin_;
    View* superview_ = nullptr;
    std::vector<ViewPtr> subviews_;
    std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_;
    bool hidden_ = false;
    float alpha_ = 1;
    struct AlphaAnimation {
        float from = 1;
        double start = 0, duration = 0;
        int curve = 0;
    };
    std::optional<AlphaAnimation> alphaAnimation_;
    Color background_;
    float cornerRadius_ = 0, borderWidth_ = 0;
    Color borderColor_ = Color::black();
    std::string accessibilityValue_;
    int tag_ = 0;
    bool interaction_ = true;
    unsigned autoresizing_ = 0;
    bool needsDisplay_ = true;
    double drawnScale_ = 0;
    Size drawnSize_;
    unsigned contentVersion_ = 0;
    gfx::Image contents_;
    std::unique_ptr<FrameAnimation> animation_;
};

// One tap on a view (down and up without moving more than 10 points) runs
// the action.
class TapGestureRecognizer {
public:
    explicit TapGestureRecognizer(std::function<void(TapGestureRecognizer&)> action) : action_(std::move(action)) {}
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps < 1 ? 1 : taps; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // From the window, in window points.
    void began(Point point, double timestamp);
    void moved(Point point);
    void ended(Point point, double timestamp);
    void cancelled() { tracking_ = false; }

private:
    friend class View;
    std::function<void(TapGestureRecognizer&)> action_;
    View* view_ = nullptr;
    int taps_ = 1;
    int count_ = 0;
    double lastTap_ = -1;
    bool enabled_ = true;
    bool tracking_ = false;
    Point start_;
};

}  // namespace views
