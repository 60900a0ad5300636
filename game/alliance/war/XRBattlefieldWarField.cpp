/*
 * Draws the two nine-slot war fields and keeps them alive with random effects, nuke strikes and
 * launch countdowns. Data flows downwards: the field splits the view into an enemy and an own
 * dictionary and adds the flags the lower levels need, each alliance wraps these with one building
 * per slot, and each slot picks its bars and picture from that. Taps go the other way, as a
 * notification carrying the slot's dictionary. Symbols are handed over in callbacks that hold weak
 * references, so a clip may be gone when its picture arrives. The countdown runs up to two timers
 * and posts a notification when one ends.
 */
#include "game/alliance/war/XRBattlefieldWarField.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/shell/XRBases.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"

// Listeners and frame callbacks in this code name these methods by string, so
// "buildingClicked:withParams:" and "hideNuke" must stay spelled as they are where the hitbox and
// the strike are set up.
XR_HANDLERS(XRBattlefieldWarSlot, XR_HANDLER("buildingClicked:withParams:", buildingClickedWithParams),
            XR_HANDLER("dropNuke", dropNuke), XR_HANDLER("hideNuke", hideNuke));
XR_HANDLERS(XRBattlefieldWarEmpire, XR_HANDLER("updateFriendlyAnimations", updateFriendlyAnimations),
            XR_HANDLER("updateEnemyAnimations", updateEnemyAnimations));

using namespace war;

namespace {

constexpr const char* kEffectsKey = "battleEffects";

// Slot numbers run from 1 to 9, and the same name serves as the key in "buildingInfo" and as the
// name of the child clip.
std::string slotName(int n) { return "slot_" + std::to_string(n); }

// "destroyed_enemy_slot_3": the explosion that marks a destroyed building.
std::string destroyedMarker(bool enemy, const std::string& slot) {
    return stringWithFormat("destroyed_%@_%@", Value(enemy ? "enemy" : "own"), Value(slot));
}

// Scales the inner "block_1" of a bar, so the frame around it keeps its size. The value is held
// between 0 and 1: 300 of 1200 gives 0.25, and a positive value over a maximum of 0 gives infinity
// and so a full bar. NaN needs its own test because std::clamp would pass it through.
void setFill(const sg::NodePtr& bar, double fill) {
    auto block = bar ? clipOf(bar)->getChildByName("block_1") : nullptr;
    if (!block) return;
    const float f = std::isnan(fill) ? 0.f : static_cast<float>(std::clamp(fill, 0.0, 1.0));
    block->setScaleX(f);
}

// Greys the "rocket" inside the building's "nuke" clip. A missing building or "nuke" clip leaves
// everything as it was.
void greyRocket(const std::shared_ptr<KTMovieClip>& building) {
    if (auto rocket = building ? clipOf(building->findChildByName("nuke")) : nullptr)
        setGrey(rocket->findChildByName("rocket"), true);
}

}  // namespace

// ---- slot ---------------------------------------------------------------------------------------

std::string XRBattlefieldWarSlot::symbolFor(const Value& slot) {
    // The entry under "building" wraps another "building", and the inner one holds health, shield
    // and type.
    const Value b = slot["building"]["building"];
    const bool enemy = slot["isEnemyEmpire"].boolValue();
    // Invisibility is tested before health, so a hidden building that is already destroyed still
    // shows as a mystery and not as rubble. The special mystery picture needs both an enemy slot
    // and player class 1.
    if (b["invisible"].boolValue())
        return enemy && slot["player_class"].longValue() == 1 ? "building_specop_mystery" : "building_mystery";
    if (b["health"].longValue() < 1) return "building_rubble";
    return buildingSymbol(textOf(b["type_id"]));
}

