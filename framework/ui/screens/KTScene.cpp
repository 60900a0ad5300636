/*
 * Builds the scene layers under a screen and switches between them. A menu or loading animation
 * asks for a library symbol, receives the result through a named handler, adds the clip as a child
 * and then configures itself; on exit it drops the clip again. The manager keeps one process-wide
 * record of the current scene and the push depth. A switch records the scene, clears shared
 * display and input state, and goes through the installed manager's virtual setScene, where the
 * depth decides between push and replace.
 */
#include "framework/ui/screens/KTScene.h"

#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTColorTransform.h"
#include "framework/display/render/KTGLView.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Director.h"

// The loads below name their handler as text, so these strings must stay equal to the ones passed
// in the two init methods.
XR_HANDLERS(KTUIMenu, XR_HANDLER("postLoad:", postLoad));
XR_HANDLERS(KTLoadAnimation, XR_HANDLER("postLoadInternal:", postLoadInternal));

// ---- top-level scene -----------------------------------------------------------------------

std::shared_ptr<KTTopLevelScene> KTTopLevelScene::sceneFromNode(const sg::NodePtr& node) {
    auto scene = std::make_shared<KTTopLevelScene>();
    // refresh() finds the content again by this tag. A null node gives an empty scene, on which
    // refresh() does nothing.
    if (node) scene->addChild(node, 0, kContentTag);
    return scene;
}

void KTTopLevelScene::refresh() {
    if (auto* s = dynamic_cast<KTScene*>(getChildByTag(kContentTag).get())) s->refresh();
}

void KTTopLevelScene::addToPrerender(const std::shared_ptr<sg::Node>& node) {
    if (node) prerenderNodes_.push_back(node);
}

void KTTopLevelScene::removeFromPrerender(sg::Node* node) {
    // A node added twice is listed twice; one removal takes out both entries.
    std::erase_if(prerenderNodes_, [node](const sg::NodePtr& n) { return n.get() == node; });
}

void KTTopLevelScene::visit(const sg::CullBox* box) {
    // The pass runs over a copy because a visited node may add or remove prerender nodes; the copy
    // also keeps each node alive until its turn is over.
    auto copy = prerenderNodes_;
    for (auto& n : copy) kt::prerenderVisit(n.get());
    sg::Scene::visit(box);
}

// ---- menu ----------------------------------------------------------------------------------------

void KTUIMenu::initWithLibraryNameAndLinkageAndParams(const std::string& library, const std::string& linkage,
                                                      const Value& params) {
    // Starting a load puts every flag back to its default, so setTopLevel, setMouseEnabled and
    // setMouseChildren count only when called after this method.
    topLevel_ = configured_ = exited_ = symbolFailed_ = false;
    mouseEnabled_ = mouseChildren_ = true;
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParamsWaitOnChildLoad(library, linkage, weakSelf(), "postLoad:",
                                                                          params, waitOnChildLoad());
}

void KTUIMenu::preloadLibraryAssets(const KTLibraryPtr& library) { KTAssetFactory::preloadAssetsInLibrary(library); }

void KTUIMenu::postLoad(const Value& result) {
    // The load can finish after the screen has left; the late clip is then ignored.
    if (exited_) return;
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(result["mv"].asObject());
    // A linkage its library lacks builds an empty clip: no symbol either.
    const std::string linkage = result["linkage"].stringValue();
    if (clip && clip->library() && !linkage.empty() && !clip->library()->definitionForLinkName(linkage)) clip.reset();
    if (!clip) {
        symbolFailed_ = true;
        symbolDidNotLoad(result);
        return;
    }
    mV_ = clip;
    // A top-level root is moved up to the window's full height and keeps its own x.
    if (topLevel_) mV_->setPosition({mV_->position().x, sg::Director::shared().winSize().height});
    addChild(mV_);
    configure();
    // A screen may close itself while it configures (a popup with nothing to show).
    if (exited_ || !mV_) return;
    // Sizes and bounds are measured only now, because configure() may have changed the clip's
    // children.
    if (KTMovieClip::hooks().updateScrollPaneContentSize) KTMovieClip::hooks().updateScrollPaneContentSize(*mV_);
    kt::updateBoundsFromChildren(mV_.get());
    // Mouse settings made before the clip arrived were only stored; they reach the clip here.
    mV_->setMouseEnabled(mouseEnabled_);
    mV_->setMouseChildren(mouseChildren_);
    mV_->setVisible(true);
    // Set last, so a screen that closes itself in configure() is not marked as configured here.
    configured_ = true;
}

