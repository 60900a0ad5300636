// The attack screen's weapons and fire: the offered attack lists, the
// weapon shown in first person with its sound cues, the attack requests,
// their results with hits and shakes, and the execution menu.

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTHolder.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/alliance/attack/XREveFPSAttackLayer.h"
#include "game/alliance/attack/XREveFPSAttackSupport.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/scenegraph/Actions.h"

using namespace war;
using namespace fpsattack;

namespace {

// Scaling the draw by 2 to the power -31 keeps the result below 1: the top draw, 2147483647, gives
// about 0.9999999995.
double unitRandom() { return KTRandom::randomIntegerWithMinimumMaximum(0, INT32_MAX) * std::ldexp(1.0, -31); }

// Keys the records by their position as text, so the second one lands under "1". A value that is
// not a list gives an empty dictionary. updateAttackParams relies on the keys running from "0"
// without gaps.
Value indexed(const Value& list) {
    Value map = Value::dictionary();
    if (!list.isArray()) return map;
    long long i = 0;
    for (const auto& record : list.asArray()->items()) map.setObjectForKey(Value(std::to_string(i++)), record.copy());
    return map;
}

}  // namespace

// ---- attack lists -----------------------------------------------------------------------------------

void XREveFPSAttackLayer::configureAttackSelectorWithSkills(const Value& d) {
    auto selector = weaponSelectorInterface();
    if (!selector) return;
    auto self = shared_from_this();
    selector->populateWithDictionaryLoaderAndDelegate(Value::dictionary({{"delegate", Value(self)}, {"params", d}}), self, self);
}

void XREveFPSAttackLayer::updateAttacksForPlayer() {
    // The selector is handed the screen and not the list, so the new map has to be in
    // attackParams_ before the call below.
    attackParams_ = indexed(playerAttacks_);
    if (auto selector = weaponSelectorInterface()) selector->updateWeaponsDialWithAttacks(shared_from_this());
}

void XREveFPSAttackLayer::updateAttacksForBuilding() {
    attackParams_ = indexed(buildingAttacks_);
    if (auto selector = weaponSelectorInterface()) selector->updateWeaponsDialWithAttacks(shared_from_this());
}

// Merges the attacks changed by a result into the map on offer. An entry with the same skill_id is
// replaced whole under its old key, so its place is kept. The search stops at the first match, and
// an id that is not in the map is passed over.
void XREveFPSAttackLayer::updateAttackParams(const Value& v) {
    if (!v["updated_attacks"].isArray()) return;
    for (const auto& u : v["updated_attacks"].asArray()->items()) {
        const double id = u["skill_id"].doubleValue();
        for (size_t i = 0; i < attackParams_.count(); ++i) {
            const Value key(std::to_string(i));
            if (attackParams_[key.asText()]["skill_id"].doubleValue() == id) {
                attackParams_.setObjectForKey(key, u);
                break;
            }
        }
    }
}

void XREveFPSAttackLayer::skillPressedWithParams(const Value&, const Value&) {
    if (swiped_ || rowScrolling_) return;
    attackSelectedEnemy();
}

void XREveFPSAttackLayer::playSelectWeaponSound() { sound(this, "FPS_SelectWeapon1"); }

void XREveFPSAttackLayer::assignSkillInfoPositionWithBottom(sg::Point position, sg::Point bottom) {
    skillInfoPosition_ = position;
    skillInfoBottomPosition_ = bottom;
}

// ---- firing -----------------------------------------------------------------------------------------

void XREveFPSAttackLayer::attackSelectedEnemy() { attackSelectedEnemyWithParams(Value(), selectedAttack_); }

