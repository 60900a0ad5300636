/*
 * Runs the older war view of one tower: it builds the building panel, the defender and attacker
 * card lists and the action menus, and keeps several countdowns. Button presses send requests
 * through the scene, and dataMap() routes each reply to a handler that refreshes tokens, cards and
 * timers. configureWithDictionary serves both the first build and later refreshes;
 * buildingInterface_ tells the two apart. The selected card, its player and the last attack's
 * parameters are shared by the menus and the repeat button. Timers hold a plain pointer to the
 * view, so they must stop before it goes.
 */
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/tower/XRTowerTimers.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/combat/boss/XRBossResults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"

// These names must match, character for character, the strings that listen() attaches to buttons
// and cards and the ones dataMap() gives for replies. When a handler is renamed, change the string
// in both places.
XR_HANDLERS(XREmpireBattleTowerWarLayer, XR_HANDLER("pressRefresh:withParams:", pressRefreshWithParams),
            XR_HANDLER("pressAttackBuilding:withParams:", pressAttackBuildingWithParams),
            XR_HANDLER("pressHealthPack:withParams:", pressHealthPackWithParams),
            XR_HANDLER("pressArmorPack:withParams:", pressArmorPackWithParams),
            XR_HANDLER("pressActivateNuke:withParams:", pressActivateNukeWithParams),
            XR_HANDLER("pressAttack:withParams:", pressAttackWithParams),
            XR_HANDLER("pressRepeat:withParams:", pressRepeatWithParams), XR_HANDLER("pressView:", pressView),
            XR_HANDLER("tappedPlayer:withParams:", tappedPlayerWithParams),
            XR_HANDLER("identifier:attackComplete:", identifierAttackComplete),
            XR_HANDLER("identifier:healComplete:", identifierHealComplete),
            XR_HANDLER("identifier:armorComplete:", identifierArmorComplete),
            XR_HANDLER("identifier:nukeComplete:", identifierNukeComplete),
            XR_HANDLER("identifier:handleRefresh:", identifierHandleRefresh),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData));

using namespace war;

namespace {

long long integer(const Value& v) { return static_cast<long long>(v.longValue()); }

// A missing or nil list becomes an empty array, so callers can dereference asArray() and use
// count() without a check of their own.
Value listOf(const Value& v) { return v.isArray() ? v : Value::array(); }

// Rounds up to full rows of three cards: 0 cards give 0 rows, 1 to 3 give 1, and 4 give (4 + 2) /
// 3 = 2.
long long rows(size_t count) { return static_cast<long long>((count + 2) / 3); }

// The reference is weak so that this static does not keep a closed view alive; shownTowerView()
// then returns null. It is set in configureWithDictionary only once the view really shows a tower,
// not when the tower is handed over to the newer screen.
std::weak_ptr<XREmpireBattleTowerWarLayer>& shownView() {
    static std::weak_ptr<XREmpireBattleTowerWarLayer> view;
    return view;
}

// The name is the only link between a server entry and its card: populateSectionsRefresh stores
// cards under it and cardOf finds them by it. It has to depend on the player id alone, because the
// other values of an entry change between replies.
std::string cardName(const Value& entry) { return stringWithFormat("plank_%@", Value(textOf(entry["player_id"]))); }

}  // namespace

std::shared_ptr<XREmpireBattleTowerWarLayer> XREmpireBattleTowerWarLayer::shownTowerView() { return shownView().lock(); }

// startTimer gives each timer this view as a raw delegate pointer, so a timer still running here
// would call into a destroyed object. The timers are stopped directly, which also covers a view
// that is destroyed without passing through onExit.
XREmpireBattleTowerWarLayer::~XREmpireBattleTowerWarLayer() {
    for (auto* t : {&rechargeTimer_, &healthPackTimer_, &nukePowerTimer_, &nukeArmTimer_, &nukeLaunchTimer_})
        if (*t) (*t)->stop();
}

const Value& XREmpireBattleTowerWarLayer::dataMap() const {
    // Both kinds of attack share one handler, which tells them apart by the identifier it
    // receives. Replies to a heal, armor or nuke request have their own handlers because each also
    // updates its own counters or timers.
    static const Value map = Value::dictionary({
        {kPlayerAttack, "identifier:attackComplete:"},
        {kBuildingAttack, "identifier:attackComplete:"},
        {"empire_battle_heal_action", "identifier:healComplete:"},
        {"empire_battle_armor_action", "identifier:armorComplete:"},
        {"empire_battle_activate_nuke_action", "identifier:nukeComplete:"},
        {kRefresh, "identifier:handleRefresh:"},
    });
    return map;
}

// Reads dataDictionary_, so it gives useful ids only after configureWithDictionary has stored a
// tower. The refresh, heal, armor and nuke requests all use these two ids.
Value XREmpireBattleTowerWarLayer::towerParams() const {
    return Value::dictionary({{"tower_formation_id", dataDictionary_["building"]["formation_id"]},
                              {"empire_id", dataDictionary_["empire_id"]}});
}

// The countdowns and cards may be out of date after a pause, so the tower is asked for again; the
// reply ends in configureWithDictionary through identifierHandleRefresh.
void XREmpireBattleTowerWarLayer::movedToForegroundAfterInterval() { askScene(this, kRefresh, towerParams()); }

