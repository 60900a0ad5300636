/*
 * Turns boss fight dictionaries into what the player sees: bars, countdown text, class icons,
 * leaderboard rows and plain log messages. Each populate method looks up its child clips by name,
 * quietly skips those it can't find or cast, and casts the loader it is given to a layer when it
 * has pictures to load. Health reaches a bar as a fraction, and the sub-boss fill turns that
 * fraction into an x position and slides there. The title, fraction, icon and tag helpers work on
 * their arguments alone, so they can be called without a clip on screen.
 */
#include "game/combat/boss/XRBossLists.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRWidgets.h"
#include "platform/scenegraph/Actions.h"

using bossclips::clipOf;
using bossclips::setText;
using XRViewData::localized;

// ---- log entries and rows -----------------------------------------------------------------------

namespace bossfight {

// Each pass removes one tag, so count limits the work and any later tags stay in the text. An
// empty pair is stepped over, not removed: "a<>b<c>d" skips the pair at 1, erases positions 4 to 6
// and gives "a<>bd".
std::string stripTags(std::string message, int count) {
    for (int i = 0; i < count; ++i) {
        // The first "<" followed, later, by a ">" with at least one other
        // character between them.
        size_t from = 0, open = std::string::npos, close = std::string::npos;
        while ((open = message.find('<', from)) != std::string::npos) {
            close = message.find('>', open + 1);
            // With no ">" after this "<", none can follow a later "<" either, so the search is
            // over. Tags erased in earlier passes stay erased.
            if (close == std::string::npos) return message;
            if (close > open + 1) break;
            from = open + 1;
        }
        if (open == std::string::npos) return message;
        message.erase(open, close - open + 1);
    }
    return message;
}

// Only an empty original message gives the empty dictionary. A message made of nothing but tags,
// such as "<b></b>", still gives an entry, with an empty "info".
Value stripLogEntry(const Value& entry) {
    const std::string message = entry["msg"].stringValue();
    if (message.empty()) return Value::dictionary();
    return Value::dictionary(
        {{"info", stripTags(message)}, {"time", KTNumberExtras::getRelativeTimeFromTimestamp(entry["time"])}});
}

std::vector<Value> sortedByRank(const Value& rows) {
    std::vector<Value> out;
    for (size_t i = 0; i < rows.count(); ++i) out.push_back(rows.at(i));
    // Ranks are compared as numbers, and rows that share a rank keep the order they came in. The
    // sort works on a copied list, so the caller's rows keep their order.
    std::stable_sort(out.begin(), out.end(), [](const Value& a, const Value& b) {
        return a["leader_rank"].doubleValue() < b["leader_rank"].doubleValue();
    });
    return out;
}

}  // namespace bossfight

// ---- health bar ---------------------------------------------------------------------------------

float XRBossFightHealthBar::healthFraction(const Value& tierData) {
    double health = 0, maximum = 0;
    // Sums run over all tiers before the one division, so large sub-bosses weigh more: 50 of 100
    // and 0 of 300 give 50 / 400 = 0.125, not the 0.25 that averaging the two fractions would
    // give.
    bossclips::eachEntry(tierData, [&](const Value&, const Value& entries) {
        bossclips::eachEntry(entries, [&](const Value&, const Value& e) {
            health += e["health"].doubleValue();
            maximum += e["max_health"].doubleValue();
        });
    });
    // No sub-bosses, or none with a maximum: an empty bar.
    return maximum > 0 ? bossclips::clampFraction(health / maximum) : 0.f;
}

// The numbered placeholders let a translation put the boss before the creator. The early return
// for an empty creator must come before back(), which is undefined on an empty string.
std::string XRBossFightHealthBar::titleFor(const Value& b) {
    const std::string creator = b["creator_name"].stringValue();
    const Value boss = b["boss_name"];
    if (b["creator_name"].isNil() || creator.empty()) return boss.stringValue();
    const char last = creator.back();
    if (last == 's' || last == 'S')
        return localized("boss_fight_creator_title_end_s", "%1$@' %2$@", {Value(creator), boss});
    return localized("boss_fight_creator_title", "%1$@'s %2$@", {Value(creator), boss});
}

