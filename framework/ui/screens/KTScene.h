#pragma once
// Scenes under every screen: the base node with a data dictionary, the
// menu that loads one library symbol as its root clip, the loading
// animation over black, the top-level engine scene that runs the prerender
// pass, and the class-level scene manager (current scene, push depth,
// transitions, tablet scaling).

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Node.h"
#include "platform/scenegraph/Scene.h"

class KTScene : public sg::Node, public KTVisitHooks {
    XR_OBJECT(KTScene, sg::Node)
public:
    sg::Node* visitNode() override { return this; }
    bool isScene() const override { return true; }
    virtual void configure() {}
    virtual void refresh() {}
    const Value& dataDictionary() const { return dataDictionary_; }
    void setDataDictionary(Value d) { dataDictionary_ = std::move(d); }

protected:
    Value dataDictionary_;
};

class KTTopLevelScene : public sg::Scene, public KTVisitHooks {
    XR_OBJECT(KTTopLevelScene, sg::Scene)
public:
    static constexpr int kContentTag = 8975;
    static std::shared_ptr<KTTopLevelScene> sceneFromNode(const sg::NodePtr& node);
    void refresh();
    sg::Node* visitNode() override { return this; }
    void addToPrerender(const std::shared_ptr<sg::Node>& node) override;
    void removeFromPrerender(sg::Node* node) override;
    void visit(const sg::CullBox* box) override;
    const std::vector<sg::NodePtr>& prerenderNodes() const { return prerenderNodes_; }

private:
    std::vector<sg::NodePtr> prerenderNodes_;
};

class KTUIMenu : public KTScene, public KTGetMovieProtocol, public KTMouseChildrenProtocol {
    XR_OBJECT(KTUIMenu, KTScene)
public:
    // Starts loading the symbol; the root clip arrives later (postLoad).
    void initWithLibraryNameAndLinkageAndParams(const std::string& library, const std::string& linkage,
                                                const Value& params);
    // Whether the load waits for every nested clip (class-level in spirit:
    // subclasses answer for all their instances).
    virtual bool waitOnChildLoad() const { return true; }
    static void preloadLibraryAssets(const KTLibraryPtr& library);
    void postLoad(const Value& result);
    // The root symbol did not load (its library or its linkage is missing):
    // the screen has no clip and never will. The default logs a warning.
    virtual void symbolDidNotLoad(const Value& result);
    bool symbolFailed() const { return symbolFailed_; }
    void onExit() override;
    sg::NodePtr getAssetForLinkName(const std::string& linkage);
    sg::NodePtr getAssetForLinkNameInLibrary(const std::string& linkage, const KTLibraryPtr& library);
    sg::Node* getMovieNode() override { return mV_.get(); }
    const std::shared_ptr<KTMovieClip>& getMovie() const { return mV_; }
    void setMouseEnabled(bool on);
    void setMouseChildren(bool on);
    bool mouseEnabled() const { return mouseEnabled_; }
    bool mouseChildren() const override { return mouseChildren_; }
    bool topLevel() const { return topLevel_; }
    void setTopLevel(bool t) { topLevel_ = t; }
    bool configured() const { return configured_; }
    void setConfigured(bool c) { configured_ = c; }
    bool exited() const { return exited_; }
    void setExited(bool e) { exited_ = e; }
    const std::shared_ptr<KTMovieClip>& mV() const { return mV_; }
    void setMV(std::shared_ptr<KTMovieClip> mv) { mV_ = std::move(mv); }

protected:
    bool topLevel_ = false;
    bool configured_ = false;
    bool mouseEnabled_ = true;
    bool mouseChildren_ = true;
    bool exited_ = false;
    bool symbolFailed_ = false;
    std::shared_ptr<KTMovieClip> mV_;
};

class KTLoadAnimation : public KTScene {
    XR_OBJECT(KTLoadAnimation, KTScene)
public:
    void initWithLibraryNameAndLinkageAndParams(const std::string& library, const std::string& linkage,
                                                const Value& params);
    void postLoadInternal(const Value& result);
    virtual void postLoadWithParams(const std::shared_ptr<KTMovieClip>& clip, const Value& params);
    const std::shared_ptr<KTMovieClip>& rootMovieClip() const { return mV_; }
    sg::NodePtr getAssetForLinkName(const std::string& linkage);
    bool hasPostLoadCompleted() const { return hasPostLoadCompleted_; }
    void onExit() override;

private:
    std::shared_ptr<KTMovieClip> mV_;
    bool hasPostLoadCompleted_ = false;
};

// Class-level operations. A game's switcher derives from it and installs
// itself with use(), so that its setScene takes part in every switch.
class KTSceneManager {
public:
    virtual ~KTSceneManager() = default;
    static void use(std::shared_ptr<KTSceneManager> manager);
    static KTSceneManager& shared();

    static std::shared_ptr<KTTopLevelScene> sceneFromNode(const sg::NodePtr& node);
    // transition: the kind to wrap the scene in, or null.
    static void setCurrentSceneWithTransitionClassAndTransitionTime(const sg::ScenePtr& scene,
                                                                    const sg::TransitionFactory& transition,
                                                                    float time);
    static void setCurrentScene(const sg::ScenePtr& scene);
    static sg::ScenePtr currentScene();
    static void pushScene(const sg::ScenePtr& scene);
    static bool popScene();
    static sg::ScenePtr runningScene();
    static void reset();
    static void scaleScene(sg::Node* node);
    static int pushDepth();
    // The scene manager resets when the GL view's host stops.
    static void install();

    // Replaces the running scene, or pushes the first one.
    virtual void setScene(const sg::ScenePtr& scene);
};
