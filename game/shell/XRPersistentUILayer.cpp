#include "game/shell/XRPersistentUILayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/shell/KTGameKit.h"
#include "game/shell/SceneManager.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRNUVOClient.h"
#include "game/shell/XRShellValues.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "sound/bridge/XRSoundBridge.h"

XR_HANDLERS(XRPersistentUILayer, XR_HANDLER("identifier:persistentDataUpdate:", identifierPersistentDataUpdate),
            XR_HANDLER("identifier:logout:", identifierLogout),
            XR_HANDLER("identifier:losingFocus:", identifierLosingFocus),
            XR_HANDLER("identifier:doJob:", identifierDoJob),
            XR_HANDLER("identifier:achievementClaimed:", identifierAchievementClaimed),
            XR_HANDLER("identifier:handleSoundResponse:", identifierHandleSoundResponse),
            XR_HANDLER("pressBack:", pressBackButton), XR_HANDLER("mainClick:params:", mainClick),
            XR_HANDLER("moreClick:params:", moreClick));

namespace {

std::string localized(const char* key, const char* fallback) {
    auto strings = XRLocalizeDataFactory::sharedLocalizeDataFactory();
    return strings ? strings->getLocalizedStringForKeyWithDefaultString(key, fallback) : std::string(fallback);
}

// The bars' vertical scale: the tablet ratio of the layouts, 1 on a phone.
float barsScale() { return kIpadScaleRatio; }

std::string backIdentifierOf(KTLayerBase* screen) {
    if (!screen) return {};
    KTLayerBase* description = screen->backStack();
    return description && description->layerGoesOnBack() ? description->layerGetBackIdentifier() : std::string();
}

}  // namespace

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
    });
    return map;
}

// ---- start --------------------------------------------------------------------------------------------

