/*
 * Turns one tower dictionary into the texts, pictures and button states of the building panel. The
 * panel hands the tower to its header, which sets its labels and picture and then reuses or builds
 * one sub-header that fills itself from the same dictionary. The building's own values sit under
 * "building", while "own_tower" and "battleEnded" sit beside it. Texts and states are worked out
 * afresh from the tower at each populate call, and the clips already in place are refilled, so a
 * refresh is simply another call with new data.
 */
#include "game/alliance/war/XRBattlefieldWarBuildingInfo.h"

#include <algorithm>
#include <cctype>

#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTText.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace war;

namespace {

long long integer(const Value& v) { return static_cast<long long>(v.longValue()); }

// The building with "own_tower" added, as its picture reads it.
Value pictureData(const Value& tower) {
    // The flag is set on a copy, which keeps it out of the tower's own "building" entry. A tower
    // without a building dictionary still gives a dictionary holding just the flag.
    Value b = tower["building"].isDictionary() ? tower["building"].copy() : Value::dictionary();
    b.setObjectForKey(Value("own_tower"), Value(tower["own_tower"].boolValue()));
    return b;
}

constexpr float kPictureScale = 1.4f;

}  // namespace

// ---- sub-headers --------------------------------------------------------------------------------

void XRBattlefieldWarBuildingSubheader::fillBar(const std::shared_ptr<KTMovieClip>& bar, double fill) {
    if (!bar) return;
    // Values outside 0 to 1, such as hit points above their maximum, end as a full or an empty
    // bar.
    fill = std::clamp(fill, 0.0, 1.0);
    // The comparison is strict: 0.5 lights block_1 to block_3, since 3/6 is not below 0.5. A fill
    // of 0 lights nothing, while the smallest positive fill lights block_1.
    for (int i = 0; i < 6; ++i) setShown(bar->getChildByName("block_" + std::to_string(i + 1)), fill > i / 6.0);
}

void XRBattlefieldWarBuildingSubheader::setButtonTexts(const std::string& active, const std::string& grey) {
    // The label lies one level deeper in the active button, inside its "button" child, than in the
    // grey twin.
    if (auto button = attack_btn()) setTextLabel(button->getChildByNameSequence("button|status_txt"), active);
    if (auto disabled = attack_grey()) setTextLabel(disabled->getChildByName("status_txt"), grey);
}

void XRBattlefieldWarBuildingSubheader::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    populateBase(tower, loader);
    const Value b = tower["building"];
    const long long defenders = integer(tower["active_defenders"]);
    const bool ended = tower["battleEnded"].boolValue(), own = tower["own_tower"].boolValue();
    const double hpMax = b["max_hitpoints"].doubleValue(), hp = b["hitpoints"].doubleValue();
    const double shieldMax = b["shield_max"].doubleValue(), shield = b["shield"].doubleValue();
    const bool show = b["show_health_bar"].boolValue(), shielded = shield > 0;

    // The lock covers a building that has neither an exposed health bar nor a shield, and an own
    // building whatever its state.
    setShown(locked(), (!show && !shielded) || own);
    const std::string attack = text("comm_attack_caps", "ATTACK");
    setButtonTexts(attack, attack);
    auto info = info_txt();
    if (!shielded) {
        std::string icon;
        if (show) {
            setTextLabel(info, text("no_defenders_caps", "NO DEFENDERS"));
            icon = "common_graphics/icon_defender_broken.png";
        } else {
            setTextLabel(info, defenders < 2 ? format("one_defender_caps", "%1$li DEFENDER LEFT!", {Value(defenders)})
                                             : format("x_defenders_caps", "%1$li DEFENDERS LEFT!", {Value(defenders)}));
            icon = "common_graphics/icon_defender.png";
        }
        if (auto holder = icon_holder()) heroes::loadImage(loader, holder, Value(icon));
    } else {
        setTextLabel(info, text("active_shield_caps", "SHIELD IS ACTIVE"));
        if (info) info->setPosition({5, info->position().y});
    }
    // Without a shield the button needs four things: the health bar flag, a tower that is not the
    // player's own, at least 1 hit point and a running battle. A remainder of 0.5 hit points
    // therefore counts as gone, as it does for the rubble picture in the header.
    const bool disabled = !shielded && (!show || own || hp < 1 || ended);
    if (auto button = attack_btn()) {
        // Visibility and touch are both set in either direction, so a refresh can bring back a
        // button that an earlier one turned off.
        button->setVisible(!disabled);
        setTouchable(button, !disabled);
    }
    setShown(attack_grey(), disabled);
    setShown(bar(), !shielded);
    setShown(bar_shield(), shielded);
    // A maximum of 0 gives an empty bar instead of a division by zero. With 300 of 1200 hit points
    // the ratio is 0.25, which lights two blocks, as 1/6 is below it and 2/6 is not.
    auto ratio = [](double v, double max) { return max > 0 ? v / max : 0.0; };
    fillBar(shielded ? bar_shield() : bar(), shielded ? ratio(shield, shieldMax) : ratio(hp, hpMax));
}