// The class holds no timer of its own: the caller passes in its current one and gets back the one
// replaceCountdown returns. This bar is passed along as the delegate, and the two timer methods
// below write the remaining time.
std::shared_ptr<KTTimer> XRBossFightHealthBar::populateWithDictionaryAndTimer(const Value& b, std::shared_ptr<KTTimer> timer) {
    if (auto bar = std::dynamic_pointer_cast<XRSlideCapProgressBar>(getChildByName("progress_bar")))
        bar->setProgress(healthFraction(b["tier_data"]));
    setText(getChildByName("name_txt"), titleFor(b));
    return bossclips::replaceCountdown(std::dynamic_pointer_cast<KTLabel>(getChildByName("time_txt")), this,
                                       b["time"].doubleValue(), timer);
}

void XRBossFightHealthBar::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                           double) {
    bossclips::showCountdownTime(label, remaining);
}

// Writes zero explicitly, so the label ends on the zero time whatever the last tick displayed.
void XRBossFightHealthBar::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) { bossclips::showCountdownTime(label, 0); }

// ---- sub-boss bar -------------------------------------------------------------------------------

float XRBossSubProgressBar::targetX(float p, float w) {
    // f is the missing share of the bar, which is pushed left by that share of its width. For p =
    // 0.25 and w = 200, f is 0.75 and x is -1.55 - 150 = -151.55; a full bar rests at -1.55.
    // Values above 1 count as full, and zero, negative or NaN values count as empty.
    const float f = p > 0 ? 1 - std::min(p, 1.f) : 1;
    return kRestX - f * w;
}

// Only x changes; y is read now and reused as the target, so the bar stays on its line. The new
// place is reached after the pause and the slide, half a second in all.
void XRBossSubProgressBar::setProgress(float p) {
    const float x = targetX(p, bossclips::boundsWidth(this));
    runAction(sg::Sequence::create(sg::DelayTime::create(kPauseSeconds), sg::MoveTo::create(kSlideSeconds, {x, position().y})));
}

void XRBossFightHealthSubBar::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr&) {
    const double maximum = s["max_health"].doubleValue();
    // A missing or zero maximum gives an empty bar and avoids dividing by zero.
    const float progress = maximum > 0 ? bossclips::clampFraction(s["health"].doubleValue() / maximum) : 0.f;
    if (auto bar = std::dynamic_pointer_cast<XRBossSubProgressBar>(getChildByName("progress_bar"))) bar->setProgress(progress);
    setText(getChildByName("name_txt"), s["name"].stringValue());
}

const char* XRBossFightHealthSubBarContainer::iconFor(const Value& s) {
    // Tested before the class, so a defeated sub-boss gets the dead icon whatever its class. The
    // negated form also catches NaN.
    if (!(s["health"].doubleValue() > 0)) return "empire_battle/icon_dead.png";
    switch (s["class_id"].longValue()) {
        case 1: return "common_graphics/icon_class_assassin.png";
        case 2: return "common_graphics/icon_class_enforcer.png";
        case 3: return "common_graphics/icon_class_heavy_weapons.png";
        default: return "common_graphics/icon_class_sniper.png";
    }
}

// The bar and icon are refreshed on every call, but the opening animation starts only from the
// initial frame or from "closed". Repeated updates while the panel is open therefore don't replay
// it.
void XRBossFightHealthSubBarContainer::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    if (auto bar = clipOf(getChildByName("boss_health"))) bar->populateWithDictionaryAndLoader(s, loader);
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader);
    if (auto holder = clipOf(getChildByName("icon_holder")); holder && layer)
        layer->loadImageToHolderWithFilename(holder.get(), Value(iconFor(s)));
    if (currentFrame() <= 0 || atFrameLabel("closed")) gotoAndPlay(Value("open"));
}

void XRBossFightHealthSubBarContainer::close() {
    // Closing starts only from the fully opened label, so a call during an animation or on a
    // closed panel does nothing.
    if (atFrameLabel("opened")) gotoAndPlay(Value("close"));
}

