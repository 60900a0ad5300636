// The attack panel of the first-person fight and every request its taps
// send: the class attacks, the attack strength, the remembered attack, the
// call for backup, collecting and the finishing move.

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFPSFightLayer.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::listen;
using bossclips::setTextAt;
using XRViewData::localized;

namespace {

// Returns null both for an empty menu list and for a first entry that is not a movie clip, so
// callers must check the pointer.
std::shared_ptr<KTMovieClip> firstMenu(const Value& menus) {
    return menus.count() > 0 ? std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject()) : nullptr;
}

void setCaption(const std::shared_ptr<KTMovieClip>& button, const char* key, const char* english) {
    setTextAt(button, "btn|txt", localized(key, english));
}

void setEnabled(const std::shared_ptr<KTMovieClip>& button, bool on) {
    if (!button) return;
    button->setGrayscale(!on);
    button->setMouseEnabled(on);
}

std::string wholeNumberText(const Value& v) { return std::to_string(static_cast<int>(v.longValue())); }

// Attack strengths are matched by this text: selectStaminaWithParams uses it for the rows, for the
// keys of list_data and for the current selection, so all three must share one format. A cost of 5
// reads "5 Stamina" in English.
std::string staminaLabel(const Value& cost) {
    return localized("boss_fight_number_stamina", "%1$@ Stamina", {Value(cost.stringValue())});
}

}  // namespace

void XRBossFPSFightLayer::setMenus(Value menus) {
    currentMenus_ = menus;
    // The screen keeps its panel, so the shell shows it again whenever the screen is on top.
    setSecondaryMenus(std::move(menus));
}

// Chooses one of three panels from the fight state d: collect when the reward can be or has been
// collected, cooldown when the boss has fled, otherwise the attack panel. The collect test comes
// first and so wins over a fled state. The unused first parameter lets the method serve as a frame
// callback, as handleAttackResultsExecute does.
void XRBossFPSFightLayer::setupSubnavWithDictionary(const Value&, const Value& d) {
    removeResultPopups();
    // Saved before currentMenus_ is emptied below. The early returns put it back, so a collect or
    // cooldown panel that is already up is kept rather than built again.
    const Value remembered = currentMenus_;
    auto first = firstMenu(remembered);
    const std::string firstLinkage = first ? first->linkageName() : std::string();
    currentMenus_ = Value::array();
    auto shell = baseDelegate();
    if (shell) shell->baseLayerSetStaminaTab(this, Value::dictionary({{"close", true}}));
    auto self = shared_from_this();
    auto pane = container();

    if (d["can_collect"].longValue() == 1 || d["has_collected"].boolValue()) {
        showVictoryPopup(d);
        if (firstLinkage == "subnav_collect") {
            currentMenus_ = remembered;
            return;
        }
        bossclips::show(clipAt(pane, "stagger_container"), false);
        if (pane) pane->setGrayscale(true);
        if (shell) shell->baseLayerGotoAndPlay(this, Value("return_to_standard_UI"));
        auto panel = clipOf(getAssetForLinkName("subnav_collect"));
        if (auto collect = clipAt(panel, "collect_btn")) {
            listen(collect, self, "clickCollect:withParams:", d);
            setCaption(collect, "fps_boss_collect", "COLLECT");
            setEnabled(collect, true);
            // Once the reward has been collected, the button stays in place but grey, without
            // listeners and closed to taps, so it cannot start a second collect request.
            if (d["has_collected"].boolValue()) {
                KTClipEvents::removeAllEventListeners(*collect);
                setEnabled(collect, false);
            }
        }
        setMenus(panel ? Value::array({Value(ObjectPtr(panel))}) : Value::array());
        return;
    }
    if (d["state"].stringValue() == "fled") {
        if (firstLinkage == "subnav_cooldown") {
            currentMenus_ = remembered;
            return;
        }
        auto panel = clipOf(getAssetForLinkName("subnav_cooldown"));
        if (panel) {
            auto exit = clipAt(panel, "exit_btn");
            setCaption(exit, "comm_exit", "EXIT");
            setTextAt(panel, "cooldown|title_txt", localized("boss_has_fled", "BOSS HAS FLED!"));
            // A negative time is raised to 0 before the unsigned cast, which would otherwise turn
            // it into a huge number. With 7384 seconds the text shows 7384 / 3600 = 2 hours and
            // 123 % 60 = 3 minutes; the remaining seconds are dropped.
            const uint64_t t = static_cast<uint64_t>(std::max<int64_t>(0, d["time"].longValue()));
            setTextAt(panel, "cooldown|time_txt",
                      localized("boss_cooldown_format", "Cooldown: %1$dhrs %2$dmins.",
                                {Value(static_cast<int64_t>(t / 3600)), Value(static_cast<int64_t>((t / 60) % 60))}));
            listen(exit, self, "goBack:withParams:");
        }
        setMenus(panel ? Value::array({Value(ObjectPtr(panel))}) : Value::array());
        return;
    }
    if (pane) pane->setGrayscale(false);
    auto panel = clipOf(getAssetForLinkName("subnav_3"));
    if (panel) setupSubnavClassAttackWithParams(panel, d);
    const Value menus = panel ? Value::array({Value(ObjectPtr(panel))}) : Value::array();
    currentMenus_ = menus;
    const Value fallback = getDefaultAttackWithDictionary(d);
    if (!fallback.isNil()) {
        // The fallback fills only what is still nil, so an attack or class picked earlier survives
        // a rebuild of the panel. The stamina tab gets the cost of attackSelection_, which may
        // differ from the fallback's.
        if (attackSelection_.isNil()) attackSelection_ = fallback["attack"];
        if (playerClass_.isNil()) playerClass_ = fallback["class"];
        if (shell)
            shell->baseLayerSetStaminaTab(this, Value::dictionary({{"attacks", d["attacks"]}, {"cost", attackSelection_["cost"]}}));
    }
    setMenus(menus);
}

