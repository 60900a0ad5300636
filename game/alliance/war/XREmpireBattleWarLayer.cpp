/*
 * Drives the alliance war screen from one view dictionary: configureWithDictionary reads it, picks
 * the join, battle or aftermath phase, and fills the interface, timers and battlefield from it.
 * Replies to its requests come back through the handlers named in dataMap, and a refresh or join
 * reply runs the same configure again, so that method has to bear repeated calls. The flags wired_
 * and joining_ keep one-time set-up and the leaving of the join phase from being repeated. Four
 * countdowns report to this one object, which tells them apart by comparing pointers. Leaving the
 * screen stops the timers, the chat-follow schedule and the battlefield notifications.
 */
#include "game/alliance/war/XREmpireBattleWarLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRPersistentUILayer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"

// The strings in dataMap, observeBattlefield and the listen calls that target this screen are
// looked up by these names, so a renamed selector has to change in both places.
XR_HANDLERS(XREmpireBattleWarLayer, XR_HANDLER("pressJoinBattle:withParams:", pressJoinBattleWithParams),
            XR_HANDLER("pressCollect:withParams:", pressCollectWithParams), XR_HANDLER("pressRefresh", pressRefresh),
            XR_HANDLER("pressMVPChatSlot:withParams:", pressMVPChatSlotWithParams),
            XR_HANDLER("identifier:playerCollected:", identifierPlayerCollected),
            XR_HANDLER("identifier:handleRefresh:", identifierHandleRefresh),
            XR_HANDLER("identifier:updatePersistent:", identifierUpdatePersistent),
            XR_HANDLER("identifier:handleNukeLaunch:", identifierHandleNukeLaunch),
            XR_HANDLER("handleBuildingClick:", handleBuildingClick), XR_HANDLER("handleMVPButtonClick:", handleMVPButtonClick),
            XR_HANDLER("handleChatClick:", handleChatClick), XR_HANDLER("handleLaunchNuke:", handleLaunchNuke),
            XR_HANDLER("miniChatPanel:openChatWithParams:", miniChatPanelOpenChatWithParams),
            XR_HANDLER("finishPan", finishPan));

using namespace war;

namespace {

// Shared by schedule and unschedule; onExit stops the chat follow by this same key.
constexpr const char* kFollowKey = "chatFollow";

// Gives a zero size for a null node or a box that isn't valid, so callers can do arithmetic on the
// result without a test.
sg::Size boxSize(sg::Node* node) {
    if (!node) return {0, 0};
    const CGBBox box = kt::getBounds(node);
    if (!box.valid()) return {0, 0};
    return {box.max.x - box.min.x, box.max.y - box.min.y};
}

}  // namespace

// The two sides are filled by the same loop: own_data goes to the player's clip and enemy_data to
// the other. A side whose clip is missing is skipped and the rest is still filled.
void XREmpireBattleJoinPopupContents::populateWithDictionaryAndLoader(const Value& status, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(status, loader);
    const std::pair<const char*, const char*> sides[] = {{"text_your_empire", "own_data"}, {"text_enemy_empire", "enemy_data"}};
    for (const auto& [clip, key] : sides) {
        auto side = clipOf(getChildByName(clip));
        if (!side) continue;
        setTextLabel(side->getChildByName("name_txt"), XRViewData::upperCase(textOf(status[key]["name"])));
        setTextLabel(side->getChildByName("info_txt"), textOf(status[key]["record"]));
    }
    setTextLabel(getChildByName("cost_txt"), format("battle_join_cost", "COST: %1$@ STAMINA", {Value(textOf(status["cost"]))}));
}

// ---- set-up -------------------------------------------------------------------------------------

XREmpireBattleWarLayer::~XREmpireBattleWarLayer() {
    // Both registries are given this object as a bare pointer, so its entries have to go before
    // the memory does.
    NotificationCenter::defaultCenter().removeObserver(this);
    cancelPerforms(this);
}

const Value& XREmpireBattleWarLayer::dataMap() const {
    // Built once and shared by every instance. The opt-in action is mapped to the same handler as
    // a refresh, so its reply moves the player out of the join phase by an ordinary configure.
    static const Value map = Value::dictionary({
        {"XREmpireBattleRewardsPopup", "identifier:playerCollected:"},
        {"empireBattleWarRefresh", "identifier:handleRefresh:"},
        {"empire_battle_opt_in_action", "identifier:handleRefresh:"},
        {"empire_battle_launch_nuke_action", "identifier:handleNukeLaunch:"},
        {"playerData", "identifier:updatePersistent:"},
    });
    return map;
}

void XREmpireBattleWarLayer::movedToForegroundAfterInterval() { askScene(this, "empireBattleWarRefresh"); }

