/*
 * Runs a crate roll from the spinning reels through the win animations to the next purchase or the
 * close. Configuration locks the shell's UI, shuffles the items, builds the reels and starts a
 * per-frame update. When the reels have stopped, selectors performed by name play the epic
 * animations in turn, then the others, and give the buttons back. rewards_ ties the i-th prize to
 * the i-th reel by its index in rewardItemList_, so that list must keep its order while the reels
 * show it. Buying the same number of reels keeps the popup for a re-roll; buying the other number
 * closes it.
 */
#include "game/store/crates/XRCrateRollPopup.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/data/KTCollectionExtras.h"
#include "game/data/XRDefines.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

// The strings are used as selectors by dataMap(), by the callback constants below and by perform()
// in the win animations, so a string changed here must change there too.
XR_HANDLERS(XRCrateRollPopup, XR_HANDLER("identifier:reroll:", identifierReroll),
            XR_HANDLER("identifier:reenableButtons:", identifierReenableButtons),
            XR_HANDLER("identifier:closeInResponse:", identifierCloseInResponse),
            XR_HANDLER("startWinEpicAnimSlot1", startWinEpicAnimSlot1),
            XR_HANDLER("startWinEpicAnimSlot2", startWinEpicAnimSlot2),
            XR_HANDLER("startWinEpicAnimSlot3", startWinEpicAnimSlot3),
            XR_HANDLER("startWinNonEpicAnims", startWinNonEpicAnims), XR_HANDLER("allAnimsFinished", allAnimsFinished),
            XR_HANDLER("animFinished:withParams:", animFinishedWithParams), XR_HANDLER("timeout", timeout),
            XR_HANDLER("singlePurchaseClicked:withParams:", singlePurchaseClickedWithParams),
            XR_HANDLER("triplePurchaseClicked:withParams:", triplePurchaseClickedWithParams),
            XR_HANDLER("singleVoucherClicked:withParams:", singleVoucherClickedWithParams),
            XR_HANDLER("closeButtonClicked:withParams:", closeButtonClickedWithParams),
            XR_HANDLER("sender:finishedClosingWinAnimation:", senderFinishedClosingWinAnimation),
            XR_HANDLER("finishClose:atFrame:", finishCloseAtFrame));

using namespace storeclips;
using XRViewData::localized;

namespace {

constexpr const char* kClosingCallback = "sender:finishedClosingWinAnimation:";
constexpr const char* kFinishClose = "finishClose:atFrame:";
constexpr const char* kAnimFinished = "animFinished:withParams:";
constexpr const char* kSingleClick = "singlePurchaseClicked:withParams:";
constexpr const char* kTripleClick = "triplePurchaseClicked:withParams:";
constexpr const char* kVoucherClick = "singleVoucherClicked:withParams:";
constexpr const char* kCloseClick = "closeButtonClicked:withParams:";

// Frames count from 0: a clip of 40 frames gives 39, an empty one 0. Adding and removing a
// callback both compute the frame here, so they name the same one.
Value lastFrameOf(const KTMovieClip& clip) { return Value(std::max(0, clip.frameCount() - 1)); }

// A hero's power comes as a dictionary with its "icon_text".
std::string powerText(const Value& reward) {
    const Value power = reward.objectForKey("power");
    return power.isDictionary() ? power.stringForKey("icon_text") : power.stringValue();
}

std::string rewardName(const Value& reward) { return XRViewData::upperCase(reward.stringForKey("item")); }

}  // namespace

// ---- win text ------------------------------------------------------------------------------

void XRCrateWinText::populateWithRewardData(const Value& reward) {
    auto name = getChildByName("name_txt_clip");
    setText(name, rewardName(reward));
    setTextColor(name, XRDefines::getColorForRarityString(reward.stringForKey("type")));
    setText(getChildByName("stat_txt_clip"),
            localized("crate_stats", "%1$@ Atk / %2$@ Def", {reward.objectForKey("attack"), reward.objectForKey("defense")}));
    setText(getChildByName("info_txt"), powerText(reward));
}

// ---- base --------------------------------------------------------------------------------------

