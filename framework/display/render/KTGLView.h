#pragma once
// The one GL view of the process and the host view that shows it.
//
// KTGLView::sharedGLView() makes the GL view on first use: it takes the
// application host's context (or makes a headless one of the screen's size
// when there is no host), loads the framework programs, configures the
// director (2D projection, retina, frame interval) and the texture
// defaults. It is never destroyed.
//
// KTEngineView hosts that GL view: setting one up moves the GL view into
// it and wires the director to it; end() (also run when the host leaves
// its superview or is destroyed) resets the scene manager, presents one
// blank frame and takes the GL view out again, once. Both are native views
// (platform/views): native views laid over them share their tree, and
// touches that land on them go to the engine.

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/TextureAtlas.h"
#include "platform/views/View.h"

class KTEngineView;
namespace app {
class Host;
}

// The engine's GL view: a context, its frame and its place in a host.
class KTEngineGLView : public views::View, public sg::View {
public:
    sg::Size sizeInPixels() const override;
    void present() override;
    bool passesTouchesToEngine() const override { return true; }

    gfx::GLContext* context() const { return context_; }
    // The host it is in, or null (frame(): in the host, in points).
    KTEngineView* superview() const;
    bool multipleTouchEnabled() const { return multipleTouch_; }
    // 0 (none) or GL_DEPTH_COMPONENT24: fixed when the view was made.
    GLenum depthFormat() const { return depthFormat_; }
    bool layerOpaque() const { return opaque_; }
    void setLayerOpaque(bool o) { opaque_ = o; }
    bool makeContextCurrent();

private:
    friend class KTGLView;
    friend class KTEngineView;
    gfx::GLContext* context_ = nullptr;
    std::unique_ptr<gfx::GLContext> ownedContext_;
    // The application host whose context this view wraps (presents go
    // through it), or null for the view's own headless context.
    app::Host* host_ = nullptr;
    bool multipleTouch_ = false;
    bool opaque_ = true;
    GLenum depthFormat_ = 0;
};

class KTGLView {
public:
    static void enableDepthBuffer();
    static bool depthBufferEnabled();
    // Null (logged) when no context can be had.
    static std::shared_ptr<KTEngineGLView> sharedGLView();
    // The frame interval for a content scale and device idiom.
    static double frameIntervalFor(float contentScale, bool tablet);
    // Forgets the shared view (tests only: the view is meant to live for
    // the process).
    static void resetForTesting();
};

class KTEngineView : public views::View, public sg::DirectorDelegate {
public:
    KTEngineView() = default;
    ~KTEngineView() override;
    KTEngineView(const KTEngineView&) = delete;
    KTEngineView& operator=(const KTEngineView&) = delete;

    // Makes the shared GL view, attaches it to a 1 x 1 host and detaches it.
    static void preload();
    static void backgroundOpaque(bool opaque);

    // The host covers the whole screen; the GL view inside gets the frame.
    // A host owned by a shared pointer and in no window yet joins the main
    // window.
    void initWithFrameUsingDepthBuffer(sg::Rect frame, bool depth);
    void initWithFrame(sg::Rect frame) { initWithFrameUsingDepthBuffer(frame, false); }
    bool passesTouchesToEngine() const override { return true; }
    sg::Director* director() const { return director_; }
    void setDirector(sg::Director* d) { director_ = d; }
    // A point in the host's coordinates, asked of the GL view.
    bool pointInsideWithEvent(sg::Point p) const;
    // Stops drawing when the GL view is in a host.
    void end();
    // The base removal, then end().
    void removeFromSuperview() override;
    bool inSuperview() const { return inSuperview_; }
    void setInSuperview(bool in) { inSuperview_ = in; }
    // Director delegate: portrait orientations only.
    static bool autorotatesTo(int orientation);
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return autorotatesTo(orientation); }

    // Run first by end(): the scene manager installs its reset here.
    static void setSceneReset(std::function<void()> reset);
    // How often the stop sequence ran (for tests and diagnostics).
    static int stopCount();

private:
    void setUp(sg::Rect frame);
    sg::Director* director_ = nullptr;
    bool inSuperview_ = true;
};

// Draws quads start .. start + n - 1 of an atlas through its vertex-array
// object, refreshing the whole vertex buffer first when the atlas changed.
void drawNumberOfQuadsWithFullVAO(sg::TextureAtlas& atlas, unsigned n, unsigned start);
