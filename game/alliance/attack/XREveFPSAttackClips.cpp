/*
 * Fills the clips of the tower attack from dictionary records and passes their taps on to the
 * screen. Populating a clip writes its labels, loads its pictures through the loader and binds
 * taps by selector name, which the handler tables turn into method calls. The weapon selector
 * refills its dial as a whole and then tells the screen which attack is in front; later turns of
 * the dial arrive through selectedClip. Loaders are held weakly and locked when needed, so a tap
 * that comes after the loader is gone has no effect.
 */
#include "game/alliance/attack/XREveFPSAttackClips.h"

#include <algorithm>
#include <vector>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "game/alliance/attack/XREveFPSAttackLayer.h"
#include "game/alliance/attack/XREveFPSAttackSupport.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRGameRecords.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"

// The strings in these tables must match those given to listen, perform and the frame callback,
// since the compiler does not tie the two together.
XR_HANDLERS(XREveFPSWeaponSelectInterface, XR_HANDLER("skillPressed:withParams:", skillPressedWithParams));
XR_HANDLERS(XREveFPSAttackResults, XR_HANDLER("populateWithDictionary:andExecute:", populateWithDictionaryAndExecuteFlag));
XR_HANDLERS(XREveFPSFightHealthBar, XR_HANDLER("pressBar:withParams:", pressBarWithParams));
XR_HANDLERS(XREveFPSExecuteInterface, XR_HANDLER("closeInterface:withParams:", closeInterfaceWithParams),
            XR_HANDLER("closed:", closed), XR_HANDLER("pressPlank:withParams:", pressPlankWithParams));

using namespace war;
using namespace fpsattack;

namespace {

KTLayerBase* loaderLayer(const ObjectPtr& loader) { return heroes::layerOf(loader); }

void loadInto(const ObjectPtr& loader, const sg::NodePtr& holder, const std::string& file) {
    heroes::loadImage(loader, holder, Value(file));
}

// Scales the bar's x to the ratio in a quarter second, keeping its y.
void scaleBar(const sg::NodePtr& node, float ratio, float delay) {
    auto bar = clipOf(node);
    if (!bar) return;
    // Stops a tween still running from an earlier record; otherwise two tweens would set the bar's
    // scale at once and the older ratio could win.
    bar->stopAllActions();
    auto scale = sg::ScaleTo::create(XREveFPSFightHealthBar::kBarTime, ratio, bar->scaleY());
    if (delay > 0) bar->runAction(sg::Sequence::create(sg::DelayTime::create(delay), scale));
    else bar->runAction(scale);
}

// value / maximum; an empty bar for a value at or below 0 or a maximum
// that is not positive.
float ratioOf(double value, double maximum) { return value <= 0 || !(maximum > 0) ? 0.0f : static_cast<float>(value / maximum); }

// Chooses by presence, not by value: a record with "health" 0 and "hitpoints" 50 gives 0, so a
// fallen defender does not fall back to the other field.
Value firstOf(const Value& record, const char* key, const char* fallback) {
    return record.hasKey(key) ? record[key] : record[fallback];
}

}  // namespace

// ---- the weapon selector ----------------------------------------------------------------------------

// The mini chat of the bar answers to the screen: its taps open or close
// the preview, a tap on the open preview opens the chat popup. It offers the
// war chat's tab beside the world chat's.
void XREveFPSWeaponSelectInterface::hookUpMiniChat(const ObjectPtr& screen) {
    auto chat = std::dynamic_pointer_cast<XRDelegatedClip>(findChildByName("mini_chat"));
    if (!chat || !screen) return;
    chat->setMovieClipDelegate(screen);
    // The chat is initialised and given its second tab once, however often the selector is
    // populated. The flag is set only when both chat and screen exist, so an early call without
    // them does not use up the set-up. The delegate and the tap listener are renewed each time, as
    // the screen may be another one.
    if (!chatReady_) {
        chatReady_ = true;
        if (chat->respondsTo("initialize")) chat->perform("initialize");
        if (chat->respondsTo("setSecondaryTabEnabled:")) chat->perform("setSecondaryTabEnabled:", Value(kWarChat));
    }
    heroes::listen(chat, screen, "pressMiniChat:withParams:", Value());
}