// Null when the interface, its bottom bar or the named clip is absent, or when the child isn't a
// movie clip; callers test the result before using it.
std::shared_ptr<KTMovieClip> XREmpireBattleWarLayer::bottomChild(const std::string& name) const {
    auto ui = userInterface();
    auto bottom = ui ? ui->bottom() : nullptr;
    return bottom ? clipOf(bottom->getChildByName(name)) : nullptr;
}

// Runs for the first view and again for each refresh or join reply. The fields read by later
// steps, such as warParams_ and targetableBuildings_, are set before the phase is chosen, because
// wiring and the intro use them.
void XREmpireBattleWarLayer::configureWithDictionary(const Value& view) {
    XRLayerBase::configureWithDictionary(view);
    auto ui = userInterface();
    if (!ui) return;
    auto self = shared_from_this();
    const bool inBattle = view["battleStatus"]["playerInBattle"].boolValue();
    // The war counts as over when no battle time is left and the collect time isn't negative. With
    // 0 left and 3600 to collect it is aftermath, and also with 0 and 0; with 0 and -1 it is not,
    // and the join phase follows unless the player is in the battle.
    const bool aftermath = view["battleTimeRemaining"].doubleValue() == 0 && view["timeToCollect"].doubleValue() >= 0;

    // Kept for handleBuildingClick, which gets a flag for the side and has to turn it into an
    // empire id.
    empireData_ = Value::dictionary({{"ownEmpireId", view["ownEmpire"]["empireId"]},
                                     {"enemyEmpireId", view["enemyEmpire"]["empireId"]}});
    // Set before wireBattlefield, which hands these parameters to the chat slots of both
    // leaderboards.
    warParams_ = Value::dictionary({{"war_chat_channel", view["battle_channel"]},
                                    {"war_chat_type", view["channel_type"]},
                                    {"type", "war"}});
    setPosition({0, 99});
    // introAnimation and finishPan dereference asArray() without a test, so anything but an array
    // is replaced by an empty one here.
    targetableBuildings_ = view["targetable"].isArray() ? view["targetable"] : Value::array();

    if (auto panel = bottomChild("chat_panel"))
        if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(panel)) delegated->setMovieClipDelegate(self);
    ui->populateWithDictionaryAndLoader(view, self);
    // A strong pointer in the scheduled function would keep the screen alive for as long as the
    // schedule runs.
    const std::weak_ptr<XREmpireBattleWarLayer> weak = sharedSelfAs<XREmpireBattleWarLayer>();
    schedule(kFollowKey, [weak](float) {
        if (auto screen = weak.lock()) screen->moveStuffAlongWithChatPanel();
    });

    // In battle and in aftermath the battlefield is shown; leaveJoinPhase comes first so that the
    // join panel is gone and the header is back before anything is wired to it.
    if (inBattle || aftermath) {
        leaveJoinPhase();
        // Later refreshes skip this block, so listeners aren't added twice and the pan doesn't
        // replay. Within it the order matters: the contents must exist before wireBattlefield
        // listens to their boards and before introAnimation measures the pane. Contents already
        // built in the join phase are used again.
        if (!wired_) {
            if (!contents_) setupScrollPane();
            wireBattlefield();
            introAnimation(aftermath || view["skipAnim"].boolValue());
        }
    } else {
        // The battlefield is built behind the join panel too, and setupScrollPane replaces the old
        // contents when this runs again. The header hidden here is shown again by leaveJoinPhase.
        setupScrollPane();
        configureJoinPopupWithData(view["battleStatus"]);
        setShown(ui->header(), false);
        if (auto d = baseDelegate()) d->baseLayerGotoAndPlay(this, Value("standard_UI"));
    }
    if (aftermath) configureWarAftermathWithData(view);
    // Comes after the aftermath step because it stops the collect, battle and token countdowns and
    // starts afresh the ones this view calls for.
    setupTimers(view);

    // Filled after the phase branch, since that is where contents_ is created. The nuclear alert
    // is given the same view separately.
    if (contents_) {
        contents_->populateWithDictionaryAndLoader(view, self);
        if (auto alert = clipAt(contents_, "bg|nuclear_alert")) alert->populateWithDictionaryAndLoader(view, self);
    }

    auto header = ui->header();
    if (header) {
        setShown(header->getChildByName("refresh_btn"), !aftermath);
        setShown(header->getChildByName("info_txt"), false);
        setTextLabel(header->getChildByName("menu_title"), text("empire_battle_title", "EMPIRE BATTLE"));
    }
    const Value lt = view["ltData"];
    // Without an image name the lieutenant button keeps what it has.
    if (!textOf(lt["image_filename"]).empty())
        if (auto hero = bottomChild("lieutenant_btn")) hero->populateWithDictionaryAndLoader(lt, self);

    submit(this, "chatEvePreviewData", Value::dictionary({{"channel", view["battle_channel"]}}));

    // Level-up and home take turns in the header: home is shown exactly when the level animation
    // is not. Whether that animation shows is copied from the shell's own top bar, and counts as
    // hidden when the base delegate isn't the persistent shell.
    if (header) {
        bool levelShown = false;
        if (auto shell = std::dynamic_pointer_cast<XRPersistentUILayer>(baseDelegate()))
            if (auto anim = clipAt(shell->top(), "level_btn|level_anim")) levelShown = anim->isVisible();
        setShown(header->getChildByNameSequence("level_btn|level_anim"), levelShown);
        setShown(header->getChildByName("home_btn"), !levelShown);
    }
    sound(this, "eve_enter");
}