void KTUIMenu::symbolDidNotLoad(const Value& result) {
    XR_LOG_WARNING("screen symbol %@ did not load: %@", result["linkage"], result["error"]);
}

void KTUIMenu::onExit() {
    if (mV_) removeChild(mV_.get(), true);
    mV_.reset();
    // Makes a postLoad that is still pending return early. Only a new init or setExited(false)
    // lifts it.
    exited_ = true;
    KTScene::onExit();
}

sg::NodePtr KTUIMenu::getAssetForLinkName(const std::string& linkage) {
    // Without a root clip or a GL view no asset is built, so callers must expect null before
    // postLoad and after onExit.
    if (!mV_ || !sg::Director::shared().view()) return nullptr;
    return getAssetForLinkNameInLibrary(linkage, mV_->library());
}

sg::NodePtr KTUIMenu::getAssetForLinkNameInLibrary(const std::string& linkage, const KTLibraryPtr& library) {
    if (!mV_ || !sg::Director::shared().view() || !library) return nullptr;
    return KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(library->definitionForLinkName(linkage),
                                                                                library, {0, 0});
}

void KTUIMenu::setMouseEnabled(bool on) {
    mouseEnabled_ = on;
    if (mV_) mV_->setMouseEnabled(on);
}

void KTUIMenu::setMouseChildren(bool on) {
    mouseChildren_ = on;
    if (mV_) mV_->setMouseChildren(on);
}

// ---- loading animation -----------------------------------------------------------------------------

void KTLoadAnimation::initWithLibraryNameAndLinkageAndParams(const std::string& library, const std::string& linkage,
                                                             const Value& params) {
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(library, linkage, weakSelf(), "postLoadInternal:", params);
}

void KTLoadAnimation::postLoadInternal(const Value& result) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(result["mv"].asObject());
    if (!clip) {
        XR_LOG_WARNING("loading animation did not load: %@", result["error"]);
        return;
    }
    mV_ = clip;
    mV_->setVisible(true);
    // The handler's result carries the clip and the other entries together; everything except "mv"
    // is copied into a new dictionary for the overridable step.
    Value params = Value::dictionary();
    if (auto d = result.asDictionary()) {
        d->forEach([&](const Value& k, const Value& v) {
            if (k.stringValue() != "mv") params.asDictionary()->setObjectForKey(k, v);
            return true;
        });
    }
    postLoadWithParams(mV_, params);
}

void KTLoadAnimation::postLoadWithParams(const std::shared_ptr<KTMovieClip>& clip, const Value&) {
    auto back = sg::LayerColor::create({0, 0, 0, 255});
    addChild(back, -1);
    addChild(clip, 0);
    hasPostLoadCompleted_ = true;
    // Data must be set before the clip arrives for this call to happen, since setDataDictionary
    // only stores it.
    if (!dataDictionary_.isNil()) configure();
}

sg::NodePtr KTLoadAnimation::getAssetForLinkName(const std::string& linkage) {
    if (!mV_ || !sg::Director::shared().view() || !mV_->library()) return nullptr;
    return KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
        mV_->library()->definitionForLinkName(linkage), mV_->library(), {0, 0});
}

void KTLoadAnimation::onExit() {
    if (mV_) removeChild(mV_.get(), true);
    mV_.reset();
    KTScene::onExit();
}

// ---- scene manager ------------------------------------------------------------------------------------