void XREveFPSWeaponSelectInterface::populateWithDictionaryLoaderAndDelegate(const Value& params, const ObjectPtr& loader,
                                                                           const ObjectPtr& delegate) {
    setMovieClipDelegate(delegate);
    loader_ = loader;
    auto layer = loaderLayer(loader);
    // The dial is made once and kept; later calls only refill it. If no layer was there the first
    // time, the next call tries again.
    if (!dial_ && layer) {
        dial_ = std::dynamic_pointer_cast<KTRotaryClip>(layer->getAssetForLinkName("subnav_skill_selection"));
        if (dial_) {
            dial_->carouselRadius = kSpokeWidth;
            dial_->setDelegate(sharedSelfAs<XREveFPSWeaponSelectInterface>());
            if (auto scroller = clipOf(findChildByName("weapon_scroller"))) scroller->addChildWithName(dial_, "weapon_dial");
        }
    }
    const Value view = params["params"];
    hookUpMiniChat(delegate);
    if (auto info = clipOf(findChildByName("subnav_info"))) {
        setTextLabel(info->findChildByName("points_txt"), textOf(view["player_status"]["points"]));
        if (auto screen = std::dynamic_pointer_cast<XREveFPSAttackLayer>(delegate)) {
            // Hands the screen the panel's position and a second point one panel height lower in
            // y: a panel at (10, 200) that is 60 high gives (10, 200) and (10, 140).
            const sg::Point p = info->position();
            screen->assignSkillInfoPositionWithBottom(p, {p.x, p.y - boxSize(info.get()).height});
        }
    }
    // Comes last because it returns at once without a dial and a live loader, both of which are
    // set above.
    updateWeaponsDialWithAttacks(delegate);
}

void XREveFPSWeaponSelectInterface::updateWeaponsDialWithAttacks(const ObjectPtr& delegate) {
    auto screen = std::dynamic_pointer_cast<XREveFPSAttackLayer>(delegate);
    auto layer = loaderLayer(loader_.lock());
    if (!screen || !dial_ || !layer) return;
    // While this is set, selectedClip turns away whatever the dial reports as spokes come, go and
    // scroll. The screen then hears of one selection at the end, not of passing ones from a
    // half-filled dial.
    filling_ = true;
    spokes_.clear();
    // Walks a copy of the names, since each removal changes the dial's children.
    for (const auto& name : std::vector<std::string>(dial_->subclipNames())) dial_->removeChildByName(name);
    const Value attacks = screen->attackParams();
    KTMovieClipPtr front;
    Value frontRecord;
    auto self = shared_from_this();
    for (size_t i = 0; i < attacks.count(); ++i) {
        // Records are looked up by the keys "0", "1", "2" and so on, so the spokes follow those
        // numbers and not the order the dictionary stores them in.
        const Value record = attacks[std::to_string(i)];
        auto spoke = clipOf(layer->getAssetForLinkName("skill_plank"));
        if (!spoke) continue;
        setTextLabel(spoke->findChildByName("name_txt"), textOf(record["name"]));
        setTextLabel(spoke->findChildByName("cost_txt"), textOf(record["cost"]));
        if (auto icon = spoke->findChildByName("icon_holder")) heroes::loadImage(loader_.lock(), icon, record["img"]);
        // Pairs the spoke with its record so that selectedClip can find the attack from the clip
        // alone. The pointer is weak, so the list does not keep removed spokes alive.
        spokes_.emplace_back(spoke, record);
        listen(spoke, self, "skillPressed:withParams:", record);
        dial_->addChildWithName(spoke, "skill_" + std::to_string(i));
        // The first spoke stands in until one matches the last used skill, and the inner test then
        // keeps the first match. With last skill 7 and skills 3, 7, 7 the front goes to 3, moves
        // to the first 7 and stays there. With no match the first spoke remains.
        if (!front || textOf(record["skill_id"]) == screen->prevSkillId()) {
            if (!front || textOf(frontRecord["skill_id"]) != screen->prevSkillId()) {
                front = spoke;
                frontRecord = record;
            }
        }
    }
    // Scrolls while filling_ is still set, so that this turn of the dial does not count as the
    // player's choice.
    if (front) dial_->scrollToClip(front);
    filling_ = false;
    showFront(frontRecord);
    // Without any spoke the record is still empty, and the screen is not asked to select anything.
    if (frontRecord.isDictionary()) screen->selectNewWeaponWithParams(frontRecord);
}