// Called once, from configureWithDictionary, which checks wired_ first. onEnter reads the same
// flag to know that the notifications need to be put back after the screen was left.
void XREmpireBattleWarLayer::wireBattlefield() {
    wired_ = true;
    auto self = shared_from_this();
    observeBattlefield(true);

    if (contents_) {
        // The bar separates steps of a path, so the first pass looks up
        // empire_leaderboard|slot_chat inside the contents.
        for (const char* board : {"empire_leaderboard", "enemy_leaderboard"})
            listen(clipAt(contents_, std::string(board) + "|slot_chat"), self, "pressMVPChatSlot:withParams:", warParams_);
    }
    auto ui = userInterface();
    auto header = ui ? ui->header() : nullptr;
    if (header) listen(header->getChildByName("refresh_btn"), self, "pressRefresh");
    // The shell's own controls, where the shell answers them.
    auto shell = std::dynamic_pointer_cast<Object>(baseDelegate());
    // Attaches a control only when it exists and the shell has a handler of that name; otherwise
    // the control is left without a listener. The lambda captures by reference and must not
    // outlive this method.
    auto toShell = [&](const sg::NodePtr& control, const char* handler) {
        if (shell && control && shell->respondsTo(handler)) listen(control, shell, handler);
    };
    if (header) {
        toShell(header->getChildByName("back_btn"), "pressBack:");
        toShell(header->getChildByNameSequence("level_btn|level_anim"), "pressLevelUp");
        toShell(header->getChildByName("home_btn"), "pressHome");
    }
    toShell(bottomChild("home_btn"), "mainClick:params:");
}

// Works as a switch: both directions first drop the observers, and only turning on adds them
// again. Either side's nuke launch leads to the same handler, which just asks for fresh nuke data.
void XREmpireBattleWarLayer::observeBattlefield(bool on) {
    auto& center = NotificationCenter::defaultCenter();
    const std::pair<const char*, const char*> observed[] = {{"handleMVPButtonClick:", kMVPClick},
                                                            {"handleLaunchNuke:", kTheirNukeLaunch},
                                                            {"handleLaunchNuke:", kYourNukeLaunch},
                                                            {"handleBuildingClick:", kBuildingClick},
                                                            {"handleChatClick:", kChatClick}};
    // Each once: a screen shown again after it was wired is not wired twice.
    for (const auto& [handler, name] : observed) center.removeObserver(this, name);
    if (!on) return;
    auto self = shared_from_this();
    for (const auto& [handler, name] : observed) center.addObserver(self, handler, name);
}

// Before the battlefield is wired there is nothing to restore; wireBattlefield adds the observers
// itself the first time.
void XREmpireBattleWarLayer::onEnter() {
    XRLayerBase::onEnter();
    if (wired_) observeBattlefield(true);
}

// A screen no longer shown (another has taken its place, though something
// still holds it) leaves the battlefield's clicks to the screen shown.
void XREmpireBattleWarLayer::onExit() {
    observeBattlefield(false);
    // startTimer gives each timer this screen as a bare delegate pointer, so a timer left running
    // could call into a screen that is gone. The retired token timer is included for the same
    // reason.
    for (auto* t : {&battleTimer_, &collectTimer_, &tokenTimer_, &joinBattleTimer_, &retiredTimer_}) stopTimer(*t);
    unschedule(kFollowKey);
    // From here on contents_ is null, and later code has to test for it; a nuke reply that arrives
    // now, for one, finds no slot and does nothing.
    contents_.reset();
    XRLayerBase::onExit();
}

// ---- phases -------------------------------------------------------------------------------------

