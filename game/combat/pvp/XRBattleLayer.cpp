/*
 * Runs the fight screen: it fills the two sides' cards, sends attacks and turns each reply into
 * new health, a token count and a result card. Replies arrive through dataMap; an attack already
 * made on opening is held back until the root clip reaches its animation_done frame. One result
 * card is current, named by currentResultName_, and at most one more waits in waitingCard_ for it
 * to make room. A card passes through addBattleResult, senderFinallyAddChild, sendOff and
 * removeBattleResult, driven by touches, a timer and labelled frames. The tap prompt is taken off
 * when a card comes in.
 */
#include "game/combat/pvp/XRBattleLayer.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/combat/pvp/XRPvpSupport.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// Clicks, replies and frame callbacks reach the screen through these selectors, so the strings
// used further down have to match them. battlePopupTimedTransition isn't among them because the
// timer calls it on the card.
XR_HANDLERS(XRBattleLayer, XR_HANDLER("attackClick:params:", attackClickParams),
            XR_HANDLER("runClick:params:", runClickParams), XR_HANDLER("profileLookup:params:", profileLookupParams),
            XR_HANDLER("battleInfo:params:", battleInfoParams),
            XR_HANDLER("identifier:attackReceived:", identifierAttackReceived),
            XR_HANDLER("identifier:updateHealth:", identifierUpdateHealth),
            XR_HANDLER("identifier:levelUp:", identifierLevelUp),
            XR_HANDLER("identifier:tokensRecharged:", identifierTokensRecharged),
            XR_HANDLER("initialAttackPopup:withParams:", initialAttackPopupWithParams),
            XR_HANDLER("sender:finallyAddChild:", senderFinallyAddChild),
            XR_HANDLER("removeBattleResult:", removeBattleResult),
            XR_HANDLER("battlePopupTouched:", battlePopupTouchedByName));

using namespace pvp;

namespace {

// A method of the card, not of this screen. The timer is set and cancelled with the card as its
// target, so one card's can be stopped without touching another's.
constexpr const char* kTimedLeave = "battlePopupTimedTransition";

// A value that is null counts as missing.
Value present(const Value& v) { return v.isNil() ? Value() : v; }

// Gives null for a value that holds some other object, so callers check the result instead of the
// type.
std::shared_ptr<XRBattlePopupInterface> cardIn(const Value& v) {
    return std::dynamic_pointer_cast<XRBattlePopupInterface>(v.asObject());
}

}  // namespace

std::string XRInvadeLayer::title() const { return text("battle_invade_title", "WAR"); }
std::string XRInvadeLayer::tapToAttackText() const { return text("boss_tap_to_attack_caps", "TAP TO ATTACK"); }
std::string XRDuelLayer::title() const { return text("battle_duel_title", "DUEL"); }
std::string XRDuelLayer::tapToAttackText() const { return text("boss_tap_to_attack_caps", "TAP TO ATTACK"); }

bool XRBattleLayer::initWithDictionary(const Value& dictionary) {
    const std::string linkage = rootLinkage(dictionary["is_arena"].boolValue());
    // Without a linkage there is no root clip to build from, so initialisation fails here.
    if (linkage.empty()) return false;
    return initWithLinkageAndDictionary(linkage, dictionary);
}

const Value& XRBattleLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"battle_attack", "identifier:attackReceived:"},
        {"heal_player", "identifier:updateHealth:"},
        {"XRLevelUpPopup", "identifier:levelUp:"},
        {"recharge_tokens", "identifier:tokensRecharged:"},
    });
    return map;
}