void XREmpireBattleTowerWarLayer::handOver(const Value& tower) {
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisSceneIdWithParams(this, kNewTowerLayer, tower);
}

// ---- configure ----------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XREmpireBattleTowerWarLayer::buildSubNav(const char* symbol) {
    return clipOf(getAssetForLinkName(symbol));
}

std::shared_ptr<XRBattlefieldWarBuildingSubheader> XREmpireBattleTowerWarLayer::subheader() const {
    auto header = buildingInterface_ ? buildingInterface_->header() : nullptr;
    return header ? header->getSubheader() : nullptr;
}

std::shared_ptr<KTMovieClip> XREmpireBattleTowerWarLayer::buildingButton() const {
    auto sub = subheader();
    return sub ? sub->attack_btn() : nullptr;
}

void XREmpireBattleTowerWarLayer::buildingButtonOn(bool on) { setTouchable(buildingButton(), on); }

void XREmpireBattleTowerWarLayer::configureWithDictionary(const Value& tower) {
    // The newer tower battle screen shows the tower unless the kill switch
    // keeps this older view; the view then stays the current screen.
    if (!tower["eve_fps_killswitch"].boolValue()) {
        handOver(tower);
        return;
    }
    // The building's picture comes from the buildings library, and the
    // nuke's power countdown writes into it: the view waits for the library.
    if (!buildingInterface_ && !picturesLoaded_) {
        // The load may finish after the view has closed, so the completion holds a weak reference
        // and does nothing when the view is gone. The tower is captured by the lambda because
        // nothing has been stored in the view yet.
        const std::weak_ptr<XREmpireBattleTowerWarLayer> weak = sharedSelfAs<XREmpireBattleTowerWarLayer>();
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(kBuildingsLibrary, [weak, tower](const KTLibraryPtr&) {
            auto screen = weak.lock();
            if (!screen) return;
            // Must be set before the second call, or configureWithDictionary would find no
            // interface, ask for the library again and never get past this point.
            screen->picturesLoaded_ = true;
            screen->configureWithDictionary(tower);
        });
        return;
    }
    XRLayerBase::configureWithDictionary(tower);
    auto ui = userInterface();
    if (!ui) return;
    auto self = shared_from_this();
    shownView() = sharedSelfAs<XREmpireBattleTowerWarLayer>();
    // Stored before setStatus and towerParams run, since both read it: setStatus takes the ended
    // flag and the winner from here, not from its argument.
    dataDictionary_ = tower;
    const bool own = tower["own_tower"].boolValue();
    const Value b = tower["building"];
    const std::string type = textOf(b["type_str"]);
    setStatus(tower["player_status"]);
    // setupNukeTimers and the timer callbacks read nukeInfo_ and not the tower, so it has to be
    // current before any nuke countdown starts. A tower without the key leaves the former values
    // in place.
    if (b.hasKey("nuke_info")) nukeInfo_ = b["nuke_info"].copy();
    const bool ended = tower["battleEnded"].boolValue();

    // On a refresh the panel, listeners and menus already exist, so only the contents are updated.
    // Building them again would add a second set of listeners and children.
    if (buildingInterface_) {
        updateSections(tower);
        if (type == "nuke") setupNukeTimers(b);
    } else {
        buildingInterface_ = std::dynamic_pointer_cast<XRBattlefieldWarBuildingInfo>(getAssetForLinkName("menu_building_info"));
        if (!buildingInterface_) return;
        buildingInterface_->setScrollRubberBanding(true);
        buildingInterface_->setScrollAutoSize(false);
        buildingInterface_->populateWithDictionaryAndLoader(tower, self);
        if (!ended) {
            // These ids are bound to the listeners once, at the first build, and a refresh does
            // not bind them again. The same building button attacks, heals, adds armor or
            // activates the nuke, depending on who owns the tower and on its type.
            const Value params = towerParams();
            if (auto header = ui->header()) listen(header->getChildByName("refresh_btn"), self, "pressRefresh:withParams:", params);
            auto button = buildingButton();
            if (!own) {
                listen(button, self, "pressAttackBuilding:withParams:",
                       Value::dictionary({{"target_id", b["formation_id"]}, {"empire_building_id", tower["empire_id"]},
                                          {"skill_id", 500}, {"from_option_group", 1}}));
            } else if (type == "hospital") {
                listen(button, self, "pressHealthPack:withParams:", params);
                setHealthPacks(tower);
            } else if (type == "bunker_upgrade") {
                listen(button, self, "pressArmorPack:withParams:", params);
                setArmorPacks(tower);
            } else if (type == "nuke") {
                listen(button, self, "pressActivateNuke:withParams:", params);
                setupNukeTimers(b);
            }
            // The owner of the tower assists players and everyone else attacks them. The three
            // menus differ only in symbols and texts between the two cases, and they share the
            // same handlers.
            const bool attack = !own;
            selectSubNav_ = buildSubNav(attack ? "subnav_select" : "subnav_select_assist");
            if (selectSubNav_)
                setTextLabel(selectSubNav_->getChildByNameSequence("select|txt"),
                             attack ? text("select_player_attack", "Select Player to ATTACK")
                                    : text("select_player_assist", "Select Player to ASSIST"));
            const std::string viewText = text("view_player", "VIEW PLAYER");
            attackViewSubNav_ = buildSubNav(attack ? "subnav_attack_view" : "subnav_assist_view");
            if (attackViewSubNav_) {
                setTextLabel(attackViewSubNav_->getChildByNameSequence("attack_btn|button|txt"),
                             attack ? text("comm_attack_caps", "ATTACK") : text("assist_caps", "ASSIST"));
                setTextLabel(attackViewSubNav_->getChildByNameSequence("view_player_btn|button|txt"), viewText);
                // The building passed along here is ignored by pressAttackWithParams and
                // pressRepeatWithParams; both take their target from currentPlayer_ at the time of
                // the press. That is why the menus can be built once, before any player is
                // selected.
                listen(attackViewSubNav_->getChildByName("attack_btn"), self, "pressAttack:withParams:", b);
                listen(attackViewSubNav_->getChildByName("view_player_btn"), self, "pressView:");
            }
            repeatAttackSubNav_ = buildSubNav(attack ? "subnav_repeat_attack_view" : "subnav_repeat_assist_view");
            if (repeatAttackSubNav_) {
                setTextLabel(repeatAttackSubNav_->getChildByNameSequence("repeat_attack_btn|button|txt"),
                             attack ? text("boss_repeat_attack_caps", "REPEAT ATTACK") : text("repeat_assist", "REPEAT ASSIST"));
                setTextLabel(repeatAttackSubNav_->getChildByNameSequence("change_attack_btn|button|txt"),
                             attack ? text("boss_change_attack_caps", "CHANGE ATTACK") : text("change_assist", "CHANGE ASSIST"));
                setTextLabel(repeatAttackSubNav_->getChildByNameSequence("view_player_btn|button|txt"), viewText);
                listen(repeatAttackSubNav_->getChildByName("repeat_attack_btn"), self, "pressRepeat:withParams:", b);
                listen(repeatAttackSubNav_->getChildByName("change_attack_btn"), self, "pressAttack:withParams:", b);
                listen(repeatAttackSubNav_->getChildByName("view_player_btn"), self, "pressView:");
            }
            showMenu(selectSubNav_);
        }
        if (auto holder = ui->menu_holder()) holder->addChildWithName(buildingInterface_, "building_interface");
        if (auto bg = buildingInterface_->bg())
            if (auto art = getAssetForLinkName("bg_attack")) bg->addChildWithName(art, "bg");
        defense_ = std::dynamic_pointer_cast<XRBattlefieldWarBuildingSection>(getAssetForLinkName("header_defense"));
        offense_ = std::dynamic_pointer_cast<XRBattlefieldWarBuildingSection>(getAssetForLinkName("header_offense"));
        if (auto holder = buildingInterface_->holder()) {
            if (defense_) holder->addChildWithName(defense_, "defense");
            if (offense_) holder->addChildWithName(offense_, "offense");
        }
        resultsPopup_ = std::dynamic_pointer_cast<XRBossResultsLayer>(
            KTLayerBase::layerWithDictionary(XRBossResultsLayer::staticClassInfo(), Value::dictionary()));
        if (resultsPopup_) {
            resultsPopup_->setPosition({resultsPopup_->position().x + 10, resultsPopup_->position().y - 30});
            mV()->addChildWithNameZ(resultsPopup_, "results", 50);
        }
        // Has to come after both sections are created, because it returns at once when either is
        // missing.
        populateSectionsRefresh(tower, false);
    }

    if (ended) {
        if (auto header = ui->header()) {
            setShown(header->getChildByName("refresh_btn"), false);
            header->hideAllItems();
        }
        if (!own || type == "hospital") buildingButtonOn(false);
        // With the menus gone, a later showMenu call gets null and sets an empty menu list, so a
        // late attack reply cannot bring the attack buttons back after the battle.
        selectSubNav_.reset();
        attackViewSubNav_.reset();
        repeatAttackSubNav_.reset();
        setSecondaryMenus(Value::array());
    } else {
        // Runs on each refresh too, because a building can become invisible or visible again while
        // the view is open. Only the button for viewing a player is affected; attacking stays
        // possible.
        const bool invisible = b["invisible"].boolValue();
        for (const auto& menu : {attackViewSubNav_, repeatAttackSubNav_}) {
            auto view = menu ? menu->getChildByName("view_player_btn") : nullptr;
            setGrey(view, invisible);
            setTouchable(view, !invisible);
        }
    }
}

