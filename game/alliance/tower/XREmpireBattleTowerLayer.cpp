/*
 * Turns one tower's roster record into a screen of defender and attacker cards and turns taps on
 * them into move requests. configureWithDictionary builds the two sections and their buttons, then
 * hands over to populateSections for the cards and the scroll height. A tap either opens the
 * all-towers picker, a selection list or a profile, or leads straight to movePlayerWithParams. The
 * reply to a move comes back through dataMap to identifierRefreshData, which takes the old clips
 * down and configures again from the new roster. The section pointers and the officer flag are
 * shared by these steps, so both must be set before the cards are laid out.
 */
#include "game/alliance/tower/XREmpireBattleTowerLayer.h"

#include <cmath>

#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// These strings are the names that listen, dataMap and the popups use to reach the methods, so a
// renamed selector has to change here and at its users together. The last one has to equal
// kPickHandler in the picker's header.
XR_HANDLERS(XREmpireBattleTowerLayer, XR_HANDLER("identifier:refreshData:", identifierRefreshData),
            XR_HANDLER("pressBack:withParams:", pressBackWithParams),
            XR_HANDLER("initiateAddToDefense:withParams:", initiateAddToDefenseWithParams),
            XR_HANDLER("initiateAddToOffense:withParams:", initiateAddToOffenseWithParams),
            XR_HANDLER("defenseAddSelf:withParams:", defenseAddSelfWithParams),
            XR_HANDLER("offenseAddSelf:withParams:", offenseAddSelfWithParams),
            XR_HANDLER("tappedPlayer:withParams:", tappedPlayerWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("XREmpireBattleSelectPlayerFromAllTowersPopup:selectedPlayer:andParams:",
                       selectPlayerFromAllTowersPopupSelectedPlayerAndParams));

using namespace war;

namespace {

// Short forms for the fields of move below: its eight arguments are all Values, and a field that
// does not apply is still sent, as false or as empty text.
Value yes() { return Value(true); }
Value no() { return Value(false); }
Value none() { return Value(""); }

// Both tower ids, both targets and the flags go into each request, whichever kind of move it is.
// The arguments share one type, so the compiler does not notice two that are swapped; keep the
// order of the parameter list.
Value move(const Value& direction, const Value& target1, const Value& target2, const Value& toDefender, const Value& tower1,
           const Value& tower2, const Value& addSelf, const Value& formation) {
    return Value::dictionary({{"move_direction", direction},
                              {"target_id1", target1},
                              {"target_id2", target2},
                              {"to_defender", toDefender},
                              {"tower_id1", tower1},
                              {"tower_id2", tower2},
                              {"add_self", addSelf},
                              {"tower_formation_id", formation}});
}

// Three cards share a row and a started row counts in full: 0 cards take 0 rows, 3 take 1 and 4
// take 2.
double rows(size_t count) { return std::ceil(static_cast<double>(count) / 3.0); }

// Cards fill from left to right and then downwards, with y falling by one row step. Card 4 is in
// column 1 of row 1: x is 2 + 105 = 107 and y is -170.
sg::Point cardAt(size_t i) {
    return {XREmpireBattleTowerLayer::kCardX + XREmpireBattleTowerLayer::kCardStep * static_cast<float>(i % 3),
            -XREmpireBattleTowerLayer::kRowStep * static_cast<float>(i / 3)};
}

// A text key with its English wording. An option has no id of its own; it is recognised later by
// its label.
struct Option {
    const char* key;
    const char* english;
};
constexpr Option kView{"empire_view_player", "View Player"}, kSwap{"empire_swap", "Swap"}, kRemove{"comm_remove", "Remove"},
    kLeft{"empire_move_left", "Move Left"}, kRight{"empire_move_right", "Move Right"}, kCancel{"comm_cancel", "Cancel"};

// Used both to fill the selection list and to recognise the answer, so the two texts agree as long
// as both come from here.
std::string label(const Option& o) { return text(o.key, o.english); }

}  // namespace

// The key is the action name that movePlayerWithParams submits; if the two differed, the reply to
// a move would not reach identifierRefreshData.
const Value& XREmpireBattleTowerLayer::dataMap() const {
    static const Value map = Value::dictionary({{"empire_battle_move_player_action", "identifier:refreshData:"}});
    return map;
}

KTMovieClipPtr XREmpireBattleTowerLayer::asset(const std::string& symbol) { return clipOf(getAssetForLinkName(symbol)); }

void XREmpireBattleTowerLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    if (auto bg = clipOf(root->getChildByName("bg")))
        if (auto art = asset("bg_build")) bg->addChildWithName(art, "bg");
    // The cast gives null when the symbol is missing or of another class, which is why the later
    // uses of either section test it first.
    defense_ = std::dynamic_pointer_cast<XRBattlefieldPeacefulBuildingSection>(asset("header_defense"));
    offense_ = std::dynamic_pointer_cast<XRBattlefieldPeacefulBuildingSection>(asset("header_offense"));
    auto holder = clipOf(root->getChildByName("holder"));
    if (holder && defense_ && offense_) {
        defense_->setPosition({0, 0});
        offense_->setPosition({0, kOffenseY});
        holder->addChildWithName(defense_, "defense");
        holder->addChildWithName(offense_, "offense");
    }
    // Has to be stored before populateSections runs, because the empty cards choose their tap
    // handler by it.
    viewingPlayerIsOfficer_ = d["isOfficer"].boolValue();
    const Value b = d["building"];
    // Puts a button into a section under the name "button", the name identifierRefreshData removes
    // it by. A missing section, holder or button is passed over.
    auto place = [&](const std::shared_ptr<XRBattlefieldPeacefulBuildingSection>& section, const KTMovieClipPtr& button) {
        auto at = section ? clipOf(section->getChildByName("button_holder")) : nullptr;
        if (at && button) at->addChildWithName(button, "button");
    };
    // An officer gets the same button in both sections, and only the handler differs. The whole
    // roster travels with the tap, as initiateAdd reads the tower's formation_id from it.
    if (viewingPlayerIsOfficer_) {
        const std::pair<std::shared_ptr<XRBattlefieldPeacefulBuildingSection>, const char*> lists[] = {
            {defense_, "initiateAddToDefense:withParams:"}, {offense_, "initiateAddToOffense:withParams:"}};
        for (const auto& [section, handler] : lists) {
            auto button = asset("add_modify_btn");
            heroes::setButtonText(button, text("add_player_caps", "ADD PLAYER"));
            listen(button, self, handler, d);
            place(section, button);
        }
    } else {
        const std::string addYourself = text("add_yourself_caps", "ADD YOURSELF");
        KTMovieClipPtr join;
        // Joining the defense needs a free slot: with 3 slots, 2 defenders give the live button
        // and 3 give the grey one, which gets a label but no handler. The attackers have no limit,
        // so their button is live in each case.
        if (static_cast<long long>(d["defense"].count()) < b["defender_slots"].longValue()) {
            join = asset("add_yourself_btn");
            heroes::setButtonText(join, addYourself);
            listen(join, self, "defenseAddSelf:withParams:", d);
        } else if ((join = asset("add_yourself_grey"))) {
            setTextLabel(join->getChildByName("txt"), addYourself);
        }
        place(defense_, join);
        auto attack = asset("add_yourself_btn");
        heroes::setButtonText(attack, addYourself);
        listen(attack, self, "offenseAddSelf:withParams:", d);
        place(offense_, attack);
    }
    if (auto menu = asset("subnav_back")) {
        auto back = menu->getChildByName("back_btn");
        heroes::setButtonText(back, text("comm_back_caps", "BACK"));
        listen(back, self, "pressBack:withParams:");
        setSecondaryMenus(Value::array({Value(std::static_pointer_cast<Object>(menu))}));
    }
    // Comes last because it looks up the holders inside the sections created above and returns
    // early without them.
    populateSections(d);
}