const Value& XRCrateRollPopup::dataMap() const {
    // Received data is routed by its identifier: a re-roll spins the present reels again, a
    // generic popup may give the buttons back, and either of the last two closes this popup.
    static const Value map = Value::dictionary({{"crate_reroll", "identifier:reroll:"},
                                                {"XRGenericPopup", "identifier:reenableButtons:"},
                                                {"XROracleLayer", "identifier:closeInResponse:"},
                                                {"XRFavorPackPopup", "identifier:closeInResponse:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRCrateRollPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

// Gives back the UI lock that configureWithDictionary takes; the closing methods don't release it
// themselves.
void XRCrateRollPopup::losingFocus() {
    if (auto shell = baseDelegate()) shell->baseLayerUnlockUI(this);
}

// This and the next two methods have no default: a subclass must override all three, or
// configuring the popup throws here.
void XRCrateRollPopup::populateScrollWheelsWithItems(const Value&) {
    throw UnrecognizedOperation(className(), "populateScrollWheelsWithItems:");
}
void XRCrateRollPopup::addWinTextForRewardIndex(int) { throw UnrecognizedOperation(className(), "addWinTextForRewardIndex:"); }
std::shared_ptr<KTMovieClip> XRCrateRollPopup::getAnimClipForItemRarity(const std::string&) {
    throw UnrecognizedOperation(className(), "getAnimClipForItemRarity:");
}

// Must run before the base configureWithDictionary, which already uses the buttons and the body.
// They are held weakly, so each use locks them and copes with a clip that is gone. Rolls without a
// given cost are labelled "30" and "80".
void XRCrateRollPopup::bindControls(const Value& d, const std::string& voucherPath, float targetOffset) {
    auto body = clipAt(mV(), "centered_contents|popup");
    innerPopup_ = body;
    setTextAt(body, "favor_clip|favor_txt", d.objectForKey("favor").stringValue());
    setTextAt(body, "title_txt", d.stringForKey("title"));
    buyBtn1_ = clipAt(body, "buy_btn_1");
    buyBtn2_ = clipAt(body, "buy_btn_2");
    closeBtn_ = clipAt(body, "close_btn");
    freeBtn_ = clipAt(body, voucherPath);
    setTextAt(body, "you_win|you_win_txt", localized("crate_win", "YOU WIN!"));
    setTextAt(body, "spin_txt|txt", localized("crate_spin", "SPIN AGAIN BELOW"));
    setTextAt(body, "buy_btn_1|btn|cost_txt", d.hasKey("single_roll_cost") ? d.stringForKey("single_roll_cost") : "30");
    setTextAt(body, "buy_btn_2|btn|cost_txt", d.hasKey("triple_roll_cost") ? d.stringForKey("triple_roll_cost") : "80");
    setTextAt(body, "single_crate_roll_txt", localized("crate_single", "1x"));
    setTextAt(body, "three_crate_roll_txt", localized("crate_triple", "3x"));
    targetOffset_ = targetOffset;
}

void XRCrateRollPopup::addWheel(const std::shared_ptr<KTMovieClip>& pane, const Value& items, float plankHeight,
                                const std::string& ltTemplate, const std::string& assetTemplate) {
    // A missing pane adds no reel, so crateWheels_ can be shorter than the list of panes. A reel's
    // index is its place in the order of adding, and that is what pairs it with a prize.
    if (!pane) return;
    // The wheel sets the scroll position itself during a spin, so the pane's own scrolling is
    // turned off.
    pane->setScrollEnabled(false);
    auto wheel = XRCrateWheel::crateWheel(pane);
    wheel->setItemsWithParentAndPlankHeightLtTemplateAssetTemplate(items, this, plankHeight, ltTemplate, assetTemplate);
    crateWheels_.push_back(wheel);
}

// The order matters: the items are shuffled before the reels are built from them, and the reels
// exist before spin() sets their targets. A subclass calls bindControls first.
void XRCrateRollPopup::configureWithDictionary(const Value& d) {
    if (auto shell = baseDelegate()) shell->baseLayerLockUI(this);
    singleCratePurchaseParams_ = d.objectForKey("single_purchase_params");
    tripleCratePurchaseParams_ = d.objectForKey("triple_purchase_params");
    voucherCount_ = d.intForKey("vouchers");
    configureVoucherButton();
    setupRewardsWithPossibleItemsShuffled(d.objectForKey("reward"), d.objectForKey("items"), true);
    populateScrollWheelsWithItems(rewardItemList_);
    // Also starts the timer that gives the buttons back after kPurchaseTimeout.
    setPurchaseEnabled(false);
    spin();
}

// Swaps the paid single button for the voucher button: with 2 vouchers the latter shows "FREE" and
// "2", with 0 it is hidden. The clicks are attached later, in setPurchaseEnabled, by the same test
// on voucherCount_.
void XRCrateRollPopup::configureVoucherButton() {
    auto single = buyBtn1_.lock();
    auto voucher = freeBtn_.lock();
    show(single, voucherCount_ <= 0);
    show(voucher, voucherCount_ > 0);
    if (voucherCount_ > 0) {
        setTextAt(voucher, "cost_txt", localized("crate_free", "FREE"));
        setTextAt(voucher, "info_txt", std::to_string(voucherCount_));
    }
}

// Turns each prize into a record of its data and its index in the item list. If the list holds ids
// 7, 3, 9 and the prize has id 9, the index is 2. Rewards that are no array leave rewards_ empty.
void XRCrateRollPopup::setupRewardsWithPossibleItemsShuffled(const Value& rewards, const Value& items, bool shuffled) {
    if (shuffled) {
        // Shuffling a copy leaves the caller's list in its own order.
        rewardItemList_ = items.isArray() ? items.copy() : Value::array();
        KTCollectionExtras::shuffle(*rewardItemList_.asArray());
    } else {
        // A re-roll comes this way: the planks were laid out in this order, and a new shuffle
        // would make the indexes point to other planks.
        rewardItemList_ = items.isArray() ? items : Value::array();
    }
    rewards_ = Value::array();
    if (auto list = rewards.asArray()) {
        for (const Value& won : *list) {
            // The first drop of that id; an id of no drop stops on the first item.
            size_t index = 0;
            const std::string id = won.objectForKey("id").stringValue();
            for (size_t k = 0; k < rewardItemList_.count(); ++k)
                if (rewardItemList_.at(k).objectForKey("item_id").stringValue() == id) {
                    index = k;
                    break;
                }
            rewards_.append(Value::dictionary({{"data", won}, {"index", Value(static_cast<long long>(index))}}));
        }
    }
}

void XRCrateRollPopup::spin() {
    // Sized anew for each spin, since updateSlotWheel reads one entry per reel.
    wheelTurns_.assign(crateWheels_.size(), false);
    for (size_t i = 0; i < crateWheels_.size(); ++i) {
        // A reel without a prize stays where it started.
        if (i >= rewards_.count() || !crateWheels_[i]->canTurn()) continue;
        crateWheels_[i]->setUpSpinWithTargetIdxAndTargetOffset(rewards_.at(i).intForKey("index"), targetOffset_);
        wheelTurns_[i] = true;
    }
    spinning_ = true;
    auto weak = weakSelfAs<XRCrateRollPopup>();
    // The weak pointer keeps the scheduled update from holding the popup alive. If no reel turns,
    // the first update finds them all stopped and goes straight to the win.
    schedule(kUpdateKey, [weak](float dt) {
        if (auto self = weak.lock()) self->updateSlotWheel(dt);
    });
}

void XRCrateRollPopup::updateSlotWheel(float dt) {
    bool allStopped = true;
    for (size_t i = 0; i < crateWheels_.size(); ++i) {
        // The reel is moved before the result is joined with the others. Inside the && below, a
        // reel still turning would keep the ones after it from moving. A reel already at rest just
        // reports so again until the last one stops.
        const bool stopped = !wheelTurns_[i] || crateWheels_[i]->updateSpin(dt);
        allStopped = allStopped && stopped;
    }
    if (!allStopped) return;
    // Unscheduled before the win starts, so the win steps run once per spin.
    unschedule(kUpdateKey);
    spinning_ = false;
    if (auto body = innerPopup()) body->gotoAndPlay(Value("win"));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "success1");
    startWinEpicAnimSlot1();
    for (size_t i = 0; i < rewards_.count(); ++i) addWinTextForRewardIndex(static_cast<int>(i));
}

// Plays one epic prize and leaves the next step to the end of its clip; a slot that has no epic
// prize or can't spawn a clip passes on at once. With epic, rare, epic, slot 1 plays, slot 2
// passes, slot 3 plays after slot 1 has ended, and then the others start. In a single popup slots
// 2 and 3 find no reward and pass.
void XRCrateRollPopup::startWinEpicAnimSlot(int slot) {
    static const char* const next[] = {"startWinEpicAnimSlot2", "startWinEpicAnimSlot3", "startWinNonEpicAnims"};
    const Value roll = rewards_.at(static_cast<size_t>(slot - 1));
    if (!roll.isAbsent() && roll.objectForKey("data").stringForKey("type") == "epic" &&
        spawnAnimForWheelIndexItemRarityStartFrameEndFrameAnimFinishedSelector(slot - 1, "epic", "epic_start",
                                                                              "epic_stop", next[slot - 1]))
        return;
    perform(next[slot - 1]);
}

void XRCrateRollPopup::startWinNonEpicAnims() {
    bool spawned = false;
    for (size_t i = 0; i < rewards_.count(); ++i) {
        const std::string type = rewards_.at(i).objectForKey("data").stringForKey("type");
        // Epic prizes have had their turn already, and a type not listed here gets no animation.
        if (type != "common" && type != "uncommon" && type != "rare") continue;
        // The first clip spawned carries "allAnimsFinished" and the others an empty selector, so
        // these clips together enable the buttons once, when that first one ends.
        if (spawnAnimForWheelIndexItemRarityStartFrameEndFrameAnimFinishedSelector(
                static_cast<int>(i), type, type + "_start", type + "_stop", spawned ? "" : "allAnimsFinished"))
            spawned = true;
    }
    // With no clip to report its end, the buttons would stay disabled until the timeout.
    if (!spawned) allAnimsFinished();
}

// The record fills the clip's "image_holder"; a clip without that holder is still returned and
// plays without the image.
std::shared_ptr<KTMovieClip> XRCrateRollPopup::getWinAnimClipForItemRarityWithRewardData(const std::string& rarity,
                                                                                       const Value& record) {
    auto clip = getAnimClipForItemRarity(rarity);
    if (!clip) return nullptr;
    if (auto holder = clipOf(clip->getChildByName("image_holder")))
        holder->populateWithDictionaryAndLoader(record, sharedSelfAs<Object>());
    return clip;
}

Value XRCrateRollPopup::buildAnimFinishedParamsWithSelectorAnimObjectName(const std::string& selector,
                                                                        const std::string& name) {
    // The body is not named here: a clip's callback holding its own parent
    // would keep both alive; the finished clip's parent is the body.
    Value params = Value::dictionary({{"animObjectName", Value(name)}});
    // Without "invocation", animFinishedWithParams removes the clip and performs nothing further.
    if (!selector.empty()) params.setObjectForKey(Value("invocation"), Value(selector));
    return params;
}

// A true result means the clip will perform the selector at its end frame; on false nothing will,
// so the caller has to go on by itself.
bool XRCrateRollPopup::spawnAnimForWheelIndexItemRarityStartFrameEndFrameAnimFinishedSelector(
    int index, const std::string& rarity, const std::string& startFrame, const std::string& endFrame,
    const std::string& selector) {
    auto body = innerPopup();
    if (!body || index < 0 || static_cast<size_t>(index) >= crateWheels_.size() || rewardItemList_.count() == 0)
        return false;
    const auto& wheel = crateWheels_[static_cast<size_t>(index)];
    if (!wheel->canTurn()) return false;
    // rewards_ gives the index and the item list the record, the same one the winning plank was
    // built from.
    const Value record = rewardItemList_.at(static_cast<size_t>(rewards_.at(static_cast<size_t>(index)).intForKey("index")));
    auto clip = getWinAnimClipForItemRarityWithRewardData(rarity, record);
    // A clip without its end label would never hand on.
    if (!clip || labelIndex(*clip, endFrame) < 0) return false;
    const std::string name = "win_anim_" + std::to_string(index);
    // The plank lies in the scroll pane and the clip goes into the body, so the point passes
    // through world space to place the clip at the plank.
    clip->setPosition(body->convertToNodeSpace(wheel->getRewardWorldSpacePoint()));
    body->addChildWithNameZ(clip, name, 100);
    // Registered before the clip starts to play, so the end frame can't go by unnoticed. The name
    // in the params lets animFinishedWithParams find the clip for removal.
    clip->addCallbackToFrameWithTargetSelectorAndParams(Value(endFrame), weakSelf(), kAnimFinished,
                                                        buildAnimFinishedParamsWithSelectorAnimObjectName(selector, name));
    clip->gotoAndPlay(Value(startFrame));
    return true;
}

// Removes the finished clip from its parent, then performs the next step. A clip that has lost its
// parent skips the removal but still hands on, so the chain doesn't break there.
void XRCrateRollPopup::animFinishedWithParams(const Value& clip, const Value& params) {
    auto anim = std::dynamic_pointer_cast<sg::Node>(clip.asObject());
    if (auto* parent = anim ? dynamic_cast<KTMovieClip*>(anim->parent()) : nullptr)
        parent->removeChildByName(params.stringForKey("animObjectName"));
    if (const Value next = params.objectForKey("invocation"); next.isText()) perform(next.asText());
}

void XRCrateRollPopup::allAnimsFinished() { setPurchaseEnabled(true); }

// Disabling greys and detaches all four buttons and starts the timer; enabling attaches them again
// and cancels it. The timer brings the buttons back if neither the end of the animations nor an
// answer does so within 15 seconds.
void XRCrateRollPopup::setPurchaseEnabled(bool enabled) {
    purchaseEnabled_ = enabled;
    auto single = buyBtn1_.lock(), triple = buyBtn2_.lock(), close = closeBtn_.lock(), voucher = freeBtn_.lock();
    for (const auto& button : {single, triple, close, voucher})
        if (button) button->setGrayscale(!enabled);
    if (!enabled) {
        unlisten(single, this, kSingleClick);
        unlisten(voucher, this, kVoucherClick);
        unlisten(triple, this, kTripleClick);
        unlisten(close, this, kCloseClick);
        auto weak = weakSelfAs<XRCrateRollPopup>();
        scheduleOnce(kTimeoutKey, [weak](float) {
            if (auto self = weak.lock()) self->timeout();
        }, kPurchaseTimeout);
        return;
    }
    auto self = sharedSelfAs<Object>();
    // One of the two single-roll buttons listens, the same one configureVoucherButton shows. Both
    // carry the params of a single purchase; the voucher's handler adds its own flag to them.
    if (voucherCount_ <= 0) {
        listen(single, self, kSingleClick, singleCratePurchaseParams_);
        unlisten(voucher, this, kVoucherClick);
    } else {
        unlisten(single, this, kSingleClick);
        listen(voucher, self, kVoucherClick, singleCratePurchaseParams_);
    }
    listen(triple, self, kTripleClick, tripleCratePurchaseParams_);
    listen(close, self, kCloseClick);
    unschedule(kTimeoutKey);
}

void XRCrateRollPopup::timeout() { setPurchaseEnabled(true); }

// Without a factory the action is dropped silently.
void XRCrateRollPopup::sendPurchase(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRCrateRollPopup::singleVoucherClickedWithParams(const Value& clip, const Value& params) {
    // The flag goes into a copy, because the paid button is given the same params and must not
    // send "is_voucher".
    Value withVoucher = params.isDictionary() ? params.copy() : Value::dictionary();
    withVoucher.setObjectForKey(Value("is_voucher"), Value(true));
    singlePurchaseClickedWithParams(clip, withVoucher);
}

// A popup of one reel stays open: its body plays "close", and the purchase goes out from the
// callback on the last frame. A popup of three can't show a single roll, so it closes and sends at
// once.
void XRCrateRollPopup::singlePurchaseClickedWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // Blocks a second click while the purchase is under way; the timer started here is the way
    // back if no re-roll arrives.
    setPurchaseEnabled(false);
    // The timeout can enable the buttons while the reels still turn, so a click may come during a
    // spin and has to stop it.
    unschedule(kUpdateKey);
    auto body = innerPopup();
    if (!isTriple() && body) {
        body->addCallbackToFrameWithTargetSelectorAndParams(lastFrameOf(*body), weakSelf(), kClosingCallback, params);
        body->gotoAndPlay(Value("close"));
        return;
    }
    closeButtonClicked();
    sendPurchase("chest_single_purchase", params);
}

// The mirror of the single purchase: here the popup of three reels stays for the re-roll and the
// one with a single reel closes.
void XRCrateRollPopup::triplePurchaseClickedWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    setPurchaseEnabled(false);
    unschedule(kUpdateKey);
    auto body = innerPopup();
    if (isTriple() && body) {
        body->addCallbackToFrameWithTargetSelectorAndParams(lastFrameOf(*body), weakSelf(), kClosingCallback, params);
        body->gotoAndPlay(Value("close"));
        return;
    }
    closeButtonClicked();
    sendPurchase("chest_triple_purchase", params);
}

void XRCrateRollPopup::senderFinishedClosingWinAnimation(const Value&, const Value& params) {
    // The callback is taken off first; left in place, it would send this purchase again the next
    // time the body reached its last frame.
    if (auto body = innerPopup())
        body->removeCallbackFromFrameWithTargetAndSelector(lastFrameOf(*body), this, kClosingCallback);
    if (!isTriple() && params.boolForKey("is_voucher"))
        sendPurchase("chest_single_voucher", params);
    else
        sendPurchase(isTriple() ? "chest_triple_purchase" : "chest_single_purchase", params);
}

void XRCrateRollPopup::closeButtonClickedWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    closeButtonClicked();
}

// Tells the shell that the popup closes; despite the name it is called for three reels as well as
// for one.
void XRCrateRollPopup::crateSinglePopupNotifyClosure() {
    if (auto shell = baseDelegate()) shell->dontUseBaseLayerHandleReceivedDataForIdentifier(this, Value(), "crate_popup_closes");
}

// Shared by the close button, the data that closes the popup and a purchase for the other number
// of reels. Both schedules end here, so neither the spin nor the timeout can act on the popup
// while it closes.
void XRCrateRollPopup::closeButtonClicked() {
    unschedule(kUpdateKey);
    unschedule(kTimeoutKey);
    spinning_ = false;
    crateSinglePopupNotifyClosure();
    // Clicks are shut out while the closing timeline plays.
    setMouseEnabled(false);
    setMouseChildren(false);
    if (auto centred = centeredContents()) {
        // The popup itself goes in finishCloseAtFrame, when the "close" timeline has reached its
        // last frame.
        centred->addCallbackToFrameWithTargetSelectorAndParams(lastFrameOf(*centred), weakSelf(), kFinishClose, Value());
        centred->gotoAndPlay(Value("close"));
    } else if (auto shell = baseDelegate()) {
        // Nothing to animate: the popup goes at once.
        shell->basePopupClose(this);
    }
    // scaledContents() is null in this class and in both popups below, so this line acts only for
    // a subclass that supplies one.
    if (auto scaled = scaledContents()) scaled->gotoAndPlay(Value("close"));
}

void XRCrateRollPopup::finishCloseAtFrame(const Value&, const Value&) {
    if (auto centred = centeredContents())
        centred->removeCallbackFromFrameWithTargetAndSelector(lastFrameOf(*centred), this, kFinishClose);
    if (auto shell = baseDelegate()) shell->basePopupClose(this);
}

// Keeps the reels and their planks and changes just the prizes: the same item list goes back in
// unshuffled, and the new indexes point into it. The body returns from its "close" timeline to
// frame 0 before the reels turn.
void XRCrateRollPopup::identifierReroll(const Value&, const Value& data) {
    voucherCount_ = data.intForKey("vouchers");
    configureVoucherButton();
    setupRewardsWithPossibleItemsShuffled(data.objectForKey("reward"), rewardItemList_, false);
    if (auto body = innerPopup()) body->gotoAndStop(Value(0));
    spin();
}

void XRCrateRollPopup::identifierReenableButtons(const Value&, const Value& data) {
    // Generic popups are told apart by their title, compared with the localized text; one with
    // another title leaves the buttons as they are.
    if (data.stringForKey("title") == localized("crate_favor", "OUT OF CREDITS")) setPurchaseEnabled(true);
}

void XRCrateRollPopup::identifierCloseInResponse(const Value&, const Value&) { closeButtonClicked(); }

// ---- one reel ----------------------------------------------------------------------------------

bool XRCrateSinglePopup::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("popup_crate_single", dictionary);
}

