// The shared GL view and its host: frame interval by device, depth buffer
// fixed at creation, the stop sequence run once with a blank last frame,
// and the atlas drawing through a vertex-array object.
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "framework/display/render/KTGLView.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/Host.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/GLState.h"
#include "platform/views/Window.h"

namespace {

// Makes no context of its own: each test picks a device first and then lets KTGLView create the
// shared view, because scale and idiom are expected to shape that view and the director's
// settings.
struct GLViewTest : ::testing::Test {
    void useDevice(app::DeviceIdiom idiom, double scale) {
        // Starting from the desktop defaults keeps values set by an earlier call from leaking into
        // this profile.
        app::DeviceProfile p = app::desktopDefaults();
        p.idiom = idiom;
        p.contentScale = scale;
        p.screenWidth = 160;  // small screens keep the software renderer quick
        p.screenHeight = 240;
        app::setDevice(p);
    }
    void TearDown() override {
        sg::Director::shared().end();
        KTGLView::resetForTesting();
        // The callback may capture a test's local by reference, as the detaching test does with
        // its counter, so it must not outlive the test.
        KTEngineView::setSceneReset(nullptr);
        sg::ShaderCache::shared().removeAll();
        sg::Director::shared().setContentScaleFactor(1);
        app::setDevice(app::desktopDefaults());
    }
};

}  // namespace

TEST_F(GLViewTest, FrameIntervalFollowsContentScaleAndIdiom) {
    struct Case {
        app::DeviceIdiom idiom;
        double scale;
        double interval;
    };
    // Only a phone at scale 1 is expected to run at 30 frames a second; a tablet or a scale of 2
    // is enough for 60.
    const Case cases[] = {{app::DeviceIdiom::Phone, 1, 1.0 / 30},
                          {app::DeviceIdiom::Tablet, 1, 1.0 / 60},
                          {app::DeviceIdiom::Phone, 2, 1.0 / 60},
                          {app::DeviceIdiom::Tablet, 2, 1.0 / 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.idiom)) + " x" + std::to_string(c.scale));
        useDevice(c.idiom, c.scale);
        auto view = KTGLView::sharedGLView();
        ASSERT_NE(view, nullptr);
        EXPECT_DOUBLE_EQ(sg::Director::shared().animationInterval(), c.interval);
        EXPECT_FLOAT_EQ(sg::Director::shared().contentScaleFactor(), static_cast<float>(c.scale));
        EXPECT_TRUE(view->multipleTouchEnabled());
        EXPECT_NE(sg::ShaderCache::shared().programForKey("ShaderKTAlphaMaskPT"), nullptr);
        // The view is shared, so without this the next case would get the one made for the
        // previous device.
        sg::Director::shared().end();
        KTGLView::resetForTesting();
    }
}

TEST_F(GLViewTest, DepthBufferIsFixedWhenTheViewIsMade) {
    useDevice(app::DeviceIdiom::Phone, 1);
    auto view = KTGLView::sharedGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->depthFormat(), 0u);
    KTEngineView host;
    // This asks for depth too late: the shared view already exists, so its format stays 0 and the
    // same view is handed out.
    host.initWithFrameUsingDepthBuffer(sg::Rect(0, 0, 50, 50), true);
    EXPECT_EQ(KTGLView::sharedGLView()->depthFormat(), 0u);
    EXPECT_EQ(KTGLView::sharedGLView(), view);
    auto depthBits = [] {
        // Starting at -1 means a query that writes nothing cannot pass for a depth of 0.
        GLint bits = -1;
        gfx::gl().GetIntegerv(GL_DEPTH_BITS, &bits);
        return bits;
    };
    EXPECT_EQ(depthBits(), 0);  // the context itself has none

    // Asked for before the view is made, the context gets one.
    sg::Director::shared().end();
    // The test's own reference goes too, so it does not keep the old view alive while the next one
    // is made. The depth request has to fall between the reset and the next sharedGLView call.
    view.reset();
    KTGLView::resetForTesting();
    KTGLView::enableDepthBuffer();
    view = KTGLView::sharedGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->depthFormat(), static_cast<GLenum>(GL_DEPTH_COMPONENT24));
    EXPECT_GE(depthBits(), 24);
}

