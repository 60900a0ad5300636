/*
 * Shows four research branches one at a time and sends a research for the branch in view. The
 * server's reply is kept in serverDictionary_, and setFactionInfo redraws the texts, icons and
 * reward rows from it, so a change to the data or to selectedFaction_ has to be followed by that
 * call. A research reply is first merged into the dictionary, then starts the cooldown display and
 * greys the button. The label timer and a scheduled callback both lead back to the same restore
 * method. A flag carries the finished research over to the next focus gain, where the branch's
 * front clip plays.
 */
#include "game/heroes/XRResearchLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/util/KTConstants.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Handlers.h"

// The strings passed to listen and returned by dataMap are these selectors, so renaming one means
// changing it in both places.
XR_HANDLERS(XRResearchLayer, XR_HANDLER("clickNextFaction", clickNextFaction),
            XR_HANDLER("nextFactionClick:params:", nextFactionClickParams),
            XR_HANDLER("performResearch:withParams:", performResearchWithParams),
            XR_HANDLER("plankSelected:params:", plankSelectedParams),
            XR_HANDLER("identifier:updateResearch:", identifierUpdateResearch),
            XR_HANDLER("identifier:performResearchResult:", identifierPerformResearchResult),
            XR_HANDLER("researchButtonTimeOutCallBack:", researchButtonTimeOutCallBack));

using namespace heroes;

namespace {
// Scheduling and unscheduling share this key, which lets a new cooldown replace the pending
// restore of an older one.
constexpr const char* kRestoreKey = "researchButtonTimeOutCallBack";
// The numbers index kFactions, where bio is row 2 and support row 3. The order matters for ties,
// because a later branch has to have strictly more points to win.
constexpr int kDominantOrder[] = {0, 1, 3, 2};  // combat, arcane, support, bio
}  // namespace

// The row number is the value of selectedFaction_, and next and previous walk the rows in this
// order. The key finds the branch in the server dictionary and also forms the name of its front
// clip. The demi code is separate from the row number: combat is row 0 but sends 2.
const XRResearchLayer::Faction XRResearchLayer::kFactions[4] = {
    {"combat", 2, "reputation_faction_name_1", "Combat Research", "reputation_one_attack", "+1 Attack",
     "reputation_story_1", "Our soldiers test every blade and barrel until it breaks, then build a better one.",
     "reputation_quote_1", "\"Strike first, strike hard.\"", "forward_4", "reverse_4"},
    {"arcane", 1, "reputation_faction_name_3", "Arcane Research", "reputation_one_energy", "+1 Energy",
     "reputation_story_3", "Old relics hum with a power nobody understands yet. The lab means to change that.",
     "reputation_quote_3", "\"What is hidden wants to be found.\"", "forward_1", "reverse_3"},
    {"bio", 3, "reputation_faction_name_2", "Bio Research", "reputation_one_stamina", "+1 Stamina",
     "reputation_story_2", "Serums, grafts and field medicine keep our people standing longer than the enemy.",
     "reputation_quote_2", "\"Endure, adapt, outlast.\"", "forward_2", "reverse_2"},
    {"support", 4, "reputation_faction_name_4", "Support Research", "reputation_one_defense", "+1 Defense",
     "reputation_story_4", "Shields, armour plating and better bunkers: nobody wins a fight they do not survive.",
     "reputation_quote_4", "\"A wall is a weapon too.\"", "forward_3", "reverse_1"},
};

// ---- reward row ----------------------------------------------------------------------------------

void XRResearchRewardPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    loadImage(loader, getChildByName("image_holder"), d["image_filename"]);
    loadImage(loader, getChildByName("icon_holder"), d["faction_icon"]);
    setText(getChildByName("name_txt"), textOf(d["name"]));
    setText(getChildByName("requires_txt"), text("research_requires", "Requires"));
    setText(getChildByName("amount_txt"), textOf(d["info"]));
    setText(getChildByName("acquired_txt"), text("research_acquired", "Acquired"));
    // A missing or different value counts as unlocked. This pairs with the text "unlocked" that
    // the research merge writes into a reward.
    const bool locked = d["locked"].isText() && d["locked"].stringValue() == "locked";
    setGrayscale(locked);
    setShown(getChildByName("icon_locked"), locked);
    // The two captions exclude each other: an acquired reward shows "Acquired" and hides
    // "Requires".
    const bool acquired = KTConstants::parseServerBoolForKey(d, "acquired");
    setShown(getChildByName("acquired_txt"), acquired);
    setShown(getChildByName("requires_txt"), !acquired);
}