void XREmpireBattleTowerWarLayer::onExit() {
    // stopTimer passes each timer to the retired list, so it runs before that list is destroyed
    // and cleared. The clips are released afterwards, when no countdown can write into their
    // labels any more.
    for (auto* t : {&rechargeTimer_, &healthPackTimer_, &nukePowerTimer_, &nukeArmTimer_, &nukeLaunchTimer_}) stopTimer(*t);
    for (const auto& old : retired_) old->destroy();
    retired_.clear();
    buildingInterface_.reset();
    defense_.reset();
    offense_.reset();
    currentPlank_.reset();
    selectSubNav_.reset();
    attackViewSubNav_.reset();
    repeatAttackSubNav_.reset();
    resultsPopup_.reset();
    XRLayerBase::onExit();
}

// ---- menus --------------------------------------------------------------------------------------

void XREmpireBattleTowerWarLayer::showMenu(const std::shared_ptr<KTMovieClip>& menu) {
    setSecondaryMenus(menu ? Value::array({Value(ObjectPtr(menu))}) : Value::array());
}

// Compares objects by identity, not by content. Callers use it to avoid setting a menu that is
// already shown; a null menu counts as not shown.
bool XREmpireBattleTowerWarLayer::menusHold(const std::shared_ptr<KTMovieClip>& menu) const {
    if (!menu) return false;
    const Value& menus = secondaryMenus();
    if (!menus.isArray()) return false;
    for (const auto& m : *menus.asArray())
        if (m.asObject() == menu) return true;
    return false;
}

