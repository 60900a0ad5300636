/*
 * Fills the player slots and hero cards of a tower from battle records: health and armor, points,
 * rank, portrait and status effects. XREmpireBattleTowerPlayer and XREmpireBattleLieutenant each
 * draw their own numbers and bars and pass the record on to a nested holder clip, while
 * XREveLTHolder draws the portrait with its effects. On a later fill the slot's bars do not jump:
 * populate stores the targets in the custom data, and a scheduled updateHealth moves the bars
 * there and then stops itself. Records marked invisible show question marks in place of their
 * values.
 */
#include "game/alliance/tower/XREmpireBattleTowerPlayer.h"

#include <algorithm>
#include <cmath>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Format.h"

using namespace war;

namespace {

// Scheduling and both places that unschedule have to use the same key, or the timer would go on
// running.
constexpr const char* kUpdateKey = "updateHealth";

long long integer(const Value& v) { return heroes::number(v); }

// Does nothing when the loader gives no layer or the node is not a clip, so callers pass the
// result of a child lookup without testing it.
void loadInto(const ObjectPtr& loader, const sg::NodePtr& holder, const std::string& file) {
    auto* layer = heroes::layerOf(loader);
    auto clip = clipOf(holder);
    if (layer && clip) layer->loadImageToHolderWithFilenamePreserveAspectRatio(clip.get(), Value(file), true);
}

// The class pictures are "dynamic_images/icon_class_<name>.png" with the
// names the hero screens use: a spec op's is "specop_lg".
std::string classIcon(const std::string& cls) {
    // A name other than these three is used as it stands, so "tank" would load
    // icon_class_tank.png.
    if (cls == "blaster") return "blaster_lg";
    if (cls == "brawler") return "brawler_lg";
    if (cls == "specops") return "specop_lg";
    return cls;
}

// White is the normal look that a refill restores; grey, at a third of full brightness, marks a
// hero who is out of action.
const sg::Color3B kWhite{255, 255, 255}, kGrey{85, 85, 85};

}  // namespace

// ---- player slot --------------------------------------------------------------------------------

double XREmpireBattleTowerPlayer::fraction(const Value& value, const Value& maximum) {
    // A missing, zero or negative maximum gives 0 and avoids the division. The result is not
    // limited: 50 of 200 gives 0.25, but 150 of 100 gives 1.5, so a caller that needs a range has
    // to clamp it.
    const double max = maximum.doubleValue();
    return max > 0 ? value.doubleValue() / max : 0;
}

std::shared_ptr<KTMovieClip> XREmpireBattleTowerPlayer::part(const char* name) const { return clipOf(getChildByName(name)); }

