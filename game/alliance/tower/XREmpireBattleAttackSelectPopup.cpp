/*
 * Lets the player choose one attack from up to three option groups and sends the choice with its
 * target. configureWithDictionary builds one row per group that has options, and showOption fills
 * a row and records in buttonParams_ what its button would send. A press on that button reads
 * buttonParams_ back, while an arrow or swipe plays the row's exit animation and swaps the option
 * at a checkpoint frame. Alongside this, setStatus and the recharge timer keep the token count in
 * tokens_ and the header in step.
 */
#include "game/alliance/tower/XREmpireBattleAttackSelectPopup.h"

#include <cctype>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XREmpireBattleAttackSelectPopup, XR_HANDLER("pressAttack:withParams:", pressAttackWithParams),
            XR_HANDLER("pressChangeAttack:withParams:", pressChangeAttackWithParams),
            XR_HANDLER("attackCheckPoint:withParams:", attackCheckPointWithParams), XR_HANDLER("pressClose", pressClose));

using namespace war;

namespace {

long long integer(const Value& v) { return static_cast<long long>(v.longValue()); }

// A missing group, or one that is not an array, becomes an empty array, so callers need only test
// count().
Value optionsOf(const Value& attacks, const char* key) { return attacks[key].isArray() ? attacks[key] : Value::array(); }

}  // namespace

// ---- row and header -----------------------------------------------------------------------------

void XREmpireBattleAttackPlank::populateWithDictionaryAndLoader(const Value& option, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(option, loader);
    setTextLabel(name_txt(), textOf(option["name"]));
    setTextLabel(cost_txt(), format("battle_cost", "Cost: %1$@ Tokens", {Value(textOf(option["cost"]))}));
    if (auto holder = icon_holder(); holder && !textOf(option["icon"]).empty()) {
        // A row's plank is filled again each time the player browses, so the previous icon is
        // cleared before the next one is loaded.
        heroes::empty(holder);
        heroes::loadImage(loader, holder, option["icon"]);
    }
}

std::string XREmpireBattleAttackSelectPopupHeader::iconSymbol(const std::string& cls) {
    return stringWithFormat("icon_%@", Value(cls == "heavy_weapons" ? std::string("heavy") : cls));
}

std::string XREmpireBattleAttackSelectPopupHeader::className(const std::string& cls) {
    if (cls == "heavy_weapons") return text("heavy_weapons", "Heavy Weapons");
    return XRViewData::capitalized(cls);
}

void XREmpireBattleAttackSelectPopupHeader::populateWithDictionaryAndLoader(const Value& s, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(s, loader);
    const std::string cls = textOf(s["class"]);
    setTextLabel(name_txt(), className(cls));
    setTokensAndTokensMax(s["tokens"], s["max_tokens"]);
    auto holder = icon_holder();
    if (!holder) return;
    // The holder is emptied before the lookup, so a class with no matching asset shows no icon
    // rather than the previous one.
    holder->removeAllChildren();
    auto* layer = heroes::layerOf(loader);
    if (auto icon = layer ? layer->getAssetForLinkName(iconSymbol(cls)) : nullptr) holder->addChildWithName(icon, "icon");
}

// Kept apart from the full populate so that a recharged token can refresh the count without
// reloading name and icon.
void XREmpireBattleAttackSelectPopupHeader::setTokensAndTokensMax(const Value& tokens, const Value& maximum) {
    setTextLabel(info_txt_1(), format("battle_tokens", "TOKENS: %1$@/%2$@", {Value(textOf(tokens)), Value(textOf(maximum))}));
}

// ---- popup --------------------------------------------------------------------------------------

const std::array<const char*, 3>& XREmpireBattleAttackSelectPopup::keyList() {
    // The position here is the group index used throughout the popup. The same strings name the
    // groups in the attacks dictionary, the entries of buttonParams_ and the row clips, so all of
    // these must agree.
    static const std::array<const char*, 3> keys{"attacks_1", "attacks_2", "attacks_3"};
    return keys;
}