// ---- the lab -------------------------------------------------------------------------------------

XRResearchLayer::~XRResearchLayer() { stopTimer(); }

const Value& XRResearchLayer::dataMap() const {
    // Built once and kept for the life of the program, so the returned reference stays valid.
    static const Value map = Value::dictionary({{"researchData", "identifier:updateResearch:"},
                                                {"perform_research", "identifier:performResearchResult:"}});
    return map;
}

// A bar separates nested names, as in "research_header|title_txt". The result is null while the
// layer has no view, so callers pass it on or test it.
sg::NodePtr XRResearchLayer::node(const std::string& path) const {
    return mV() ? mV()->getChildByNameSequence(path) : nullptr;
}

std::shared_ptr<KTMovieClip> XRResearchLayer::child(const std::string& path) const { return clipOf(node(path)); }

// The button belongs to the subnav clip and not to the main view, so this gives null until
// configureWithDictionary has loaded subnav_.
std::shared_ptr<KTMovieClip> XRResearchLayer::researchButton() const {
    return subnav_ ? clipOf(subnav_->getChildByName("respect_btn")) : nullptr;
}

int XRResearchLayer::getDominantFaction(const Value& dictionary) {
    int best = kDominantOrder[0];
    int64_t bestPoints = number(dictionary[kFactions[best].key]["points"]);
    for (int i = 1; i < 4; ++i) {
        const int faction = kDominantOrder[i];
        const int64_t points = number(dictionary[kFactions[faction].key]["points"]);
        // With combat 10, arcane 10, support 12 and bio 12, arcane does not beat combat, support
        // replaces it, and bio does not beat support, so the result is 3.
        if (points > bestPoints) {
            best = faction;
            bestPoints = points;
        }
    }
    return best;
}

void XRResearchLayer::configureWithDictionary(const Value& dictionary) {
    auto shell = baseDelegate();
    if (shell) {
        shell->baseLayerSetTitleString(this, text("reputation_title", "RESEARCH LAB"));
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
    }
    // Anything but a dictionary becomes an empty one, so the lookups below work on a dictionary
    // even after a bad reply.
    serverDictionary_ = dictionary.isDictionary() ? dictionary : Value::dictionary();
    auto self = sharedSelfAs<XRResearchLayer>();
    // The clip is used in two ways: drags arrive through the swipe delegate, clicks through the
    // listener. onExit clears the delegate again.
    if (auto swipe = std::dynamic_pointer_cast<KTPanSwipeClip>(child("swipe_holder"))) {
        swipe->setSwipeDelegate(self);
        listen(swipe, self, "clickNextFaction");
    }
    // Loaded before the button is asked for, since researchButton looks inside this clip.
    subnav_ = clipOf(getAssetForLinkName("subnav"));
    if (auto button = researchButton()) {
        setButtonText(button, text("reputation_research_caps", "RESEARCH"));
        listen(button, self, "performResearch:withParams:");
    }
    const Value timer = serverDictionary_["timer"];
    if (KTConstants::parseServerBoolForKey(timer, "timer_set")) {
        // This runs before setSecondaryMenus, so on a new layer the button is reached through the
        // fallback at the end of setResearchButtonGrey.
        setResearchButtonGrey(true);
        cooldownSecondsLeft_ = static_cast<int>(number(timer["time_left"]));
        cooldownSecondsMax_ = static_cast<int>(number(timer["time_max"]));
    }
    setSecondaryMenus(subnav_ ? Value::array({Value(ObjectPtr(subnav_))}) : Value::array());
    // The branch has to be chosen before playForward, which takes its label from selectedFaction_.
    selectedFaction_ = getDominantFaction(serverDictionary_);
    playForward();
    setFactionInfo(selectedFaction_);
    // Needs the cooldown seconds read above, as they decide whether the story or the countdown is
    // shown.
    setupTimer();
    setText(node("timer_container|info_txt"), text("research_again_caps", "RESEARCH AGAIN:"));
    setText(node("arrows_clip|swipe_txt"), text("comm_change_caps", "CHANGE"));
    setText(node("rewards_title|rewards_txt"), text("research_rewards", "Research Rewards"));
}