void XREmpireBattleTowerPlayer::populateWithDictionaryAndLoader(const Value& e, const ObjectPtr& loader) {
    // Done before the invisible check, so the nested holder gets the record of a hidden player
    // too.
    if (auto holder = clipOf(getChildByNameSequence("shake_animation|lt_holder"))) holder->populateWithDictionaryAndLoader(e, loader);
    if (auto rank = part("icon_battle_rank"); rank && rank->isVisible())
        loadInto(loader, rank, stringWithFormat("battle_rank_2/rank_%@.png", Value(textOf(e["battle_rank_id"]))));
    // A populate can run many times on one slot; once the clip holds a "class_icon" the picture is
    // not loaded again.
    if (auto icon = part("icon_class"); icon && !icon->findChildByName("class_icon") && e.hasKey("class"))
        loadInto(loader, icon, "dynamic_images/icon_class_" + classIcon(textOf(e["class"])) + ".png");
    const char* pointsFormat = "<color:#ECECEC>%1$@\n%2$@\n%3$@pts</color>";
    // A hidden player returns from here, before the health, the bars and the defender mark are
    // touched, so these keep the state they had.
    if (e["invisible"].boolValue()) {
        setTextLabel(getChildByName("health_txt"), "????" "/????");
        setMarkedText(getChildByName("info_txt"), format("player_points", pointsFormat, {Value("???"), Value("???"), Value("???")}));
        loadInto(loader, getChildByName("rank_holder"), "common_graphics/icon_star_1.png");
        setTextLabel(getChildByName("battle_points_txt"), "???");
        return;
    }
    setTextLabel(getChildByName("battle_points_txt"),
                 stringWithFormat("%@ pts", Value(KTConstants::parseServerStringForKey(e, "points"))));
    setMarkedText(getChildByName("info_txt"),
                  format("player_points", pointsFormat, {e["name_txt"], e["lvl_txt"], Value(integer(e["points"]))}));
    const double armor = e["armor"].doubleValue(), health = e["health"].doubleValue();
    // Armor stands in front of health, and the text shows the one being worn down: armor 30 of 50
    // reads "30/50" whatever the health is, and below 1 armor the health numbers take over.
    setTextLabel(getChildByName("health_txt"),
                 armor >= 1 ? stringWithFormat("%d/%d", Value(integer(e["armor"])), Value(integer(e["armor_max"])))
                            : stringWithFormat("%d/%d", Value(integer(e["health"])), Value(integer(e["health_max"]))));
    // A beaten player is greyed, and inside defense_holder the whole shield gives way to the
    // broken one. Whether that holder is seen at all is decided just below by is_defender, so an
    // attacker shows neither.
    if (health < kBeatenBelow) {
        if (auto shake = part("shake_animation")) reorderChild(shake.get(), 0);
        setGrey(getChildByNameSequence("shake_animation|lt_holder|image_holder"), true);
        setGrey(getChildByName("info_txt"), true);
        setShown(getChildByNameSequence("defense_holder|icon_defender"), false);
        if (auto broken = getChildByNameSequence("defense_holder|icon_defender_broken")) broken->setOpacity(255);
    }
    setShown(getChildByName("defense_holder"), e["is_defender"].boolValue());

    const double a = fraction(e["armor"], e["armor_max"]), h = fraction(e["health"], e["health_max"]);
    auto armorLoss = part("armor_loss_bar"), healthLoss = part("health_loss_bar");
    // The end of this method leaves just one of the loss bars shown, so finding both visible means
    // that no fill has got that far yet. The bars are then set directly, with nothing to animate
    // from.
    if (armorLoss && healthLoss && armorLoss->isVisible() && healthLoss->isVisible()) {
        for (const char* name : {"armor_bar", "armor_loss_bar"})
            if (auto bar = part(name)) bar->setScaleX(static_cast<float>(a));
        for (const char* name : {"health_bar", "health_loss_bar"})
            if (auto bar = part(name)) bar->setScaleX(static_cast<float>(h));
    } else {
        // Later fills only store the targets. Setting totalTime back to 0 starts the delays again,
        // so a second hit during an animation sends the bars to the new values after a fresh wait.
        Value data = customData().isDictionary() ? customData() : Value::dictionary();
        data.setObjectForKey(Value("armorPerc"), Value(a));
        data.setObjectForKey(Value("healthPerc"), Value(h));
        data.setObjectForKey(Value("totalTime"), Value(0.0));
        setCustomData(data);
        // The timer is shared by successive fills; the flag keeps a second one from being
        // scheduled while the first still runs.
        if (!animating_) {
            // The callback holds the slot weakly, so a pending timer does not keep a discarded
            // slot alive.
            const std::weak_ptr<XREmpireBattleTowerPlayer> weak = sharedSelfAs<XREmpireBattleTowerPlayer>();
            schedule(kUpdateKey, [weak](float dt) {
                if (auto slot = weak.lock()) slot->updateHealth(dt);
            });
            animating_ = true;
        }
    }
    // Exactly one loss bar stays visible: the armor one while there is at least 1 armor, otherwise
    // the health one.
    setShown(armorLoss, armor >= 1);
    setShown(healthLoss, armor < 1);
    // The picture numbers start at 1 and the star values at 0, so star 0 loads icon_star_1.png.
    loadInto(loader, getChildByName("rank_holder"), "common_graphics/icon_star_" + std::to_string(integer(e["star"]) + 1) + ".png");
}