void XRBattlefieldWarSlot::populateWithDictionaryAndLoader(const Value& slot, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(slot["building"], loader);
    slot_ = slot;
    const bool enemy = slot["isEnemyEmpire"].boolValue();
    // Works on a copy, because "own_tower" and perhaps "nuke_info" are added below for the
    // building clip and must not appear in the caller's data.
    Value b = slot["building"]["building"].copy();
    const bool hidden = b["invisible"].boolValue();
    const bool over = slot["battleOver"].boolValue();
    const long long cls = slot["player_class"].longValue();
    auto health = getChildByName("bar_health");
    auto shield = getChildByName("bar_shield");
    auto defense = getChildByName("bar_defense");

    if (hidden) {
        for (const auto& bar : {health, shield, defense}) setShown(bar, false);
    } else {
        const long long H = b["health"].longValue(), S = b["shield"].longValue();
        // At most one bar shows. A shield above 0 wins over the others; without one,
        // "show_health_bar" chooses between health and the defender count. With shield 50 and
        // health 200 only the shield bar shows; with shield 0, health 0 and the flag set, none
        // does.
        const bool show = b["show_health_bar"].boolValue();
        setShown(defense, S < 1 && !show);
        setShown(health, show && S < 1 && H > 0);
        setShown(shield, S > 0);
        // Fills just the bar chosen above, using the same order of tests. The two must change
        // together, or a visible bar would keep an old value.
        if (H >= 1) {
            if (S > 0) setFill(shield, static_cast<double>(S) / b["shield_max"].doubleValue());
            else if (show) setFill(health, static_cast<double>(H) / b["health_max"].doubleValue());
            else if (auto d = clipOf(defense)) setTextLabel(d->getChildByName("defenders_txt"), stringWithFormat("%d", b["defenders_alive"].longValue()));
        }
    }
    const std::string symbol = symbolFor(slot);

    b.setObjectForKey(Value("own_tower"), Value(enemy ? 0 : 1));
    if (textOf(b["type_id"]) == "nuke" && slot.hasKey("nuke_info")) b.setObjectForKey(Value("nuke_info"), slot["nuke_info"]);
    // Once the battle is over an unlaunched nuke is drawn grey. The test is on the symbol, so a
    // hidden or destroyed nuke building is left out.
    const bool greyNuke = over && symbol == "building_nuke";

    if (auto holder = clipOf(getChildByName("holder"))) {
        // A picture already in the holder under this symbol is refreshed in place, which spares a
        // new build. Otherwise the holder is emptied first, so that a building turned to rubble
        // does not stay behind the rubble.
        if (auto existing = clipOf(holder->findChildByName(symbol))) {
            existing->populateWithDictionaryAndLoader(b, loader);
            if (greyNuke) greyRocket(existing);
        } else {
            holder->removeAllChildren();
            // Enemy pictures take the "_red" form, for example "building_rubble_red". The
            // exception is a hidden enemy building seen by class 1, which keeps the plain name
            // "building_specop_mystery".
            const std::string shown = enemy && !(hidden && cls == 1) ? symbol + "_red" : symbol;
            const std::weak_ptr<KTMovieClip> weakHolder = holder;
            buildSymbol(kBuildingsLibrary, shown, weakSelf(),
                        [weakHolder, b, loader, shown, greyNuke](const std::shared_ptr<KTMovieClip>& clip) {
                            auto h = weakHolder.lock();
                            if (!h || !clip) return;
                            clip->populateWithDictionaryAndLoader(b, loader);
                            if (greyNuke) greyRocket(clip);
                            // Populating twice before the first picture arrives leads to two
                            // callbacks for the same name. Removing the earlier clip keeps them
                            // from stacking.
                            h->removeChildByName(shown);
                            h->addChildWithName(clip, shown);
                        });
        }
    }

    if (auto hitbox = clipOf(getChildByName("hitbox"))) {
        if (auto delegated = std::dynamic_pointer_cast<XRDelegatedClip>(hitbox)) delegated->setMovieClipDelegate(shared_from_this());
        // The slot's dictionary travels as the listener's parameter, so a tap reports the data of
        // the latest populate.
        listenOnly(hitbox, shared_from_this(), "buildingClicked:withParams:", slot);
    }
}

void XRBattlefieldWarSlot::buildingClickedWithParams(const Value&, const Value& slot) {
    NotificationCenter::defaultCenter().post(kBuildingClick, Value(), slot);
}