void XRBattleLayer::configureWithDictionary(const Value& d) {
    auto root = battleInterface();
    if (!root) return;
    auto self = shared_from_this();

    // The background: the arena's picture, or the kind's own.
    std::shared_ptr<KTMovieClip> background;
    if (!d["bg"].isNil()) {
        background = clipOf(getAssetForLinkName("bg_arena"));
        if (background) heroes::loadImage(self, background->getChildByName("icon_holder"), d["bg"]);
    } else {
        background = clipOf(getAssetForLinkName(bgName()));
    }
    root->removeChildByName("background");
    if (background) root->addChildWithNameZ(background, "background", 0);

    setTitle(this, title());
    if (auto vs = root->vs()) {
        setText(vs->getChildByName("versus_txt"), text("comm_vs", "VS"));
        setText(optionalAt(vs.get(), "duel_txt"), text("battle_duel_title", "DUEL"));
        setText(optionalAt(vs.get(), "war_txt"), text("battle_invade_title", "WAR"));
    }

    for (const char* side : {"player_1", "player_2"}) {
        auto card = std::dynamic_pointer_cast<XRBattlePlayer>(root->getChildByName(side));
        if (!card) continue;
        // The card reports equipment taps to its delegate, which is how they reach
        // battlePlayerShowAssetPopupWithParams.
        card->setMovieClipDelegate(self);
        card->configureWithDictionaryAndLoader(d[side], self);
        // The listener carries the side's whole dictionary, and profileLookupParams picks the id
        // out of it.
        listen(card->profile_listener(), self, "profileLookup:params:", d[side]);
    }

    updateBattleTokens(d);
    const Value results = d["attack_results"];
    // The attack button and the tap region both send this, so it has to be built before either is
    // connected. present() turns a null into a missing value. The arena flag is read from the
    // opening attack's results, so without those it is absent.
    attackParams_ = Value::dictionaryUntilAbsent({
        {"opponent_id", present(d["player_2"]["self"]["player_id"])},
        {"duel", Value(duelValue())},
        {"arena", present(results["is_arena"])},
    });

    // The height below is read from the bounds, so they are brought up to date first, with the
    // background and the filled cards in place.
    kt::updateBoundsFromChildren(root.get());
    setScrollHeight(this, shell::boundsHeight(root.get()) + kHeightPadding, true);

    subnav_ = clipOf(getAssetForLinkName("subnav"));
    if (subnav_) {
        setButtonText(subnav_->getChildByName("attack_btn"), text("comm_attack_caps", "ATTACK"));
        setText(subnav_->getChildByNameSequence("run_btn|txt"), text("battle_run", "RUN"));
        listen(subnav_->getChildByName("attack_btn"), self, "attackClick:params:", attackParams_);
        listen(subnav_->getChildByName("run_btn"), self, "runClick:params:");
        // The screen keeps its bar, so the shell shows it again whenever the screen is on top.
        setSecondaryMenus(Value::array({Value(ObjectPtr(subnav_))}));
    }

    // Only prepared here: removeBattleResult puts it on screen once a card has left, and the
    // member keeps it alive while it is off.
    tapToAttack_ = clipOf(getAssetForLinkName(tapToAttackLinkage()));
    if (tapToAttack_) {
        setText(tapToAttack_->getChildByNameSequence("tap_txt|attack_txt"), tapToAttackText());
        tapToAttack_->setInstanceName(kPromptName);
    }

    listen(root->tap_region(), self, "attackClick:params:", attackParams_);
    // With an opening attack to show, the tap region is dead until the animation_done frame, where
    // initialAttackPopupWithParams turns it on again. Otherwise taps count at once.
    if (results.isDictionary()) {
        setTouchable(root->tap_region(), false);
        root->addCallbackToFrameWithTargetSelectorAndParams(
            Value("animation_done"), weakSelf(), "initialAttackPopup:withParams:",
            Value::dictionary({{"initial_attack_results", results}, {"attack_params", attackParams_}}));
    }
    sound(this, "pvp_enter");
}

void XRBattleLayer::losingFocus() {
    // The result timers are aimed at the cards, so cancelling the screen's own calls doesn't cover
    // them; the current card and the waiting one are stopped separately. Nothing here starts them
    // again, so a card still showing then leaves on a touch or for the next result.
    cancelPerforms(this);
    if (auto root = battleInterface())
        if (auto holder = root->holder())
            if (auto card = holder->findChildByName(currentResultName_)) cancelPerforms(card.get(), kTimedLeave);
    if (waitingCard_) cancelPerforms(waitingCard_.get(), kTimedLeave);
}

// ---- controls ----------------------------------------------------------------------------------

void XRBattleLayer::attackClickParams(const Value&, const Value& params) {
    sound(this, "attack_button_press");
    // Nothing changes on the cards yet; identifierAttackReceived does that when the reply to
    // battle_attack comes.
    submit(this, "battle_attack", params);
}

void XRBattleLayer::runClickParams(const Value&, const Value&) {
    sound(this, "stamina_button_press");
    if (auto shell = baseDelegate()) shell->baseLayerBack(this);
}

void XRBattleLayer::profileLookupParams(const Value&, const Value& side) {
    click(this);
    Value id = side["self"]["id"];
    // id wins over player_id when a side has both. With neither, only the click is heard.
    if (id.isNil()) id = side["self"]["player_id"];
    if (id.isNil()) return;
    askScene(this, "XRProfilePopup", Value::dictionary({{"id", id}}));
}

void XRBattleLayer::battleInfoParams(const Value&, const Value&) {
    click(this);
    askScene(this, "XRSettingsHelpPopup", Value::dictionary({{"topic", helpTopic()}}));
}

