#pragma once
// Taps as a player makes them on the desktop: a mouse click at a pixel of
// the window, mapped to the screen's points as the host maps it and handed
// to the host's touch input, which gives the touch to the dispatcher.
//
// Where to tap is found in the picture: drawnBox hides a node for one frame
// and takes the box of the pixels that change, so the point is where the
// player sees the node (its text, its art), not where its bounds say it is.
//
//   xrtest::WindowFinger finger;
//   auto box = xrtest::drawnBox(*context, label);
//   auto tap = finger.tapWorld(xrtest::centreOf(*box));
//   EXPECT_EQ(tap.pressed, button);

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "platform/app/Input.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/Image.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace xrtest {

// A headless GL context of the phone's size (320 x 480) that the director
// draws into from now on, with the engine's programs loaded; null with an
// error text. Mesa draws in the calling thread.
inline std::unique_ptr<gfx::GLContext> drawIntoHeadlessContext(std::string* error) {
    struct ContextView : sg::View {
        gfx::GLContext* context;
        explicit ContextView(gfx::GLContext* c) : context(c) {}
        sg::Size sizeInPixels() const override {
            return sg::Size(static_cast<float>(context->width()), static_cast<float>(context->height()));
        }
    };
    ::setenv("LP_NUM_THREADS", "0", 0);
    auto context = gfx::GLContext::createHeadless(320, 480, error);
    if (!context || !context->makeCurrent()) {
        if (error) *error = "no headless GL context: " + *error;
        return nullptr;
    }
    sg::ShaderCache::shared().removeAll();
    sg::Director::shared().setView(std::make_shared<ContextView>(context.get()));
    if (!KTShaders::loadShaders(error)) return nullptr;
    return context;
}

inline sg::Point centreOf(const sg::Rect& r) {
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// The world box (engine points, y up) of the pixels that differ between two
// pictures of the same frame size, top row first; none when none differ.
inline std::optional<sg::Rect> changedBox(const gfx::Image& with, const gfx::Image& without) {
    if (with.width != without.width || with.height != without.height || with.pixels.size() != without.pixels.size() ||
        with.width <= 0 || with.height <= 0)
        return std::nullopt;
    int x0 = with.width, y0 = with.height, x1 = -1, y1 = -1;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            const uint8_t* a = with.pixels.data() + (static_cast<size_t>(y) * with.width + x) * 4;
            const uint8_t* b = without.pixels.data() + (static_cast<size_t>(y) * with.width + x) * 4;
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 24) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    const sg::Size window = sg::Director::shared().winSize();
    const float sx = window.width / static_cast<float>(with.width), sy = window.height / static_cast<float>(with.height);
    // Rows count down from the top; the world's y counts up from the bottom.
    return sg::Rect(x0 * sx, window.height - (y1 + 1) * sy, (x1 + 1 - x0) * sx, (y1 + 1 - y0) * sy);
}

// The world box of what a node draws as the frame stands: the pixels that
// change when it is hidden. None when hiding it changes nothing (it draws
// nothing, or something covers all of it). `with`: the frame as it
// stands, when the caller has drawn it already.
inline std::optional<sg::Rect> drawnBox(gfx::GLContext& context, const sg::NodePtr& node, const gfx::Image* with = nullptr) {
    if (!node || !node->isVisible()) return std::nullopt;
    auto& director = sg::Director::shared();
    gfx::Image drawn;
    if (!with) {
        director.drawScene(0);
        drawn = context.readPixels();
        with = &drawn;
    }
    node->setVisible(false);
    director.drawScene(0);
    const gfx::Image without = context.readPixels();
    node->setVisible(true);
    return changedBox(*with, without);
}

// What a player sees of a button: the text of its shown labels where it
// has any, else its art; none when nothing of it shows.
inline std::optional<sg::Rect> drawnBoxOfButton(gfx::GLContext& context, const std::shared_ptr<KTMovieClip>& button) {
    if (!button || !button->isVisible()) return std::nullopt;
    sg::Director::shared().drawScene(0);
    const gfx::Image with = context.readPixels();
    std::optional<sg::Rect> text;
    std::function<void(const sg::NodePtr&)> visit = [&](const sg::NodePtr& node) {
        if (!node->isVisible() || node->opacity() == 0) return;
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
            const auto shown = label->activeString();
            if (shown && !shown->string().empty())
                if (auto box = drawnBox(context, node, &with)) text = text ? text->unionWith(*box) : *box;
            return;
        }
        for (const auto& child : node->children()) visit(child);
    };
    visit(button);
    return text ? text : drawnBox(context, button, &with);
}

// A tap through the host's input path at a pixel of the window.
struct WindowTap {
    int x = 0, y = 0;                      // the window pixel
    std::shared_ptr<KTMovieClip> pressed;  // the clip the touch pressed (whose listener answers), or none
    bool lifted = false;                   // the finger came up (else the touch was cancelled)
};