// ---- leaderboard row ----------------------------------------------------------------------------

const char* XRBossFightLeaderboardLogPlank::classIconFor(int64_t classId) {
    switch (classId) {
        case 1: return "dynamic_images/icon_class_specop_lg.png";
        case 3: return "dynamic_images/icon_class_blaster_lg.png";
        default: return "dynamic_images/icon_class_brawler_lg.png";
    }
}

// Text is set whether or not the loader is a layer; only the rank and class pictures need one. The
// rank number comes from "leader_rank", while the rank picture is chosen by "brank": a value of 7
// loads "battle_rank_2/rank_7.png".
void XRBossFightLeaderboardLogPlank::populateWithDictionaryAndLoader(const Value& a, const ObjectPtr& loader) {
    // A row without a hero record shows no hero picture.
    if (a["lt"].isDictionary()) XRLieutenantCommonPlank::populateWithDictionaryAndLoader(a["lt"], loader);
    setText(getChildByName("name_txt"), a["name"].stringValue());
    const std::string level = localized("comm_player_level_format", "LV%1$d", {Value(a["lvl"].longValue())});
    setText(getChildByName("info_txt"), level);
    setText(getChildByNameSequence("lvl_txt"), level);
    setText(getChildByName("rank_txt"), a["leader_rank"].stringValue());
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(loader);
    if (layer) {
        if (auto holder = clipOf(getChildByName("rank_holder")))
            layer->loadImageToHolderWithFilename(holder.get(), Value("battle_rank_2/rank_" + a["brank"].stringValue() + ".png"));
        if (auto holder = clipOf(getChildByName("class_holder")))
            layer->loadImageToHolderWithFilename(holder.get(), Value(classIconFor(a["class"].longValue())));
    }
    const Value guild = a["guild_name"];
    // A row without a guild writes an empty string instead of leaving the label alone, so no
    // earlier text or bare brackets remain.
    setText(getChildByName("empire_txt"), guild.isNil() || guild.stringValue().empty() ? std::string() : "[" + guild.stringValue() + "]");
    setText(getChildByName("points_txt"), localized("comm_player_points_format", "%1$@ pts",
                                                    {Value(KTConstants::formatMoneyFromNumber(a["contribution"]))}));
}

bool XRBossFightLeaderboardTableDelegate::initWithPlanksAndLayer(Value rows, const std::shared_ptr<KTLayerBase>& layer) {
    KTPlankTableDelegate::initWithPlanksAndLayer(std::move(rows), layer);
    // Set after the base class's init, so that these values are the ones that remain if the base
    // assigns defaults to the same fields.
    rowHeight_ = kRowHeight;
    rowYOffset_ = 0;
    assetName_ = "plank_leader";
    numberOfColumns_ = 1;
    stopFrame_ = 11;
    return true;
}

// Creates and initialises in one step. A delegate built directly with make_shared still needs
// initWithPlanksAndLayer before a table can use it.
std::shared_ptr<XRBossFightLeaderboardTableDelegate> XRBossFightLeaderboardTableDelegate::tableDelegateWithRowsAndLayer(
    Value rows, const std::shared_ptr<KTLayerBase>& layer) {
    auto d = std::make_shared<XRBossFightLeaderboardTableDelegate>();
    d->initWithPlanksAndLayer(std::move(rows), layer);
    return d;
}

// The table's clip is only a wrapper; the row data goes to its "plank" child. Pictures load
// through the delegate's own assetLoader(), so the loader argument is left unnamed. A null clip or
// a missing child leaves the row unfilled.
void XRBossFightLeaderboardTableDelegate::populatePlankWithDictionaryAndLoader(const KTMovieClipPtr& clip, const Value& row,
                                                                              const std::shared_ptr<KTLayerBase>&) {
    if (auto plank = clip ? clipOf(clip->getChildByName("plank")) : nullptr)
        plank->populateWithDictionaryAndLoader(row, assetLoader());
}
