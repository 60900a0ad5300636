/*
 * Keeps one process-wide GL view in a static GLViewState and moves it between KTEngineView hosts.
 * sharedGLView() builds it on first use and configures the director; setUp() puts it into a host
 * and makes that host the director's delegate; end() runs the scene reset, shows a cleared frame
 * and detaches it. The static state holds the view until resetForTesting(), so it can outlive a
 * host. The free function at the end draws a range of atlas quads and has no part in that state.
 */
#include "framework/display/render/KTGLView.h"

#include <cstring>

#include "framework/display/render/KTColorTransform.h"
#include "platform/app/DeviceProfile.h"
#include "platform/app/Host.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Texture.h"
#include "platform/views/Window.h"

namespace {
struct GLViewState {
    bool depth = false;
    std::shared_ptr<KTEngineGLView> view;
    std::function<void()> sceneReset;
    int stops = 0;
};
GLViewState& state() {
    static GLViewState s;
    return s;
}
sg::Rect screenBounds() {
    const auto& d = app::device();
    return sg::Rect(0, 0, static_cast<float>(d.width()), static_cast<float>(d.height()));
}
}  // namespace

// ---- the GL view ------------------------------------------------------------------------

sg::Size KTEngineGLView::sizeInPixels() const {
    if (context_) return sg::Size(static_cast<float>(context_->width()), static_cast<float>(context_->height()));
    float s = static_cast<float>(app::device().contentScale);
    return sg::Size(frame().size.width * s, frame().size.height * s);
}

void KTEngineGLView::present() {
    if (host_) {
        host_->presentFrame();
    } else if (context_) {
        app::drawFrameOverlay();
        context_->present();
    }
}

KTEngineView* KTEngineGLView::superview() const { return dynamic_cast<KTEngineView*>(views::View::superview()); }

bool KTEngineGLView::makeContextCurrent() { return context_ && context_->makeCurrent(); }

// ---- KTGLView --------------------------------------------------------------------------

void KTGLView::enableDepthBuffer() { state().depth = true; }
bool KTGLView::depthBufferEnabled() { return state().depth; }

double KTGLView::frameIntervalFor(float contentScale, bool tablet) {
    if (contentScale == 2) return 1.0 / 60;
    return tablet ? 1.0 / 60 : 1.0 / 30;
}

// s.view is stored only at the very end, so a call that gets no context leaves it null and the
// next call tries again. A shader failure is only logged: the view is still kept and returned.
std::shared_ptr<KTEngineGLView> KTGLView::sharedGLView() {
    GLViewState& s = state();
    if (s.view) return s.view;
    auto view = std::make_shared<KTEngineGLView>();
    view->setFrame(screenBounds());
    auto& director = sg::Director::shared();
    // The flag matters only while the view is being made, and only for a headless context; with a
    // host, the host's own option replaces it below.
    bool depth = s.depth;
    if (app::Host* host = app::Host::current(); host && host->context()) {
        // The host made its context with the depth buffer it was asked for.
        view->context_ = host->context();
        view->host_ = host;
        view->context_->makeCurrent();
        depth = host->options().depthBuffer;
    } else {
        const auto& d = app::device();
        std::string error;
        view->ownedContext_ = gfx::GLContext::createHeadless(d.pixelWidth(), d.pixelHeight(), &error, depth);
        if (!view->ownedContext_) {
            XR_LOG_ERROR("the GL view cannot be made: %@", error);
            return nullptr;
        }
        view->context_ = view->ownedContext_.get();
    }
    view->depthFormat_ = depth ? GL_DEPTH_COMPONENT24 : 0;
    view->multipleTouch_ = true;
    // The director's content scale comes first: the view's size in points follows it.
    director.setContentScaleFactor(static_cast<float>(app::device().contentScale));
    director.setView(view);
    std::string error;
    if (!KTShaders::loadShaders(&error)) XR_LOG_ERROR("framework programs failed: %@", error);
    director.setProjection(sg::Director::Projection::TwoD);
    director.setAnimationInterval(frameIntervalFor(director.contentScaleFactor(), app::device().isTablet()));
    sg::Texture2D::setDefaultPixelFormat(gfx::PixelFormat::RGBA8888);
    s.view = view;
    return view;
}

void KTGLView::resetForTesting() {
    GLViewState& s = state();
    if (s.view && sg::Director::shared().view() == s.view) sg::Director::shared().setView(nullptr);
    s.view.reset();
    s.depth = false;
    s.stops = 0;
}

// ---- KTEngineView -------------------------------------------------------------------------

KTEngineView::~KTEngineView() {
    end();
    if (sg::Director::shared().delegate() == this) sg::Director::shared().setDelegate(nullptr);
}

