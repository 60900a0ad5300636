/*
 * Drives the frame loop, the GL setup and the scene stack. A frame enters through mainLoop, which
 * settles the delta, and goes on to drawScene, which steps the scheduler, applies a pending scene
 * change, visits the running scene and presents. Push, replace and pop (while scenes remain) only
 * record the wanted scene in nextScene_ and whether the outgoing one gets cleanup; setNextScene
 * then makes the change. The projection is built from the window size in points, so with a view
 * every size change ends by setting it again.
 */
#include "platform/scenegraph/Director.h"

#include <algorithm>

#include "platform/scenegraph/ActionManager.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"
#include "platform/scenegraph/Touch.h"

namespace sg {

Director& Director::shared() {
    static Director* d = new Director();
    return *d;
}

Director::Director() = default;

Scheduler& Director::scheduler() { return sharedScheduler(); }
ActionManager& Director::actionManager() { return sharedActionManager(); }
TouchDispatcher& Director::touchDispatcher() { return TouchDispatcher::shared(); }

// The pixel size is the base and the points are derived from it: 640 x 960 pixels at scale 2 give
// 320 x 480 points. Without a view the stored pixel size stays as it is.
void Director::updateWinSize() {
    if (view_) winSizeInPixels_ = view_->sizeInPixels();
    winSizeInPoints_ = Size(winSizeInPixels_.width / contentScale_, winSizeInPixels_.height / contentScale_);
}

void Director::setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
    // The cached GL state describes the previous context, so it is dropped before any GL call for
    // the new view.
    glstate::invalidateStateCache();
    if (!view_) return;
    updateWinSize();
    ShaderCache::shared().loadDefaultShaders();
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(projection_);
}

void Director::reshape() {
    updateWinSize();
    setProjection(projection_);
}

void Director::viewWillAppear(bool) {
    if (view_) reshape();
    nextDeltaTimeZero_ = true;
}

void Director::setContentScaleFactor(float s) {
    if (s <= 0 || s == contentScale_) return;
    Size px = winSizeInPixels_;
    contentScale_ = s;
    // Without a view the size in points is kept and the pixels grow with the scale: 320 x 480
    // points at scale 2 become 640 x 960 pixels. With a view the pixels are fixed, so the points
    // shrink instead.
    if (!view_) winSizeInPixels_ = Size(winSizeInPoints_.width * s, winSizeInPoints_.height * s);
    else winSizeInPixels_ = px;
    updateWinSize();
    if (view_) setProjection(projection_);
}

// Lasts only without a view; with one, updateWinSize takes the pixel size from the view again.
void Director::setWinSize(Size points) {
    winSizeInPixels_ = Size(points.width * contentScale_, points.height * contentScale_);
    updateWinSize();
    if (view_) setProjection(projection_);
}

void Director::setViewport() {
    glstate::targetWillChange();
    gfx::gl().Viewport(0, 0, static_cast<GLsizei>(winSizeInPixels_.width),
                       static_cast<GLsizei>(winSizeInPixels_.height));
}

// Needs winSizeInPoints_ to be current. Replaces the top matrix of both stacks and leaves
// ModelView as the current mode.
void Director::setProjection(Projection p) {
    glstate::targetWillChange();
    projection_ = p;
    Size s = winSizeInPoints_;
    setViewport();
    matrix::setMode(matrix::Mode::Projection);
    if (p == Projection::TwoD) {
        matrix::load(Mat4::orthographic(0, s.width, 0, s.height, -1024, 1024));
        matrix::setMode(matrix::Mode::ModelView);
        matrix::loadIdentity();
    } else {
        // For a height of 480 the eye stands about 415 points from the z = 0 plane, where the view
        // spans about 479 points, so a point there covers nearly the same pixels as in 2D. The far
        // plane lies at twice that distance.
        float zeye = s.height / 1.1566f;  // the distance at which a 60-degree view shows the window
        matrix::load(Mat4::perspective(60, s.width / s.height, 0.1f, zeye * 2));
        matrix::setMode(matrix::Mode::ModelView);
        matrix::load(Mat4::lookAt(s.width / 2, s.height / 2, zeye, s.width / 2, s.height / 2, 0, 0, 1, 0));
    }
}

void Director::setDepthTest(bool on) {
    // Draws still batched were made under the old depth state, so they go out before it changes.
    glstate::flushBatch();
    auto& gl = gfx::gl();
    if (on) {
        gl.ClearDepthf(1);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
    } else {
        gl.Disable(GL_DEPTH_TEST);
    }
}

void Director::setAlphaBlending(bool on) {
    // The source is added unscaled, which suits colours already multiplied by their alpha.
    if (on) glstate::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else glstate::blendFunc(GL_ONE, GL_ZERO);
}

void Director::setAnimationInterval(double s) {
    if (s <= 0) return;
    animationInterval_ = s;
    if (frameCallback_) RunLoop::main().setFrameInterval(s);
}

// ---- scenes

void Director::runWithScene(std::shared_ptr<Scene> scene) {
    if (!scene || runningScene_) return;
    pushScene(std::move(scene));
}

void Director::pushScene(std::shared_ptr<Scene> scene) {
    if (!scene) return;
    // The covered scene stays on the stack and may come back, so it exits without cleanup.
    sendCleanupToScene_ = false;
    scenes_.push_back(scene);
    nextScene_ = std::move(scene);
}