// Plays the strike over the slot. An earlier strike is removed first, and the high z order puts
// the new one in front of the building and bars. The frame callback is set before playback starts
// and calls hideNuke on the last frame, which takes the clip away again.
void XRBattlefieldWarSlot::dropNuke() {
    buildSymbol(kBuildingsLibrary, "nuclear_strike", weakSelf(), [weak = weakSelfAs<XRBattlefieldWarSlot>()](const auto& strike) {
        auto self = weak.lock();
        if (!self || !strike) return;
        self->removeChildByName("strike");
        strike->setPosition({kStrikeX, 0});
        self->addChildWithNameZ(strike, "strike", kStrikeZ);
        strike->addCallbackToFrameWithTargetSelectorAndParams(Value(kStrikeEndFrame), self->weakSelf(), "hideNuke", Value());
        strike->gotoAndPlay(Value(0));
    });
}

void XRBattlefieldWarSlot::hideNuke() { removeChildByName("strike"); }

// ---- alliance field -----------------------------------------------------------------------------

const std::vector<std::string>& XRBattlefieldWarEmpire::effectList() {
    // Built once, on first use. A name's share of the list is its chance of being drawn: of 25
    // entries the triple shot has 5, so 20 percent, while each of the four smoke effects has 1, so
    // 4 percent.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l = {"effects/effect_smoke_small_impacts", "effects/effect_smoke_fast",
                                      "effects/effect_smoke_3hit", "effects/effect_smoke"};
        auto add = [&](const char* name, int times) { l.insert(l.end(), static_cast<size_t>(times), name); };
        add("effects/effect_shot_triple", 5);
        add("effects/effect_shot_snipe", 2);
        add("effects/effect_shot_machinegun", 4);
        add("effects/effect_blood", 2);
        add("effects/explosion_anim_big", 4);
        add("effects/explosion_anim_small", 2);
        add("effects/explosion_anim_medium", 2);
        return l;
    }();
    return list;
}

std::shared_ptr<XRBattlefieldWarSlot> XRBattlefieldWarEmpire::slot(int n) const {
    return std::dynamic_pointer_cast<XRBattlefieldWarSlot>(findChildByName(slotName(n)));
}

// Hands each building to its slot together with the alliance-wide flags, since a slot sees nothing
// but its own dictionary. A slot without an entry is skipped and keeps what it showed before. The
// firing comes last, after the slots have been filled.
void XRBattlefieldWarEmpire::populateWithDictionaryAndLoader(const Value& alliance, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(alliance, loader);
    const Value buildings = alliance["buildingInfo"];
    for (int n = 1; n <= 9; ++n) {
        const Value entry = buildings[slotName(n)];
        if (entry.isNil()) continue;
        Value slotData = Value::dictionary({{"building", entry},
                                            {"isEnemyEmpire", Value(alliance["isEnemyEmpire"].boolValue())},
                                            {"battleOver", Value(alliance["battleOver"].boolValue())},
                                            {"player_class", Value(static_cast<long long>(alliance["player_class"].longValue()))}});
        if (alliance.hasKey("nuke_info")) slotData.setObjectForKey(Value("nuke_info"), alliance["nuke_info"]);
        if (auto s = slot(n)) s->populateWithDictionaryAndLoader(slotData, loader);
    }
    startFiringAnimationsAndLoader(alliance, loader);
}

// Marks destroyed buildings and starts the effect rounds. Nothing is started for a finished
// battle.
void XRBattlefieldWarEmpire::startFiringAnimationsAndLoader(const Value& alliance, const ObjectPtr& loader) {
    if (alliance["battleOver"].boolValue()) return;
    const bool enemy = alliance["isEnemyEmpire"].boolValue();
    auto layer = heroes::layerOf(loader);
    const Value buildings = alliance["buildingInfo"];
    for (int n = 1; n <= 9; ++n) {
        const Value entry = buildings[slotName(n)];
        // Health below 1 counts as destroyed, the same limit that gives a visible building its
        // rubble picture.
        if (entry.isNil() || entry["building"]["health"].doubleValue() >= 1) continue;
        auto s = slot(n);
        auto holder = s ? clipOf(s->getChildByName("effect_holder")) : nullptr;
        auto blast = layer ? clipOf(layer->getAssetForLinkName("effects/explosion_anim_big")) : nullptr;
        if (!holder || !blast) continue;
        // The marker's name is what updateFiringAnimations looks for to leave a ruined slot alone.
        // Removing the old marker first keeps repeated populates from piling up explosions.
        const std::string name = destroyedMarker(enemy, slotName(n));
        blast->setScaleX(enemy ? -1.0f : 1.0f);
        holder->removeChildByName(name);
        holder->addChildWithName(blast, name);
    }
    // Each populate comes through here, so the previous schedule is dropped before a new one is
    // set. This clears every selector scheduled on this clip, not just the effect round. The weak
    // reference keeps the schedule from holding the clip alive.
    unscheduleAllSelectors();
    const std::weak_ptr<XRBattlefieldWarEmpire> weak = weakSelfAs<XRBattlefieldWarEmpire>();
    schedule(kEffectsKey, [weak, enemy](float) {
        if (auto self = weak.lock()) self->updateFiringAnimations(enemy);
    }, kEffectRound);
}

