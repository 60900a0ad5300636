/*
 * Shows one story page inside a scroll pane and lets timers drive the rest. Configuration puts the
 * page in the pane and schedules a delayed binding of the closing tap, a delayed automatic pan and
 * a repeating check for scrolling. The pan and the check share shouldAutoScroll_: once it is
 * cleared, no pan starts any more. Closing goes through the base delegate.
 */
#include "game/social/sharing/XRStoryPopup.h"

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"


XR_HANDLERS(XRStoryPopup, XR_HANDLER("finishPopup", finishPopup), XR_HANDLER("timerHandler", timerHandler),
            XR_HANDLER("startPan", startPan), XR_HANDLER("checkForScroll", checkForScroll));

namespace {
constexpr const char* kCheckForScroll = "checkForScroll";
}

std::shared_ptr<KTMovieClip> XRStoryPopup::storyPopupInterface() const { return mV(); }

std::shared_ptr<KTMovieClip> XRStoryPopup::scroller() const {
    auto ui = storyPopupInterface();
    return ui ? std::dynamic_pointer_cast<KTMovieClip>(ui->getChildByName("scroller")) : nullptr;
}

// The pan moves at one pane height per kSecondsPerPane: a page of 900 in a pane of 300 leaves 600
// to travel, so 600 / 300 * 15 = 30 seconds. Testing v first also keeps the division off zero.
std::optional<float> XRStoryPopup::panDuration(float h, float v) {
    const float d = h - v;
    if (v <= 0 || d <= 0) return std::nullopt;
    return d / v * kSecondsPerPane;
}

void XRStoryPopup::configureWithDictionary(const Value& dictionary) {
    const std::string key = dictionary.stringForKey("story_key");
    auto root = mV();
    const std::string linkage = "story_" + key;
    // The library is asked for the definition first, so a key without a page leaves storyClip_
    // null, which the code below and the timers test for.
    if (root && root->library() && root->library()->definitionForLinkName(linkage))
        storyClip_ = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName(linkage));
    auto pane = scroller();
    if (!pane) XR_LOG("the story popup has no scroller");
    if (storyClip_) {
        storyClip_->setHighlightColorOffset({0, 0, 0, 0});
        if (pane) {
            pane->addChildWithName(storyClip_, "story");
            kt::updateBoundsFromChildren(pane.get());
        }
    } else {
        XR_LOG("no story page \"story_%@\": a tap on the pane closes the popup", key);
    }
    // The timers hold the popup weakly, so a pending one neither keeps it alive nor runs on it
    // after it is gone.
    std::weak_ptr<XRStoryPopup> weak = sharedSelfAs<XRStoryPopup>();
    scheduleOnce("timerHandler", [weak](float) {
        if (auto self = weak.lock()) self->timerHandler();
    }, kTapDelay);
    scheduleOnce("startPan", [weak](float) {
        if (auto self = weak.lock()) self->startPan();
    }, kPanDelay);
    schedule(kCheckForScroll, [weak](float) {
        if (auto self = weak.lock()) self->checkForScroll();
    });
}

void XRStoryPopup::timerHandler() {
    // Without a page the pane takes the tap, so the popup can still be closed.
    std::shared_ptr<KTMovieClip> target = storyClip_ ? storyClip_ : scroller();
    if (!target) target = mV();
    if (target) KTClipEvents::attachEventListener(*target, "ON_CLICK", shared_from_this(), "finishPopup");
}

void XRStoryPopup::startPan() {
    auto ui = storyPopupInterface();
    auto pane = scroller();
    // This runs once, so a root timeline still playing at this moment means no pan at all, not a
    // later one.
    if (!pane || !storyClip_ || !shouldAutoScroll_ || (ui && ui->playing())) return;
    const sg::Rect bounds = kt::getBounds(storyClip_.get()).rect();
    const float h = bounds.size.width <= 0 && bounds.size.height <= 0 ? 0 : bounds.size.height;
    const float v = pane->scrollRect().size.height;
    const sg::Point at = pane->scrollPosition();
    const auto duration = panDuration(h, v);
    // Pans only from the exact starting offset: with h 900 and v 300 that is -600, and the scroll
    // ends at -600 + 600 = 0.
    if (!duration || at.y != -(h - v)) return;
    pane->runAction(KTScrollTo::actionWithDurationTo(*duration, {at.x, at.y + (h - v)}));
}

void XRStoryPopup::checkForScroll() {
    auto pane = scroller();
    if (!shouldAutoScroll_ || !pane || !pane->isScrolling()) return;
    shouldAutoScroll_ = false;
    pane->stopAllActions();
    unschedule(kCheckForScroll);
}

void XRStoryPopup::finishPopup() {
    // A cleared flag means checkForScroll has already unscheduled itself.
    if (shouldAutoScroll_) unschedule(kCheckForScroll);
    auto ui = storyPopupInterface();
    // Frames count from 0, so 40 frames give 39; a clip without frames gives 0 rather than -1.
    const int last = ui ? std::max(0, ui->frameCount() - 1) : 0;
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(last));
}