void XREveFPSWeaponSelectInterface::showFront(const Value& record) {
    auto info = clipOf(findChildByName("subnav_info"));
    if (!info) return;
    setTextLabel(info->findChildByName("skill_name_txt"), textOf(record["name"]));
    if (auto icon = info->findChildByName("icon_holder")) heroes::loadImage(loader_.lock(), icon, record["img"]);
}

void XREveFPSWeaponSelectInterface::setBattlePointsLabel(long long points) {
    if (auto info = clipOf(findChildByName("subnav_info"))) setTextLabel(info->findChildByName("points_txt"), std::to_string(points));
}

// Called by the dial when a spoke is chosen. It finds the spoke's record by comparing clips, then
// plays the sound, updates the info panel and tells the screen. It returns false and does none of
// this while the dial is being filled or when the delegate is not the attack screen.
bool XREveFPSWeaponSelectInterface::selectedClip(const KTMovieClipPtr& clip) {
    if (filling_ || !clip) return false;
    auto screen = std::dynamic_pointer_cast<XREveFPSAttackLayer>(movieClipDelegate());
    if (!screen) return false;
    Value record;
    for (const auto& [spoke, r] : spokes_)
        if (spoke.lock() == clip) record = r;
    screen->playSelectWeaponSound();
    showFront(record);
    screen->selectNewWeaponWithParams(record);
    return true;
}

// Nothing to do while the dial turns; the selector acts once a spoke is reported through
// selectedClip.
void XREveFPSWeaponSelectInterface::rotaryIsScrolling(KTRotaryClip&, bool) {}

// Each spoke has its own tap listener, also those at the side of the dial, so the tapped clip is
// compared with the current one by object identity before the screen hears of it.
void XREveFPSWeaponSelectInterface::skillPressedWithParams(const Value& clip, const Value& params) {
    auto screen = std::dynamic_pointer_cast<XREveFPSAttackLayer>(movieClipDelegate());
    if (!screen || !dial_) return;
    // Only the attack in front fires.
    if (clip.asObject() != std::static_pointer_cast<Object>(dial_->currentClip())) return;
    screen->skillPressedWithParams(clip, params);
}

// ---- fight bars -------------------------------------------------------------------------------------

void XREveFPSFightHealthBar::populateWithDictionaryAndLoader(const Value& p, const ObjectPtr& L) {
    KTCustomType::populateWithDictionaryAndLoader(p, L);
    loader_ = L;
    const bool hidden = p["invisible"].boolValue();
    // With this effect a defender gets the broken icon below even while its health is above 0.
    const bool broken = p["effects"].isDictionary() && p["effects"].hasKey("1001");
    std::string fmt = heroes::text("empire_battle_health_stats", "%@ LV. %ld");
    setShown(findChildByName("icon_locked"), false);
    const bool building = p["is_building"].boolValue();
    auto info = clipOf(findChildByName("info_btn"));
    if (building) {
        setShown(info, false);
        setTouchable(info, false);
        setShown(findChildByName("icon_locked"), !p["can_attack"].boolValue());
    }
    if (hidden) {
        setTextLabel(findChildByName("boss_name_txt"), heroes::text("empire_battle_unknown_stats", "\?\?\? LV. \?\?\?"));
        setTextLabel(findChildByName("hp_txt"), "\?\?\?/\?\?\?");
    } else {
        // The format is wrapped here, not yet filled. With the fallback texts and 50 points it
        // becomes "%@ LV. %ld (50 PTS)", and the next call puts in name and level. A building
        // skips this step and shows no points.
        if (!building) fmt = stringWithFormat(heroes::text("empire_battle_activity", "%1$@ (%2$d PTS)"), Value(fmt), Value(integer(p["points"])));
        const Value name = p.hasKey("member_name") ? p["member_name"] : p["name"];
        setTextLabel(findChildByName("boss_name_txt"), stringWithFormat(fmt, name, Value(integer(p["level"]))));
        long long a = 0, b = 0;
        // The label shows protection before health. A defender with armor 30 of 100 and health 500
        // of 500 reads 30/100; once armor and shield are both 0 it reads 500/500. A building takes
        // its shield values here, a defender its armor values.
        if (integer(p["armor"]) > 0 || integer(p["shield"]) > 0) {
            a = integer(p[building ? "shield" : "armor"]);
            b = integer(p[building ? "shield_max" : "armor_max"]);
        } else {
            a = integer(firstOf(p, "health", "hitpoints"));
            b = integer(firstOf(p, "health_max", "max_hitpoints"));
        }
        setTextLabel(findChildByName("hp_txt"), stringWithFormat("%ld/%ld", Value(a), Value(b)));
    }
    // The whole bar takes the tap, but only while the info button is visible; a building has
    // hidden it above, so its bar opens no profile. This stands before the return for hidden
    // records, so their bars can still be tapped.
    if (info && info->isVisible()) listen(sharedSelfAs<KTMovieClip>(), shared_from_this(), "pressBar:withParams:", p);
    // A hidden record stops here: its class, rank, stars and bar lengths would show what the
    // question marks conceal.
    if (hidden) return;
    if (auto level = clipOf(findChildByName("boss_lvl")); level && level->isHolder() && p["def"].boolValue())
        loadInto(L, level, integer(p["health"]) <= 0 || broken ? "common_graphics/icon_defender_broken.png"
                                                              : "common_graphics/icon_defender.png");
    showClassIcon(p, L);
    showRankIcon(p, L);
    setupBars(p);
    if (auto stars = findChildByName("lt_star_holder"); stars && integer(p["general_stars"]) != 0)
        loadInto(L, stars, "common_graphics/icon_star_" + std::to_string(integer(p["general_stars"])) + ".png");
}