// ---- actions ------------------------------------------------------------------------------------

void XREmpireBattleTowerWarLayer::pressRefreshWithParams(const Value&, const Value& params) {
    click(this);
    askScene(this, kRefresh, params);
}

void XREmpireBattleTowerWarLayer::pressAttackBuildingWithParams(const Value&, const Value& params) {
    clearCurrentPlank();
    sound(this, "gunshot");
    askScene(this, kBuildingAttack, params);
}

void XREmpireBattleTowerWarLayer::pressHealthPackWithParams(const Value&, const Value& params) {
    clearCurrentPlank();
    click(this);
    askScene(this, "empire_battle_heal_action", params);
}

void XREmpireBattleTowerWarLayer::pressArmorPackWithParams(const Value&, const Value& params) {
    clearCurrentPlank();
    click(this);
    askScene(this, "empire_battle_armor_action", params);
}

void XREmpireBattleTowerWarLayer::pressActivateNukeWithParams(const Value&, const Value& params) {
    clearCurrentPlank();
    click(this);
    askScene(this, "empire_battle_activate_nuke_action", params);
}

void XREmpireBattleTowerWarLayer::pressAttackWithParams(const Value&, const Value&) {
    click(this);
    askScene(this, kAttackOptions, Value::dictionary({{"target_id", currentPlayer_["player_id"]}}));
    // Remembered already when the options open, since the attack itself is chosen elsewhere.
    // pressRepeatWithParams refuses to act while this is empty, so a repeat needs at least one
    // earlier press of the attack button.
    repeatActionIdentifier_ = kPlayerAttack;
}

void XREmpireBattleTowerWarLayer::pressRepeatWithParams(const Value&, const Value&) {
    // Without a selected player there is no target to repeat on.
    if (!currentPlayer_.isDictionary() || repeatActionIdentifier_.empty()) return;
    sound(this, "gunshot");
    // Target and attack come from different places: the target is the player selected now, while
    // skill, type and option group come from the last attack reply. Selecting another card and
    // pressing repeat therefore uses the same attack on the new player.
    submit(this, repeatActionIdentifier_,
           Value::dictionary({{"target_id", currentPlayer_["player_id"]}, {"skill_id", lastSkillID_},
                              {"attack_type", lastType_}, {"from_option_group", lastOptionGroup_}}));
}

void XREmpireBattleTowerWarLayer::pressView(const Value&) {
    click(this);
    viewPlayerWithParams(Value::dictionary({{"playerId_1", currentPlayer_["player_id"]}}));
}

void XREmpireBattleTowerWarLayer::viewPlayerWithParams(const Value& user) {
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", user["playerId_1"]}}));
}

void XREmpireBattleTowerWarLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& user) {
    // Options arrive as their translated text, so they are compared with the same text keys and
    // not with an index. Nil or the cancel text ends the choice without any action.
    if (option.isNil() || option.stringValue() == text("comm_cancel", "Cancel")) return;
    if (user.hasKey("selection") && option.stringValue() == text("empire_view_player", "View Player")) viewPlayerWithParams(user);
}

void XREmpireBattleTowerWarLayer::selectionListClosePopup(const Value& list) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}

void XREmpireBattleTowerWarLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(this); }

// ---- replies ------------------------------------------------------------------------------------

void XREmpireBattleTowerWarLayer::identifierAttackComplete(const Value& identifier, const Value& data) {
    // The cards are updated before the result card appears. If updateSections has to rebuild the
    // lists, it drops currentPlank_ but leaves currentPlayer_, so the repeat button keeps its
    // target although no card is raised.
    const Value tower = data["building_data"];
    setStatus(tower["player_status"]);
    updateSections(tower);
    const Value result = data["result"];
    lastType_ = result["attack_type"];
    lastSkillID_ = result["skill_id"];
    lastOptionGroup_ = result["from_option_group"];
    showResultForIdentifier(result, identifier.stringValue());
    // The repeat menu appears only after an attack on a player, because a building has its own
    // button. Setting it is skipped when it is already shown.
    if (identifier.stringValue() == kPlayerAttack && !menusHold(repeatAttackSubNav_)) showMenu(repeatAttackSubNav_);
}

void XREmpireBattleTowerWarLayer::identifierHealComplete(const Value&, const Value& data) {
    const Value tower = data["building_data"];
    setStatus(tower["player_status"]);
    updateSections(tower);
    setHealthPacks(tower);
}

void XREmpireBattleTowerWarLayer::identifierArmorComplete(const Value&, const Value& data) {
    const Value tower = data["building_data"];
    setStatus(tower["player_status"]);
    updateSections(tower);
    setArmorPacks(tower);
}

void XREmpireBattleTowerWarLayer::identifierNukeComplete(const Value&, const Value& data) {
    const Value tower = data["building_data"];
    setStatus(tower["player_status"]);
    updateSections(tower);
    setNukeData(tower);
}

