/*
 * Runs the shell that stays on screen around the changing central screen: the top bar with its
 * counters, the bottom navigation, the chat panel, the popup overlay and the back stack. Taps
 * become requests or actions to the data factory, and replies return through dataMap() to the
 * identifier... methods. A new screen passes through setSceneWithIdentifier(), which refreshes the
 * bars, highlights, menus and music for it. Player data is compared with the values kept from the
 * previous update, which decides what counts and animates. configure() must finish wiring the bars
 * before such updates are accepted.
 */
#include "game/shell/XRPersistentUILayer.h"

#include <cctype>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/widgets/KTPaging.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRNUVOClient.h"
#include "game/shell/XRShellValues.h"
#include "game/shell/XRWebAlertView.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "sound/bridge/XRSoundBridge.h"

// The data map, click listeners, frame callbacks and popups call these methods by selector string.
// A string changed in just one place breaks that link without a compile error.
XR_HANDLERS(XRPersistentUILayer, XR_HANDLER("identifier:persistentDataUpdate:", identifierPersistentDataUpdate),
            XR_HANDLER("identifier:bossChatPreviewUpdate:", identifierBossChatPreviewUpdate),
            XR_HANDLER("identifier:achievementUnlocked:", identifierAchievementUnlocked),
            XR_HANDLER("identifier:starterGoalCompleted:", identifierStarterGoalCompleted),
            XR_HANDLER("chatPopupGetDefaultData:", chatPopupGetDefaultData),
            XR_HANDLER("chatPopupGetMainData:", chatPopupGetMainData),
            XR_HANDLER("chatPopupGetEmpireData:", chatPopupGetEmpireData),
            XR_HANDLER("chatPopupGetWarEmpireData:", chatPopupGetWarEmpireData),
            XR_HANDLER("chatPopupGetWarLogData:", chatPopupGetWarLogData),
            XR_HANDLER("chatPopupGetBossData:withParams:", chatPopupGetBossDataWithParams),
            XR_HANDLER("chatPopupGetBossFPSData:withParams:", chatPopupGetBossFPSDataWithParams),
            XR_HANDLER("chatPopupGetRoomListData:withParams:", chatPopupGetRoomListDataWithParams),
            XR_HANDLER("chatPopupGetRoomData:withParams:", chatPopupGetRoomDataWithParams),
            XR_HANDLER("chatPopupGetWarData:withParams:", chatPopupGetWarDataWithParams),
            XR_HANDLER("chatPopupGetContactList:", chatPopupGetContactList),
            XR_HANDLER("chatPopupGetMessageData:withParams:", chatPopupGetMessageDataWithParams),
            XR_HANDLER("chatPopupGetPrivateData:withParams:", chatPopupGetPrivateDataWithParams),
            XR_HANDLER("chatPopupShowProfile:withParams:", chatPopupShowProfileWithParams),
            XR_HANDLER("chatPopupGenericMessage:withParams:", chatPopupGenericMessageWithParams),
            XR_HANDLER("chatPopupOptions:withParams:", chatPopupOptionsWithParams),
            XR_HANDLER("chatPopupJoinChannel:withName:", chatPopupJoinChannelWithName),
            XR_HANDLER("chatPopupLeaveChannel:withName:", chatPopupLeaveChannelWithName),
            XR_HANDLER("chatPopupSetDefault:withName:", chatPopupSetDefaultWithName),
            XR_HANDLER("chatPopupSortContacts:withParams:", chatPopupSortContactsWithParams),
            XR_HANDLER("miniChatPanel:openChatWithParams:", miniChatPanelOpenChatWithParams),
            XR_HANDLER("miniChatPanel:setSubnavSwipesEnabled:", miniChatPanelSetSubnavSwipesEnabled),
            XR_HANDLER("miniChatPanelPressed:params:", miniChatPanelPressed), XR_HANDLER("pressExpandedChat", pressExpandedChat),
            XR_HANDLER("showLTPopup:withParams:", showLTPopupWithParams),
            XR_HANDLER("pressAchievementTab", pressAchievementTab), XR_HANDLER("openAchievements:", openAchievements),
            XR_HANDLER("achievementLayerOpened:", achievementLayerOpened),
            XR_HANDLER("identifier:logout:", identifierLogout),
            XR_HANDLER("identifier:losingFocus:", identifierLosingFocus),
            XR_HANDLER("identifier:doJob:", identifierDoJob),
            XR_HANDLER("identifier:achievementClaimed:", identifierAchievementClaimed),
            XR_HANDLER("identifier:handleSoundResponse:", identifierHandleSoundResponse),
            XR_HANDLER("pressBack:", pressBackButton), XR_HANDLER("mainClick:params:", mainClick),
            XR_HANDLER("newsClick:params:", newsClick), XR_HANDLER("favorClick:params:", favorClick),
            XR_HANDLER("empireClick:params:", empireClick), XR_HANDLER("helpClick:params:", helpClick),
            XR_HANDLER("moreClick:params:", moreClick), XR_HANDLER("pressLeftArrow", pressLeftArrow),
            XR_HANDLER("pressRightArrow", pressRightArrow), XR_HANDLER("swipeSubnav:params:", swipeSubnav),
            XR_HANDLER("removeSubMenu:atFrame:", removeSubMenuAtFrame),
            XR_HANDLER("genericPopupConfirm:withParams:", genericPopupConfirmWithParams),
            XR_HANDLER("genericPopupCancel:withParams:", genericPopupCancelWithParams),
            XR_HANDLER("genericPopup:textEntered:withParams:", genericPopupTextEnteredWithParams),
            XR_HANDLER("closeLoadingPopup:", closeLoadingPopupAnimated),
            XR_HANDLER("closeCashCollectPopup:", closeCashCollectPopup),
            XR_HANDLER("closePropertyPurchasePopup:", closePropertyPurchasePopup),
            XR_HANDLER("scrollIntoPosition", scrollIntoPosition),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("multiselectDone:withOptions:userData:", multiselectDoneWithOptionsUserData),
            XR_HANDLER("multiselectDone:", multiselectDone),
            XR_HANDLER("chatPopupSendMessage:withParams:", chatPopupSendMessageWithParams), XR_HANDLER("pressEnergy", pressEnergy),
            XR_HANDLER("pressStamina", pressStamina), XR_HANDLER("pressHealth", pressHealth),
            XR_HANDLER("pressCurrency", pressCurrency), XR_HANDLER("pressLieutenant", pressLieutenant),
            XR_HANDLER("pressHome", pressHome), XR_HANDLER("pressLevelUp", pressLevelUp),
            XR_HANDLER("pressTitle", pressTitle),
            XR_HANDLER("identifier:selectionCatcher:", identifierSelectionCatcher),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("loadingPopupTimeout:", loadingPopupTimeout),
            XR_HANDLER("baseLayer:assignScrollViewDelegate:", assignScrollViewDelegateByName),
            XR_HANDLER("unassignScrollViewDelegate:", unassignScrollViewDelegateByName));

namespace {

// Returns the caller's English text when there is no localization factory, so labels are filled
// either way.
std::string localized(const char* key, const char* fallback) {
    auto strings = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    return strings ? strings->getLocalizedStringForKeyWithDefaultString(key, fallback) : std::string(fallback);
}

// The bars' vertical scale: the tablet ratio of the layouts, 1 on a phone.
float barsScale() { return kIpadScaleRatio; }

// An empty result covers three cases: no screen, no back description, or a screen that stays off
// the back stack. pressBack() and popFromBackStack() read it as having no entry of its own.
std::string backIdentifierOf(KTLayerBase* screen) {
    if (!screen) return {};
    KTLayerBase* description = screen->backStack();
    return description && description->layerGoesOnBack() ? description->layerGetBackIdentifier() : std::string();
}

}  // namespace

namespace {
// Guards the class name and its parameters together. configure() reads both, so a value set
// afterwards does not affect a shell that is already configured.
std::mutex startClassMutex;
std::string startClassName;
Value startParamsValue;
}  // namespace

namespace {
std::mutex chatMutex;
std::shared_ptr<XRRecordingChatConnection> sharedChat;
}  // namespace

// Made on first use under the lock. The caller gets its own shared reference, so a connection in
// use outlives resetShared(), and the next call makes a new one.
std::shared_ptr<XRRecordingChatConnection> XRRecordingChatConnection::connection() {
    std::lock_guard lock(chatMutex);
    if (!sharedChat) sharedChat = make<XRRecordingChatConnection>();
    return sharedChat;
}

void XRRecordingChatConnection::resetShared() {
    std::lock_guard lock(chatMutex);
    sharedChat.reset();
}

// Registers the builder and creates no shell yet. If initialisation fails the builder returns
// null, so the scene manager does not receive a half-built shell.
void XRPersistentUILayer::install() {
    SceneManager::setPersistentUIBuilder([](const SceneManager::FactoryPtr& factory) -> sg::NodePtr {
        auto shell = make<XRPersistentUILayer>();
        return shell->initWithDataFactory(factory) ? shell : nullptr;
    });
}

void XRPersistentUILayer::setStartClass(std::string className, Value params) {
    std::lock_guard lock(startClassMutex);
    startClassName = std::move(className);
    startParamsValue = std::move(params);
}

std::string XRPersistentUILayer::startClass() {
    std::lock_guard lock(startClassMutex);
    return startClassName;
}

Value XRPersistentUILayer::startClassParams() {
    std::lock_guard lock(startClassMutex);
    return startParamsValue;
}

// The run loop's repeating switch is cancelled and the countdowns are ended here, because the
// countdowns were given this layer as their delegate and must not report to it once it is gone.
XRPersistentUILayer::~XRPersistentUILayer() {
    stopSwitch();
    for (auto& timer : timers_)
        if (timer) timer->exit();
}

// Handed to the popup queue once, at initialisation, as the identifiers of kResultQueue. The list
// mixes popup class names with action names such as "boss_fight_collect_action", so an entry need
// not be a class.
const std::vector<std::string>& XRPersistentUILayer::resultQueueOrder() {
    static const std::vector<std::string> order = {
        "XRDialoguePopup",          "XRSlideInPopup",         "XRStoryPopup",
        "boss_fight_collect_action", "XRJobMasteredPopup",    "XRAchievementClaimedPopup",
        "XRUnlockPopup",            "XRRankUpPopup",          "XRUpgradeGenericPopup",
        "XRRankItemRewardPopup",    "XRLieutenantUpPopup",    "XRLevelUpPopup",
        "XRStatsPopup",             "XRLieutenantCombinePopup", "XRLieutenantFusePopup",
        "XRSocialSharePopup",       "XRJobPhonePopup",        "XREmpireBattleRewardsPopup",
        "XRGenericPopupQueued",     "XRGenericPopup",         "XRGenericServerPopup",
        "highlight_jobs"};
    return order;
}

// Ties a reply's identifier to the selector that handles it. The three job identifiers share one
// handler, since each can carry the same "quests_done" count.
const Value& XRPersistentUILayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"playerData", "identifier:persistentDataUpdate:"},
        {"logout", "identifier:logout:"},
        {"losing_focus", "identifier:losingFocus:"},
        {"claim_achievement", "identifier:achievementClaimed:"},
        {"do_job", "identifier:doJob:"},
        {"do_job_animated", "identifier:doJob:"},
        {"do_sub_job", "identifier:doJob:"},
        {"sound_response", "identifier:handleSoundResponse:"},
        {"selectionData", "identifier:selectionCatcher:"},
        {"boss_chat", "identifier:bossChatPreviewUpdate:"},
        {"achievement_unlocked", "identifier:achievementUnlocked:"},
        {"starter_goal_completed", "identifier:starterGoalCompleted:"},
    });
    return map;
}

// ---- start --------------------------------------------------------------------------------------------

