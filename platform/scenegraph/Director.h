#pragma once
// The director: the one object that owns the frame. It knows the view it
// draws into (size in pixels, content scale 1 or 2), sets the projection,
// keeps the stack of scenes and, every frame, runs the scheduler (and with
// it every action) and visits the running scene.
//
// The host calls drawScene(dt) from its display link, or lets
// startAnimation() add a frame callback to the main run loop. Tests call
// drawScene with explicit deltas.

#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Geometry.h"

namespace sg {

class Scene;
class Scheduler;
class ActionManager;
class TouchDispatcher;

// What the director draws into. The host implements it over its GL context.
class View {
public:
    virtual ~View() = default;
    virtual Size sizeInPixels() const = 0;
    // Shows the frame just drawn (swap buffers); nothing headless.
    virtual void present() {}
    // The framebuffer a frame is drawn into.
    virtual GLuint framebuffer() const { return 0; }
};

// What the director asks of the view's host.
class DirectorDelegate {
public:
    virtual ~DirectorDelegate() = default;
    // Orientations: 1 portrait, 2 upside down, 3 landscape right, 4 left.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) = 0;
};

class Director {
public:
    enum class Projection { TwoD = 0, ThreeD = 1 };

    static Director& shared();

    // Setting a view (with its context current) loads the engine's shader
    // programs and sets the GL defaults and the projection.
    void setView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& view() const { return view_; }
    // The size of the view changed.
    void reshape();
    // The host of the view (not owned; null when none).
    DirectorDelegate* delegate() const { return delegate_; }
    void setDelegate(DirectorDelegate* d) { delegate_ = d; }
    // The view is about to be shown: its size is taken again, and the first
    // frame after it counts no time spent away.
    void viewWillAppear(bool animated);

    // Points to pixels: 1 or 2.
    float contentScaleFactor() const { return contentScale_; }
    void setContentScaleFactor(float s);
    // In points, and in pixels.
    Size winSize() const { return winSizeInPoints_; }
    Size winSizeInPixels() const { return winSizeInPixels_; }
    // Without a view, the window size can still be set (points).
    void setWinSize(Size points);

    Projection projection() const { return projection_; }
    void setProjection(Projection p);
    // Sets the GL viewport to the whole view.
    void setViewport();
    void setDepthTest(bool on);
    void setAlphaBlending(bool on);
    void setClearColor(Color4F c) { clearColor_ = c; }

    double animationInterval() const { return animationInterval_; }
    void setAnimationInterval(double seconds);

    // ---- scenes
    // The scene that is drawn (may be a transition); null before the first.
    const std::shared_ptr<Scene>& runningScene() const { return runningScene_; }
    const std::shared_ptr<Scene>& nextScene() const { return nextScene_; }
    void runWithScene(std::shared_ptr<Scene> scene);
    void pushScene(std::shared_ptr<Scene> scene);
    // With no scene left the running scene exits and none is drawn.
    void popScene();
    void popToRootScene();
    void replaceScene(std::shared_ptr<Scene> scene);
    // Switches to the pending scene now rather than at the next frame.
    void setNextScene();
    bool isSendCleanupToScene() const { return sendCleanupToScene_; }
    size_t sceneStackDepth() const { return scenes_.size(); }

    // View coordinates (origin top left) to GL coordinates (origin bottom left), in points.
    Point convertToGL(Point ui) const;
    Point convertToUI(Point gl) const;

    // ---- frames
    void pause();
    void resume();
    bool isPaused() const { return paused_; }
    // Adds (removes) a frame callback on the main run loop that calls
    // mainLoop with the loop's delta.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return frameCallback_ != 0; }
    // One frame: the delta is made 0 when asked for with setNextDeltaTimeZero.
    void mainLoop(double dt);
    // One frame with exactly this delta: scheduler (when not paused), clear,
    // scene switch, visit, present.
    void drawScene(float dt);
    void setNextDeltaTimeZero(bool z) { nextDeltaTimeZero_ = z; }
    bool isNextDeltaTimeZero() const { return nextDeltaTimeZero_; }
    unsigned totalFrames() const { return totalFrames_; }
    // Draws of the last frame as the engine counts them: one per node drawn,
    // batched or not.
    unsigned drawCallsLastFrame() const { return drawStatsLastFrame_.draws; }
    // The engine's draws and the GL draw calls of the last frame, with what
    // set each GL draw apart.
    const glstate::DrawStats& drawStatsLastFrame() const { return drawStatsLastFrame_; }

    // Drops textures and sprite frames nothing uses.
    void purgeCachedData();
    // Leaves every scene, stops the animation, releases the cached programs,
    // textures, sprite frames and animations (objects of the view's context,
    // which must still be current) and forgets the view: back to the state
    // at start (for tests and shutdown).
    void end();

    Scheduler& scheduler();
    ActionManager& actionManager();
    TouchDispatcher& touchDispatcher();

private:
    Director();
    void updateWinSize();

    std::shared_ptr<View> view_;
    DirectorDelegate* delegate_ = nullptr;
    float contentScale_ = 1;
    Size winSizeInPoints_{320, 480}, winSizeInPixels_{320, 480};
    Projection projection_ = Projection::TwoD;
    Color4F clearColor_{0, 0, 0, 1};
    double animationInterval_ = 1.0 / 60;
    std::vector<std::shared_ptr<Scene>> scenes_;
    std::shared_ptr<Scene> runningScene_, nextScene_;
    bool sendCleanupToScene_ = false;
    bool paused_ = false;
    bool nextDeltaTimeZero_ = false;
    TimerId frameCallback_ = 0;
    unsigned totalFrames_ = 0;
    glstate::DrawStats drawStatsLastFrame_;
};

}  // namespace sg