void XREveFPSFightHealthBar::showClassIcon(const Value& p, const ObjectPtr& L) {
    auto holder = clipOf(findChildByName("info_holder1"));
    if (!holder) return;
    loadInto(L, holder, "common_graphics/icon_class_" + XRClassItem::classNameForClassId(p["class"]) + ".png");
    // Set on every call, so a clip reused for a record without "def" does not keep showing the
    // icon of the one before.
    holder->setVisible(p["def"].boolValue());
}

void XREveFPSFightHealthBar::showRankIcon(const Value& p, const ObjectPtr& L) {
    auto holder = findChildByName("info_holder2");
    if (holder && p.hasKey("battle_rank")) loadInto(L, holder, "battle_rank_2/rank_" + textOf(p["battle_rank"]) + ".png");
}

void XREveFPSFightHealthBar::setupBars(const Value& p) {
    scaleBar(findChildByName("shield_bar"), ratioOf(p["shield"].doubleValue(), p["shield_max"].doubleValue()), 0);
    scaleBar(findChildByName("armor_bar"), ratioOf(p["armor"].doubleValue(), p["armor_max"].doubleValue()), 0);
    // Health starts 0.1 seconds after shield and armor. With health 150 of 600 the bar moves to an
    // x scale of 0.25 and takes a quarter second for it.
    scaleBar(findChildByName("health_bar"),
             ratioOf(firstOf(p, "health", "hitpoints").doubleValue(), firstOf(p, "health_max", "max_hitpoints").doubleValue()),
             kHealthDelay);
}

// The record is the one bound when the bar was populated. The loader opens the profile; one that
// lacks the selector ignores the tap.
void XREveFPSFightHealthBar::pressBarWithParams(const Value& clip, const Value& record) {
    if (auto loader = loader_.lock(); loader && loader->respondsTo("showPlayerProfile:withParams:"))
        loader->perform("showPlayerProfile:withParams:", clip, record);
}

// ---- the player's bar -------------------------------------------------------------------------------