bool XRPersistentUILayer::initWithDataFactory(const std::shared_ptr<KTDataFactoryProtocol>& factory) {
    if (!initWithDataFactoryLibraryNameLinkageAndParams(factory, XRLayerBase::graphicsShortUrl() + libraryName(),
                                                        "XR_persistent_UI", Value())) {
        return false;
    }
    // Without a platform connection the recording one stands in, so chatConnection_ is set either
    // way. The server factory is given the same object, and channels joined from the popup and the
    // factory's own chat work go through one connection.
    chatConnection_ = ChatConnectionProtocol::newConnection();
    if (!chatConnection_) chatConnection_ = XRRecordingChatConnection::connection();
    if (auto server = std::dynamic_pointer_cast<KTServerDataFactory>(factory)) server->assignChatConnection(chatConnection_);
    backStack_.clear();
    setTopLevel(true);
    menuMode_ = 0;
    if (thePopupQueue()) thePopupQueue()->addIdentifiersForQueue(resultQueueOrder(), kResultQueue);
    // Maps a navigation button to the screen identifiers that light it; highlightSubnavButtons()
    // reads it. Both "XROracleLayer" and "oracleMarket", for example, light "favor_btn".
    subnavHighlights_ = Value::dictionary({
        {"main_btn", Value::array({"XRHomeLayer"})},
        {"news_btn", Value::array({"XRNewsLayer", "newsNewsTabs", "profileWall"})},
        {"favor_btn", Value::array({"XROracleLayer", "oracleMarket", "oracleCrateDynamic", "XRCrateLayer"})},
        {"empire_btn", Value::array({"XRAlliesLayer", "alliesHire", "alliesYours"})},
        {"more_btn", Value::array({"XRMoreLayer"})},
    });
    startMusic();
    return true;
}

// A null parent gives null, so calls can be nested, as in child(child(...)), with one test at the
// end.
std::shared_ptr<KTMovieClip> XRPersistentUILayer::child(const std::shared_ptr<KTMovieClip>& parent,
                                                        std::string_view path) const {
    return parent ? std::dynamic_pointer_cast<KTMovieClip>(parent->getChildByNameSequence(path)) : nullptr;
}

// Paths here start at the top bar; a label in the bottom bar cannot be reached this way.
sg::NodePtr XRPersistentUILayer::text(std::string_view path) const {
    auto bar = top();
    return bar ? bar->getChildByNameSequence(path) : nullptr;
}

std::shared_ptr<XRUserInterface> XRPersistentUILayer::userInterface() const {
    return std::dynamic_pointer_cast<XRUserInterface>(mV());
}
std::shared_ptr<KTMovieClip> XRPersistentUILayer::top() const { return child(mV(), "top"); }
std::shared_ptr<KTMovieClip> XRPersistentUILayer::bottom() const { return child(mV(), "bottom"); }
std::shared_ptr<XRSceneHolder> XRPersistentUILayer::menuHolder() const {
    return mV() ? std::dynamic_pointer_cast<XRSceneHolder>(mV()->getChildByName("menu_holder")) : nullptr;
}

// The order matters: bars are laid out and listeners attached, then shellConfigured_ is set, and
// after that the first screen is requested. identifierPersistentDataUpdate() ignores data until
// the flag is set, so a reply that comes during the request finds the bars ready.
void XRPersistentUILayer::configure() {
    XRDataFactoryScene::configure();
    configureForScreenSize();
    if (auto holder = menuHolder()) {
        // The content size is not measured from the clips; screens report their height through
        // baseLayerSetScrollContentHeightAndGotoOrigin().
        holder->setScrollAutoSize(false);
        holder->setScrollRubberBanding(true);
    }
    if (auto title = text("menu_title")) shell::setLabelText(title, "");
    auto self = sharedSelfAs<XRPersistentUILayer>();
    if (auto ui = userInterface()) ui->activateListeners(self);
    setAchivementControls();
    setTopButtons();
    setBottomButtons();
    setUpMiniChatPanel();
    shellConfigured_ = true;
    if (startClass() == "XRWebAlertView") {
        // Not a screen: the home screen, and the alert over it as the
        // server's "webview_alert" reply would lay it.
        if (auto factory = std::dynamic_pointer_cast<XRServerDataFactory>(dataFactory())) {
            factory->initialScene();
            factory->getWebAlertView(shell::XRWebAlertView::sampleAlert(startClassParams()));
        }
    } else if (const std::string start = startClass(); !start.empty()) {
        // Asked for as a screen asks: a locally answered class opens with the
        // parameters, one the server serves is requested with them. A class
        // no row of the parser table names (the client's own sample screen)
        // opens at once, as if the server had answered with it.
        const Value params = startClassParams();
        auto server = std::dynamic_pointer_cast<KTServerDataFactory>(dataFactory());
        if (server && server->parsers().objectForKey(Value(start)).isAbsent()) {
            // The fabricated reply needs the class name as a key, so absent parameters are
            // replaced by an explicit null.
            dataFactoryDataReceived(server.get(), Value::dictionary({{Value(start), params.isAbsent() ? Value::null() : params}}));
        } else {
            getSceneInformationWithParams(Value(start), params);
        }
    } else if (auto factory = std::dynamic_pointer_cast<XRServerDataFactory>(dataFactory())) {
        factory->initialScene();
    } else if (auto other = dataFactory()) {
        other->getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value());
    }
    // Comes last, once the first screen has been asked for; without a client the step is skipped.
    if (auto client = XRNUVOClient::client()) client->sendEventWithParams("NUVOEvent_getPlayerCertificate", Value());
}

void XRPersistentUILayer::dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) {
    XRDataFactoryScene::dataFactoryMovedToForeground(factory);
    startMusic();
}

// A current screen that implements KTReplacesMusic names its own track and transition effect. Any
// other screen, or none, gets the default pair. The choice is made afresh on each call, so the
// foreground return and a screen change can both use it.
void XRPersistentUILayer::startMusic() {
    auto* replaces = dynamic_cast<KTReplacesMusic*>(getCurrentScene().get());
    if (replaces) {
        baseLayerChangeMusicSoundEffect(this, replaces->musicForReplacement(), replaces->soundEffectForTransition());
    } else {
        baseLayerChangeMusicSoundEffect(this, kDefaultMusic, kDefaultMusicEffect);
    }
}

// ---- data map -------------------------------------------------------------------------------------------

void XRPersistentUILayer::identifierLogout(const Value&, const Value&) {
    if (auto factory = std::dynamic_pointer_cast<KTServerDataFactory>(dataFactory())) factory->logout();
}

// Both the screen and the topmost popup are told, since either may hold a keyboard. The rename
// popup, for one, puts its keyboard away here and brings it back later.
void XRPersistentUILayer::identifierLosingFocus(const Value&, const Value&) {
    if (auto screen = getCurrentScene()) screen->losingFocus();
    if (auto popup = getHighestZOrderPopup()) popup->losingFocus();
}

void XRPersistentUILayer::identifierDoJob(const Value&, const Value& data) {
    // Data that is no dictionary or lacks the count ends the method without touching the
    // leaderboard, so a missing value is not reported as 0.
    Value done = data.isDictionary() ? data["quests_done"] : Value();
    if (done.isNil()) return;
    if (auto kit = KTGameKit::gameKit()) kit->updateScoreOnLeaderboard(done.longValue(), "jobs_leaderboard");
}

void XRPersistentUILayer::identifierAchievementClaimed(const Value&, const Value& data) {
    Value collected = data.isDictionary() ? data["achievements_collected"] : Value();
    if (collected.isNil()) return;
    if (auto kit = KTGameKit::gameKit()) kit->updateScoreOnLeaderboard(collected.longValue(), "achievement_leaderboard");
}

// Plays the named sounds first and then applies volumes. The two volume keys are independent: a
// reply with just "sfx" leaves the music as it was. The applied level is also noted in
// soundVolumes_, even when there is no sound bridge.
void XRPersistentUILayer::identifierHandleSoundResponse(const Value&, const Value& data) {
    if (!data.isDictionary()) return;
    if (auto sounds = data["sounds"].asArray()) {
        for (const Value& name : *sounds)
            if (name.isText()) baseLayerPlaySound(this, name.stringValue());
    }
    const Value volume = data["volume"];
    auto levels = volume.asDictionary();
    if (!levels || levels->count() == 0) return;
    // Clamped to 0..100: a negative volume must not wrap to a huge one.
    auto* bridge = XRSoundBridge::sharedBridge();
    if (!volume["sfx"].isNil()) {
        uint32_t sfx = shell::serverVolume(KTConstants::parseServerNumber(volume["sfx"]));
        soundVolumes_.push_back("sfx " + std::to_string(sfx));
        if (bridge) bridge->updateSFXVolume(sfx);
    }
    if (!volume["music"].isNil()) {
        uint32_t music = shell::serverVolume(KTConstants::parseServerNumber(volume["music"]));
        soundVolumes_.push_back("music " + std::to_string(music));
        if (bridge) bridge->updateMusicVolume(music);
    }
}

// ---- loading popups and the overlay -----------------------------------------------------------------------

Value XRPersistentUILayer::loadingPopupClassForIdentifier(const Value& identifier) {
    if (!mV()) return Value();
    const std::string id = identifier.isText() ? identifier.stringValue() : std::string();
    static const std::vector<std::pair<std::vector<std::string>, const char*>> kQuiet = {
        {{"battle_attack", "do_job"}, "XRFadeTopLoadingPopup"},
        {{"do_job_animated"}, "XRJobLoadingPopup"},
        {{"attack_community_boss", "attack_event_boss", "boss_fight_attack"}, "XRBossFPSLoadingPopup"},
        {{"empire_battle_attack_player_action", "empire_battle_attack_building_action", "empire_battle_heal_action",
          "empire_battle_armor_action"},
         nullptr},
    };
    for (const auto& [ids, cls] : kQuiet) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        if (auto ui = userInterface()) ui->setLoadingBehaviorEnabled(false);
        return cls ? Value(cls) : XRDataFactoryScene::loadingPopupClassForIdentifier(identifier);
    }
    // Switched on again for other requests, because the setting would otherwise remain off after
    // an earlier quiet one.
    if (auto ui = userInterface()) ui->setLoadingBehaviorEnabled(true);
    return XRDataFactoryScene::loadingPopupClassForIdentifier(identifier);
}

std::string XRPersistentUILayer::getLoadingTitle(const Value&) { return localized("comm_loading", "Loading..."); }

void XRPersistentUILayer::lockUI() {
    uiLocked_ = true;
    if (auto ui = userInterface()) ui->setLockBehaviorEnabled(true);
}

void XRPersistentUILayer::unlockUI() {
    uiLocked_ = false;
    if (auto ui = userInterface()) ui->setLockBehaviorEnabled(false);
}

void XRPersistentUILayer::baseLayerLockUI(KTLayerBase* layer) {
    // Remembers the locking layer weakly, so that closePopupGotoNextPopup() can lift the lock if
    // that popup closes while still holding it. A null layer locks without a holder, and such a
    // lock is not lifted by a close.
    lockHolder_ = layer ? layer->weak_from_this() : std::weak_ptr<Object>();
    lockUI();
}

// The argument is ignored: a call from another layer also lifts the lock and forgets its holder.
void XRPersistentUILayer::baseLayerUnlockUI(KTLayerBase*) {
    lockHolder_.reset();
    unlockUI();
}

// Replaces the live interface with a picture of it. The clip is drawn into a window-sized texture
// while still visible, and hidden afterwards. An existing picture ends the call at once, as a
// second pass would draw an interface that is already hidden.
void XRPersistentUILayer::cacheUI() {
    auto ui = mV();
    if (screenLock_ || !ui) return;
    const sg::Size size = sg::Director::shared().winSize();
    // Rounded up so that a fractional window edge is not cut off: 320.5 points need a texture 321
    // wide.
    auto picture = sg::RenderTexture::create(static_cast<int>(std::ceil(size.width)),
                                             static_cast<int>(std::ceil(size.height)));
    if (!picture) return;
    picture->setPosition({size.width / 2, size.height / 2});
    picture->clear(0, 0, 0, 0);
    picture->begin();
    ui->visit(nullptr);
    picture->end();
    screenLock_ = picture;
    addChild(picture, 200);
    ui->setVisible(false);
}

void XRPersistentUILayer::uncacheUI() {
    if (!screenLock_) return;
    screenLock_->removeFromParentAndCleanup(true);
    screenLock_.reset();
    // Shown again after the picture is gone, which undoes the hiding at the end of cacheUI().
    if (auto ui = mV()) ui->setVisible(true);
}

void XRPersistentUILayer::baseLayerHideUI(KTLayerBase*) {
    if (mV()) mV()->setVisible(false);
}

void XRPersistentUILayer::baseLayerShowUI(KTLayerBase*) {
    if (mV()) mV()->setVisible(true);
}

// The base class opens the popup first, then the overlay counts it as a loading or a standard
// popup. A popup that declines the standard behavior is not counted. closePopupGotoNextPopup() has
// to use the same tests in the same order, or the overlay's counts would no longer match what is
// open.
void XRPersistentUILayer::setPopup(const LayerPtr& popup) {
    XRDataFactoryScene::setPopup(popup);
    auto game = std::dynamic_pointer_cast<XRPopupBase>(popup);
    auto ui = userInterface();
    if (!game || !ui) return;
    if (game->isLoadingPopup()) {
        ui->activateLoadingBehavior();
    } else if (game->allowStandardPopupBehavior()) {
        ui->activatePopupBehavior();
    }
}

