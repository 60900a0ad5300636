// The older boss fight's configure, its bar of buttons, the reply entries it
// handles, the taps on its buttons, the attacks it sends, the low-health
// warning and the end-of-fight clip.

#include <algorithm>
#include <cctype>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFightLayer.h"
#include "game/data/XRViewData.h"
#include "platform/scenegraph/Actions.h"

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::listen;
using bossclips::setTextAt;
using XRViewData::localized;

namespace {

// These linkage names double as the fight's state: retrieveSubnav compares them with the bar on
// show, and other methods decide from the answer whether the player has joined, can attack or is
// finished. XRBossFightField.cpp spells the same names out as literals, so a change here has to be
// made there too.
constexpr const char* kAttackBar = "subnav_1";
constexpr const char* kReattackBar = "subnav_2";
constexpr const char* kJoinBar = "subnav_3";
constexpr const char* kCollectBar = "subnav_collect";
constexpr const char* kCooldownBar = "subnav_cooldown";

void setCaption(const std::shared_ptr<KTMovieClip>& button, const char* key, const char* english) {
    setTextAt(button, "btn|txt", localized(key, english));
}

}  // namespace

std::shared_ptr<KTMovieClip> XRBossFightSubNav::button(const char* name) const { return clipOf(findChildByName(name)); }

// ---- configure ------------------------------------------------------------------------------------

