/*
 * Runs a scratch card from the first stroke to the claimed prize. The mask turns touches into
 * points, the layer places a stamp for each accepted point and counts stamps per cell, and once
 * the cells are full, or the player scratches all or confirms leaving, scratchedOff fades the
 * cover and submits one claim. Answers return through the names in dataMap and update the
 * container or close the popup. claimed_ guards against a second claim, closeAfterClaim_ remembers
 * a confirmed exit, and the interface lock taken in configureWithDictionary must be released
 * before closing.
 */
#include "game/store/promotions/XRScratcherLayer.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

// The listeners and the values of dataMap name these handlers by text, so the spellings must agree
// in all three places.
XR_HANDLERS(XRScratcherLayer, XR_HANDLER("closeButtonPressed", closeButtonPressed),
            XR_HANDLER("scratchAllPressed", scratchAllPressed), XR_HANDLER("scratchAgainPressed", scratchAgainPressed),
            XR_HANDLER("buyMorePressed", buyMorePressed), XR_HANDLER("infoPressed", infoPressed),
            XR_HANDLER("doNothing", doNothing),
            XR_HANDLER("identifier:claimedScratcher:", identifierClaimedScratcher),
            XR_HANDLER("identifier:scratcherReloaded:", identifierScratcherReloaded),
            XR_HANDLER("identifier:confirmScratcherClose:", identifierConfirmScratcherClose));

using namespace storeclips;
using XRViewData::localized;

// ---- mask --------------------------------------------------------------------------------------

void XRScratcherMask::populateWithDictionaryAndLoader(const Value&, const ObjectPtr&) {
    KTClipEvents::setTouchOverrides(sharedSelfAs<KTMovieClip>(), true);
}

// Null without a delegate or with one of another type. The raw pointer doesn't keep its object
// alive, so a caller must hold movieClipDelegate() while using it, as clipTouchMoved does.
XRScratcherDelegate* XRScratcherMask::scratcherDelegate() const {
    return dynamic_cast<XRScratcherDelegate*>(movieClipDelegate().get());
}

bool XRScratcherMask::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    return KTClipEvents::baseTouchBegan(*this, touch, event);
}

void XRScratcherMask::clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchEnded(*this, touch, event);
    // The touch is converted to the mask's own space, so the position of the popup on the screen
    // doesn't matter to the delegate.
    const sg::Point local = convertToNodeSpace(sg::Director::shared().convertToGL(touch.location()));
    // The delegate is held weakly: a stroke after the card went is dropped.
    auto keep = movieClipDelegate();
    if (auto delegate = scratcherDelegate()) delegate->scratcherMaskDrawScratchAtPoint(this, local);
}

// ---- contents ----------------------------------------------------------------------------------

void XRScratcherContainer::populateContainerWithDictionary(const std::shared_ptr<KTMovieClip>& slot, const Value& entry) {
    if (!slot) return;
    setText(slot->getChildByName("number_txt"), entry.objectForKey("number").stringValue());
    setText(slot->getChildByName("info_txt"), entry.objectForKey("tier").stringValue());
}

void XRScratcherContainer::populateWithDictionaryAndLoader(const Value& card, const ObjectPtr&) {
    const Value winning = card.objectForKey("winning_number");
    // The winning number decides between the two states of the card: with it the card can be
    // played, without it the grey cover and the offer to buy appear and the slots are left alone.
    if (!winning.isNil()) {
        setText(getChildByName("number_txt"), winning.stringValue());
        setText(getChildByName("number_txt_bg"), winning.stringValue());
        const Value slots = card.objectForKey("slots");
        // Five slots at most: further entries have no place on the card.
        for (int i = 1; i <= kSlots && static_cast<size_t>(i) <= slots.count(); ++i) {
            // Clip names count from 1 and the list from 0, so slot_3 shows entry 2.
            const Value entry = slots.at(static_cast<size_t>(i - 1));
            populateContainerWithDictionary(clipOf(getChildByName("slot_" + std::to_string(i))), entry);
            populateContainerWithDictionary(clipOf(getChildByName("slot_" + std::to_string(i) + "_bg")), entry);
        }
        show(getChildByName("scratch_grey"), false);
        show(getChildByName("buy_more"), false);
    } else {
        show(getChildByName("scratch_grey"), true);
        show(getChildByName("scratch_all_btn"), false);
        show(getChildByName("buy_more"), true);
    }
    setText(getChildByName("amount_txt"), card.stringForKey("ticket_amount_text"));
    setText(getChildByName("info_txt"), card.stringForKey("info_text"));
    show(getChildByName("scratch_again_btn"), false);
}

