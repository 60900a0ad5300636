#pragma once
// The mission map: one area at a time in a pannable, zoomable pane, the
// stage strip above it, and either a details popup per job (plain and
// detailed areas) or job buttons tapped twice on the map (animated areas).
// It sends the job, collect and stage actions, applies each job reply to its
// copy of the area record, shows the results, and routes the player to the
// secret jobs, the boss and the area's story.
//
// Everything the server decides arrives in replies; the client only checks
// energy and requirements to choose the button's animation.

#include <memory>
#include <optional>
#include <string>

#include "game/missions/XRJobMapClips.h"
#include "game/missions/XRJobResultsLayer.h"

// The bars under the details popup.
class XRJobsLayerSubNav : public KTCustomType {
    XR_OBJECT(XRJobsLayerSubNav, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, leave_btn)
};
class XRJobsLayerJobSubNav : public XRJobsLayerSubNav {
    XR_OBJECT(XRJobsLayerJobSubNav, XRJobsLayerSubNav)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, job_btn)
};
class XRJobsLayerChallengeSubNav : public XRJobsLayerJobSubNav {
    XR_OBJECT(XRJobsLayerChallengeSubNav, XRJobsLayerJobSubNav)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, collect_btn)
};

class XRJobsLayerInterface : public KTCustomType {
    XR_OBJECT(XRJobsLayerInterface, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<XRJobsLayerMapScrollHolder>, map_holder_holder)
    XR_PROPERTY(std::shared_ptr<XRJobsLayerHeader>, header)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, popup_holder)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, popup_holder_1)
};

