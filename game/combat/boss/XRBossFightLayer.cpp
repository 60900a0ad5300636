/*
 * Drives the boss fight screen: attack results, ally banners, the leaderboard and the battle log.
 * Results come in as arrays of dictionaries keyed by popup type; the player's own hits are merged
 * into one composite entry whose type picks a clip through assetDictionary_, while ally hits
 * become fading banners. The leaderboard and the log share one holder child and one scroll view,
 * so each detaches the scroll delegate before it fills the panel. onExit lets go of clips, timer
 * and delegates before the base class exits.
 */
#include "game/combat/boss/XRBossFightLayer.h"

#include <algorithm>
#include <cctype>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/widgets/KTTableView.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"

// Selector strings elsewhere, in dataMap and in the listener and frame callback calls, have to
// match an entry here letter for letter, so rename both sides together.
XR_HANDLERS(XRBossFightLayer, XR_HANDLER("identifier:showPlank:", identifierShowPlank),
            XR_HANDLER("identifier:collectResult:", identifierCollectResult),
            XR_HANDLER("identifier:chooseClassResult:", identifierChooseClassResult),
            XR_HANDLER("identifier:playerHealed:", identifierPlayerHealed),
            XR_HANDLER("identifier:storeAttack:", identifierStoreAttack),
            XR_HANDLER("infoClick:withParams:", infoClickWithParams),
            XR_HANDLER("clickJoinFight:withParams:", clickJoinFightWithParams),
            XR_HANDLER("collectRewards:withParams:", collectRewardsWithParams),
            XR_HANDLER("goBack:withParams:", goBackWithParams), XR_HANDLER("callToArmsClick", callToArmsClick),
            XR_HANDLER("attackClick", attackClick), XR_HANDLER("repeatAttackClick", repeatAttackClick),
            XR_HANDLER("changeAttackClick", changeAttackClick), XR_HANDLER("showHealPopup", showHealPopup),
            XR_HANDLER("executeClick:withParams:", executeClickWithParams),
            XR_HANDLER("playPastHealthDelay:", playPastHealthDelay),
            XR_HANDLER("leaderPlankClick:withParams:", leaderPlankClickWithParams),
            XR_HANDLER("leaderboardClick", leaderboardClick), XR_HANDLER("logClick", logClick),
            XR_HANDLER("finishAttackHit:", finishAttackHit));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::listen;
using bossclips::setTextAt;
using bossclips::show;
using XRViewData::localized;

namespace {

constexpr const char* kRegularHit = "boss_fight_attack_regular_hit";
constexpr const char* kMultiHit = "boss_fight_attack_multi_hit";
constexpr const char* kExecuteSuccess = "boss_fight_attack_execute_success";
constexpr const char* kExecuteFail = "boss_fight_attack_execute_fail";

// Built once on the first call and shared afterwards. Only this table has an entry for the multi
// hit, the key that compositeResultsWithLTAndLTDamage looks up when it merges several popups.
const Value& newPopupLinkages() {
    static const Value rows = Value::dictionary({
        {kRegularHit, "popups_boss_2/popup_attack"},
        {kMultiHit, "popups_boss_2/popup_multi_attack"},
        {kExecuteSuccess, "popups_boss_2/popup_execute_success"},
        {kExecuteFail, "popups_boss_2/popup_execute_failure"},
    });
    return rows;
}

const Value& oldPopupLinkages() {
    static const Value rows = Value::dictionary({
        {kRegularHit, "popups_boss/popup_reg_hit"},
        {kExecuteSuccess, "popups_boss/popup_execute_success"},
        {kExecuteFail, "popups_boss/popup_execute_fail"},
        {"boss_fight_ally_execute_fail", "popups_boss/popup_ally_execute_fail"},
        {"boss_fight_ally_execute_success", "popups_boss/popup_ally_execute_success"},
        {"boss_fight_ally_hit", "popups_boss/popup_ally_hit"},
        {"boss_fight_bonus_lieutenant", "popups_boss/popup_bonus_lieutenant"},
        {"boss_fight_attack_dead", "popups_boss/popup_dead"},
        {"boss_fight_attack_small_crit", "popups_boss/popup_small_crit"},
        {"boss_fight_attack_small_damage", "popups_boss/popup_small_dmg"},
    });
    return rows;
}

}  // namespace

const Value& XRBossFightLayer::popupLinkages(bool newPopups) { return newPopups ? newPopupLinkages() : oldPopupLinkages(); }

