#pragma once
// The mission map's clips off the map: the details popup contents of a job
// and of a challenge (requirements, rewards, progress, odds), the stage
// strip with one tab per area, and the short result clip of a job.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "game/shell/XRBases.h"

class XRJobsLayerHeader;

class XRJobsHeaderDelegate {
public:
    virtual ~XRJobsHeaderDelegate() = default;
    virtual void jobsLayerHeaderStageSelected(XRJobsLayerHeader* header, const Value& stage) = 0;
};

// name, percent, rewards, bar, picture and description of a job.
class XRJobsLayerContents : public KTCustomType {
    XR_OBJECT(XRJobsLayerContents, KTCustomType)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, progress_bar)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, job_image)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, info_txt_scroll)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
    virtual void updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader);
    virtual void forceJobPerformed() {}

protected:
    void setRewardTexts(const Value& job);
    void setDescription(const Value& text, const ObjectPtr& loader);
};

class XRJobsLayerJobContents : public XRJobsLayerContents {
    XR_OBJECT(XRJobsLayerJobContents, XRJobsLayerContents)
public:
    static constexpr int kRequirementHolders = 4;
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, lieutenant_holder)
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) override;
    void forceJobPerformed() override;
    // A requirement's tap: the item detail popup through the loader's shell.
    void assetClickParams(const Value& sender, const Value& params);
    std::shared_ptr<KTMovieClip> requirementHolder(int i) const;

private:
    void tintHero(const Value& job);
};

class XRJobsLayerChallengeContents : public XRJobsLayerContents {
    XR_OBJECT(XRJobsLayerChallengeContents, XRJobsLayerContents)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, bar_mask)
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, locked)
    // "great", "good", "medium", "bad", "no_chance" or "zero".
    static std::string frameLabelForProgress(double ratio);
    // Its fixed texts, at building and at every population.
    void setFixedLabels();
    void populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) override;
    void updateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) override;

private:
    void showOdds(double ratio);
};

// The stage strip: a horizontal pane of stage tabs.
class XRJobsLayerHeader : public XRDelegatedClip {
    XR_OBJECT(XRJobsLayerHeader, XRDelegatedClip)
public:
    XR_PROPERTY(std::shared_ptr<KTMovieClip>, stage_navigator_scroll)
    // {"stages": [stage], "selected_stage", "coming_soon": [stage]}.
    void populateWithDictionaryAndLoader(const Value& stages, const ObjectPtr& loader) override;
    void setSelectedStage(const Value& stageId);
    void centerOnStage(KTMovieClip& tab);
    void selectStageWithParams(const Value& sender, const Value& stage);
    void selectComingSoonWithLoader(const Value& sender, const Value& loader);
};

class XRJobsLayerStageHolder : public KTCustomType {
    XR_OBJECT(XRJobsLayerStageHolder, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& stage, const ObjectPtr& loader) override;
    void setLocked(bool locked);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    float getWidth();

private:
    bool selected_ = false;
};

// Money, experience, energy and material of a job result.
class XRJobAnimation : public KTCustomType {
    XR_OBJECT(XRJobAnimation, KTCustomType)
public:
    void populateWithDictionaryAndLoader(const Value& result, const ObjectPtr& loader) override;
};