void XRBossFightLayer::configureWithDictionary(const Value& d) {
    // Nothing is set up until the layer has both its movie and a parent. The order below matters:
    // the bar is chosen and shown first, because the target and execute-button code asks which bar
    // is up, and the popups come after the results layer has been created.
    auto root = mV();
    if (!root || !parent()) return;
    useNewPopups_ = !d["use_old_popups"].boolValue();
    const Value b = d["boss_data"];
    const Value popups = d["popups"];
    auto self = shared_from_this();

    for (const char* name : {"arrow_left", "arrow_right"})
        if (auto arrow = clipOf(root->getChildByName(name))) {
            arrow->setPixelCorrection(false);
            bossclips::show(arrow->getChildByName("arrow"), false);
        }

    // The health bar takes the timer it was given last time and returns the one to keep, so the
    // result must be stored again after each call; identifierShowPlank does the same.
    if (auto bar = std::dynamic_pointer_cast<XRBossFightHealthBar>(root->getChildByName("boss_health_bar")))
        healthTimer_ = bar->populateWithDictionaryAndTimer(b, healthTimer_);
    listen(clipOf(root->getChildByName("info_btn")), self, "infoClick:withParams:", b);

    // The bar of buttons by the fight's state.
    bool joined = false;
    // Tier 0 means the boss is beaten and leads to the collect bar, whatever the state says. With
    // a tier left, a fled fight gets the cooldown bar, a fight without a class gets the join bar,
    // and the rest get the attack bar. Only that last case counts as joined, which decides further
    // down how popups, the hint and the warnings are handled.
    std::shared_ptr<XRBossFightSubNav> bar;
    if (b["current_tier"].longValue() != 0) {
        if (b["state"].stringValue() == "fled") {
            bar = getSubNavCooldown();
            if (bar) {
                // The time is in seconds, split into whole hours and the minutes left over, with
                // the odd seconds dropped: 7530 gives 2 hours, and 125 minutes modulo 60 gives 5.
                const uint64_t time = static_cast<uint64_t>(b["time"].longValue());
                setTextAt(bar, "cooldown|time_txt",
                          localized("boss_cooldown_format", "Cooldown: %1$dhrs %2$dmins.",
                                    {Value(static_cast<int64_t>(time / 3600)), Value(static_cast<int64_t>((time / 60) % 60))}));
            }
        } else if (b["class"].isNil()) {
            bar = subnav(kJoinBar);
            if (bar) {
                listen(bar->button("join_fight_btn"), self, "clickJoinFight:withParams:", b);
                setCaption(bar->button("join_fight_btn"), "boss_join_fight", "JOIN\nFIGHT");
            }
        } else {
            bar = subnav(kAttackBar);
            joined = true;
        }
    } else {
        bar = getSubNavCollect();
        wireCollectBar(bar, b);
    }
    // The collect, cooldown and join bars pass through the same set-up as the attack bar; the
    // attack buttons they lack are skipped there, and the call still stores the fight's
    // parameters. Without a bar the parameters are stored here instead, since later taps and
    // enableBossTouches read them.
    if (bar) {
        setupSubnavWithParams(bar, b);
        showBar(bar);
    } else {
        changeAttackParams_ = currentAttackParams_ = b;
    }

    currentAttackerListParams_ = b["attacker_list"];
    currentLogParams_ = b["battle_log"];
    if (auto logs = logsPanel()) {
        logs->setPosition({logs->position().x, kLogsPanelY});
        const std::string leaders = localized("boss_leaderboard_caps", "LEADERBOARD");
        const std::string log = localized("boss_battle_log_caps", "BATTLE LOG");
        setTextAt(logs, "leader_btn|btn|txt", leaders);
        setTextAt(logs, "leader_btn_on|btn|txt", leaders);
        setTextAt(logs, "log_btn|btn|txt", log);
        setTextAt(logs, "log_btn_on|btn|txt", log);
        listen(clipOf(logs->getChildByName("leader_btn")), self, "leaderboardClick");
        listen(clipOf(logs->getChildByName("log_btn")), self, "logClick");
    }

    // The battlefield: its library is named by the fight's "img".
    if (!b["img"].isNil()) {
        bossClip_ = std::dynamic_pointer_cast<XRBossBattle>(KTLayerBase::layerWithDictionary(XRBossBattle::staticClassInfo(), b));
        if (bossClip_) {
            // The delegate is set before the battle joins the holder, so that it is in place for
            // whatever the battle reports from then on. Scrolling stays off until
            // centerUIWithParams knows the tier's bounds and turns it on.
            bossClip_->setBossBattleDelegate(this);
            if (auto holder = fightHolder()) {
                holder->setMovieClipDelegate(self);
                holder->setScrollEnabled(false);
                holder->setScrollAutoSize(false);
                KTScrollPane::forceScrollContentSize(*holder, {kMinContentWidth, holder->scrollRect().size.height}, true);
                holder->addChildWithNameZ(bossClip_, "boss_clip", 2);
            }
        }
    }
    // This names the tab that is open; identifierShowPlank reads it to refresh either the log or
    // the leaderboard.
    logOrLeader_ = "leader";

    resultsPopup_ = std::dynamic_pointer_cast<XRBossResultsLayer>(
        KTLayerBase::layerWithDictionary(XRBossResultsLayer::staticClassInfo(), Value::dictionary()));
    if (resultsPopup_) {
        if (useNewPopups_)
            resultsPopup_->setAnimatePopups(false);
        else
            resultsPopup_->setPosition({resultsPopup_->position().x + 10, resultsPopup_->position().y - 30});
        if (auto holder = clipOf(root->getChildByName("results_holder"))) holder->addChildWithName(resultsPopup_, "results");
    }
    recentlyHealed_ = false;

    // The hint is left out when the popups carry the result of the player's own execution. If
    // there are popups to show, the hint's clip is stopped on its current frame, otherwise on its
    // "enter" frame.
    if (joined && !popupsContainPlayerExecutionResult(popups)) createTapText(popups.count() > 0);
    assetDictionary_ = popupLinkages(useNewPopups_).copy();
    if (useNewPopups_) {
        if (joined)
            appendNewPopupsShowAllyAttack(popups, true);
        else
            pendingJoinPopups_ = popups;
    } else {
        appendPopups(popups);
    }
    // A joined fight can need the low-health warning; for the others, the end clip is checked,
    // which shows something only for a fled or beaten boss.
    if (joined)
        checkLowHealth(b);
    else
        checkEndClip(b);
    leaderboardClickAndGotoOriginAndReloadData(currentAttackerListParams_, true, false);
}

// ---- the bar of buttons -----------------------------------------------------------------------------

std::shared_ptr<XRBossFightSubNav> XRBossFightLayer::subnav(const std::string& linkage) {
    return std::dynamic_pointer_cast<XRBossFightSubNav>(getAssetForLinkName(linkage));
}