// Sends one attack on the selected target and changes nothing here; the outcome arrives later
// through the handlers named in dataMap. Without a target nothing is sent.
void XREveFPSAttackLayer::attackSelectedEnemyWithParams(const Value&, const Value& a) {
    if (!selectedEnemy_.isDictionary()) return;
    const std::string type = textOf(a["type"]);
    const Value skill(textOf(a["skill_id"]));
    const Value& target = selectedEnemy_;
    // The presence of is_building chooses the request, not its value. A building is addressed by
    // formation_id and also sends next_player_id, or "-1" when the record has none; a player is
    // addressed by player_id and also sends the attack's type.
    if (target.hasKey("is_building")) {
        submit(this, "empire_battle_attack_building_action",
               Value::dictionary({{"skill_id", skill},
                                  {"empire_building_id", target["empire_building_id"]},
                                  {"target_id", target["formation_id"]},
                                  {"next_player_id", target.hasKey("next_player_id") ? target["next_player_id"] : Value("-1")}}));
    } else {
        submit(this, "empire_battle_attack_player_action",
               Value::dictionary({{"skill_id", skill}, {"attack_type", type}, {"target_id", target["player_id"]}}));
    }
    if (type == "Execution") click(this);
}

// ---- weapons ----------------------------------------------------------------------------------------

void XREveFPSAttackLayer::selectNewWeaponWithParams(const Value& a) {
    if (!a.isDictionary()) return;
    selectedAttack_ = a;
    // Each choice takes a new number, which the callback compares when the clip has loaded. Say
    // weapon A takes 1 and weapon B takes 2: if A's clip comes in last, 1 no longer equals 2 and
    // it is dropped, so the weapon in view matches selectedAttack_.
    const long long generation = ++weaponCallbackBlock_;
    const std::weak_ptr<XREveFPSAttackLayer> weak = sharedSelfAs<XREveFPSAttackLayer>();
    buildSymbol(textOf(a["fps"]["xml"]), textOf(a["fps"]["linkage"]), weakSelf(),
                [weak, generation](const std::shared_ptr<KTMovieClip>& weapon) {
                    auto screen = weak.lock();
                    if (!screen || screen->weaponCallbackBlock_ != generation || !weapon) return;
                    screen->showWeaponAfterLoad(weapon);
                });
}

// True while the pane of floors is at its top, give or take kWeaponTopSlack, and also when there
// is no such pane.
bool XREveFPSAttackLayer::weaponAtTop() const {
    auto container = child("boss_holder_container");
    return !container || container->scrollPosition().y - kWeaponTopSlack <= container->scrollTop();
}

// Away from the top the weapon skips its intro and stands on its last frame, index frameCount
// minus 1, or 0 for a clip without frames. selectedWeapon_ has to be set before hookWeaponSounds,
// which reads it.
void XREveFPSAttackLayer::standWeapon(const KTMovieClipPtr& w) {
    if (weaponAtTop()) w->gotoAndPlay(Value("intro"));
    else w->gotoAndStop(Value(std::max(0, w->frameCount() - 1)));
    selectedWeapon_ = w;
    hookWeaponSounds();
}

void XREveFPSAttackLayer::showWeaponAfterLoad(const KTMovieClipPtr& w) {
    w->setPixelCorrection(false);
    // A weapon on stage is replaced in two steps within this call: it goes back in as
    // fps_weapon_out, which frees the name fps_weapon, and removeOldWeaponWithParams then takes it
    // out and stands the new one. In other cases the new clip goes straight in.
    if (selectedWeapon_ && selectedWeapon_->parent() && weaponAtTop()) {
        const auto old = selectedWeapon_;
        showWeaponWithName(old, "fps_weapon_out");
        removeOldWeaponWithParams(Value(ObjectPtr(old)), Value::dictionary({{"params", Value::dictionary()}, {"newClip", Value(ObjectPtr(w))}}));
        return;
    }
    showWeaponWithName(w, "fps_weapon");
    standWeapon(w);
}

void XREveFPSAttackLayer::showWeaponWithName(const KTMovieClipPtr& c, const std::string& name) {
    auto holder = child("fps_holder");
    if (!holder || !c) return;
    // Clearing both names first leaves no second weapon in the holder. The clip c may be one of
    // those removed here; the caller's pointer keeps it alive until it is added again.
    for (const char* n : {"fps_weapon", "fps_weapon_out"})
        if (holder->findChildByName(n)) holder->removeChildByName(n);
    if (c->parent()) c->removeFromParentAndCleanup(false);
    holder->addChildWithName(c, name);
}

void XREveFPSAttackLayer::removeOldWeaponWithParams(const Value&, const Value& p) {
    auto holder = child("fps_holder");
    auto w = clipValue(p["newClip"]);
    if (!holder || !w) return;
    if (holder->findChildByName("fps_weapon_out")) holder->removeChildByName("fps_weapon_out");
    holder->addChildWithName(w, "fps_weapon");
    standWeapon(w);
}