// Walks the attack lists in the order eachEntry delivers them and takes the first entry of the
// first list that isn't empty, together with its class key. The result stays nil when no class has
// an attack, and the caller then leaves the selection untouched.
Value XRBossFPSFightLayer::getDefaultAttackWithDictionary(const Value& d) const {
    Value out;
    bossclips::eachEntry(d["attacks"], [&](const Value& key, const Value& list) {
        if (!out.isNil() || list.count() == 0) return;
        out = Value::dictionary({{"attack", list.at(0)}, {"class", key}});
    });
    return out;
}

void XRBossFPSFightLayer::setupSubnavClassAttackWithParams(const std::shared_ptr<KTMovieClip>& panel, const Value& d) {
    auto self = shared_from_this();
    // classId is the key into d["attacks"]. handler is the selector that listen registers and that
    // removeEventListener must name again to take it off.
    struct ClassButton {
        const char* button;
        const char* classId;
        const char* handler;
        const char* key;
        const char* english;
    };
    static constexpr ClassButton kButtons[] = {
        {"brawler_btn", "2", "brawlerClick:withParams:", "fps_boss_brawler", "Brawler"},
        {"specop_btn", "1", "specopClick:withParams:", "fps_boss_specop", "SpecOp"},
        {"blaster_btn", "3", "blasterClick:withParams:", "fps_boss_blaster", "Blaster"},
    };
    for (const auto& b : kButtons) {
        auto button = clipAt(panel, b.button);
        if (!button) continue;
        setCaption(button, b.key, b.english);
        const bool hasAttacks = d["attacks"][b.classId].count() > 0;
        if (hasAttacks) {
            listen(button, self, b.handler, d);
            setEnabled(button, true);
        } else {
            KTClipEvents::removeEventListener(*button, "ON_CLICK", this, b.handler);
            button->setGrayscale(true);
        }
    }
    setCaption(clipAt(panel, "attack_btn"), "comm_attack_caps", "ATTACK");
    setCaption(clipAt(panel, "call_to_arms_btn"), "boss_call_backup_caps", "CALL BACKUP");
    setCaption(clipAt(panel, "change_attack_btn"), "boss_change_attack_caps", "CHANGE ATTACK");
    setCaption(clipAt(panel, "repeat_attack_btn"), "boss_repeat_attack_caps", "REPEAT ATTACK");
}

