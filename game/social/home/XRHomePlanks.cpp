// The home screen's two planks that change form with the game state: the
// boss fight (join, locked, fighting, collect) and the alliance with its war
// (join, member with the next war, war running or over).

#include <algorithm>
#include <cmath>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/util/KTConstants.h"
#include "game/social/home/XRHomeLayer.h"
#include "game/social/home/XRHomeSupport.h"

using namespace home;

namespace {

// Builds two planks out of the library clips and puts them into their holders on the home screen.
// Each setter reads its part of the reply, works out one state from a few flags and numbers, fills
// a clip for that state and picks the name of a tap handler as a string. The handler is bound to
// the holder, and the clip goes in under a fixed child name, so the next reply replaces it. The
// click methods at the end are the targets of those names: each plays a sound and asks for the
// matching screen or popup.
constexpr const char* kSlidesDown = "UI_window_slides_down";
// Inclusive limit for showing a countdown to the next war: 86400 still counts down, 86401 reads as
// no war scheduled.
constexpr uint64_t kLongestScheduledWar = 86400;
constexpr sg::Color3B kGuildNameRed{235, 0, 0};

// A null clip gives a null result, so callers can chain lookups without checking each step. The
// path may go several levels deep, as in "a|b".
std::shared_ptr<KTMovieClip> childOf(const std::shared_ptr<KTMovieClip>& clip, const std::string& path) {
    return clip ? clipOf(clip->getChildByNameSequence(path)) : nullptr;
}

sg::NodePtr nodeOf(const std::shared_ptr<KTMovieClip>& clip, const std::string& path) {
    return clip ? clip->getChildByNameSequence(path) : nullptr;
}

// Shifts relative to the current position, so a second call on the same node adds to the first. A
// missing node is ignored.
void moveBy(const sg::NodePtr& node, float dx, float dy) {
    if (node) node->setPosition({node->position().x + dx, node->position().y + dy});
}

}  // namespace

// The form follows from three values: collect wins over everything, then a health_max of zero or
// less means locked or join, and anything above zero is a running fight.
void XRHomeLayer::setBossPlank(const Value& d) {
    auto holder = clipOf(plankNode("boss_fight_holder"));
    auto b = clipOf(getAssetForLinkName("fight_btn"));
    if (!b) return;
    b->setPixelCorrection(false);
    // Without a monster dictionary an empty one stands in, so the lookups below find nil values.
    const Value m = d["monster"].isDictionary() ? d["monster"].copy() : Value::dictionary();
    const Value state = m["state"];
    // A missing state counts as collect, just like one containing "collect". Join and locked
    // therefore need a state that is present and says something else.
    const bool collect = state.isNil() || state.stringValue().find("collect") != std::string::npos;
    const int64_t hmax = number(m["health_max"]);
    const bool locked = KTConstants::parseServerBoolForKey(m, "locked");
    auto self = sharedSelfAs<Object>();

    const Value banner = m["banner"];
    // Only numbers from 1 up name an icon: banner 3 loads empire_icon_3.png, banner 0 loads none.
    if (present(banner) && number(banner) >= 1)
        loadImage(self, childOf(b, "icon_holder"), Value("dynamic_images/empire_icon_" + std::to_string(number(banner)) + ".png"));
    const Value image = m["image"];
    const Value animation = m["animation"];
    // A non-empty image takes precedence; the animation is tried only when there is none.
    if (present(image) && !textOf(image).empty()) {
        loadImage(self, childOf(b, "image_holder"), image);
    } else if (present(animation) && !textOf(animation).empty()) {
        // Held weakly because the library may finish loading after this plank has been replaced.
        // The callback then finds no holder and adds nothing.
        std::weak_ptr<KTMovieClip> weakHolder = childOf(b, "movie_holder");
        const std::string linkage = textOf(animation);
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
            textOf(m["animation_xml"]), [weakHolder, linkage](const KTLibraryPtr& library) {
                auto movieHolder = weakHolder.lock();
                auto art = library && movieHolder ? KTMovieClip::movieWithLibraryAndLinkName<KTMovieClip>(library, linkage)
                                                  : nullptr;
                if (art) movieHolder->addChildWithName(art, linkage);
            });
    }

    for (const char* part : {"lock_text", "locked_anim", "lock_desc"}) setShown(nodeOf(b, part), locked);
    for (const char* part : {"static_header", "sub_header"}) setShown(nodeOf(b, part), !locked && !collect && hmax <= 0);
    // Collect shows these parts even with health_max at 0, because time_txt carries the victory
    // text there.
    for (const char* part : {"bar_frame", "bar", "time_txt"}) setShown(nodeOf(b, part), hmax > 0 || collect);

    std::string tap;
    if (collect) {
        setText(nodeOf(b, "header_txt|boss_txt|info_txt"), textOf(m["boss_name"]));
        setText(nodeOf(b, "header_txt|label_txt|info_txt"), text("comm_collect_reward_caps", "COLLECT REWARD"));
        setText(nodeOf(b, "time_txt"), text("comm_victory_caps_exclamation", "VICTORY!"));
        if (auto bar = nodeOf(b, "bar")) bar->setScaleX(0);
        tap = "bossClick";
    } else if (hmax <= 0) {
        setShown(nodeOf(b, "header_txt"), false);
        if (locked) {
            loadImage(self, childOf(b, "image_holder"), Value("dynamic_images/boss_banner_locked.png"));
            setText(nodeOf(b, "lock_desc"), text("comm_boss_fight_caps", "BOSS FIGHT"));
            setText(nodeOf(b, "lock_text"), text("home_boss_fight_locked", "LOCKED: Level 10"));
        } else {
            loadImage(self, childOf(b, "image_holder"), Value("dynamic_images/boss_banner_join.png"));
            setText(nodeOf(b, "static_header"), text("comm_boss_fight_caps", "BOSS FIGHT"));
            setText(nodeOf(b, "sub_header"), text("home_start_fight", "Start/Join a fight now!"));
            tap = "summonClick";
        }
    } else {
        // health_max is above zero in this branch, so the ratio has a valid divisor: 250 of 1000
        // health gives a quarter-length bar.
        if (auto bar = nodeOf(b, "bar"))
            bar->setScaleX(clampedRatio(m["health"].doubleValue(), m["health_max"].doubleValue()));
        setText(nodeOf(b, "header_txt|boss_txt|info_txt"), textOf(m["boss_name"]));
        setText(nodeOf(b, "header_txt|label_txt|info_txt"), text("comm_fighting_caps", "FIGHTING"));
        startTimerFromTimestamp(bossTimer_, nodeOf(b, "time_txt"), m["time_left"].doubleValue());
        tap = "bossClick";
    }
    if (!holder) return;
    // The locked form leaves tap empty, so nothing is bound for it here.
    if (!tap.empty()) listen(holder, self, tap);
    // Removed before adding, so that repeated replies don't stack clips in the holder.
    holder->removeChildByName("bossClip");
    holder->addChildWithName(b, "bossClip");
}