void XREveFPSAttackLayer::hookWeaponSounds() {
    if (!selectedWeapon_) return;
    // A label such as "sound/Reload/2" names a cue for its frame. The name starts at index 6 and
    // the next slash is at 12, so 6 characters, "Reload", are kept; "sound/Reload" keeps all that
    // follows the first slash.
    for (const auto& [frame, label] : selectedWeapon_->indexedFrameLabels()) {
        if (!label) continue;
        const std::string& name = label->label;
        if (name.rfind("sound/", 0) != 0) continue;
        const std::string sound = name.substr(6, name.find('/', 6) == std::string::npos ? std::string::npos : name.find('/', 6) - 6);
        selectedWeapon_->addCallbackToFrameWithTargetSelectorAndParams(Value(frame), weakSelf(), "playSoundForClip:withParams:",
                                                                       Value::dictionary({{"sound", sound}}));
    }
}

void XREveFPSAttackLayer::playSoundForClipWithParams(const Value&, const Value& params) {
    if (params.hasKey("sound")) sound(this, textOf(params["sound"]));
}

// ---- results ----------------------------------------------------------------------------------------

void XREveFPSAttackLayer::identifierAttackResults(const Value&, const Value& v) {
    applyResults(v, textOf(v["result"]["attack_type"]) == "Execution");
}

void XREveFPSAttackLayer::identifierBuildingAttackResults(const Value&, const Value& v) { applyResults(v, false); }

void XREveFPSAttackLayer::applyResults(const Value& v, bool execute) {
    const Value r = v["result"];
    // Once the shield is down its clips come off before the hit is shown. setShowShield empties
    // its list, so later results repeat this without effect.
    if (integer(v["building_data"]["building"]["shield"]) <= 0) setShowShield(false);
    playerStats_ = r["player_stats"].isDictionary() ? r["player_stats"] : Value::dictionary();
    if (auto selector = weaponSelectorInterface()) selector->setBattlePointsLabel(integer(playerStats_["points"]));
    // A running token countdown reads both counts on its next tick, so its label follows without a
    // restart.
    currentTokens_ = integer(playerStats_["tokens"]);
    maxTokens_ = integer(playerStats_["max_tokens"]);
    configurePlayerHealthBar();
    handleAttackResultsWithParamsAndExecute(v, execute);
    updateAttackParams(v);
}

void XREveFPSAttackLayer::handleAttackResultsWithParamsAndExecute(const Value& v, bool execute) {
    auto holder = child("results_holder");
    if (holder && holder->findChildByName("attack_result")) holder->removeChildByName("attack_result");
    const Value r = v["result"];
    auto popup = std::dynamic_pointer_cast<XREveFPSAttackResults>(getAssetForLinkName("eve_results_pop"));
    // An execution, or a stage without a weapon, has no shooting clip to wait for, so the result
    // is applied at once. Otherwise playWeaponAttackAnimWithParams holds it back until the last
    // hit.
    if (execute || !selectedWeapon_ || !selectedWeapon_->parent())
        doneAttackingWithParams(Value(), Value::dictionary({{"params", r}}));
    else
        playWeaponAttackAnimWithParams(selectedWeapon_, r);
    if (popup && holder) {
        popup->populateWithDictionaryAndExecute(r, execute);
        holder->addChildWithNameZ(popup, "attack_result", kResultsZ);
    }
}

