/*
 * Fills the panels that describe one war building and drives the clips that draw it. A panel's
 * populate writes the texts, then has the picture symbol built and, in the callback, populates
 * that clip with the building's data. The large panel adds a button for packs, whose press is
 * posted as a notification rather than carried out here. The silo clip passes its state on to an
 * inner clip, which shows the rocket ready, launches it when the matching notification arrives and
 * hides it after a delay.
 */
#include "game/alliance/tower/XREmpireBattleBuildings.h"

#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREveBuildingInfoLarge, XR_HANDLER("pressHealthPack:withParams:", pressHealthPackWithParams),
            XR_HANDLER("pressArmorPack:withParams:", pressArmorPackWithParams),
            XR_HANDLER("pressActivateNuke:withParams:", pressActivateNukeWithParams));
XR_HANDLERS(XREmpireBattleBuildingNukeInner, XR_HANDLER("readyRocket", readyRocket),
            XR_HANDLER("launchRocket", launchRocket), XR_HANDLER("hideRocket", hideRocket));
XR_HANDLERS(XREmpireBattleBuildingNuke, XR_HANDLER("readyRocket", readyRocket), XR_HANDLER("launchRocket", launchRocket));

using namespace war;

namespace {

long long integer(const Value& v) { return static_cast<long long>(v.longValue()); }

// When both keys are present "hitpoints" wins. XREmpireBattleBuilding's populate prefers "health"
// instead.
Value hitPointsOf(const Value& b) { return b.hasKey("hitpoints") ? b["hitpoints"] : b["health"]; }

}  // namespace

// ---- panels ------------------------------------------------------------------------------------

Value XREveBuildingInfo::buildingOf(const Value& data) { return data.hasKey("building") ? data["building"] : data; }

// An explicit "display" dictionary decides both names. Otherwise the symbol follows from the type,
// is replaced by rubble below 1 hit point, and gets the suffix for the other side: an enemy
// building with 0 hit points gives "building_rubble_red".
std::pair<std::string, std::string> XREveBuildingInfo::pictureOf(const Value& data) {
    const Value b = buildingOf(data);
    const Value display = b["display"];
    if (display.isDictionary()) return {display["xml"].stringValue(), display["linkage"].stringValue()};
    const Value type = b.hasKey("type_str") ? b["type_str"] : b["type_id"];
    std::string symbol = hitPointsOf(b).doubleValue() < 1 ? "building_rubble" : buildingSymbol(textOf(type));
    if (!data["own_tower"].boolValue()) symbol += "_red";
    return {kBuildingsLibrary, symbol};
}

void XREveBuildingInfo::populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    const Value b = buildingOf(data);
    const bool own = data["own_tower"].boolValue();
    const std::string type = textOf(b.hasKey("type_str") ? b["type_str"] : b["type_id"]);
    // Cleared first, so a panel that is filled again does not keep the pack line of the building
    // before.
    setTextLabel(special_txt(), "");
    // These calls are virtual. In the large panel they reach its overrides and so set up its
    // button as well.
    if (own && type == "hospital") populateHospitalData(data);
    else if (own && type == "bunker_upgrade") populateBunkerData(data);

    const Value nameArgs[] = {b["name"], Value(integer(b["level"]))};
    setTextLabel(name_txt(), own ? format("own_tower_name", "<color:#04C1F8>%1$@ (LV %2$d)</color>", {nameArgs[0], nameArgs[1]})
                                 : format("tower_name", "<color:#F00000>%1$@ (LV %2$d)</color>", {nameArgs[0], nameArgs[1]}));
    const Value value(integer(b.hasKey("point_value") ? b["point_value"] : b["weight"]));
    const Value slots(integer(b["defender_slots"]));
    const long long shield = integer(b["shield"]);
    // A shield hides the hit points in this text: with shield 500 and 2000 hit points the panel
    // reads "Shield Integrity: 500", and the HP line comes back once the shield is at 0.
    setTextLabel(info_txt(), shield > 0 ? format("building_info_stats_shield",
                                                 "Value: %1$d PTS\nShield Integrity: %2$d\nDefender Slots: %3$d",
                                                 {value, Value(shield), slots})
                                        : format("building_info_stats_health", "Value: %1$d PTS\nHP: %2$d\nDefender Slots: %3$d",
                                                 {value, Value(integer(hitPointsOf(b))), slots}));
    setShown(info_btn(), false);
    setShown(help_text_popup(), false);

    auto holder = image_holder();
    if (!holder) return;
    holder->removeAllChildren();
    const auto [library, symbol] = pictureOf(data);
    // A copy, because "own_tower" is added to it and the caller's dictionary must stay as it was.
    // The picture clip needs that flag: the silo picks its launch notification by it.
    Value picture = b.copy();
    if (data.hasKey("own_tower")) picture.setObjectForKey(Value("own_tower"), data["own_tower"]);
    // The callback may run after the panel has gone. The weak reference lets it drop the finished
    // clip then.
    const std::weak_ptr<KTMovieClip> weakHolder = holder;
    const std::string name = symbol;
    buildSymbol(library, symbol, weakSelf(), [weakHolder, picture, loader, name](const std::shared_ptr<KTMovieClip>& clip) {
        auto h = weakHolder.lock();
        if (!h || !clip) return;
        clip->populateWithDictionaryAndLoader(picture, loader);
        clip->setScale(1.0f);
        // Emptied again here because two populates can both be waiting for a clip. The later
        // callback then replaces the earlier picture instead of drawing over it.
        h->removeAllChildren();
        h->addChildWithName(clip, name);
    });
}