void XREmpireBattleTowerLayer::populateSections(const Value& d) {
    auto root = mV();
    if (!root || !defense_ || !offense_) return;
    auto self = shared_from_this();
    if (auto header = clipOf(root->getChildByName("header"))) header->populateWithDictionaryAndLoader(d, self);
    auto defenders = clipOf(defense_->getChildByName("holder")), attackers = clipOf(offense_->getChildByName("holder"));
    // Card names restart at defense_0 and offense_0 on each call, so the old cards go first;
    // otherwise new ones would be added on top under the same names.
    heroes::empty(defenders);
    heroes::empty(attackers);
    const Value defense = d["defense"], offense = d["offense"];
    // A missing or negative slot count is taken as 0, which keeps the cast to size_t further down
    // from turning it into a huge number.
    const long long slots = std::max<long long>(0, d["building"]["defender_slots"].longValue());
    defense_->populateWithDictionaryAndLoader(
        Value::dictionary({{"title", format("add_defensive_slots", "Defensive Slots (%1$lu/%2$li)",
                                            {Value(static_cast<long long>(defense.count())), Value(slots)})}}),
        self);
    offense_->populateWithDictionaryAndLoader(
        Value::dictionary({{"title", format("add_offensive_slots", "Offensive Slots (%1$lu)",
                                            {Value(static_cast<long long>(offense.count()))})}}),
        self);
    auto addCard = [&](const KTMovieClipPtr& holder, const KTMovieClipPtr& card, size_t i, const char* prefix) {
        if (!holder || !card) return;
        card->setPosition(cardAt(i));
        holder->addChildWithName(card, prefix + std::to_string(i));
    };
    for (size_t i = 0; i < defense.count(); ++i) {
        auto card = asset("plank_roster");
        if (!card) break;
        card->populateWithDictionaryAndLoader(defense[i], self);
        // The tap carries this member's own record, from which tappedPlayerWithParams takes
        // player_id and building_id.
        listen(card, self, "tappedPlayer:withParams:", defense[i]);
        addCard(defenders, card, i, "defense_");
    }
    // Numbering goes on from the last defender, so the free slots continue the same grid: with 2
    // defenders and 5 slots, cards 2, 3 and 4 are empty ones. When the defenders already fill the
    // slots, the loop does not run.
    for (size_t i = defense.count(); static_cast<long long>(i) < slots; ++i) {
        auto card = asset("lieutenant_empty");
        if (!card) break;
        setTextLabel(card->getChildByName("empty_txt"), text("comm_empty_caps", "EMPTY"));
        setTextLabel(card->getChildByName("add_txt"), text("add_player_caps", "ADD PLAYER"));
        // An empty card does the same as the section's button: an officer opens the picker,
        // another member joins himself.
        listen(card, self, viewingPlayerIsOfficer_ ? "initiateAddToDefense:withParams:" : "defenseAddSelf:withParams:", d);
        addCard(defenders, card, i, "defense_");
    }
    // The room for the defense follows from the slots and not from the defenders, since the empty
    // cards take space too. With 5 slots it is 2 rows or 340, which moves the attackers from
    // -85.95 down to -425.95.
    const float slotRows = kRowStep * static_cast<float>(rows(static_cast<size_t>(slots)));
    offense_->setPosition({0, kOffenseY - slotRows});
    for (size_t i = 0; i < offense.count(); ++i) {
        auto card = asset("plank_roster");
        if (!card) break;
        card->populateWithDictionaryAndLoader(offense[i], self);
        listen(card, self, "tappedPlayer:withParams:", offense[i]);
        addCard(attackers, card, i, "offense_");
    }
    // The scroll height is the defense rows, the offense rows and a fixed base: 5 slots and 4
    // attackers give 340 + 340 + 344 = 1024.
    if (auto dl = baseDelegate())
        dl->baseLayerSetScrollContentHeightAndGotoOrigin(
            this, slotRows + kRowStep * static_cast<float>(rows(offense.count())) + kContentBase, false);
}