XREmpireBattleAttackSelectPopup::~XREmpireBattleAttackSelectPopup() {
    // The timers were given this popup as their delegate, so the current and the retired ones are
    // stopped before it goes away.
    if (rechargeTimer_) rechargeTimer_->stop();
    for (const auto& t : retired_) t->stop();
}

void XREmpireBattleAttackSelectPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto ui = userInterface();
    if (!ui) return;
    auto self = shared_from_this();
    setStatus(d["player_status"]);
    // The request that delivered the options decides the mode: kOptionsRequest means an attack on
    // a player, anything else an attack on the building. It sets both the action sent later and
    // the fallback target.
    const bool player = textOf(d["original_identifier"]) == kOptionsRequest;
    actionIdentifier_ = player ? XREmpireBattleTowerWarLayer::kPlayerAttack : XREmpireBattleTowerWarLayer::kBuildingAttack;
    // The options do not always name the target: the tower screen's selected
    // player, or its building, then stands in.
    targetID_ = d["target_id"];
    if (targetID_.isNil())
        if (auto tower = XREmpireBattleTowerWarLayer::shownTowerView())
            targetID_ = player ? tower->currentPlayer()["player_id"] : tower->dataDictionary()["building"]["formation_id"];
    attackList_ = d["attacks"].isDictionary() ? d["attacks"] : Value::dictionary();
    empireID_ = d["empire_id"];
    if (auto header = ui->header()) listen(header->close_btn(), self, "pressClose");

    // Every key starts with an empty dictionary, so a group without options has no skill_id and
    // cannot be sent.
    buttonParams_ = Value::dictionary();
    Planks rows;
    float y = 0;
    for (int k = 0; k < 3; ++k) {
        const char* key = keyList()[static_cast<size_t>(k)];
        buttonParams_.setObjectForKey(Value(key), Value::dictionary());
        const Value options = optionsOf(attackList_, key);
        // An empty group is skipped before y moves, so no gap is left: with only the first and
        // third groups filled, their rows sit at 0 and -74.
        if (options.count() == 0) continue;
        // The index from an earlier configure is the default. If several options are marked
        // selected the last one wins: marks on 0 and 2 give 2.
        int shown = currentList_[static_cast<size_t>(k)];
        for (size_t i = 0; i < options.count(); ++i)
            if (options.at(i)["selected"].boolValue()) shown = static_cast<int>(i);
        currentList_[static_cast<size_t>(k)] = shown;
        auto row = clipOf(getAssetForLinkName("plank_attack"));
        if (!row) continue;
        // The browsing handlers find the row again by this name.
        row->setInstanceName(key);
        row->setPosition({0, y});
        showOption(row, k, shown);
        auto plank = std::dynamic_pointer_cast<XREmpireBattleAttackPlank>(row->getChildByName("plank"));
        if (plank) {
            // The listener sits on the holder and carries only the group key. Browsing can then
            // replace the button inside and its parameters without registering a new listener.
            listen(plank->button_holder(), self, "pressAttack:withParams:", Value::dictionary({{"key", key}}));
            const bool browse = options.count() >= 2;
            setShown(plank->arrow_left(), browse);
            setShown(plank->arrow_right(), browse);
            if (browse) {
                // "dir" is the step through the options, 1 for the next and -1 for the previous;
                // "type" is the group index 0 to 2, not the attack type.
                const Value left = Value::dictionary({{"dir", 1}, {"type", k}}), right = Value::dictionary({{"dir", -1}, {"type", k}});
                listen(plank->arrow_left(), self, "pressChangeAttack:withParams:", left);
                listen(plank->arrow_right(), self, "pressChangeAttack:withParams:", right);
                if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(plank->bg())) {
                    swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, self, "pressChangeAttack:withParams:", left);
                    swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Right, self, "pressChangeAttack:withParams:", right);
                }
            }
        }
        rows.push_back(row);
        y -= kRowHeight;
    }
    animatePlanksWithHolderOnTimeline(rows, ui->holder(), mV().get());
}

