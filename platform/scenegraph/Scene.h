#pragma once
// Scenes, layers, the colour layer and transitions between scenes.

#include <functional>
#include <memory>

#include "platform/scenegraph/Node.h"

namespace sg {

// The root of what the director draws: as large as the window.
class Scene : public Node {
    XR_OBJECT(Scene, Node)
public:
    Scene();
    static std::shared_ptr<Scene> create() { return std::make_shared<Scene>(); }
};
using ScenePtr = std::shared_ptr<Scene>;

class Layer : public Node {
    XR_OBJECT(Layer, Node)
public:
    Layer();
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }
};

// A rectangle of one colour (straight alpha), the window's size unless given.
class LayerColor : public Layer {
    XR_OBJECT(LayerColor, Layer)
public:
    LayerColor();
    static std::shared_ptr<LayerColor> create(Color4B color);
    static std::shared_ptr<LayerColor> create(Color4B color, float width, float height);

    void setContentSize(Size s) override;
    void setColor(Color3B c) override;
    void setOpacity(uint8_t o) override;
    const BlendFunc& blendFunc() const { return blendFunc_; }
    void setBlendFunc(BlendFunc b) { blendFunc_ = b; }
    void draw() override;

private:
    void updateColor();
    float vertices_[8] = {};
    float colors_[16] = {};
    BlendFunc blendFunc_{0x0302, 0x0303};  // source alpha, one minus source alpha
};

// A scene that shows the passage from the running scene (out) to a new one
// (in) over a duration, then makes the director replace it with the new one.
class TransitionScene : public Scene {
    XR_OBJECT(TransitionScene, Scene)
public:
    TransitionScene() = default;
    // Null when the scene is missing or is the running scene.
    static std::shared_ptr<TransitionScene> create(float duration, ScenePtr scene);
    bool initWithDuration(float duration, ScenePtr scene);

    const ScenePtr& inScene() const { return inScene_; }
    const ScenePtr& outScene() const { return outScene_; }
    float duration() const { return duration_; }

    void draw() override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    // Called when the transition's own animation is over.
    void finish();
    void hideOutShowIn();

protected:
    virtual void sceneOrder() { inSceneOnTop_ = true; }
    void setNewScene(float dt);

    ScenePtr inScene_, outScene_;
    float duration_ = 0;
    bool inSceneOnTop_ = true;
    bool sendCleanupToScene_ = false;
};
using TransitionScenePtr = std::shared_ptr<TransitionScene>;
// A transition kind, as a constructor from (duration, scene).
using TransitionFactory = std::function<TransitionScenePtr(float duration, ScenePtr scene)>;

// Fades the out scene to a colour, then the in scene from it.
class TransitionFade : public TransitionScene {
    XR_OBJECT(TransitionFade, TransitionScene)
public:
    static std::shared_ptr<TransitionFade> create(float duration, ScenePtr scene, Color3B color = {0, 0, 0});
    void onEnter() override;
    void onExit() override;

private:
    Color3B color_{0, 0, 0};
};

// The in scene slides in from the right over the out scene.
class TransitionMoveInR : public TransitionScene {
    XR_OBJECT(TransitionMoveInR, TransitionScene)
public:
    static std::shared_ptr<TransitionMoveInR> create(float duration, ScenePtr scene);
    void onEnter() override;
};

}  // namespace sg