void XREmpireBattleTowerWarLayer::identifierHandleRefresh(const Value&, const Value& data) { configureWithDictionary(data); }

void XREmpireBattleTowerWarLayer::showResultForIdentifier(const Value& r, const std::string& identifier) {
    // A building attack has no winner, so it counts as a success whatever the reply says about
    // victory, and its damage is read from a different key. For example, building_damage 120 and
    // 15 points give "120 Damage" above "+15 PTS".
    const bool building = identifier == kBuildingAttack;
    const bool success = building || r["victory"].boolValue();
    const std::string info = format("empire_battle_attack_points_variable", "%1$@ Damage\n+%2$@ PTS",
                                    {Value(textOf(r[building ? "building_damage" : "damage_to_target"])),
                                     Value(textOf(r["player_guild_points"]))});
    // An attack on a player shows the health line in every case; an attack on a building shows it
    // only when the reply contains damage to the player. A value of 30 becomes "-30 Health".
    const std::string health = !building || r.hasKey("damage_to_player")
                                   ? format("empire_battle_lose_health_variable", "-%1$@ Health", {Value(textOf(r["damage_to_player"]))})
                                   : std::string();
    Value card = Value::dictionary({{"success", success}, {"info", info}, {"health", health}, {"img", r["img"]}});
    if (r.hasKey("bonus_msg")) card.setObjectForKey(Value("bonus"), r["bonus_msg"]);
    // Stored before the popup clip is looked up, so the values of the last result are kept even
    // when the clip cannot be made.
    lastResult_ = card;
    auto clip = clipOf(getAssetForLinkName(success ? "popup_victory" : "popup_defeat"));
    if (!clip) return;
    clip->populateWithDictionaryAndLoader(card, shared_from_this());
    lastResultCard_ = clip;
    if (resultsPopup_) resultsPopup_->addResult(clip);
}

// ---- lists and cards ----------------------------------------------------------------------------

void XREmpireBattleTowerWarLayer::populateHeaders(const Value& tower) {
    // Titles show the number of entries, not of cards. Three defenders in a building with five
    // slots give "Defensive Slots (3/5)"; the attackers have no upper limit in their title.
    const Value defenders = listOf(tower["defense"]), attackers = listOf(tower["offense"]);
    if (defense_)
        defense_->populateWithDictionaryAndLoader(
            Value::dictionary({{"title", format("empire_battle_defense_slots_variable", "Defensive Slots (%1$li/%2$@)",
                                                {Value(static_cast<long long>(defenders.count())),
                                                 Value(textOf(tower["building"]["defender_slots"]))})},
                               {"players", defenders}}),
            shared_from_this());
    if (offense_)
        offense_->populateWithDictionaryAndLoader(
            Value::dictionary({{"title", format("empire_battle_offense_slots_variable", "Offensive Slots (%1$li)",
                                                {Value(static_cast<long long>(attackers.count()))})},
                               {"players", attackers}}),
            shared_from_this());
}

void XREmpireBattleTowerWarLayer::populateSectionsRefresh(const Value& tower, bool refresh) {
    // Only adds cards and does not remove old ones: the holders must be empty on entry. That holds
    // for the first build, and updateSections clears them before it calls this for a rebuild.
    if (!defense_ || !offense_) return;
    auto self = shared_from_this();
    const bool ended = tower["battleEnded"].boolValue();
    defense_->setPosition({0, 0});
    offense_->setPosition({0, kOffenseTop});
    populateHeaders(tower);
    auto lay = [&](const std::shared_ptr<XRBattlefieldWarBuildingSection>& section, const Value& list, const char* symbol) {
        auto holder = section->holder();
        if (!holder) return;
        long long i = 0;
        for (const auto& entry : *list.asArray()) {
            auto card = clipOf(getAssetForLinkName(symbol));
            if (!card) break;
            card->populateWithDictionaryAndLoader(entry, self);
            // Cards fill rows of three from left to right, and rows go down along negative y. The
            // fifth card, i = 4, lands in column 4 % 3 = 1 and row 4 / 3 = 1.
            card->setPosition({kCardLeft + kCardStep * static_cast<float>(i % 3), -kRowHeight * static_cast<float>(i / 3)});
            holder->addChildWithName(card, cardName(entry));
            // The listener keeps the entry as it was at this moment, while later updates
            // repopulate only the card. This works because the handlers read nothing but player_id
            // from the selected entry; for any other value, look up the newest tower data.
            if (!ended) listen(card, self, "tappedPlayer:withParams:", entry);
            ++i;
        }
    };
    const Value defenders = listOf(tower["defense"]), attackers = listOf(tower["offense"]);
    lay(defense_, defenders, "plank_roster");
    // The offense section starts at kOffenseTop and moves down by the height of the defender rows.
    // Four defenders take two rows, so it moves by 2 * kRowHeight. The scroll height below counts
    // the same rows and has to change along with this.
    offense_->setPosition({0, offense_->position().y - kRowHeight * static_cast<float>(rows(defenders.count()))});
    lay(offense_, attackers, "plank_roster_atk");
    const float height =
        kRowHeight * static_cast<float>(rows(defenders.count())) + kRowHeight * static_cast<float>(rows(attackers.count())) + kListExtra;
    if (buildingInterface_)
        KTScrollPane::forceScrollContentSize(*buildingInterface_, {buildingInterface_->scrollRect().size.width, height}, !refresh);
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
}