void XRPersistentUILayer::closePopupGotoNextPopup(const LayerPtr& popup, bool gotoNext) {
    // Switched off even when the popup is not open: the overlay's counts stop at zero.
    auto game = std::dynamic_pointer_cast<XRPopupBase>(popup);
    if (auto ui = userInterface(); game && ui) {
        if (game->isLoadingPopup()) {
            ui->deactivateLoadingBehavior();
        } else if (game->allowStandardPopupBehavior()) {
            ui->deactivatePopupBehavior();
        }
    }
    // The lock is lifted for the popup that took it, and just when it is really among the open
    // ones. This must happen before the base class closes it, since the search through
    // getAllPopups() relies on it still being listed.
    if (popup && uiLocked_ && lockHolder_.lock() == popup) {
        const auto open = getAllPopups();
        if (std::find(open.begin(), open.end(), popup) != open.end()) baseLayerUnlockUI(popup.get());
    }
    XRDataFactoryScene::closePopupGotoNextPopup(popup, gotoNext);
}

// ---- central screen and back stack ------------------------------------------------------------------------

KTDataFactoryScene::LayerPtr XRPersistentUILayer::getCurrentScene() {
    auto holder = menuHolder();
    return holder ? std::dynamic_pointer_cast<KTLayerBase>(holder->getScene()) : nullptr;
}

void XRPersistentUILayer::applyBarState(const std::string& state) {
    for (const auto& bar : {top(), bottom()}) {
        if (!bar) continue;
        if (state == "standard_UI") {
            // Only a bar that has moved past the standard state goes back to it.
            int standard = bar->getFrameIndexFromLabel(state);
            // With the label at frame 10, a bar at frame 25 returns to it, while one at frame 4 is
            // left to play on. A bar without the label reports a negative index and is not moved.
            if (standard >= 0 && bar->currentFrame() > standard) bar->gotoAndPlay(Value(state));
        } else {
            bar->gotoAndPlay(Value(state));
        }
    }
}

// Puts a screen in the centre and brings everything around it into line. The old screen and the
// music question are settled first, because after the swap getCurrentScene() already answers with
// the new screen.
void XRPersistentUILayer::setSceneWithIdentifier(const LayerPtr& screen, const std::string& identifier) {
    auto holder = menuHolder();
    if (!screen || !holder) return;
    holder->setTrackClipInFlowManager(true);
    LayerPtr old = getCurrentScene();
    const bool newMusic = dynamic_cast<KTReplacesMusic*>(screen.get()) != nullptr;
    const bool oldMusic = dynamic_cast<KTReplacesMusic*>(old.get()) != nullptr;
    if (old) old->losingFocus();
    // Done before the screen is added, so the holder has its current scroll area and position when
    // the screen arrives.
    configureForScreenSize();
    screen->setScaleY(barsScale());
    // A game screen places itself into the holder through its own method; any other layer is set
    // as the scene directly.
    if (auto game = std::dynamic_pointer_cast<XRLayerBase>(screen)) {
        game->addToContainer(holder);
    } else {
        holder->setScene(screen);
    }
    highlightedFor_ = identifier;
    highlightSubnavButtons(identifier);
    auto game = std::dynamic_pointer_cast<XRLayerBase>(screen);
    // A layer that is no XRLayerBase cannot be asked, so it gets multi-touch on and the standard
    // bars.
    if (auto ui = userInterface()) ui->setMultiTouchBehaviorEnabled(game ? game->enableReticleMultitouchBehavior() : true);
    applyBarState(game ? game->persistentUIState() : std::string("standard_UI"));
    setMiniChatTabsForScreen(screen);
    setSecondaryMenusFromStack();
    setPopupModeFromStack();
    // Moving between two screens that both use the default music does not restart it. Leaving a
    // screen with its own music does, which is why the old screen counts too.
    if (newMusic || oldMusic) startMusic();
}

void XRPersistentUILayer::configureForScreenSize() {
    auto ui = mV();
    auto topBar = top();
    auto bottomBar = bottom();
    if (!ui || !topBar || !bottomBar) return;
    bottomBar->setPosition(ui->convertToNodeSpace({0, 0}));
    // Both bars are scaled before the anchors are read, because the scale moves the anchors that
    // limit the central area.
    topBar->setScaleY(barsScale());
    bottomBar->setScaleY(barsScale());
    auto topAnchor = topBar->getChildByName("anchor");
    auto bottomAnchor = bottomBar->getChildByName("anchor");
    auto holder = menuHolder();
    if (!topAnchor || !bottomAnchor || !holder) return;
    // The two anchors, brought into the interface's own space, are opposite corners of the central
    // area. With t = (0, 430) and b = (320, 60) the width is 320 and the height 370; the holder
    // sits at t and its scroll rectangle starts at y = -370, so the area hangs down from the top
    // anchor.
    const sg::Point t = ui->convertToNodeSpace(topBar->convertToWorldSpace(topAnchor->position()));
    const sg::Point b = ui->convertToNodeSpace(bottomBar->convertToWorldSpace(bottomAnchor->position()));
    const float w = std::fabs(b.x - t.x);
    const float h = std::fabs(b.y - t.y);
    holder->setScrollRect({0, -h, w, h});
    holder->setPosition(t);
}

void XRPersistentUILayer::getSceneInformationWithParams(const Value& identifier, const Value& params) {
    if (auto factory = dataFactory()) factory->getInformationForIdentifierWithParams(identifier, params);
}

// Records where Back should lead. Screens without a back description, or that stay off the stack,
// are ignored. The entry keeps the identifier and, when there are any, the parameters needed to
// ask for the screen again.
void XRPersistentUILayer::addToBackStack(const LayerPtr& screen) {
    if (!screen) return;
    KTLayerBase* description = screen->backStack();
    if (!description || !description->layerGoesOnBack()) return;
    const std::string identifier = description->layerGetBackIdentifier();
    Value entry = Value::dictionary({{"identifier", Value(identifier)}});
    Value params = description->layerGetBackParams();
    if (!params.isNil()) entry = Value::dictionary({{"identifier", Value(identifier)}, {"backParams", params}});
    const std::string topIdentifier = backStack_.empty() ? std::string() : backStack_.back()["identifier"].stringValue();
    // A screen may replace the top entry if it says so for that identifier. Otherwise a new
    // identifier is pushed, and one equal to the top changes nothing: on [A, B], showing B leaves
    // the stack and B's stored parameters as they are, while C gives [A, B, C].
    if (!backStack_.empty() && description->shouldReplaceOnBack(topIdentifier)) {
        backStack_.back() = entry;
    } else if (backStack_.empty() || topIdentifier != identifier) {
        backStack_.push_back(entry);
    }
}

// Skips entries for the screen now showing, then requests the one below. With [XRHomeLayer,
// XRNewsLayer] and news showing, the news entry is dropped and the home screen requested. False
// means there was nothing to go back to; the skipped entries stay removed even then.
bool XRPersistentUILayer::pressBack() {
    const std::string current = backIdentifierOf(getCurrentScene().get());
    if (backStack_.empty()) return false;
    while (!current.empty() && backStack_.back()["identifier"].stringValue() == current) {
        backStack_.pop_back();
        if (backStack_.empty()) return false;
    }
    Value entry = backStack_.back();
    Value params = entry["backParams"];
    // An entry stored without parameters is requested with a "from_back" marker; one that has its
    // own parameters is sent with those unchanged.
    if (params.isNil()) params = Value::dictionary({{"from_back", Value(true)}});
    XRDataFactoryScene::pressBack();
    getSceneInformationWithParams(entry["identifier"], params);
    // The requested entry goes as well. It returns when addToBackStack() is given the arriving
    // screen, which avoids a duplicate.
    backStack_.pop_back();
    return true;
}

// Brings the stack into line after a screen has handled Back itself, so nothing is requested. It
// removes the screen's own entries and the one below them: with C showing, [A, B, C] becomes [A].
// If the top entry is not the current screen's, just that entry is removed. A screen without an
// identifier leaves the stack alone.
bool XRPersistentUILayer::popFromBackStack() {
    const std::string current = backIdentifierOf(getCurrentScene().get());
    if (backStack_.empty() || current.empty()) return false;
    const std::string topIdentifier = backStack_.back()["identifier"].stringValue();
    backStack_.pop_back();
    if (topIdentifier != current) return true;
    while (!backStack_.empty()) {
        const std::string next = backStack_.back()["identifier"].stringValue();
        backStack_.pop_back();
        if (next != current) return true;
    }
    return false;
}

void XRPersistentUILayer::baseLayerBack(KTLayerBase* screen) {
    baseLayerPlaySound(this, kBackSound);
    auto* game = dynamic_cast<XRLayerBase*>(screen);
    // A screen that handles the press itself still has its stack entries removed; otherwise the
    // next Back would lead to the place it has just left.
    if (game && game->pressBackCustom()) {
        popFromBackStack();
    } else {
        pressBack();
    }
}

void XRPersistentUILayer::pressBackButton(const Value&) {
    // Here the sound follows a successful step back, while baseLayerBack() plays it before trying.
    if (pressBack()) baseLayerPlaySound(this, kBackSound);
}

void XRPersistentUILayer::empireSettingsPopupPlayerHasQuitEmpire(const LayerPtr& popup) {
    if (popup) closePopup(popup);
    // A player who has left has no use for these pages, so their entries are taken out wherever
    // they stand in the stack; Back would otherwise request them again. The home screen is then
    // opened.
    for (const char* gone : {"XREmpireLayer", "empireBattleHomeData", "XREmpireBattleWarLayer"}) {
        backStack_.erase(std::remove_if(backStack_.begin(), backStack_.end(),
                                        [gone](const Value& e) { return e["identifier"].stringValue() == gone; }),
                         backStack_.end());
    }
    mainClick(Value(), Value());
}

// Decides which parts of the shell accept touches. Mode 1 blocks the three groups, 2 the central
// group, 3 swiping between menus, and 4 both navigation groups. Any other value, 0 included,
// enables everything. Each call sets the full state, so no earlier mode has to be undone first.
void XRPersistentUILayer::setMenuMode(int mode) {
    menuMode_ = mode;
    // central screen, chat and top-bar buttons / sub-navigation buttons / swipe area and arrows
    bool screenOn = true, subnavOn = true, swipeOn = true;
    switch (mode) {
        case 1: screenOn = subnavOn = swipeOn = false; break;
        case 2: screenOn = false; break;
        case 3: swipeOn = false; break;
        case 4: subnavOn = swipeOn = false; break;
        default: break;
    }
    // The last argument says whether the clip's children are switched too. Containers pass true,
    // so their buttons follow; single buttons change just their own flag.
    auto setOn = [](const std::shared_ptr<KTMovieClip>& clip, bool on, bool children) {
        if (!clip) return;
        clip->setMouseEnabled(on);
        if (children) clip->setMouseChildren(on);
    };
    setOn(menuHolder(), screenOn, true);
    setOn(child(bottom(), "chat_panel"), screenOn, false);
    for (const char* name : {"currency", "health", "stamina", "energy", "lieutenant", "back_btn", "home_btn|level_anim",
                             "level_btn|level_anim", "menu_title", "tab_achievements"})
        setOn(child(top(), name), screenOn, false);
    setOn(child(bottom(), "subnav_holder"), subnavOn, true);
    setOn(child(bottom(), "subnav_swipe"), swipeOn, true);
    setOn(child(bottom(), "left_arrow_btn"), swipeOn, false);
    setOn(child(bottom(), "right_arrow_btn"), swipeOn, false);
}

void XRPersistentUILayer::baseLayerGotoAndPlay(KTLayerBase*, const Value& label) {
    if (auto t = top()) t->gotoAndPlay(label);
    if (auto b = bottom()) b->gotoAndPlay(label);
}

void XRPersistentUILayer::baseLayerSetTitleString(KTLayerBase*, const std::string& title) {
    if (auto label = text("menu_title")) shell::setLabelText(label, title);
}

// ---- bottom bar ---------------------------------------------------------------------------------------------

void XRPersistentUILayer::requestWithSound(const char* identifier, const Value& params, const char* sound) {
    // The sound starts before the request goes out, so the tap is heard without waiting for the
    // request call.
    baseLayerPlaySound(this, sound);
    getSceneInformationWithParams(Value(identifier), params);
}

// ---- top bar ----------------------------------------------------------------------------------------------