// Maps a data identifier to the selector that handles it. Healing and levelling up share one
// handler.
const Value& XRBossFightLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"bossFightAttackData", "identifier:storeAttack:"},
        {"boss_fight_collect_action", "identifier:collectResult:"},
        {"boss_fight_attack", "identifier:showPlank:"},
        {"choose_class", "identifier:chooseClassResult:"},
        {"heal_player", "identifier:playerHealed:"},
        {"XRLevelUpPopup", "identifier:playerHealed:"},
    });
    return map;
}

// The fields are set before the base initializer runs, so whatever it calls already sees these
// values.
bool XRBossFightLayer::initWithDictionary(const Value& d) {
    currentBGZero_ = 0;
    currentBGRange_ = 0;
    useNewPopups_ = true;
    return initWithLinkageAndDictionary("menu_boss_fight", d);
}

std::shared_ptr<KTMovieClip> XRBossFightLayer::logsPanel() const { return mV() ? clipOf(mV()->getChildByName("menu_logs")) : nullptr; }

std::shared_ptr<KTMovieClip> XRBossFightLayer::bossHolder() const { return clipAt(mV(), "boss_holder_container|boss_holder"); }

void XRBossFightLayer::onExit() {
    // The delegate is cleared before the reference is dropped, because the clip can outlive this
    // pointer if something else still holds it.
    if (bossClip_) bossClip_->setBossBattleDelegate(nullptr);
    bossClip_.reset();
    resultsPopup_.reset();
    if (healthTimer_) healthTimer_->stop();
    healthTimer_.reset();
    tapText_.reset();
    pendingJoinPopups_ = Value();
    // The scroll view is detached before tableDelegate_ is released, so scrolling no longer
    // reaches the list while it is being taken apart.
    if (auto shell = baseDelegate()) shell->baseLayerAssignScrollViewDelegate(this, nullptr);
    tableDelegate_.reset();
    XRLayerBase::onExit();
}

void XRBossFightLayer::leaderPlankClickWithParams(const Value&, const Value& row) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    if (auto f = factory())
        f->getInformationForIdentifierWithParams(Value("XRProfilePopup"), Value::dictionaryUntilAbsent({{"id", row["id"]}}));
}

// ---- results ------------------------------------------------------------------------------------

bool XRBossFightLayer::popupsContainPlayerExecutionResult(const Value& popups) {
    // True when the player tried an execution, whether it succeeded or failed. An execute entry
    // with ally_hit set does not count, and a popup without either key yields no dictionary and is
    // passed over.
    for (size_t i = 0; i < popups.count(); ++i)
        for (const char* type : {kExecuteSuccess, kExecuteFail}) {
            const Value e = popups.at(i)[type];
            if (e.isDictionary() && !e["ally_hit"].boolValue()) return true;
        }
    return false;
}

std::shared_ptr<XRBossFightAttackResultPopup> XRBossFightLayer::resultClip(const std::string& linkage, const Value& data) {
    // The cast turns an asset of any other class into null, so callers have to check the result
    // before adding it to the results popup.
    auto clip = std::dynamic_pointer_cast<XRBossFightAttackResultPopup>(getAssetForLinkName(linkage));
    if (!clip) return nullptr;
    // The size stays zero when there is no results popup or it has no holder; the clip is still
    // populated with that size.
    sg::Size size{};
    if (auto holder = resultsPopup_ ? resultsPopup_->holder() : nullptr) size = holder->scrollRect().size;
    clip->populateWithDictionaryInSizeAndLoader(data, size, shared_from_this());
    return clip;
}