void XRCrateSinglePopup::configureWithDictionary(const Value& d) {
    bindControls(d, "free_btn_holder|free_btn", kTargetOffset);
    XRCrateRollPopup::configureWithDictionary(d);
}

void XRCrateSinglePopup::populateScrollWheelsWithItems(const Value& items) {
    addWheel(clipAt(innerPopup(), "scroll_large"), items, kPlankHeight, "wheel_lieutenant_large", "wheel_asset_large");
}

// The text clip is already part of the body and is overwritten on each win, so a re-roll has
// nothing to remove here.
void XRCrateSinglePopup::addWinTextForRewardIndex(int index) {
    const Value reward = rewards().at(static_cast<size_t>(index)).objectForKey("data");
    auto inner = clipAt(innerPopup(), "win_txt_clip|win_txt_clip_inner");
    if (!inner) return;
    setTextAt(inner, "name_txt_clip|txt", rewardName(reward));
    setTextColor(inner->getChildByNameSequence("name_txt_clip|txt"),
                 XRDefines::getColorForRarityString(reward.stringForKey("type")));
    setTextAt(inner, "stat_txt_clip|txt",
              reward.objectForKey("attack").stringValue() + " Atk / " + reward.objectForKey("defense").stringValue() + " Def");
    setTextAt(inner, "info_txt", powerText(reward));
}