namespace {

// Ties one bar's clip and data keys to its three animations. A bar's row number is also its index
// in barData_ and timers_.
struct BarNames {
    const char* button;
    const char* key;
    const char* dataKey;
    const char* loss;
    const char* gain;
    const char* full;
};
// The order is relied on elsewhere: pressEnergy() reads index 0, pressStamina() index 1, and the
// captions in setTopButtons() follow the same sequence.
constexpr BarNames kBars[3] = {
    {"energy", "energy", "energyData", "energy_loss", "energy_refill", "energy_refill_full"},
    {"stamina", "stamina", "staminaData", "stamina_loss", "stamina_refill", "stamina_refill_full"},
    {"health", "health", "healthData", "health_loss", "health_refill", "health_refill_full"},
};

std::string expText(int64_t value) {
    std::string format = localized("persistent_xp", "%1$@XP");
    std::string number = KTConstants::formatMoneyFromNumber(Value(value));
    auto at = format.find("%1$@");
    // The placeholder is four characters long and is replaced where the translation puts it. A
    // translation without it is shown as it stands, without the number.
    return at == std::string::npos ? format : format.replace(at, 4, number);
}

// Used for the resting label and for each counting step, so the format does not jump when a count
// ends. Amounts are shortened to three significant figures.
std::string cashText(int64_t value) {
    return "$" + KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(Value(value), 3);
}

}  // namespace

std::shared_ptr<XRProgressButton> XRPersistentUILayer::barButton(int bar) const {
    return std::dynamic_pointer_cast<XRProgressButton>(child(top(), kBars[bar].button));
}

// Attaches the top bar's listeners and puts its parts into the state they have before any player
// data: texts empty, the experience bar at zero width, the home button shown and the level-up
// button hidden. identifierPersistentDataUpdate() fills them later.
void XRPersistentUILayer::setTopButtons() {
    auto self = sharedSelfAs<XRPersistentUILayer>();
    const std::pair<const char*, const char*> handlers[] = {
        {"lieutenant", "pressLieutenant"}, {"energy", "pressEnergy"},   {"stamina", "pressStamina"},
        {"health", "pressHealth"},         {"currency", "pressCurrency"}, {"back_btn", "pressBack:"},
        {"home_btn|level_anim", "pressHome"}, {"level_btn|level_anim", "pressLevelUp"}, {"menu_title", "pressTitle"},
    };
    for (const auto& [path, handler] : handlers)
        if (auto clip = child(top(), path)) KTClipEvents::attachEventListener(*clip, "ON_CLICK", self, handler);
    if (auto anim = child(top(), "level_btn|level_anim")) anim->setVisible(false);
    if (auto anim = child(top(), "home_btn|level_anim")) anim->setVisible(true);
    const std::pair<const char*, const char*> captions[] = {
        {"comm_energy_caps", "ENERGY"}, {"comm_stamina_caps", "STAMINA"}, {"comm_health_caps", "HEALTH"}};
    // The captions are matched to the bars by index, so this list and kBars must keep the same
    // order.
    for (int i = 0; i < 3; ++i)
        if (auto button = barButton(i)) button->setInitialValues(localized(captions[i].first, captions[i].second));
    for (const char* text : {"currency|cash_txt", "currency|fp_txt", "level_txt_clip|level_txt", "exp_txt_clip|exp_txt"})
        if (auto label = this->text(text)) shell::setLabelText(label, "");
    if (auto progress = child(top(), "progress_bar|progress")) progress->setScaleX(0);
    // The change animations of the bars and the currency move by fractions of
    // a point: they are not snapped to pixels.
    for (const auto& bar : kBars)
        for (const char* name : {bar.loss, bar.gain, bar.full})
            if (auto clip = child(top(), name)) clip->setPixelCorrection(false);
    for (const char* name : {"currency|loss", "currency|refill"})
        if (auto clip = child(top(), name)) clip->setPixelCorrection(false);
}

// Starts a running count on a label with this layer as its delegate. The steps come back through
// rapidCountLabelUpdateValueWithParameters(), which chooses the format by label; the parameters
// are handed back with them.
void XRPersistentUILayer::count(const sg::NodePtr& label, int64_t from, int64_t to, const Value& parameters) {
    if (!label) return;
    // The counter lives on the label; a new one replaces the running one.
    XRRapidCountLabel::rapidCounterWithLabelDelegate(label, this)
        ->countFromToDurationParameters(from, to, static_cast<float>(kCountSeconds), parameters);
}

// Refreshes one bar and returns how far its value moved, which the caller uses to decide about the
// switch timer. The timer is passed by reference, because filling the button may keep, replace or
// end it.
int64_t XRPersistentUILayer::configureProgressButton(const std::shared_ptr<XRProgressButton>& button,
                                                     const Value& data, const Value& prior, const char* loss,
                                                     const char* gain, const char* full, KTTimerPtr& timer) {
    if (!button || !data.isDictionary()) return 0;
    timer = button->populateWithDictionaryAndTimerAndTimerDelegate(data, timer, this);
    if (timer && showingTimers_) {
        // While countdowns are on display, a refreshed bar has to match the others at once:
        // running fades are stopped first, since they would go on changing the opacity, then the
        // time is shown and the value hidden.
        for (const auto& [text, opacity] : {std::pair{button->timeText(), 255}, std::pair{button->statusText(), 0}}) {
            if (!text) continue;
            text->stopAllActions();
            text->setOpacity(static_cast<uint8_t>(opacity));
        }
    }
    const int64_t current = data["currentValue"].longValue();
    const int64_t maximum = data["maxValue"].longValue();
    // With no earlier value the change is 0, so the first data appears without counting or
    // animation.
    const int64_t before = prior.isNil() ? current : prior.longValue();
    if (current != before) {
        count(button->statusText(), before, current, Value::dictionary({{"maxValue", Value(maximum)}}));
    }
    const int64_t change = current - before;
    auto play = [&](const char* name, bool withDelta) {
        auto clip = child(top(), name);
        if (!clip) return;
        if (withDelta)
            if (auto delta = clip->getChildByName("stat_delta")) shell::setLabelText(delta, std::to_string(change));
        clip->gotoAndPlay(Value("anim_start"));
    };
    // From 10 to 7 the loss animation shows "-3"; from 10 to 20 of 25 the gain shows "10"; from 10
    // to 25 of 25 the full animation plays without a number.
    if (change < 0) {
        play(loss, true);
    } else if (change > 0) {
        if (current != maximum) {
            play(gain, true);
        } else {
            play(full, false);
        }
    }
    return change;
}

int64_t XRPersistentUILayer::configureCurrencyLabel(const sg::NodePtr& label, const Value& data, const Value& prior) {
    // The first data has nothing to compare with, so there is no count and the caller sees no
    // change.
    if (prior.isNil()) return 0;
    const int64_t current = data["currentValue"].longValue();
    const int64_t before = prior.longValue();
    if (current != before) count(label, before, current, Value());
    return current - before;
}

void XRPersistentUILayer::configureExperienceLabel(const sg::NodePtr& label, const Value& xpData) {
    const int64_t diff = xpData["displayDiff"].longValue();
    // Counts the gain from 0 up to "displayDiff"; the text for each step is worked out from the
    // parameters. They are copied so that the running count keeps its own figures.
    if (diff != 0) count(label, 0, diff, xpData.copy());
}

// Applies one batch of player data to both bars. Labels are first set to the earlier value and
// then count to the new one, so priorValues_ may be replaced only at the end; storing the new
// values sooner would make every difference zero. The countdown switch is also started or stopped
// here.
void XRPersistentUILayer::identifierPersistentDataUpdate(const Value&, const Value& view) {
    // Before configuration the bars do not exist; the next entry sets everything.
    if (!shellConfigured_ || !view.isDictionary()) return;
    // A cached overlay is unlocked for the update and locked again after it.
    const bool cached = isUICached();
    if (cached) unlockUI();
    // Taken before the bars are refreshed, because the refresh replaces timers_. Comparing it with
    // anyNow below tells a first countdown from a continuing one.
    const bool anyBefore = timers_[0] || timers_[1] || timers_[2];
    // A bar the update leaves out keeps its data: it goes on showing its value
    // and its countdown goes on from that data.
    for (int i = 0; i < 3; ++i)
        if (view[kBars[i].dataKey].isDictionary()) barData_[i] = view[kBars[i].dataKey];
    cashData_ = view["cashData"];
    favorData_ = view["favorData"];
    expData_ = view["xpData"];
    showingStarterAchievements_ = view["show_starter_achievements"].boolValue();

    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // The |= operator evaluates its right side each time, so every bar is refreshed. A
        // short-circuiting || would skip the remaining bars after the first change.
        changed |= configureProgressButton(barButton(i), barData_[i], priorValues_[kBars[i].key], kBars[i].loss,
                                           kBars[i].gain, kBars[i].full, timers_[i]) != 0;
    }
    const bool anyNow = timers_[0] || timers_[1] || timers_[2];
    // A change brings the bars back to their values, so the player sees the count: the running
    // switch is stopped and, if countdowns were showing, switchTimers() flips the display back.
    // The block below then starts a full new interval.
    if (changed) {
        if (anyBefore) stopSwitch();
        if (showingTimers_) switchTimers();
    }
    // The switch runs while at least one bar counts down. The test on switchTimer_ prevents a
    // second repeating timer beside one that is still running.
    if (anyNow && (changed || !anyBefore) && !switchTimer_) {
        std::weak_ptr<XRPersistentUILayer> weak = sharedSelfAs<XRPersistentUILayer>();
        switchTimer_ = RunLoop::main().every(kSwitchSeconds, [weak] {
            if (auto self = weak.lock()) self->switchTimers();
        });
    }

    if (auto cash = text("currency|cash_txt"); cash && cashData_.isDictionary()) {
        Value prior = priorValues_["cash"];
        // The label starts from the earlier amount so the count has a visible start; on the first
        // data it shows the current amount at once.
        shell::setLabelText(cash, cashText((prior.isNil() ? cashData_["currentValue"] : prior).longValue()));
        const int64_t change = configureCurrencyLabel(cash, cashData_, prior);
        if (change != 0)
            if (auto anim = child(top(), change < 0 ? "currency|loss" : "currency|refill"))
                anim->gotoAndPlay(Value("anim_start"));
    }
    if (auto favor = text("currency|fp_txt"); favor && favorData_.isDictionary()) {
        Value prior = priorValues_["favor"];
        shell::setLabelText(favor, KTConstants::formatMoneyFromNumber(prior.isNil() ? favorData_["currentValue"] : prior));
        configureCurrencyLabel(favor, favorData_, prior);
    }
    // Kept for moreClick(), which sends the player's level along with its request.
    moreParams_ = Value::dictionary({{"playerLevel", view["player_level"]}});
    if (auto level = text("level_txt_clip|level_txt")) {
        std::string format = localized("comm_player_level_format_str", "LV%1$@");
        auto at = format.find("%1$@");
        if (at != std::string::npos) format.replace(at, 4, view["player_level"].stringValue());
        shell::setLabelText(level, format);
    }
    if (expData_.isDictionary()) {
        if (auto exp = text("exp_txt_clip|exp_txt")) {
            // The text begins at "displayPrior" and the count then carries it on; with a
            // "displayDiff" of 0 it simply stays there.
            shell::setLabelText(exp, expText(expData_["displayPrior"].longValue()));
            configureExperienceLabel(exp, expData_);
        }
        if (expData_["displayDiff"].longValue() != 0)
            if (auto highlight = child(top(), "progress_highlight")) highlight->gotoAndPlay(Value("anim_start"));
        if (auto progress = child(top(), "progress_bar|progress"))
            progress->setScaleX(static_cast<float>(expData_["currentBarProgress"].doubleValue()));
    }
    // The two buttons share the decision, so exactly one of them is set visible. pressHome() later
    // reads that visibility instead of keeping a flag of its own.
    const bool upgrade = view["upgrade_ready"].boolValue();
    if (auto anim = child(top(), "level_btn|level_anim")) anim->setVisible(upgrade);
    if (auto anim = child(top(), "home_btn|level_anim")) anim->setVisible(!upgrade);
    updateNewsBadge(view);
    updateMiniChat(view);
    if (cached) lockUI();
    setLieutenantImage(view["lt"]);
    if (!view["loadout_generals"].isNil())
        if (auto portrait = child(top(), "lieutenant")) {
            // Earlier listeners are removed first. Without that each update would add another, and
            // the press set up by setTopButtons() would also still fire.
            KTClipEvents::removeAllEventListeners(*portrait);
            KTClipEvents::attachEventListener(*portrait, "ON_CLICK", sharedSelfAs<XRPersistentUILayer>(),
                                              "showLTPopup:withParams:", view);
        }

    Value prior = Value::dictionary();
    const std::pair<const char*, const Value*> values[] = {{"energy", &barData_[0]}, {"stamina", &barData_[1]},
                                                           {"health", &barData_[2]}, {"cash", &cashData_},
                                                           {"favor", &favorData_}};
    for (const auto& [key, data] : values)
        if (!(*data)["currentValue"].isNil()) prior.setObjectForKey(Value(key), (*data)["currentValue"]);
    // The stored set is replaced as a whole, so a cash or favor value missing from this update is
    // forgotten.
    priorValues_ = prior;
}