void XREveHealthBar::populateWithDictionaryAndLoader(const Value& p, const ObjectPtr& L) {
    KTCustomType::populateWithDictionaryAndLoader(p, L);
    const long long h = integer(p["health"]), H = integer(p["health_max"]), a = integer(p["armor"]), A = integer(p["armor_max"]);
    // A fixed range of points, not a share of the maximum: 199 of 10000 counts as wounded, and so
    // does 150 of 150.
    const bool wounded = h >= 1 && h <= 199;
    if (p["is_juggernaut"].boolValue())
        if (auto frame = clipOf(findChildByName("health_bar_frame"))) frame->gotoAndPlay(Value("on_state"));
    // Hides all nine icons first, since the loop below only shows the slots it fills and would
    // leave icons of ended effects on a reused bar.
    for (int i = 1; i <= 9; ++i) setShown(findChildByName("icon_" + std::to_string(i)), false);
    auto healthIcon = findChildByName("health_icon");
    setShown(healthIcon, false);
    if (auto effects = p["effects"].asDictionary(); effects && p["effects"].count() > 0) {
        // Slots are numbered apart from the effects, because entries without a picture and the two
        // effects that use the health icon take none. Effects 1000, 7 and 9, each with a picture,
        // put 1000 on the health icon, 7 in icon_1 and 9 in icon_2.
        int slot = 1;
        for (size_t i = 0; i < effects->count(); ++i) {
            const Value id = effects->keyAt(i), e = effects->valueAt(i);
            if (!e.hasKey("img")) continue;
            const std::string key = textOf(id);
            // Tested before the shared health icon is touched, so at health 0 this effect cannot
            // replace the picture set for 1000.
            if (key == "1001" && h < 1) continue;
            if (key == "1000" || key == "1001") {
                if (healthIcon) {
                    setShown(healthIcon, true);
                    loadInto(L, healthIcon, textOf(e["img"]));
                }
                continue;
            }
            if (auto icon = findChildByName("icon_" + std::to_string(slot))) {
                setShown(icon, true);
                loadInto(L, icon, textOf(e["img"]));
            }
            ++slot;
        }
    }
    // The order of the tests decides which text wins. Armor is shown only from 200 health up and
    // with at least 1 armor, so health 150 with armor 50 reads as wounded, and health 0 reads as
    // dead whatever the armor.
    std::string text;
    if (p["holodeck_player"].boolValue())
        text = heroes::format("holodeck_num", "%1$@:%2$d/%3$d", {p["general_name"], Value(h), Value(H)});
    else if (h < 1)
        text = heroes::format("dead_num", "Dead: %1$d/%2$d", {Value(h), Value(H)});
    else if (wounded)
        text = heroes::format("wounded_num", "Wounded: %1$d/%2$d", {Value(h), Value(H)});
    else if (a < 1)
        text = heroes::format("eve_health", "Health: %1$d/%2$d", {Value(h), Value(H)});
    else
        text = heroes::format("eve_armor", "Armor: %1$d/%2$d", {Value(a), Value(A)});
    setTextLabel(findChildByName("txt"), text);
    // Keeps the scale between 0 and 1: 120 of 100 gives 1, so the bar does not outgrow its full
    // length, and a maximum of 0 gives 0 without dividing. These bars jump to their value, with no
    // tween.
    const auto clamped = [](long long v, long long m) { return m > 0 ? std::clamp(static_cast<float>(v) / m, 0.0f, 1.0f) : 0.0f; };
    if (auto bar = clipOf(findChildByName("progress_bar"))) bar->setScaleX(clamped(h, H));
    if (auto bar = clipOf(findChildByName("armor_bar"))) bar->setScaleX(clamped(a, A));
}

// ---- top bar and the upgrade header ---------------------------------------------------------------

void XREveFPSTopNav::populateWithDictionaryAndLoader(const Value& p, const ObjectPtr& L) {
    KTCustomType::populateWithDictionaryAndLoader(p, L);
    // The holder is a clip with its own class, so the virtual call lets that class fill itself
    // from the same record.
    if (auto info = clipOf(findChildByName("building_holder"))) info->populateWithDictionaryAndLoader(p, L);
}

// Splits a type into its kind and its building state by cutting at the suffix.
// "warehouse_scaffolding" gives the kind "warehouse" with scaffolding, "warehouse_constructing"
// the same kind with scaffolding and smoke, and plain "warehouse" neither.
XRBattlefieldPeacefulBuildingHeader::Picture XRBattlefieldPeacefulBuildingHeader::pictureFor(const std::string& t) {
    Picture picture;
    std::string kind = t;
    if (auto at = t.find("_scaffolding"); at != std::string::npos) {
        kind = t.substr(0, at);
        picture.scaffolding = true;
    } else if (auto at2 = t.find("_constructing"); at2 != std::string::npos) {
        kind = t.substr(0, at2);
        picture.scaffolding = true;
        picture.smoke = true;
    }
    // A bare "constructing" has no leading underscore, so it passes both suffix tests unchanged
    // and gets a fixed symbol here, with both flags off.
    picture.symbol = kind == "constructing" ? "building_warehouse_constructing" : buildingSymbol(kind);
    return picture;
}