std::shared_ptr<KTMovieClip> XRCrateSinglePopup::getAnimClipForItemRarity(const std::string& rarity) {
    // The link name is built from the rarity: "epic" gives "epic_win" here and "epic_win_small" in
    // the popup of three.
    return clipOf(getAssetForLinkName(rarity + "_win"));
}

void XRCrateSinglePopup::identifierReroll(const Value& identifier, const Value& data) {
    setTextAt(innerPopup(), "favor_clip|favor_txt", data.objectForKey("favor").stringValue());
    XRCrateRollPopup::identifierReroll(identifier, data);
}

// ---- three reels -------------------------------------------------------------------------------

bool XRCrateTriplePopup::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("popup_crate_triple", dictionary);
}

void XRCrateTriplePopup::configureWithDictionary(const Value& d) {
    bindControls(d, "free_btn_holder|free_btn", kTargetOffset);
    XRCrateRollPopup::configureWithDictionary(d);
}

void XRCrateTriplePopup::populateScrollWheelsWithItems(const Value& items) {
    // The order of the panes sets the reel indexes, so the first prize turns "scroll_1".
    for (const char* pane : {"scroll_1", "scroll_2", "scroll_3"})
        addWheel(clipAt(innerPopup(), pane), items, kPlankHeight, "wheel_lieutenant_small", "wheel_asset_small");
}