TEST_F(GLViewTest, HostCoversTheScreenWhileTheGLViewTakesTheFrame) {
    useDevice(app::DeviceIdiom::Phone, 1);
    KTEngineView host;
    host.initWithFrame(sg::Rect(10, 20, 50, 60));
    EXPECT_EQ(host.bounds(), sg::Rect(0, 0, 160, 240));
    auto view = KTGLView::sharedGLView();
    EXPECT_EQ(view->frame(), sg::Rect(10, 20, 50, 60));
    EXPECT_EQ(view->superview(), &host);
    EXPECT_EQ(host.director(), &sg::Director::shared());
    // The GL view spans x 10 to 60 and y 20 to 80. The second point, at x 5, lies within the
    // host's bounds but left of that frame, so the answer follows the GL view and not the host.
    EXPECT_TRUE(host.pointInsideWithEvent({15, 25}));
    EXPECT_FALSE(host.pointInsideWithEvent({5, 25}));
    // The director draws into the GL view and asks the host about rotation.
    auto& director = sg::Director::shared();
    EXPECT_EQ(director.view(), view);
    ASSERT_EQ(director.delegate(), &host);
    EXPECT_TRUE(director.delegate()->shouldAutorotateToInterfaceOrientation(1));
    EXPECT_TRUE(director.delegate()->shouldAutorotateToInterfaceOrientation(2));
    EXPECT_FALSE(director.delegate()->shouldAutorotateToInterfaceOrientation(3));
    EXPECT_TRUE(director.isNextDeltaTimeZero());  // told that its view will appear
}

TEST_F(GLViewTest, AViewOverTheApplicationsContextPresentsThroughTheApplication) {
    useDevice(app::DeviceIdiom::Phone, 1);
    app::HostOptions options;
    options.headless = true;
    // The limit equals the two drawScene calls below, so the second presented frame is the one
    // that makes the host report it is terminating.
    options.frames = 2;
    app::Host application(options);
    std::string error;
    ASSERT_TRUE(application.start(&error)) << error;
    KTEngineView host;
    host.initWithFrame(sg::Rect(0, 0, 160, 240));
    auto view = KTGLView::sharedGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->context(), application.context());
    EXPECT_EQ(sg::Director::shared().view(), view);
    sg::Director::shared().drawScene(1.0f / 60);
    sg::Director::shared().drawScene(1.0f / 60);
    EXPECT_EQ(application.framesPresented(), 2u);  // counted, so --frames stops the run
    EXPECT_TRUE(application.terminating());
    // Everything using the application's context is let go here, while the application still
    // exists; it is a local, so it is gone by the time TearDown runs.
    host.end();
    sg::Director::shared().end();
    KTGLView::resetForTesting();
}