void XRBattleLayer::battlePlayerShowAssetPopupWithParams(XRBattlePlayer*, const Value& params) {
    click(this);
    askScene(this, "XRAssetPopup", params);
}

// ---- replies -----------------------------------------------------------------------------------

void XRBattleLayer::shotSound(const Value& result) {
    sound(this, result["victory"].longValue() != 0 ? "good_shot" : "miss_shot");
}

void XRBattleLayer::identifierAttackReceived(const Value&, const Value& result) {
    // An empty reply is dropped before it can bring a shot sound and a blank card.
    if (!result.isDictionary() || result.count() == 0) return;
    shotSound(result);
    addBattleResult(result);
    updateHealth(result);
    updateBattleTokens(result);
}

void XRBattleLayer::identifierUpdateHealth(const Value&, const Value& data) {
    const Value health = data["health"];
    if (health.isNil()) return;
    // The one number serves as value and maximum, so the player's bar is shown full: 120 becomes
    // 120 of 120. The opponent's keys are left out, which keeps that bar as it is.
    updateHealth(Value::dictionary({{"player_health", health}, {"player_health_max", health}}));
}

void XRBattleLayer::identifierLevelUp(const Value& identifier, const Value& data) { identifierUpdateHealth(identifier, data); }

void XRBattleLayer::identifierTokensRecharged(const Value&, const Value& data) {
    // The recharge reply names its counts differently, so they are moved to the keys that
    // updateBattleTokens reads.
    updateBattleTokens(Value::dictionaryUntilAbsent({{"tokens", present(data["currentTokens"])},
                                                     {"tokens_max", present(data["maxTokens"])}}));
}

void XRBattleLayer::updateHealth(const Value& data) {
    auto root = battleInterface();
    if (!root) return;
    auto show = [&](const std::shared_ptr<XRBattlePlayer>& card, const char* value, const char* max) {
        // A bar moves only when both its numbers are there, so a reply about one side leaves the
        // other's bar alone.
        if (data[value].isNil() || data[max].isNil() || !card || !card->player_info()) return;
        card->player_info()->showHealth(healthRatio(data[value], data[max]), true);
    };
    show(root->player_1(), "player_health", "player_health_max");
    show(root->player_2(), "opponent_health", "opponent_health_max");
}

void XRBattleLayer::updateBattleTokens(const Value& data) {
    // Half a pair is ignored and the old text stays. 3 and 10 are shown as 3/10.
    if (data["tokens"].isNil() || data["tokens_max"].isNil()) return;
    if (auto root = battleInterface())
        if (auto label = root->info_arena())
            label->setLabelText(stringWithFormat("%@/%@", Value(textOf(data["tokens"])), Value(textOf(data["tokens_max"]))));
}

// ---- result cards ------------------------------------------------------------------------------

void XRBattleLayer::initialAttackPopupWithParams(const Value&, const Value& params) {
    auto root = battleInterface();
    if (!root) return;
    // Lifts the block that configureWithDictionary set for the opening attack.
    setTouchable(root->tap_region(), true);
    const Value results = params["initial_attack_results"];
    // Tokens are not updated here, because configureWithDictionary has already shown them from the
    // screen's own dictionary.
    updateHealth(results);
    addBattleResult(results);
    shotSound(results);
}

void XRBattleLayer::addBattleResult(const Value& result) {
    auto root = battleInterface();
    auto holder = root ? root->holder() : nullptr;
    if (!holder) return;
    if (auto shell = baseDelegate()) shell->baseLayerScrollToOrigin(this);
    auto card = std::dynamic_pointer_cast<XRBattlePopupInterface>(
        getAssetForLinkName(result["is_arena"].boolValue() ? "popup_arena" : "popup_battle"));
    if (!card) return;
    auto self = shared_from_this();
    card->configureWithDictionaryAndLoader(result, self);
    listen(card, self, "battlePopupTouched:");
    // This sits on the card's own timeline: when its exit reaches the frame, removeBattleResult
    // takes it out of the holder.
    card->addCallbackToFrameWithTargetSelectorAndParams(Value("transition_off_end"), weakSelf(), "removeBattleResult:",
                                                         Value());
    card->setMovieClipDelegate(self);
    // The time runs from here, also for a card that still has to wait its turn.
    performAfterDelay(Callback(card, kTimedLeave), kResultSeconds);

    // The name stays set after a card is removed, but then it finds nothing, so old is null and
    // the new card goes straight in.
    auto old = std::dynamic_pointer_cast<XRBattlePopupInterface>(holder->findChildByName(currentResultName_));
    // An older card still showing hands over at its "transition_next" (at
    // once when it has already passed it on its way out) to the newest card:
    // one that was waiting for that hand-over is dropped, unseen.
    const int next = old ? old->getFrameIndexFromLabel("transition_next") : -1;
    // With transition_next at frame 40, an old card leaving at frame 35 will still reach it, so
    // the new card waits. At frame 42 the hand-over has gone by and waiting for it would be in
    // vain, so the new card goes in at once. An old card that isn't leaving yet makes the new one
    // wait whatever its frame.
    if (!currentResultName_.empty() && old && !(old->leaving() && next >= 0 && old->currentFrame() >= next)) {
        dropWaitingCard();
        waitingCard_ = card;
        // One hand-over per old card: it takes whichever card waits when it comes.
        old->addCallbackToFrameWithTargetSelectorAndParams(Value("transition_next"), weakSelf(), "sender:finallyAddChild:",
                                                            Value());
        // Comes last because the exit it starts leads to transition_next, and the waiting card and
        // the callback must be in place by then. For an old card already leaving it does nothing.
        sendOff(old.get());
    } else {
        dropWaitingCard();
        senderFinallyAddChild(Value(), Value(ObjectPtr(card)));
    }
}