// Indexes count from 0 and holders from 1: prize 0 goes into "win_txt_clip_1". The text is a new
// clip added to the holder, which is why identifierReroll has to clear it.
void XRCrateTriplePopup::addWinTextForRewardIndex(int index) {
    auto holder = clipAt(innerPopup(), "win_txt_clip_" + std::to_string(index + 1));
    auto text = std::dynamic_pointer_cast<XRCrateWinText>(getAssetForLinkName("win_txt_small"));
    if (!holder || !text) return;
    text->populateWithRewardData(rewards().at(static_cast<size_t>(index)).objectForKey("data"));
    holder->addChildWithName(text, "reward_txt");
}

std::shared_ptr<KTMovieClip> XRCrateTriplePopup::getAnimClipForItemRarity(const std::string& rarity) {
    return clipOf(getAssetForLinkName(rarity + "_win_small"));
}

void XRCrateTriplePopup::identifierReroll(const Value& identifier, const Value& data) {
    setTextAt(innerPopup(), "favor_clip|favor_txt", data.objectForKey("favor").stringValue());
    // The texts of the last roll go before the reels turn again; otherwise the new ones would be
    // added on top. The inner loop also clears a holder with several texts of that name.
    for (int k = 1; k <= 3; ++k)
        if (auto holder = clipAt(innerPopup(), "win_txt_clip_" + std::to_string(k)))
            while (holder->getChildByName("reward_txt")) holder->removeChildByName("reward_txt");
    XRCrateRollPopup::identifierReroll(identifier, data);
}
