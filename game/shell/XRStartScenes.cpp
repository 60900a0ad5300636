/*
 * Runs the screens shown before the game proper and passes the start requests on to the
 * application's XRStartDelegate. The splash and login layers observe the same three notifications:
 * the login layer forwards them at once, while the splash parks a request until its images are
 * through and then performs it by selector name. The splash advances through splashRender, which
 * the timer, a touch and the end of a fade all call. The layers register themselves through
 * shared_from_this, so they must already be owned by a shared_ptr when init runs.
 */
#include "game/shell/XRStartScenes.h"

#include <mutex>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTScreenExtras.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

namespace shell {

std::string splashSuffix() {
    // The tablet test comes first, so it wins if both kinds of assets are in use.
    if (KTLibrary::useTabletAssets()) return "-Portrait";
    if (KTLibrary::useTallAssets()) return "-568h@2x";
    return "";
}

}  // namespace shell

namespace {

// Guards the delegate slot below; take it before calling startDelegate().
std::mutex& delegateMutex() {
    static std::mutex m;
    return m;
}
std::weak_ptr<XRStartDelegate>& startDelegate() {
    static std::weak_ptr<XRStartDelegate> d;
    return d;
}

// The target's XR_HANDLERS table must list these three names exactly. The trailing colon belongs
// to the name and marks the handler that receives the user info.
void observeStartNotifications(const ObjectPtr& target) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(target, "startPersistentUICheck", shell::kStartPersistentUINotification);
    center.addObserver(target, "startIntroCheck:", shell::kStartIntroNotification);
    center.addObserver(target, "startLoginCheck", shell::kDoLoginNotification);
}

}  // namespace

std::shared_ptr<XRStartDelegate> XRStartDelegate::current() {
    std::lock_guard lock(delegateMutex());
    // Locking the weak pointer gives the caller a strong one, so the delegate stays alive during
    // the call made after the mutex is released. The result is null when none was set or it has
    // been destroyed.
    return startDelegate().lock();
}

void XRStartDelegate::setCurrent(std::weak_ptr<XRStartDelegate> delegate) {
    std::lock_guard lock(delegateMutex());
    startDelegate() = std::move(delegate);
}

// ---- splash ---------------------------------------------------------------------------------------

XR_HANDLERS(XRSplashLayer, XR_HANDLER("startPersistentUICheck", startPersistentUICheck),
            XR_HANDLER("startIntroCheck:", startIntroCheck), XR_HANDLER("startLoginCheck", startLoginCheck),
            XR_HANDLER("startPersistentUI", startPersistentUI), XR_HANDLER("startIntro:", startIntro),
            XR_HANDLER("startLogin", startLogin));

XRSplashLayer::~XRSplashLayer() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The cast picks the touch delegate base of this object, the same pointer that init
    // registered; the layer base may sit at another address.
    sg::Director::shared().touchDispatcher().removeDelegate(static_cast<sg::StandardTouchDelegate*>(this));
}

void XRSplashLayer::init() {
    observeStartNotifications(shared_from_this());
    sg::Director::shared().touchDispatcher().addStandardDelegate(
        std::static_pointer_cast<sg::StandardTouchDelegate>(sharedSelfAs<XRSplashLayer>()), 0);
    const std::string suffix = shell::splashSuffix();
    for (const char* name : {"Default", "Default_Velto", "Default_Title"}) {
        splashAssets_.push_back(std::string(name) + suffix + ".jpg");
    }
    // Shows the first image now, as the timer first fires after kImageSeconds.
    splashRender();
    // The timer callback holds the layer weakly, so a pending timer does not keep it alive.
    std::weak_ptr<XRSplashLayer> weak = sharedSelfAs<XRSplashLayer>();
    schedule("splashRender", [weak](float) {
        if (auto self = weak.lock()) self->splashRender();
    }, static_cast<float>(kImageSeconds));
}

