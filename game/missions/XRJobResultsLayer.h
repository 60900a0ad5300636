#pragma once
// What the mission map and the secret missions share after a job: its
// result banner ("job_animation"), shown one at a time in a holder of the
// screen. A banner leaves after a second or on a tap; a result that arrives
// while one is still coming in waits for its "transition_next" frame.

#include <memory>

#include "game/missions/XRJobsLayerClips.h"

class XRJobResultsLayer : public XRLayerBase {
    XR_OBJECT(XRJobResultsLayer, XRLayerBase)
public:
    static constexpr double kResultSeconds = 1.0;

    void onExit() override;

    // The banner for a job result, queued behind the one shown, and the punch.
    void showJobResult(const Value& result);
    void addJobResultClip(const std::shared_ptr<XRJobAnimation>& clip);
    void startJobResult(const std::shared_ptr<XRJobAnimation>& clip);
    void transitionOffCurrentJobResult();
    void advanceToNextJobResult();
    void removeJobResult(const Value& clip, const Value& params);
    void clearJobResults();
    const std::shared_ptr<XRJobAnimation>& currentJobResult() const { return currentJobResult_; }
    const std::shared_ptr<XRJobAnimation>& nextJobResult() const { return nextJobResult_; }

protected:
    // The clip the banners are shown in (null: none are shown).
    virtual std::shared_ptr<KTMovieClip> jobResultHolder() const = 0;

private:
    std::shared_ptr<XRJobAnimation> currentJobResult_, nextJobResult_;
};