void XRBattlefieldPeacefulBuildingHeader::populateWithDictionaryAndLoader(const Value& p, const ObjectPtr& L) {
    KTCustomType::populateWithDictionaryAndLoader(p, L);
    const Value b = p["building"];
    setTextLabel(findChildByName("name_txt"), XRViewData::upperCase(textOf(b["name"])));
    setTextLabel(findChildByName("power_txt"), textOf(b["power_txt"]));
    setTextLabel(findChildByName("description_txt"), textOf(b["desc"]));
    setTextLabel(findChildByName("info_txt"),
             heroes::format("building_info_stats_health", "Value: %1$d PTS\nHP: %2$d\nDefender Slots: %3$d",
                            {Value(integer(b["point_value"])), Value(integer(b["max_hitpoints"])), Value(integer(b["defender_slots"]))}));
    const Picture picture = pictureFor(textOf(b["type_str"]));
    // The callback can run after this method has returned, so it holds the picture by copy and the
    // holder weakly, and gives up if the holder is gone by then.
    const std::weak_ptr<KTMovieClip> weakHolder = clipOf(findChildByName("icon_holder_building"));
    buildSymbol(kBuildingsLibrary, picture.symbol, weakSelf(), [weakHolder, picture](const std::shared_ptr<KTMovieClip>& clip) {
        auto holder = weakHolder.lock();
        if (!clip || !holder) return;
        auto scaffolding = clipOf(clip->findChildByName("scaffolding"));
        auto construction = clipOf(clip->findChildByName("construction"));
        if (!picture.scaffolding) {
            if (scaffolding) scaffolding->gotoAndPlay(Value(0));
            if (construction) construction->gotoAndPlay(Value("stop_smoke"));
        } else {
            if (scaffolding) scaffolding->gotoAndPlay(Value("intro"));
            if (picture.smoke && construction) construction->gotoAndPlay(Value("start_smoke"));
        }
        // Takes out the picture from an earlier call, so that the new one does not lie on top of
        // it under the same name.
        if (holder->findChildByName("building")) holder->removeChildByName("building");
        holder->addChildWithName(clip, "building");
    });
}

// ---- results pop-up ---------------------------------------------------------------------------------

void XREveFPSAttackResults::populateWithDictionaryAndExecute(const Value& r, bool execute) {
    // The label sits one level down in its own holder. The holder is looked up and tested first,
    // because the inner lookup goes through its pointer.
    auto title = textLabelOf(findChildByName("title_txt_holder") ? clipOf(findChildByName("title_txt_holder"))->findChildByName("title_txt") : nullptr);
    std::string text;
    // The execute flag changes only the wording: an execution ends in success or failure, a plain
    // attack in victory or defeat.
    if (r["victory"].boolValue()) {
        text = execute ? heroes::text("comm_success_caps_exclamation", "SUCCESS!") : heroes::text("comm_victory_caps_exclamation", "VICTORY!");
    } else {
        text = execute ? heroes::text("comm_failure_caps_exclamation", "FAILURE!") : heroes::text("comm_defeat_caps_exclamation", "DEFEAT!");
    }
    if (title) setText(title, text);
    if (title && !r["victory"].boolValue()) title->setColor({255, 0, 0});
    // Each path names the holder and then the label inside it, parted by a bar.
    const std::pair<const char*, std::string> rows[] = {
        {"health_txt_holder|health_txt", heroes::format("health_loss_caps", "-%@ HEALTH", {r["player_damage"]})},
        {"pts_txt_holder|pts_txt", heroes::format("points_gain_caps", "+%@PTS", {r["player_guild_points"]})},
        {"dmg_txt_holder|dmg_txt", heroes::format("damage_caps", "%@ DMG", {r["target_damage"]})},
        {"info_txt_holder|info_txt", textOf(r["bonus_msg"])},
    };
    for (const auto& [path, value] : rows) setTextLabel(getChildByNameSequence(path), value);
}

// ---- the execution menu -----------------------------------------------------------------------------