// The waiting state between the claim and its answer: the mask stops taking touches, the grey
// cover is up and both scratch buttons are hidden, so nothing can be started twice.
void XRScratcherContainer::claimSubmitted() {
    if (auto mask = clipOf(getChildByName("mask_bg"))) {
        mask->setMouseEnabled(false);
        mask->setMouseChildren(false);
    }
    show(getChildByName("scratch_grey"), true);
    show(getChildByName("scratcher_top"), false);
    show(getChildByName("scratch_all_btn"), false);
    show(getChildByName("scratch_again_btn"), false);
}

// The claim was answered: the grey cover lifts and the way to a next card opens. The amount text
// comes from the answer, as the ticket count may have changed.
void XRScratcherContainer::afterClaimPressedUpdate(const Value& claim) {
    setText(getChildByName("amount_txt"), claim.stringForKey("ticket_amount_text"));
    show(getChildByName("scratch_grey"), false);
    show(getChildByName("scratcher_top"), false);
    show(getChildByName("scratch_all_btn"), false);
    show(getChildByName("scratch_again_btn"), true);
}

// ---- popup -------------------------------------------------------------------------------------

bool XRScratcherLayer::initWithDictionary(const Value& dictionary) {
    // Flags and stamps of an earlier card are cleared before the base sets up this one; leftover
    // stamps would count toward clearing it.
    claimed_ = closeAfterClaim_ = false;
    for (auto& cell : scratchContainers_) cell.clear();
    scratcherType_ = dictionary.stringForKey("scratch_type");
    return initWithLinkageAndDictionary("popup_scratch", dictionary);
}

