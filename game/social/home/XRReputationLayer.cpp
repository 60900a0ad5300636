/*
 * Runs the research screen: it shows the leading faction in the header, opens one faction's panel
 * with its reward planks, and sends the player's research to the server. configureWithDictionary
 * stores each faction's data, then waits for the "checkpoint" frame, where
 * setDominantFactionParams wires the faction buttons and opens the first panel. From then on a tap
 * goes through select to setReputationPanelForInfo, which rebuilds the holder's contents. The
 * seconds left are kept in the layer rather than in a panel, so a cooldown carries on when another
 * faction is opened. A reply to "pay_respect" updates the open panel in place and the stored data
 * behind it.
 */
#include "game/social/home/XRReputationLayer.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/social/home/XRHomeSupport.h"
#include "platform/foundation/Handlers.h"

// The strings are what listen, dataMap, the frame callback and kFactions name their handlers by,
// so renaming one here means renaming it there too.
XR_HANDLERS(XRReputationLayer, XR_HANDLER("setDominantFaction:params:", setDominantFactionParams),
            XR_HANDLER("selectCartel:params:", selectCartelParams), XR_HANDLER("selectMafia:params:", selectMafiaParams),
            XR_HANDLER("selectStreet:params:", selectStreetParams),
            XR_HANDLER("selectSyndicate:params:", selectSyndicateParams),
            XR_HANDLER("plankSelected:params:", plankSelectedParams), XR_HANDLER("payRespect:params:", payRespectParams),
            XR_HANDLER("identifier:updateReputation:", identifierUpdateReputation),
            XR_HANDLER("identifier:payRespectResult:", identifierPayRespectResult),
            XR_HANDLER("respectButtonTimeOutCallBack:", respectButtonTimeOutCallBack),
            XR_HANDLER("setReputationPanel:forInfo:", setReputationPanelForInfo), XR_HANDLER("showRewards:", showRewards),
            XR_HANDLER("setHighestPrizeLevels", setHighestPrizeLevels), XR_HANDLER("updateCooldownText", updateCooldownText),
            XR_HANDLER("setSelectionZOrder", setSelectionZOrder));

using namespace home;

namespace {
// One key for scheduling and unscheduling, so that a new reply can drop the button restore still
// pending from an earlier one.
constexpr const char* kRestoreKey = "respectButtonTimeOutCallBack";
constexpr const char* kDaily = "reputation_daily_bonus_caps";
constexpr const char* kDailyText = "DAILY\nBONUS";
}  // namespace

// The position in this table is the faction number used by select, params_ and
// selectedFactionNum_. The server's id (demi) runs in another order, and maxPrizeLevels_ is
// indexed by demi - 1: cartel is faction 0, but its level is in slot 2.
const XRReputationLayer::Faction XRReputationLayer::kFactions[4] = {
    {"cartel", 3, "reputation_faction_name_3", "Arcane Research", "panel_cartel", "reputation_two_day_caps",
     "2-DAY\nBONUS", "reputation_one_stamina", "+1 Stamina", "reputation_story_3",
     "Old relics hum with a power nobody understands yet. The lab means to change that.", "demi_cartel",
     "selectCartel:params:"},
    {"mafia", 1, "reputation_faction_name_1", "Combat Research", "panel_mafia", kDaily, kDailyText,
     "reputation_one_energy", "+1 Energy", "reputation_story_1",
     "Our soldiers test every blade and barrel until it breaks, then build a better one.", "demi_mafia",
     "selectMafia:params:"},
    {"street", 4, "reputation_faction_name_4", "Support Research", "panel_street", kDaily, kDailyText,
     "reputation_one_defense", "+1 Defense", "reputation_story_4",
     "Shields, armour plating and better bunkers: nobody wins a fight they do not survive.", "demi_street",
     "selectStreet:params:"},
    {"syndicate", 2, "reputation_faction_name_2", "Bio Research", "panel_syndicate", kDaily, kDailyText,
     "reputation_one_attack", "+1 Attack", "reputation_story_2",
     "Serums, grafts and field medicine keep our people standing longer than the enemy.", "demi_syndicate",
     "selectSyndicate:params:"},
};