bool XRPersistentUILayer::initWithDataFactory(const std::shared_ptr<KTDataFactoryProtocol>& factory) {
    if (!initWithDataFactoryLibraryNameLinkageAndParams(factory, XRLayerBase::graphicsShortUrl() + libraryName(),
                                                        "XR_persistent_UI", Value())) {
        return false;
    }
    backStack_.clear();
    setTopLevel(true);
    menuMode_ = 0;
    if (thePopupQueue()) thePopupQueue()->addIdentifiersForQueue(resultQueueOrder(), kResultQueue);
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

std::shared_ptr<KTMovieClip> XRPersistentUILayer::child(const std::shared_ptr<KTMovieClip>& parent,
                                                        std::string_view path) const {
    return parent ? std::dynamic_pointer_cast<KTMovieClip>(parent->getChildByNameSequence(path)) : nullptr;
}

std::shared_ptr<XRUserInterface> XRPersistentUILayer::userInterface() const {
    return std::dynamic_pointer_cast<XRUserInterface>(mV());
}
std::shared_ptr<KTMovieClip> XRPersistentUILayer::top() const { return child(mV(), "top"); }
std::shared_ptr<KTMovieClip> XRPersistentUILayer::bottom() const { return child(mV(), "bottom"); }
std::shared_ptr<XRSceneHolder> XRPersistentUILayer::menuHolder() const {
    return mV() ? std::dynamic_pointer_cast<XRSceneHolder>(mV()->getChildByName("menu_holder")) : nullptr;
}

void XRPersistentUILayer::configure() {
    XRDataFactoryScene::configure();
    if (auto holder = menuHolder()) holder->setScrollTouch(true);
    if (auto title = child(top(), "menu_title")) shell::setLabelText(title, "");
    auto self = sharedSelfAs<XRPersistentUILayer>();
    if (auto ui = userInterface()) ui->activateListeners(self);
    if (auto back = child(top(), "back_btn")) KTClipEvents::attachEventListener(*back, "ON_CLICK", self, "pressBack:");
    shellConfigured_ = true;
    if (auto factory = std::dynamic_pointer_cast<XRServerDataFactory>(dataFactory())) {
        factory->initialScene();
    } else if (auto other = dataFactory()) {
        other->getInformationForIdentifierWithParams(Value("XRHomeLayer"), Value());
    }
    if (auto client = XRNUVOClient::client()) client->sendEventWithParams("NUVOEvent_getPlayerCertificate", Value());
}

void XRPersistentUILayer::dataFactoryMovedToForeground(KTDataFactoryProtocol* factory) {
    XRDataFactoryScene::dataFactoryMovedToForeground(factory);
    startMusic();
}

void XRPersistentUILayer::startMusic() {
    auto* replaces = dynamic_cast<KTReplacesMusic*>(getCurrentScene().get());
    if (replaces) {
        baseLayerChangeMusicSoundEffect(this, replaces->musicForReplacement(), replaces->soundEffectForTransition());
    } else {
        baseLayerChangeMusicSoundEffect(this, kDefaultMusic, kDefaultMusicEffect);
    }
}

// ---- data map -------------------------------------------------------------------------------------------

void XRPersistentUILayer::identifierPersistentDataUpdate(const Value&, const Value& data) {
    // Before configuration the bars do not exist; the next entry sets everything.
    if (!shellConfigured_ || !data.isDictionary()) return;
    energyData_ = data["energyData"];
    staminaData_ = data["staminaData"];
    healthData_ = data["healthData"];
    cashData_ = data["cashData"];
    favorData_ = data["favorData"];
    expData_ = data["xpData"];
    showingStarterAchievements_ = data["show_starter_achievements"].boolValue();
    if (!data["player_level"].isNil()) moreParams_ = Value::dictionary({{"playerLevel", data["player_level"]}});
}

void XRPersistentUILayer::identifierLogout(const Value&, const Value&) {
    if (auto factory = std::dynamic_pointer_cast<KTServerDataFactory>(dataFactory())) factory->logout();
}

void XRPersistentUILayer::identifierLosingFocus(const Value&, const Value&) {
    if (auto screen = getCurrentScene()) screen->losingFocus();
    if (auto popup = getHighestZOrderPopup()) popup->losingFocus();
}

void XRPersistentUILayer::identifierDoJob(const Value&, const Value& data) {
    Value done = data.isDictionary() ? data["quests_done"] : Value();
    if (done.isNil()) return;
    if (auto kit = KTGameKit::gameKit()) kit->updateScoreOnLeaderboard(done.longValue(), "jobs_leaderboard");
}

void XRPersistentUILayer::identifierAchievementClaimed(const Value&, const Value& data) {
    Value collected = data.isDictionary() ? data["achievements_collected"] : Value();
    if (collected.isNil()) return;
    if (auto kit = KTGameKit::gameKit()) kit->updateScoreOnLeaderboard(collected.longValue(), "achievement_leaderboard");
}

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

void XRPersistentUILayer::baseLayerHideUI(KTLayerBase*) {
    if (mV()) mV()->setVisible(false);
}

void XRPersistentUILayer::baseLayerShowUI(KTLayerBase*) {
    if (mV()) mV()->setVisible(true);
}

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
            if (standard >= 0 && bar->currentFrame() > standard) bar->gotoAndPlay(Value(state));
        } else {
            bar->gotoAndPlay(Value(state));
        }
    }
}

void XRPersistentUILayer::setSceneWithIdentifier(const LayerPtr& screen, const std::string& identifier) {
    auto holder = menuHolder();
    if (!screen || !holder) return;
    holder->setTrackClipInFlowManager(true);
    LayerPtr old = getCurrentScene();
    const bool newMusic = dynamic_cast<KTReplacesMusic*>(screen.get()) != nullptr;
    const bool oldMusic = dynamic_cast<KTReplacesMusic*>(old.get()) != nullptr;
    if (old) old->losingFocus();
    screen->setScaleY(barsScale());
    if (auto game = std::dynamic_pointer_cast<XRLayerBase>(screen)) {
        game->addToContainer(holder);
    } else {
        holder->setScene(screen);
    }
    highlightedFor_ = identifier;
    auto game = std::dynamic_pointer_cast<XRLayerBase>(screen);
    if (auto ui = userInterface()) ui->setMultiTouchBehaviorEnabled(game ? game->enableReticleMultitouchBehavior() : true);
    applyBarState(game ? game->persistentUIState() : std::string("standard_UI"));
    setSecondaryMenusFromStack();
    setPopupModeFromStack();
    if (newMusic || oldMusic) startMusic();
}

void XRPersistentUILayer::getSceneInformationWithParams(const Value& identifier, const Value& params) {
    if (auto factory = dataFactory()) factory->getInformationForIdentifierWithParams(identifier, params);
}