// Looks among the bars on show, not among the assets, so a null answer means that this bar is not
// up. showBar stores one bar at a time, so at most one linkage name matches.
std::shared_ptr<XRBossFightSubNav> XRBossFightLayer::retrieveSubnav(const std::string& linkage) const {
    std::shared_ptr<XRBossFightSubNav> found;
    for (size_t i = 0; i < secondaryMenus_.count(); ++i) {
        auto bar = std::dynamic_pointer_cast<XRBossFightSubNav>(secondaryMenus_.at(i).asObject());
        if (bar && bar->linkageName() == linkage) found = bar;
    }
    return found;
}

// Replaces the whole list rather than adding to it, which is what lets retrieveSubnav stand for
// the fight's state. The list is kept even when there is no shell to show it.
void XRBossFightLayer::showBar(const std::shared_ptr<XRBossFightSubNav>& bar) {
    secondaryMenus_ = Value::array({Value(std::static_pointer_cast<Object>(bar))});
    if (auto shell = baseDelegate()) shell->baseLayerSetSecondaryMenus(this, secondaryMenus_);
}

// Fills in the title and the exit button but not the time left; configureWithDictionary writes
// that into the returned bar.
std::shared_ptr<XRBossFightSubNav> XRBossFightLayer::getSubNavCooldown() {
    auto bar = subnav(kCooldownBar);
    if (!bar) return nullptr;
    setCaption(bar->button("exit_btn"), "comm_exit", "EXIT");
    setTextAt(bar, "cooldown|title_txt", localized("boss_has_fled", "BOSS HAS FLED!"));
    listen(bar->button("exit_btn"), shared_from_this(), "goBack:withParams:");
    return bar;
}

// Sets the captions only. The buttons get their listeners in wireCollectBar, because collecting
// needs the fight's keys.
std::shared_ptr<XRBossFightSubNav> XRBossFightLayer::getSubNavCollect() {
    auto bar = subnav(kCollectBar);
    if (!bar) return nullptr;
    setCaption(bar->button("collect_btn"), "comm_collect_caps", "COLLECT");
    setCaption(bar->button("exit_btn"), "comm_exit", "EXIT");
    return bar;
}

// The fight's "creator_id" is sent as "owner_id", as in the other requests of this screen. The
// dictionary is bound to the button here, so collectRewardsWithParams can pass it on unchanged. A
// reward that was already collected shows a grey button, the same look identifierCollectResult
// gives it after a collect.
void XRBossFightLayer::wireCollectBar(const std::shared_ptr<XRBossFightSubNav>& bar, const Value& b) {
    if (!bar) return;
    auto self = shared_from_this();
    auto collect = bar->button("collect_btn");
    listen(collect, self, "collectRewards:withParams:",
           Value::dictionaryUntilAbsent({{"boss_key", b["boss_key"]}, {"owner_id", b["creator_id"]}}));
    listen(bar->button("exit_btn"), self, "goBack:withParams:");
    if (collect && b["state"].stringValue() == "collected") collect->setGrayscale(true);
}

// Both sets of parameters are stored before the bar is tested, so callers may pass a null bar and
// still update the fight's data. The buttons are registered without parameters: their handlers
// read the stored ones at the time of the tap and so see later updates.
void XRBossFightLayer::setupSubnavWithParams(const std::shared_ptr<XRBossFightSubNav>& bar, const Value& params) {
    changeAttackParams_ = params;
    currentAttackParams_ = params;
    if (!bar) return;
    auto self = shared_from_this();
    struct Button {
        const char* name;
        const char* handler;
        const char* key;
        const char* english;
    };
    static constexpr Button kButtons[] = {
        {"attack_btn", "attackClick", "comm_attack_caps", "ATTACK"},
        {"call_to_arms_btn", "callToArmsClick", "boss_call_backup_caps", "CALL BACKUP"},
        {"change_attack_btn", "changeAttackClick", "boss_change_attack_caps", "CHANGE ATTACK"},
        {"repeat_attack_btn", "repeatAttackClick", "boss_repeat_attack_caps", "REPEAT ATTACK"},
    };
    for (const auto& b : kButtons) {
        auto button = bar->button(b.name);
        if (!button) continue;
        listen(button, self, b.handler);
        setCaption(button, b.key, b.english);
    }
}

