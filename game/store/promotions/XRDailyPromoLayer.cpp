/*
 * Shows the login calendar and submits the claim for the day's reward. Configuring the popup fills
 * the texts and day markers, stores the reward info, schedules the claim and loads the pictures.
 * The timer and the close button both lead to the same claim method, and the claim flag tells the
 * close button whether that has already happened.
 */
#include "game/store/promotions/XRDailyPromoLayer.h"

#include "game/data/XRViewData.h"
#include "game/store/crates/XRStoreClips.h"
#include "platform/foundation/Handlers.h"

XR_HANDLERS(XRDailyPromoLayer, XR_HANDLER("claimReward", claimReward),
            XR_HANDLER("closeButtonPressed", closeButtonPressed));

using namespace storeclips;
using XRViewData::localized;

void XRScratchDailyContainer::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr&) {
    setText(getChildByName("time_txt"), d.stringForKey("time_left"));
    setText(getChildByName("title_txt"), localized("scratcher_daily_title", "DAILY LOGIN BONUS"));
    setText(getChildByName("offer_txt"), localized("scratcher_daily_offer", "OFFER EXPIRES IN"));
    setText(getChildByName("days_txt"), localized("scratcher_daily_days", "DAYS"));
    setText(getChildByName("info_txt"), localized("scratcher_daily_info", "Complete 10 logins to get special rewards!"));
    // With days_in_row at 3, days 1 and 2 jump to their end frame, day 3 is left playing and days
    // 4 to 10 are stopped. A value above 10 marks all ten as completed; 0 stops them all.
    const long long inRow = d.longForKey("days_in_row");
    for (int k = 1; k <= kDays; ++k) {
        auto day = clipOf(getChildByName("day_" + std::to_string(k)));
        if (!day) continue;
        if (k < inRow)
            day->gotoAndStop(Value(std::max(0, day->frameCount() - 1)));  // a completed day
        else if (k > inRow)
            day->stop();
        // today's marker keeps playing
    }
}

bool XRDailyPromoLayer::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("popup_daily", dictionary);
}

std::shared_ptr<KTMovieClip> XRDailyPromoLayer::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRDailyPromoLayer::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRDailyPromoLayer::configureWithDictionary(const Value& d) {
    auto self = sharedSelfAs<Object>();
    auto popup = clipAt(mV(), "centered_contents|popup");
    listen(clipAt(popup, "close_btn"), self, "closeButtonPressed");
    if (popup) popup->populateWithDictionaryAndLoader(d, self);
    rewardInfo_ = d.objectForKey("reward_info");
    madeClaim_ = false;
    // The callback holds only a weak pointer, so the pending timer does not keep the popup alive,
    // and firing after it is gone does nothing.
    auto weak = weakSelfAs<XRDailyPromoLayer>();
    scheduleOnce(kClaimKey, [weak](float) {
        if (auto me = weak.lock()) me->claimReward();
    }, kClaimDelay);
    loadImage(self, clipAt(popup, "dailybg_holder"), d.objectForKey("promo_img"), false);
    // Prizes are keyed by the day number as text, "1" to "10". A day without an img leaves its
    // holder untouched.
    const Value rewards = d.objectForKey("weekly_rewards");
    for (int k = 1; k <= XRScratchDailyContainer::kDays; ++k) {
        const Value image = rewards.objectForKey(std::to_string(k)).objectForKey("img");
        if (!image.isNil()) loadImage(self, clipAt(popup, "prize_" + std::to_string(k)), image, false);
    }
}

// Cancels the pending timer first, so a claim made by closing early is not followed by a second
// one from the schedule.
void XRDailyPromoLayer::claimReward() {
    unschedule(kClaimKey);
    madeClaim_ = true;
    if (auto f = factory()) f->submitUserActionWithParams(Value("claim_daily"), rewardInfo_);
}

void XRDailyPromoLayer::closeButtonPressed() {
    // Must come before the close, while the popup can still submit; after the timer's claim the
    // flag skips it.
    if (!madeClaim_) claimReward();
    if (auto shell = baseDelegate()) shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}