void XREmpireBattleWarLayer::configureJoinPopupWithData(const Value& status) {
    // Puts the join panel into its holder and the JOIN button into the secondary menu. The two
    // assets are independent: if one can't be loaded the other is still set up.
    auto ui = userInterface();
    auto panel = clipOf(getAssetForLinkName("popup_join_battle"));
    if (ui && panel) {
        auto popup = clipOf(panel->getChildByName("popup"));
        if (popup) popup->populateWithDictionaryAndLoader(status, shared_from_this());
        panel->setPosition({panel->position().x, panel->position().y - 3});
        if (auto holder = ui->join_holder()) {
            // A refresh can arrive while the panel is up, so the earlier one is removed by name
            // first; otherwise panels would pile up in the holder.
            holder->removeChildByName("join");
            holder->addChildWithNameZ(panel, "join", 1000);
        }
        if (popup) setTextLabel(popup->getChildByNameSequence("versus_txt|txt"), text("comm_vs", "VS"));
        stopTimer(joinBattleTimer_);
        // Counts from the start time in the data rather than from now, unlike the battle and
        // collect countdowns. Both values must be positive, or no countdown is started.
        if (popup && status["start_time"].doubleValue() > 0 && status["duration"].doubleValue() > 0)
            startTimer(joinBattleTimer_, popup->getChildByName("time_txt"), status["start_time"].doubleValue(),
                                          status["duration"].doubleValue());
    }
    if (auto subnav = clipOf(getAssetForLinkName("subnav_join_battle"))) {
        auto join = clipOf(subnav->getChildByName("join_btn"));
        listen(join, shared_from_this(), "pressJoinBattle:withParams:");
        if (join) setTextLabel(join->getChildByNameSequence("button|txt"), text("comm_join_caps", "JOIN"));
        setSecondaryMenus(Value::array({Value(ObjectPtr(subnav))}));
    }
    // Set even if the panel or the button couldn't be loaded, because the caller hides the header
    // in any case and leaveJoinPhase brings it back only when this flag is set.
    joining_ = true;
}

// The early return matters: configureWithDictionary calls this on each battle refresh, and without
// it the secondary menus would be cleared and the shell's state replayed every time.
void XREmpireBattleWarLayer::leaveJoinPhase() {
    if (!joining_) return;
    joining_ = false;
    stopTimer(joinBattleTimer_);
    auto ui = userInterface();
    if (auto holder = ui ? ui->join_holder() : nullptr) holder->removeChildByName("join");
    if (ui) setShown(ui->header(), true);
    setSecondaryMenus(Value::array());
    if (auto d = baseDelegate()) d->baseLayerGotoAndPlay(this, Value(persistentUIState()));
}

// Sets up the collect button, the greyed battlefield and the result overlay. Whether the player
// can collect decides only if the button is live; the pane is greyed and the tokens are hidden in
// both cases.
void XREmpireBattleWarLayer::configureWarAftermathWithData(const Value& view) {
    auto ui = userInterface();
    if (!ui) return;
    stopTimer(collectTimer_);
    if (view["timeToCollect"].doubleValue() > 0 && ui->header())
        startTimer(collectTimer_, ui->header()->getChildByName("time_txt"), secondsSince1970(), view["timeToCollect"].doubleValue());
    auto collect = clipOf(getAssetForLinkName("subnav_collect"));
    if (auto holder = ui->collect_holder(); holder && collect) {
        // The child has the same name as its holder; pressCollectWithParams finds the button's
        // clip by that name, so the two must stay in step.
        holder->removeChildByName("collect_holder");
        holder->addChildWithName(collect, "collect_holder");
    }
    auto button = collect ? clipOf(collect->getChildByName("collect_btn")) : nullptr;
    if (button) setTextLabel(button->getChildByNameSequence("button|txt"), text("comm_collect_caps", "COLLECT"));
    auto pane = ui->battlefield_scroll();
    // While there is something to collect the pane takes no touches, and identifierPlayerCollected
    // gives them back. With nothing to collect the button itself is greyed and shut off instead,
    // and the pane's touch state is left as it is.
    if (view["canCollect"].boolValue()) {
        listen(button, shared_from_this(), "pressCollect:withParams:");
        setTouchable(pane, false);
    } else {
        setGrey(collect, true);
        setTouchable(collect, false);
    }
    setGrey(pane, true);
    if (auto tokens = bottomChild("tokens_wrapper")) tokens->setVisible(false);
    if (auto overlay = ui->result_overlay()) overlay->showResultWithLoader(view["victory"].boolValue(), shared_from_this());
}

// ---- actions ------------------------------------------------------------------------------------

void XREmpireBattleWarLayer::pressJoinBattleWithParams(const Value&, const Value& params) {
    // The parameters go out as they came. The reply reaches identifierHandleRefresh through
    // dataMap, and the new view then decides the phase.
    click(this);
    submit(this, "empire_battle_opt_in_action", params);
}