void XREmpireBattleAttackSelectPopup::showOption(const std::shared_ptr<KTMovieClip>& row, int group, int index) {
    const char* key = keyList()[static_cast<size_t>(group)];
    const Value options = optionsOf(attackList_, key);
    // An index outside the group leaves the row and its button parameters untouched.
    if (index < 0 || static_cast<size_t>(index) >= options.count()) return;
    const Value option = options.at(static_cast<size_t>(index));
    auto plank = std::dynamic_pointer_cast<XREmpireBattleAttackPlank>(row ? row->getChildByName("plank") : nullptr);
    if (!plank) return;
    plank->populateWithDictionaryAndLoader(option, shared_from_this());
    auto holder = plank->button_holder();
    if (holder) {
        // The holder outlives the option shown in it, so the old button is removed first or the
        // two would overlap.
        holder->removeChildByName("attack_btn");
        if (auto button = clipOf(getAssetForLinkName(textOf(option["type"]) == "Execution" ? "red_button" : "blue_button"))) {
            setTextLabel(button->getChildByName("button"), textOf(option["button_name"]));
            holder->addChildWithName(button, "attack_btn");
        }
    }
    const bool disabled = option["disabled"].boolValue();
    buttonParams_.setObjectForKey(Value(key), disabled ? Value::dictionary()
                                                       : Value::dictionary({{"type", option["type"]}, {"skill_id", option["skill_id"]}}));
    // Both states are set on every call, because the same holder may go from a disabled option to
    // an enabled one and back.
    setGrey(holder, disabled);
    setTouchable(holder, !disabled);
}

void XREmpireBattleAttackSelectPopup::onExit() {
    // Must precede the loop, so that the running timer is retired and then destroyed with the
    // others.
    stopTimer();
    for (const auto& t : retired_) t->destroy();
    retired_.clear();
    XRPopupBase::onExit();
}

void XREmpireBattleAttackSelectPopup::pressAttackWithParams(const Value&, const Value& params) {
    const std::string key = textOf(params["key"]);
    // Groups are sent counting from 1, which leaves 0 to mean an unknown key: "attacks_2" gives 2.
    long long group = 0;
    for (size_t i = 0; i < keyList().size(); ++i)
        if (key == keyList()[i]) group = static_cast<long long>(i) + 1;
    const Value chosen = buttonParams_[key];
    // A disabled option leaves no parameters: nothing to send.
    if (group == 0 || !chosen.hasKey("skill_id") || targetID_.isNil()) return;
    submit(this, actionIdentifier_,
           Value::dictionary({{"skill_id", chosen["skill_id"]}, {"attack_type", chosen["type"]}, {"target_id", targetID_},
                              {"empire_building_id", empireID_}, {"from_option_group", group}}));
    if (textOf(chosen["type"]) == "Execution") click(this);
    else sound(this, "gunshot");
    // The popup closes straight after submitting and does not wait here for a reply.
    if (auto d = baseDelegate()) d->basePopupClose(this);
}

// Only starts the change: the row plays its exit, and attackCheckPointWithParams swaps the option
// when the checkpoint frame is reached.
void XREmpireBattleAttackSelectPopup::pressChangeAttackWithParams(const Value&, const Value& params) {
    sound(this, "UI_window_slides_down");
    const long long k = integer(params["type"]);
    if (k < 0 || k > 2) return;
    auto ui = userInterface();
    auto row = ui && ui->holder() ? clipOf(ui->holder()->findChildByName(keyList()[static_cast<size_t>(k)])) : nullptr;
    if (!row) return;
    const bool right = params["dir"].doubleValue() < 0;
    // Registered before the row starts to play, so the checkpoint cannot pass unnoticed. The
    // params go along, since the handler needs the same group and direction.
    row->addCallbackToFrameWithTargetSelectorAndParams(Value(right ? "checkpoint_right" : "checkpoint_left"), weakSelf(),
                                                       "attackCheckPoint:withParams:", params);
    row->gotoAndPlay(Value(right ? "exit_right" : "exit_left"));
}