void XRBossFightLayer::appendNewPopupsShowAllyAttack(const Value& popups, bool showAllies) {
    // own gathers the popups to merge. The nil values stay nil unless a matching entry turns up,
    // which is how the later steps tell absent from present.
    Value own = Value::array(), allies = Value::dictionary(), hero, heroDamage, dead;
    for (size_t i = 0; i < popups.count(); ++i) {
        const Value p = popups.at(i);
        bossclips::eachEntry(p, [&](const Value& typeValue, const Value& e) {
            const std::string type = typeValue.stringValue();
            if (!e["ally_hit"].boolValue()) {
                // A type with a linkage goes into the composite. The two types below are reached
                // only when assetDictionary_ has no entry for them: the lieutenant is attached to
                // the composite, and the dead entry is kept as a fallback.
                if (assetDictionary_.hasKey(type))
                    own.asArray()->append(p);
                else if (type == "boss_fight_bonus_lieutenant") {
                    hero = e["lieutenant"];
                    heroDamage = e["info"];
                } else if (type == "boss_fight_attack_dead") {
                    dead = e;
                }
                return;
            }
            if (!showAllies) return;
            // Ally entries are filed again under ally keys, one slot per key, so a later hit of
            // the same kind replaces the earlier one. Other ally types are dropped.
            if (type == kRegularHit)
                allies.setObjectForKey(Value("boss_fight_ally_hit"), e);
            else if (type == kExecuteFail)
                allies.setObjectForKey(Value("boss_fight_ally_execute_fail"), e);
            else if (type == kExecuteSuccess)
                allies.setObjectForKey(Value("boss_fight_ally_execute_success"), e);
        });
    }
    if (own.count() > 0) {
        // Building the composite also starts the boss hit animations, so it has an effect on
        // screen even when no clip can be loaded for it.
        const Value k = compositeResultsWithLTAndLTDamage(own, hero, heroDamage);
        if (auto clip = resultClip(k["popup_key"].stringValue(), k); clip && resultsPopup_) resultsPopup_->addResult(clip);
    } else if (!dead.isNil()) {
        // The dead popup appears only when the player has no results of their own to show.
        if (auto clip = resultClip("popups_boss_2/popup_dead", dead); clip && resultsPopup_) resultsPopup_->addResult(clip);
    }
    if (showAllies && allies.count() > 0) appendAllyAttacks(allies);
}

Value XRBossFightLayer::compositeResultsWithLTAndLTDamage(const Value& own, const Value& hero, const Value& heroDamage) {
    Value ids = Value::array(), damages = Value::array();
    // Cash, damage, experience and title come from the first entry that has them, and stamina from
    // the first entry that is not zero, while bonus is summed. Two hits with stamina 5 each and
    // bonuses 100 and 50 give a stamina of 5 and a bonus of 150.
    Value cash, damage, experience, title;
    int64_t stamina = 0, bonus = 0;
    std::string lastType;
    for (size_t i = 0; i < own.count(); ++i)
        bossclips::eachEntry(own.at(i), [&](const Value& type, const Value& e) {
            if (!e["id"].isNil()) ids.asArray()->append(e["id"]);
            damages.asArray()->append(Value(localized("boss_damage_format", "%1$@ DAMAGE", {e["raw_damage_string"]})));
            if (cash.isNil()) cash = e["cash"];
            if (damage.isNil()) damage = e["damage"];
            if (experience.isNil()) experience = e["experience"];
            if (title.isNil()) title = e["title"];
            if (stamina == 0) stamina = e["raw_stamina"].longValue();
            // The sum stops at the integer limit instead of wrapping round to a negative number.
            bonus = XRViewData::saturatingAdd(bonus, e["raw_bonus"].longValue());
            lastType = type.stringValue();
        });
    // getHitPositionsAndAnimate returns one position per id in the same order, so boss_ids and
    // hit_positions can be read by the same index.
    Value k = Value::dictionary({{"boss_ids", ids}, {"damages_done", damages}, {"hit_positions", getHitPositionsAndAnimate(ids)}});
    // Absent values are left out instead of being stored as nil, so the clip sees a missing key.
    if (!cash.isNil()) k.setObjectForKey(Value("cash"), cash);
    if (!damage.isNil()) k.setObjectForKey(Value("damage_taken"), damage);
    if (!experience.isNil()) k.setObjectForKey(Value("experience"), experience);
    if (!title.isNil()) k.setObjectForKey(Value("title"), title);
    // A negative total is shown as zero, because the text already carries a plus sign.
    k.setObjectForKey(Value("bonus"), Value(localized("boss_bonus_points_format", "+%1$@ BONUS PTS",
                                                      {Value(KTConstants::formatMoneyFromNumber(Value(std::max<int64_t>(0, bonus))))})));
    k.setObjectForKey(Value("stamina"), Value("-" + std::to_string(stamina)));
    // More than one popup selects the multi hit clip; a single one keeps the clip of its own type.
    k.setObjectForKey(Value("popup_key"), assetDictionary_[own.count() > 1 ? std::string(kMultiHit) : lastType]);
    if (!hero.isNil()) k.setObjectForKey(Value("bonus_lieutenant"), hero);
    if (!heroDamage.isNil()) k.setObjectForKey(Value("bonus_lieutenant_damage"), heroDamage);
    return k;
}