// The button is greyed and made untouchable as soon as the request is sent, so that a second tap
// doesn't send another.
void XREmpireBattleWarLayer::pressCollectWithParams(const Value&, const Value&) {
    click(this);
    askScene(this, "empire_battle_collect_action");
    auto ui = userInterface();
    if (auto collect = ui ? clipAt(ui->collect_holder(), "collect_holder") : nullptr) {
        setGrey(collect, true);
        setTouchable(collect, false);
    }
}

// Undoes the touch lock that configureWarAftermathWithData puts on the pane when the player can
// collect.
void XREmpireBattleWarLayer::identifierPlayerCollected(const Value&, const Value&) {
    setSecondaryMenus(Value::array());
    if (auto ui = userInterface()) setTouchable(ui->battlefield_scroll(), true);
}

void XREmpireBattleWarLayer::pressRefresh() {
    click(this);
    askScene(this, "empireBattleWarRefresh");
}

void XREmpireBattleWarLayer::identifierHandleRefresh(const Value&, const Value& data) { configureWithDictionary(data); }

// Refreshes the mini chat's contents alone, without the full configure that a war refresh brings.
void XREmpireBattleWarLayer::identifierUpdatePersistent(const Value&, const Value& data) {
    if (auto panel = bottomChild("chat_panel"))
        if (auto contents = clipOf(panel->findChildByName("mini_chat_contents"))) contents->populateWithDictionaryAndLoader(data, shared_from_this());
}

// The click carries a side flag and a nested building record. With isEnemyEmpire true, the tower
// screen is asked for with that building's formation_id and the stored enemyEmpireId.
void XREmpireBattleWarLayer::handleBuildingClick(const Value&, const Value&, const Value& object) {
    sound(this, "stamina_button_press");
    const bool enemy = object["isEnemyEmpire"].boolValue();
    askScene(this, "XREmpireBattleTowerWarLayer",
             Value::dictionary({{"tower_formation_id", object["building"]["building"]["formation_id"]},
                                {"empire_id", empireData_[enemy ? "enemyEmpireId" : "ownEmpireId"]}}));
}

// An entry without an id has no profile to open, so a tap on it does nothing.
void XREmpireBattleWarLayer::handleMVPButtonClick(const Value&, const Value&, const Value& entry) {
    if (entry.hasKey("id")) askScene(this, "XRProfilePopup", entry);
}

void XREmpireBattleWarLayer::pressMVPChatSlotWithParams(const Value&, const Value& params) {
    click(this);
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRChatPopup", params);
}

// A click of type "war" opens the chat with the stored war channel; any other type passes an empty
// value in its place.
void XREmpireBattleWarLayer::handleChatClick(const Value&, const Value&, const Value& object) {
    if (auto d = baseDelegate())
        d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRChatPopup", textOf(object["type"]) == "war" ? warParams_ : Value());
}

// Unlike the two chat handlers above, this opens the chat through the bottom bar rather than as a
// popup.
void XREmpireBattleWarLayer::miniChatPanelOpenChatWithParams(const Value&, const Value& params) {
    if (auto ui = userInterface())
        if (auto bottom = ui->bottom()) bottom->showChat(params);
}

// ---- timers and tokens --------------------------------------------------------------------------

void XREmpireBattleWarLayer::stopTimer(KTTimerPtr& timer) {
    // The slot keeps its pointer after this, so a second call, such as the one in onExit, stops
    // and destroys the same timer again. A null slot is fine.
    if (timer) {
        timer->stop();
        timer->destroy();
    }
}

// Fills the slot with a timer that ticks once a second. It overwrites the slot without stopping
// what was there, so callers stop the old timer first. With no label nothing is started and the
// slot is left as it was.
void XREmpireBattleWarLayer::startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double timestamp, double duration) {
    auto label = textLabelOf(text);
    if (!label) return;
    // Kept before it starts: its first tick tells it apart by identity.
    slot = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, timestamp, duration, 1.0);
    slot->start();
}

std::shared_ptr<KTLabel> XREmpireBattleWarLayer::tokenLabel() const {
    auto tokens = bottomChild("tokens_wrapper");
    return tokens ? textLabelOf(tokens->getChildByName("amount_txt_wrapper")) : nullptr;
}