// Runs on each tick until the bars have arrived. The main bars start after kMainDelay and the loss
// bars after kLossDelay at their own rate. Rates are in scale per second, so multiplying by dt
// makes the speed independent of the frame rate.
void XREmpireBattleTowerPlayer::updateHealth(float dt) {
    Value data = customData();
    const double t = data["totalTime"].doubleValue() + dt;
    const double a = data["armorPerc"].doubleValue(), h = data["healthPerc"].doubleValue();
    if (t > kMainDelay) {
        changeScaleOfBarTargetScaleScaleChangeRate(part("armor_bar"), a, dt * kMainRate);
        changeScaleOfBarTargetScaleScaleChangeRate(part("health_bar"), h, dt * kMainRate);
    }
    if (t > kLossDelay) {
        bool moving = changeScaleOfBarTargetScaleScaleChangeRate(part("armor_bar"), a, dt * kMainRate);
        // The call stands before "|| moving" on purpose: the other way round, a bar still moving
        // would short-circuit the expression and the next bars would not be stepped in this tick.
        moving = changeScaleOfBarTargetScaleScaleChangeRate(part("health_bar"), h, dt * kMainRate) || moving;
        moving = changeScaleOfBarTargetScaleScaleChangeRate(part("armor_loss_bar"), a, dt * kLossRate) || moving;
        moving = changeScaleOfBarTargetScaleScaleChangeRate(part("health_loss_bar"), h, dt * kLossRate) || moving;
        // Stops only when all four bars report that they have arrived. Clearing the flag lets the
        // next populate schedule the timer again.
        if (!moving) {
            unschedule(kUpdateKey);
            animating_ = false;
        }
    }
    data.setObjectForKey(Value("totalTime"), Value(t));
}

bool XREmpireBattleTowerPlayer::changeScaleOfBarTargetScaleScaleChangeRate(const std::shared_ptr<KTMovieClip>& bar,
                                                                          double target, double step) {
    if (!bar) return false;
    const double d = target - bar->scaleX();
    if (std::fabs(d) > step) {
        bar->setScaleX(static_cast<float>(bar->scaleX() + (d > 0 ? step : -step)));
        return true;
    }
    bar->setScaleX(static_cast<float>(target));
    return false;
}

// The flag has to fall together with the timer; if it stayed true, a slot shown again would never
// schedule another animation.
void XREmpireBattleTowerPlayer::onExit() {
    unschedule(kUpdateKey);
    animating_ = false;
    KTCustomType::onExit();
}

// ---- hero holder --------------------------------------------------------------------------------

const Value& XREveLTHolder::defaultEffectMap() {
    // The clip symbol for each effect id, used when the record brings no effectMap of its own. Id
    // 1000 has no entry because addEffectWithDataWithEffectMapWithLoader deals with it before the
    // lookup.
    static const Value map = Value::dictionary({{"1001", "effect_wound"},         {"1002", "effect_stun"},
                                                {"1003", "effect_sleep"},         {"1004", "effect_killing_spree"},
                                                {"2000", "effect_explosives"},    {"2001", "effect_booby_trap"},
                                                {"2002", "effect_burn"},          {"2003", "effect_poison"},
                                                {"2004", "effect_suppress"},      {"2011", "effect_cleanse"},
                                                {"2013", "effect_last_stand"}});
    return map;
}