// Writes one step of a running count. The label itself tells which format applies: cash, favor and
// experience are compared directly, and any other label is taken for a bar's value if its parent
// is a progress button.
void XRPersistentUILayer::rapidCountLabelUpdateValueWithParameters(XRRapidCountLabel* counter, int64_t value,
                                                                   const Value& parameters) {
    if (!counter || !counter->label()) return;
    const auto& label = counter->label();
    if (label == text("currency|cash_txt")) {
        shell::setLabelText(label, cashText(value));
    } else if (label == text("currency|fp_txt")) {
        shell::setLabelText(label, KTConstants::formatMoneyFromNumber(Value(value)));
    } else if (label == text("exp_txt_clip|exp_txt")) {
        // The experience still needed, wrapping at a level-up; in the data layer's
        // wrapping 64-bit arithmetic, so no reply can overflow it.
        const int64_t priorXp = parameters["displayPrior"].longValue();
        // With "displayPrior" 100 and a wrap of 500, a step of 30 shows 70 still needed. A step of
        // 150 passes the level: 100 - 150 wraps below zero, and adding 500 brings it to 450.
        uint64_t shown = static_cast<uint64_t>(priorXp) - static_cast<uint64_t>(value);
        if (priorXp < value) shown += static_cast<uint64_t>(parameters["displayWrapTo"].longValue());
        shell::setLabelText(label, expText(static_cast<int64_t>(shown)));
    } else if (auto button = std::dynamic_pointer_cast<XRProgressButton>(label->parentShared())) {
        if (!parameters["maxValue"].isNil()) button->setStatusTextWithCurrentValueMaxValue(Value(value), parameters["maxValue"]);
    }
}

void XRPersistentUILayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                          double) {
    // A timer that has run slightly past its end would give a negative time; it is shown as zero.
    if (label) label->setString("(" + KTConstants::returnFormattedTimeMSS(std::max(0.0, remaining)) + ")");
}

// Adds the point a finished countdown has earned without waiting for the server, then starts the
// next countdown. At 4 of 10 the value becomes 5, "ticker" returns to "fillTime" and "stat_time"
// to now. A bar already at its maximum stays there and plays no animation.
void XRPersistentUILayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    int bar = -1;
    for (int i = 0; i < 3; ++i)
        if (timers_[i].get() == timer) bar = i;
    // A timer that is no longer in timers_ has been replaced, so its late finish is logged and
    // must not add a point.
    if (bar < 0) {
        XR_LOG("Timer %@ does not match persistent UI data timers.", Value(static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))));
        return;
    }
    const Value& data = barData_[bar];
    const int64_t current = data["currentValue"].longValue();
    const int64_t maximum = data["maxValue"].longValue();
    const bool gain = current < maximum;
    const int64_t value = gain ? current + 1 : maximum;
    // Changes go into a copy, so the data received from the server is not altered for others that
    // still refer to it.
    Value next = data.copy();
    next.setObjectForKey(Value("currentValue"), Value(value));
    next.setObjectForKey(Value("ticker"), data["fillTime"]);
    next.setObjectForKey(Value("stat_time"), Value(secondsSince1970()));
    barData_[bar] = next;
    // Keep the finished timer alive until its own tick has returned.
    KTTimerPtr finished = timers_[bar];
    if (auto button = barButton(bar)) timers_[bar] = button->populateWithDictionaryAndTimerAndTimerDelegate(next, finished, this);
    // Keeps the comparison value in step with the local gain. Otherwise the next server update
    // would count and animate the same point again.
    priorValues_.setObjectForKey(Value(kBars[bar].key), Value(value));
    if (gain)
        if (auto anim = child(top(), kBars[bar].gain)) {
            if (auto delta = anim->getChildByName("stat_delta")) shell::setLabelText(delta, "1");
            anim->gotoAndPlay(Value("anim_start"));
        }
}

void XRPersistentUILayer::stopSwitch() {
    // Zero stands for no timer. Resetting the handle allows identifierPersistentDataUpdate() to
    // start a new switch.
    if (switchTimer_) RunLoop::main().cancel(switchTimer_);
    switchTimer_ = 0;
}

// Flips the bars between their value and their remaining time. Bars without a timer are passed
// over. If no timer is left, the switch stops itself and the state returns to showing values, so
// the next countdown starts from a known side.
void XRPersistentUILayer::switchTimers() {
    showingTimers_ = !showingTimers_;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!timers_[i]) continue;
        any = true;
        switchBar(i);
    }
    if (!any) {
        stopSwitch();
        showingTimers_ = false;
    }
}

void XRPersistentUILayer::switchBar(int bar) {
    auto button = barButton(bar);
    if (!button) return;
    auto time = button->timeText();
    auto status = button->statusText();
    for (const auto& text : {time, status})
        if (text) text->stopAllActions();
    const Value& data = barData_[bar];
    // A bar still filling fades one text in as the other fades out. A full bar has no remaining
    // time to alternate with, so its button is filled again from its data, which also decides what
    // becomes of the timer.
    if (data["currentValue"].longValue() < data["maxValue"].longValue()) {
        if (time) time->runAction(sg::FadeTo::create(0.25f, showingTimers_ ? 255 : 0));
        if (status) status->runAction(sg::FadeTo::create(0.25f, showingTimers_ ? 0 : 255));
    } else if (timers_[bar]) {
        timers_[bar] = button->populateWithDictionaryAndTimerAndTimerDelegate(data, timers_[bar], this);
    }
}

void XRPersistentUILayer::pressEnergy(const Value&) {
    // The request carries the bar's data, so a tap before the first player data does nothing.
    // pressHealth() sends no data and needs no such test.
    if (barData_[0].isNil()) return;
    requestWithSound("XREnergyPopup", barData_[0], "stamina_button_press");
}

void XRPersistentUILayer::pressStamina(const Value&) {
    if (barData_[1].isNil()) return;
    requestWithSound("XRStaminaPopup", barData_[1], "stamina_button_press");
}

void XRPersistentUILayer::pressHealth(const Value&) { requestWithSound("XRHealPopup", Value(), "stamina_button_press"); }

void XRPersistentUILayer::pressCurrency(const Value&) {
    showCurrencyQuickList();
    baseLayerPlaySound(this, "stamina_button_press");
}

void XRPersistentUILayer::pressLieutenant(const Value&) {
    requestWithSound("XRLieutenantsLayer", Value(), "stamina_button_press");
}

void XRPersistentUILayer::pressHome(const Value& clip) {
    auto anim = child(top(), "level_btn|level_anim");
    // While the level-up animation is visible a tap on the home button opens the stats popup, not
    // the profile.
    if (anim && anim->isVisible()) return pressLevelUp(clip);
    requestWithSound("XRProfileLayer",
                     Value::dictionary({{"money", "false"}, {"type", "all"}, {"target_pid", "0"}}), "click");
}

void XRPersistentUILayer::pressLevelUp(const Value&) {
    requestWithSound("XRStatsPopup", Value::dictionary({{"target_pid", "0"}}), "click");
}

void XRPersistentUILayer::pressTitle(const Value&) { scrollIntoPosition(); }

void XRPersistentUILayer::scrollIntoPosition() {
    if (auto holder = menuHolder()) KTScrollPane::scrollToOrigin(*holder);
}

// Screens give their height in unscaled points, so it is multiplied by the bars' scale: 500 at a
// scale of 2 becomes 1000. A height of 0 also turns rubber banding off, since there is nothing to
// scroll.
void XRPersistentUILayer::baseLayerSetScrollContentHeightAndGotoOrigin(KTLayerBase*, float height, bool gotoOrigin) {
    auto holder = menuHolder();
    if (!holder) return;
    holder->setScrollRubberBanding(height != 0);
    KTScrollPane::forceScrollContentSize(*holder, {320, height * barsScale()}, gotoOrigin);
}

void XRPersistentUILayer::baseLayerSetScrollViewRect(KTLayerBase*, sg::Rect rect) {
    if (auto holder = menuHolder()) holder->setScrollRect(rect);
}

namespace {
// The rows pair by position with kRequests in processCashPopupSelection(); an option inserted or
// moved here needs the same change there.
const std::pair<const char*, const char*> kCashOptions[] = {
    {"persistent_bank", "BANK"},
    {"persistent_properties", "PROPERTIES"},
    {"persistent_buy_weapons", "BUY WEAPONS"},
    {"persistent_buy_gear", "BUY GEAR"},
    {"persistent_buy_vehicles", "BUY TECH"},
};
}  // namespace

void XRPersistentUILayer::showCurrencyQuickList() {
    Value options = Value::array();
    for (const auto& [key, text] : kCashOptions) options.asArray()->append(Value(localized(key, text)));
    // The user data carries "XRCashPopup" through the popup. It returns as the identifier of the
    // "selectionData" reply, by which identifierSelectionCatcher() recognises a choice from this
    // list.
    baseLayerShowMultiselectPopupWithTitleDelegateUserData(
        this, options, Value(localized("persistent_cash_options", "CASH OPTIONS")),
        sharedSelfAs<XRPersistentUILayer>(), Value::dictionary({{"identifier", "XRCashPopup"}}));
}

void XRPersistentUILayer::identifierSelectionCatcher(const Value&, const Value& entry) {
    if (entry["identifier"].stringValue() == "XRCashPopup") processCashPopupSelection(entry);
}

// Turns the chosen line back into a request. The popup reports the visible text and not an index,
// so the text is compared with the same localized strings that built the list. Should two options
// be translated alike, the first one wins.
void XRPersistentUILayer::processCashPopupSelection(const Value& entry) {
    const Value selection = entry["selection"];
    if (!selection.isText()) return;
    static const char* const kRequests[] = {nullptr, "propertyData", "shopWeaponsSubpage", "shopGearSubpage",
                                            "shopTechSubpage"};
    for (size_t i = 0; i < std::size(kCashOptions); ++i) {
        if (selection.stringValue() != localized(kCashOptions[i].first, kCashOptions[i].second)) continue;
        if (!kRequests[i]) {
            // The bank is built here, without asking the server.
            if (auto bank = layerBaseFromIdentifierAndParams("XRBankPopup", Value())) setPopup(bank);
        } else {
            getSceneInformation(Value(kRequests[i]));
        }
        return;
    }
}

// ---- bottom bar ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* kNavSound = "main_news_favor_allies_more_button_press";

// Describes one main navigation button: its clip, its caption's key and fallback text, the frame
// where its shine starts, and the selector for a tap.
struct NavButton {
    const char* name;
    const char* key;
    const char* text;
    int shineFrame;
    const char* handler;
};
// The shine frames fall by three from one button to the next, 14 to 2, so the gleam passes along
// the row instead of flashing on every button together.
constexpr NavButton kNavButtons[] = {
    {"main_btn", "persistent_main", "MAIN", 14, "mainClick:params:"},
    {"news_btn", "persistent_news", "NEWS", 11, "newsClick:params:"},
    {"favor_btn", "persistent_favor", "CREDITS", 8, "favorClick:params:"},
    {"empire_btn", "persistent_allies", "AGENTS", 5, "empireClick:params:"},
    {"more_btn", "persistent_more", "MORE", 2, "moreClick:params:"},
};

}  // namespace

// Builds a child name from the clip's address, which keeps two menus in the holder apart even if
// they come from the same asset. Adding and removing must therefore use the same clip object.
std::string XRPersistentUILayer::subnavName(const KTMovieClip& menu) {
    char identity[32];
    std::snprintf(identity, sizeof identity, "%p", static_cast<const void*>(&menu));
    return std::string("subnav_contents_") + identity;
}