// Collect and battle countdowns write to the same header label, so at most one is started. Collect
// time wins and returns early, which means tokens recharge on screen only while the battle runs.
void XREmpireBattleWarLayer::setupTimers(const Value& view) {
    stopTimer(retiredTimer_);
    const Value s = view["player_status"];
    currentTokens_ = s["tokens"].longValue();
    maxTokens_ = s["max_tokens"].longValue();
    tokenRechargeRate_ = s["token_duration"].doubleValue();
    for (auto* t : {&collectTimer_, &battleTimer_, &tokenTimer_}) stopTimer(*t);
    auto ui = userInterface();
    auto header = ui ? ui->header() : nullptr;
    auto time = header ? header->getChildByName("time_txt") : nullptr;
    const double now = secondsSince1970();
    const double collect = view["timeToCollect"].doubleValue(), battle = view["battleTimeRemaining"].doubleValue();
    if (collect != 0) {
        startTimer(collectTimer_, time, now, collect);
        return;
    }
    if (battle == 0) return;
    startTimer(battleTimer_, time, now, battle);
    if (currentTokens_ < maxTokens_) {
        // Both times come from the same data, so an error in the device clock cancels out. With
        // cur_time 1000 and last_update 880, 120 seconds have passed; the timer is dated 120
        // seconds back, and at a rate of 300 it has 180 left.
        const double since = s["cur_time"].doubleValue() - s["last_update"].doubleValue();
        startTimer(tokenTimer_, tokenLabel(), now - since, tokenRechargeRate_);
    } else if (auto label = tokenLabel()) {
        // With full tokens no timer will write this label, so the count is set once here.
        setText(label, stringWithFormat("<color:#FCD000>%@/%@</color>", Value(currentTokens_), Value(maxTokens_)));
    }
}

// Called for every countdown; the pointer comparison picks the wording. A timer that is no longer
// in one of the four slots matches no branch and writes nothing.
void XREmpireBattleWarLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                              double remaining, double) {
    if (!timer || !label) return;
    auto node = std::dynamic_pointer_cast<sg::Node>(label->shared_from_this());
    if (timer == battleTimer_.get() || timer == collectTimer_.get()) {
        setText(node, KTConstants::returnFormattedTimeHMMSS(remaining));
    } else if (timer == tokenTimer_.get()) {
        // The bracketed time is the wait for the next token, followed by the tokens held and the
        // most the player can hold, such as 3/5.
        setText(node, stringWithFormat("<color:#04C1F8>(%@)</color> <color:#FCD000>%@/%@</color>",
                                       Value(KTConstants::returnFormattedTimeMSS(remaining)), Value(currentTokens_),
                                       Value(maxTokens_)));
    } else if (timer == joinBattleTimer_.get()) {
        setText(node, format("time_remaining", "TIME REMAINING: %1$@", {Value(KTConstants::returnFormattedTimeHMMSS(remaining))}));
    }
}

// Ends each countdown in its own way. The battle's end isn't worked out here: a refresh is
// requested, and the view that comes back decides whether the aftermath is shown.
void XREmpireBattleWarLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (!timer) return;
    // The finished timer may be replaced below; it lives until it returns.
    const auto keep = timer->shared_from_this();
    auto node = label ? std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()) : nullptr;
    if (timer == battleTimer_.get()) {
        askScene(this, "empireBattleWarRefresh", timeZoneParams());
    } else if (timer == collectTimer_.get()) {
        setText(node, "0:00:00");
    } else if (timer == tokenTimer_.get()) {
        // Left on its label until the tick that ended it has returned.
        tokenTimer_->stop();
        // The finished timer moves here so that its slot can take the next one. setupTimers or
        // onExit destroys it later, outside its own callback.
        retiredTimer_ = tokenTimer_;
        // A local count that holds until the next view, when setupTimers takes the number from
        // player_status again.
        ++currentTokens_;
        if (auto tokens = bottomChild("tokens_wrapper")) tokens->gotoAndPlay(Value("gain"));
        // With 3 of 5 tokens the count becomes 4 and a new countdown of full length starts from
        // now. With 4 of 5 it becomes 5, the label shows 5/5 without a time, and the slot is
        // emptied.
        if (currentTokens_ < maxTokens_) {
            startTimer(tokenTimer_, tokenLabel(), secondsSince1970(), tokenRechargeRate_);
        } else {
            setText(tokenLabel(), stringWithFormat("%@/%@", Value(currentTokens_), Value(maxTokens_)));
            tokenTimer_.reset();
        }
    } else if (timer == joinBattleTimer_.get()) {
        setText(node, text("no_time_remaining", "TIME REMAINING: 0:00:00"));
    }
}

// ---- pane, intro and follow ---------------------------------------------------------------------