void XREveFPSAttackLayer::playWeaponAttackAnimWithParams(const KTMovieClipPtr& w, const Value& r) {
    std::string label = "shoot", prefix = "hit_";
    // Shots alternate if the clip has a shoot_alt label: shoot, shoot_alt, then shoot again. The
    // alternate shot has hit labels of its own, from alt_hit_1 on.
    if (!prevWeaponAnim_.empty() && w->getFrameFromLabel("shoot_alt") && prevWeaponAnim_ == "shoot") {
        label = "shoot_alt";
        prefix = "alt_hit_";
    }
    int last = 0;
    // Hit labels are counted up to the first number the clip lacks: with hit_1, hit_2 and hit_4,
    // two hits are played. Each gets its own copy of the result, because the copies wait on the
    // clip together and differ in hit_number.
    for (int n = 1;; ++n) {
        const std::string hit = prefix + std::to_string(n);
        if (!w->getFrameFromLabel(hit)) break;
        const int f = w->getFrameIndexFromLabel(hit);
        if (f >= w->frameCount()) break;
        Value h = r.copy();
        h.setObjectForKey(Value("hit_number"), Value(n));
        // A callback from an earlier shot may still be on this frame; left there, it would play
        // the hit again with the old result.
        w->removeCallbackFromFrameWithTargetAndSelector(Value(f), this, "playHitAnim:withParams:");
        w->addCallbackToFrameWithTargetSelectorAndParams(Value(f), weakSelf(), "playHitAnim:withParams:", h);
        last = f;
    }
    // The result is applied on the frame of the last hit, and callback_frame tells
    // doneAttackingWithParams which frame to clear afterwards. last stays 0 when no hit label was
    // found, and the result is then applied at once.
    const Value d = Value::dictionary({{"params", r}, {"callback_frame", last}});
    if (last != 0) w->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "doneAttacking:withParams:", d);
    else doneAttackingWithParams(Value(), d);
    w->gotoAndPlay(Value(label));
    prevWeaponAnim_ = label;
}

void XREveFPSAttackLayer::doneAttackingWithParams(const Value& weapon, const Value& d) {
    // The result comes wrapped under params. Once it is applied the callback leaves the weapon, or
    // the next shot to pass that frame would apply this result again.
    updateEnemiesWithParams(weapon, d["params"]);
    if (auto w = clipValue(weapon))
        w->removeCallbackFromFrameWithTargetAndSelector(d["callback_frame"], this, "doneAttacking:withParams:");
}

void XREveFPSAttackLayer::playHitAnimWithParams(const Value&, const Value& h) {
    auto it = enemyClips_.find(textOf(h["target_id"]));
    const KTMovieClipPtr c = it == enemyClips_.end() ? nullptr : it->second;
    if (c) animateEnemyHitWithParams(c, h);
    const std::string name = "hit_" + std::to_string(integer(h["hit_number"]));
    auto effect = clipOf(getAssetForLinkName(KTSettingsFlags::showGoreOn() ? "popups_boss_2/popup_hit_1" : "popups_boss_2/popup_hit_clean"));
    if (!effect) return;
    KTMovieClipPtr parent;
    float A = 0, B = 0, limit = 0;
    if (c) {
        parent = clipOf(c->getChildByName("holder"));
        if (!parent) return;
        // The portrait stands in the holder's picture holder.
        sg::NodePtr contents = parent->findChildByName(KTHolder::kContentsName);
        if (auto image = clipOf(parent->findChildByName("image_holder")); !contents && image)
            contents = image->findChildByName(KTHolder::kContentsName);
        const sg::Size size = boxSize(contents.get());
        const float sx = contents ? contents->scaleX() : 1, sy = contents ? contents->scaleY() : 1;
        A = size.width * sx * c->scaleX() * parent->scaleX();
        B = size.height * sy * c->scaleY() * parent->scaleY();
        limit = size.width;
    } else {
        parent = child("effects_holder");
        if (!parent) return;
        const sg::Size size = boxSize(parent.get());
        A = size.width;
        B = size.height;
        limit = size.width;
    }
    if (parent->findChildByName(name)) parent->removeChildByName(name);
    // x falls between 0.4 and 0.8 of the width, y between 0 and -0.4 of the height. With A and B
    // at 200, x runs from 80 to 160 and y from 0 to -80.
    const float x = static_cast<float>((A / 2.5) * (1 + unitRandom()));
    const float y = static_cast<float>(-(B / 2.5) * unitRandom());
    effect->setPosition({x, y});
    // With a limit of 200, x at 160 and an effect 80 wide, the effect would end at 240, so its
    // scale becomes 40 / 80 = 0.5.
    const float width = boxSize(effect.get()).width;
    // Scaled to end at the limit; never grown, never turned over.
    if (width > 0 && x + width > limit) effect->setScale(std::clamp((limit - x) / width, 0.0f, 1.0f));
    parent->addChildWithName(effect, name);
    effect->addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, effect->frameCount() - 1)), weakSelf(),
                                                          "removeHitAnim:withParams:", h);
    effect->gotoAndPlay(Value(0));
}