// ---- panel and reward plank ----------------------------------------------------------------------

void XRReputationPanel::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("faction_txt"), textOf(d["increment"]));
    // The same format and label are used by identifierPayRespectResult when the points change
    // while the panel is open; keep the two alike.
    setText(getChildByName("info_txt"), format("reputation_points_format", "%1$@ POINTS", {Value(textOf(d["points"]))}));
}

void XRReputationRewardPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRItemPlank::populateWithDictionaryAndLoader(d, loader);
    auto* screen = dynamic_cast<KTLayerBase*>(loader.get());
    auto factionHolder = clipOf(getChildByName("faction_holder"));
    // The faction symbol comes from the screen's own assets, so a loader that is no KTLayerBase
    // leaves the holder as it was.
    if (screen && factionHolder && d["faction"].isText()) {
        if (auto symbol = screen->getAssetForLinkName(d["faction"].stringValue())) {
            // The old symbol goes first, so a plank filled twice does not stack two of them.
            factionHolder->removeChildByName("faction");
            factionHolder->addChildWithName(symbol, "faction");
        }
    }
    loadImage(loader, getChildByName("icon_holder"), d["image_filename"]);
    // The lock shows for the exact word "locked" and is hidden for any other value, a missing one
    // included. showRewards may have replaced the word with "unlocked" beforehand.
    setShown(getChildByName("locked"), d["locked"].stringValue() == "locked");
}

float XRReputationRewardPlank::getHeight() const { return kt::getBounds(const_cast<XRReputationRewardPlank*>(this)).rect().size.height; }

// ---- the screen ----------------------------------------------------------------------------------

XRReputationLayer::~XRReputationLayer() { stopCooldownTimer(); }

// The cooldown starts at zero because configureWithDictionary sets it only when the server reports
// a running timer.
bool XRReputationLayer::initWithDictionary(const Value& dictionary) {
    selectedFactionNum_ = 0;
    cooldownSecondsLeft_ = 0;
    cooldownSecondsMax_ = 0;
    return initWithLinkageAndDictionary("menu_reputation", dictionary);
}