void XRPersistentUILayer::setBottomButtons() {
    auto self = sharedSelfAs<XRPersistentUILayer>();
    for (const auto& [name, handler] : {std::pair{"left_arrow_btn", "pressLeftArrow"}, std::pair{"right_arrow_btn", "pressRightArrow"}}) {
        auto arrow = child(bottom(), name);
        if (!arrow) continue;
        arrow->setGrayscale(true);
        KTClipEvents::attachEventListener(*arrow, "ON_CLICK", self, handler);
    }
    // The menus are set up before the arrows are refreshed, as the arrows' state depends on how
    // many menus there are.
    setSubnavs();
    setSubmenuArrows();
}

// Builds the main navigation menu, wires its buttons and makes it the single primary menu. If the
// asset or the holder is missing, nothing is wired and primaryMenus_ stays as it was.
void XRPersistentUILayer::setSubnavs() {
    primaryNav_ = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("subnav_main"));
    auto holder = subnavHolder();
    if (!primaryNav_ || !holder) return;
    auto self = sharedSelfAs<XRPersistentUILayer>();
    for (const NavButton& b : kNavButtons) {
        auto button = child(primaryNav_, b.name);
        if (!button) continue;
        if (auto text = button->getChildByNameSequence("btn|txt")) shell::setLabelText(text, localized(b.key, b.text));
        if (auto shine = child(button, "btn|fx|shiny")) shine->gotoAndPlay(Value(b.shineFrame));
        KTClipEvents::attachEventListener(*button, "ON_CLICK", self, b.handler);
    }
    // The help button is looked up only with the tablet assets; on a phone it gets neither text
    // nor listener.
    if (KTLibrary::useTabletAssets())
        if (auto help = child(primaryNav_, "help_btn")) {
            if (auto text = help->getChildByNameSequence("btn|txt"))
                shell::setLabelText(text, localized("persistent_help", "HELP"));
            KTClipEvents::attachEventListener(*help, "ON_CLICK", self, "helpClick:params:");
        }
    holder->addChildWithName(primaryNav_, subnavName(*primaryNav_));
    primaryNav_->gotoAndPlay(Value("enter_right"));
    primaryMenus_ = {primaryNav_};
    if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(child(bottom(), "subnav_swipe")))
        for (int direction : {KTSwipeClip::Left, KTSwipeClip::Right})
            swipe->addSwipeListenerWithTargetSelectorAndParams(direction, self, "swipeSubnav:params:", Value(direction));
}

// One index covers two lists. Values from 0 address secondary menus, and negative ones primary
// menus through the bitwise complement: -1 is primary 0 and -2 is primary 1. An index outside both
// lists gives null.
std::shared_ptr<KTMovieClip> XRPersistentUILayer::translateSubnavIndex(int index) const {
    if (index < 0) {
        const size_t i = static_cast<size_t>(~index);
        return i < primaryMenus_.size() ? primaryMenus_[i] : nullptr;
    }
    return static_cast<size_t>(index) < secondaryMenus_.size() ? secondaryMenus_[static_cast<size_t>(index)] : nullptr;
}

void XRPersistentUILayer::setCurrentSecondaryMenu(int index) {
    // Even without a move the arrows are refreshed, because the number of menus around the current
    // one may have changed.
    if (index == currentSecondaryMenu_) return setSubmenuArrows();
    auto old = translateSubnavIndex(currentSecondaryMenu_);
    auto next = translateSubnavIndex(index);
    // Checked before anything is altered, so an index without a menu leaves the present one on
    // display.
    if (!next) return;
    // The sign chooses the side: going from -1 to 0 gives 1, so the old menu leaves to the left
    // and the new one enters from the right.
    const int direction = index - currentSecondaryMenu_;
    currentSecondaryMenu_ = index;
    if (old) removeMenuWithDirection(old, direction);
    addMenuWithDirection(next, direction);
    setSubmenuArrows();
}

void XRPersistentUILayer::setSubmenuArrows() {
    // An arrow turns grey when the current menu is the last one on its side; the press handlers
    // apply the same limits.
    if (auto left = child(bottom(), "left_arrow_btn")) left->setGrayscale(currentSecondaryMenu_ == minSubnavIndex());
    if (auto right = child(bottom(), "right_arrow_btn")) right->setGrayscale(currentSecondaryMenu_ == maxSubnavIndex());
}

void XRPersistentUILayer::pressLeftArrow(const Value&) {
    auto top = std::dynamic_pointer_cast<XRPopupBase>(getHighestZOrderPopup());
    // Nothing moves at the left end, or while the topmost popup asks for a menu mode other than 0,
    // which keeps the navigation still under such a popup.
    if (currentSecondaryMenu_ <= minSubnavIndex() || (top && top->openMenuMode() != 0)) return;
    setCurrentSecondaryMenu(currentSecondaryMenu_ - 1);
    baseLayerPlaySound(this, "click");
}

void XRPersistentUILayer::pressRightArrow(const Value&) {
    auto top = std::dynamic_pointer_cast<XRPopupBase>(getHighestZOrderPopup());
    if (currentSecondaryMenu_ >= maxSubnavIndex() || (top && top->openMenuMode() != 0)) return;
    setCurrentSecondaryMenu(currentSecondaryMenu_ + 1);
    baseLayerPlaySound(this, "click");
}

void XRPersistentUILayer::swipeSubnav(const Value&, const Value& direction) {
    if (!direction.isNumber()) return;
    // The parameter is the direction registered in setSubnavs(): 1 steps to the previous menu and
    // 0 to the next. The arrow handlers are reused, so their limits and sound apply to swipes too.
    if (direction.intValue() == 1) {
        pressLeftArrow();
    } else if (direction.intValue() == 0) {
        pressRightArrow();
    }
}

void XRPersistentUILayer::setSubnavSwipesEnabled(bool on) {
    if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(child(bottom(), "subnav_swipe"))) swipe->swipesEnabled = on;
}

void XRPersistentUILayer::addMenuWithDirection(const std::shared_ptr<KTMovieClip>& menu, int direction) {
    auto holder = subnavHolder();
    if (!menu || !holder) return;
    // removeMenuWithDirection() turns touches off for the exit, so a returning menu has to have
    // them turned on again.
    menu->setMouseEnabled(true);
    menu->setMouseChildren(true);
    const std::string name = subnavName(*menu);
    // A menu may still be in the holder when it is asked for again; it is then replayed from its
    // entry and not added twice.
    if (!holder->getChildByName(name)) holder->addChildWithName(menu, name);
    menu->gotoAndPlay(Value(direction < 0 ? "enter_left" : "enter_right"));
}

// Plays the exit for a menu that is at rest and removes it when the exit ends. A positive
// direction sends it out to the left, a negative one to the right, so it moves along with the menu
// that replaces it.
void XRPersistentUILayer::removeMenuWithDirection(const std::shared_ptr<KTMovieClip>& menu, int direction) {
    auto holder = subnavHolder();
    if (!menu || !holder) return;
    const std::string name = subnavName(*menu);
    const int frame = menu->currentFrame();
    const int enteredRight = menu->getFrameIndexFromLabel("entered_right");
    const int enteredLeft = menu->getFrameIndexFromLabel("entered_left");
    // Resting only at a label it has: a menu without them (a single frame,
    // or no timeline) reports frame -1, as a missing label does.
    const bool resting = (enteredRight >= 0 && frame == enteredRight) || (enteredLeft >= 0 && frame == enteredLeft);
    const char* exited = direction < 0 ? "exited_right" : "exited_left";
    const int exitFrame = menu->getFrameIndexFromLabel(exited);
    if (!resting || exitFrame < 0) {
        // Still moving, or with no exit to play: it goes at once.
        holder->removeChildByName(name);
        return;
    }
    // Touches are refused during the exit, so a button sliding away cannot be tapped.
    menu->setMouseEnabled(false);
    menu->setMouseChildren(false);
    // The frame is passed as the parameter as well, since removeSubMenuAtFrame() needs it to
    // unregister the callback.
    menu->addCallbackToFrameWithTargetSelectorAndParams(Value(exitFrame), weakSelf(), "removeSubMenu:atFrame:",
                                                        Value(exitFrame));
    menu->gotoAndPlay(Value(direction < 0 ? "exit_right" : "exit_left"));
}

void XRPersistentUILayer::removeSubMenuAtFrame(const Value& clip, const Value& frame) {
    auto menu = std::dynamic_pointer_cast<KTMovieClip>(clip.asObject());
    if (!menu) return;
    // Unregistered before the clip leaves the holder; the same menu may be added again later, and
    // an old callback would remove it the next time it reached that frame.
    menu->removeCallbackFromFrameWithTargetAndSelector(frame, this, "removeSubMenu:atFrame:");
    if (auto holder = subnavHolder()) holder->removeChildByName(subnavName(*menu));
}

void XRPersistentUILayer::clearSubNav() {
    // The move back to the main menu must come before the list is cleared.
    // setCurrentSecondaryMenu() looks the old menu up in that list, and with the list empty it
    // would find nothing to take off the screen.
    if (currentSecondaryMenu_ >= 0) setCurrentSecondaryMenu(-1);
    secondaryMenus_.clear();
    secondaryMenusValue_ = Value();
    setSubmenuArrows();
}

void XRPersistentUILayer::baseLayerSetSecondaryMenus(KTLayerBase*, const Value& menus) {
    // Compares the array object, not its contents: the same array again changes nothing, while a
    // new array with equal menus is set up afresh.
    if (!menus.isNil() && menus.asArray() && menus.asArray() == secondaryMenusValue_.asArray()) return;
    auto list = menus.asArray();
    if (!list || list->empty()) return clearSubNav();
    // The shown secondary menu is taken off by hand before the lists change. The index is then
    // moved off 0, because setCurrentSecondaryMenu(0) below would otherwise take the new menu for
    // the one already showing and return early.
    if (!secondaryMenus_.empty()) {
        if (auto shown = translateSubnavIndex(currentSecondaryMenu_); shown && currentSecondaryMenu_ >= 0)
            removeMenuWithDirection(shown, 1);
        // An index that addresses no menu, so that nothing is removed twice.
        if (currentSecondaryMenu_ >= 0) currentSecondaryMenu_ = minSubnavIndex() - 1;
    }
    secondaryMenusValue_ = menus;
    secondaryMenus_.clear();
    for (const Value& m : *list)
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(m.asObject())) secondaryMenus_.push_back(clip);
    setCurrentSecondaryMenu(0);
}

void XRPersistentUILayer::highlightSubnavButtons(const std::string& identifier) {
    auto secondary = secondaryNav_;
    // Loaded once, on the first highlight, and kept for later calls.
    if (!secondary) secondary = secondaryNav_ = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("subnav_secondary"));
    const auto* table = subnavHighlights_.asDictionary().get();
    if (!table) return;
    // Every button in the table is visited, not just the matching one, because the unlit ones have
    // to be reset to a zero offset to lose an earlier highlight.
    for (const Value& name : table->allKeys()) {
        auto button = child(primaryNav_, name.stringValue());
        // The secondary menu is searched only when the main menu has no child of that name at all.
        if (!button && !(primaryNav_ && primaryNav_->getChildByName(name.stringValue())))
            button = child(secondary, name.stringValue());
        auto inner = child(button, "btn");
        if (!inner) continue;
        auto ids = subnavHighlights_[name.stringValue()].asArray();
        const bool lit = ids && ids->contains(Value(identifier));
        const sg::Color4B offset = lit ? sg::Color4B{70, 70, 90, 0} : sg::Color4B{0, 0, 0, 0};
        inner->setDefaultColorOffset(offset);
        inner->setColorOffset(offset);
    }
}

void XRPersistentUILayer::mainClick(const Value&, const Value&) { requestWithSound("XRHomeLayer", Value(), kNavSound); }
void XRPersistentUILayer::newsClick(const Value&, const Value&) { requestWithSound("XRNewsLayer", Value(), kNavSound); }
void XRPersistentUILayer::favorClick(const Value&, const Value&) {
    requestWithSound("XROracleLayer", Value(), kNavSound);
}
// Returns a reference to a replaceable function, so other code can supply the parameters that
// empireClick() sends. It is called at each tap; by default it gives an empty dictionary.
std::function<Value()>& XRPersistentUILayer::alliesButtonParams() {
    static std::function<Value()> params = [] { return Value::dictionary(); };
    return params;
}

void XRPersistentUILayer::empireClick(const Value&, const Value&) {
    requestWithSound("XRAlliesLayer", alliesButtonParams()(), kNavSound);
}
void XRPersistentUILayer::moreClick(const Value&, const Value&) { requestWithSound("XRMoreLayer", moreParams_, kNavSound); }
void XRPersistentUILayer::helpClick(const Value&, const Value&) {
    requestWithSound("XRSettingsHelpPopup", Value(), kNavSound);
}