// Has a side effect beyond building the bar: the given parameters become the fight's current ones,
// even when the bar's asset is missing and null is returned.
std::shared_ptr<XRBossFightSubNav> XRBossFightLayer::getReattackMenu(const Value& params) {
    auto bar = subnav(kReattackBar);
    setupSubnavWithParams(bar, params);
    return bar;
}

// Changes the bar only when the fight has ended one way or the other. With tier 2 and 600 seconds
// left the bar stays as it is; with tier 2 and 0 seconds the cooldown bar replaces it; with tier 0
// the collect bar does, whatever the time.
void XRBossFightLayer::updateSubNav(const Value& b) {
    const int64_t tier = b["current_tier"].longValue();
    const int64_t time = b["time"].longValue();
    if (tier >= 1 && time >= 1) {
        // While the repeat bar is up, only the parameters for choosing a new attack are refreshed.
        // doChangeAttack prefers these, so the popup opens with the latest reply's data.
        if (retrieveSubnav(kReattackBar)) changeAttackParams_ = b;
        return;
    }
    std::shared_ptr<XRBossFightSubNav> bar;
    const bool defeated = tier == 0;
    if (defeated) {
        bar = getSubNavCollect();
        wireCollectBar(bar, b);
    } else if (time <= 0) {
        bar = getSubNavCooldown();
    } else {
        bar = subnav(kAttackBar);
    }
    currentAttackParams_ = b;
    changeAttackParams_ = b;
    if (bar) showBar(bar);
    // The target is cleared after the collect bar is shown. clearSubBoss puts the attack bar back
    // when it finds none of the bars it leaves alone, so clearing first could flash the attack bar
    // over a repeat bar.
    if (defeated) clearSubBoss();
}

// ---- reply entries --------------------------------------------------------------------------------

void XRBossFightLayer::identifierShowPlank(const Value&, const Value& d) {
    const Value b = d["boss_data"];
    const Value popups = d["popups"];
    updateSubNav(b);
    recentlyHealed_ = false;
    playAttackSound(popups);

    // A new tier drops the target and the remembered attack, then brings the battle, the
    // background and the scroll position back to their starting places over the same time.
    // Scrolling is off meanwhile so that a drag cannot fight the movement; centerUIWithParams
    // turns it on again.
    if (b["tier_unlock"].boolValue()) {
        clearSubBoss();
        if (auto battle = bossClip_ ? bossClip_->mV() : nullptr)
            battle->runAction(sg::MoveTo::create(kTierUnlockSeconds, {0, battle->position().y}));
        panBackgroundToWithDuration(0.5f, kTierUnlockSeconds);
        if (auto holder = fightHolder()) {
            holder->setScrollEnabled(false);
            holder->runAction(KTScrollTo::actionWithDurationTo(kTierUnlockSeconds, {0, holder->scrollPosition().y}));
        }
    }

    if (auto bar = std::dynamic_pointer_cast<XRBossFightHealthBar>(mV() ? mV()->getChildByName("boss_health_bar") : nullptr))
        healthTimer_ = bar->populateWithDictionaryAndTimer(b, healthTimer_);
    // The battle is drawn from the reply before the target is updated, because updateSubBoss may
    // ask it for the closest sub-boss when the old target has died.
    if (bossClip_) bossClip_->drawWithDictionaryQuickReloadFromConfiguration(b, Value(true), false);
    updateSubBoss(b);

    if (useNewPopups_) {
        appendNewPopupsShowAllyAttack(popups, false);
    } else {
        playAttackHitAnimation(popups);
        appendPopups(popups);
    }
    // The end clip must come second. It clears the low-health warning, and with the old popups it
    // sits in the same holder that checkLowHealth empties when health is fine, so the reverse
    // order would remove it at once.
    checkLowHealth(b);
    checkEndClip(b);

    currentAttackerListParams_ = b["attacker_list"];
    currentLogParams_ = b["battle_log"];
    if (logOrLeader_ == "log")
        setLogsAndGotoOrigin(true);
    else
        leaderboardClickAndGotoOriginAndReloadData(currentAttackerListParams_, true, true);
}

