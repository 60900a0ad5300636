/*
 * Turns two lists of promotion dictionaries into scrolling rows of banners. setPromos fills the
 * top row and then the bottom one; filling a row builds its clips, collects the countdowns they
 * start and, from two promotions up, schedules the automatic turn. After that the scheduler, the
 * arrows, the user's finger and the timers call back in: turns go through moveRow, a touch
 * suspends and resumes the schedule, and a tick finds its banner through three parallel vectors.
 * Those vectors must grow and empty together.
 */
#include "game/store/promotions/XRPromoLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "game/store/crates/XRStoreClips.h"
#include "game/store/promotions/XRPromoBanner.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// The scheduler and the click listeners reach these methods by text, so a name used in setPromos
// or in the two constants below must appear here letter for letter, colons included.
XR_HANDLERS(XRPromoLayer, XR_HANDLER("updateTopSegmentScroller", updateTopSegmentScroller),
            XR_HANDLER("updateBottomSegmentScroller", updateBottomSegmentScroller),
            XR_HANDLER("updateTopSegmentScroller:withDirection:", updateTopSegmentScrollerWithDirection),
            XR_HANDLER("updateBottomSegmentScroller:withDirection:", updateBottomSegmentScrollerWithDirection),
            XR_HANDLER("pressPromo:withParams:", pressPromoWithParams));

using namespace storeclips;

namespace {
constexpr const char* kTopUpdate = "updateTopSegmentScroller";
constexpr const char* kBottomUpdate = "updateBottomSegmentScroller";
}  // namespace

XRPromoLayer::~XRPromoLayer() {
    // The countdowns may outlive the screen in their labels: they must not call it.
    for (const auto& timer : promoTimers_) {
        if (!timer) continue;
        timer->setTimerDelegate(nullptr);
        timer->destroy();
    }
}

// Null when there is no container, no child called display, or one of another type; callers allow
// for that.
std::shared_ptr<KTSegmentedScroller> XRPromoLayer::displayOf(const std::shared_ptr<KTMovieClip>& container) {
    return container ? std::dynamic_pointer_cast<KTSegmentedScroller>(container->getChildByName("display")) : nullptr;
}

float XRPromoLayer::setPromos(const Value& promos) {
    const float base = baseHeight();
    const float top = setPromosInPromoContainerWithUpdateSelectorAndDirectionSelector(
        promos["promo_top"], topPromoHolder(), kTopUpdate, "updateTopSegmentScroller:withDirection:");
    // The contents drop by the height of the top row: with a row of 90, contents at y 400 go to
    // 310. An empty row answers 0 and leaves them in place.
    if (top != 0) {
        if (auto contents = topContents()) contents->setPosition({contents->position().x, contents->position().y - top});
    }
    const float bottom = setPromosInPromoContainerWithUpdateSelectorAndDirectionSelector(
        promos["promo_bottom"], bottomPromoHolder(), kBottomUpdate, "updateBottomSegmentScroller:withDirection:");
    return base + top + bottom;
}

float XRPromoLayer::setPromosInPromoContainerWithUpdateSelectorAndDirectionSelector(
    const Value& promos, const std::shared_ptr<KTMovieClip>& container, const std::string& update,
    const std::string& direction) {
    if (!promos.isArray() || promos.count() == 0) {
        if (container) container->setVisible(false);
        return 0;
    }
    auto display = displayOf(container);
    const auto self = sharedSelfAs<Object>();
    const size_t real = promos.count();
    const bool looping = real >= 2;
    std::vector<Value> entries;
    // Promotions A, B, C become the entries C, A, B, C, A, so a step past either end meets a copy
    // of the banner that comes next.
    if (looping) entries.push_back(promos[real - 1]);
    for (size_t i = 0; i < real; ++i) entries.push_back(promos[i]);
    if (looping) {
        entries.push_back(promos[0]);
        for (const auto& [arrow, side] : {std::pair{"fade_left", "left"}, std::pair{"fade_right", "right"}}) {
            // The side travels as the listener's parameter and comes back as the direction that
            // moveRow reads.
            if (auto clip = clipAt(container, arrow))
                KTClipEvents::attachEventListener(*clip, "ON_CLICK", self, direction, Value(side));
        }
    }

    float width = 0, height = 0, inset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Value& entry = entries[i];
        const Value layout = entry["promo_layout"];
        auto clip = clipOf(getAssetForLinkName(layout.isText() ? layout.stringValue() : "promo_holder"));
        // A missing asset is skipped but still uses up its index, so the clips after it keep the
        // place their segment expects.
        if (!clip) continue;
        // The first clip with a width sets the size for the whole row, so the layouts of one row
        // need to share it. A clip 300 wide leaves (320 - 300) / 2 = 10 as the inset.
        if (width == 0) {
            const CGBBox box = kt::getBounds(clip.get());
            const bool empty = box.max.x <= box.min.x || box.max.y < box.min.y;
            width = empty ? 0 : box.max.x - box.min.x;
            height = empty ? 0 : box.max.y - box.min.y;
            inset = (kRowWidth - width) * 0.5f;
        }
        if (auto banner = std::dynamic_pointer_cast<XRPromoBanner>(clip)) {
            // Only a banner that started a countdown is recorded. The three pushes belong
            // together, because a tick uses one index for all of them; a looping copy gets a
            // countdown and an index of its own.
            if (auto timer = banner->populateBannerWithDictionaryAndLoader(entry, self)) {
                promoBanners_.push_back(clip);
                promoTimers_.push_back(timer);
                promoData_.push_back(entry);
            }
        }
        clip->setPosition({width * static_cast<float>(i), 0});
        if (entry["clickable"].boolValue())
            KTClipEvents::attachEventListener(*clip, "ON_CLICK", self, "pressPromo:withParams:", entry);
        if (display) display->addChildWithName(clip, stringWithFormat("promo_%d", static_cast<int>(i)));
    }
    if (!display) return height;

    // Segments count the real promotions only; loopDummies announces the copies.
    const unsigned segments = static_cast<unsigned>(real);
    display->setScrollAutoSize(false);
    display->setScrollRubberBanding(true);
    display->loopDummies = looping ? 1 : 0;
    if (looping) {
        display->setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(
            segments, inset, std::dynamic_pointer_cast<KTSegmentedScrollerProtocol>(shared_from_this()), 0);
        display->setScrollRubberBanding(true);
        scheduleRow(update);
    } else {
        // A single promotion has nowhere to go: touch scrolling is off and no turn is scheduled.
        display->segments = segments;
        display->insets = inset;
        display->setScrollTouch(false);
    }
    // The content width does include the copies: three promotions of width 300 make five entries
    // and 1500.
    KTScrollPane::forceScrollContentSize(*display, {width * static_cast<float>(entries.size()), height}, true);
    return height;
}