// One step of the slide show, decided by state. With all images used it ends the show, with an
// image up it fades that out, and otherwise it puts up the next one. With three images, the call
// in init shows the first, two later ticks swap in the second and third, and the next tick finds
// splashStep_ at 3 and finishes, leaving the third image on screen.
void XRSplashLayer::splashRender() {
    if (splashStep_ >= splashAssets_.size()) {
        unschedule("splashRender");
        allowLoadingGame();
        return;
    }
    if (currentSplash_) {
        std::weak_ptr<XRSplashLayer> weak = sharedSelfAs<XRSplashLayer>();
        // The next image is not shown here: the end of the fade calls removeSplash, which clears
        // currentSplash_ and calls splashRender again.
        currentSplash_->runAction(sg::Sequence::create(sg::FadeOut::create(kFadeSeconds), sg::CallFunc::create([weak] {
            if (auto self = weak.lock()) self->removeSplash();
        })));
        return;
    }
    // The step moves on before the load, so an image that cannot be loaded is skipped:
    // currentSplash_ stays null and the next tick or touch tries the following one.
    const std::string name = splashAssets_[splashStep_++];
    auto sprite = sg::Sprite::create(Paths::bundleFile(name));
    if (!sprite) {
        XR_LOG_WARNING("splash image %@ could not be loaded", name);
        return;
    }
    sg::Rect screen = KTScreenExtras::screenRect();
    sprite->setPosition({screen.size.width / 2, screen.size.height / 2});
    // Tall assets keep their own scale; the others are enlarged by the screen's content scale.
    if (!KTLibrary::useTallAssets()) sprite->setScale(sg::Director::shared().contentScaleFactor());
    sprite->setOpacity(0);
    addChild(sprite);
    sprite->runAction(sg::FadeIn::create(kFadeSeconds));
    currentSplash_ = sprite;
}

void XRSplashLayer::removeSplash() {
    if (currentSplash_) currentSplash_->removeFromParentAndCleanup(true);
    // Must be empty before the call below, or splashRender would start another fade instead of
    // showing the next image.
    currentSplash_.reset();
    splashRender();
}

// A touch takes the same step as the timer but does not restart it, so the image that follows may
// stay up for less than kImageSeconds.
void XRSplashLayer::touchesEnded(const sg::TouchSet&, const sg::TouchEvent*) { splashRender(); }

void XRSplashLayer::allowLoadingGame() {
    // From here on the check handlers act directly and nothing more is held.
    canLoadGame_ = true;
    if (!loadGameData_.isDictionary()) return;
    Value request = loadGameData_;
    // Cleared before it is performed, so a further touch, which comes through here again, does not
    // start the same request twice.
    loadGameData_ = Value();
    const std::string selector = request.stringForKey("selector");
    // The selector is one of the names held by the check handlers below, and each must stay in the
    // XR_HANDLERS table or the request is dropped without a word.
    if (respondsTo(selector)) perform(selector, {request.objectForKey("params")});
}

// There is a single slot: if an intro request is held and a login request follows, only the login
// is performed.
void XRSplashLayer::hold(Value request) { loadGameData_ = std::move(request); }

void XRSplashLayer::startPersistentUICheck() {
    if (canLoadGame_) return startPersistentUI();
    hold(Value::dictionary({{Value("selector"), Value("startPersistentUI")}}));
}

void XRSplashLayer::startIntroCheck(const Value& userInfo) {
    if (canLoadGame_) return startIntro(userInfo);
    hold(Value::dictionary({{Value("selector"), Value("startIntro:")}, {Value("params"), userInfo}}));
}

void XRSplashLayer::startLoginCheck() {
    if (canLoadGame_) return startLogin();
    hold(Value::dictionary({{Value("selector"), Value("startLogin")}}));
}

void XRSplashLayer::startPersistentUI() {
    if (auto d = XRStartDelegate::current()) d->startPersistentUI();
}
void XRSplashLayer::startIntro(const Value& userInfo) {
    if (auto d = XRStartDelegate::current()) d->startIntro(userInfo);
}
void XRSplashLayer::startLogin() {
    if (auto d = XRStartDelegate::current()) d->login();
}

// ---- login screen ------------------------------------------------------------------------------------

