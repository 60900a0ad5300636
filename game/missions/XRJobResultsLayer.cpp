/*
 * Keeps job result banners in order: one current, one waiting. showJobResult fills a clip and
 * passes it to addJobResultClip, which starts it or parks it in nextJobResult_ until the leaving
 * banner reaches "transition_next". A tap, the delayed call and a newer result share one way out,
 * transitionOffCurrentJobResult. That empties currentJobResult_ at once, but the clip stays in the
 * holder until its "transition_off_end" frame calls removeJobResult.
 */
#include "game/missions/XRJobResultsLayer.h"

#include <string>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/missions/XRJobMapClips.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Handlers.h"

// These strings are the selectors passed to the click, frame and delay calls below, so a renamed
// one has to change in both places.
XR_HANDLERS(XRJobResultsLayer, XR_HANDLER("transitionOffCurrentJobResult", transitionOffCurrentJobResult),
            XR_HANDLER("advanceToNextJobResult", advanceToNextJobResult),
            XR_HANDLER("removeJobResult:", removeJobResult));

void XRJobResultsLayer::onExit() {
    currentJobResult_.reset();
    nextJobResult_.reset();
    XRLayerBase::onExit();
}

void XRJobResultsLayer::showJobResult(const Value& result) {
    auto self = shared_from_this();
    if (auto clip = std::dynamic_pointer_cast<XRJobAnimation>(getAssetForLinkName("job_animation"))) {
        clip->populateWithDictionaryAndLoader(result, self);
        KTClipEvents::attachEventListener(*clip, "ON_CLICK", self, "transitionOffCurrentJobResult");
        clip->addCallbackToFrameWithTargetSelectorAndParams(Value("transition_off_end"), weakSelf(), "removeJobResult:",
                                                            Value());
        addJobResultClip(clip);
    }
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "punch");
}

void XRJobResultsLayer::addJobResultClip(const std::shared_ptr<XRJobAnimation>& clip) {
    if (currentJobResult_ && nextJobResult_) {
        transitionOffCurrentJobResult();
        advanceToNextJobResult();
    }
    if (auto shown = currentJobResult_) {
        // Before its "transition_next" frame the shown banner can still tell when to start the new
        // one; at or past that frame the new one starts at once.
        const int next = shown->getFrameIndexFromLabel("transition_next");
        if (next >= 0 && shown->currentFrame() < next) {
            shown->addCallbackToFrameWithTargetSelectorAndParams(Value("transition_next"), weakSelf(),
                                                                 "advanceToNextJobResult", Value());
            nextJobResult_ = clip;
            transitionOffCurrentJobResult();
            return;
        }
    }
    startJobResult(clip);
}

void XRJobResultsLayer::startJobResult(const std::shared_ptr<XRJobAnimation>& clip) {
    auto holder = jobResultHolder();
    if (!clip || !holder) return;
    currentJobResult_ = clip;
    // The clip's address keeps names distinct while several banners are in the holder, so
    // removeJobResult takes out the right one.
    holder->addChildWithName(clip, "job_result_popup_" + std::to_string(reinterpret_cast<uintptr_t>(clip.get())));
    // Without this, the countdown of the previous banner would send the new one off early.
    cancelPerforms(this, "transitionOffCurrentJobResult");
    performAfterDelay(Callback(weakSelf(), "transitionOffCurrentJobResult"), kResultSeconds);
}

void XRJobResultsLayer::transitionOffCurrentJobResult() {
    cancelPerforms(this, "transitionOffCurrentJobResult");
    // Taken out of the member first, so a tap just after the delayed call finds null and does
    // nothing.
    auto shown = std::move(currentJobResult_);
    currentJobResult_.reset();
    if (!shown) return;
    KTClipEvents::removeEventListener(*shown, "ON_CLICK", this, "transitionOffCurrentJobResult");
    const int off = shown->getFrameIndexFromLabel("transition_off");
    // A banner already at or past "transition_off" is leaving and is not sent back to the start of
    // that animation.
    if (off >= 0 && shown->currentFrame() < off) {
        shown->gotoAndPlay(Value("transition_off"));
        if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "text_leaves_screen");
    }
}

void XRJobResultsLayer::advanceToNextJobResult() {
    // The leaving banners no longer start the waiting one.
    if (auto holder = jobResultHolder())
        for (const auto& name : holder->subclipNames())
            if (auto clip = missions::clipOf(holder->findChildByName(name)))
                clip->removeCallbackFromFrameWithTargetAndSelector(Value("transition_next"), this, "advanceToNextJobResult");
    auto waiting = std::move(nextJobResult_);
    nextJobResult_.reset();
    if (waiting) startJobResult(waiting);
}

void XRJobResultsLayer::removeJobResult(const Value& clipValue, const Value&) {
    auto clip = missions::clipOf(std::dynamic_pointer_cast<sg::Node>(clipValue.asObject()));
    auto holder = jobResultHolder();
    if (clip && holder) holder->removeChildByName(clip->instanceName());
}

void XRJobResultsLayer::clearJobResults() {
    // The waiting banner is promoted in between so that the second call sends it off too.
    transitionOffCurrentJobResult();
    advanceToNextJobResult();
    transitionOffCurrentJobResult();
}
