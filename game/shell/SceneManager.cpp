/*
 * Builds the game's top-level scenes and makes each one current through the framework's scene
 * manager. A show method first records the switch, then creates its node and passes it to
 * present(), which wraps it and applies the scaling and fade that the method chose. The intro and
 * the in-game shell come from builders that other code installs. The builders and the record sit
 * in one static state behind a mutex.
 */
#include "game/shell/SceneManager.h"

#include <mutex>

#include "game/shell/XRStartScenes.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Scene.h"

namespace {

// The mutex covers the three fields below. It must not be held while a scene is built or
// presented.
struct State {
    std::mutex mutex;
    std::vector<std::string> shown;
    SceneManager::IntroBuilder intro;
    SceneManager::PersistentUIBuilder persistentUI;
};

State& state() {
    static State s;
    return s;
}

void record(std::string what) {
    std::lock_guard lock(state().mutex);
    state().shown.push_back(std::move(what));
}

sg::TransitionFactory fade() {
    return [](float duration, sg::ScenePtr scene) -> sg::TransitionScenePtr {
        return sg::TransitionFade::create(duration, std::move(scene));
    };
}

// Wraps the node and makes it current, scaled for tablets and faded as asked.
void present(const sg::NodePtr& node, bool scaled, bool faded) {
    // Scaling works on the bare node, before it is wrapped in a scene. Splash and forced update
    // skip it; login, intro and shell ask for it.
    if (scaled) KTSceneManager::scaleScene(node.get());
    auto scene = KTSceneManager::sceneFromNode(node);
    if (faded) {
        KTSceneManager::setCurrentSceneWithTransitionClassAndTransitionTime(scene, fade(), SceneManager::kFadeTime);
    } else {
        KTSceneManager::setCurrentScene(scene);
    }
}

}  // namespace

void SceneManager::install() { KTSceneManager::use(std::make_shared<SceneManager>()); }

std::shared_ptr<XRSplashLayer> SceneManager::showSplashScene() {
    record("splash");
    auto splash = make<XRSplashLayer>();
    present(splash, false, false);
    return splash;
}

std::shared_ptr<XRLoginLayer> SceneManager::showLogin() {
    record("login");
    auto login = make<XRLoginLayer>();
    present(login, true, false);
    return login;
}

sg::NodePtr SceneManager::showIntroWithMaxNameLengthWithStartHeroes(const FactoryPtr& factory,
                                                                    unsigned maxNameLength,
                                                                    const Value& startHeroes) {
    record("intro " + std::to_string(maxNameLength) + " " + std::to_string(startHeroes.count()));
    IntroBuilder builder;
    {
        std::lock_guard lock(state().mutex);
        // The builder is copied so that it can run after the lock is released. It may itself call
        // a method here that takes the lock, and a std::mutex can't be locked again by its holder.
        builder = state().intro;
    }
    sg::NodePtr intro = builder ? builder(factory, maxNameLength, startHeroes) : nullptr;
    // Reached with no builder installed and also when an installed one returns null. The caller
    // then gets null, although an empty layer is on screen.
    if (!intro) XR_LOG("the intro for new players is not in this program: an empty scene stands for it");
    present(intro ? intro : sg::Layer::create(), true, true);
    return intro;
}

sg::NodePtr SceneManager::showPersistentUI(const FactoryPtr& factory) {
    record("persistentUI");
    PersistentUIBuilder builder;
    {
        std::lock_guard lock(state().mutex);
        // Copied under the lock and called outside it, as for the intro.
        builder = state().persistentUI;
    }
    sg::NodePtr shell = builder ? builder(factory) : nullptr;
    if (!shell) XR_LOG("the in-game shell is not in this program: an empty scene stands for it");
    present(shell ? shell : sg::Layer::create(), true, true);
    return shell;
}

std::shared_ptr<XRUpdateApp> SceneManager::showMustUpdateWithUrl(const FactoryPtr& factory, const std::string& url) {
    // The address becomes part of the record: for "U" the entry reads "mustUpdate U".
    record("mustUpdate " + url);
    auto update = std::make_shared<XRUpdateApp>();
    update->initWithDataFactoryAndUrl(factory, url);
    present(update, false, true);
    return update;
}

std::shared_ptr<KTLayerBase> SceneManager::getLayerBaseFromIdWithDictionary(const std::string& className,
                                                                            const Value& dictionary) {
    const ClassInfo* cls = ClassRegistry::find(className);
    // A class name that the registry doesn't know gives null, so callers must check the result.
    return cls ? KTLayerBase::layerWithDictionary(*cls, dictionary) : nullptr;
}

std::shared_ptr<KTLayerBase> SceneManager::getPopupWithDictionaryAndDelegate(const std::string& className,
                                                                             const Value& dictionary,
                                                                             std::weak_ptr<Object> delegate) {
    auto popup = getLayerBaseFromIdWithDictionary(className, dictionary);
    // The delegate is held weakly, so the popup doesn't keep it alive.
    if (popup) popup->setPopupDelegate(std::move(delegate));
    return popup;
}

void SceneManager::setIntroBuilder(IntroBuilder builder) {
    std::lock_guard lock(state().mutex);
    state().intro = std::move(builder);
}

void SceneManager::setPersistentUIBuilder(PersistentUIBuilder builder) {
    std::lock_guard lock(state().mutex);
    state().persistentUI = std::move(builder);
}

std::vector<std::string> SceneManager::shown() {
    std::lock_guard lock(state().mutex);
    return state().shown;
}

void SceneManager::clearShown() {
    // Clears the record alone; installed builders stay in place.
    std::lock_guard lock(state().mutex);
    state().shown.clear();
}