// Taps and swipes test this first, so a turn in progress finishes before another one starts.
bool XRResearchLayer::subjectsPlaying() const {
    auto subjects = child("research_subjects");
    return subjects && subjects->playing();
}

void XRResearchLayer::playSubjects(const char* label) {
    // The scroll area goes back to the top with no height for the turn. The setFactionInfo call
    // that follows sets the height for the new branch's rows.
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
    if (auto subjects = child("research_subjects")) subjects->gotoAndPlay(Value(label));
}

// selectedFaction_ has already moved when this is called, so the label is that of the branch being
// turned to, here and in playReverse.
void XRResearchLayer::playForward() { playSubjects(kFactions[selectedFaction_].forwardLabel); }
void XRResearchLayer::playReverse() { playSubjects(kFactions[selectedFaction_].reverseLabel); }

void XRResearchLayer::setNextFaction() {
    // Wraps round at the end: from row 3 the next branch is row 0.
    selectedFaction_ = (selectedFaction_ + 1) % 4;
    playForward();
    setFactionInfo(selectedFaction_);
}

void XRResearchLayer::setPreviousFaction() {
    // Adding 3 modulo 4 is a step back that avoids a negative remainder: 2 becomes 5 % 4 = 1, and
    // 0 becomes 3.
    selectedFaction_ = (selectedFaction_ + 3) % 4;
    playReverse();
    setFactionInfo(selectedFaction_);
}

void XRResearchLayer::clickNextFaction() {
    if (!subjectsPlaying()) setNextFaction();
}

void XRResearchLayer::nextFactionClickParams(const Value&, const Value& data) {
    if (subjectsPlaying()) return;
    // The click's data is taken over just when nothing is stored yet; otherwise it would overwrite
    // points and unlocks merged since the last reply.
    if (!serverDictionary_.isDictionary() || serverDictionary_.count() == 0) serverDictionary_ = data;
    setNextFaction();
}

void XRResearchLayer::panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(float, float, float total, bool) {
    if (subjectsPlaying()) return;
    // A tiny movement counts as a tap and goes forward. So a total of 0.5 or 8 turns to the next
    // branch, -8 to the previous one, while 4, -4 and exactly 0 do nothing. The turn starts as
    // soon as a drag passes the limit, without waiting for the touch to end.
    if ((total != 0 && total > -1 && total < 1) || total > 6)
        setNextFaction();
    else if (total < -6)
        setPreviousFaction();
}

void XRResearchLayer::setFactionInfo(int faction) {
    const Faction& f = kFactions[faction];
    const Value data = serverDictionary_[f.key];
    // performResearchWithParams sends this code, so setting it here ties the request to the branch
    // being shown.
    demiPay_ = f.demi;
    auto self = sharedSelfAs<Object>();
    setText(node("currency_wrapper|amount_txt"), textOf(data["points"]));
    setText(node("info_txt_wrapper|info_txt"), text(f.storyKey, f.story));
    setText(node("info_txt_wrapper|info_txt_2"), text(f.quoteKey, f.quote));
    setText(node("research_header|title_txt"), text(f.nameKey, f.name));
    setText(node("research_header|info_txt_1"), text(f.bonusKey, f.bonus));
    setText(node("research_header|info_txt_2"), textOf(data["increment"]));
    setText(node("research_header|research_txt"), text("reputation_per_research", "per research"));
    setText(node("research_header|research_txt_2"), text("reputation_per_research", "per research"));
    for (const char* holder : {"currency_wrapper|icon_holder", "research_header|image_holder", "research_header|icon_holder_2"})
        loadImage(self, child(holder), data["faction_icon"]);
    loadImage(self, child("research_header|icon_holder_1"), data["stat_icon"]);

    auto list = child("list_holder");
    if (!list) return;
    // The rows are rebuilt from scratch, so the old ones have to go first or they would lie under
    // the new ones.
    list->removeAllChildren();
    size_t count = 0;
    if (auto rewards = data["rewards"].asArray()) {
        for (const Value& reward : *rewards) {
            auto row = clipOf(getAssetForLinkName("plank_reward"));
            // Without the row asset no further row can be built. The count then covers just the
            // rows that were added, and the height below still fits them.
            if (!row) break;
            auto plank = clipOf(row->getChildByName("plank"));
            if (plank) {
                plank->populateWithDictionaryAndLoader(reward, self);
                // The reward travels as the listener's parameter, which is how plankSelectedParams
                // learns which row was pressed.
                listen(plank, self, "plankSelected:params:", reward);
            }
            // Rows run downwards in negative y: the first stands at 15, the second at 15 - 75 =
            // -60, the third at -135.
            row->setPosition({plank ? plank->position().x : 0, kFirstRewardY - kRewardSpacing * static_cast<float>(count)});
            list->addChildWithName(row, "reward_plank_" + textOf(reward["prize_level"]));
            ++count;
        }
    }
    // The list's own y is subtracted because it is negative when the list hangs below the origin.
    // Four rows in a list at -200 give 4 * 75 + 60 + 200 = 560.
    if (auto shell = baseDelegate())
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(
            this, kRewardSpacing * static_cast<float>(count) + 60 - list->position().y, false);
}