// Maps each reply's name to the handler that takes it. The map is static because a reference to it
// is handed out.
const Value& XRReputationLayer::dataMap() const {
    static const Value map = Value::dictionary(
        {{"reputationData", "identifier:updateReputation:"}, {"pay_respect", "identifier:payRespectResult:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRReputationLayer::child(const std::string& path) const {
    return mV() ? clipOf(mV()->getChildByNameSequence(path)) : nullptr;
}

// Looks in the secondary menus first. The fallback to subnav_ matters during
// configureWithDictionary, which greys the button before the menus are set.
std::shared_ptr<KTMovieClip> XRReputationLayer::respectButton() const {
    if (auto menus = secondaryMenus().asArray())
        for (const Value& menu : *menus) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(menu.asObject());
            if (clip && clip->linkageName() == "subnav") return clipOf(clip->getChildByName("respect_btn"));
        }
    return subnav_ ? clipOf(subnav_->getChildByName("respect_btn")) : nullptr;
}

int XRReputationLayer::getDominantFaction(const Value& dictionaries) {
    int best = 0;
    int64_t bestPoints = number(dictionaries[kFactions[0].key]["points"]);
    for (int i = 1; i < 4; ++i) {
        const int64_t points = number(dictionaries[kFactions[i].key]["points"]);
        // Strictly greater, so a tie keeps the earlier faction: points of 50, 80, 80 and 10 give
        // faction 1.
        if (points > bestPoints) {
            best = i;
            bestPoints = points;
        }
    }
    return best;
}

Value XRReputationLayer::dictionaryWithDictionaryAndFaction(const Value& dictionaries, int faction) {
    const Value source = dictionaries[kFactions[faction].key];
    // A faction without a dictionary still gets one, holding just the display name, so the header
    // can always be filled.
    Value out = source.isDictionary() ? source.copy() : Value::dictionary();
    out.setObjectForKey(Value("text"), Value(text(kFactions[faction].nameKey, kFactions[faction].name)));
    return out;
}

void XRReputationLayer::fillHeader(const Value& dictionaries) {
    if (auto header = child("header"))
        header->populateWithDictionaryAndLoader(dictionaryWithDictionaryAndFaction(dictionaries, getDominantFaction(dictionaries)),
                                                sharedSelfAs<Object>());
}

void XRReputationLayer::configureWithDictionary(const Value& d) {
    XRLayerBase::configureWithDictionary(d);
    if (auto root = mV()) root->setPixelCorrection(false);
    fillHeader(d);
    const int dominant = getDominantFaction(d);
    // Research goes to the leading faction until a panel is opened; setReputationPanelForInfo then
    // sets the id again.
    demiPay_ = kFactions[dominant].demi;

    auto self = sharedSelfAs<Object>();
    subnav_ = clipOf(getAssetForLinkName("subnav"));
    if (auto button = subnav_ ? clipOf(subnav_->getChildByName("respect_btn")) : nullptr) {
        setText(button->getChildByNameSequence("btn|txt"), text("reputation_research_caps", "RESEARCH"));
        listen(button, self, "payRespect:params:");
    }
    const Value timer = d["timer"];
    if (KTConstants::parseServerBoolForKey(timer, "timer_set")) {
        // A cooldown may already be running when the screen opens. The seconds are only stored
        // here; the countdown starts in updateCooldownText, once a panel with a label for it
        // exists.
        setRespectButtonGrey(true);
        cooldownSecondsLeft_ = static_cast<int>(number(timer["time_left"]));
        cooldownSecondsMax_ = static_cast<int>(number(timer["time_max"]));
    }
    setSecondaryMenus(subnav_ ? Value::array({Value(ObjectPtr(subnav_))}) : Value::array());
    // The rest of the set-up waits for the clip to reach "checkpoint". The target is passed
    // weakly, so the pending callback does not keep the layer alive.
    if (auto root = mV()) root->addCallbackToFrameWithTargetSelectorAndParams(Value("checkpoint"), weakSelfAs<Object>(),
                                                                             "setDominantFaction:params:", d);
    // Must come before setHighestPrizeLevels, which reads the rewards out of params_.
    for (int i = 0; i < 4; ++i) params_[i] = d[kFactions[i].key];
    setHighestPrizeLevels();

    // The header's name and icon: the faction with the most points.
    int best = -1;
    int64_t bestPoints = -1;
    for (int i = 0; i < 4; ++i) {
        const int64_t points = number(params_[i]["points"]);
        // The first faction is always taken, so best is a valid index for params_ below even when
        // no faction has points.
        if (best < 0 || points > bestPoints) {
            best = i;
            bestPoints = points;
        }
    }
    if (auto header = child("header")) {
        setText(header->getChildByName("info_txt"), textOf(params_[best]["name"]));
        if (auto holder = clipOf(header->getChildByName("icon_holder")); holder && params_[best]["faction_icon"].isText())
            if (auto icon = getAssetForLinkName(params_[best]["faction_icon"].stringValue())) {
                holder->removeChildByName("faction");
                holder->addChildWithName(icon, "faction");
            }
    }
    if (auto shell = baseDelegate()) {
        shell->baseLayerSetTitleString(this, text("reputation_title", "RESEARCH LAB"));
        // Height 0 is a starting value; showRewards sets the real one when the first panel opens.
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
    }
}

void XRReputationLayer::setDominantFactionParams(const Value&, const Value& dictionaries) {
    auto self = sharedSelfAs<Object>();
    // Removed on its first call, so that passing "checkpoint" again neither wires the buttons
    // twice nor throws the player back to the leading faction.
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(Value("checkpoint"), this, "setDominantFaction:params:");
    // Each button carries its faction's dictionary, which reaches setReputationPanelForInfo as
    // info through the select handler.
    for (int i = 0; i < 4; ++i) listen(child(kFactions[i].button), self, kFactions[i].selectHandler, params_[i]);
    const int dominant = getDominantFaction(dictionaries);
    setReputationPanelForInfo(dominant, dictionaries[kFactions[dominant].key]);
}

void XRReputationLayer::select(int faction, const Value& params) {
    setReputationPanelForInfo(faction, params);
    sound(this, "click");
}

// Opens a faction's panel: switches the buttons, empties the holder, and builds the panel, its
// rewards and its cooldown anew. Faction numbers outside 0 to 3 are ignored.
void XRReputationLayer::setReputationPanelForInfo(int faction, const Value& info) {
    if (faction < 0 || faction > 3) return;
    const Faction& f = kFactions[faction];
    demiPay_ = f.demi;
    auto button = child(f.button);
    // The faction already open is left alone, so its panel and countdown are not rebuilt. A
    // missing button does not count as the same one, and its panel is still built.
    if (button && button == selectedFaction_.lock()) return;
    selectedFactionNum_ = faction;
    if (auto previous = selectedFaction_.lock()) {
        previous->gotoAndPlay(Value("off"));
        // The open faction's button takes no taps, so it must be enabled again when another one is
        // chosen.
        previous->setMouseEnabled(true);
    }
    // The running timer writes to a label in the old panel, so it stops before the holder is
    // emptied. cooldownSecondsLeft_ keeps the value of the last tick.
    stopCooldownTimer();
    auto holder = child("holder");
    if (holder) holder->removeAllChildren();
    selectedFaction_ = button;
    if (button) {
        button->gotoAndPlay(Value("on"));
        button->setMouseEnabled(false);
    }
    setSelectionZOrder();

    auto panel = clipOf(getAssetForLinkName(f.panel));
    if (panel) {
        setText(panel->getChildByName("description_txt"), text(f.storyKey, f.story));
        setText(panel->getChildByName("bonus_txt"), text(f.bonusKey, f.bonus));
        setText(panel->getChildByName("txt"), text(f.bonusHeaderKey, f.bonusHeader));
        panel->populateWithDictionaryAndLoader(info, sharedSelfAs<Object>());
    }
    // Uses demiPay_, set above, to find how far this faction's rewards are unlocked.
    showRewards(info["rewards"]);
    if (holder && panel) holder->addChildWithName(panel, "panel");
    // Comes after the panel is in the holder, because updateCooldownText finds it there by the
    // name "panel".
    updateCooldownText();
}

void XRReputationLayer::setSelectionZOrder() {
    static const std::pair<const char*, int> kOrder[] = {
        {"demi_cartel", 1}, {"demi_syndicate", 2}, {"demi_mafia", 3}, {"demi_street", 3}};
    auto selected = selectedFaction_.lock();
    for (const auto& [name, z] : kOrder) {
        auto button = child(name);
        // Reordering goes through the parent, so a button without one is skipped.
        if (!button || !button->parent()) continue;
        // The selected button gets 4, above the 1 to 3 of the table, so it is in front of its
        // neighbours.
        button->parent()->reorderChild(button.get(), button == selected ? 4 : z);
    }
}

// Finds each faction's last unlocked level, counting from the start of its ladder. All slots are
// cleared first, so a faction without rewards ends at 0.
void XRReputationLayer::setHighestPrizeLevels() {
    for (int64_t& level : maxPrizeLevels_) level = 0;
    for (int i = 0; i < 4; ++i) {
        int64_t& level = maxPrizeLevels_[kFactions[i].demi - 1];
        if (auto rewards = params_[i]["rewards"].asArray())
            for (const Value& reward : *rewards) {
                // The first reward that is not unlocked ends the count: levels 1 and 2 unlocked
                // and 3 locked give 2, whatever follows. This relies on the rewards being listed
                // in rising order.
                if (reward["locked"].stringValue() != "unlocked") break;
                level = number(reward["prize_level"]);
            }
    }
}

void XRReputationLayer::showRewards(const Value& rewards) {
    auto holder = child("holder");
    auto self = sharedSelfAs<Object>();
    size_t n = 0;
    if (auto list = rewards.asArray(); list && holder) {
        // demiPay_ is 0 before the screen is configured; the clamp keeps the index within 0 to 3.
        const int64_t unlockedUpTo = maxPrizeLevels_[std::clamp(demiPay_, 1, 4) - 1];
        float y = kFirstRewardY;
        for (const Value& reward : *list) {
            Value copy = reward.isDictionary() ? reward.copy() : Value::dictionary();
            // A prize won since the data arrived is still "locked" in the faction's stored
            // rewards, while maxPrizeLevels_ already includes it. With level 3 won, rewards 1 to 3
            // are shown unlocked.
            if (unlockedUpTo >= number(reward["prize_level"])) copy.setObjectForKey(Value("locked"), Value("unlocked"));
            auto row = clipOf(getAssetForLinkName("asset_plank"));
            if (!row) break;
            auto plank = clipOf(row->getChildByName("plank"));
            if (plank) {
                plank->populateWithDictionaryAndLoader(copy, self);
                listen(plank, self, "plankSelected:params:", copy);
            }
            // The negative x cancels the holder's own, so the rows line up with the holder's
            // parent. The y values run -115, -185, -255 and so on.
            row->setPosition({-holder->position().x, y});
            // identifierPayRespectResult finds a plank by this name when its prize is won.
            holder->addChildWithName(row, "asset_plank_" + textOf(reward["prize_level"]));
            y -= kRewardSpacing;
            ++n;
        }
    }
    // Three rewards give 70 * 4 + 45 = 325, less the holder's y. With no rewards, one spacing and
    // the 45 remain.
    if (auto shell = baseDelegate())
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(
            this, kRewardSpacing * static_cast<float>(n + 1) + 45 - (holder ? holder->position().y : 0), false);
}

// ---- cooldown ------------------------------------------------------------------------------------

void XRReputationLayer::stopCooldownTimer() {
    if (!cooldownTimer_) return;
    // The member is emptied before the timer is torn down, and the delegate is cleared first, so
    // destroying it calls nothing back on this layer.
    auto timer = std::move(cooldownTimer_);
    timer->setTimerDelegate(nullptr);
    timer->destroy();
}

// Replaces the running countdown with one on the open panel's label, starting from the stored
// seconds. Without a panel it returns before touching the timer.
void XRReputationLayer::updateCooldownText() {
    auto holder = child("holder");
    auto panel = holder ? clipOf(holder->getChildByName("panel")) : nullptr;
    if (!panel) return;
    stopCooldownTimer();
    auto cooldown = clipOf(panel->getChildByName("cooldown"));
    if (cooldownSecondsLeft_ <= 0) {
        setShown(cooldown, false);
        return;
    }
    setShown(cooldown, true);
    auto label = cooldown ? labelOf(cooldown->getChildByName("limit_txt")) : nullptr;
    if (!label) return;
    // A reply without the full length counts from what is left.
    cooldownTimer_ = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(
        label, this, cooldownSecondsLeft_, std::max(cooldownSecondsMax_, cooldownSecondsLeft_), 1.0);
    cooldownTimer_->start();
}

void XRReputationLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                        double) {
    // Each tick stores the time left, so the next panel opened goes on from here. Fractions of a
    // second are dropped.
    cooldownSecondsLeft_ = static_cast<int>(remaining);
    if (label)
        label->setString(format("reputation_time_format", "%1$@",
                                {Value(KTConstants::returnFormattedTime(std::max(0.0, remaining)))}));
}

void XRReputationLayer::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) {
    cooldownSecondsLeft_ = 0;
    if (label) label->setString("");
    // Ends the cooldown for the button as well. After a "pay_respect" reply the scheduled restore
    // does the same, and doing it twice changes nothing.
    respectButtonTimeOutCallBack();
}

