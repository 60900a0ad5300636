/*
 * Sets up the fight screen, holds its attack panel back until the tier is ready, and routes server
 * replies to the parts they change. configureWithDictionary() stores the fight's values, wires
 * buttons and delegates, starts the tier set-up and schedules didLoadBossClips(), which polls
 * until it can finish the screen and then unschedules itself. Later replies come in through
 * dataMap(); attack and refresh replies share one path and are told apart by attacking_. onExit()
 * gives the shell its old scroll rectangle back and detaches the swipe and motion delegates.
 */
#include "game/combat/boss/XRBossFPSFightLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

// The strings in dataMap() and in the listen() calls repeat the ones registered here, so renaming
// a handler's string means changing it in both places.
XR_HANDLERS(XRBossFPSFightLayer, XR_HANDLER("identifier:attackResults:", identifierAttackResults),
            XR_HANDLER("identifier:refreshData:", identifierRefreshData),
            XR_HANDLER("identifier:getLeaders:", identifierGetLeaders), XR_HANDLER("identifier:getLog:", identifierGetLog),
            XR_HANDLER("identifier:joinResults:", identifierJoinResults),
            XR_HANDLER("identifier:collectResults:", identifierCollectResults),
            XR_HANDLER("identifier:outOfAmmo:", identifierOutOfAmmo),
            XR_HANDLER("identifier:playerHealed:", identifierPlayerHealed),
            XR_HANDLER("identifier:playerNeedsCollect:", identifierPlayerNeedsCollect),
            XR_HANDLER("identifier:bossChatPreview:", identifierBossChatPreview),
            XR_HANDLER("identifier:persistentDataUpdate:", identifierPersistentDataUpdate),
            XR_HANDLER("identifier:popupMessage:", identifierPopupMessage),
            XR_HANDLER("identifier:delayedPopupMessage:", identifierDelayedPopupMessage),
            XR_HANDLER("identifier:setupRepeatAttackSubnav:", identifierSetupRepeatAttackSubnav),
            XR_HANDLER("setupSubnav:withDictionary:", setupSubnavWithDictionary),
            XR_HANDLER("brawlerClick:withParams:", brawlerClickWithParams),
            XR_HANDLER("specopClick:withParams:", specopClickWithParams),
            XR_HANDLER("blasterClick:withParams:", blasterClickWithParams),
            XR_HANDLER("attackClick:withParams:", attackClickWithParams),
            XR_HANDLER("selectStamina:withParams:", selectStaminaWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("callToArmsClick:withParams:", callToArmsClickWithParams),
            XR_HANDLER("clickCollect:withParams:", clickCollectWithParams),
            XR_HANDLER("executeClick:withParams:", executeClickWithParams),
            XR_HANDLER("goBack:withParams:", goBackWithParams), XR_HANDLER("backgroundDidLoad:", backgroundDidLoad),
            XR_HANDLER("tierClipDidLoad:", tierClipDidLoad),
            XR_HANDLER("selectNewMinion:withParams:", selectNewMinionWithParams),
            XR_HANDLER("setSelectedTarget:withParams:", setSelectedTargetWithParams),
            XR_HANDLER("updateMinions:withParams:", updateMinionsWithParams),
            XR_HANDLER("selectLeaderboard:withParams:", selectLeaderboardWithParams),
            XR_HANDLER("selectLog:withParams:", selectLogWithParams),
            XR_HANDLER("showRewards:withParams:", showRewardsWithParams),
            XR_HANDLER("showHowToPlay:withParams:", showHowToPlayWithParams),
            XR_HANDLER("showPlayerProfile:withParams:", showPlayerProfileWithParams),
            XR_HANDLER("chargeCritIncrease:withNewCrit:", chargeCritIncreaseWithNewCrit),
            XR_HANDLER("playHitAnim:withParams:", playHitAnimWithParams),
            XR_HANDLER("removeHitAnim:withParams:", removeHitAnimWithParams),
            XR_HANDLER("animateBossHit:withParams:", animateBossHitWithParams),
            XR_HANDLER("removeAttackResultPopup:", removeAttackResultPopup),
            XR_HANDLER("removeTransitionPopup:", removeTransitionPopup),
            XR_HANDLER("playPastHealthDelay:", playPastHealthDelay), XR_HANDLER("showHealPopup", showHealPopup));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::listen;
using bossclips::setTextAt;
using bossclips::show;
using XRViewData::localized;

namespace {
// Each key is used to schedule a callback and later to unschedule it, so both calls must share the
// constant.
constexpr const char* kBarrierKey = "didLoadBossClips";
constexpr const char* kChargeKey = "tickChargeBar";

// A notice the server sends as a request's own reply keeps its keys under
// its identifier ({"boss_popup_message": {"msg": ...}}); one among the
// common results has them at the top.
Value noticeEntry(const Value& data, const char* identifier) {
    const Value entry = data[identifier];
    return entry.isDictionary() ? entry : data;
}
}  // namespace

// Community and event variants of a request lead to the same handler, so handlers that treat them
// differently must look at the data. The map is built once and shared by all instances.
const Value& XRBossFPSFightLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"boss_fight_attack", "identifier:attackResults:"},
        {"attack_event_boss", "identifier:attackResults:"},
        {"get_fps_boss_basic_data", "identifier:refreshData:"},
        {"get_community_boss_basic_data", "identifier:refreshData:"},
        {"force_reload_boss", "identifier:refreshData:"},
        {"get_community_boss_leaders", "identifier:getLeaders:"},
        {"get_event_boss_leaders", "identifier:getLeaders:"},
        {"get_community_boss_log", "identifier:getLog:"},
        {"get_event_boss_log", "identifier:getLog:"},
        {"join_community_boss", "identifier:joinResults:"},
        {"join_event_boss", "identifier:joinResults:"},
        {"boss_fight_collect_action", "identifier:collectResults:"},
        {"collect_event_boss", "identifier:collectResults:"},
        {"out_of_ammo", "identifier:outOfAmmo:"},
        {"heal_player", "identifier:playerHealed:"},
        {"XRLevelUpPopup", "identifier:playerHealed:"},
        {"boss_event_collect_popup", "identifier:playerNeedsCollect:"},
        {"boss_fps_chat", "identifier:bossChatPreview:"},
        {"boss_fps_event_chat", "identifier:bossChatPreview:"},
        {"playerData", "identifier:persistentDataUpdate:"},
        {"boss_popup_message", "identifier:popupMessage:"},
        {"boss_fps_delayed_reward_popup", "identifier:delayedPopupMessage:"},
        {"bossFightAttackData", "identifier:setupRepeatAttackSubnav:"},
    });
    return map;
}