std::shared_ptr<KTMovieClip> XREmpireBattleTowerWarLayer::cardOf(const std::shared_ptr<XRBattlefieldWarBuildingSection>& section,
                                                                 const Value& entry) const {
    // The search stays within one section, so a player listed in both defense and offense has two
    // separate cards. A missing section or holder gives null, which updateSections treats as a
    // missing card.
    auto holder = section ? section->holder() : nullptr;
    return holder ? clipOf(holder->findChildByName(cardName(entry))) : nullptr;
}

// Prefers to repopulate the existing cards, so that they can animate from the old values to the
// new ones. Only when an entry has no card yet are both lists emptied and laid out again, because
// one more defender can also move the offense section.
void XREmpireBattleTowerWarLayer::updateSections(const Value& tower) {
    if (!buildingInterface_) return;
    buildingInterface_->populateWithDictionaryAndLoader(tower, shared_from_this());
    const Value defenders = listOf(tower["defense"]), attackers = listOf(tower["offense"]);
    auto anyNew = [&](const std::shared_ptr<XRBattlefieldWarBuildingSection>& section, const Value& list) {
        for (const auto& entry : *list.asArray())
            if (!cardOf(section, entry)) return true;
        return false;
    };
    if (anyNew(defense_, defenders) || anyNew(offense_, attackers)) {
        for (const auto& section : {defense_, offense_})
            if (auto holder = section ? section->holder() : nullptr) holder->removeAllChildren();
        // The selected card has gone with its list.
        currentPlank_.reset();
        populateSectionsRefresh(tower, true);
        return;
    }
    populateHeaders(tower);
    const bool ended = tower["battleEnded"].boolValue();
    if (ended && currentPlank_) scalePlankUp(currentPlank_, false);
    auto self = shared_from_this();
    for (const auto& [section, list] : {std::pair{defense_, defenders}, std::pair{offense_, attackers}})
        for (const auto& entry : *list.asArray())
            if (auto card = cardOf(section, entry)) {
                card->populateWithDictionaryAndLoader(entry, self);
                if (ended) setTouchable(card, false);
            }
}

void XREmpireBattleTowerWarLayer::tappedPlayerWithParams(const Value& card, const Value& entry) {
    click(this);
    auto tapped = clipOf(std::dynamic_pointer_cast<sg::Node>(card.asObject()));
    // The old card is lowered first in every case, both for a tap on the same card, which ends the
    // selection, and for a tap on another one. scalePlankUp can remember the order of just one
    // raised card.
    if (currentPlank_) scalePlankUp(currentPlank_, false);
    if (tapped && tapped == currentPlank_) {
        currentPlank_.reset();
        currentPlayer_ = Value();
        showMenu(selectSubNav_);
        return;
    }
    currentPlank_ = tapped;
    currentPlayer_ = entry;
    if (tapped) scalePlankUp(tapped, true);
    // If the attack or the repeat menu is already open, it stays open for the new player. So after
    // one attack the player can tap through the list and repeat it without choosing it again.
    if (!menusHold(attackViewSubNav_) && !menusHold(repeatAttackSubNav_)) showMenu(attackViewSubNav_);
}

// Raising and lowering are exact opposites: the position is shifted by a fixed offset and back,
// not restored from a stored value. The former z order is kept in the single field plankZ_, so one
// card must be lowered before the next is raised, or the first would get the wrong order back.
void XREmpireBattleTowerWarLayer::scalePlankUp(const std::shared_ptr<KTMovieClip>& card, bool up) {
    if (!card) return;
    auto* parent = card->parent();
    const auto plank = clipOf(card->findChildByName("plank"));
    if (up) {
        plankZ_ = card->zOrder();
        if (parent) parent->reorderChild(card.get(), kRaisedZ);
        card->setScale(kRaisedScale);
        card->setPosition({card->position().x + kRaiseDx, card->position().y + kRaiseDy});
        if (plank) plank->setColorOffset({0, 25, 5, 0});
    } else {
        if (parent) parent->reorderChild(card.get(), plankZ_);
        card->setScale(1.0f);
        card->setPosition({card->position().x - kRaiseDx, card->position().y - kRaiseDy});
        if (plank) plank->setColorOffset({0, 0, 0, 0});
    }
}

// Called before actions on the building itself, so that no player stays selected while the
// building is the target. It also forgets the last attack, and returns to the menu that asks for a
// player.
void XREmpireBattleTowerWarLayer::clearCurrentPlank() {
    if (!currentPlank_) return;
    scalePlankUp(currentPlank_, false);
    currentPlank_.reset();
    currentPlayer_ = Value();
    lastType_ = lastSkillID_ = lastOptionGroup_ = Value();
    showMenu(selectSubNav_);
}

// ---- countdowns ---------------------------------------------------------------------------------

void XREmpireBattleTowerWarLayer::stopTimer(KTTimerPtr& timer) { tower::retireTimer(timer, retired_); }