// ---- popup callbacks ------------------------------------------------------------------------------------------

bool XRPersistentUILayer::performFirstOf(const Value& params, const char* action, const char* scene,
                                         const char* message, const Value& actionParams) {
    if (params[scene].isText()) {
        getSceneInformationWithParams(params[scene], actionParams);
    } else if (params[message].isText()) {
        handleReceivedDataForIdentifierPendingBack(actionParams, params[message].stringValue(), false);
    } else {
        (void)action;
        return false;
    }
    return true;
}

void XRPersistentUILayer::genericPopupConfirmWithParams(const LayerPtr& popup, const Value& params) {
    // The chat is closed before the confirmed action is looked at, so whatever the action opens
    // does not end up under it.
    if (params["close_chat"].boolValue()) {
        if (popup) closePopup(popup);
        closeChatPopup();
    }
    Value actionParams = params["close_params"].isDictionary() ? params["close_params"] : Value::dictionary();
    // An action has priority and ends the method: a scene, message or redirect in the same
    // parameters is then not followed.
    if (params["close_action"].isText()) {
        const std::string action = params["close_action"].stringValue();
        if (auto factory = dataFactory()) factory->submitUserActionWithParams(Value(action), actionParams);
        const bool recharge = action == "recharge_energy" || action == "recharge_stamina";
        baseLayerPlaySound(this, recharge ? "attack_button_press" : "click");
        return;
    }
    // The remaining choices are tried in a fixed order: scene, message, redirect, and last a step
    // back for the battle confirmation. One of them at most is carried out.
    if (!performFirstOf(params, "close_action", "close_scene", "close_message", actionParams)) {
        if (params["close_redirect"].isText()) {
            openRedirect(params["close_redirect"].stringValue());
        } else if (!params["battleExecuteBackConfirm"].isNil()) {
            pressBack();
        }
    }
    baseLayerPlaySound(this, "click");
}

void XRPersistentUILayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) {
    baseLayerPlayGenericClick(this);
}

void XRPersistentUILayer::loadingPopupTimeout(const Value& popup) {
    // The loading popup is closed before the message opens, so the message is not covered by it.
    if (auto layer = std::dynamic_pointer_cast<KTLayerBase>(popup.asObject())) closePopup(layer);
    baseLayerShowGenericPopup(this, Value::dictionary({{"message", localized("persistent_request_time_out", "Request timed out")}}));
}

void XRPersistentUILayer::baseLayerAssignScrollViewDelegate(KTLayerBase*, const ObjectPtr& delegate) {
    auto pane = menuHolder();
    if (!pane) return;
    pane->setScrollDelegate(delegate);
    // The pane is already on display when a delegate is assigned, so the delegate is told of its
    // appearance here, provided it has a handler for it.
    if (delegate && delegate->respondsTo("KTMovieClipWillAppear:"))
        delegate->perform("KTMovieClipWillAppear:", {Value(ObjectPtr(pane))});
}

void XRPersistentUILayer::unassignScrollViewDelegate(KTLayerBase*) {
    if (auto pane = menuHolder()) pane->setScrollDelegate(std::weak_ptr<Object>());
}

void XRPersistentUILayer::assignScrollViewDelegateByName(const Value& screen, const Value& delegate) {
    // Adapts a call made by selector, whose arguments arrive as values. An object that is no layer
    // becomes a null screen, which the called method accepts because it does not use it.
    baseLayerAssignScrollViewDelegate(dynamic_cast<KTLayerBase*>(screen.asObject().get()), delegate.asObject());
}

void XRPersistentUILayer::unassignScrollViewDelegateByName(const Value& screen) {
    unassignScrollViewDelegate(dynamic_cast<KTLayerBase*>(screen.asObject().get()));
}

bool XRPersistentUILayer::openRedirect(const std::string& url) {
    // The server sends forum and document pages; any other kind of address
    // (a file, another program's scheme) is not opened from a popup.
    const Url parsed = Url::parse(url);
    // An address that cannot be parsed leaves the scheme empty and is refused by the same test.
    const std::string scheme = parsed.isValid() ? parsed.scheme() : std::string();
    if (scheme != "http" && scheme != "https") {
        XR_LOG_WARNING("redirect %@ refused: only web pages are opened", url);
        return false;
    }
    return app::SystemServices::openURL(url);
}

void XRPersistentUILayer::genericPopupCancelWithParams(const LayerPtr&, const Value& params) {
    Value actionParams = params["cancel_params"].isDictionary() ? params["cancel_params"] : Value::dictionary();
    // As with confirming, an action excludes a scene or message; unlike confirming, cancelling
    // plays no sound here.
    if (params["cancel_action"].isText()) {
        if (auto factory = dataFactory()) factory->submitUserActionWithParams(params["cancel_action"], actionParams);
        return;
    }
    performFirstOf(params, "cancel_action", "cancel_scene", "cancel_message", actionParams);
}

void XRPersistentUILayer::selectionListDoneWithOptionsUserData(const LayerPtr&, const Value& selection,
                                                               const Value& userData) {
    // The choice is fed back as if a "selectionData" reply had arrived, and dataMap() routes it to
    // identifierSelectionCatcher(). The identifier comes first because an absent value ends the
    // dictionary: user data without one gives an empty entry.
    handleReceivedDataForIdentifierPendingBack(
        Value::dictionaryUntilAbsent(
            {{Value("identifier"), userData["identifier"]}, {Value("selection"), selection}, {Value("user_data"), userData}}),
        "selectionData", false);
}

void XRPersistentUILayer::selectionListClosePopup(const LayerPtr& popup) {
    baseLayerPlaySound(this, kBackSound);
    baseLayerSelectionListDone(this, popup);
}

void XRPersistentUILayer::multiselectDoneWithOptionsUserData(const LayerPtr& popup, const Value& selection,
                                                             const Value& userData) {
    // The choice is delivered first and the popup closed afterwards. Unlike the single selection
    // above, the entry leaves out the user data and passes on just its identifier.
    handleReceivedDataForIdentifierPendingBack(
        Value::dictionaryUntilAbsent({{Value("identifier"), userData["identifier"]}, {Value("selection"), selection}}),
        "selectionData", false);
    baseLayerSelectionListDone(this, popup);
}

void XRPersistentUILayer::multiselectDone(const LayerPtr& popup) { baseLayerSelectionListDone(this, popup); }

void XRPersistentUILayer::chatPopupSendMessageWithParams(const LayerPtr&, const Value& params) {
    // Works on a copy, so "action" is taken out of what is sent without changing the caller's
    // parameters.
    Value rest = params.copy();
    if (auto dictionary = rest.asDictionary()) dictionary->removeObjectForKey(Value("action"));
    if (auto factory = dataFactory()) factory->submitUserActionWithParams(params["action"], rest);
}

void XRPersistentUILayer::chatPopupSetDefaultWithName(const LayerPtr&, const Value& name) {
    if (auto factory = dataFactory())
        factory->submitUserActionWithParams(Value("set_preview_channel"), Value::dictionary({{"selection", name}}));
}

void XRPersistentUILayer::empireSettingsPopupQuitEmpire(const LayerPtr&) {
    // Leaving takes a confirmation. This layer is the popup's delegate, so a yes reaches
    // genericPopupConfirmWithParams(), which finds "close_action" and submits it; nothing is
    // submitted before that.
    baseLayerShowGenericPopupDelegate(
        this,
        Value::dictionary({{"close_action", "empire_quit_action"},
                           {"title", Value(localized("comm_are_you_sure", "Are you sure?"))},
                           {"message", Value(localized("persistent_leave_empire",
                                                       "Are you sure you want to leave this Alliance?"))},
                           {"show_buttons", Value(true)},
                           {"cancel_override", Value(localized("comm_no", "NO"))}}),
        sharedSelfAs<XRPersistentUILayer>());
}

void XRPersistentUILayer::empireSettingsPopupSelectedItemWithParams(const LayerPtr&, const Value& row) {
    if (auto factory = dataFactory()) factory->submitUserActionWithParams(Value("empire_settings_selected_item_action"), row);
}

void XRPersistentUILayer::empireSettingsPopupSelectedPendingRequestsWithParams(const LayerPtr&, const Value& row) {
    getSceneInformationWithParams(Value("XREmpirePendingRequestsPopup"), row);
}

void XRPersistentUILayer::empireSettingsPopupSelectedOpenRecruitmentWithParams(const LayerPtr& popup, const Value& row) {
    // This popup is opened directly by its name with the row as its data, whereas the neighbouring
    // settings entries request theirs through the factory.
    dontUseBaseLayerDontUseThisPopupIdWithParams(popup.get(), "XREmpireOpenRecruitmentSettingPopup", row);
}

void XRPersistentUILayer::empireSettingsPopupSelectedChangeBannerWithParams(const LayerPtr&, const Value& row) {
    getSceneInformationWithParams(Value("XREmpireChangeBannerPopup"), row);
}

void XRPersistentUILayer::empireSettingsPopupManageMembers(const LayerPtr&, const Value& row) {
    getSceneInformationWithParams(Value("XREmpireManagePopup"), row);
}

void XRPersistentUILayer::empireSettingsPopupPostNews(const LayerPtr&, const Value& params) {
    if (auto factory = dataFactory()) factory->submitUserActionWithParams(Value("empire_post_news_action"), params);
}

void XRPersistentUILayer::empireSettingsPopupSetDescription(const LayerPtr&, const Value& params) {
    if (auto factory = dataFactory()) factory->submitUserActionWithParams(Value("empire_set_description_action"), params);
}

void XRPersistentUILayer::empireSettingsPopupInvitePlayers(const LayerPtr&, const Value& params) {
    if (auto factory = dataFactory()) factory->submitUserActionWithParams(Value("empire_invite_player_action"), params);
}

void XRPersistentUILayer::empireSettingsPopupRefreshEmpire(const LayerPtr&) { getSceneInformation(Value("XREmpireLayer")); }

// ---- chat --------------------------------------------------------------------------------------------------

namespace {

// The chat popup's requests: operation → identifier, and the parameters it sends.
enum class ChatParams { None, Callers, SortByTime, Private, Profile };
// Describes one chat request: the selector that asks for it, the identifier requested, and how its
// parameters are made. A new kind of request takes a row here, and a new case in
// chatPopupRequest() if its parameters are built differently.
struct ChatRequest {
    const char* operation;
    const char* identifier;
    ChatParams params;
};
constexpr ChatRequest kChatRequests[] = {
    {"chatPopupGetDefaultData:", "chatDefaultData", ChatParams::None},
    {"chatPopupGetMainData:", "chatMainData", ChatParams::None},
    {"chatPopupGetEmpireData:", "chatEmpireData", ChatParams::None},
    {"chatPopupGetWarEmpireData:", "chatWarEmpireData", ChatParams::None},
    {"chatPopupGetWarLogData:", "chatWarLogData", ChatParams::None},
    {"chatPopupGetBossData:withParams:", "chatBossData", ChatParams::Callers},
    {"chatPopupGetBossFPSData:withParams:", "chatBossFPSData", ChatParams::Callers},
    {"chatPopupGetRoomListData:withParams:", "chatRoomListData", ChatParams::Callers},
    {"chatPopupGetRoomData:withParams:", "chatRoomContentsData", ChatParams::Callers},
    {"chatPopupGetWarData:withParams:", "chatWarData", ChatParams::Callers},
    {"chatPopupGetContactList:", "chatContactList", ChatParams::SortByTime},
    {"chatPopupGetMessageData:withParams:", "chatMessageData", ChatParams::SortByTime},
    {"chatPopupGetPrivateData:withParams:", "chatPrivateData", ChatParams::Private},
    {"chatPopupShowProfile:withParams:", "XRProfilePopup", ChatParams::Profile},
};

}  // namespace

// Serves the chat popup's requests from one table. An operation without a row is ignored. Contact
// and message requests send a fixed sort by time and drop what the caller passed.
void XRPersistentUILayer::chatPopupRequest(const std::string& operation, const Value& params) {
    for (const ChatRequest& r : kChatRequests) {
        if (operation != r.operation) continue;
        Value sent;
        switch (r.params) {
            case ChatParams::None: break;
            case ChatParams::Callers: sent = params; break;
            case ChatParams::SortByTime: sent = Value::dictionary({{"sort_type", "time"}}); break;
            case ChatParams::Private:
                // Without a "target_id" the dictionary ends before "reset" and is sent empty.
                sent = Value::dictionaryUntilAbsent({{Value("target_id"), params["target_id"]}, {Value("reset"), Value(true)}});
                break;
            case ChatParams::Profile:
                // The first absent value ends the dictionary.
                sent = Value::dictionaryUntilAbsent({{Value("id"), params["player_id"]}, {Value("from_chat"), Value(true)}});
                break;
        }
        getSceneInformationWithParams(Value(r.identifier), sent);
        return;
    }
}