// The name serves both as the schedule's key, which unschedule uses later, and as the handler to
// perform. The callback holds the screen weakly, so a pending turn doesn't keep it alive.
void XRPromoLayer::scheduleRow(const std::string& update) {
    auto weak = weakSelfAs<XRPromoLayer>();
    schedule(update, [weak, update](float) {
        if (auto me = weak.lock()) me->perform(update);
    }, kCycleSeconds);
}

void XRPromoLayer::clearPromos() {
    if (promoTimers_.empty()) return;
    for (const auto& timer : promoTimers_)
        if (timer) timer->destroy();
    promoBanners_.clear();
    promoTimers_.clear();
    promoData_.clear();
}

// A scheduled turn carries no direction, and moveRow takes nil as forward.
void XRPromoLayer::updateTopSegmentScroller() { updateTopSegmentScrollerWithDirection(Value(), Value()); }
void XRPromoLayer::updateBottomSegmentScroller() { updateBottomSegmentScrollerWithDirection(Value(), Value()); }

void XRPromoLayer::updateTopSegmentScrollerWithDirection(const Value&, const Value& direction) {
    moveRow(topPromoHolder(), direction);
}
void XRPromoLayer::updateBottomSegmentScrollerWithDirection(const Value&, const Value& direction) {
    moveRow(bottomPromoHolder(), direction);
}

void XRPromoLayer::moveRow(const std::shared_ptr<KTMovieClip>& container, const Value& direction) {
    auto display = displayOf(container);
    if (!display) return;
    if (direction.isText() && direction.stringValue() == "left")
        display->retreat();
    else
        display->advance();
}

// The row is recognised by the identity of its scroller. Its automatic turn stops here so that it
// can't move the row under the user's finger, and segmentScrollerUserInteractionEnded schedules it
// again.
void XRPromoLayer::segmentScrollerUserInteractionStarted(KTSegmentedScroller& scroller) {
    if (displayOf(bottomPromoHolder()).get() == &scroller)
        unschedule(kBottomUpdate);
    else if (displayOf(topPromoHolder()).get() == &scroller)
        unschedule(kTopUpdate);
}

void XRPromoLayer::segmentScrollerUserInteractionEnded(KTSegmentedScroller& scroller) {
    if (displayOf(bottomPromoHolder()).get() == &scroller)
        scheduleRow(kBottomUpdate);
    else if (displayOf(topPromoHolder()).get() == &scroller)
        scheduleRow(kTopUpdate);
}

void XRPromoLayer::pressPromoWithParams(const Value&, const Value& promo) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlaySound(this, "stamina_button_press");
    // A promotion with an action of its own skips the detail popup, and its parameters are passed
    // on as they are.
    if (!promo["promo_action"].isNil()) {
        shell->baseLayerGetSceneInformationWithParams(this, promo["promo_action"], promo["promo_action_params"]);
        return;
    }
    const Value given = promo["promo_params"];
    // The id is added to a copy, not to the promotion's own parameters, and replaces a promo_id
    // already among them.
    Value params = given.isDictionary() ? given.copy() : Value::dictionary();
    params.setObjectForKey(Value("promo_id"), promo["promo_id"]);
    shell->baseLayerGetSceneInformationWithParams(this, Value("XRPromoPopup"), params);
}

// The timer's address gives the index, and that index gives the banner and its promotion. False
// means the timer belongs to someone else.
bool XRPromoLayer::promoTimerSetFormattedString(KTTimer* timer, KTLabel*, double remaining, double) {
    for (size_t i = 0; i < promoTimers_.size(); ++i) {
        if (promoTimers_[i].get() != timer) continue;
        if (auto banner = std::dynamic_pointer_cast<XRPromoBanner>(promoBanners_[i]))
            banner->updateWithDictionaryAndTime(promoData_[i], remaining);
        return true;
    }
    return false;
}

bool XRPromoLayer::promoTimerFinishedCounting(KTTimer* timer, KTLabel*) {
    for (size_t i = 0; i < promoTimers_.size(); ++i) {
        if (promoTimers_[i].get() != timer) continue;
        auto banner = std::dynamic_pointer_cast<XRPromoBanner>(promoBanners_[i]);
        if (auto next = banner ? banner->finishWithDictionaryAndLoader(promoData_[i], sharedSelfAs<Object>()) : nullptr) {
            // The local reference keeps the ended timer alive while its slot is overwritten, since
            // this call comes from that timer. If there is no next countdown the ended one stays
            // in its slot, which keeps the indexes aligned.
            auto ended = promoTimers_[i];
            promoTimers_[i] = next;
            ended->destroy();
        }
        return true;
    }
    return false;
}