// Sends the request and changes nothing in the stored data; points, button and cooldown wait for
// identifierPerformResearchResult.
void XRResearchLayer::performResearchWithParams(const Value&, const Value&) {
    if (auto f = factory())
        f->submitUserActionWithParams(Value("perform_research"),
                                      Value::dictionary({{"demi", std::to_string(demiPay_)}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
}

void XRResearchLayer::plankSelectedParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) {
        shell->baseLayerGetSceneInformationWithParams(this, Value("XRPurchaseItemExpandedLayer"), params);
        shell->baseLayerPlaySound(this, "click");
    }
}

// ---- cooldown ------------------------------------------------------------------------------------

void XRResearchLayer::stopTimer() {
    if (!cooldownTimer_) return;
    // The member is emptied before the timer is destroyed, so code reached from destroy finds no
    // current timer.
    auto timer = std::move(cooldownTimer_);
    timer->destroy();
}

void XRResearchLayer::setupTimer() {
    // A running timer is dropped first, so at most one counts down on the label.
    stopTimer();
    auto info = child("info_txt_wrapper");
    auto container = child("timer_container");
    // The story and the countdown take turns: with at least one second left the story is hidden,
    // otherwise the timer container is.
    if (cooldownSecondsLeft_ >= 1) {
        setShown(info, false);
        setShown(container, true);
        auto label = container ? std::dynamic_pointer_cast<KTLabel>(container->getChildByName("info_txt_2")) : nullptr;
        if (!label) return;
        // A reply without the full cooldown counts from what is left.
        cooldownTimer_ = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(
            label, this, cooldownSecondsLeft_, std::max(cooldownSecondsMax_, cooldownSecondsLeft_), 1.0);
        cooldownTimer_->start();
    } else {
        setShown(info, true);
        setShown(container, false);
    }
}

void XRResearchLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label, double remaining,
                                                                      double) {
    // Keeps the field in step with the label, so a later setupTimer goes on from the present
    // count. The fraction is cut off: 59.7 is stored as 59.
    cooldownSecondsLeft_ = static_cast<int>(remaining);
    if (label)
        label->setString(format("reputation_time_format", "%1$@",
                                {Value(KTConstants::returnFormattedTime(std::max(0.0, remaining)))}));
}

void XRResearchLayer::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) {
    cooldownSecondsLeft_ = 0;
    if (label) label->setString("");
    // The timer that called goes once this call has returned.
    auto finished = std::move(cooldownTimer_);
    // Stopped at once but destroyed later. The lambda's copy of the pointer keeps the timer alive
    // until then, while the emptied member keeps stopTimer away from it.
    if (finished) finished->stop();
    scheduleOnce("researchTimerDone", [weak = weakSelfAs<XRResearchLayer>(), finished](float) {
        if (finished) finished->destroy();
        // The layer may be gone by the time this runs, hence the weak reference. With the seconds
        // at 0, setupTimer brings the story back.
        if (auto self = weak.lock()) {
            self->setupTimer();
            self->researchButtonTimeOutCallBack();
        }
    }, 0);
}