void XRBattlefieldWarBuildingSubheader::populatePacks(const Value& tower, const ObjectPtr& loader, const char* info,
                                                      const char* use, const char* useText, const char* none,
                                                      const char* noneText, const char* status, const char* statusText) {
    // Goes straight to the base fill and not through the general sub-header, so the attack texts,
    // lock and bar logic do not run for pack buildings. The text arguments come in pairs of key
    // and fallback, and "info" is the key of the pack dictionary inside the building.
    populateBase(tower, loader);
    const Value b = tower["building"];
    const bool ended = tower["battleEnded"].boolValue();
    setButtonTexts(text(use, useText), text(none, noneText));
    setShown(attack_grey(), ended);
    setShown(attack_btn(), !ended);
    setTextLabel(findChildByName("status_txt"),
                 b["hitpoints"].doubleValue() <= 0 ? text("destroyed_caps", "DESTROYED") : text(status, statusText));
    // This is a virtual call: the hospital's override writes the count, and the bunker inherits
    // it. Once the battle has ended the count shows as 0, whatever packs remain.
    setHealthPacks(ended ? Value(0) : b[info]["num_packs"]);
    setTextLabel(info_txt(), "0");
}

void XRBattlefieldWarHospitalSubheader::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    populatePacks(tower, loader, "health_pack_info", "use_health_packs_caps", "USE HEALTH PACK", "no_health_packs_caps",
                  "NO HEALTH PACKS", "health_pack_caps", "HEALTH PACK");
}

void XRBattlefieldWarHospitalSubheader::setHealthPacks(const Value& count) {
    // A nil count, as when the building has no pack dictionary, is printed as 0.
    setTextLabel(total_txt(), stringWithFormat("%@", Value(textOf(count.isNil() ? Value(0) : count))));
}

void XRBattlefieldWarBunkerSubheader::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    populatePacks(tower, loader, "armor_pack_info", "use_armor_packs_caps", "USE ARMOR PACK", "no_armor_packs_caps",
                  "NO ARMOR PACKS", "armor_packs_caps", "ARMOR PACKS");
}

bool XRBattlefieldWarNuclearSubheader::powerPending(const Value& nuke) {
    // The time still needed is (min - cur) / rate; it is positive exactly
    // when min > cur for a positive rate, and a rate that is not positive
    // gives no time at all, so the comparison alone decides.
    return nuke["min_power"].doubleValue() > nuke["cur_power"].doubleValue();
}