Value XRBossFightLayer::getHitPositionsAndAnimate(const Value& ids) {
    std::vector<int64_t> positions;
    bool hadZero = false;
    auto holder = bossHolder();
    // Read once before the loop, so every boss is placed against the same scroll offset.
    const float scrollX = holder ? holder->scrollPosition().x : 0;
    for (size_t i = 0; i < ids.count(); ++i) {
        const Value id = ids.at(i);
        const int64_t position = bossClip_ ? bossClip_->getBossPositionWithID(scrollX, id) : 0;
        if (position == 0) {
            // At most one zero, the latest, survives: a further zero first rewrites all earlier
            // positions to 1. Positions 0, 3, 0 become 1, 1, 0. Without a boss clip every lookup
            // is 0, so three ids give the same result.
            if (hadZero) std::fill(positions.begin(), positions.end(), 1);
            hadZero = true;
        }
        // The strength depends on the position just looked up, 8 for zero and 5 otherwise. Later
        // rewriting of the list does not change an animation already started.
        if (bossClip_) bossClip_->animateBossHitWithIDWithStrength(id, position != 0 ? 5 : 8);
        positions.push_back(position);
    }
    Value out = Value::array();
    for (int64_t p : positions) out.asArray()->append(Value(p));
    return out;
}

void XRBossFightLayer::appendAllyAttacks(const Value& allies) {
    auto holder = mV() ? clipOf(mV()->getChildByName("assist_holder")) : nullptr;
    if (!holder) return;
    // Banners left from an earlier attack go first, so old and new lines never overlap.
    holder->removeAllChildrenWithCleanup(true);
    Value key, e;
    bossclips::eachEntry(allies, [&](const Value& k, const Value& v) {
        // Only the first ally entry is kept, and any others are ignored, since the holder shows
        // one ally event at a time.
        if (key.isNil()) {
            key = k;
            e = v;
        }
    });
    if (key.isNil()) return;
    // The closing callback fires after the delay and fade, when the screen may already be gone, so
    // it holds a weak pointer.
    auto weak = weakSelfAs<XRBossFightLayer>();
    float y = 20;
    if (key.stringValue() == "boss_fight_ally_execute_success") {
        if (auto banner = clipOf(getAssetForLinkName("popups_boss_2/popup_ally_execute"))) {
            bossclips::setText(banner->getChildByName("txt"),
                               localized("boss_executed_format", "%1$@ EXECUTED %2$@!",
                                         {Value(XRViewData::upperCase(e["ally_name"].stringValue())), Value(XRViewData::upperCase(e["boss_name"].stringValue()))}));
            banner->setPosition({4, 20});
            holder->addChildWithName(banner, "execute");
            banner->runAction(sg::Sequence::create(sg::DelayTime::create(kBannerSeconds), sg::FadeTo::create(kBannerFadeSeconds, 0)));
        }
        // The execution banner sits at 20, so the damage line moves 14 units on to 34. For the
        // other ally results it stays at 20.
        y = 34;
    }
    auto hit = clipOf(getAssetForLinkName("popups_boss_2/popup_ally_hit"));
    if (!hit) return;
    bossclips::setText(hit->getChildByName("txt"),
                       localized("boss_hit_damage_format", "%1$@ HIT %2$@ FOR %3$@ DAMAGE.",
                                 {Value(XRViewData::upperCase(e["ally_name"].stringValue())), Value(XRViewData::upperCase(e["boss_name"].stringValue())),
                                  e["raw_damage_string"]}));
    hit->setPosition({4, y});
    holder->addChildWithName(hit, "damage");
    // The execution banner runs the same delay and fade but has no callback. Clearing the holder
    // at the end of this sequence removes both lines, so keep the two timings equal.
    hit->runAction(sg::Sequence::create({sg::DelayTime::create(kBannerSeconds), sg::FadeTo::create(kBannerFadeSeconds, 0),
                                         sg::CallFunc::create([weak] {
                                             if (auto screen = weak.lock()) screen->finishAllyAttacks();
                                         })}));
}

void XRBossFightLayer::finishAllyAttacks() {
    if (auto holder = mV() ? clipOf(mV()->getChildByName("assist_holder")) : nullptr) holder->removeAllChildrenWithCleanup(true);
}