class WindowFinger {
public:
    // A window of the given size in pixels; the device's screen in its own
    // pixels (as the host opens it) by default.
    explicit WindowFinger(int windowWidth = 0, int windowHeight = 0) {
        const sg::Size pixels = sg::Director::shared().winSizeInPixels();
        width_ = windowWidth > 0 ? windowWidth : std::max(1, static_cast<int>(std::lround(pixels.width)));
        height_ = windowHeight > 0 ? windowHeight : std::max(1, static_cast<int>(std::lround(pixels.height)));
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // The window pixel where a world point (engine points, y up) shows.
    std::pair<int, int> windowPixelOf(sg::Point world) const {
        const sg::Point view = sg::Director::shared().convertToUI(world);
        const sg::Size screen = sg::Director::shared().winSize();
        return {static_cast<int>(std::floor(view.x * width_ / std::max(1.0f, screen.width))),
                static_cast<int>(std::floor(view.y * height_ / std::max(1.0f, screen.height)))};
    }

    // A click at a window pixel: the button goes down, the touch presses a
    // clip; the button comes up, unless `liftIf` refuses the clip pressed,
    // when the touch is cancelled (nothing is clicked).
    WindowTap click(int x, int y, const std::function<bool(const std::shared_ptr<KTMovieClip>&)>& liftIf = nullptr) {
        auto& helper = KTMovieClipHelper::sharedHelper();
        helper.lastPressTarget = nullptr;
        const sg::Size screen = sg::Director::shared().winSize();
        const sg::Point view = app::windowToView(x, y, width_, height_, screen.width, screen.height);
        const double now = RunLoop::main().time();
        WindowTap tap{x, y, nullptr, false};
        input_.pointerDown(-1, view, now);
        if (auto target = std::dynamic_pointer_cast<KTMovieClipPressTarget>(helper.lastPressTarget))
            tap.pressed = target->object;
        if (!liftIf || liftIf(tap.pressed)) {
            input_.pointerUp(-1, view, now);
            tap.lifted = true;
        } else {
            input_.cancelAll(now);
        }
        return tap;
    }

    // A drag of the mouse with its button down from one window pixel to
    // another in so many equal steps: `between` runs after the button goes
    // down and after each step (the frames a player's hand takes), then the
    // button comes up where the drag ended.
    void drag(std::pair<int, int> from, std::pair<int, int> to, int steps, const std::function<void()>& between = nullptr) {
        KTMovieClipHelper::sharedHelper().lastPressTarget = nullptr;
        const sg::Size screen = sg::Director::shared().winSize();
        auto view = [&](double x, double y) {
            return app::windowToView(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), width_, height_,
                                     screen.width, screen.height);
        };
        input_.pointerDown(-1, view(from.first, from.second), RunLoop::main().time());
        if (between) between();
        steps = std::max(1, steps);
        for (int i = 1; i <= steps; ++i) {
            const double x = from.first + (to.first - from.first) * static_cast<double>(i) / steps;
            const double y = from.second + (to.second - from.second) * static_cast<double>(i) / steps;
            input_.pointerMoved(-1, view(x, y), RunLoop::main().time());
            if (between) between();
        }
        input_.pointerUp(-1, view(to.first, to.second), RunLoop::main().time());
    }

    // A drag from where one world point shows to where another shows.
    void dragWorld(sg::Point from, sg::Point to, int steps, const std::function<void()>& between = nullptr) {
        drag(windowPixelOf(from), windowPixelOf(to), steps, between);
    }

    // A click where a world point shows.
    WindowTap tapWorld(sg::Point world, const std::function<bool(const std::shared_ptr<KTMovieClip>&)>& liftIf = nullptr) {
        const auto [x, y] = windowPixelOf(world);
        return click(x, y, liftIf);
    }

private:
    app::TouchInput input_;
    int width_ = 1, height_ = 1;
};

// The window point (view points, origin at the top left) at the centre of a
// node's bounds, children included, as the director shows it now.
inline sg::Point drawnCentre(sg::Node* node) {
    const auto box = kt::getBounds(node);
    const sg::Point world = node->convertToWorldSpace({(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2});
    return sg::Director::shared().convertToUI(world);
}

// A click at a window point given in view points, through the host's input
// path, in a window as large as the screen in points.
inline WindowTap hostTapAt(sg::Point view) {
    const sg::Size screen = sg::Director::shared().winSize();
    WindowFinger finger(std::max(1, static_cast<int>(std::lround(screen.width))),
                        std::max(1, static_cast<int>(std::lround(screen.height))));
    return finger.click(static_cast<int>(std::lround(view.x)), static_cast<int>(std::lround(view.y)));
}

}  // namespace xrtest