void XRBattlefieldWarNuclearSubheader::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    // The general fill has to come first. It sets the lock, both buttons and their texts by the
    // attack rules, and the lines below replace those while keeping its bars and info text.
    XRBattlefieldWarBuildingSubheader::populateWithDictionaryAndLoader(tower, loader);
    const Value b = tower["building"];
    const Value n = b["nuke_info"];
    const long long a = integer(n["current_activation_tokens"]), A = integer(n["required_activation_tokens"]);
    const long long l = integer(n["current_launch_tokens"]), L = integer(n["required_launch_tokens"]);
    const long long u = integer(n["time_until_launch"]);
    const bool launched = n["has_launched"].boolValue();
    const bool ready = !launched && b["hitpoints"].doubleValue() > 0;
    // Missing power blocks the button only once activation is complete. With 4 of 5 activation
    // tokens the player can go on initiating at low power; with 5 of 5 and "min_power" 100 against
    // "cur_power" 40, the grey twin shows.
    const bool charging = powerPending(n) && a == A;

    setShown(locked(), false);
    setShown(attack_grey(), !ready || charging || u > 0);
    auto button = attack_btn();
    if (button) {
        // This is the exact opposite of the grey twin's condition above, because u is a whole
        // number and so u < 1 is the same as not u > 0. Change both together, or both buttons or
        // neither will show.
        button->setVisible(ready && !charging && u < 1);
        setTouchable(button, !launched);
    }
    // Wipes the attack text left by the general fill. States that write no label below, such as
    // charging on the grey twin, then stay blank.
    setButtonTexts("", "");
    if (ready) {
        std::string label;
        // The stages follow the tokens. With 3 needed of each kind, 2 activation tokens read
        // INITIATE (2/3); after the third, 0 launch tokens read ARM (0/3), and 2 read LAUNCH
        // because the next token is the last. At 3 the label stays empty.
        if (a < A) label = format("initiate_caps", "INITIATE (%1$d/%2$d)", {Value(a), Value(A)});
        else if (l + 1 == L) label = text("launch_caps", "LAUNCH");
        else if (l < L) label = format("arm_caps", "ARM (%1$d/%2$d)", {Value(l), Value(L)});
        if (button) setTextLabel(button->getChildByNameSequence("button|status_txt"), label);
    } else if (auto grey = attack_grey()) {
        setTextLabel(grey->getChildByName("status_txt"), text("launch_caps", "LAUNCH"));
    }
}

// ---- header -------------------------------------------------------------------------------------

const char* XRBattlefieldWarBuildingHeader::subheaderSymbol(const Value& tower) {
    // Ownership is tested before the type, so an enemy hospital or nuke gets the general
    // sub-header with its attack button.
    if (!tower["own_tower"].boolValue()) return "building_info_subheader";
    const std::string type = textOf(tower["building"]["type_str"]);
    if (type == "hospital") return "hospital_info_subheader";
    if (type == "nuke") return "nuclear_info_subheader";
    if (type == "bunker_upgrade") return "bunker_info_subheader";
    return "building_info_subheader";
}

std::shared_ptr<XRBattlefieldWarBuildingSubheader> XRBattlefieldWarBuildingHeader::getSubheader() const {
    auto holder = subheader();
    // Relies on the child name that the header's populate gives when attaching. A missing holder,
    // or a child of another class, gives null.
    return holder ? std::dynamic_pointer_cast<XRBattlefieldWarBuildingSubheader>(holder->findChildByName("subheader")) : nullptr;
}