// Plays at most one sound per reply, for the first popup whose title names a special hit. Titles
// are compared in lower case, and entries without a title or without either word are passed over:
// "Hit", "POWERFUL HIT", "Critical" plays "powerful_hit", since the order of the popups counts
// before the order of the words.
void XRBossFightLayer::playAttackSound(const Value& popups) {
    auto shell = baseDelegate();
    for (size_t i = 0; i < popups.count(); ++i) {
        const Value title = popups.at(i)["boss_fight_attack_regular_hit"]["title"];
        if (title.isNil()) continue;
        const std::string text = XRViewData::lowerCase(title.stringValue());
        const char* sound = text.find("critical") != std::string::npos   ? "machine_gun"
                            : text.find("powerful") != std::string::npos ? "powerful_hit"
                                                                         : nullptr;
        if (!sound) continue;
        if (shell) shell->baseLayerPlaySound(this, sound);
        return;
    }
}

// Turns a fight that was being watched into a joined one. The join bar has to give way to the
// attack bar first, because checkExecuteButton refuses the execute button while the join bar is
// up. If the attack bar is already there, only the parameters are renewed.
void XRBossFightLayer::identifierChooseClassResult(const Value&, const Value& r) {
    const Value b = r["boss_data"];
    if (retrieveSubnav(kAttackBar)) {
        changeAttackParams_ = b;
        currentAttackParams_ = b;
    } else if (auto join = retrieveSubnav(kJoinBar)) {
        if (auto button = join->button("join_fight_btn"))
            KTClipEvents::removeEventListener(*button, "ON_CLICK", this, "clickJoinFight:withParams:");
        auto bar = subnav(kAttackBar);
        setupSubnavWithParams(bar, b);
        if (bar) showBar(bar);
    }
    createTapText(pendingJoinPopups_.count() > 0);
    if (bossClip_) bossClip_->selectClosestBoss(fightHolder() ? fightHolder()->scrollPosition().x : 0, true, false, false);
    checkLowHealth(b);
    checkExecuteButton(selectedSubBoss_.isNil() ? Value() : Value(selectedSubBoss_["bossId"].stringValue()));
    if (!pendingJoinPopups_.isNil()) {
        // The waiting popups are moved out and the member emptied before they are shown, so they
        // appear once even if another class result arrives. The hint above has already read their
        // count.
        const Value pending = pendingJoinPopups_;
        pendingJoinPopups_ = Value();
        appendNewPopupsShowAllyAttack(pending, true);
    }
}

// A reply without a health value changes nothing. Otherwise the heal is remembered until the next
// attack reply and passed to the attack popup as "recently_healed". The warning goes only when
// health is above kHealthyAbove; a value equal to it leaves the warning up.
void XRBossFightLayer::identifierPlayerHealed(const Value&, const Value& p) {
    const Value health = p["health"];
    if (health.isNil()) return;
    recentlyHealed_ = true;
    if (health.longValue() > kHealthyAbove) clearLowHealth();
}

// The reward goes to the shell as a popup. Greying the button does nothing when the bar on show
// has no collect button.
void XRBossFightLayer::identifierCollectResult(const Value&, const Value& data) {
    if (auto shell = baseDelegate()) shell->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XRRewardPopup", data);
    auto first = secondaryMenus_.count() > 0 ? std::dynamic_pointer_cast<XRBossFightSubNav>(secondaryMenus_.at(0).asObject())
                                             : nullptr;
    if (auto collect = first ? first->button("collect_btn") : nullptr) collect->setGrayscale(true);
}

// The first stored attack swaps the attack bar for the repeat bar; later ones just replace the
// parameters that doRepeatAttack sends. Since clearSubBoss empties previousAttack_, the next
// attack after a change of target set brings the repeat bar back. The test must therefore come
// before the assignment.
void XRBossFightLayer::identifierStoreAttack(const Value&, const Value& a) {
    if (previousAttack_.isNil())
        if (auto bar = getReattackMenu(a["origDictionary"])) showBar(bar);
    previousAttack_ = a["params"];
}

// ---- taps -------------------------------------------------------------------------------------------

void XRBossFightLayer::infoClickWithParams(const Value&, const Value& params) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XRBossFightInfoPopup"),
        Value::dictionaryUntilAbsent({{"owner_id", params["creator_id"]}, {"boss_key", params["boss_key"]}}));
}

