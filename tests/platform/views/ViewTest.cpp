// The view tree: conversions and hit testing through nested, offset views,
// first responder moves, frame animations on the test clock, autoresizing,
// and touches routed to views or to the engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Handlers.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Text.h"
#include "platform/views/Controls.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"

namespace {

struct Views : ::testing::Test {
    TestRunLoop loop;
    std::shared_ptr<views::Window> window = views::Window::main();
    void TearDown() override { views::Window::resetMain(); }

    template <class T = views::View>
    std::shared_ptr<T> add(views::View& parent, views::Rect frame) {
        auto v = make<T>();
        v->setFrame(frame);
        parent.addSubview(v);
        return v;
    }
};

// A view that records the touches it gets, in its own coordinates.
struct Recorder : views::View {
    std::vector<std::pair<char, views::Point>> seen;
    void touchBegan(views::Point p, double) override { seen.push_back({'b', p}); }
    void touchMoved(views::Point p, double) override { seen.push_back({'m', p}); }
    void touchEnded(views::Point p, double) override { seen.push_back({'e', p}); }
};

}  // namespace

class ViewsTestTarget : public Object {
    XR_OBJECT(ViewsTestTarget, Object)
public:
    std::vector<Value> senders;
    void pressed(const Value& sender) { senders.push_back(sender); }
};
XR_HANDLERS(ViewsTestTarget, XR_HANDLER("pressed:", pressed));

TEST_F(Views, ConversionsAndHitTestingFollowNestingAndScrolling) {
    auto outer = add(*window, {10, 20, 200, 200});
    auto inner = add(*outer, {30, 40, 100, 100});
    auto leaf = add(*inner, {5, 5, 10, 10});
    EXPECT_EQ(leaf->window(), window.get());
    EXPECT_EQ(leaf->convertPointToView(views::Point(1, 2), nullptr), views::Point(46, 67));
    EXPECT_EQ(outer->convertPointFromView(views::Point(46, 67), nullptr), views::Point(36, 47));
    EXPECT_EQ(inner->convertRectToView(views::Rect(0, 0, 4, 4), leaf.get()), views::Rect(-5, -5, 4, 4));

    struct Case {
        views::Point at;
        views::View* hit;
    };
    const Case cases[] = {{{46, 67}, leaf.get()},   // deepest view
                          {{41, 61}, inner.get()},  // inside inner, beside the leaf
                          {{15, 25}, outer.get()},
                          {{5, 5}, window.get()},
                          {{-1, 5}, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(window->hitTest(c.at), c.hit) << c.at.x << "," << c.at.y;

    // A hidden or non-interactive view lets the one below take the point.
    leaf->setHidden(true);
    EXPECT_EQ(window->hitTest({46, 67}), inner.get());
    leaf->setHidden(false);
    leaf->setUserInteractionEnabled(false);
    EXPECT_EQ(window->hitTest({46, 67}), inner.get());

    // Scrolled content moves under the point.
    outer->setBoundsOrigin({0, 30});
    EXPECT_EQ(inner->convertPointToView(views::Point(0, 0), nullptr), views::Point(40, 30));
    // Into and out of the scrolled view: its content points, the top one at its top.
    EXPECT_EQ(outer->convertPointToView(views::Point(0, 30), nullptr), views::Point(10, 20));
    EXPECT_EQ(outer->convertPointFromView(views::Point(10, 20), nullptr), views::Point(0, 30));
    EXPECT_EQ(inner->convertRectToView(views::Rect(0, 0, 4, 4), outer.get()), views::Rect(30, 40, 4, 4));
    EXPECT_EQ(leaf->convertPointToView(views::Point(1, 2), outer.get()), views::Point(36, 47));
    EXPECT_EQ(window->hitTest({41, 31}), inner.get());
    EXPECT_EQ(window->hitTest({41, 60}), inner.get());
    EXPECT_EQ(window->hitTest({41, 145}), outer.get());

    // The topmost sibling wins where siblings overlap.
    auto over = add(*outer, {30, 40, 20, 20});
    EXPECT_EQ(window->hitTest({45, 35}), over.get());
    outer->bringSubviewToFront(inner.get());
    EXPECT_EQ(window->hitTest({45, 35}), inner.get());
}

TEST_F(Views, AnimationReplacedMidwayStartsFromWhatIsOnScreen) {
    auto v = add(*window, {0, 0, 100, 50});
    std::vector<std::pair<std::string, bool>> done;
    views::AnimationOptions first;
    first.duration = 1;
    first.curve = views::kCurveLinear;
    first.name = "first";
    first.completion = [&](bool finished) { done.push_back({"first", finished}); };
    v->animateFrame({0, 100, 100, 50}, first);
    EXPECT_EQ(v->frame(), views::Rect(0, 100, 100, 50));  // the model takes the target at once
    EXPECT_EQ(v->animationName(), "first");
    loop.advance(0.5);
    EXPECT_FLOAT_EQ(v->presentationFrame().origin.y, 50);

    views::AnimationOptions second;
    second.duration = 1;
    second.curve = views::kCurveLinear;
    second.beginFromCurrentState = true;
    second.completion = [&](bool finished) { done.push_back({"second", finished}); };
    v->animateFrame({0, 0, 100, 50}, second);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(std::string("first"), false));
    EXPECT_FLOAT_EQ(v->presentationFrame().origin.y, 50);  // no jump
    loop.advance(0.5);
    EXPECT_FLOAT_EQ(v->presentationFrame().origin.y, 25);
    loop.advance(0.6);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], std::make_pair(std::string("second"), true));
    EXPECT_FALSE(v->isAnimating());
    EXPECT_EQ(v->presentationFrame(), views::Rect(0, 0, 100, 50));

    // Without the current state, a replacement starts from the model frame.
    views::AnimationOptions third;
    third.duration = 1;
    third.curve = views::kCurveLinear;
    v->animateFrame({0, 200, 100, 50}, third);
    loop.advance(0.5);
    views::AnimationOptions fourth = third;
    v->animateFrame({0, 0, 100, 50}, fourth);
    EXPECT_FLOAT_EQ(v->presentationFrame().origin.y, 200);
    v->removeAllAnimations();
    EXPECT_EQ(v->presentationFrame(), views::Rect(0, 0, 100, 50));
}