// Maps the identifier of an answer to the handler that takes it. claim_scratcher is the action
// submitClaim sends, and close_scratcher_confirm is the close_message of the question asked in
// closeButtonPressed.
const Value& XRScratcherLayer::dataMap() const {
    static const Value map = Value::dictionary({{"claim_scratcher", "identifier:claimedScratcher:"},
                                                {"XRScratcherLayer", "identifier:scratcherReloaded:"},
                                                {"close_scratcher_confirm", "identifier:confirmScratcherClose:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRScratcherLayer::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRScratcherLayer::centeredContents() { return clipAt(mV(), "centered_contents"); }

std::shared_ptr<XRScratcherContainer> XRScratcherLayer::contents() const {
    return std::dynamic_pointer_cast<XRScratcherContainer>(clipAt(mV(), "centered_contents|popup"));
}

// Null when the popup or its mask is absent or of another type; configureWithDictionary then skips
// the wiring of the mask.
std::shared_ptr<XRScratcherMask> XRScratcherLayer::mask() const {
    auto popup = contents();
    return popup ? std::dynamic_pointer_cast<XRScratcherMask>(popup->getChildByName("mask_bg")) : nullptr;
}

void XRScratcherLayer::configureWithDictionary(const Value& d) {
    auto self = sharedSelfAs<Object>();
    auto popup = contents();
    listen(clipAt(popup, "close_btn"), self, "closeButtonPressed");
    listen(clipAt(popup, "scratch_all_btn"), self, "scratchAllPressed");
    listen(clipAt(popup, "buy_more|buy_btn"), self, "buyMorePressed");
    listen(clipAt(popup, "scratch_again_btn"), self, "scratchAgainPressed");
    listen(clipAt(popup, "info_btn"), self, "infoPressed");

    if (popup) popup->populateWithDictionaryAndLoader(d, self);
    // The same test the container uses to choose its state, so the mask is live just when the card
    // shows a number.
    canScratch_ = !d.objectForKey("winning_number").isNil();

    auto surface = mask();
    auto cover = surface ? clipOf(surface->getChildByName("contents")) : nullptr;
    // Measured once, before any stamp is added: stamps become children of this clip, and measuring
    // later could include them.
    contentBounds_ = cover ? kt::getBounds(cover.get()) : CGBBox{};
    if (contentBounds_.valid()) {
        colSize_ = (contentBounds_.max.x - contentBounds_.min.x) / kColumns;
        // The cover is split into two equal halves from bottom to top.
        rowSize_ = (contentBounds_.max.y - contentBounds_.min.y) * 0.5f;
    } else {
        // Zero sizes mark a card without a measurable cover; getRegionForScratchBounds then
        // refuses all points, while the scratch all button still works.
        colSize_ = rowSize_ = 0;
    }

    if (surface) {
        surface->setMovieClipDelegate(self);
        surface->populateWithDictionaryAndLoader(Value(), self);
        listen(surface, self, "doNothing");
        // With no number to reveal, strokes are turned off at the source.
        if (!canScratch_) {
            surface->setMouseEnabled(false);
            surface->setMouseChildren(false);
        }
    }
    // The lock lasts as long as the card does. The close button, a claim answered after a
    // confirmed exit, and a reload each release it before closing.
    if (auto shell = baseDelegate()) shell->baseLayerLockUI(this);

    loadImage(self, clipAt(popup, "bg_holder"), d.objectForKey("bg_img"), false);
    if (d.boolForKey("ray_spinning_effect"))
        if (auto rays = clipAt(popup, "rays")) rays->play();

    setTextAt(popup, "title_txt", d.stringForKey("scratcher_title"));
    setTextAt(popup, "grand_prize_txt", localized("scratcher_paid_prize", "GRAND PRIZE!"));
    setTextAt(popup, "buy_more|buybg|more_txt", localized("scratcher_more", "DO YOU WANT TO BUY ANOTHER SCRATCHER?"));
    setTextAt(popup, "scratcher_top|winning_txt", localized("scratcher_winning", "WINNING NUMBER"));
    setTextAt(popup, "instruction_txt", localized("scratcher_paid_instruction", "Match the winning number and win a prize!"));
    setTextAt(popup, "scratch_all_btn|btn|txt", localized("scratcher_all", "SCRATCH ALL"));
    setTextAt(popup, "scratch_again_btn|btn|txt", localized("scratcher_again", "SCRATCH AGAIN"));
    setTextAt(popup, "buy_more|buy_btn|btn|txt", localized("scratcher_buy", "BUY"));
    setTextAt(popup, "winning_txt_wrapper|winning_txt", localized("scratcher_winning", "WINNING NUMBER"));

    const Value tint = d.objectForKey("bg_tint");
    // A share of 0 - 1 of the tint; a colour channel is held within a byte
    // whatever the server sends (NaN counts as 0).
    const double p = std::min(tint.doubleForKey("pct"), 1.0);
    // A share of zero, below zero or NaN leaves the background untouched. With pct 0.25 and r 200,
    // the grey is 0.75 * 255 = 191 after truncation and the red offset is 50.
    if (auto background = clipAt(popup, "scratcher_bg"); background && p > 0) {
        auto toByte = [](double v) { return v > 0 ? static_cast<uint8_t>(std::min(v, 255.0)) : uint8_t{0}; };
        const uint8_t grey = toByte((1 - p) * 255);
        auto byte = [&](const char* key) { return toByte(p * tint.doubleForKey(key)); };
        background->setColor({grey, grey, grey});
        background->setColorOffset({byte("r"), byte("g"), byte("b"), 0});
    }
}

// Without a factory the action is dropped silently.
void XRScratcherLayer::submit(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

// Doesn't release the interface lock; callers do that first.
void XRScratcherLayer::close() {
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

void XRScratcherLayer::closeButtonPressed() {
    auto shell = baseDelegate();
    // An unclaimed card that can be played isn't closed here. The question's confirmation comes
    // back as identifierConfirmScratcherClose, which claims first and closes afterwards. A claimed
    // card, or one without a number, closes directly.
    if (!claimed_ && canScratch_) {
        if (shell)
            shell->baseLayerShowGenericPopup(
                this, Value::dictionary(
                          {{"title", Value(localized("scratcher_leave", "Leave Scratcher?"))},
                           {"message", Value(localized("scratcher_msg", "Are you sure you want to close the scratcher? "
                                                                        "Your scratcher will automatically be scratched and rewarded."))},
                           {"show_buttons", Value(true)},
                           {"close_message", Value("close_scratcher_confirm")}}));
        return;
    }
    if (shell) shell->baseLayerUnlockUI(this);
    close();
}

// Takes the same path as scratching by hand to the end, so both give one claim.
void XRScratcherLayer::scratchAllPressed() {
    stopParticles();
    scratchedOff();
}

// The type was kept at init because the tap itself carries no parameters.
void XRScratcherLayer::scratchAgainPressed() {
    submit("scratch_again", Value::dictionary({{"scratch_type", Value(scratcherType_)}}));
}

void XRScratcherLayer::buyMorePressed() { submit("buy_more_scratcher", Value::dictionary({{"perform", "true"}})); }

void XRScratcherLayer::infoPressed() { submit("XRScratchOddsPopup", Value()); }

void XRScratcherLayer::stopParticles() {
    auto popup = contents();
    for (int i = 1; i <= kSparkles; ++i)
        if (auto sparkle = clipAt(popup, "particle_sparkle_" + std::to_string(i))) sparkle->stop();
}

void XRScratcherLayer::scratchedOff() {
    if (claimed_) return;
    // Set before the fade starts, not after it: a stroke or a tap on the button during the fade
    // would otherwise send another claim.
    claimed_ = true;
    auto cover = clipAt(contents(), "scratcher_top");
    // With no cover to fade there is nothing to wait for.
    if (!cover) {
        submitClaim();
        return;
    }
    // The action is held by a clip inside this popup, so a strong reference here would keep the
    // popup alive until the fade ran out.
    auto weak = weakSelfAs<XRScratcherLayer>();
    cover->runAction(sg::Sequence::create({sg::FadeTo::create(kCoverFadeSeconds, 0), sg::CallFunc::create([weak] {
                                               if (auto self = weak.lock()) self->submitClaim();
                                           })}));
}

void XRScratcherLayer::submitClaim() {
    // The waiting state comes before the submission. In the other order, an answer arriving during
    // submit would have its update overwritten by the grey cover.
    if (auto popup = contents()) popup->claimSubmitted();
    submit("claim_scratcher", Value());
}

// Cells are numbered row by row from 0, and -1 means the point is not on the card.
int XRScratcherLayer::getRegionForScratchBounds(sg::Point p, const CGBBox& s) const {
    const CGBBox& c = contentBounds_;
    if (colSize_ <= 0 || rowSize_ <= 0) return -1;
    // The whole stamp must fit, not just its centre. For a cover from 0 to 300 and a stamp from
    // -10 to 10, x is accepted from 10 to 290.
    if (p.x < c.min.x - s.min.x || p.x > c.max.x - s.max.x || p.y < c.min.y - s.min.y || p.y > c.max.y - s.max.y)
        return -1;
    // A point on the far edge belongs to the last column or row.
    const int column = std::clamp(static_cast<int>(std::floor((p.x - c.min.x) / colSize_)), 0, kColumns - 1);
    const int row = std::clamp(static_cast<int>(std::floor((p.y - c.min.y) / rowSize_)), 0, kRows - 1);
    // With columns 60 wide starting at 0, x 130 gives floor(2.17), column 2; each higher row adds
    // kColumns.
    return column + kColumns * row;
}

void XRScratcherLayer::scratcherMaskDrawScratchAtPoint(XRScratcherMask* surface, sg::Point point) {
    // Strokes that arrive once the claim has begun are ignored, so the cover doesn't change while
    // it fades.
    if (claimed_ || !surface) return;
    stopParticles();
    const int kind = KTRandom::randomIntegerWithMinimumMaximum(1, 3);
    // The stamp is fetched before the point is tested because its bounds decide whether it fits.
    auto stamp = std::dynamic_pointer_cast<sg::Node>(getAssetForLinkName("scratch_" + std::to_string(kind)));
    CGBBox bounds;
    if (stamp) bounds = kt::getBounds(stamp.get());
    // A stamp without usable bounds is treated as a single point, so the entire cover accepts it.
    if (!bounds.valid()) bounds.min = bounds.max = {0, 0};
    const int cell = getRegionForScratchBounds(point, bounds);
    if (cell < 0 || !stamp) return;
    auto& stamps = scratchContainers_[static_cast<size_t>(cell)];
    // Caps the nodes that long rubbing in one place can create. The cap must not be below
    // kStampsToClear, or the card could never be cleared by hand.
    if (stamps.size() >= kMaxStampsPerCell) return;
    for (const sg::Point& other : stamps) {
        const float dx = other.x - point.x, dy = other.y - point.y;
        // Points too near an earlier one in the same cell don't count, so a finger held still
        // can't fill it. Squares are compared to spare the root: offsets of 3 and 4 give 25.
        if (dx * dx + dy * dy < kMinStampDistanceSquared) return;
    }
    // Stored before the name is built, so names count from 1: the first stamp of cell 2 is
    // scratch_2_1.
    stamps.push_back(point);
    stamp->setPosition(point);
    if (auto cover = clipOf(surface->getChildByName("contents")))
        cover->addChildWithName(stamp, "scratch_" + std::to_string(cell) + "_" + std::to_string(stamps.size()));
    // One cell short of the count is enough to go on; the stamp that fills the last cell triggers
    // the claim.
    for (const auto& each : scratchContainers_)
        if (each.size() < kStampsToClear) return;
    scratchedOff();
}

void XRScratcherLayer::identifierClaimedScratcher(const Value&, const Value& data) {
    if (auto popup = contents()) popup->afterClaimPressedUpdate(data);
    // Normally the card stays open to show its result; only a confirmed exit closes it now.
    if (!closeAfterClaim_) return;
    if (auto shell = baseDelegate()) shell->baseLayerUnlockUI(this);
    close();
}

// The answer for a new card ends this one, through the shell's plain close and not the animated
// one.
void XRScratcherLayer::identifierScratcherReloaded(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerUnlockUI(this);
    shell->basePopupClose(this);
}

// The flag is set first, so that the answer finds it. If a claim is already under way,
// scratchedOff returns at once and the pending answer closes the popup.
void XRScratcherLayer::identifierConfirmScratcherClose(const Value&, const Value&) {
    closeAfterClaim_ = true;
    scratchedOff();
}