void XREveBuildingInfo::writePackLine(const Value& data, bool health) {
    const Value b = buildingOf(data);
    // After the battle the line shows 0 packs, whatever count the data still holds.
    const long long packs = data["battleEnded"].boolValue() ? 0
                            : health                        ? integer(b["health_pack_info"]["num_packs"])
                                                            : integer(b["armor_pack_info"]["num_packs"]);
    setTextLabel(special_txt(), health ? format("health_packs_remaining", "Health Pack: %1$d", {Value(packs)})
                                       : format("armor_packs_remaining", "Armor Pack: %1$d", {Value(packs)}));
}

void XREveBuildingInfo::populateHospitalData(const Value& data) { writePackLine(data, true); }
void XREveBuildingInfo::populateBunkerData(const Value& data) { writePackLine(data, false); }

void XREveBuildingInfoLarge::populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    XREveBuildingInfo::populateWithDictionaryAndLoader(data, loader);
    const Value b = buildingOf(data);
    const std::string type = textOf(b.hasKey("type_str") ? b["type_str"] : b["type_id"]);
    // The base populate has already done this for an own building; here the type alone decides.
    // packButton can therefore run twice in one populate and must stay repeatable.
    if (type == "hospital") populateHospitalData(data);
    else if (type == "bunker_upgrade") populateBunkerData(data);
    setShown(info_btn(), false);
    setShown(help_text_popup(), false);
    if (auto active = active_btn()) {
        auto disabled = disabled_btn();
        // Must follow packButton, which shows or hides the disabled button. The active one takes
        // taps when the disabled one is absent or hidden.
        const bool on = !(disabled && disabled->isVisible());
        active->setMouseEnabled(on);
        active->setMouseChildren(on);
    }
}

// One setup for both kinds of pack; health selects the caption, the count and the handler, and
// nothing else differs.
void XREveBuildingInfoLarge::packButton(const Value& data, bool health) {
    setShown(disabled_btn(), data["battleEnded"].boolValue());
    writePackLine(data, health);
    const std::string caption = health ? text("use_health_packs", "Use Health Pack") : text("use_armor_packs", "Use Armor Pack");
    if (auto disabled = disabled_btn()) setTextLabel(disabled->getChildByName("status_txt"), caption);
    auto active = active_btn();
    if (!active) return;
    setTextLabel(active->getChildByNameSequence("button|status_txt"), caption);
    const Value params = Value::dictionary(
        {{"tower_formation_id", buildingOf(data)["formation_id"]}, {"empire_id", data["empire_id"]}});
    // listenOnly rather than listen matters here, since this runs again for the same button on
    // every populate.
    listenOnly(active, shared_from_this(), health ? "pressHealthPack:withParams:" : "pressArmorPack:withParams:", params);
}

void XREveBuildingInfoLarge::populateHospitalData(const Value& data) { packButton(data, true); }
void XREveBuildingInfoLarge::populateBunkerData(const Value& data) { packButton(data, false); }