TEST_F(Views, SubviewsFollowTheirSuperviewsSizeByTheirMasks) {
    auto panel = add(*window, {0, 0, 300, 60});
    auto stretch = add(*panel, {10, 10, 200, 40});
    stretch->setAutoresizingMask(views::View::kFlexibleWidth | views::View::kFlexibleHeight);
    auto pinned = add(*panel, {250, 10, 40, 40});
    pinned->setAutoresizingMask(views::View::kFlexibleLeftMargin | views::View::kFlexibleTopMargin);
    auto fixed = add(*panel, {0, 0, 5, 5});
    panel->setFrame({0, 0, 320, 90});
    EXPECT_EQ(stretch->frame(), views::Rect(10, 10, 220, 70));
    EXPECT_EQ(pinned->frame(), views::Rect(270, 40, 40, 40));
    EXPECT_EQ(fixed->frame(), views::Rect(0, 0, 5, 5));
}

TEST_F(Views, TouchesGoToTheViewUnderThemOrToTheEngine) {
    auto rec = make<Recorder>();
    rec->setFrame({50, 50, 100, 100});
    window->addSubview(rec);
    // Down over a view: it takes the pointer until it comes up, wherever it moves.
    EXPECT_TRUE(window->pointer(app::PointerPhase::Down, 1, {60, 70}, 0));
    EXPECT_TRUE(window->pointer(app::PointerPhase::Moved, 1, {300, 300}, 0.1));
    EXPECT_TRUE(window->pointer(app::PointerPhase::Up, 1, {300, 300}, 0.2));
    ASSERT_EQ(rec->seen.size(), 3u);
    EXPECT_EQ(rec->seen[0], std::make_pair('b', views::Point(10, 20)));
    EXPECT_EQ(rec->seen[2], std::make_pair('e', views::Point(250, 250)));
    // Nothing but the window under the pointer: the engine's.
    EXPECT_FALSE(window->pointer(app::PointerPhase::Down, 2, {5, 5}, 0.3));
    EXPECT_FALSE(window->pointer(app::PointerPhase::Up, 2, {5, 5}, 0.4));

    // A tap recogniser on an ancestor sees taps on its descendants.
    int taps = 0;
    auto recognizer = std::make_shared<views::TapGestureRecognizer>([&](views::TapGestureRecognizer& r) {
        EXPECT_EQ(r.view(), rec.get());
        ++taps;
    });
    rec->addGestureRecognizer(recognizer);
    auto child = add(*rec, {0, 0, 20, 20});
    window->pointer(app::PointerPhase::Down, 3, {55, 55}, 1);
    window->pointer(app::PointerPhase::Up, 3, {56, 56}, 1.1);
    EXPECT_EQ(taps, 1);
    window->pointer(app::PointerPhase::Down, 4, {55, 55}, 2);  // a drag is no tap
    window->pointer(app::PointerPhase::Moved, 4, {90, 90}, 2.1);
    window->pointer(app::PointerPhase::Up, 4, {90, 90}, 2.2);
    EXPECT_EQ(taps, 1);
}