// Removes by name what configureWithDictionary adds, which would otherwise be there twice after
// the rebuild. The loop has to use defense_ and offense_ before that call, because it replaces
// both pointers.
void XREmpireBattleTowerLayer::identifierRefreshData(const Value&, const Value& roster) {
    auto root = mV();
    if (!root) return;
    if (auto bg = clipOf(root->getChildByName("bg"))) bg->removeChildByName("bg");
    for (const auto& section : {defense_, offense_}) {
        if (!section) continue;
        if (auto at = clipOf(section->getChildByName("button_holder"))) at->removeChildByName("button");
        heroes::empty(section->getChildByName("holder"));
    }
    if (auto holder = clipOf(root->getChildByName("holder"))) {
        holder->removeChildByName("defense");
        holder->removeChildByName("offense");
    }
    configureWithDictionary(roster);
}

// Drops the layer's own hold on the sections; a later populateSections then returns at its first
// check.
void XREmpireBattleTowerLayer::onExit() {
    defense_.reset();
    offense_.reset();
    XRLayerBase::onExit();
}

void XREmpireBattleTowerLayer::pressBackWithParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}

// The inner "params" come back unchanged with the picked member, so they hold what the answer
// needs to finish the move: the destination tower and the side. There is no "isSwap" among them,
// which marks this as an add.
void XREmpireBattleTowerLayer::initiateAdd(const Value& roster, bool toDefender) {
    sound(this, "stamina_button_press");
    showListOfAllPlayersInAllTowersWithParams(Value::dictionary(
        {{"params", Value::dictionary({{"to_defender", Value(toDefender)}, {"towerId_1", roster["building"]["formation_id"]}})},
         {"delegate", ParentBox::valueWithChild(std::dynamic_pointer_cast<sg::Node>(shared_from_this()))}}));
}

void XREmpireBattleTowerLayer::initiateAddToDefenseWithParams(const Value&, const Value& roster) { initiateAdd(roster, true); }
void XREmpireBattleTowerLayer::initiateAddToOffenseWithParams(const Value&, const Value& roster) { initiateAdd(roster, false); }