// Reached from the join button and also from
// centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams, which turns an attack into a join
// while the join bar is up.
void XRBossFightLayer::clickJoinFightWithParams(const Value&, const Value& params) {
    if (auto f = factory())
        f->submitUserActionWithParams(
            Value("choose_class_boss_action"),
            Value::dictionaryUntilAbsent({{"boss_key", params["boss_key"]}, {"owner_id", params["creator_id"]}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "stamina_button_press");
}

void XRBossFightLayer::collectRewardsWithParams(const Value&, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_fight_collect_action"), params);
}

void XRBossFightLayer::goBackWithParams(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->baseLayerBack(this);
}

void XRBossFightLayer::callToArmsClick() {
    if (auto f = factory())
        f->submitUserActionWithParams(Value("boss_fight_call_to_action"),
                                      Value::dictionaryUntilAbsent({{"boss_key", currentAttackParams_["boss_key"]},
                                                                    {"owner_id", currentAttackParams_["creator_id"]}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

// Sends nothing itself. It gives the battle the scroll position, or 0 without a holder, to find
// the closest sub-boss; the attack goes out later, from doRepeatAttack or through the popup that
// doChangeAttack opens.
void XRBossFightLayer::attackClick() {
    if (bossClip_) bossClip_->selectClosestBoss(fightHolder() ? fightHolder()->scrollPosition().x : 0, true, true, false);
}

// Needs no path of its own, because the centring code repeats the previous attack whenever there
// is one and no change was asked for.
void XRBossFightLayer::repeatAttackClick() { attackClick(); }

// Differs from attackClick in the last flag, which asks for the attack popup even when there is an
// attack to repeat.
void XRBossFightLayer::changeAttackClick() {
    if (bossClip_) bossClip_->selectClosestBoss(fightHolder() ? fightHolder()->scrollPosition().x : 0, true, true, true);
}

void XRBossFightLayer::showHealPopup() {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRHealPopup"), Value());
}

void XRBossFightLayer::executeClickWithParams(const Value&, const Value& params) {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRBossExecutionLayer"), params);
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

// ---- attacks ----------------------------------------------------------------------------------------

void XRBossFightLayer::changeAttackClickForSubboss(const Value& params, const Value& subBoss) {
    // The popup's attacks all need a target: without one it does not open.
    if (subBoss.isNil()) return;
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "choose_attack_window");
    // The additions go into a copy, so the fight's stored parameters do not pick up the popup's
    // extra keys. Parameters that are not a dictionary give way to an empty one.
    Value d = params.isDictionary() ? params.copy() : Value::dictionary();
    d.setObjectForKey(Value("selected_subboss"), subBoss);
    d.setObjectForKey(Value("player_class"), params["class"]);
    d.setObjectForKey(Value("recently_healed"), Value(recentlyHealed_));
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRBossFightAttackPopup"), d);
}

// The change parameters come first because updateSubNav can renew them while leaving the current
// ones as they were.
void XRBossFightLayer::doChangeAttack() {
    changeAttackClickForSubboss(changeAttackParams_.isNil() ? currentAttackParams_ : changeAttackParams_, selectedSubBoss_);
}

// Sends the remembered attack again, but at the sub-boss selected now: the copy keeps the attack's
// other values and has its "monster_id" and "boss_key" overwritten. Without a remembered attack
// nothing is sent or played.
void XRBossFightLayer::doRepeatAttack() {
    if (previousAttack_.isNil()) return;
    Value params = previousAttack_.copy();
    params.setObjectForKey(Value("monster_id"), selectedSubBoss_["id"]);
    params.setObjectForKey(Value("boss_key"), currentAttackParams_["boss_key"]);
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_fight_attack"), params);
    const char* sound = "gunshot";
    if (previousAttack_["attack_type"].stringValue() == "skill") {
        // The class number indexes this table, and the null entry fills the place of 0: class 3
        // plays "bomb". A skill from a class outside 1 to 4 is silent, while attacks of other
        // types keep the gunshot.
        static constexpr const char* kSkillSounds[] = {nullptr, "stab", "slam", "bomb", "snipe"};
        const int64_t c = currentAttackParams_["class"].longValue();
        sound = c >= 1 && c <= 4 ? kSkillSounds[c] : nullptr;
    }
    if (auto shell = baseDelegate(); shell && sound) shell->baseLayerPlaySound(this, sound);
}

// ---- low health and the end -------------------------------------------------------------------------

void XRBossFightLayer::checkLowHealth(const Value& b) {
    if (b["low_health"].boolValue())
        showLowHealth();
    else
        clearLowHealth();
}

// Reuses a warning that is already up by replaying it from "hide" and otherwise builds a new one.
// The callback on "play_past" makes the clip jump ahead to "play_in"; while results are on show it
// is left off, so the clip plays through the frames in between and appears later.
void XRBossFightLayer::showLowHealth() {
    auto holder = clipAt(mV(), "low_health_holder");
    if (!holder) return;
    const bool waitForResults = resultsPopup_ && resultsPopup_->currentResults();
    auto arm = [&](const std::shared_ptr<KTMovieClip>& clip) {
        // The old callback is removed first, so arming a reused clip twice does not leave two of
        // them, and a clip that must now wait loses the jump it had.
        clip->removeCallbackFromFrameWithTargetAndSelector(Value("play_past"), this, "playPastHealthDelay:");
        if (!waitForResults)
            clip->addCallbackToFrameWithTargetSelectorAndParams(Value("play_past"), weakSelf(), "playPastHealthDelay:", Value());
    };
    if (auto existing = clipOf(holder->getChildByName("low_health_popup"))) {
        arm(existing);
        existing->gotoAndPlay(Value("hide"));
        return;
    }
    auto clip = clipOf(getAssetForLinkName("popup_low_health/popup_low_health"));
    if (!clip) return;
    arm(clip);
    listen(clipOf(clip->getChildByName("heal_btn")), shared_from_this(), "showHealPopup");
    holder->addChildWithName(clip, "low_health_popup");
}

// Empties the whole holder, which with the old popups also removes an end clip placed there by
// checkEndClip.
void XRBossFightLayer::clearLowHealth() {
    if (auto holder = clipAt(mV(), "low_health_holder")) holder->removeAllChildrenWithCleanup(true);
}

// Takes the clip from the callback's value or, failing that, finds it by its path. The callback is
// removed before the jump, so the clip skips ahead once for each time it is armed.
void XRBossFightLayer::playPastHealthDelay(const Value& value) {
    auto clip = bossclips::clipIn(value);
    if (!clip) clip = clipAt(mV(), "low_health_holder|low_health_popup");
    if (!clip) return;
    clip->removeCallbackFromFrameWithTargetAndSelector(Value("play_past"), this, "playPastHealthDelay:");
    clip->gotoAndPlay(Value("play_in"));
}

// Shows nothing unless the state is "fled", "collect" or "collected". The warning is cleared
// before the clip is placed, because the old popups use the same holder for both; the new ones
// hand the clip to the results layer as its final result.
void XRBossFightLayer::checkEndClip(const Value& b) {
    const std::string state = b["state"].stringValue();
    std::shared_ptr<KTMovieClip> clip;
    if (state == "fled") {
        clip = clipOf(getAssetForLinkName("popups_boss/popup_failure"));
        setTextAt(clip, "fail_txt|txt", localized("comm_failure_caps_exclamation", "FAILURE!"));
        setTextAt(clip, "info_txt|txt", localized("boss_fail_flavor", "TIME HAS RUN OUT! GO HOME AND DRINK SOME MILK!"));
    } else if (state == "collect" || state == "collected") {
        clip = clipOf(getAssetForLinkName("popups_boss/popup_success"));
        setTextAt(clip, "success_txt|txt", localized("comm_success_caps_exclamation", "SUCCESS!"));
        setTextAt(clip, "info_txt|txt", localized("boss_collect_now_flavor", "BOSS DEFEATED! COLLECT YOUR REWARD NOW!"));
    }
    if (!clip) return;
    clearLowHealth();
    if (useNewPopups_) {
        if (resultsPopup_) resultsPopup_->addFinalResult(clip);
    } else if (auto holder = clipAt(mV(), "low_health_holder")) {
        holder->addChildWithName(clip, "end_clip");
    }
}