void XRPersistentUILayer::addToBackStack(const LayerPtr& screen) {
    if (!screen) return;
    KTLayerBase* description = screen->backStack();
    if (!description || !description->layerGoesOnBack()) return;
    const std::string identifier = description->layerGetBackIdentifier();
    Value entry = Value::dictionary({{"identifier", Value(identifier)}});
    Value params = description->layerGetBackParams();
    if (!params.isNil()) entry = Value::dictionary({{"identifier", Value(identifier)}, {"backParams", params}});
    const std::string topIdentifier = backStack_.empty() ? std::string() : backStack_.back()["identifier"].stringValue();
    if (!backStack_.empty() && description->shouldReplaceOnBack(topIdentifier)) {
        backStack_.back() = entry;
    } else if (backStack_.empty() || topIdentifier != identifier) {
        backStack_.push_back(entry);
    }
}

bool XRPersistentUILayer::pressBack() {
    const std::string current = backIdentifierOf(getCurrentScene().get());
    if (backStack_.empty()) return false;
    while (!current.empty() && backStack_.back()["identifier"].stringValue() == current) {
        backStack_.pop_back();
        if (backStack_.empty()) return false;
    }
    Value entry = backStack_.back();
    Value params = entry["backParams"];
    if (params.isNil()) params = Value::dictionary({{"from_back", Value(true)}});
    XRDataFactoryScene::pressBack();
    getSceneInformationWithParams(entry["identifier"], params);
    backStack_.pop_back();
    return true;
}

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
    if (game && game->pressBackCustom()) {
        popFromBackStack();
    } else {
        pressBack();
    }
}

void XRPersistentUILayer::pressBackButton(const Value&) {
    if (pressBack()) baseLayerPlaySound(this, kBackSound);
}

void XRPersistentUILayer::dontUseBaseLayerDontUseThisSceneIdWithParams(KTLayerBase*, const std::string& identifier,
                                                                       const Value& params) {
    LayerPtr screen = layerBaseFromIdentifierAndParams(identifier, params);
    if (!screen || screen->isPopup()) {
        XR_LOG_WARNING("no screen class named %@", Value(identifier));
        return;
    }
    addToBackStack(getCurrentScene());
    setSceneWithIdentifier(screen, identifier);
}

void XRPersistentUILayer::dontUseBaseLayerDontUseThisPopupIdWithParams(KTLayerBase* screen,
                                                                       const std::string& identifier,
                                                                       const Value& params) {
    dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(screen, identifier, params,
                                                             sharedSelfAs<XRPersistentUILayer>());
}

void XRPersistentUILayer::dontUseBaseLayerDontUseThisPopupIdWithParamsAndDelegate(KTLayerBase*,
                                                                                   const std::string& identifier,
                                                                                   const Value& params,
                                                                                   const ObjectPtr& delegate) {
    auto owner = std::dynamic_pointer_cast<KTLayerBaseDelegate>(delegate);
    LayerPtr popup = layerBaseFromIdentifierAndParamsAndDelegate(
        identifier, params,
        owner ? std::weak_ptr<KTLayerBaseDelegate>(owner)
              : std::weak_ptr<KTLayerBaseDelegate>(sharedSelfAs<XRPersistentUILayer>()));
    if (!popup) return;
    if (delegate && !owner) popup->setPopupDelegate(delegate);
    setPopup(popup);
}

void XRPersistentUILayer::empireSettingsPopupPlayerHasQuitEmpire(const LayerPtr& popup) {
    if (popup) closePopup(popup);
    for (const char* gone : {"XREmpireLayer", "empireBattleHomeData", "XREmpireBattleWarLayer"}) {
        backStack_.erase(std::remove_if(backStack_.begin(), backStack_.end(),
                                        [gone](const Value& e) { return e["identifier"].stringValue() == gone; }),
                         backStack_.end());
    }
    mainClick(Value(), Value());
}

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
    if (auto label = child(top(), "menu_title")) shell::setLabelText(label, title);
}

// ---- bottom bar ---------------------------------------------------------------------------------------------

void XRPersistentUILayer::requestWithSound(const char* identifier, const Value& params, const char* sound) {
    baseLayerPlaySound(this, sound);
    getSceneInformationWithParams(Value(identifier), params);
}

void XRPersistentUILayer::mainClick(const Value&, const Value&) {
    requestWithSound("XRHomeLayer", Value(), "main_news_favor_allies_more_button_press");
}

void XRPersistentUILayer::moreClick(const Value&, const Value&) {
    requestWithSound("XRMoreLayer", moreParams_, "main_news_favor_allies_more_button_press");
}