bool XRBossFPSFightLayer::initWithDictionary(const Value& dictionary) {
    // These fields are set before the base initialiser runs, so whatever it triggers already finds
    // the available attacks and a leader page of -1.
    availAttacks_ = dictionary["available_attacks"];
    bossReturnPositions_ = Value::dictionary();
    leaderPage_ = -1;
    return initWithLinkageAndDictionary("menu_boss_fight_fps", dictionary);
}

XRBossFPSFightLayer::~XRBossFPSFightLayer() {
    weaponCallbackBlock_ = -1;
    bossLoadCount_ = bossLoadMax_ = 0;
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::weaponSelectorInterface() {
    return clipOf(getAssetForLinkName("popup_fps_nav"));
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::container() const { return clipAt(mV(), "boss_holder_container"); }

std::shared_ptr<XRBossFightHolder> XRBossFPSFightLayer::bossHolder() const {
    // The cast gives null both when the clip is missing and when it is of another class, so
    // callers test one result for both cases.
    return std::dynamic_pointer_cast<XRBossFightHolder>(clipAt(mV(), "boss_holder_container|boss_holder"));
}

std::shared_ptr<XRBossFPSFightHealthBar> XRBossFPSFightLayer::healthBar() const {
    return std::dynamic_pointer_cast<XRBossFPSFightHealthBar>(clipAt(mV(), "boss_holder_container|boss_health_bar"));
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::tierClip() const {
    auto holder = bossHolder();
    return holder ? clipOf(holder->getChildByName("boss_tier")) : nullptr;
}

std::shared_ptr<KTMovieClip> XRBossFPSFightLayer::backgroundHolder() const {
    return clipAt(mV(), "boss_holder_container|bg_holder|holder");
}

void XRBossFPSFightLayer::sendAction(const char* action, const Value& params) {
    // Without a factory the action is dropped silently; callers get no sign of it.
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRBossFPSFightLayer::fillHealthBar(const Value& fight, const Value& subBoss) {
    // The current timer goes in and the returned one is kept, so repeated fills can carry one
    // countdown on, and onExit() stops the timer the bar returned last.
    if (auto bar = healthBar())
        bossTimer_ = bar->populateWithDictionarySubBossDictionaryTimerAndLoader(fight, subBoss, bossTimer_, this);
}

// ---- set-up ------------------------------------------------------------------------------------

void XRBossFPSFightLayer::configureWithDictionary(const Value& d) {
    // Kept before the root check because didLoadBossClips() builds the attack panel from this
    // dictionary later, long after d has gone out of scope.
    serverDictionary_ = d;
    auto root = mV();
    if (!root) return;
    auto shell = baseDelegate();
    auto self = shared_from_this();

    // The panel's height moves the shell's scroll view up over the fight.
    float h = 0, y0 = 0;
    // This instance serves for measuring only and is local to the block. Without a selector, or
    // with bounds that stay invalid, h and y0 remain 0 and so does L.
    if (auto selector = weaponSelectorInterface()) {
        CGBBox box = kt::getBounds(selector.get());
        // Bounds may not have been worked out yet for a new clip, so they are derived from its
        // children before a second try.
        if (!box.valid()) {
            kt::updateBoundsFromChildren(selector.get());
            box = kt::getBounds(selector.get());
        }
        if (box.valid()) {
            h = box.max.y - box.min.y;
            y0 = box.min.y;
        }
    }
    // Falls back to 1 so that a zero x scale cannot cause a division by zero.
    const float ratio = kIpadScaleX != 0 ? kIpadScaleY / kIpadScaleX : 1.f;
    // With a box from y -50 to 150 and a ratio of 1, h is 200 and L is -50 - 200 = -250. The
    // rectangle below then starts at y -250 and is 250 high, so its height is positive only while
    // L is negative.
    const float L = (y0 - h) * ratio;

    auto pane = container();
    if (pane) pane->setScrollRubberBanding(true);
    auto shellScroll = shell ? shell->baseLayerGetScrollView(this) : nullptr;
    // Saved before the rectangle is changed below, because onExit() hands this value back to the
    // shell. It is an empty rectangle if there is no scroll view.
    oldScrollRect_ = shellScroll ? shellScroll->scrollRect() : sg::Rect{};
    if (shell) {
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, L, true);
        shell->baseLayerSetScrollViewRect(this, sg::Rect{{oldScrollRect_.origin.x, L}, {oldScrollRect_.size.width, -L}});
    }
    // Has to be known before the level text and the buttons are set up, as both branch on it.
    isEvent_ = d["is_event"].boolValue();

    for (const char* path : {"boss_holder_container|stagger_container|hero_icon_holder",
                             "boss_holder_container|stagger_container|progress_bar", "boss_holder_container|swipe_holder"})
        if (auto clip = clipAt(root, path)) clip->setTrackClipInFlowManager(true);
    show(clipAt(root, "boss_holder_container|stagger_container"), false);
    show(root->getChildByName("online_clip"), false);
    show(root->getChildByName("wpn_gradient"), false);

    playerAmmo_ = d["player_ammo"];
    playerSuperAmmo_ = d["player_super_ammo"];
    playerAmmoMax_ = d["player_ammo_max"];
    playerSuperAmmoMax_ = d["player_super_ammo_max"];
    bossId_ = d["boss_key"];
    ownerId_ = d["owner_id"];
    attackParams_ = d["attacks"];
    currLevel_ = d["curr_level"];
    selectedAtkType_ = d["class"].stringValue();

    // The bar receives a copy, which keeps serverDictionary_ apart from anything the bar does with
    // it. The empty second argument means no target is given yet.
    fillHealthBar(d.copy(), Value());
    if (isEvent_)
        setTextAt(pane, "boss_level|text", currLevel_.stringValue());
    else
        show(clipAt(pane, "boss_level"), false);
    if (d["low_health"].longValue() == 1) showLowHealth();
    setupOnlinePanel(d);

    if (auto logs = clipAt(pane, "menu_logs")) {
        // The leaderboard starts as the open tab: its "on" art shows and its button is hidden,
        // while the log shows its tappable button. identifierGetLog() reverses the two buttons.
        show(logs->getChildByName("leader_btn_on"), true);
        show(logs->getChildByName("leader_btn"), false);
        listen(clipOf(logs->getChildByName("leader_btn")), self, "selectLeaderboard:withParams:", d);
        const std::string leaders = localized("boss_leaderboard_caps", "LEADERBOARD");
        setTextAt(logs, "leader_btn|btn|txt", leaders);
        setTextAt(logs, "leader_btn_on|btn|txt", leaders);
        show(logs->getChildByName("log_btn"), true);
        show(logs->getChildByName("log_btn_on"), false);
        listen(clipOf(logs->getChildByName("log_btn")), self, "selectLog:withParams:", d);
        const std::string log = localized("boss_battle_log_caps", "BATTLE LOG");
        setTextAt(logs, "log_btn|btn|txt", log);
        setTextAt(logs, "log_btn_on|btn|txt", log);
    }
    // Goes to the same handler as the leaderboard button but sends page 0 instead of the fight's
    // dictionary.
    listen(clipOf(root->getChildByName("online_clip")), self, "selectLeaderboard:withParams:",
           Value::dictionary({{"page", 0}}));
    // An event fight opens the rewards from rewards_btn. Other fights open them from info_btn,
    // hide rewards_btn and get the button that calls for backup.
    if (isEvent_) {
        listen(clipAt(pane, "rewards_btn"), self, "showRewards:withParams:", d);
    } else {
        listen(clipAt(pane, "info_btn"), self, "showRewards:withParams:", d);
        show(clipAt(pane, "rewards_btn"), false);
        listen(clipAt(pane, "btn_cta"), self, "callToArmsClick:withParams:", d);
        setTextAt(pane, "btn_cta|txt_cta", localized("boss_call_backup_caps", "CALL BACKUP"));
    }
    listen(clipAt(pane, "stagger_container|progress_bar"), self, "showHowToPlay:withParams:");
    // The arrows' art may be a bare bitmap: hidden as a node, not as a clip.
    show(root->getChildByNameSequence("arrow_left|arrow"), false);
    show(root->getChildByNameSequence("arrow_right|arrow"), false);
    setupLeaders(d);

    auto holder = bossHolder();
    if (pane) {
        // The scroll view gets a weak reference, so it does not keep the screen alive.
        pane->setScrollDelegate(weakSelf());
        pane->setScrollEnabled(true);
    }
    if (holder) {
        // Scrolling is switched on for the outer pane and off for the holder inside it, so the two
        // do not compete for the same drag.
        holder->setScrollEnabled(false);
        holder->activateListeners();
        holder->setMotionDelegate(sharedSelfAs<XRBossFPSFightLayer>());
    }
    if (auto swipe = std::dynamic_pointer_cast<KTPanSwipeClip>(clipAt(pane, "swipe_holder")))
        swipe->setSwipeDelegate(sharedSelfAs<XRBossFPSFightLayer>());

    // Only the state "engage" counts as a running fight. The flag must be set before the barrier's
    // first check, which uses it to choose between the running and the finished layout.
    bossActive_ = d["state"].stringValue() == "engage";
    // The scheduled callbacks hold the screen weakly: they neither extend its life nor touch it
    // after it is gone.
    auto weak = weakSelfAs<XRBossFPSFightLayer>();
    schedule(kChargeKey, [weak](float) {
        if (auto screen = weak.lock()) screen->tickChargeBar();
    }, kChargeTickSeconds);
    challengeState_ = d["challenge"];
    // Both tier set-ups come before the barrier is scheduled. A check made while the two load
    // counters are still 0 would pass the count test at once.
    setupTierBackground(d);
    setupTierMinions(d);
    schedule(kBarrierKey, [weak](float) {
        if (auto screen = weak.lock()) screen->didLoadBossClips();
    });
    show(root->getChildByName("fps_holder"), false);
}

// Runs repeatedly until its conditions hold. Both early returns leave the callback scheduled, so
// the next call tries again.
void XRBossFPSFightLayer::didLoadBossClips() {
    // With one load counted out of two, 1 < 2 and the screen waits; at 2 of 2 it goes on.
    if (bossLoadCount_ < bossLoadMax_) return;
    // A running fight also waits for a chosen target. A finished fight needs none, and after a
    // failed tier clip none will be chosen, so neither waits here.
    if (selectedMinion_.isNil() && bossActive_ && !tierFailed_) return;
    if (bossActive_) {
        // The challenge is set up first and the charge bar second, since the latter is filled from
        // the challenge state.
        setupChallengeMode();
        setupChargeBarFromChallenge();
    } else {
        setBossDoneState();
    }
    setupSubnavWithDictionary(Value(), serverDictionary_);
    // Ends the polling, so the set-up above happens once for each time the barrier is scheduled.
    unschedule(kBarrierKey);
}

void XRBossFPSFightLayer::onExit() {
    auto& flow = KTUserFlow::userFlow();
    // Applied only when no flow is active, so leaving the screen does not replace a running one.
    if (flow && !flow->hasActiveFlow()) flow->applyFlow(Value::dictionary({{"removeDefinitionsOnNonFocusTap", 1}}));
    weaponCallbackBlock_ = -1;
    if (auto shell = baseDelegate()) {
        // Gives the shell back the scroll rectangle saved during set-up; otherwise the next layer
        // would inherit the fight's raised one.
        shell->baseLayerSetScrollViewRect(this, oldScrollRect_);
        shell->baseLayerGotoAndPlay(this, Value("return_to_standard_UI"));
        shell->baseLayerSetStaminaTab(this, Value::dictionary({{"close", true}}));
    }
    // The swipe clip and the holder are detached so that a late gesture or motion update cannot
    // reach a screen that is leaving. Motion updates stop before their delegate is cleared.
    if (auto swipe = std::dynamic_pointer_cast<KTPanSwipeClip>(clipAt(container(), "swipe_holder")))
        swipe->setSwipeDelegate(nullptr);
    if (auto holder = bossHolder()) {
        holder->stopMotionUpdates();
        holder->setMotionDelegate(nullptr);
    }
    // The barrier normally removes itself; this covers leaving before the tier was ready.
    unschedule(kBarrierKey);
    unschedule(kChargeKey);
    if (bossTimer_) bossTimer_->stop();
    // Called last, after the lines above have used the shell and the clips.
    XRLayerBase::onExit();
}

// ---- reply entries -----------------------------------------------------------------------------

void XRBossFPSFightLayer::identifierAttackResults(const Value&, const Value& data) {
    // Set before the shared handler runs, which gets the same arguments from a refresh and can
    // tell the two apart only by this flag.
    attacking_ = true;
    handleAttackResultsExecute(data, false);
}

void XRBossFPSFightLayer::identifierRefreshData(const Value&, const Value& data) {
    attacking_ = false;
    handleAttackResultsExecute(data, false);
}

void XRBossFPSFightLayer::identifierGetLeaders(const Value&, const Value& data) { setupLeaders(data); }

void XRBossFPSFightLayer::identifierGetLog(const Value& identifier, const Value& data) {
    auto logs = logsClip();
    auto holder = logs ? clipOf(logs->getChildByName("holder")) : nullptr;
    if (holder) {
        // Old rows are removed before new ones are laid out, so repeated log replies do not pile
        // up. The opacity is reset to full in case the holder had been faded.
        holder->removeAllChildrenWithCleanup(true);
        holder->setOpacity(255);
    }
    if (logs) {
        show(logs->getChildByName("leader_btn"), true);
        show(logs->getChildByName("log_btn"), false);
    }
    // The entries come under the reply's own identifier.
    const Value own = data[identifier.stringValue()];
    // Entries at the top of the reply are used when nothing is nested under the identifier.
    layoutLogEntries(own.isDictionary() ? own["log_entries"] : data["log_entries"]);
}

void XRBossFPSFightLayer::identifierJoinResults(const Value&, const Value& data) {
    // Joining replaces the attack parameters and the player's class before the panel is rebuilt,
    // so the panel does not work from the values set earlier.
    attackParams_ = data["attack_params"];
    playerClass_ = data["class"];
    setupSubnavWithDictionary(Value(), data);
    updateMinionsWithParams(Value(), data);
    // The new level is announced for event fights alone.
    if (data["is_event"].boolValue()) showTransitionPopup(data["curr_level"]);
}

void XRBossFPSFightLayer::identifierCollectResults(const Value&, const Value& data) {
    if (auto shell = baseDelegate()) shell->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRRewardPopup", data);
}

void XRBossFPSFightLayer::identifierOutOfAmmo(const Value&, const Value& reply) {
    const Value data = noticeEntry(reply, "out_of_ammo");
    showOutOfAmmo(data["msg"]);
    // A notice without curr_tier carries no tier data, so it shows its message and leaves the
    // targets as they are.
    if (!data["curr_tier"].isNil()) updateMinionsWithParams(Value(), data);
}

void XRBossFPSFightLayer::identifierPlayerHealed(const Value&, const Value& data) {
    // The limit itself is not enough: 10 health leaves the warning up and 11 clears it. A reply
    // without health changes nothing, which matters because level-up data arrives here too.
    if (!data["health"].isNil() && data["health"].longValue() > kHealedAbove) clearLowHealth();
}

void XRBossFPSFightLayer::identifierPlayerNeedsCollect(const Value&, const Value& reply) {
    const Value data = noticeEntry(reply, "boss_event_collect_popup");
    // The reply replaces the panel's content as well as giving the message, so the panel is
    // rebuilt before the popup appears.
    setupSubnavWithDictionary(Value(), data);
    showPopupMessage(data["msg"]);
}

void XRBossFPSFightLayer::identifierBossChatPreview(const Value&, const Value& data) {
    bossChatParams_ = Value::dictionaryUntilAbsent(
        {{"boss_chat_channel", data["chat_preview_channel_boss"]}, {"type", "boss_fps"}});
    // The preview goes to the mini chat panel of a weapon selector (its
    // contents are the chat's own class, reached by its handler's name).
    auto selector = weaponSelectorInterface();
    auto contents = selector ? selector->getChildByNameSequence("mini_chat|mini_chat_contents") : nullptr;
    // The handler is looked up by name because the concrete class is not known here; contents that
    // lack it are skipped.
    if (contents && contents->respondsTo("populateBossChatPreview:withLoader:"))
        contents->perform("populateBossChatPreview:withLoader:",
                          {data["chat_preview_boss"], Value(ObjectPtr(sharedSelfAs<XRBossFPSFightLayer>()))});
}

void XRBossFPSFightLayer::identifierPersistentDataUpdate(const Value&, const Value& data) {
    const Value low = data["low_health"];
    // A missing low_health says nothing about the player, so only an explicit false value clears
    // the warning. A true value does not raise it here.
    if (!low.isNil() && !low.boolValue()) clearLowHealth();
    // The player's data goes on to a weapon selector's mini chat panel.
    auto selector = weaponSelectorInterface();
    if (auto contents = selector ? clipOf(selector->getChildByNameSequence("mini_chat|mini_chat_contents")) : nullptr)
        contents->populateWithDictionaryAndLoader(data, sharedSelfAs<XRBossFPSFightLayer>());
}

void XRBossFPSFightLayer::identifierPopupMessage(const Value&, const Value& reply) {
    const Value data = noticeEntry(reply, "boss_popup_message");
    showPopupMessage(data["msg"]);
    if (!data["curr_tier"].isNil()) updateMinionsWithParams(Value(), data);
}

void XRBossFPSFightLayer::identifierDelayedPopupMessage(const Value&, const Value& data) {
    // Only stores the data; nothing is shown on arrival, and a second message replaces the first.
    rewardPopupData_ = data;
}
