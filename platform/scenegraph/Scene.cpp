/*
 * Builds window-sized scenes and layers, draws a layer of plain colour, and runs transitions as
 * scenes that hold two others. A transition takes the running scene as the outgoing one, enters
 * the new scene itself and draws both while an action animates them. When the action ends,
 * finish() resets both scenes and schedules setNewScene(), which has the director replace the
 * transition with the new scene. Touches are off from the transition's onEnter() to its onExit().
 */
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Scene.h"


#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/Touch.h"

namespace sg {

Scene::Scene() {
    // The anchor is centred, but the node is still positioned by its bottom left corner, so a
    // scene at (0, 0) covers the window.
    ignoreAnchor_ = true;
    setAnchorPoint(Point(0.5f, 0.5f));
    setContentSize(Director::shared().winSize());
}

Layer::Layer() {
    ignoreAnchor_ = true;
    setAnchorPoint(Point(0.5f, 0.5f));
    setContentSize(Director::shared().winSize());
}

// ---- colour layer

LayerColor::LayerColor() {
    setShaderProgram(ShaderCache::shared().programForKey(kShaderPositionColor));
    updateColor();
    // While Layer's constructor ran, the virtual setContentSize() stopped at Layer's version, so
    // vertices_ was not filled. The size is cleared and set again to go through this class's
    // version.
    Size s = contentSize_;
    contentSize_ = Size();
    setContentSize(s);
}

std::shared_ptr<LayerColor> LayerColor::create(Color4B c) {
    Size s = Director::shared().winSize();
    return create(c, s.width, s.height);
}

std::shared_ptr<LayerColor> LayerColor::create(Color4B c, float w, float h) {
    auto l = std::make_shared<LayerColor>();
    // The fields are written directly, so updateColor() has to follow to carry them into the
    // vertex colours.
    l->color_ = Color3B{c.r, c.g, c.b};
    l->opacity_ = c.a;
    l->setContentSize(Size(w, h));
    l->updateColor();
    return l;
}

void LayerColor::setContentSize(Size s) {
    // Only the non-zero coordinates are written. The corners are (0, 0), (w, 0), (0, h), (w, h),
    // the order a triangle strip needs.
    vertices_[2] = s.width;
    vertices_[5] = s.height;
    vertices_[6] = s.width;
    vertices_[7] = s.height;
    Layer::setContentSize(s);
}

void LayerColor::setColor(Color3B c) {
    // The base class stores the colour first, because updateColor() reads it back from color_.
    Layer::setColor(c);
    updateColor();
}

void LayerColor::setOpacity(uint8_t o) {
    Layer::setOpacity(o);
    updateColor();
}

void LayerColor::updateColor() {
    // All four corners get the same colour, scaled from bytes to 0..1: 51 becomes 0.2.
    for (int i = 0; i < 4; ++i) {
        colors_[i * 4 + 0] = color_.r / 255.0f;
        colors_[i * 4 + 1] = color_.g / 255.0f;
        colors_[i * 4 + 2] = color_.b / 255.0f;
        colors_[i * 4 + 3] = opacity_ / 255.0f;
    }
}

void LayerColor::draw() {
    if (!shaderProgram_) shaderProgram_ = ShaderCache::shared().programForKey(kShaderPositionColor);
    if (!shaderProgram_) return;
    auto& gl = gfx::gl();
    // This draw bypasses the quad batch; the state calls here flush waiting quads first, so what
    // was visited earlier stays underneath.
    shaderProgram_->use();
    shaderProgram_->setUniformsForBuiltins();
    glstate::bindVAO(0);
    glstate::enableVertexAttribs(glstate::kAttribFlagPosition | glstate::kAttribFlagColor);
    // Both pointers refer to member arrays in client memory, with stride 0 for tightly packed
    // values.
    gl.VertexAttribPointer(glstate::kAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices_);
    gl.VertexAttribPointer(glstate::kAttribColor, 4, GL_FLOAT, GL_FALSE, 0, colors_);
    glstate::blendFunc(blendFunc_.src, blendFunc_.dst);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glstate::incrementDrawCalls();
}

// ---- transitions

std::shared_ptr<TransitionScene> TransitionScene::create(float duration, ScenePtr scene) {
    auto t = std::make_shared<TransitionScene>();
    return t->initWithDuration(duration, std::move(scene)) ? t : nullptr;
}

bool TransitionScene::initWithDuration(float duration, ScenePtr scene) {
    if (!scene) return false;
    duration_ = duration;
    inScene_ = std::move(scene);
    outScene_ = Director::shared().runningScene();
    // With nothing running, an empty scene stands in. It is entered by hand, so that the onExit()
    // it gets later has a matching onEnter().
    if (!outScene_) {
        outScene_ = Scene::create();
        outScene_->onEnter();
    }
    if (inScene_ == outScene_) {
        XR_LOG_WARNING("a transition needs two different scenes");
        return false;
    }
    sceneOrder();
    return true;
}

void TransitionScene::draw() {
    // The scene visited last covers the other.
    if (inSceneOnTop_) {
        outScene_->visit(nullptr);
        inScene_->visit(nullptr);
    } else {
        inScene_->visit(nullptr);
        outScene_->visit(nullptr);
    }
}

void TransitionScene::finish() {
    for (auto& s : {inScene_, outScene_}) {
        s->setVisible(true);
        s->setPosition(Point());
        s->setScale(1);
        s->setRotation(0);
    }
    // The swap waits for a scheduled callback, so the scenes are not replaced from inside the
    // action that called finish().
    scheduleOnce("setNewScene", [this](float dt) { setNewScene(dt); }, 0);
}

void TransitionScene::setNewScene(float) {
    unschedule("setNewScene");
    Director& d = Director::shared();
    // Read before the replacement, for cleanup() to use when the transition itself is cleaned up.
    sendCleanupToScene_ = d.isSendCleanupToScene();
    // Holds the transition through replaceScene(), which may release the last other reference,
    // since outScene_ is still used afterwards.
    auto keep = std::static_pointer_cast<TransitionScene>(shared_from_this());
    d.replaceScene(inScene_);
    outScene_->setVisible(true);
}

void TransitionScene::hideOutShowIn() {
    inScene_->setVisible(true);
    outScene_->setVisible(false);
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    TouchDispatcher::shared().setDispatchEvents(false);
    // The outgoing scene is told it is leaving now but gets its onExit() only in the transition's
    // onExit(), so it stays live while shown.
    outScene_->onExitTransitionDidStart();
    inScene_->onEnter();
}

void TransitionScene::onExit() {
    Scene::onExit();
    TouchDispatcher::shared().setDispatchEvents(true);
    outScene_->onExit();
    inScene_->onEnterTransitionDidFinish();
}

void TransitionScene::cleanup() {
    Scene::cleanup();
    // The incoming scene is left alone because it goes on running.
    if (sendCleanupToScene_) outScene_->cleanup();
}

std::shared_ptr<TransitionFade> TransitionFade::create(float duration, ScenePtr scene, Color3B color) {
    auto t = std::make_shared<TransitionFade>();
    if (!t->initWithDuration(duration, std::move(scene))) return nullptr;
    t->color_ = color;
    return t;
}

namespace {
constexpr int kFadeLayerTag = 0xFADE;
}

void TransitionFade::onEnter() {
    TransitionScene::onEnter();
    auto layer = LayerColor::create(Color4B{color_.r, color_.g, color_.b, 0});
    inScene_->setVisible(false);
    addChild(layer, 2, kFadeLayerTag);
    // The layer is a child of this transition and runs the action, so a strong pointer in the
    // callbacks would make an ownership cycle.
    std::weak_ptr<Object> weak = weak_from_this();
    auto self = [weak]() { return std::static_pointer_cast<TransitionFade>(weak.lock()); };
    // The scenes swap at the midpoint, when the layer is opaque: a 2 second fade covers for 1
    // second, swaps, then uncovers for 1 second.
    layer->runAction(Sequence::create({
        FadeIn::create(duration_ / 2),
        CallFunc::create([self]() {
            if (auto t = self()) t->hideOutShowIn();
        }),
        FadeOut::create(duration_ / 2),
        CallFunc::create([self]() {
            if (auto t = self()) t->finish();
        }),
    }));
}

void TransitionFade::onExit() {
    TransitionScene::onExit();
    removeChildByTag(kFadeLayerTag, false);
}

std::shared_ptr<TransitionMoveInR> TransitionMoveInR::create(float duration, ScenePtr scene) {
    auto t = std::make_shared<TransitionMoveInR>();
    return t->initWithDuration(duration, std::move(scene)) ? t : nullptr;
}

void TransitionMoveInR::onEnter() {
    TransitionScene::onEnter();
    // Starts one window width to the right, just out of view, and moves to the origin.
    inScene_->setPosition(Point(Director::shared().winSize().width, 0));
    // The incoming scene runs this action and can outlive the transition, so the callback holds it
    // weakly.
    std::weak_ptr<Object> weak = weak_from_this();
    inScene_->runAction(Sequence::create(MoveTo::create(duration_, Point()), CallFunc::create([weak]() {
                                             if (auto t = std::static_pointer_cast<TransitionScene>(weak.lock()))
                                                 t->finish();
                                         })));
}

}  // namespace sg