// Takes the listeners off the child clips of the first panel and greys them.
// handleAttackResultsExecute calls this before a transition, so that the old panel sends no attack
// while it plays.
void XRBossFPSFightLayer::disableSubnavButtons() {
    auto first = firstMenu(currentMenus_);
    if (!first) return;
    for (const auto& child : first->children()) {
        auto clip = clipOf(child);
        if (!clip) continue;
        KTClipEvents::removeAllEventListeners(*clip);
        clip->setGrayscale(true);
    }
}

// The three class handlers share this path: sound, then the class written into a copy of the tap's
// params, then attackClickWithParams. Working on a copy keeps the listener's own dictionary
// unchanged for the next tap. Params that aren't a dictionary are replaced by an empty one.
void XRBossFPSFightLayer::classClick(const char* sound, const char* classKey, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, sound);
    Value copy = params.copy();
    if (!copy.isDictionary()) copy = Value::dictionary();
    copy.setObjectForKey(Value("class"), params[classKey]);
    attackClickWithParams(Value(), copy);
}

// The number in the class_btn key is not the class number: the brawler reads class_btn_1 but is
// class 2 in attackMinionWithParams. The class sent is the value stored under the key.
void XRBossFPSFightLayer::brawlerClickWithParams(const Value&, const Value& p) { classClick("brawler_attack", "class_btn_1", p); }
void XRBossFPSFightLayer::specopClickWithParams(const Value&, const Value& p) { classClick("specops_attack", "class_btn_2", p); }
void XRBossFPSFightLayer::blasterClickWithParams(const Value&, const Value& p) { classClick("blaster_attack", "class_btn_3", p); }

void XRBossFPSFightLayer::attackClickWithParams(const Value&, const Value& p) {
    playerClass_ = Value(wholeNumberText(p["class"]));
    const Value cost = attackSelection_["cost"];
    // A missing value ends this dictionary early, so the count tells whether all seven entries are
    // there. Without a selected minion, for instance, the last entry is absent and only six
    // remain.
    const Value params = Value::dictionaryUntilAbsent({
        {"attack_id", attackSelection_["id"]},
        {"attack_type", attackSelection_["type"]},
        {"cost", cost.isNil() ? Value() : Value(wholeNumberText(cost))},
        {"boss_key", p["boss_key"]},
        {"class", p["class"]},
        {"owner_id", p["owner_id"]},
        {"monster_id", selectedMinion_["minion_id"]},
    });
    // Without a target or a chosen attack there is nothing to send.
    if (params.count() < 7) return;
    // While this is set, identifierSetupRepeatAttackSubnav does nothing. A tier change or the
    // start of a challenge clears it.
    previousAttack_ = params;
    sendAction("boss_fight_attack", params);
}

// A tap on a minion attacks with the remembered class, so it needs a target, an attack and a
// class; with one of them nil it does nothing. The switch leads to the same handlers as the class
// buttons and ignores classes outside 1 to 3.
void XRBossFPSFightLayer::attackMinionWithParams(const Value& tap) {
    if (selectedMinion_.isNil() || attackSelection_.isNil() || playerClass_.isNil()) return;
    switch (playerClass_.longValue()) {
        case 3: blasterClickWithParams(Value(), tap["params"]); break;
        case 2: brawlerClickWithParams(Value(), tap["params"]); break;
        case 1: specopClickWithParams(Value(), tap["params"]); break;
        default: break;
    }
}

// Offers the attacks of the current class except those of type special and super. list_data maps
// each label back to its attack entry for selectionListSelectedOptionUserData. Two attacks of
// equal cost share one label, so the later one replaces the earlier in that map.
void XRBossFPSFightLayer::selectStaminaWithParams(const Value&, const Value& attacks) {
    std::vector<Value> labels;
    Value map = Value::dictionary();
    for (size_t i = 0, n = attacks[playerClass_.stringValue()].count(); i < n; ++i) {
        const Value entry = attacks[playerClass_.stringValue()].at(i);
        const std::string type = entry["type"].stringValue();
        if (type == "special" || type == "super") continue;
        const std::string label = staminaLabel(entry["cost"]);
        labels.emplace_back(label);
        map.setObjectForKey(Value(label), entry);
    }
    const Value list = Value::array(labels);
    if (auto shell = baseDelegate())
        shell->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, list, Value(localized("boss_fight_select_attack_strength", "Select Attack Strength")),
            Value(staminaLabel(attackSelection_["cost"])), shared_from_this(),
            Value::dictionary({{"title", "Stamina"}, {"list", list}, {"list_data", map}}));
}