TEST_F(Views, AButtonSendsItsActionOnlyForATapThatEndsInside) {
    auto button = add<views::Button>(*window, {10, 10, 80, 30});
    auto target = make<ViewsTestTarget>();
    button->addTarget(target, "pressed:");
    window->pointer(app::PointerPhase::Down, 1, {20, 20}, 0);
    EXPECT_TRUE(button->isHighlighted());
    window->pointer(app::PointerPhase::Up, 1, {200, 200}, 0.1);
    EXPECT_TRUE(target->senders.empty());
    EXPECT_FALSE(button->isHighlighted());
    window->pointer(app::PointerPhase::Down, 1, {20, 20}, 1);
    window->pointer(app::PointerPhase::Up, 1, {25, 25}, 1.1);
    ASSERT_EQ(target->senders.size(), 1u);
    EXPECT_EQ(target->senders[0].asObject(), button);
}

TEST_F(Views, ABitmapIsDrawnAgainOnlyWhenTheViewChanges) {
    std::string error;
    ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
    auto label = add<views::Label>(*window, {0, 0, 80, 20});
    label->setBackgroundColor({0, 0, 1, 1});
    label->setText("Hi");
    const gfx::Image& first = label->contents(2);
    ASSERT_EQ(first.width, 160);
    EXPECT_EQ(first.at(150, 2)[2], 255);  // the blue background, premultiplied RGBA
    int dark = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < 60; ++x) dark += first.at(x, y)[2] < 100;
    EXPECT_GT(dark, 20);  // the black text
    const unsigned version = label->contentVersion();
    label->contents(2);
    label->setFrame({30, 40, 80, 20});  // moved, not resized
    label->setText("Hi");
    label->contents(2);
    EXPECT_EQ(label->contentVersion(), version);
    label->setText("Ho");
    label->contents(2);
    EXPECT_EQ(label->contentVersion(), version + 1);
    label->contents(1);  // another scale
    EXPECT_EQ(label->contentVersion(), version + 2);

    // Images handed over by the asset cache land in image views and buttons.
    gfx::Image red;
    red.width = red.height = 2;
    red.pixels.assign(16, 255);
    for (int i = 0; i < 4; ++i) red.pixels[4 * i + 1] = red.pixels[4 * i + 2] = 0;
    auto image = add<views::ImageView>(*window, {0, 0, 10, 10});
    static_cast<gfx::ImageReceiver&>(*image).setImage(red);
    EXPECT_EQ(image->image().size(), views::Size(2, 2));
    EXPECT_EQ(image->contents(1).at(5, 5)[0], 255);
    EXPECT_EQ(image->contents(1).at(5, 5)[1], 0);
}

// An image named by an empty text, or by a folder of the bundle, is no image:
// the control goes without one (the read of a folder used to throw out of
// whoever asked).
TEST_F(Views, AnImageNamedByNothingOrByAFolderIsNoImage) {
    TemporaryPaths paths;
    std::filesystem::create_directories(Paths::bundleFile("skins"));
    std::filesystem::create_directories(Paths::bundleFile("field@2x.png"));
    views::clearImageCache();
    for (const char* name : {"", "skins", "field.png", "."}) {
        views::StretchableImage image;
        EXPECT_NO_THROW(image = views::imageNamed(name)) << '"' << name << '"';
        EXPECT_TRUE(image.empty()) << '"' << name << '"';
    }
    views::clearImageCache();
}
