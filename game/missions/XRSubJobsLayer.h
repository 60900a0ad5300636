#pragma once
// The secret missions of one stage: up to eight job buttons with their
// progress circles and mastery rings, a details panel for the chosen job
// with DO JOB and LEAVE, arrows and swipes through the unlocked jobs, and a
// result banner after each job. The screen keeps its copy of the area
// record in step with job results, unlocks and bought missing items.

#include <memory>
#include <vector>

#include "game/missions/XRJobMapClips.h"
#include "game/missions/XRJobResultsLayer.h"

class XRSubJobsArea;

// What the area asks of the screen that shows it.
class XRSubJobsAreaDelegate {
public:
    virtual ~XRSubJobsAreaDelegate() = default;
    virtual void subJobsAreaSelectJob(XRSubJobsArea* area, const Value& jobId) = 0;
};

// The job buttons ("job_1", ...), the icon and the rings behind them.
class XRSubJobsArea : public XRDelegatedClip {
    XR_OBJECT(XRSubJobsArea, XRDelegatedClip)
public:
    static constexpr int kJobClips = 8;
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, icon_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, progress_bg)
    std::shared_ptr<XRJobAreaButton> jobButton(int n) const;
    // The 1-based number of the button whose circle it is (0: none).
    int getProgressCircleIndex(const XRJobAreaProgressCircle* circle) const;
    void populateWithDictionaryAndLoader(const Value& area, const ObjectPtr& loader) override;
    void selectJobWithParams(const Value& sender, const Value& jobId);
};

class XRSubJobsLayerInterface : public KTCustomType {
    XR_OBJECT(XRSubJobsLayerInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRSubJobsArea>, jobs)
    XR_PROPERTY(std::shared_ptr<XRJobsLayerJobContents>, holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_left)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, arrow_right)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, popup_holder)
};

class XRSubJobsLayer : public XRJobResultsLayer,
                       public XRJobsAreaDelegate,
                       public XRJobsAreaProgressCircleDelegate,
                       public XRSubJobsAreaDelegate {
    XR_OBJECT(XRSubJobsLayer, XRJobResultsLayer)
public:
    // The root's frame where the details panel has finished opening.
    static constexpr int kSwipeFrame = 16;
    static constexpr float kCircleRadius = 80.0f;

    std::string libraryName() const override { return "jobs/menu_secret_jobs.xml"; }
    bool initWithDictionary(const Value& dictionary) override {
        return initWithLinkageAndDictionary("menu_secret_jobs", dictionary);
    }
    bool persistentScrollEnabled() const override { return false; }
    bool layerGoesOnBack() const override { return false; }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    std::shared_ptr<XRSubJobsLayerInterface> subJobsLayerInterface() const;

    // ---- reply handlers ----
    void identifierUpdateJobs(const Value& identifier, const Value& data);
    void identifierUpdateMissingItems(const Value& identifier, const Value& data);
    void identifierJobMasteredPopupClose(const Value&, const Value&) { clearJobResults(); }
    void identifierGotoHighlight(const Value& identifier, const Value& data);

    // ---- choosing, stepping, leaving ----
    void subJobsAreaSelectJob(XRSubJobsArea* area, const Value& jobId) override;
    void setSwipesAtFrame(const Value& clip, const Value& frame);
    void clearSwipes();
    void handleSwipeParams(const Value& sender, const Value& direction);
    void changeCurrentJobAtCheckpoint(const Value& clip, const Value& checkpoint);
    void jobClickParams(const Value& sender, const Value& params) override;
    void leaveClickParams(const Value& sender, const Value& params);
    void closeDetailsFromFrame(const Value& clip, const Value& frame);
    void subNavBackClicked();

    Value getDataForCircle(XRJobAreaProgressCircle* circle) override;

    // ---- state ----
    const Value& currentSubAreaData() const { return currentSubAreaData_; }
    const std::vector<Value>& subJobs() const { return subJobs_; }
    const Value& currentStageID() const { return currentStageID_; }
    const Value& currentJobID() const { return currentJobID_; }
    const std::shared_ptr<KTMovieClip>& currentSubNav() const { return currentSubNav_; }

protected:
    std::shared_ptr<KTMovieClip> jobResultHolder() const override;

private:
    void setSecondaryMenu(const char* linkage);
    void setJobsTouches(bool on);
    void setArea(const Value& area);
    Value jobWithId(const Value& jobId) const;
    std::vector<Value> unlockedJobIds() const;

    Value currentSubAreaData_;
    std::vector<Value> subJobs_;
    Value currentStageID_;
    Value currentJobID_;
    std::shared_ptr<KTMovieClip> currentSubNav_;
};