TEST_F(GLViewTest, DetachingTwiceStopsOnceAndLeavesABlankFrame) {
    useDevice(app::DeviceIdiom::Phone, 1);
    int resets = 0;
    KTEngineView::setSceneReset([&] { ++resets; });
    auto host = std::make_unique<KTEngineView>();
    host->initWithFrame(sg::Rect(0, 0, 160, 240));
    auto view = KTGLView::sharedGLView();
    KTClipRender::install();
    auto scene = std::make_shared<rt::PrerenderScene>();
    sg::Director::shared().runWithScene(scene);
    scene->addChild(rt::spriteOf(rt::solid(32, 32, {255, 0, 0, 255}), 0, 0));
    sg::Director::shared().drawScene(1.0f / 60);
    auto before = view->context()->readPixels();
    // Rows count from the top, so height - 10 is the tenth row from the bottom, inside the 32 x 32
    // red square in the lower-left corner.
    EXPECT_EQ(before.at(10, before.height - 10)[0], 255);
    // The count is static and may include stops from earlier tests, so only the difference is
    // checked.
    int stops = KTEngineView::stopCount();
    // Three chances to stop follow: two removals and the destructor. Only the first may run the
    // stop sequence, or the scene reset would be called again on a scene already gone.
    host->removeFromSuperview();
    host->removeFromSuperview();
    host.reset();  // destroyed after removal
    EXPECT_EQ(KTEngineView::stopCount(), stops + 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(view->superview(), nullptr);
    auto after = view->context()->readPixels();
    EXPECT_EQ(after.at(10, after.height - 10)[0], 0);
    // A later host takes the same GL view again.
    KTEngineView again;
    again.initWithFrame(sg::Rect(0, 0, 160, 240));
    EXPECT_EQ(KTGLView::sharedGLView(), view);
    EXPECT_EQ(view->superview(), &again);
}

TEST_F(GLViewTest, TheGLViewSitsInTheNativeTreeUnderViewsComposedOverItsFrames) {
    useDevice(app::DeviceIdiom::Phone, 1);
    TestRunLoop loop;
    auto window = views::Window::main();
    auto host = make<KTEngineView>();
    host->initWithFrame(sg::Rect(0, 0, 160, 240));
    auto view = KTGLView::sharedGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host->views::View::superview(), window.get());  // a shared host joins the main window
    EXPECT_EQ(view->window(), window.get());
    EXPECT_EQ(window->hitTest({50, 50}), view.get());
    // False means the window did not take the press and leaves it to the engine. The press at
    // (110, 30) below falls in the white view, which covers x 100 to 140 and y 20 to 60, and is
    // taken.
    EXPECT_FALSE(window->pointer(app::PointerPhase::Down, 1, {50, 50}, 0));  // the engine's touch

    auto over = make<views::View>();
    over->setFrame({100, 20, 40, 40});
    over->setBackgroundColor(views::Color::white());
    host->addSubview(over);
    EXPECT_TRUE(window->pointer(app::PointerPhase::Down, 2, {110, 30}, 0));
    window->pointer(app::PointerPhase::Up, 2, {110, 30}, 0.1);

    KTClipRender::install();
    auto scene = std::make_shared<rt::PrerenderScene>();
    sg::Director::shared().runWithScene(scene);
    scene->addChild(rt::spriteOf(rt::solid(160, 240, {255, 0, 0, 255}), 0, 0));
    sg::Director::shared().drawScene(1.0f / 60);  // presents: the views are composed over the frame
    auto frame = view->context()->readPixels();
    // Green tells the two apart, since white and red both have full red: 255 under the white view,
    // 0 beside it.
    EXPECT_EQ(frame.at(120, 40)[1], 255);  // the white view, top-left origin
    EXPECT_EQ(frame.at(20, 40)[1], 0);     // the engine's red beside it

    host->removeFromSuperview();
    EXPECT_EQ(view->superview(), nullptr);
    // The main window is shared and the fixture's TearDown does not reset it, so it is done here.
    views::Window::resetMain();
}

TEST(AtlasVAO, DrawsARangeAndRefreshesTheWholeBufferOnce) {
    gfx::GLRecorder rec;
    gfx::ScopedGL use(rec);
    // State remembered from an earlier context could make a bind look redundant and be skipped,
    // and the recorder would then miss it.
    sg::glstate::invalidateStateCache();
    auto atlas = sg::TextureAtlas::create(sg::TexturePtr(), 10);
    ASSERT_NE(atlas, nullptr);
    sg::Quad q;
    for (int i = 0; i < 5; ++i) atlas->updateQuad(q, static_cast<size_t>(i));
    // The count comes first, then the starting quad. Two quads of 6 indices give a count of 12;
    // starting at quad 3 skips 18 two-byte indices, an offset of 36.
    drawNumberOfQuadsWithFullVAO(*atlas, 2, 3);
    ASSERT_EQ(rec.drawCount(), 1u);
    EXPECT_EQ(rec.draws()[0].count, 12);
    EXPECT_EQ(rec.draws()[0].indexOffset, 36u);
    EXPECT_EQ(rec.draws()[0].vertexArray, atlas->vertexArray());
    // The upload covers all five quads in use, 96 bytes each, though only two are drawn and the
    // atlas has room for ten.
    EXPECT_EQ(rec.bufferData(atlas->vertexBuffer())->size(), 5u * 96);
    EXPECT_FALSE(atlas->isDirty());
    size_t maps = rec.countOf("MapBuffer");
    drawNumberOfQuadsWithFullVAO(*atlas, 1, 0);
    EXPECT_EQ(rec.countOf("MapBuffer"), maps);  // clean: no refresh
    // Quads 4 to 6 are asked for and only 0 to 4 exist. The request is refused whole, so the draw
    // count stays at the two earlier draws.
    drawNumberOfQuadsWithFullVAO(*atlas, 3, 4);  // past the end: refused
    EXPECT_EQ(rec.drawCount(), 2u);
    EXPECT_EQ(rec.boundVertexArray(), 0u);
}