void XRBossFightLayer::appendPopups(const Value& popups) {
    auto self = shared_from_this();
    for (size_t i = 0; i < popups.count(); ++i)
        bossclips::eachEntry(popups.at(i), [&](const Value& type, const Value& e) {
            // Each entry gets a clip of its own here, with no merging, and types without a linkage
            // are skipped.
            const Value linkage = assetDictionary_[type.stringValue()];
            auto clip = linkage.isNil() ? nullptr : clipOf(getAssetForLinkName(linkage.stringValue()));
            if (!clip) return;
            clip->populateWithDictionaryAndLoader(e, self);
            if (resultsPopup_) resultsPopup_->addResult(clip);
        });
}

void XRBossFightLayer::playAttackHitAnimation(const Value& popups) {
    bool regular = false;
    // One regular hit anywhere in the list is enough, and several still play a single animation.
    for (size_t i = 0; i < popups.count(); ++i) regular = regular || popups.at(i).hasKey(kRegularHit);
    auto effects = mV() ? clipOf(mV()->getChildByName("effects_holder")) : nullptr;
    if (!regular || !effects) return;
    // Removing the previous animation first lets a quick second attack restart the effect instead
    // of stacking clips under the same name.
    effects->removeChildByName("attack_hit_animation");
    auto hit = clipOf(getAssetForLinkName("popup_hit"));
    if (!hit) return;
    effects->addChildWithName(hit, "attack_hit_animation");
    // Frames count from zero, so a clip of 12 frames reports back at frame 11. The callback is
    // registered before playback starts, so even a very short clip cannot run past it.
    hit->addCallbackToFrameWithTargetSelectorAndParams(Value(hit->frameCount() - 1), weakSelf(), "finishAttackHit:", Value());
    hit->gotoAndPlay(Value(0));
}

void XRBossFightLayer::finishAttackHit(const Value& clip) {
    auto hit = bossclips::clipIn(clip);
    if (!hit) return;
    // Frame, target and selector repeat the values used at registration, so the removal matches
    // that callback. It happens before the clip leaves its parent.
    hit->removeCallbackFromFrameWithTargetAndSelector(Value(hit->frameCount() - 1), this, "finishAttackHit:");
    if (auto effects = mV() ? clipOf(mV()->getChildByName("effects_holder")) : nullptr)
        effects->removeChildByName("attack_hit_animation");
}

// ---- leaderboard and battle log -----------------------------------------------------------------

void XRBossFightLayer::turnOnButtonTurnOffButton(const sg::NodePtr& on, const sg::NodePtr& off) {
    show(on, true);
    show(off, false);
}

void XRBossFightLayer::setListHeight(float c, bool gotoOrigin) {
    auto logs = logsPanel();
    // The background is stretched by the ratio of wanted to natural height, so c equal to
    // kLogBackgroundHeight gives a scale of 1.
    if (auto background = logs ? logs->getChildByName("log_bg") : nullptr) background->setScaleY(c / kLogBackgroundHeight);
    // kScrollExtra widens only the scrollable area, not the background.
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, c + kScrollExtra, gotoOrigin);
}

void XRBossFightLayer::leaderboardClick() {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // A tap reuses the rows already stored and passes false for gotoOrigin, so the list is not
    // asked to jump back to its start.
    leaderboardClickAndGotoOriginAndReloadData(currentAttackerListParams_, false, false);
}

void XRBossFightLayer::logClick() {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    setLogsAndGotoOrigin(false);
}