void Director::popScene() {
    if (scenes_.empty()) return;
    scenes_.pop_back();
    if (scenes_.empty()) {
        // Nothing left to show: the running scene leaves the stage.
        nextScene_ = nullptr;
        if (runningScene_) {
            auto old = runningScene_;
            // Cleared before the callbacks, so that runningScene() is already null while the old
            // scene leaves.
            runningScene_ = nullptr;
            old->onExitTransitionDidStart();
            old->onExit();
            old->cleanup();
        }
        return;
    }
    sendCleanupToScene_ = true;
    nextScene_ = scenes_.back();
}

void Director::popToRootScene() {
    if (scenes_.size() <= 1) return;
    while (scenes_.size() > 1) {
        auto top = scenes_.back();
        scenes_.pop_back();
        // The running scene is skipped here because setNextScene takes it off the stage.
        if (top != runningScene_ && top->isRunning()) {
            top->onExit();
            top->cleanup();
        }
    }
    sendCleanupToScene_ = true;
    nextScene_ = scenes_.back();
}

void Director::replaceScene(std::shared_ptr<Scene> scene) {
    if (!scene) return;
    if (scenes_.empty()) {
        pushScene(std::move(scene));
        return;
    }
    sendCleanupToScene_ = true;
    // Only the top of the stack changes, so the depth stays the same; runningScene_ still holds
    // the outgoing scene until the switch.
    scenes_.back() = scene;
    nextScene_ = std::move(scene);
}

// An incoming transition leaves the old scene without its exit calls here, and a scene that
// follows a transition gets no enter calls here. Between two plain scenes the old one exits fully
// before the new one enters.
void Director::setNextScene() {
    if (!nextScene_) return;
    bool runningIsTransition = dynamic_cast<TransitionScene*>(runningScene_.get()) != nullptr;
    bool newIsTransition = dynamic_cast<TransitionScene*>(nextScene_.get()) != nullptr;
    auto old = runningScene_;
    if (!newIsTransition && old) {
        old->onExitTransitionDidStart();
        old->onExit();
        if (sendCleanupToScene_) old->cleanup();
    }
    runningScene_ = std::move(nextScene_);
    // Emptied before onEnter, so a scene change requested from there stays pending for a later
    // switch.
    nextScene_ = nullptr;
    if (!runningIsTransition && runningScene_) {
        runningScene_->onEnter();
        runningScene_->onEnterTransitionDidFinish();
    }
}

Point Director::convertToGL(Point ui) const { return Point(ui.x, winSizeInPoints_.height - ui.y); }
Point Director::convertToUI(Point gl) const { return Point(gl.x, winSizeInPoints_.height - gl.y); }

// ---- frames

void Director::pause() { paused_ = true; }
void Director::resume() {
    if (!paused_) return;
    paused_ = false;
    nextDeltaTimeZero_ = true;  // the time spent paused is not a frame's delta
}

void Director::startAnimation() {
    if (frameCallback_) return;
    nextDeltaTimeZero_ = true;
    RunLoop::main().setFrameInterval(animationInterval_);
    frameCallback_ = RunLoop::main().addFrameCallback([this](double dt) { mainLoop(dt); });
}

void Director::stopAnimation() {
    if (!frameCallback_) return;
    RunLoop::main().cancel(frameCallback_);
    frameCallback_ = 0;
}

// The zero request is used up by one frame, and a negative delta counts as 0.
void Director::mainLoop(double dt) {
    if (nextDeltaTimeZero_) {
        dt = 0;
        nextDeltaTimeZero_ = false;
    }
    drawScene(static_cast<float>(std::max(0.0, dt)));
}

void Director::drawScene(float dt) {
    // Runs before the scene switch, so a scene replaced by a scheduled call is already drawn in
    // this frame. While paused only this step is skipped; drawing and scene changes go on.
    if (!paused_) sharedScheduler().update(dt);
    glstate::targetWillChange();
    glstate::DrawStats before = glstate::drawStats();
    auto& gl = gfx::gl();
    if (view_) gl.BindFramebuffer(GL_FRAMEBUFFER, view_->framebuffer());
    gl.ClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (nextScene_) setNextScene();
    matrix::setMode(matrix::Mode::ModelView);
    matrix::push();
    if (runningScene_) {
        auto scene = runningScene_;  // the visit may replace it
        scene->visit(nullptr);
    }
    matrix::pop();
    // Sends out the remaining batched draws before the statistics are compared and the frame is
    // presented.
    glstate::flushBatch();
    ++totalFrames_;
    drawStatsLastFrame_ = glstate::drawStats() - before;
    if (view_) view_->present();
}

void Director::purgeCachedData() {
    // Frames go first, so that a texture held only by a dropped frame can count as unused in the
    // next call.
    SpriteFrameCache::shared().removeUnusedSpriteFrames();
    TextureCache::shared().removeUnusedTextures();
}

void Director::end() {
    // No further frame may come from the run loop while the scenes and caches are taken down.
    stopAnimation();
    auto running = runningScene_;
    runningScene_ = nullptr;
    nextScene_ = nullptr;
    if (running) {
        running->onExitTransitionDidStart();
        running->onExit();
        running->cleanup();
    }
    scenes_.clear();
    paused_ = false;
    nextDeltaTimeZero_ = false;
    // The cached programs, textures and frames are objects of the view's
    // context: released now, while it is current, so that none is deleted
    // later by name in another context (where the name may be one of its own).
    glstate::flushBatch();
    AnimationCache::shared().removeAll();
    SpriteFrameCache::shared().removeSpriteFrames();
    TextureCache::shared().removeAllTextures();
    ShaderCache::shared().removeAll();
    view_ = nullptr;
    glstate::invalidateStateCache();
}

}  // namespace sg