class XRJobsLayer : public XRJobResultsLayer,
                    public XRJobsAreaDelegate,
                    public XRJobsAreaProgressCircleDelegate,
                    public XRJobsAreaBossButtonDelegate,
                    public XRJobsHeaderDelegate {
    XR_OBJECT(XRJobsLayer, XRJobResultsLayer)
public:
    // The root's frame at the end of "open": the swipes are armed there.
    static constexpr int kSwipeFrame = 41;
    // A challenge can be collected above this progress.
    static constexpr double kCollectRatio = 0.256;
    static constexpr int64_t kMasteryLevel = 5;
    static constexpr float kFirstJobZoomSpeed = 0.14f;

    std::string libraryName() const override { return "jobs/menu_job.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    bool persistentScrollEnabled() const override { return false; }
    bool enableReticleMultitouchBehavior() const override { return false; }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& dictionary) override;
    void onExit() override;

    std::shared_ptr<XRJobsLayerInterface> jobsLayerInterface() const;
    std::shared_ptr<XRJobsLayerMapScroll> mapScrollArea() const;

    // ---- reply handlers ----
    void identifierUpdateJobs(const Value& identifier, const Value& data);
    void identifierUpdateMissingItems(const Value& identifier, const Value& data);
    void identifierCheckCollectReward(const Value& identifier, const Value& data);
    void identifierSetNewStage(const Value& identifier, const Value& data);
    void identifierBossSummonComplete(const Value& identifier, const Value& data);
    void identifierGotoHighlight(const Value& identifier, const Value& data);
    void identifierDoMoreJobs(const Value& identifier, const Value& data);
    void identifierJobMasteredPopupClose(const Value&, const Value&) {}
    void identifierShowSlideInPopup(const Value& identifier, const Value& data);
    void identifierClosedSlideInPopup(const Value& identifier, const Value& data);
    void identifierPersistentDataUpdate(const Value& identifier, const Value& data);

    // ---- areas ----
    void setCurrentAreaWithParams(const Value& stageArea, const Value& area);
    void postLoadArea(const Value& result);
    bool needsInitialZoomAnimation() const;
    void applyDefaultJobCenteringWithAnimation(bool animated);
    bool checkSecretJobCenteringStartingAtIndexWithAnimation(const Value& area, size_t index, bool animated);

    // ---- selecting and running jobs ----
    void selectJobAndShowPopupWithJobIndex(const Value& job, int index);
    void setJobsPopup(const Value& job);
    void setSubNav(const Value& job);
    void selectJobWithoutPopup(const Value& jobId);
    static bool clientSideCanDoJobWithCurrentPlayerEnergy(const Value& job, const Value& energy);
    void updateCurrentJob(const Value& result);
    // What a job result does to an area record: the new record (nil when
    // either is no record), the collect button's state when the job is a
    // challenge, and the boss whose phone rings (nil: none).
    struct JobReplyUpdate {
        Value area;
        std::optional<bool> collectActive;
        Value bossPhone;
    };
    static JobReplyUpdate applyJobResult(const Value& area, const Value& result);
    // A job after the purchases of a missing-items reply: a bought hero is
    // no longer needed, a bought item adds its amount (and may open a
    // challenge).
    static Value jobAfterPurchases(const Value& job, const Value& purchases);
    // Applies a job result to the shown area and shows it again.
    void updateAreaAndUnlocks(const Value& result);

    // ---- navigation, leaving, collecting ----
    void handleSwipeParams(const Value& sender, const Value& direction);
    void changeCurrentJobAtCheckpoint(const Value& clip, const Value& checkpoint);
    void centerOnJobWithParams(const Value& clip, const Value& params);
    void setSwipesAtFrame(const Value& clip, const Value& frame);
    void clearSwipes();
    void leaveClickParams(const Value& sender, const Value& params);
    void closeDetailsFromFrame(const Value& clip, const Value& frame);
    void collectClickParams(const Value& sender, const Value& params);
    void animateToHighlightWithParams(const Value& clip, const Value& params);
    void playerSelectedInfoButton(const Value& sender, const Value& params);
    void showBossPhone(const Value& boss);
    void updateArrowVisibility();

    // ---- what the clips ask of the screen ----
    void jobAreaShowJobPopup(XRJobArea*, const Value& jobId) override;
    void jobAreaSelectJob(XRJobArea*, const Value& jobId) override;
    void jobAreaSelectSubway(XRJobArea*, const Value& params) override;
    void jobAreaSelectBoss(XRJobArea*, const Value& boss) override;
    void jobAreaSelectSecretJob(XRJobArea*, const Value& params) override;
    void jobClickParams(const Value& sender, const Value& params) override;
    void onAreaScrolledOrZoomed() override;
    void jobAreaDeselectCompleteWithParams(XRJobArea*, const Value& params) override;
    void jobAreaHighlightComplete(XRJobArea*) override;
    void jobAreaCenteringComplete(XRJobArea*) override;
    void jobAreaSecretJobCenteringCompleteWithParams(XRJobArea*, const Value&) override {}
    Value getDataForCircle(XRJobAreaProgressCircle* circle) override;
    void bossButtonTimerComplete(XRJobAreaBossButton*) override {}
    void jobsLayerHeaderStageSelected(XRJobsLayerHeader* header, const Value& stage) override;

    // ---- state ----
    const Value& currentJobID() const { return currentJobID_; }
    const Value& areaItem() const { return areaItem_; }
    const Value& stageItems() const { return stageItems_; }
    const std::shared_ptr<XRJobArea>& currentArea() const { return currentArea_; }
    const Value& currentClientEnergy() const { return currentClientEnergy_; }
    const std::shared_ptr<XRJobsLayerContents>& jobPopup() const { return jobPopup_; }
    const std::shared_ptr<XRJobsLayerContents>& challengePopup() const { return challengePopup_; }
    const std::shared_ptr<XRJobsLayerSubNav>& leaveSubNav() const { return leaveSubNav_; }
    const std::shared_ptr<XRJobsLayerJobSubNav>& jobSubNav() const { return jobSubNav_; }
    const std::shared_ptr<XRJobsLayerChallengeSubNav>& challengeSubNav() const { return challengeSubNav_; }
    const std::shared_ptr<XRJobsLayerSubNav>& currentSubNav() const { return currentSubNav_; }
    bool waitingOnTutorialPopupToDoInitialZoom() const { return waitingOnTutorialPopupToDoInitialZoom_; }
    const Value& secretJobAnimationChainParams() const { return secretJobAnimationChainParams_; }
    // The open details clip ("popup" of popup_holder), or null.
    std::shared_ptr<XRJobsLayerContents> openPopup() const;

protected:
    std::shared_ptr<KTMovieClip> jobResultHolder() const override;

private:
    void updateStages(const Value& stages);
    void setCollectButtonActive(bool active);
    void setMapAndHeaderTouches(bool on);
    void openPopupForCurrentJob();
    void sendAction(const char* action, const Value& params);
    // The unlocked job ids of the area, in order.
    std::vector<Value> unlockedJobIds() const;

    Value currentJobID_;
    Value areaItem_;
    Value stageItems_;
    std::shared_ptr<XRJobArea> currentArea_;
    std::shared_ptr<XRJobsLayerContents> jobPopup_, challengePopup_;
    std::shared_ptr<XRJobsLayerSubNav> leaveSubNav_;
    std::shared_ptr<XRJobsLayerJobSubNav> jobSubNav_;
    std::shared_ptr<XRJobsLayerChallengeSubNav> challengeSubNav_;
    std::shared_ptr<XRJobsLayerSubNav> currentSubNav_;
    sg::Point lastPosition_;
    Value currentClientEnergy_;
    bool waitingOnTutorialPopupToDoInitialZoom_ = false;
    Value secretJobAnimationChainParams_;
};