// The panel changes nothing itself. It passes on the formation and empire ids that packButton
// bound to the button.
void XREveBuildingInfoLarge::pressHealthPackWithParams(const Value&, const Value& params) {
    NotificationCenter::defaultCenter().post("xrEmpireBattleUseHealthPack", Value(), params);
}
void XREveBuildingInfoLarge::pressArmorPackWithParams(const Value&, const Value& params) {
    NotificationCenter::defaultCenter().post("xrEmpireBattleUseArmorPack", Value(), params);
}
void XREveBuildingInfoLarge::pressActivateNukeWithParams(const Value&, const Value& params) {
    NotificationCenter::defaultCenter().post("xrEmpireBattleActivateNuke", Value(), params);
}

// ---- building clips ----------------------------------------------------------------------------

void XREmpireBattleBuilding::populateWithDictionaryAndLoader(const Value& b, const ObjectPtr&) {
    auto shield = clipOf(getChildByName("shield"));
    if (!shield) return;
    const double hp = b.hasKey("health") ? b["health"].doubleValue() : b["hitpoints"].doubleValue();
    // A destroyed building shows no shield: shield 50 with 0 hit points leaves the clip hidden.
    const bool on = b["shield"].doubleValue() > 0 && hp != 0;
    shield->setVisible(on);
    if (on) shield->gotoAndPlay(Value("on"));
}

XREmpireBattleBuildingNuke::~XREmpireBattleBuildingNuke() {
    // An id of 0 means that no populate has registered an observer yet.
    if (launchObserver_) NotificationCenter::defaultCenter().removeObserver(launchObserver_);
}

void XREmpireBattleBuildingNuke::populateWithDictionaryAndLoader(const Value& b, const ObjectPtr& loader) {
    XREmpireBattleBuilding::populateWithDictionaryAndLoader(b, loader);
    if (auto nuke = clipOf(getChildByName("nuke"))) nuke->populateWithDictionaryAndLoader(b, loader);
    auto& center = NotificationCenter::defaultCenter();
    if (launchObserver_) center.removeObserver(launchObserver_);
    // own_tower decides which side's launch this clip answers to, so the observer is made anew
    // with each populate's data.
    launchObserver_ = center.addObserver(shared_from_this(), "launchRocket",
                                         b["own_tower"].boolValue() ? kYourNukeLaunch : kTheirNukeLaunch);
}

void XREmpireBattleBuildingNuke::readyRocket() {
    // The cast gives null for a child that is missing or of another class, and the call is then
    // dropped.
    if (auto nuke = std::dynamic_pointer_cast<XREmpireBattleBuildingNukeInner>(getChildByName("nuke"))) nuke->readyRocket();
}

void XREmpireBattleBuildingNuke::launchRocket() {
    if (auto nuke = std::dynamic_pointer_cast<XREmpireBattleBuildingNukeInner>(getChildByName("nuke"))) nuke->launchRocket();
}

void XREmpireBattleBuildingNukeInner::populateWithDictionaryAndLoader(const Value& b, const ObjectPtr&) {
    // Hidden before the data is looked at, so a silo without "nuke_info" shows no text either.
    setShown(getChildByName("text_wrapper"), false);
    const Value n = b["nuke_info"];
    if (!n.isDictionary()) return;
    // Seconds left until the launch. Launched at 1000 with 60 to wait, a clock of 1020 gives 40
    // and a clock of 1070 gives -10.
    const double remaining = n["time_launched"].doubleValue() - secondsSince1970() + n["time_until_launch"].doubleValue();
    const bool launched = n["has_launched"].boolValue();
    // A launch whose time has run out hides the rocket, and this test comes first: equal token
    // counts would otherwise show the rocket as ready again. The second case is a silo with its
    // tokens complete, or one whose countdown still runs.
    if (launched && remaining < 0) {
        setShown(getChildByName("rocket"), false);
    } else if (n["current_activation_tokens"].longValue() == n["required_activation_tokens"].longValue() ||
               (launched && remaining > 0)) {
        readyRocket();
    }
}

void XREmpireBattleBuildingNukeInner::readyRocket() { gotoAndPlay(Value("ready")); }

void XREmpireBattleBuildingNukeInner::launchRocket() {
    gotoAndPlay(Value("launch"));
    // A hide left over from an earlier launch would cut this one short, so it is cancelled before
    // the new delay starts.
    cancelPerforms(this, "hideRocket");
    // The callback holds the clip weakly, so a pending hide does not keep it alive.
    performAfterDelay(Callback(weakSelf(), "hideRocket"), kHideAfter);
}

void XREmpireBattleBuildingNukeInner::hideRocket() { setShown(getChildByName("rocket"), false); }