void XRHomeLayer::setEmpirePlank(const Value& d) {
    auto holder = clipOf(plankNode("empire_holder"));
    const Value w = d["empire_war"];
    const Value g = d["guild"].isDictionary() ? d["guild"].copy() : Value::dictionary();
    const bool hasWar = KTConstants::parseServerBoolForKey(w, "has_war");
    const bool over = KTConstants::parseServerBoolForKey(w, "battle_over");
    const bool victory = KTConstants::parseServerBoolForKey(w, "victory");
    const Value guildName = g["name"];
    const bool noGuild = guildName.isNil() || textOf(guildName).empty();
    auto self = sharedSelfAs<Object>();

    // Order matters: a finished war is tested first, so battle_over with has_war still set and no
    // victory gives the defeat clip. Guild membership counts only when there is no war of either
    // kind.
    std::string symbol = "empire_btn";
    if (over)
        symbol = victory ? "empire_battle_victory_btn" : "empire_battle_defeat_btn";
    else if (hasWar)
        symbol = "empire_battle_in_progress_btn";
    else if (noGuild)
        symbol = "join_empire";
    auto button = clipOf(getAssetForLinkName(symbol));
    if (!button) return;
    button->setPixelCorrection(false);

    std::string tap;
    // These branches follow the same order as the symbol choice above, since each fills the labels
    // of the clip chosen there. Keep the two in step.
    if (over || hasWar) {
        setText(nodeOf(button, "versus_txt"), text("home_versus_text", "vs"));
        setText(nodeOf(button, "points_txt_1"), format("home_point_value", "%1$lu pt", {Value(number(w["pts_yours"]))}));
        setText(nodeOf(button, "points_txt_2"), format("home_point_value", "%1$lu pt", {Value(number(w["pts_other"]))}));
        // Time left to collect the reward once the war is over, otherwise time left in the war
        // itself.
        int64_t duration = 0;
        if (over) {
            setText(nodeOf(button, "name_txt"), victory ? text("comm_victory_caps", "VICTORY") : text("comm_defeat_caps", "DEFEAT"));
            setText(nodeOf(button, "info_txt"), text("comm_collect_reward_caps_exclamation", "COLLECT REWARD!"));
            // Greyed for both outcomes, victory as well as defeat.
            setGrey(nodeOf(button, "movie_anim"), true);
            setGrey(nodeOf(button, "movie_anim|main_explosion"), true);
            duration = number(w["collect_time_left"]);
        } else {
            setText(nodeOf(button, "name_txt"), text("home_empire_war", "EMPIRE WAR"));
            setText(nodeOf(button, "info_txt"), format("home_versus", "VS. %1$@", {Value(textOf(w["enemy_name"]))}));
            duration = number(w["time_left"]);
        }
        startTimerFromTimestamp(empireBattleTimer_, nodeOf(button, "time_txt"), static_cast<double>(duration));
        tap = "empireBattleClick:withParams:";
    } else if (noGuild) {
        loadImage(self, childOf(button, "image_holder"), Value("dynamic_images/banner_home_guild.png"));
        setText(nodeOf(button, "title_txt"), text("home_join_empire", "JOIN ALLIANCE"));
        setText(nodeOf(button, "info_txt"), text("home_join_empire_desc", "Join an Alliance to..."));
        tap = "empireJoinClick:withParams:";
    } else {
        // Taken unsigned: a negative time counts as no war in sight.
        const auto t = static_cast<uint64_t>(number(w["time_left"]));
        // For example, -5 wraps to a huge number and lands here, 3600 starts a countdown, and 0
        // matches neither case and leaves the label as the clip has it.
        if (t > kLongestScheduledWar) {
            setText(nodeOf(button, "time_txt"), text("home_no_battles", "NO BATTLES SCHEDULED"));
        } else if (t >= 1) {
            // Set before the timer starts, so the prefix is in place by the time the label is
            // first formatted.
            empirePrefix_ = text("home_war_starts", "War Starts: ");
            startTimerFromTimestamp(empireBattleTimer_, nodeOf(button, "time_txt"), static_cast<double>(t));
        }
        setText(nodeOf(button, "info_txt"), textOf(guildName));
        const Value icon = g["icon"];
        if (!icon.isNull()) {
            // Icon 2 loads empire_icon_2.png. Icon 0 switches to a text layout: the info label
            // takes the generic title and the name moves to time_txt in red. A null icon keeps the
            // name in info_txt.
            if (number(icon) >= 1) {
                loadImage(self, childOf(button, "icon_holder"),
                          Value("dynamic_images/empire_icon_" + std::to_string(number(icon)) + ".png"));
            } else {
                setText(nodeOf(button, "info_txt"), text("home_empire_caps", "ALLIANCE"));
                setText(nodeOf(button, "time_txt"), textOf(guildName));
                moveBy(nodeOf(button, "info_txt"), -4, 0);
                moveBy(nodeOf(button, "time_txt"), -4, 1);
                setLabelColor(nodeOf(button, "time_txt"), kGuildNameRed);
            }
        }
        tap = "empireClick:withParams:";
    }
    if (!holder) return;
    // No check for an empty tap is needed, as each of the three branches above sets one.
    listen(holder, self, tap);
    holder->removeChildByName("empireClip");
    holder->addChildWithName(button, "empireClip");
}

// Reached from the join form; start_tab selects the tab to open, whereas bossClick opens the same
// layer without parameters.
void XRHomeLayer::summonClick() {
    sound(this, kSlidesDown);
    askScene(this, "XRBossListLayer", Value::dictionary({{"start_tab", "bossListCreate"}}));
}

void XRHomeLayer::bossClick() {
    sound(this, kSlidesDown);
    askScene(this, "XRBossListLayer");
}

void XRHomeLayer::empireClickWithParams(const Value&, const Value& params) {
    sound(this, kSlidesDown);
    askScene(this, "XREmpireLayer", params);
}

void XRHomeLayer::empireJoinClickWithParams(const Value&, const Value& params) {
    sound(this, kSlidesDown);
    askScene(this, "XREmpireListLayer", params);
}

// Goes to the shell directly for a popup instead of a scene. Without a base delegate only the
// sound plays.
void XRHomeLayer::empireBattleClickWithParams(const Value&, const Value& params) {
    sound(this, kSlidesDown);
    if (auto shell = baseDelegate()) shell->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XREmpireBattleSelectPopup", params);
}