// One round: clears out effects that have ended, then tries to fill up to kMostEffects. The enemy
// side is mirrored by a negative x scale.
void XRBattlefieldWarEmpire::updateFiringAnimations(bool enemy) {
    int playing = 0;
    for (int n = 1; n <= 9; ++n) {
        auto s = slot(n);
        auto holder = s ? clipOf(s->findChildByName("effect_holder")) : nullptr;
        auto fire = holder ? clipOf(holder->findChildByName("fire")) : nullptr;
        if (!fire) continue;
        // A finished effect has to be removed here, because a slot that still has a "fire" child
        // is passed over below.
        if (fire->playing()) ++playing;
        else holder->removeAllChildren();
    }
    if (playing >= kMostEffects) return;
    const auto& effects = effectList();
    const float scaleX = enemy ? -1.0f : 1.0f;
    // There is one attempt for each free place, not one for each effect started. With 3 playing
    // there is a single try, and if it lands on a busy, destroyed or missing slot the round adds
    // nothing and the next round tries again.
    for (int attempt = playing; attempt < kMostEffects; ++attempt) {
        const int n = KTRandom::randomIntegerWithMinimumMaximum(0, 8) + 1;
        auto s = slot(n);
        auto holder = s ? clipOf(s->findChildByName("effect_holder")) : nullptr;
        if (!holder || holder->findChildByName("fire") || holder->findChildByName(destroyedMarker(enemy, slotName(n)))) continue;
        const std::string& effect =
            effects[static_cast<size_t>(KTRandom::randomIntegerWithMinimumMaximum(0, static_cast<int32_t>(effects.size()) - 1))];
        const std::weak_ptr<KTMovieClip> weakHolder = holder;
        buildSymbol(kBattleLibrary, effect, weakSelf(), [weakHolder, scaleX](const std::shared_ptr<KTMovieClip>& clip) {
            auto h = weakHolder.lock();
            // "fire" is checked again on arrival, since two attempts of one round can draw the
            // same slot before either clip has been added.
            if (!h || !clip || h->findChildByName("fire")) return;
            clip->setScaleX(scaleX);
            h->addChildWithName(clip, "fire");
            clip->gotoAndPlay(Value(0));
        });
    }
}

// ---- both fields and the contents ---------------------------------------------------------------

void XRBattlefieldWarField::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(view, loader);
    // The battle counts as over while its time is exactly 0 and there is still time to collect.
    // With 0 left and 3600 to collect it is over; with both at 0 it is not.
    const bool over = view["battleTimeRemaining"].doubleValue() == 0 && view["timeToCollect"].doubleValue() > 0;
    // Both sides are copied before flags are added, so the view itself stays unchanged. A side
    // that is missing becomes an empty dictionary, which still carries the flags but has no
    // buildings to draw.
    Value enemy = view["enemyEmpire"].copy();
    if (!enemy.isDictionary()) enemy = Value::dictionary();
    enemy.setObjectForKey(Value("isEnemyEmpire"), Value(true));
    enemy.setObjectForKey(Value("timeToCollect"), view["timeToCollect"]);
    enemy.setObjectForKey(Value("battleOver"), Value(over));
    // Just the enemy side gets the player's class, because it matters only for how hidden enemy
    // buildings look.
    enemy.setObjectForKey(Value("player_class"), view["player_status"]["class"]);
    Value own = view["ownEmpire"].copy();
    if (!own.isDictionary()) own = Value::dictionary();
    own.setObjectForKey(Value("isEnemyEmpire"), Value(false));
    own.setObjectForKey(Value("timeToCollect"), view["timeToCollect"]);
    own.setObjectForKey(Value("battleOver"), Value(over));
    if (auto e = empire_enemy()) e->populateWithDictionaryAndLoader(enemy, loader);
    if (auto y = empire_yours()) y->populateWithDictionaryAndLoader(own, loader);
}