void KTEngineView::preload() {
    KTEngineView host;
    host.initWithFrame(sg::Rect(0, 0, 1, 1));
    // Detaching the GL view before the local host is destroyed makes the destructor's end() find
    // no superview and return, so no stop is counted and the scene reset does not run.
    if (auto v = KTGLView::sharedGLView()) v->views::View::removeFromSuperview();  // detached again, nothing stopped
    host.inSuperview_ = false;
}

void KTEngineView::backgroundOpaque(bool opaque) {
    if (auto v = KTGLView::sharedGLView()) v->setLayerOpaque(opaque);
}

void KTEngineView::initWithFrameUsingDepthBuffer(sg::Rect frame, bool depth) {
    setFrame(screenBounds());
    // Must come before setUp(), which may create the shared view; once that exists, the flag no
    // longer changes its depth format.
    if (depth) KTGLView::enableDepthBuffer();
    setUp(frame);
}

void KTEngineView::setUp(sg::Rect frame) {
    auto v = KTGLView::sharedGLView();
    if (!v) return;
    v->setFrame(frame);
    director_ = &sg::Director::shared();
    v->makeContextCurrent();
    if (director_->view() != v) director_->setView(v);
    director_->setDelegate(this);
    director_->viewWillAppear(false);
    addSubview(v);
    if (!superview())
        if (auto self = std::static_pointer_cast<views::View>(weak_from_this().lock())) views::Window::main()->addSubview(self);
}

bool KTEngineView::pointInsideWithEvent(sg::Point p) const {
    auto v = KTGLView::sharedGLView();
    if (!v) return false;
    // The GL view's frame is in host coordinates, so subtracting its origin gives the view's own:
    // with an origin of (10, 20), the point (15, 50) is tested as (5, 30).
    sg::Rect f = v->frame();
    return v->views::View::pointInside({p.x - f.origin.x, p.y - f.origin.y});
}

void KTEngineView::end() {
    auto& s = state();
    // Reads the stored view instead of calling sharedGLView(), so tearing down a host does not
    // create one. The superview test makes a repeated end() do nothing, since the last step below
    // detaches the view.
    auto v = s.view;
    if (!v || !v->superview()) return;
    ++s.stops;
    if (s.sceneReset) s.sceneReset();
    v->makeContextCurrent();
    sg::glstate::targetWillChange();
    auto& gl = gfx::gl();
    // The clear colour is global GL state, saved here and put back so that the blank frame does
    // not change what later clears use.
    GLfloat old[4] = {0, 0, 0, 0};
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, old);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.ClearColor(old[0], old[1], old[2], old[3]);
    v->present();
    v->views::View::removeFromSuperview();
}

void KTEngineView::removeFromSuperview() {
    inSuperview_ = false;
    views::View::removeFromSuperview();
    end();
}

bool KTEngineView::autorotatesTo(int orientation) {
    return orientation == 1 || orientation == 2;
}

void KTEngineView::setSceneReset(std::function<void()> reset) { state().sceneReset = std::move(reset); }
int KTEngineView::stopCount() { return state().stops; }

// ---- atlas drawing ---------------------------------------------------------------------------

void drawNumberOfQuadsWithFullVAO(sg::TextureAtlas& atlas, unsigned n, unsigned start) {
    // Where size_t is wider than unsigned, widening before the addition keeps start + n from
    // wrapping around and passing the bound.
    if (n == 0 || static_cast<size_t>(start) + n > atlas.totalQuads()) return;
    atlas.prepareBuffers();
    auto& gl = gfx::gl();
    if (atlas.texture()) sg::glstate::bindTexture2D(atlas.texture()->name());
    if (atlas.isDirty()) {
        const auto& quads = atlas.quads();
        size_t bytes = quads.size() * sizeof(sg::Quad);
        gl.BindBuffer(GL_ARRAY_BUFFER, atlas.vertexBuffer());
        // Passing null gives the buffer fresh storage, so the driver need not wait for draws still
        // reading the old quads before the map.
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
        if (void* p = gl.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
            std::memcpy(p, quads.data(), bytes);
            gl.UnmapBuffer(GL_ARRAY_BUFFER);
        }
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        atlas.setDirty(false);
    }
    sg::glstate::bindVAO(atlas.vertexArray());
    // Each quad is 6 indices of 2 bytes, hence 12 bytes per quad: n = 2 and start = 3 draw 12
    // indices from byte offset 36.
    gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT,
                    reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * 12));
    sg::glstate::bindVAO(0);
    sg::glstate::incrementDrawCalls();
}