void XREveLTHolder::populateWithDictionaryAndLoader(const Value& e, const ObjectPtr& loader) {
    // One armor animation at a time: a repopulate replaces it.
    removeChildByName("armor_anim");
    if (e["armor"].doubleValue() >= 1 && loader)
        if (auto* layer = heroes::layerOf(loader))
            if (auto anim = clipOf(layer->getAssetForLinkName("armor_anim"))) {
                anim->gotoAndPlay(Value(1));
                addChildWithNameZ(anim, "armor_anim", 5);
            }
    // Works on a copy, since the entries handled first are blanked below and the caller's record
    // must keep its effects.
    Value w = e["effects"].isDictionary() ? e["effects"].copy() : Value::dictionary();
    auto image = clipOf(getChildByName("image_holder"));
    // The holder is reused, so the grey tint, the status icons and the effect clips of the
    // previous fill are cleared before the new effects are added.
    if (image) image->setColor(kWhite);
    for (int i = 1; i <= 8; ++i)
        if (auto icon = clipOf(findChildByName("icon_status_" + std::to_string(i)))) icon->removeAllChildren();
    for (const char* name : {"effect_holder", "big_status", "back_effect_holder"})
        if (auto holder = clipOf(getChildByName(name))) holder->removeAllChildren();
    const Value map = e["effectMap"].isDictionary() ? e["effectMap"] : defaultEffectMap();
    // These three change the whole portrait and go before the rest. 1000 comes after the other two
    // because its branch empties the effect holders and loads its own picture into big_status,
    // where 1001 may have put one.
    for (const char* id : {"1001", "1003", "1000"}) {
        if (!w.hasKey(id)) continue;
        addEffectWithDataWithEffectMapWithLoader(id, w[id], map, loader);
        w.setObjectForKey(Value(id), Value());
    }
    // k moves on only when a picture was placed, so an effect without "img" leaves no gap: if 2002
    // has none and 2003 and 2004 do, they take icons 1 and 2. Once no further icon clip is found,
    // the remaining effects get no icon.
    int k = 1;
    for (const auto& key : w.asDictionary()->allKeys()) {
        const Value data = w[textOf(key)];
        addEffectWithDataWithEffectMapWithLoader(textOf(key), data, map, loader);
        auto icon = findChildByName("icon_status_" + std::to_string(k));
        if (icon && data.hasKey("img")) {
            loadInto(loader, icon, textOf(data["img"]));
            ++k;
        }
    }
    // An animated hero gets a built clip and the still picture is not loaded. The clip arrives in
    // a callback, which therefore holds this holder weakly, and the old portrait is removed only
    // there, right before the new one goes in.
    if (e["animated"].boolValue()) {
        const std::weak_ptr<KTMovieClip> weak = sharedSelfAs<KTMovieClip>();
        buildSymbol(textOf(e["animation_linkage"]), "main_link", weak, [weak](const std::shared_ptr<KTMovieClip>& clip) {
            auto self = weak.lock();
            auto holder = self ? clipOf(self->getChildByName("hero_anim_holder")) : nullptr;
            if (!holder || !clip) return;
            holder->removeChildByName("animated_portrait");
            holder->addChildWithName(clip, "animated_portrait");
        });
    } else if (image) {
        reorderChild(image.get(), 1);
        loadInto(loader, image, textOf(e["image_large_filename"]));
    }
}

// Adds one effect. 1000 is a case of its own: it clears the effect clips, greys the portrait and
// returns without building a clip. 1001 puts a picture in big_status as well as its clip. An id
// without a symbol in the map adds no clip.
void XREveLTHolder::addEffectWithDataWithEffectMapWithLoader(const std::string& id, const Value& d, const Value& map,
                                                           const ObjectPtr& loader) {
    auto image = clipOf(getChildByName("image_holder"));
    if (id == "1000") {
        for (const char* name : {"effect_holder", "back_effect_holder"})
            if (auto holder = clipOf(getChildByName(name))) holder->removeAllChildren();
        if (d.hasKey("img")) loadInto(loader, getChildByName("big_status"), textOf(d["img"]));
        if (image) image->setColor(kGrey);
        return;
    }
    if (id == "1001" && d.hasKey("img")) loadInto(loader, getChildByName("big_status"), textOf(d["img"]));
    const std::string symbol = textOf(map[id]);
    if (symbol.empty()) return;
    const std::weak_ptr<KTMovieClip> weak = sharedSelfAs<KTMovieClip>();
    buildSymbol(kStatusLibrary, symbol, weak, [weak, id, symbol](const std::shared_ptr<KTMovieClip>& clip) {
        auto self = weak.lock();
        if (!self || !clip) return;
        // 1004 goes into the holder behind the portrait, the others into the front one.
        const bool behind = id == "1004";
        if (auto holder = clipOf(self->getChildByName(behind ? "back_effect_holder" : "effect_holder")))
            holder->addChildWithNameZ(clip, symbol, behind ? 0 : 2);
        // The tint is set once the clip is there, so for these two ids the portrait darkens
        // together with the effect appearing; without a clip it is not greyed here.
        if (id == "1001" || id == "1003")
            if (auto image = clipOf(self->getChildByName("image_holder"))) image->setColor(kGrey);
    });
}

// ---- hero card ----------------------------------------------------------------------------------