// The field needs the whole view, as it reads both alliances and the battle times, while each
// leaderboard gets its own alliance alone.
void XRBattlefieldWarScrollContents::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTZoomableMovieClip::populateWithDictionaryAndLoader(view, loader);
    if (auto field = battlefield()) field->populateWithDictionaryAndLoader(view, loader);
    if (auto board = empire_leaderboard()) board->populateWithDictionaryAndLoader(view["ownEmpire"], loader);
    if (auto board = enemy_leaderboard()) board->populateWithDictionaryAndLoader(view["enemyEmpire"], loader);
    if (auto ambient = ambient_holder()) {
        ambient->setScrollEnabled(false);
        ambient->setForceZeroBounds(true);
    }
}

// ---- nuke countdown -----------------------------------------------------------------------------

XRBattlefieldWarNukeCountdown::~XRBattlefieldWarNukeCountdown() { stopTimers(); }

// The times are in seconds since 1970. Launched at 1000 with 600 until launch, 300 are left at
// 1300 and 0 from 1600 on. A side without nuke data also gives 0, so callers can read 0 as
// "nothing to count".
double XRBattlefieldWarNukeCountdown::remainingOf(const Value& n) {
    if (!n.isDictionary()) return 0;
    return std::max(0.0, n["time_launched"].doubleValue() + n["time_until_launch"].doubleValue() - secondsSince1970());
}

void XRBattlefieldWarNukeCountdown::stopTimers() {
    for (auto* t : {&own_, &enemy_}) {
        if (*t) (*t)->destroy();
        t->reset();
    }
}

void XRBattlefieldWarNukeCountdown::populateWithDictionaryAndLoader(const Value& view, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(view, loader);
    // Old timers go first, or a second populate would leave them counting on the same labels.
    stopTimers();
    const double own = remainingOf(view["ownEmpire"]["nuke_info"]);
    const double enemy = remainingOf(view["enemyEmpire"]["nuke_info"]);
    setVisible(own != 0 || enemy != 0);
    if (own == 0 && enemy == 0) return;
    auto ownText = getChildByName("your_launch_txt");
    auto enemyText = getChildByName("enemy_launch_txt");
    setShown(ownText, own != 0);
    setShown(enemyText, enemy != 0);
    const double now = secondsSince1970();
    // Takes the member by reference, so the new timer ends up in own_ or enemy_, where
    // timerFinishedCountingForLabel later recognises it by its address. Nothing starts for a side
    // with no time left or no label.
    auto start = [&](KTTimerPtr& slot, const sg::NodePtr& text, double remaining) {
        auto label = textLabelOf(text);
        if (remaining == 0 || !label) return;
        slot = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, now, remaining, 1.0);
        slot->start();
    };
    start(own_, ownText, own);
    start(enemy_, enemyText, enemy);
}

void XRBattlefieldWarNukeCountdown::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label,
                                                                                     double remaining, double) {
    if (label) label->setString(KTText(KTConstants::returnFormattedTimeHMMSS(std::max(0.0, remaining))));
}

void XRBattlefieldWarNukeCountdown::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    // The address tells which side has finished. A timer that is neither of the current two, such
    // as one replaced by a later populate, is ignored.
    const bool own = own_ && timer == own_.get();
    if (!own && !(enemy_ && timer == enemy_.get())) return;
    auto text = getChildByName(own ? "your_launch_txt" : "enemy_launch_txt");
    setShown(text, false);
    timer->stop();
    // The timer is not used after this post, because a listener that populates this clip again
    // would destroy it. The visibility is worked out afterwards from the texts as they then stand,
    // and the clip stays up while the other side is still counting.
    NotificationCenter::defaultCenter().post(own ? kYourNukeLaunch : kTheirNukeLaunch);
    auto ownText = findChildByName("your_launch_txt");
    auto enemyText = findChildByName("enemy_launch_txt");
    setVisible((ownText && ownText->isVisible()) || (enemyText && enemyText->isVisible()));
}