// An option that is not in list_data leaves the earlier attack selected. The tab update and the
// closing of the list need the shell; without it only the selection changes.
void XRBossFPSFightLayer::selectionListSelectedOptionUserData(const Value& popup, const Value& option,
                                                              const Value& userData) {
    const Value entry = userData["list_data"][option.stringValue()];
    if (!entry.isNil()) {
        attackSelection_ = entry;
        selectedAtkType_ = entry["type"].stringValue();
        selectedAtkId_ = entry["id"].stringValue();
    }
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerSetStaminaTab(this, Value::dictionary({{"cost", attackSelection_["cost"]}}));
    shell->baseLayerSelectionListDone(this, popup.asObject());
}

void XRBossFPSFightLayer::selectionListDoneWithOptionsUserData(const Value& popup, const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerSelectionListDone(this, popup.asObject());
}

// Acts only while no attack is remembered, so data that arrives late cannot overwrite the attack
// just sent from this screen.
void XRBossFPSFightLayer::identifierSetupRepeatAttackSubnav(const Value&, const Value& data) {
    if (!previousAttack_.isNil()) return;
    previousAttack_ = data["params"];
    prevStamSelection_ = data["cost"].longValue();
    setupSubnavWithDictionary(Value(), data["origDictionary"]);
}

void XRBossFPSFightLayer::callToArmsClickWithParams(const Value&, const Value& d) {
    sendAction("boss_fight_call_to_action",
               Value::dictionaryUntilAbsent({{"boss_key", d["boss_key"]}, {"owner_id", d["creator_id"]}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

void XRBossFPSFightLayer::clickCollectWithParams(const Value& clip, const Value& d) {
    sendAction("boss_fight_collect_action", Value::dictionaryUntilAbsent({{"boss_key", d["boss_key"]}, {"owner_id", ownerId_}}));
    if (auto tapped = std::dynamic_pointer_cast<KTMovieClip>(clip.asObject())) tapped->setGrayscale(true);
}

void XRBossFPSFightLayer::goBackWithParams(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->baseLayerBack(this);
}

// Keeps the finishing button in step with the selected minion. It is removed when the minion can't
// be executed or no class is known; otherwise an existing button is reused, so repeated calls
// don't stack several in the holder.
void XRBossFPSFightLayer::checkExecute() {
    auto holder = clipOf(mV() ? mV()->getChildByName("execute_holder") : nullptr);
    if (!holder) return;
    if (!selectedMinion_["can_execute"].boolValue() || playerClass_.isNil()) {
        holder->removeChildByName("execute");
        return;
    }
    Value params = Value::dictionary({
        {"execute_subboss", selectedMinion_["minion_key"]},
        {"class", playerClass_},
        {"boss_key", bossId_},
        {"owner_id", ownerId_},
        {"community_boss", 1},
    });
    if (!selectedAtkId_.empty()) params.setObjectForKey(Value("back_attack_id"), Value(selectedAtkId_));
    params.setObjectForKey(Value("back_minion_id"), selectedMinion_["minion_key"]);
    params.setObjectForKey(Value("back_action"), Value(isEvent_ ? "XRBossFPSEventFightLayer" : "XRBossFPSFightLayer"));
    params.setObjectForKey(Value("attack_action"), Value(isEvent_ ? "execute_event_boss" : "execute_community_boss"));
    auto button = clipOf(holder->getChildByName("execute"));
    if (!button) {
        button = clipOf(getAssetForLinkName("execute_btn1"));
        if (!button) return;
        holder->addChildWithName(button, "execute");
    }
    if (button->currentFrame() == 0) button->gotoAndPlay(Value(0));
    listen(button, shared_from_this(), "executeClick:withParams:", params.copy());
}

void XRBossFPSFightLayer::executeClickWithParams(const Value&, const Value& params) {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRBossExecutionLayer"), params);
}