void XREmpireBattleWarLayer::setupScrollPane() {
    // Sizes the shell's scroll view, then loads the battlefield and puts it in the pane. Can run
    // more than once during the join phase. If the contents can't be loaded, contents_ is left
    // null and the pane untouched.
    auto ui = userInterface();
    if (!ui) return;
    sg::Rect r{};
    if (auto d = baseDelegate())
        if (auto view = d->baseLayerGetScrollView(this)) r = view->scrollRect();
    const CGBBox box = kt::getBounds(ui.get());
    const float H = box.valid() ? box.max.y - box.min.y : 0, m = box.valid() ? box.min.y : 0;
    // The rectangle starts at c + H and is -c high, so its far edge is at H whatever the scale
    // ratio. With m = -50, H = 500 and a ratio of 1, c is -550: the rectangle starts at -50, is
    // 550 high and ends at 500.
    const float c = (m - H) * kIpadScaleRatio;
    if (auto d = baseDelegate()) {
        d->baseLayerSetScrollContentHeightAndGotoOrigin(this, c, true);
        d->baseLayerSetScrollViewRect(this, sg::Rect{{r.origin.x, c + H}, {r.size.width, -c}});
    }
    contents_ = std::dynamic_pointer_cast<XRBattlefieldWarScrollContents>(getAssetForLinkName("battlefield_contents"));
    if (!contents_) return;
    contents_->setMovieClipDelegate(shared_from_this());
    auto pane = ui->battlefield_scroll();
    if (!pane) return;
    pane->setScrollAutoSize(false);
    pane->setScrollRubberBanding(true);
    pane->empireBattleWarLayer = sharedSelfAs<XREmpireBattleWarLayer>();
    pane->setTouchDelegate(contents_);
    // Removes the contents of an earlier run, so that two battlefields don't lie on top of each
    // other.
    pane->removeChildByName("contents");
    pane->addChildWithName(contents_, "contents");
    // boundsSize measures the pane, so it is called after the contents have been added; it also
    // shifts their children, which has to be done before the zoom is set.
    KTScrollPane::forceScrollContentSize(*pane, boundsSize(), true);
    contents_->gotoMinZoomWithScalar(*pane, 1.0f);
}

// More than a query: it returns the pane's size and also moves the contents' clips so that their
// top edge comes to 0. With a top of 40, a clip at y 10 goes to -30. The size is taken before the
// move, and children that aren't clips stay put.
sg::Size XREmpireBattleWarLayer::boundsSize() {
    auto ui = userInterface();
    auto pane = ui ? ui->battlefield_scroll() : nullptr;
    const sg::Size size = boxSize(pane.get());
    if (!contents_) return size;
    const CGBBox box = kt::getBounds(contents_.get());
    const float top = box.valid() ? box.max.y : 0;
    for (const auto& child : contents_->children())
        if (auto clip = clipOf(child)) clip->setPosition({clip->position().x, clip->position().y - top});
    return size;
}

void XREmpireBattleWarLayer::introAnimation(bool skip) {
    auto ui = userInterface();
    auto pane = ui ? ui->battlefield_scroll() : nullptr;
    if (!pane) return;
    const sg::Size content = pane->getContentSize();
    const sg::Rect window = pane->scrollRect();
    // These are the distances the content can scroll. Content 1600 wide in a window of 640 gives
    // dx = 960, so positions run from 0 to -960 and the centre is -480. If the content is no
    // taller than the window, y stays 0.
    const float dx = content.width - window.size.width, dy = content.height - window.size.height;
    const float y = dy > 0 ? -dy : 0;
    const float centre = -dx * 0.5f;
    // Jumps straight to the centre. No sequence is stored, the contents stay touchable, and
    // finishPan isn't run, so the crosshairs aren't started from here.
    if (skip) {
        pane->setScrollPosition({centre, y});
        return;
    }
    float target = centre;
    auto has = [&](std::initializer_list<const char*> names) {
        for (const auto& v : *targetableBuildings_.asArray())
            for (const char* n : names)
                if (textOf(v) == n) return true;
        return false;
    };
    // The first matching group wins, so slot_2 together with slot_4 uses 23/32. With dx = 960 the
    // targets are -690, -600 and -510; the last also serves a list that matches neither group,
    // while an empty list keeps the centre.
    if (targetableBuildings_.count() > 0) {
        if (has({"slot_1", "slot_4", "slot_7"})) target = -dx * 23 / 32;
        else if (has({"slot_2", "slot_5", "slot_8"})) target = -dx * 20 / 32;
        else target = -dx * 17 / 32;
    }
    // The battlefield takes no taps during the pan. finishPan lifts this, so each way of ending
    // the pan has to go through it.
    setTouchable(contents_, false);
    pane->setScrollPosition({0, y});
    const std::weak_ptr<XREmpireBattleWarLayer> weak = sharedSelfAs<XREmpireBattleWarLayer>();
    // Takes 0.5 + 2.0 + 0.5 + 1.2 = 4.2 seconds in all. The closing call holds the screen weakly,
    // so a running pan doesn't keep it alive.
    auto sequence = sg::Sequence::create({
        sg::DelayTime::create(kPanWait),
        sg::EaseInOut::create(KTScrollTo::actionWithDurationTo(kPanSweep, {-dx, y}), kPanEaseRate),
        sg::DelayTime::create(kPanWait),
        sg::EaseInOut::create(KTScrollTo::actionWithDurationTo(kPanSettle, {target, y}), kPanEaseRate),
        sg::CallFunc::create([weak] {
            if (auto screen = weak.lock()) screen->finishPan();
        }),
    });
    // Kept both as the sign that the pan is running and as the handle by which
    // battlefieldScrollTouchesMoved stops it.
    introAnimationSequence_ = pane->runAction(sequence);
}