void XREmpireBattleAttackSelectPopup::attackCheckPointWithParams(const Value&, const Value& params) {
    const long long k = integer(params["type"]);
    if (k < 0 || k > 2) return;
    auto ui = userInterface();
    auto row = ui && ui->holder() ? clipOf(ui->holder()->findChildByName(keyList()[static_cast<size_t>(k)])) : nullptr;
    if (!row) return;
    const bool right = params["dir"].doubleValue() < 0;
    // Each press adds the callback again, so it is taken off once it has fired; otherwise one pass
    // over the checkpoint could step several options.
    row->removeCallbackFromFrameWithTargetAndSelector(Value(right ? "checkpoint_right" : "checkpoint_left"), this,
                                                      "attackCheckPoint:withParams:");
    const int count = static_cast<int>(optionsOf(attackList_, keyList()[static_cast<size_t>(k)]).count());
    if (count == 0) return;
    // The index wraps at both ends. With three options, a step of 1 from index 2 gives 3 and
    // becomes 0; a step of -1 from 0 gives -1 and becomes 2.
    int n = currentList_[static_cast<size_t>(k)] + static_cast<int>(integer(params["dir"]));
    if (n > count - 1) n = 0;
    if (n < 0) n = count - 1;
    currentList_[static_cast<size_t>(k)] = n;
    showOption(row, static_cast<int>(k), n);
    // Lets the animation run on from the checkpoint, now with the new option in the row.
    row->play();
}

void XREmpireBattleAttackSelectPopup::pressClose() {
    sound(this, "cancel_and_back_button_press");
    auto root = mV();
    // Frames count from 0, so the last one is frameCount() - 1: a root of 30 frames ends at 29.
    // Without a root, frame 0 is passed.
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(root ? root->frameCount() - 1 : 0));
}

// ---- tokens -------------------------------------------------------------------------------------

void XREmpireBattleAttackSelectPopup::stopTimer() { tower::retireTimer(rechargeTimer_, retired_); }

// The timestamp is the start of the current recharge, and tokens_.duration must already be set.
// Without a countdown label no timer is started.
void XREmpireBattleAttackSelectPopup::startTimer(double timestamp) {
    auto ui = userInterface();
    auto label = ui && ui->header() ? textLabelOf(ui->header()->info_txt_2()) : nullptr;
    if (!label) return;
    setShown(ui->header()->info_txt_2(), true);
    rechargeTimer_ = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(label, this, timestamp, tokens_.duration, 1.0);
    rechargeTimer_->start();
}

void XREmpireBattleAttackSelectPopup::setStatus(const Value& s) {
    auto ui = userInterface();
    auto header = ui ? ui->header() : nullptr;
    // Comes first because both full() and startTimer read tokens_, which this call is given to
    // update.
    const double start = tower::takeTokenStatus(s, header.get(), shared_from_this(), tokens_, rechargeTimer_, retired_);
    // Tokens recharge only below the cap.
    if (tokens_.full()) {
        if (header) setShown(header->info_txt_2(), false);
        return;
    }
    startTimer(start);
}

void XREmpireBattleAttackSelectPopup::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel* label,
                                                                                       double remaining, double) {
    // Ticks from a timer that has been replaced are ignored, so only the current one writes to the
    // label.
    if (!timer || !label || timer != rechargeTimer_.get()) return;
    setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()),
            stringWithFormat("(%@)", Value(KTConstants::returnFormattedTimeMSS(remaining))));
}

void XREmpireBattleAttackSelectPopup::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    if (!timer || timer != rechargeTimer_.get()) return;
    // stopTimer gives up rechargeTimer_, so this reference keeps the timer alive until its own
    // callback has returned.
    const auto keep = timer->shared_from_this();
    stopTimer();
    // The count is advanced locally, one token per finished countdown. At 3 of 5 it becomes 4 and
    // a new countdown starts from now; at 4 of 5 it becomes 5 and the countdown is hidden.
    ++tokens_.tokens;
    auto ui = userInterface();
    auto header = ui ? ui->header() : nullptr;
    if (header) header->setTokensAndTokensMax(Value(tokens_.tokens), Value(tokens_.maximum));
    if (tokens_.full()) {
        if (header) setShown(header->info_txt_2(), false);
        return;
    }
    startTimer(secondsSince1970());
}