void XREveFPSExecuteInterface::populateWithDictionaryAndLoader(const Value& m, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(m, loader);
    loader_ = loader;
    std::vector<Value> records;
    if (auto entries = m.asDictionary()) records = entries->allValues();
    // Sorts by sort_order and breaks ties by skill_id, so the menu does not depend on the
    // dictionary's order. Skill 5 with order 2 and skills 9 and 4 with order 1 come out as 4, 9,
    // 5.
    std::stable_sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
        const long long sa = integer(a["sort_order"]), sb = integer(b["sort_order"]);
        return sa != sb ? sa < sb : integer(a["skill_id"]) < integer(b["skill_id"]);
    });
    auto scroll = clipOf(findChildByName("exec_scroll"));
    auto layer = loaderLayer(loader);
    auto self = shared_from_this();
    if (scroll && layer) {
        for (const auto& record : records) {
            auto plank = clipOf(layer->getAssetForLinkName("_assets/plank"));
            if (!plank) continue;
            plank->populateWithDictionaryAndLoader(record, loader);
            // Measured after the plank is populated, so the bounds are those of the filled plank.
            // Invalid bounds count as 0, which leaves only the gap between planks.
            const CGBBox box = kt::getBounds(plank.get());
            const float x0 = box.valid() ? box.min.x : 0, y0 = box.valid() ? box.min.y : 0;
            const float w = box.valid() ? box.max.x - box.min.x : 0;
            // Counts the children already in the scroll, not the records, so a plank that could
            // not be made leaves no hole. With a left edge at 0 and a width of 100, planks stand
            // at x 5, 110 and 215.
            const float i = static_cast<float>(scroll->children().size());
            plank->setPosition({x0 + kGap + i * (w + kGap), y0});
            scroll->addChildWithName(plank, textOf(record["name"]));
            listen(plank, self, "pressPlank:withParams:", record);
        }
        scroll->setScrollRubberBanding(true);
    }
    listen(findChildByName("btn_close"), self, "closeInterface:withParams:");
}

void XREveFPSExecuteInterface::pressPlankWithParams(const Value& clip, const Value& record) {
    if (auto loader = loader_.lock(); loader && loader->respondsTo("executePlankPressed:withParams:"))
        loader->perform("executePlankPressed:withParams:", clip, record);
}

void XREveFPSExecuteInterface::closeInterfaceWithParams(const Value&, const Value& p) {
    gotoAndPlay(Value("close"));
    // The loader is told only when the closing animation reaches its last frame. Frames count from
    // 0, so a clip of 30 frames calls back on frame 29; the lower limit keeps a clip without
    // frames from asking for -1.
    addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, frameCount() - 1)), weakSelf(), "closed:", p);
}

// The last step of closing, reached from the frame callback. The loader gets two empty values, not
// the parameters of the tap.
void XREveFPSExecuteInterface::closed(const Value&) {
    if (auto loader = loader_.lock(); loader && loader->respondsTo("executeInterfaceClosed:withParams:"))
        loader->perform("executeInterfaceClosed:withParams:", Value(), Value());
}

void XREveFPSExecutePlank::populateWithDictionaryAndLoader(const Value& r, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(r, loader);
    // Decides between two looks. Below 1 the plank is locked: grey name and icon, the requirement
    // shown, bonus and cost hidden. From 1 up it shows cost, chance and progress, and the lock is
    // hidden.
    const long long p = integer(r["percent"]);
    auto name = findChildByName("name_txt");
    if (p < 1) {
        setTextLabel(name, textOf(r["name"]));
        if (auto label = textLabelOf(name)) label->setColor({99, 99, 99});
        setTextLabel(findChildByName("lock_txt"), heroes::format("required_new_line", "Required:\n%@", {r["required"]}));
        for (const char* hide : {"bonus_txt", "cost_txt", "cost_icon"}) setShown(findChildByName(hide), false);
        if (auto icon = clipOf(findChildByName("icon_holder"))) icon->setGrayscale(true);
    } else {
        setTextLabel(findChildByName("cost_txt"), textOf(r["token_cost"]));
        for (const char* hide : {"lock_txt", "icon_lock"}) setShown(findChildByName(hide), false);
        // Two percentages are in play: power_percent is the chance shown here, while percent is
        // the progress shown beside the name and by the fill. The doubled sign prints one, so 40
        // reads "40% chance:".
        setTextLabel(findChildByName("bonus_txt"),
                 stringWithFormat("%d%% chance:\n%@", Value(integer(r["power_percent"])), r["desc"]));
        setTextLabel(name, stringWithFormat("%@\n(%d%%)", r["name"], Value(p)));
    }
    const float h = boxSize(this).height;
    // Slides the fill by the part still missing. With a height of 200, 25 percent gives y = -(200
    // - 50) = -150, 100 percent gives 0, and 0 percent moves it a full height away.
    if (auto fill = clipOf(findChildByName("percent_bg")))
        fill->setPosition({fill->position().x, -(h - h * static_cast<float>(p) / 100)});
    if (auto icon = findChildByName("icon_holder")) heroes::loadImage(loader, icon, r["img"]);
}