// Without a label no timer is made and the slot keeps what it held. A timer already in the slot is
// replaced without being stopped, so callers such as setHealthPacks and setupNukeTimers call
// stopTimer first.
void XREmpireBattleTowerWarLayer::startTimer(KTTimerPtr& slot, const sg::NodePtr& text, double timestamp, double duration,
                                            double interval) {
    auto label = textLabelOf(text);
    if (!label) return;
    slot = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, timestamp, duration, interval);
    // Started only after the slot is filled: a countdown with no time left can finish inside this
    // call, and the callbacks recognise a timer by comparing it with the slots.
    slot->start();
}

void XREmpireBattleTowerWarLayer::setStatus(const Value& s) {
    auto ui = userInterface();
    auto header = ui ? ui->header() : nullptr;
    // Updates tokens_ and returns the start time for the recharge countdown, so it has to run
    // before tokens_.full() is asked below. Once the battle has ended no countdown starts, even
    // below the cap, and the result overlay is shown instead.
    const double start = tower::takeTokenStatus(s, header.get(), shared_from_this(), tokens_, rechargeTimer_, retired_);
    auto label = header ? header->getChildByName("info_txt_2") : nullptr;
    // Tokens recharge only below the cap.
    if (!dataDictionary_["battleEnded"].boolValue() && !tokens_.full()) {
        startTimer(rechargeTimer_, label, start, tokens_.duration, 1.0);
        setShown(label, true);
        return;
    }
    setShown(label, false);
    if (dataDictionary_["battleEnded"].boolValue() && ui && ui->result_overlay())
        ui->result_overlay()->showResultWithLoader(dataDictionary_["battle_winner"].boolValue(), shared_from_this());
}

// Two durations are in play: time_to_next for the pack already on its way, and refresh_time for
// each one after it. With 40 and 300, the first countdown takes 40 seconds and
// timerFinishedCountingForLabel then starts one of 300.
void XREmpireBattleTowerWarLayer::setHealthPacks(const Value& tower) {
    const Value p = tower["building"]["health_pack_info"];
    healthPackDuration_ = p["refresh_time"].doubleValue();
    currentHealthPacks_ = integer(p["num_packs"]);
    stopTimer(healthPackTimer_);
    auto sub = subheader();
    if (p["time_to_next"].doubleValue() > 0 && sub)
        startTimer(healthPackTimer_, sub->info_txt(), secondsSince1970(), p["time_to_next"].doubleValue(), 1.0);
}

void XREmpireBattleTowerWarLayer::setArmorPacks(const Value& tower) {
    currentArmorPacks_ = integer(tower["building"]["armor_pack_info"]["num_packs"]);
}

void XREmpireBattleTowerWarLayer::setNukeData(const Value& tower) {
    const Value b = tower["building"];
    // A reply without nuke data leaves the running countdowns and the old values untouched.
    if (!b.hasKey("nuke_info")) return;
    nukeInfo_ = b["nuke_info"].copy();
    setupNukeTimers(b);
}

std::shared_ptr<KTMovieClip> XREmpireBattleTowerWarLayer::nukeClip() const {
    auto header = buildingInterface_ ? buildingInterface_->header() : nullptr;
    auto holder = header ? header->icon_holder_building() : nullptr;
    return holder ? clipOf(holder->findChildByName("building_nuke")) : nullptr;
}

void XREmpireBattleTowerWarLayer::setupNukeTimers(const Value& b) {
    auto nuke = nukeClip();
    if (nuke) {
        nuke->populateWithDictionaryAndLoader(Value::dictionary({{"nuke_info", nukeInfo_}}), nullptr);
        setShown(nuke->getChildByNameSequence("nuke|text_wrapper"), true);
    }
    // All three are stopped before any condition is checked, so a destroyed building, with
    // hitpoints below 1, ends up with no countdown and a disabled button.
    for (auto* t : {&nukePowerTimer_, &nukeArmTimer_, &nukeLaunchTimer_}) stopTimer(*t);
    if (b["hitpoints"].doubleValue() < 1) {
        buildingButtonOn(false);
        return;
    }
    const Value& n = nukeInfo_;
    const double now = secondsSince1970();
    const double rate = n["power_rate"].doubleValue();
    auto sub = subheader();
    auto greyText = sub && sub->attack_grey() ? sub->attack_grey()->getChildByName("status_txt") : nullptr;
    // A rate that is not positive gives no countdown: the power never arrives.
    if (integer(n["current_activation_tokens"]) == integer(n["required_activation_tokens"]) && rate > 0) {
        // Power grows steadily from the activation time, so the time left to a level is (level -
        // gained) / rate. With rate 2, activated 10 seconds ago, gained is 20: a minimum of 50 is
        // (50 - 20) / 2 = 15 seconds away and a maximum of 100 is 40 seconds away.
        const double gained = rate * (now - n["time_activated"].doubleValue());
        if (n["min_power"].doubleValue() > n["cur_power"].doubleValue()) {
            startTimer(nukeArmTimer_, greyText, now, (n["min_power"].doubleValue() - gained) / rate, 1.0);
            // The button stays disabled until the minimum power is reached; the end of
            // nukeArmTimer_ enables it again.
            buildingButtonOn(false);
        }
        startTimer(nukePowerTimer_, nuke ? nuke->getChildByNameSequence("nuke|text_wrapper|status_txt") : nullptr, now,
                   (n["max_power"].doubleValue() - gained) / rate, 5.0);
    }
    // Here the countdown starts from the stored launch time and not from now, so opening the view
    // again does not restart the wait. Launched at 1000 with 60 seconds to go, at 1030 the
    // difference of 30 is below 60 and the countdown runs.
    if (now - n["time_launched"].doubleValue() < n["time_until_launch"].doubleValue()) {
        startTimer(nukeLaunchTimer_, greyText, n["time_launched"].doubleValue(), n["time_until_launch"].doubleValue(), 1.0);
        buildingButtonOn(false);
    }
}

void XREmpireBattleTowerWarLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                                   double remaining, double) {
    // One callback serves all five timers, and the slot that holds the timer decides the text
    // format. A timer that is no longer in any slot changes nothing.
    if (!timer || !label) return;
    auto node = std::dynamic_pointer_cast<sg::Node>(label->shared_from_this());
    if (timer == rechargeTimer_.get()) {
        setText(node, stringWithFormat("(%@)", Value(KTConstants::returnFormattedTimeMSS(remaining))));
    } else if (timer == healthPackTimer_.get()) {
        setText(node, KTConstants::returnFormattedTimeMSS(remaining));
    } else if (timer == nukePowerTimer_.get()) {
        // The percentage is worked out from the activation time, not from the remaining seconds.
        // With rate 2, 25 seconds elapsed and a maximum of 200 it is 50 / 200, shown as 25%. The
        // result is held between 0 and 100, and a maximum that is not positive gives 0 instead of
        // a division by zero.
        const double max = nukeInfo_["max_power"].doubleValue();
        double p = max > 0 ? nukeInfo_["power_rate"].doubleValue() * (secondsSince1970() - nukeInfo_["time_activated"].doubleValue()) / max
                           : 0;
        p = std::min(p, 1.0);
        setText(node, stringWithFormat("%.f%%", Value(p > 0 ? 100 * p : 0.0)));
    } else if (timer == nukeArmTimer_.get()) {
        setMarkedText(node, format("empire_battle_preparing_color_caps", "PREPARING <color:#DD0000>(%1$@)</color>",
                             {Value(KTConstants::returnFormattedTimeHMMSS(remaining))}));
    } else if (timer == nukeLaunchTimer_.get()) {
        setMarkedText(node, format("empire_battle_loading_color_caps", "LOADING <color:#DD0000>(%1$@)</color>",
                             {Value(KTConstants::returnFormattedTimeHMMSS(remaining))}));
        if (auto sub = subheader()) setShown(sub->attack_grey(), true);
    }
}

void XREmpireBattleTowerWarLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel* label) {
    if (!timer) return;
    // Some branches stop the timer and put a new one in its slot while this call still runs for
    // the old one. The extra reference keeps the old timer alive until the end.
    const auto keep = timer->shared_from_this();
    auto node = label ? std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()) : nullptr;
    if (timer == rechargeTimer_.get()) {
        stopTimer(rechargeTimer_);
        // The token is counted locally without asking the server, and the next status reply
        // replaces the number. Below the cap a full new period starts now; at the cap the label is
        // cleared and hidden, as in setStatus.
        ++tokens_.tokens;
        auto ui = userInterface();
        auto header = ui ? ui->header() : nullptr;
        if (header) header->setTokensAndTokensMax(Value(tokens_.tokens), Value(tokens_.maximum));
        if (tokens_.full()) {
            setText(node, "");
            setShown(header ? header->getChildByName("info_txt_2") : node, false);
        } else {
            startTimer(rechargeTimer_, node, secondsSince1970(), tokens_.duration, 1.0);
        }
    } else if (timer == healthPackTimer_.get()) {
        stopTimer(healthPackTimer_);
        ++currentHealthPacks_;
        if (auto sub = subheader()) sub->setHealthPacks(Value(currentHealthPacks_));
        // Without a time per pack ("refresh_time" 0 or missing) a new countdown
        // would end at once, inside this call, and again for ever: none runs.
        if (healthPackDuration_ > 0) startTimer(healthPackTimer_, node, secondsSince1970(), healthPackDuration_, 1.0);
        else setText(node, "0");
    } else if (timer == nukePowerTimer_.get()) {
        // Without a power to reach there is nothing to fill, as the ticks show.
        setText(node, nukeInfo_["max_power"].doubleValue() > 0 ? "100%" : "0%");
    } else if (timer == nukeArmTimer_.get()) {
        // The minimum power is reached, so the button replaces the grey countdown. A nuke that
        // needs fewer than two launch tokens can be launched directly; one that needs three shows
        // "ARM (0/3)".
        const long long L = integer(nukeInfo_["required_launch_tokens"]);
        auto sub = subheader();
        if (sub) setShown(sub->attack_grey(), false);
        buildingButtonOn(true);
        if (auto button = buildingButton()) {
            button->setVisible(true);
            setTextLabel(button->getChildByNameSequence("button|status_txt"),
                         L < 2 ? text("launch_caps", "LAUNCH") : format("arm_initial_caps", "ARM (0/%1$d)", {Value(L)}));
        }
    } else if (timer == nukeLaunchTimer_.get()) {
        setTextLabel(node, text("launch_caps", "LAUNCH"));
        // The view is sent as the notification's object, so listeners can tell which tower view
        // the countdown belonged to. The building button is not enabled here.
        NotificationCenter::defaultCenter().post(kYourNukeLaunch, Value(), Value(shared_from_this()));
    }
}