void XRBattleLayer::dropWaitingCard() {
    if (!waitingCard_) return;
    // The timer was started when the card was made, so it has to be stopped for a card that is
    // never shown.
    cancelPerforms(waitingCard_.get(), kTimedLeave);
    waitingCard_.reset();
}

void XRBattleLayer::senderFinallyAddChild(const Value& sender, const Value& cardValue) {
    // Reached in two ways: addBattleResult passes the card itself with an empty sender, while the
    // frame callback names the old card as sender and brings no card.
    auto card = cardIn(cardValue);
    if (!card) {
        // The hand-over of an old card: the card waiting for it, once.
        if (auto old = cardIn(sender))
            old->removeCallbackFromFrameWithTargetAndSelector(Value("transition_next"), this, "sender:finallyAddChild:");
        // Emptying the slot means a further callback finds no card and stops at the check below.
        card = std::move(waitingCard_);
        waitingCard_.reset();
    }
    auto root = battleInterface();
    auto holder = root ? root->holder() : nullptr;
    if (!card || !holder) return;
    // Made from the card's address, so that while two cards share the holder the newer one can be
    // told from the one leaving. removeBattleResult relies on this.
    currentResultName_ = stringWithFormat("attack_result_popup_%lu", static_cast<unsigned long long>(std::hash<const void*>()(card.get())));
    holder->addChildWithName(card, currentResultName_);
    if (tapToAttack_ && tapToAttack_->parent()) root->removeChildByName(kPromptName);
}

void XRBattleLayer::sendOff(XRBattlePopupInterface* card) {
    // Only a card on screen leaves.
    if (!card || card->leaving() || !card->parent()) return;
    // From here on a second touch or a late timer stops at the check above, so the exit plays once
    // per card.
    card->setLeaving();
    cancelPerforms(card, kTimedLeave);
    KTClipEvents::removeEventListener(*card, "ON_CLICK", this, "battlePopupTouched:");
    setTouchable(std::dynamic_pointer_cast<sg::Node>(card->shared_from_this()), false);
    // The exit passes transition_next, where a waiting card comes in, and ends at
    // transition_off_end, where this card is removed.
    card->gotoAndPlay(Value("transition_off"));
    sound(this, "text_leaves_screen");
}

// A touch and the end of the time send a card off in the same way; whichever comes second is
// ignored by sendOff.
void XRBattleLayer::battlePopupTouched(XRBattlePopupInterface* card) { sendOff(card); }
void XRBattleLayer::battlePopupTimeUp(XRBattlePopupInterface* card) { sendOff(card); }

void XRBattleLayer::battlePopupTouchedByName(const Value& clip) {
    if (auto card = cardIn(clip)) battlePopupTouched(card.get());
}

void XRBattleLayer::removeBattleResult(const Value& sender) {
    auto card = cardIn(sender);
    auto root = battleInterface();
    auto holder = root ? root->holder() : nullptr;
    if (!card || !holder) return;
    // If a newer card came in during the exit, currentResultName_ already names that one and the
    // prompt stays away. Otherwise no card has followed, so the prompt goes back on screen and
    // plays its entry again.
    if (card->instanceName() == currentResultName_ && tapToAttack_) {
        root->removeChildByName(kPromptName);
        root->addChildWithNameZ(tapToAttack_, kPromptName, kPromptZ);
        tapToAttack_->gotoAndPlay(Value("enter"));
    }
    // The local pointer still holds the card, so it outlives its removal from the holder until
    // this method returns.
    card->removeFromParentAndCleanup(true);
}
