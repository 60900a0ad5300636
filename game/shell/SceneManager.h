#pragma once
// The game's scene switcher: builds every top-level scene (splash, login,
// intro, in-game shell, forced update), wraps it in a top-level scene and
// makes it current (with a 0.25 s fade where the game fades), and builds
// screens and popups by class name.
//
// The intro and the in-game shell are later features: until a builder is
// installed for them, each is logged and shown as an empty top-level scene.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/screens/KTScene.h"

class XRSplashLayer;
class XRLoginLayer;
class XRUpdateApp;

class SceneManager : public KTSceneManager {
public:
    using FactoryPtr = std::shared_ptr<KTDataFactoryProtocol>;
    using IntroBuilder =
        std::function<sg::NodePtr(const FactoryPtr& factory, unsigned maxNameLength, const Value& startHeroes)>;
    using PersistentUIBuilder = std::function<sg::NodePtr(const FactoryPtr& factory)>;

    static constexpr float kFadeTime = 0.25f;

    // Makes this class the framework's scene manager.
    static void install();

    static std::shared_ptr<XRSplashLayer> showSplashScene();
    static std::shared_ptr<XRLoginLayer> showLogin();
    // The intro node (null while the intro is a stand-in).
    static sg::NodePtr showIntroWithMaxNameLengthWithStartHeroes(const FactoryPtr& factory, unsigned maxNameLength,
                                                                 const Value& startHeroes);
    static sg::NodePtr showPersistentUI(const FactoryPtr& factory);
    static std::shared_ptr<XRUpdateApp> showMustUpdateWithUrl(const FactoryPtr& factory, const std::string& url);

    static std::shared_ptr<KTLayerBase> getLayerBaseFromIdWithDictionary(const std::string& className,
                                                                         const Value& dictionary);
    static std::shared_ptr<KTLayerBase> getPopupWithDictionaryAndDelegate(const std::string& className,
                                                                          const Value& dictionary,
                                                                          std::weak_ptr<Object> delegate);
    static sg::ScenePtr getPopupContainer() { return currentScene(); }

    // The later features install their scenes here (null: the stand-in).
    static void setIntroBuilder(IntroBuilder builder);
    static void setPersistentUIBuilder(PersistentUIBuilder builder);

    // Every top-level switch, oldest first: "splash", "login", "intro 16 2"
    // (maximum name length, start heroes), "persistentUI", "mustUpdate URL".
    static std::vector<std::string> shown();
    static void clearShown();
};