// No player id is sent; add_self is set instead and both target fields stay empty. Both tower ids
// and the formation are this tower.
void XREmpireBattleTowerLayer::addSelf(const Value& roster, bool toDefender) {
    sound(this, "stamina_button_press");
    const Value tower = roster["building"]["formation_id"];
    movePlayerWithParams(move(none(), none(), none(), Value(toDefender), tower, tower, yes(), tower));
}

void XREmpireBattleTowerLayer::defenseAddSelfWithParams(const Value&, const Value& roster) { addSelf(roster, true); }
void XREmpireBattleTowerLayer::offenseAddSelfWithParams(const Value&, const Value& roster) { addSelf(roster, false); }

void XREmpireBattleTowerLayer::movePlayerWithParams(const Value& m) { submit(this, "empire_battle_move_player_action", m); }

void XREmpireBattleTowerLayer::showListOfAllPlayersInAllTowersWithParams(const Value& params) {
    if (auto d = baseDelegate())
        d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XREmpireBattleSelectPlayerFromAllTowersPopup", params);
}

// Reads only "playerId_1", so the user data of the selection list can be passed in as it is.
void XREmpireBattleTowerLayer::viewPlayerWithParams(const Value& params) {
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", params["playerId_1"]}}));
}

// A member who is not an officer goes straight to the profile. For an officer the list's user data
// carries the player and his tower, since the answer arrives in a separate call, and its
// "selection" entry is what that call checks for.
void XREmpireBattleTowerLayer::tappedPlayerWithParams(const Value&, const Value& record) {
    click(this);
    if (!viewingPlayerIsOfficer_) {
        viewPlayerWithParams(Value::dictionary({{"playerId_1", record["player_id"]}}));
        return;
    }
    Value options = Value::array();
    for (const Option* o : {&kView, &kSwap, &kRemove, &kLeft, &kRight, &kCancel}) options.append(Value(label(*o)));
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
        this, options, Value(text("empire_relocate_player", "Relocate Player")), options[0], shared_from_this(),
        Value::dictionary({{"selection", options}, {"playerId_1", record["player_id"]}, {"towerId_1", record["building_id"]}}));
}

// The answer is the text of the option, compared with the labels in the current language. Cancel,
// or user data without "selection", ends it. Removing player 7 from tower 3 sends target_id1 7,
// tower_id1 3 and tower_id2 1000, the id for no tower. Left and right send the same tower twice
// and name only the direction; no neighbouring tower is worked out here. Swap sends nothing yet
// and opens the picker.
void XREmpireBattleTowerLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& u) {
    const std::string chosen = textOf(option);
    if (chosen == label(kCancel) || !u.hasKey("selection")) return;
    const Value P = u["playerId_1"], T = u["towerId_1"];
    if (chosen == label(kView)) viewPlayerWithParams(u);
    else if (chosen == label(kRemove)) movePlayerWithParams(move(none(), P, none(), no(), T, Value(1000), no(), T));
    else if (chosen == label(kLeft)) movePlayerWithParams(move(Value("left"), P, none(), no(), T, T, no(), T));
    else if (chosen == label(kRight)) movePlayerWithParams(move(Value("right"), P, none(), no(), T, T, no(), T));
    else if (chosen == label(kSwap))
        showListOfAllPlayersInAllTowersWithParams(Value::dictionary(
            {{"params", Value::dictionary({{"isSwap", yes()}, {"target_id1", P}, {"tower_id1", T}})},
             {"delegate", ParentBox::valueWithChild(std::dynamic_pointer_cast<sg::Node>(shared_from_this()))}}));
}

// S is the picked member and Q the params the picker was opened with. For a swap the tapped player
// and his tower come first and the picked one second. For an add the picked member moves from his
// tower to the one in Q: player 9 without a tower, added to tower 3, gives tower_id1 1000 and
// tower_id2 3. Q spells the tower "tower_id1" for a swap and "towerId_1" for an add, so each
// branch has to read its own key.
void XREmpireBattleTowerLayer::selectPlayerFromAllTowersPopupSelectedPlayerAndParams(const Value&, const Value& S,
                                                                                      const Value& Q) {
    const Value tower = S["building_form_id"]["bid"];
    if (Q["isSwap"].boolValue())
        movePlayerWithParams(move(none(), Q["target_id1"], S["player_id"], no(), Q["tower_id1"], tower, no(), Q["tower_id1"]));
    else
        movePlayerWithParams(move(none(), S["player_id"], none(), Q["to_defender"], tower, Q["towerId_1"], no(), Q["towerId_1"]));
}

// Marking an option only makes the click sound; the choice is acted on in
// selectionListDoneWithOptionsUserData.
void XREmpireBattleTowerLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(this); }

void XREmpireBattleTowerLayer::selectionListClosePopup(const Value& list) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}