void XRBossFightLayer::leaderboardClickAndGotoOriginAndReloadData(const Value& rows, bool gotoOrigin, bool reload) {
    auto logs = logsPanel();
    auto shell = baseDelegate();
    if (logs) {
        turnOnButtonTurnOffButton(logs->getChildByName("leader_btn_on"), logs->getChildByName("leader_btn"));
        turnOnButtonTurnOffButton(logs->getChildByName("log_btn"), logs->getChildByName("log_btn_on"));
    }
    // Detached before tableDelegate_ is replaced further down, so no scroll event reaches the
    // table halfway through the switch.
    if (shell) shell->baseLayerAssignScrollViewDelegate(this, nullptr);
    logOrLeader_ = "leader";
    Value ranked = Value::array();
    for (size_t i = 0; i < rows.count(); ++i) {
        // Each row is copied before its rank is written, which leaves the caller's rows unchanged.
        // An entry that is not a dictionary becomes an empty row, so the ranks after it do not
        // shift.
        Value row = rows.at(i).isDictionary() ? rows.at(i).copy() : Value::dictionary();
        // Ranks start at 1, so the row at index 0 gets rank 1.
        row.setObjectForKey(Value("leader_rank"), Value(static_cast<int64_t>(i + 1)));
        ranked.asArray()->append(row);
    }
    const size_t n = ranked.count();
    // The height grows with the number of rows but never falls below kMinListHeight, which also
    // covers an empty list.
    setListHeight(std::max(kMinListHeight, kLeaderRowHeight * static_cast<float>(n) + kLeaderListPadding), gotoOrigin);
    tableDelegate_ = XRBossFightLeaderboardTableDelegate::tableDelegateWithRowsAndLayer(ranked, sharedSelfAs<KTLayerBase>());
    auto table = logs ? std::dynamic_pointer_cast<KTTableView>(logs->getChildByName("holder")) : nullptr;
    // The tab buttons and list height have already been updated by this point, even if there is no
    // table to fill.
    if (!table) return;
    table->setTableViewDelegate(tableDelegate_);
    if (reload) {
        table->reloadData(shell ? shell->baseLayerGetScrollView(this) : nullptr);
    } else {
        // Without a reload the old planks are dropped and the table becomes the scroll delegate
        // again, undoing the detach above.
        table->removeAllPlanks();
        if (shell) shell->baseLayerAssignScrollViewDelegate(this, table);
    }
}

void XRBossFightLayer::plankTableDelegateAttachPlankEventListenersWithDictionary(const ObjectPtr&, const KTMovieClipPtr& row,
                                                                                 const Value& dictionary) {
    if (auto plank = row ? clipOf(row->getChildByName("plank")) : nullptr)
        listen(plank, shared_from_this(), "leaderPlankClick:withParams:", dictionary);
}

void XRBossFightLayer::plankTableDelegateRemoveEventListeners(const ObjectPtr&, const KTMovieClipPtr& row) {
    // Uses the same selector and target as the attach method, so a row given back by the table no
    // longer reports clicks for its old player.
    if (auto plank = row ? clipOf(row->getChildByName("plank")) : nullptr)
        KTClipEvents::removeEventListener(*plank, "ON_CLICK", this, "leaderPlankClick:withParams:");
}

void XRBossFightLayer::setLogsAndGotoOrigin(bool gotoOrigin) {
    auto logs = logsPanel();
    if (auto shell = baseDelegate()) shell->baseLayerAssignScrollViewDelegate(this, nullptr);
    auto holder = logs ? clipOf(logs->getChildByName("holder")) : nullptr;
    // The log puts plain rows into the holder the leaderboard uses as its table. The table has to
    // lose its delegate and planks first, or leaderboard rows could return among the log entries.
    if (auto table = std::dynamic_pointer_cast<KTTableView>(holder)) {
        table->setTableViewDelegate({});
        table->removeAllPlanks();
    }
    if (logs) {
        turnOnButtonTurnOffButton(logs->getChildByName("log_btn_on"), logs->getChildByName("log_btn"));
        turnOnButtonTurnOffButton(logs->getChildByName("leader_btn"), logs->getChildByName("leader_btn_on"));
    }
    if (holder) holder->removeAllChildrenWithCleanup(true);
    logOrLeader_ = "log";
    // Rows are laid out downwards, so y starts just below the top and becomes more negative with
    // each entry.
    float y = -5;
    for (size_t i = 0; i < currentLogParams_.count() && holder; ++i) {
        auto row = clipOf(getAssetForLinkName("plank_log"));
        // If the row asset is missing, the loop stops, since every later row would need the same
        // asset.
        if (!row) break;
        const Value l = bossfight::stripLogEntry(currentLogParams_.at(i));
        auto info = row->getChildByName("info_txt");
        auto time = row->getChildByName("time_txt");
        // Both texts are sized here because the step to the next row is measured from them
        // afterwards.
        bossclips::sizeText(info, l["info"].stringValue());
        bossclips::sizeText(time, l["time"].stringValue());
        row->setPosition({0, y});
        holder->addChildWithName(row, "log_" + std::to_string(i));
        // Each row takes the height of both texts plus a gap of 2. With a time of 10 and an info
        // text of 20, the first row at -5 puts the next one at -37.
        y -= bossclips::measuredHeight(time.get()) + bossclips::measuredHeight(info.get()) + 2;
    }
    // y is negative, so subtracting it gives the used height plus a margin of 16: a last y of -37
    // gives 53, and an empty log gives 21, each raised to the minimum if smaller.
    setListHeight(std::max(kMinListHeight, 16 - y), gotoOrigin);
}