void XRReputationLayer::setRespectButtonGrey(bool grey) { setGrey(respectButton(), grey); }

void XRReputationLayer::respectButtonTimeOutCallBack() { setRespectButtonGrey(false); }

// ---- taps and replies ----------------------------------------------------------------------------

void XRReputationLayer::plankSelectedParams(const Value&, const Value& params) {
    askScene(this, "XRPurchaseItemExpandedLayer", params);
    sound(this, "click");
}

void XRReputationLayer::payRespectParams(const Value&, const Value&) {
    // The faction is sent by the server's id, as text, not by its position in kFactions.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("pay_respect"), Value::dictionary({{"demi", std::to_string(demiPay_)}}));
    sound(this, "click");
}

// Refreshes the header alone; params_ and the open panel keep what they show.
void XRReputationLayer::identifierUpdateReputation(const Value&, const Value& dictionaries) { fillHeader(dictionaries); }

void XRReputationLayer::identifierPayRespectResult(const Value&, const Value& r) {
    if (KTConstants::parseServerBoolForKey(r, "timer_set")) {
        // Drops the earlier restore first, or it would enable the button in the middle of the new
        // cooldown.
        unschedule(kRestoreKey);
        setRespectButtonGrey(true);
        // The weak pointer lets the layer go away while the restore is pending; the call then does
        // nothing.
        scheduleOnce(kRestoreKey, [weak = weakSelfAs<XRReputationLayer>()](float) {
            if (auto self = weak.lock()) self->respectButtonTimeOutCallBack();
        }, static_cast<float>(r["time_left"].doubleValue()));
        cooldownSecondsLeft_ = static_cast<int>(number(r["time_left"]));
        cooldownSecondsMax_ = static_cast<int>(number(r["time_max"]));
        // Needs the new seconds stored above, as it builds the countdown from them.
        updateCooldownText();
    }
    auto holder = child("holder");
    if (holder)
        setText(holder->getChildByNameSequence("panel|info_txt"),
                format("reputation_points_format", "%1$@ POINTS", {Value(textOf(r["new_cur_points"]))}));
    const int index = std::clamp(demiPay_, 1, 4) - 1;
    if (KTConstants::parseServerBoolForKey(r, "prize_awarded")) {
        const Value level = r["award"]["prize_level"];
        // Recorded even when the plank is not on screen, so showRewards unlocks it when this
        // faction's panel is next built.
        maxPrizeLevels_[index] = number(level);
        if (auto plank = holder ? clipOf(holder->getChildByNameSequence("asset_plank_" + textOf(level) + "|plank")) : nullptr) {
            setShown(plank->getChildByName("locked"), false);
            plank->setMouseEnabled(true);
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (kFactions[i].demi != demiPay_) continue;
        // The stored points must follow the reply, or reopening this faction would fill its panel
        // with the old number.
        Value updated = params_[i].isDictionary() ? params_[i].copy() : Value::dictionary();
        updated.setObjectForKey(Value("points"), r["new_cur_points"]);
        params_[i] = updated;
        // The tap passes on the dictionary given to listen, so the button is wired again with the
        // updated one.
        listen(child(kFactions[i].button), sharedSelfAs<Object>(), kFactions[i].selectHandler, updated);
    }
}

void XRReputationLayer::onExit() {
    // The timer holds this layer as its delegate, so it must not run on after the screen is left.
    stopCooldownTimer();
    // With the selection forgotten, setReputationPanelForInfo will build the same faction's panel
    // again instead of returning early.
    selectedFaction_.reset();
    XRLayerBase::onExit();
}