XR_HANDLERS(XRLoginLayer, XR_HANDLER("startPersistentUICheck", startPersistentUICheck),
            XR_HANDLER("startIntroCheck:", startIntroCheck), XR_HANDLER("startLoginCheck", startLoginCheck),
            XR_HANDLER("actionIphone", actionIphone), XR_HANDLER("actionFB", actionFB));

XRLoginLayer::~XRLoginLayer() { NotificationCenter::defaultCenter().removeObserver(this); }

void XRLoginLayer::init() {
    initWithLibraryNameAndLinkageAndParams(XRLayerBase::graphicsShortUrl() + loginXML(), "menu_login", Value());
    setTopLevel(true);
    observeStartNotifications(shared_from_this());
}

void XRLoginLayer::startPersistentUICheck() {
    if (auto d = XRStartDelegate::current()) d->startPersistentUI();
}
void XRLoginLayer::startIntroCheck(const Value& userInfo) {
    if (auto d = XRStartDelegate::current()) d->startIntro(userInfo);
}
void XRLoginLayer::startLoginCheck() {
    if (auto d = XRStartDelegate::current()) d->login();
}

void XRLoginLayer::configure() {
    KTUIMenu::configure();
    auto root = mV();
    if (!root) return;
    // The same file as the last splash image, so the picture carries over from the splash to the
    // login screen.
    auto image = sg::Sprite::create(Paths::bundleFile("Default_Title" + shell::splashSuffix() + ".jpg"));
    auto bg = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("bg"));
    if (image && bg) {
        if (!KTLibrary::useTallAssets()) {
            const float scale = sg::Director::shared().contentScaleFactor();
            // Each axis is divided by its own constant, so the picture may be stretched unevenly.
            image->setScaleX(scale / kIpadScaleX);
            image->setScaleY(scale / kIpadScaleY);
        }
        bg->addChildWithName(image, "bg_img");
    }
    if (auto button = std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("iphone_btn"))) {
        KTClipEvents::attachEventListener(*button, "ON_CLICK", shared_from_this(), "actionIphone");
        // The label sits inside the button, at "btn" and then "txt".
        shell::setLabelText(button->getChildByNameSequence("btn|txt"), XRLocalized("ios_login_title", "iOS Login"));
    }
}

void XRLoginLayer::actionIphone() {
    // The delegate is held weakly; without one the tap does nothing.
    if (auto d = loginLayerDelegate_.lock()) d->userTappedLogin_iOS();
}

void XRLoginLayer::actionFB() {
    if (auto d = loginLayerDelegate_.lock()) d->userTappedLogin_FB();
}

// ---- forced update ---------------------------------------------------------------------------------------

XR_HANDLERS(XRUpdateApp, XR_HANDLER("doUpdate:withUrl:", doUpdateWithUrl));

bool XRUpdateApp::initWithDataFactoryAndUrl(const std::shared_ptr<KTDataFactoryProtocol>& factory,
                                            const std::string& url) {
    // Stored before the base initialiser runs, so the address is there whenever
    // configureWithDictionary reads it.
    urlToAppStore_ = url;
    if (!initWithDataFactoryLibraryNameLinkageAndParams(factory, libraryName(), "popup_update", Value())) return false;
    setTopLevel(true);
    return true;
}

void XRUpdateApp::configureWithDictionary(const Value& dictionary) {
    XRDataFactoryScene::configureWithDictionary(dictionary);
    auto root = mV();
    auto popup = root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByName("popup")) : nullptr;
    auto button = popup ? std::dynamic_pointer_cast<KTMovieClip>(popup->getChildByName("update_btn")) : nullptr;
    if (button) {
        // The address travels as the listener's parameter and arrives as the second argument of
        // doUpdateWithUrl; the first is the sender, which is ignored.
        KTClipEvents::attachEventListener(*button, "ON_CLICK", shared_from_this(), "doUpdate:withUrl:",
                                          Value(urlToAppStore_));
    }
}

void XRUpdateApp::doUpdateWithUrl(const Value&, const Value& url) { app::SystemServices::openURL(url.stringValue()); }