void XRBattlefieldWarBuildingHeader::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(tower, loader);
    const bool own = tower["own_tower"].boolValue(), ended = tower["battleEnded"].boolValue();
    const Value b = tower["building"];

    setTextLabel(power_txt(), textOf(b["power_txt"]));
    setTextLabel(points(), textOf(b["point_value"]));
    const std::string name = XRViewData::upperCase(textOf(b["name"]));
    auto nameNode = name_txt_wrapper();
    setTextLabel(nameNode, name);
    if (own) shell::setLabelColor(nameNode, {0xF3, 0xBF, 0x00});
    if (auto level = level_txt_wrapper()) {
        setTextLabel(level, format("empire_battle_building_header_level_variable", "(LV%1$@)", {Value(textOf(b["level"]))}));
        float width = 0;
        // The level is placed right behind the name, so the width is measured on the upper-case
        // text in the label's own font. A name at x 20 that is 130 wide puts the level at x 150.
        if (auto label = textLabelOf(nameNode)) width = KTText(name).singleLineSize(label->font()).width;
        level->setPosition({(nameNode ? nameNode->position().x : 0) + width, level->position().y});
    }
    const long long shield = integer(b["shield"]), hp = integer(b["hitpoints"]);
    setMarkedText(info_txt(),
                  shield > 0 ? format("empire_battle_building_shield_stats_variable",
                                      "Value: %1$@ PTS\n<color:#FCD000>Shield Integrity: %2$li</color>\nDefender Slots: %3$@",
                                      {Value(textOf(b["point_value"])), Value(shield), Value(textOf(b["defender_slots"]))})
                             : format("empire_battle_building_stats_variable", "Value: %1$@ PTS\nHP: %2$li\nDefender Slots: %3$@",
                                      {Value(textOf(b["point_value"])), Value(hp), Value(textOf(b["defender_slots"]))}));
    showPicture(tower, ended);

    auto sub = getSubheader();
    // The symbol is chosen only while no sub-header is attached; later calls refill the one
    // already there.
    if (!sub) {
        auto* layer = heroes::layerOf(loader);
        sub = layer ? std::dynamic_pointer_cast<XRBattlefieldWarBuildingSubheader>(layer->getAssetForLinkName(subheaderSymbol(tower)))
                    : nullptr;
        if (sub)
            if (auto holder = subheader()) holder->addChildWithName(sub, "subheader");
    }
    if (sub) sub->populateWithDictionaryAndLoader(tower, loader);
}

void XRBattlefieldWarBuildingHeader::showPicture(const Value& tower, bool ended) {
    auto holder = icon_holder_building();
    if (!holder) return;
    const Value b = tower["building"];
    const std::string symbol = b["hitpoints"].doubleValue() < 1 ? "building_rubble" : buildingSymbol(textOf(b["type_str"]));
    // Captures by value because it can run after this method has returned, when the picture
    // arrives.
    auto finish = [holder, ended] {
        if (!ended) return;
        setGrey(holder, true);
        if (auto rubble = clipOf(holder->findChildByName("building_rubble"))) rubble->removeChildByName("eve_flames");
    };
    if (auto existing = clipOf(holder->findChildByName(symbol))) {
        existing->populateWithDictionaryAndLoader(pictureData(tower), nullptr);
        existing->setScale(kPictureScale);
        finish();
        return;
    }
    // Drops the picture of the former state, such as the intact building once it has turned to
    // rubble.
    holder->removeAllChildren();
    const std::string name = tower["own_tower"].boolValue() ? symbol : symbol + "_red";
    const Value data = pictureData(tower);
    buildSymbol(kBuildingsLibrary, name, holder->weakSelf(), [holder, name, data, finish](const std::shared_ptr<KTMovieClip>& clip) {
        if (!clip) return;
        clip->populateWithDictionaryAndLoader(data, nullptr);
        clip->setScale(kPictureScale);
        // Two refreshes can each start a build before the first clip arrives. Removing the same
        // name first keeps the second clip from being stacked on the first.
        holder->removeChildByName(name);
        holder->addChildWithName(clip, name);
        finish();
    });
    // Greys the holder at once after an ended battle, without waiting for the clip. The call
    // inside the callback is still needed, as the flames can be removed only once the rubble is
    // there.
    finish();
}

// ---- panel and list headers ---------------------------------------------------------------------

void XRBattlefieldWarBuildingInfo::populateWithDictionaryAndLoader(const Value& tower, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(tower, loader);
    if (auto h = header()) h->populateWithDictionaryAndLoader(tower, loader);
}

void XRBattlefieldWarBuildingSection::populateWithDictionaryAndLoader(const Value& section, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(section, loader);
    setTextLabel(title(), textOf(section["title"]));
}