void XREveFPSAttackLayer::removeHitAnimWithParams(const Value& effect, const Value& h) {
    // The effect is removed through its own parent, since it may stand on a defender's holder or
    // in effects_holder.
    auto e = clipValue(effect);
    auto parentNode = e ? e->parent() : nullptr;
    auto parent = parentNode ? std::dynamic_pointer_cast<KTMovieClip>(parentNode->shared_from_this()) : nullptr;
    if (!parent) return;
    const std::string name = "hit_" + std::to_string(integer(h["hit_number"]));
    if (parent->findChildByName(name)) parent->removeChildByName(name);
    parent->fixBoundsUpwards();
}

void XREveFPSAttackLayer::animateEnemyHitWithParams(const KTMovieClipPtr& c, const Value& h) {
    std::string key = h.hasKey("player_id") ? textOf(h["player_id"]) : textOf(selectedEnemy_["player_id"]);
    if (key.empty()) return;
    KTMovieClipPtr clip = c;
    int n = kHitSwings;
    // A critical hit shakes the whole interface instead of the one clip, under a key of its own,
    // so its rest position is kept apart from the defenders'.
    if (h["critical"].isNumber() && h["critical"].boolValue() && h["critical"].doubleValue() == 1) {
        clip = mainInterface();
        key = "main_interface";
        n = kCriticalSwings;
    }
    if (!clip) return;
    // The rest position is taken once for a key and then kept. A hit during a shake would
    // otherwise take a clip swung 10 points aside as being at home, and the clip would drift.
    auto found = enemyReturnPositions_.find(key);
    if (found == enemyReturnPositions_.end()) found = enemyReturnPositions_.emplace(key, clip->position()).first;
    const sg::Point home = found->second;
    clip->stopAllActions();
    clip->setPosition(home);
    std::vector<sg::FiniteTimeActionPtr> steps;
    // The swings shrink as k counts down, each going left with a red tint and right with the tint
    // cleared. Three swings reach 3, 2 and 1 times kShakeSwing and, with the closing move home,
    // make seven steps.
    for (int k = n; k >= 1; --k) {
        const float swing = kShakeSwing * static_cast<float>(k);
        steps.push_back(sg::Spawn::create(sg::MoveTo::create(kShakeStep, {home.x - swing, home.y}),
                                          KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(kShakeStep, 50, 0, 0, 0)));
        steps.push_back(sg::Spawn::create(sg::MoveTo::create(kShakeStep, {home.x + swing, home.y}),
                                          KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(kShakeStep, 0, 0, 0, 0)));
    }
    steps.push_back(sg::MoveTo::create(kShakeStep, home));
    clip->runAction(sg::Sequence::create(steps));
}

// ---- executions -------------------------------------------------------------------------------------

void XREveFPSAttackLayer::executePressedWithParams(const Value&, const Value&) {
    auto holder = child("execute_menu_holder");
    if (!holder) return;
    holder->removeAllChildren();
    auto menu = clipOf(getAssetForLinkName("popup_execute"));
    if (!menu) return;
    menu->populateWithDictionaryAndLoader(executionParams_, shared_from_this());
    holder->addChildWithName(menu, "execute_interface");
    // Touches go off only after the menu has been made, so a failed load leaves the screen usable.
    // executeInterfaceClosedWithParams turns them on again.
    setTouchable(child("boss_holder_container"), false);
    setTouchable(executeButton(), false);
}

void XREveFPSAttackLayer::executePlankPressedWithParams(const Value& plank, const Value& record) {
    attackSelectedEnemyWithParams(plank, record);
    executeInterfaceClosedWithParams(Value(), Value());
}

void XREveFPSAttackLayer::executeInterfaceClosedWithParams(const Value&, const Value&) {
    if (auto holder = child("execute_menu_holder"); holder && holder->findChildByName("execute_interface"))
        holder->removeChildByName("execute_interface");
    setTouchable(child("boss_holder_container"), true);
    setTouchable(executeButton(), true);
}