// Reached when the pan runs to its end or when a drag cuts it short. Clearing the stored sequence
// makes later drags do nothing here. Crosshairs are then started on the targetable slots of the
// enemy field; names without a slot are skipped.
void XREmpireBattleWarLayer::finishPan() {
    setTouchable(contents_, true);
    introAnimationSequence_.reset();
    auto enemy = contents_ ? clipAt(contents_, "battlefield|empire_enemy") : nullptr;
    if (!enemy) return;
    for (const auto& name : *targetableBuildings_.asArray())
        if (auto slot = clipOf(enemy->findChildByName(textOf(name))))
            if (auto crosshair = clipOf(slot->getChildByName("crosshair"))) crosshair->gotoAndPlay(Value(1));
}

// Lets a drag take over from the pan. The action is stopped first, because finishPan clears the
// handle needed to stop it, and a sequence left running would go on scrolling and call finishPan a
// second time.
void XREmpireBattleWarLayer::battlefieldScrollTouchesMoved() {
    if (!introAnimationSequence_) return;
    if (auto ui = userInterface())
        if (auto pane = ui->battlefield_scroll()) pane->stopAction(introAnimationSequence_.get());
    finishPan();
}

// Sets positions outright instead of adding to them, so running it over and over causes no drift.
// With the chat contents at y 100, the health bar goes to 228.65, the home button to 239.8 and the
// lieutenant to 269.9; x is kept. Without the contents, 0 is used.
void XREmpireBattleWarLayer::moveStuffAlongWithChatPanel() {
    auto panel = bottomChild("chat_panel");
    auto contents = panel ? panel->findChildByName("mini_chat_contents") : nullptr;
    const float m = contents ? contents->position().y : 0;
    const std::pair<const char*, float> lifts[] = {{"health_bar", kHealthBarLift}, {"lieutenant_btn", kLieutenantLift}, {"home_btn", kHomeLift}};
    for (const auto& [name, lift] : lifts)
        if (auto clip = bottomChild(name)) clip->setPosition({clip->position().x, m + lift});
}

// ---- nukes --------------------------------------------------------------------------------------

void XREmpireBattleWarLayer::handleLaunchNuke(const Value&, const Value&, const Value&) {
    // Nothing falls yet at this point; the reply goes to identifierHandleNukeLaunch, which decides
    // whether a strike is shown.
    askScene(this, "empire_battle_launch_nuke_action", timeZoneParams());
}

void XREmpireBattleWarLayer::identifierHandleNukeLaunch(const Value&, const Value& data) {
    const double now = secondsSince1970();
    const Value nukes = data["nuke_battle_data"];
    // Nukes are keyed by the empire that launched them, so the player's own lands on the enemy
    // field and the other empire's on the player's.
    const std::pair<Value, const char*> sides[] = {
        {nukes[textOf(data["empire_data_own"]["id"])], "battlefield|empire_enemy"},
        {nukes[textOf(data["empire_data_other"]["id"])], "battlefield|empire_yours"},
    };
    for (const auto& [nuke, field] : sides) {
        const long long target = nuke["targeted_building"].longValue();
        // A target of 0 means there is no building to hit for this side.
        if (target == 0) continue;
        // Seconds since the moment of impact, negative before it. Launched at 1000 with 60 to go,
        // the strike is due at 1060: at 1070 the value is 10 and the nuke drops, at 1050 it is -10
        // and it drops too, but at 1080 it is 20 and the strike is skipped as stale.
        const double off = now - nuke["time_launched"].doubleValue() - nuke["time_until_launch"].doubleValue();
        if (!(std::fabs(off) < kStrikeWindow)) continue;
        auto slot = contents_ ? clipAt(contents_, std::string(field) + "|slot_" + std::to_string(target)) : nullptr;
        // The slot is held weakly during the delay, so waiting for the strike doesn't keep it
        // alive after the battlefield has gone.
        if (slot) performAfterDelay(Callback(slot->weakSelf(), "dropNuke"), kStrikeDelay);
    }
}