void XRResearchLayer::setResearchButtonGrey(bool grey) {
    if (auto menus = secondaryMenus().asArray())
        for (const Value& menu : *menus) {
            auto clip = std::dynamic_pointer_cast<KTMovieClip>(menu.asObject());
            if (clip && clip->linkageName() == "subnav") setGrey(clip->getChildByName("respect_btn"), grey);
        }
    // Before the menus are declared the button is the screen's own.
    if (secondaryMenus().isNil() || secondaryMenus().count() == 0) setGrey(researchButton(), grey);
}

// Reached from the scheduled restore and from the end of the countdown; the later call just sets
// the same state again.
void XRResearchLayer::researchButtonTimeOutCallBack() { setResearchButtonGrey(false); }

// ---- research ------------------------------------------------------------------------------------

void XRResearchLayer::identifierPerformResearchResult(const Value&, const Value& data) {
    if (KTConstants::parseServerBoolForKey(data, "timer_set")) {
        // Without this, the restore of an earlier cooldown could bring the button back in the
        // middle of the new one.
        unschedule(kRestoreKey);
        setResearchButtonGrey(true);
        const double left = data["time_left"].doubleValue();
        scheduleOnce(kRestoreKey, [weak = weakSelfAs<XRResearchLayer>()](float) {
            if (auto self = weak.lock()) self->researchButtonTimeOutCallBack();
        }, static_cast<float>(left));
        cooldownSecondsLeft_ = static_cast<int>(number(data["time_left"]));
        cooldownSecondsMax_ = static_cast<int>(number(data["time_max"]));
        // The two fields above have to be set first, since setupTimer reads its times from them.
        setupTimer();
    }
    // The merge comes before the redraw because setFactionInfo reads the stored dictionary and not
    // this reply.
    modifyDictionaryFactionWithResearchDictionary(selectedFaction_, data);
    setFactionInfo(selectedFaction_);
    researchSuccessful_ = true;
}

void XRResearchLayer::modifyDictionaryFactionWithResearchDictionary(int faction, const Value& research) {
    const char* key = kFactions[faction].key;
    // Works inwards on copies of the branch, its reward list and the reward, then stores each back
    // into its parent. Leaving out one of those stores would lose the change. A branch not yet
    // known starts as an empty dictionary.
    Value entry = serverDictionary_[key].isDictionary() ? serverDictionary_[key].copy() : Value::dictionary();
    entry.setObjectForKey(Value("points"), research["new_cur_points"]);
    if (KTConstants::parseServerBoolForKey(research, "prize_awarded")) {
        // A level from the server outside the list unlocks nothing.
        const int64_t level = number(research["award"]["prize_level"]);
        const Value rewards = entry["rewards"];
        // The test for at least 1 comes before the cast, as a negative level would turn into a
        // huge unsigned number.
        if (rewards.isArray() && level >= 1 && static_cast<uint64_t>(level) <= rewards.count()) {
            Value list = rewards.copy();
            // Levels count from 1 and the list from 0, so prize level 3 changes the reward at
            // index 2.
            Value reward = list.at(static_cast<size_t>(level - 1)).copy();
            reward.setObjectForKey(Value("locked"), Value("unlocked"));
            list.asArray()->set(static_cast<size_t>(level - 1), reward);
            entry.setObjectForKey(Value("rewards"), list);
        }
    }
    Value next = serverDictionary_.isDictionary() ? serverDictionary_.copy() : Value::dictionary();
    next.setObjectForKey(Value(key), entry);
    serverDictionary_ = next;
}

void XRResearchLayer::gainingFocus() {
    XRLayerBase::gainingFocus();
    if (!researchSuccessful_) return;
    // For arcane the path is "research_subjects|arcane_front".
    if (auto front = child(std::string("research_subjects|") + kFactions[selectedFaction_].key + "_front"))
        front->gotoAndPlay(Value("activate"));
    // Cleared after use, so the animation plays once per research and not on each return to the
    // screen.
    researchSuccessful_ = false;
}

void XRResearchLayer::onExit() {
    if (auto swipe = std::dynamic_pointer_cast<KTPanSwipeClip>(child("swipe_holder"))) swipe->setSwipeDelegate(nullptr);
    // The timer was given this layer as a plain pointer, so it has to end before the layer does.
    // The destructor makes the same call for a layer that never gets here.
    stopTimer();
    XRLayerBase::onExit();
}