void XRPersistentUILayer::chatPopupGenericMessageWithParams(const LayerPtr&, const Value& params) {
    baseLayerShowGenericPopup(this, params);
}

void XRPersistentUILayer::chatPopupOptionsWithParams(const LayerPtr&, const Value& params) {
    baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
        this, params["list"], params["title"], params["selection"], sharedSelfAs<XRPersistentUILayer>(),
        Value::dictionary({{"identifier", "default_chat"}}));
}

void XRPersistentUILayer::chatPopupJoinChannelWithName(const LayerPtr&, const Value& name) {
    if (chatConnection_) chatConnection_->subscribeToChannel(name.stringValue());
}

void XRPersistentUILayer::chatPopupLeaveChannelWithName(const LayerPtr&, const Value& name) {
    if (chatConnection_) chatConnection_->unsubscribeFromChannel(name.stringValue());
}

void XRPersistentUILayer::setPreviewChannel(const Value& channel) {
    // A channel that is no text is ignored, so the preview stays on the channel it had.
    if (chatConnection_ && channel.isText()) chatConnection_->setMiniChatChannel(channel.stringValue());
}

void XRPersistentUILayer::showChat(const Value& params) {
    Value shown = params;
    const std::string type = params["type"].stringValue();
    // For war and boss chats the parameters kept from the latest updates replace the caller's,
    // since those hold the channel to open.
    if (type == "war") shown = warChatParams_;
    if (type == "boss") shown = bossChatParams_;
    dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRChatPopup", shown);
}

void XRPersistentUILayer::miniChatPanelOpenChatWithParams(const Value&, const Value& params) {
    showChat(params);
    // The panel ignores taps while the chat is open; closeChatPopup() turns them on again.
    if (auto panel = miniChatPanel()) panel->setMouseEnabled(false);
}

void XRPersistentUILayer::setUpMiniChatPanel() {
    auto panel = miniChatPanel();
    if (!panel || !panel->respondsTo("initialize")) return;
    auto self = sharedSelfAs<XRPersistentUILayer>();
    // The delegate is set before "initialize" runs, so the panel already has it during its own
    // set-up.
    if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(panel)) delegated->setMovieClipDelegate(self);
    panel->perform("initialize", {});
    // Removed before it is attached, so that running the set-up again does not make one tap count
    // twice.
    KTClipEvents::removeEventListener(*panel, "ON_CLICK", this, "miniChatPanelPressed:params:");
    KTClipEvents::attachEventListener(*panel, "ON_CLICK", self, "miniChatPanelPressed:params:");
}

void XRPersistentUILayer::miniChatPanelPressed(const Value&, const Value&) {
    auto panel = miniChatPanel();
    if (!panel || !panel->respondsTo("pressHandler")) return;
    panel->perform("pressHandler", {});
    baseLayerPlaySound(this, "click");
}

void XRPersistentUILayer::pressExpandedChat() {
    auto panel = miniChatPanel();
    if (!panel || !panel->respondsTo("openToPreview")) return;
    panel->perform("openToPreview", {});
    // The panel is asked for its chat type and showChat() picks the parameters for it, so the full
    // chat opens on what the preview was showing.
    showChat(Value::dictionary({{"type", panel->perform("getChatType", {})}}));
}

void XRPersistentUILayer::setMiniChatTabsForScreen(const std::shared_ptr<KTLayerBase>& screen) {
    auto panel = miniChatPanel();
    auto game = std::dynamic_pointer_cast<XRLayerBase>(screen);
    // A screen that is no XRLayerBase has no tab settings to offer, so the panel keeps the tabs it
    // had.
    if (!panel || !game || !panel->respondsTo("hidePrimaryTab:")) return;
    panel->perform("hidePrimaryTab:", {Value(game->hidePrimaryChatTab())});
    panel->perform("setSecondaryTabEnabled:", {game->secondaryChatIdentifier()});
    panel->perform("hideChatPreviewContent", {});
}

void XRPersistentUILayer::closeChatPopup() {
    XRDataFactoryScene::closeChatPopup();
    if (auto panel = miniChatPanel()) panel->setMouseEnabled(true);
}

void XRPersistentUILayer::identifierBossChatPreviewUpdate(const Value&, const Value& data) {
    bossChatParams_ = Value::dictionaryUntilAbsent(
        {{Value("boss_chat_channel"), data["chat_preview_channel_boss"]}, {Value("type"), Value("boss")}});
    // An absent channel ends the dictionary before "type" is added. It is then rebuilt with a null
    // channel, so that the boss chat still opens as a boss chat.
    if (!bossChatParams_.hasKey("type"))
        bossChatParams_ = Value::dictionary({{"boss_chat_channel", Value::null()}, {"type", "boss"}});
    if (auto contents = child(miniChatPanel(), "mini_chat_contents"); contents && contents->respondsTo("populateBossChatPreview:withLoader:"))
        contents->perform("populateBossChatPreview:withLoader:", {data["chat_preview_boss"], Value(ObjectPtr(sharedSelfAs<XRPersistentUILayer>()))});
}

void XRPersistentUILayer::updateMiniChat(const Value& view) {
    if (auto contents = child(miniChatPanel(), "mini_chat_contents"))
        contents->populateWithDictionaryAndLoader(view, sharedSelfAs<XRPersistentUILayer>());
    setPreviewChannel(view["chat_preview_channel"]);
    // Without a war preview the stored parameters are emptied, so a war chat opened later does not
    // use the channel of an earlier war.
    warChatParams_ = view["chat_preview_war"].isNil()
                         ? Value()
                         : Value::dictionary({{"war_chat_channel", view["chat_preview_channel_war"]},
                                              {"war_chat_type", view["chat_preview_channel_type"]},
                                              {"type", "war"}});
}

// ---- toasts, badge, portrait, stamina selector ---------------------------------------------------------------

void XRPersistentUILayer::showToast(const Value& text) {
    auto toast = child(top(), "popup_achievement_complete");
    if (!toast) return;
    if (auto label = toast->getChildByNameSequence("text_wrapper|txt")) shell::setLabelText(label, text.stringValue());
    toast->gotoAndPlay(Value("slide_out"));
}

void XRPersistentUILayer::setAchivementControls() {
    auto tab = child(top(), "tab_achievements");
    if (!tab) return;
    // A tab that takes a delegate is given this layer, so that its own press handler can call
    // openAchievements() here.
    if (tab->respondsTo("setDelegate:")) tab->perform("setDelegate:", {Value(ObjectPtr(sharedSelfAs<XRPersistentUILayer>()))});
    KTClipEvents::attachEventListener(*tab, "ON_CLICK", sharedSelfAs<XRPersistentUILayer>(), "pressAchievementTab");
}

void XRPersistentUILayer::pressAchievementTab(const Value&) {
    // The tab's own press handler tells its delegate to open; a plain tab opens here.
    auto tab = child(top(), "tab_achievements");
    if (tab && tab->respondsTo("pressHandler")) {
        tab->perform("pressHandler", {});
    } else {
        openAchievements(Value(ObjectPtr(tab)));
    }
    baseLayerPlaySound(this, "click");
}

void XRPersistentUILayer::openAchievements(const Value&) {
    // Returns the tab to its first frame, which ends the "unlocked" animation begun when an
    // achievement or goal was reported.
    if (auto inner = child(top(), "tab_achievements|tab_achievements")) inner->gotoAndStop(Value(0));
    dontUseBaseLayerDontUseThisPopupIdWithParams(
        this, showingStarterAchievements_ ? "XRStarterAchievementLayer" : "XRAchievementLayer", Value());
}

void XRPersistentUILayer::achievementLayerOpened(const Value&) {
    // A pulled goals tab slides back once its popup is open.
    auto tab = child(top(), "tab_achievements");
    if (tab && tab->respondsTo("resetTab")) tab->perform("resetTab", {});
}

void XRPersistentUILayer::identifierAchievementUnlocked(const Value&, const Value& data) {
    if (auto tab = child(top(), "tab_achievements|tab_achievements")) tab->gotoAndPlay(Value("unlocked"));
    auto claimable = data["achievements_claimable"].asArray();
    // The first claimable achievement alone is named, even if several are waiting; an empty list
    // plays the tab's animation without a banner.
    if (claimable && !claimable->empty()) showToast(claimable->at(0)["name"]);
}

void XRPersistentUILayer::identifierStarterGoalCompleted(const Value&, const Value& data) {
    if (auto tab = child(top(), "tab_achievements|tab_achievements")) tab->gotoAndPlay(Value("unlocked"));
    showToast(data["name"]);
}

void XRPersistentUILayer::updateNewsBadge(const Value& view) {
    auto news = child(primaryNav_, "news_btn");
    if (!news) return;
    // The old badge goes and the bounds are recalculated before the button's size is read below;
    // otherwise the badge could count towards the size it is centred on. A null count ends the
    // method with no badge.
    news->removeChildByName("news_badge");
    news->fixBoundsUpwards();
    if (view["notification_news"].isNil()) return;
    auto badge = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("_assets/badge_notifications"));
    if (!badge) return;
    badge->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", view["notification_news"]}}),
                                           sharedSelfAs<XRPersistentUILayer>());
    const sg::Size size = news->contentSize();
    badge->setPosition({size.width / 2, size.height / 2});
    news->addChildWithNameZ(badge, "news_badge", news->zOrder() + 1);
}

// Replaces the hero picture and its star icon. Without a picture name it returns before clearing
// anything, so data that lacks the hero leaves the present portrait in place.
void XRPersistentUILayer::setLieutenantImage(const Value& hero) {
    const std::string image = hero["image_filename"].stringValue();
    auto portrait = child(top(), "lieutenant");
    if (image.empty() || !portrait) return;
    auto holder = child(portrait, "lieutenant_holder");
    auto icon = child(portrait, "icon_holder");
    for (const auto& h : {holder, icon})
        if (h) h->removeAllChildrenWithCleanup(true);
    if (icon && !hero["star"].isNil()) {
        char name[64];
        // The file number is one higher than the value received: a "star" of 2 loads
        // icon_star_3.png.
        std::snprintf(name, sizeof name, "common_graphics/icon_star_%d.png", static_cast<int>(hero["star"].longValue()) + 1);
        loadImageToHolderWithFilename(icon.get(), Value(name));
    }
    if (holder) loadImageToHolderWithFilename(holder.get(), Value(image));
}

void XRPersistentUILayer::showLTPopupWithParams(const Value& clip, const Value&) {
    // No loadout popup is shown from the portrait: it opens the hero screen.
    pressLieutenant(clip);
}

void XRPersistentUILayer::baseLayerSetStaminaTab(KTLayerBase* screen, const Value& tab) {
    auto selector = child(miniChatPanel(), "mini_chat_contents|stamina_selector");
    if (!selector) return;
    // "close" takes precedence over the other keys. The listeners go too, so a hidden selector
    // keeps no link to the screen that used it.
    if (tab.hasKey("close")) {
        KTClipEvents::removeAllEventListeners(*selector);
        selector->setVisible(false);
        return;
    }
    selector->setVisible(true);
    const std::string cost = tab.hasKey("cost") ? std::to_string(static_cast<int>(tab["cost"].longValue())) : std::string();
    if (tab.hasKey("cost"))
        if (auto text = selector->getChildByName("txt_stamina")) shell::setLabelText(text, cost);
    if (tab.hasKey("attacks") && screen) {
        auto target = std::static_pointer_cast<Object>(screen->shared_from_this());
        // The screen's earlier listener is removed first, so a tap fires once and carries the
        // latest "attacks" value.
        KTClipEvents::removeEventListener(*selector, "ON_CLICK", target.get(), "selectStamina:withParams:");
        KTClipEvents::attachEventListener(*selector, "ON_CLICK", target, "selectStamina:withParams:", tab["attacks"]);
    }
    if (tab["play"].stringValue() == "stamina_loss") {
        // The loss animation shows the cost read above, and an empty text if this call brought
        // none.
        if (auto delta = selector->getChildByNameSequence("stamina_loss|stat_delta")) shell::setLabelText(delta, cost);
        selector->gotoAndPlay(Value("stam_loss"));
    }
}
