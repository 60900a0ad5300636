/*
 * Builds the upgrade list as one row per entry of "upgrades" and runs a countdown for each row
 * whose next level is still building. A row's instance name, "upgrade_name_" plus its index, is
 * also its key in timers_, so a timer callback goes from timer to name to the row's progress clip.
 * When a countdown ends, the screen is asked for again with the building id that configuring
 * stored. Tapping a row hands its whole upgrade to the detail screen.
 */
#include "game/alliance/upgrades/XREmpireUpgradeLayer.h"

#include "framework/ui/text/KTLabel.h"
#include "game/alliance/upgrades/XRUpgradeSupport.h"
#include "game/store/shop/XRItemPlanks.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireUpgradeLayer, XR_HANDLER("pressPlank:withParams:", pressPlankWithParams),
            XR_HANDLER("pressBack:withParams:", pressBackWithParams));

using namespace upgrades;

// ---- row ------------------------------------------------------------------------------------------

void XREmpireUpgradePlank::populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(upgrade, loader);
    // Name, level, icon and state all come from this one level, so a row with a "next" describes
    // the level being worked towards, not the one already reached.
    const Value r = shownLevel(upgrade);
    const long long level = heroes::number(r["level"]);
    auto wrapper = getChildByName("level_wrapper");
    // At level 0 or below the wrapper is hidden and its text is left alone.
    setShown(wrapper, level > 0);
    if (level > 0) setTextLabel(wrapper, format("comm_player_level_format_str", "LV%1$@", {Value(textOf(r["level"]))}));
    setTextLabel(getChildByName("name_txt"), upperCase(textOf(r["name"])));
    setTextLabel(getChildByName("info_txt"), textOf(r["info"]));
    if (!r["icon"].isAbsent()) heroes::loadImage(loader, getChildByName("icon_holder"), r["icon"]);
    setTextLabel(getChildByName("time_txt"), "");
    fillState(std::dynamic_pointer_cast<KTMovieClip>(shared_from_this()), r);
}

// ---- screen ---------------------------------------------------------------------------------------

bool XREmpireUpgradeLayer::initWithDictionary(const Value& d) {
    timers_.clear();
    return initWithLinkageAndDictionary("menu_building_upgrade", d);
}

void XREmpireUpgradeLayer::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    shell::setTitle(this, text("empire_upgrade_title_caps", "EMPIRE UPGRADE"));
    if (auto header = clipOf(root->getChildByName("header"))) header->populateWithDictionaryAndLoader(d, self);
    // Kept for the request that timerFinishedCountingForLabel sends once a build ends.
    buildingID_ = d["building"]["formation_id"];
    auto holder = clipOf(root->getChildByName("holder"));
    if (auto bar = clipOf(getAssetForLinkName("plank_upgrade_title_bar")); bar && holder) {
        setTextLabel(bar, text("empire_upgrades", "Upgrades"));
        bar->setPosition({0, 0});
        holder->addChildWithName(bar, "tierUpgrades");
    }
    const Value list = d["upgrades"];
    Planks rows;
    for (size_t i = 0; i < list.count(); ++i) {
        const Value upgrade = list[i];
        auto row = clipOf(getAssetForLinkName("plank_upgrade"));
        // A row that can't be made is skipped, but the index still advances, so the later rows
        // keep the names and places their index gives them.
        if (!row) continue;
        const std::string name = "upgrade_name_" + std::to_string(i);
        auto plank = clipOf(row->getChildByName("plank"));
        if (plank) {
            plank->populateWithDictionaryAndLoader(upgrade, self);
            // The upgrade is bound to the tap here, so pressPlankWithParams needs no lookup from
            // clip to data.
            listen(plank, self, "pressPlank:withParams:", upgrade);
        }
        // Rows run downwards by 69 from -25: row 0 sits at -25, row 1 at -94, row 2 at -163.
        row->setPosition({0, kFirstRow - kRowStep * static_cast<float>(i)});
        // rowProgress builds its path from this name, for example
        // "holder|upgrade_name_2|plank|building_progress", so the name here and the key in timers_
        // must stay equal.
        row->setInstanceName(name);
        const Value next = upgrade["next"];
        const Value progress = next["building_progress"];
        // Tests "next" itself, not shownLevel, because only a level still to be reached can be
        // under construction.
        if (buildTimeLeft(next) && plank) {
            auto label = textLabelOf(plank->getChildByNameSequence("building_progress|time_txt"));
            if (label) {
                auto timer = KTTimer::timerWithLabelDelegateTimestampAndDuration(
                    label, this, progress["time_stamp"].doubleValue(), progress["time_total_number"].doubleValue());
                // Stored before start(), since the callbacks find their row through timers_ and
                // would ignore a timer that is not in it yet.
                timers_[name] = timer;
                timer->start();
            }
        }
        rows.push_back(row);
    }
    if (auto menu = clipOf(getAssetForLinkName("subnav_back"))) {
        auto back = menu->getChildByName("back_btn");
        heroes::setButtonText(back, text("comm_back_caps", "BACK"));
        listen(back, self, "pressBack:withParams:");
        setSecondaryMenus(Value::array({Value(std::static_pointer_cast<Object>(menu))}));
    }
    if (holder) animatePlanksWithHolderOnTimeline(rows, holder, root.get());
    // Four upgrades give 195 + 69 * 4 = 471. The count is that of the list, matching the
    // index-based row positions.
    shell::setScrollHeight(this, kContentBase + kRowStep * static_cast<float>(list.count()), true);
}

// The timers were given this screen as their delegate, so they are stopped before the map lets go
// of them and the base class leaves.
void XREmpireUpgradeLayer::onExit() {
    for (auto& [name, timer] : timers_)
        if (timer) timer->stop();
    timers_.clear();
    XRLayerBase::onExit();
}

// Compares pointers over the whole map; there is one entry per running build, so the search stays
// short.
std::string XREmpireUpgradeLayer::instanceNameForTimer(const KTTimer* timer) const {
    for (const auto& [name, kept] : timers_)
        if (kept.get() == timer) return name;
    return std::string();
}

// Null when the root is gone or the name is empty, which lets callers pass on the result of
// instanceNameForTimer unchecked.
KTMovieClipPtr XREmpireUpgradeLayer::rowProgress(const std::string& row) const {
    auto root = mV();
    return root && !row.empty() ? clipAt(root, "holder|" + row + "|plank|building_progress") : nullptr;
}

void XREmpireUpgradeLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel*, double remaining,
                                                                            double maxTime) {
    // For a timer that is not kept, the name is empty, the clip null and the cast fails, so the
    // tick does nothing.
    if (auto progress = std::dynamic_pointer_cast<XRBuildingProgress>(rowProgress(instanceNameForTimer(timer))))
        progress->updateWithTimeAndMaxTime(remaining, maxTime);
}

void XREmpireUpgradeLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    const std::string row = instanceNameForTimer(timer);
    if (row.empty()) return;
    // Hides the finished bar at once, so the row doesn't show a spent countdown while the new list
    // is on its way.
    setShown(rowProgress(row), false);
    askScene(this, "XREmpireUpgradeLayer", Value::dictionary({{"tower_formation_id", buildingID_}}));
}

void XREmpireUpgradeLayer::pressPlankWithParams(const Value&, const Value& upgrade) {
    click(this);
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisSceneIdWithParams(this, "XREmpireUpgradeExpandedLayer", upgrade);
}

void XREmpireUpgradeLayer::pressBackWithParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}