namespace {
struct ManagerState {
    std::shared_ptr<KTSceneManager> manager = std::make_shared<KTSceneManager>();
    sg::ScenePtr current;
    int32_t depth = 0;
};
// The state is created on first use, so static initializers in other places can call the manager
// in any order.
ManagerState& mstate() {
    static ManagerState s;
    return s;
}
void resetSharedState() {
    KTColorTransform::reset();
    KTMovieClipHelper::sharedHelper().reset();
}
}  // namespace

void KTSceneManager::use(std::shared_ptr<KTSceneManager> manager) {
    // Null brings back the plain manager; current scene and depth are kept, as they live outside
    // the manager object.
    mstate().manager = manager ? std::move(manager) : std::make_shared<KTSceneManager>();
}

KTSceneManager& KTSceneManager::shared() { return *mstate().manager; }

std::shared_ptr<KTTopLevelScene> KTSceneManager::sceneFromNode(const sg::NodePtr& node) {
    return KTTopLevelScene::sceneFromNode(node);
}

void KTSceneManager::setCurrentSceneWithTransitionClassAndTransitionTime(const sg::ScenePtr& scene,
                                                                         const sg::TransitionFactory& transition,
                                                                         float time) {
    // The bare scene is recorded, not its transition wrapper, so currentScene() can differ from
    // what the director is running.
    mstate().current = scene;
    sg::ScenePtr shown = scene;
    if (transition && scene) {
        // A factory that returns null falls back to showing the scene without a transition.
        if (auto wrapped = transition(time, scene)) shown = wrapped;
    }
    resetSharedState();
    // A null scene clears the record and the shared state but leaves the director as it is.
    if (shown) shared().setScene(shown);
}

void KTSceneManager::setCurrentScene(const sg::ScenePtr& scene) {
    setCurrentSceneWithTransitionClassAndTransitionTime(scene, nullptr, 1.0f);
}

sg::ScenePtr KTSceneManager::currentScene() { return mstate().current; }

void KTSceneManager::setScene(const sg::ScenePtr& scene) {
    // The first scene is pushed and takes the depth from 0 to 1; later ones replace the top and
    // leave the depth unchanged.
    if (mstate().depth != 0)
        sg::Director::shared().replaceScene(scene);
    else
        pushScene(scene);
}

void KTSceneManager::pushScene(const sg::ScenePtr& scene) {
    sg::Director::shared().pushScene(scene);
    ++mstate().depth;
}

bool KTSceneManager::popScene() {
    if (mstate().depth == 0) return false;
    sg::Director::shared().popScene();
    --mstate().depth;
    // True while a pushed scene remains: from depth 2 it returns true, from depth 1 false. At
    // depth 0 the director is not touched.
    return mstate().depth > 0;
}

sg::ScenePtr KTSceneManager::runningScene() {
    if (mstate().depth == 0) return nullptr;
    return sg::Director::shared().runningScene();
}

void KTSceneManager::reset() {
    setCurrentScene(sg::Scene::create());
    sg::Director::shared().setNextScene();
    // setCurrentScene cleared the shared state before the switch; this second clearing covers
    // whatever was touched during it. The depth is not set back to 0.
    resetSharedState();
}

void KTSceneManager::scaleScene(sg::Node* node) {
    if (!node || !app::device().isTablet()) return;
    node->setAnchorPoint({0, 0});
    node->setScaleX(kIpadScaleX);
    node->setScaleY(kIpadScaleY);
    float h = sg::Director::shared().winSize().height;
    // Scaling works from the bottom left corner, so the node is raised to keep its top at the
    // window's top: for a height of 1000 and a factor of 0.75, y is 250. Rounding down keeps y
    // whole.
    node->setPosition({0, std::floor(h - h * kIpadScaleY)});
}

int KTSceneManager::pushDepth() { return mstate().depth; }

void KTSceneManager::install() { KTEngineView::setSceneReset([] { KTSceneManager::reset(); }); }

namespace {
// The GL view's host resets the scene manager when it stops drawing.
[[maybe_unused]] const bool kInstalledAtStart = (KTSceneManager::install(), true);
}  // namespace