void XREmpireBattleLieutenant::populateWithDictionaryAndLoader(const Value& e, const ObjectPtr& loader) {
    // The life bar is added on the first fill and found by its name "healthBar" afterwards, so
    // repeated fills do not stack bars.
    auto barHolder = clipOf(getChildByName("progress_bar_holder"));
    if (barHolder && !barHolder->findChildByName("healthBar"))
        if (auto* layer = heroes::layerOf(loader))
            if (auto bar = clipOf(layer->getAssetForLinkName("lifebar_armor"))) barHolder->addChildWithName(bar, "healthBar");
    auto bar = [&](const char* name) { return barHolder ? clipOf(barHolder->getChildByNameSequence(std::string("healthBar|") + name)) : nullptr; };
    auto card = clipOf(getChildByName("ltHolder"));
    // A is set by effect 1000, B by 1001 and D by 1002 or 1003. Together they decide the big
    // picture, the grey look and the darker frame at the end.
    bool A = false, B = false, D = false;
    if (e["invisible"].boolValue()) {
        if (auto health = bar("bar")) health->setScaleX(1.0f);
        setTextLabel(getChildByName("health_txt"), "?/?");
        setTextLabel(getChildByName("points"), text("invisible_points", "? PTS"));
        for (const char* name : {"big_status", "status_holder", "defense_holder"}) setShown(getChildByName(name), false);
    } else {
        // Keeps a bar inside its frame: a fraction of 1.2 is drawn as 1 and a negative one as 0.
        auto clamp = [](double f) { return static_cast<float>(std::min(1.0, std::max(0.0, f))); };
        setTextLabel(getChildByName("health_txt"),
                     stringWithFormat("%d/%d", Value(integer(e["health"])), Value(integer(e["health_max"]))));
        if (auto health = bar("bar")) health->setScaleX(clamp(XREmpireBattleTowerPlayer::fraction(e["health"], e["health_max"])));
        if (auto armor = bar("bar2")) armor->setScaleX(clamp(XREmpireBattleTowerPlayer::fraction(e["armor"], e["armor_max"])));
        // Replaces the health text written above, which stays when there is less than 1 armor.
        if (e["armor"].doubleValue() >= 1)
            setTextLabel(getChildByName("health_txt"),
                         stringWithFormat("%d/%d", Value(integer(e["armor"])), Value(integer(e["armor_max"]))));
        setTextLabel(getChildByName("points"), format("points_caps", "%1$@ PTS", {e["points"]}));
        setShown(getChildByName("status_holder"), true);
        // The big picture goes by rank whatever order the keys come in: 1000 beats 1001, which
        // beats 1002 and 1003. With the order 1003, 1001, 1000 each replaces the one before; in
        // the reverse order the first one stays.
        std::string big;
        int j = 1;
        auto statusHolder = clipOf(getChildByName("status_holder"));
        if (auto effects = e["effects"].asDictionary()) {
            for (const auto& key : effects->allKeys()) {
                const std::string id = textOf(key);
                const Value data = e["effects"][id];
                const std::string img = textOf(data["img"]);
                if (id == "1000") {
                    big = img;
                    A = true;
                } else if (id == "1001") {
                    B = true;
                    if (!A) big = img;
                } else if (id == "1002" || id == "1003") {
                    D = true;
                    if (!A && !B) big = img;
                } else if (!img.empty() && j <= kStatusIcons) {
                    auto status = statusHolder ? clipOf(statusHolder->getChildByName("status_" + std::to_string(j))) : nullptr;
                    if (status) {
                        loadInto(loader, status->getChildByName("icon_holder"), img);
                        status->setVisible(true);
                    }
                    ++j;
                }
            }
        }
        // j is the first unused place, so after two icons everything from status_3 on is hidden,
        // including what an earlier fill had shown there.
        for (int k = j; k <= kStatusIcons; ++k)
            if (statusHolder) setShown(statusHolder->getChildByName("status_" + std::to_string(k)), false);
        auto bigStatus = getChildByName("big_status");
        setShown(bigStatus, !big.empty());
        if (!big.empty()) loadInto(loader, bigStatus, big);
        // White is set explicitly, so a card that was grey gets its normal colour back once
        // neither effect is present.
        const sg::Color3B look = A || B ? kGrey : kWhite;
        for (const char* name : {"defense_holder", "points", "progress_bar_holder", "ltHolder"})
            if (auto part = getChildByName(name)) part->setColor(look);
    }
    if (!card) return;
    // Only when nothing stronger has greyed the card does 1002 or 1003 ask for a darker frame. The
    // flag goes into a copy, so the caller's record does not carry it into later fills.
    if (D && !A && !B) {
        Value darker = e.copy();
        darker.setObjectForKey(Value("darkenLtFrame"), Value(true));
        card->populateWithDictionaryAndLoader(darker, loader);
    } else {
        card->populateWithDictionaryAndLoader(e, loader);
    }
}
