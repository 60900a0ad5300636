/*
 * Shows one stage's job buttons with a details panel and takes a chosen job from tap to submitted
 * action and back. A tap travels from the area clip to the screen, which remembers the job id,
 * fills the panel and plays the root's opening animation. Frame callbacks then turn on swipes,
 * swap the job in the middle of a scroll and give the buttons their touches back after closing.
 * Replies routed by dataMap rebuild the area record. currentSubAreaData_ and subJobs_ hold the
 * same jobs in two forms, so they have to be replaced together.
 */
#include "game/missions/XRSubJobsLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobsLayer.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Handlers.h"

// Listeners and frame callbacks find these methods by the quoted selector, so a selector changed
// here must change in every call below that spells it.
XR_HANDLERS(XRSubJobsArea, XR_HANDLER("selectJob:withParams:", selectJobWithParams));
XR_HANDLERS(XRSubJobsLayer, XR_HANDLER("identifier:updateJobs:", identifierUpdateJobs),
            XR_HANDLER("identifier:updateMissingItems:", identifierUpdateMissingItems),
            XR_HANDLER("identifier:jobMasteredPopupClose:", identifierJobMasteredPopupClose),
            XR_HANDLER("identifier:gotoHighlight:", identifierGotoHighlight),
            XR_HANDLER("setSwipes:atFrame:", setSwipesAtFrame), XR_HANDLER("handleSwipe:params:", handleSwipeParams),
            XR_HANDLER("changeCurrentJob:atCheckpoint:", changeCurrentJobAtCheckpoint),
            XR_HANDLER("jobClick:params:", jobClickParams), XR_HANDLER("leaveClick:params:", leaveClickParams),
            XR_HANDLER("closeDetails:fromFrame:", closeDetailsFromFrame),
            XR_HANDLER("subNavBackClicked", subNavBackClicked));

namespace {

using missions::clipOf;
using missions::show;

// Compares ids by their integer value. Nil matches nothing, not even another nil, so a job without
// an id is never taken for a cleared currentJobID_.
bool sameId(const Value& a, const Value& b) { return !a.isNil() && !b.isNil() && a.longValue() == b.longValue(); }

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// Removes the same target and handler before attaching, so repeated setup leaves one listener
// carrying the newest params rather than several firing on one click. A null clip is skipped,
// which lets callers pass optional children unchecked.
void listen(KTMovieClip* clip, const ObjectPtr& target, const char* handler, const Value& params = Value()) {
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

void setButtonText(const sg::NodePtr& node, const char* key, const char* english) {
    if (auto button = clipOf(node)) missions::setText(button->getChildByNameSequence("btn|txt"), XRLocalized(key, english));
}

// Reads the jobs through the area record and turns each back into a plain value. A value that
// gives no area record yields an empty list.
std::vector<Value> jobsOf(const Value& area) {
    std::vector<Value> out;
    if (auto record = XRJobAreaItem::recordFromValue(area))
        for (const auto& job : record->jobRecords()) out.push_back(job->asValue());
    return out;
}

}  // namespace

// ---- the area clip -----------------------------------------------------------------------------

std::shared_ptr<XRJobAreaButton> XRSubJobsArea::jobButton(int n) const {
    // Null when the clip is missing or is not an XRJobAreaButton, so callers must test it.
    return std::dynamic_pointer_cast<XRJobAreaButton>(findChildByName(numbered("job_", n)));
}

// Counts up from job_1 and stops at the first missing number, so the button names must run without
// gaps: with job_1, job_2 and job_4, a circle inside job_4 is not found and the result is 0.
int XRSubJobsArea::getProgressCircleIndex(const XRJobAreaProgressCircle* circle) const {
    for (int n = 1;; ++n) {
        auto button = clipOf(findChildByName(numbered("job_", n)));
        if (!button) return 0;
        if (button->findChildByName("progress_circle").get() == circle) return n;
    }
}

// Works in three passes: delegates, mastery rings, then buttons. It can run again on the same clip
// whenever the area changes, so each pass overwrites what the previous run left.
void XRSubJobsArea::populateWithDictionaryAndLoader(const Value& area, const ObjectPtr& loader) {
    // The loader is also the delegate, for taps on this clip and for the progress circles. The
    // screen that setArea passes implements both delegate interfaces.
    setMovieClipDelegate(loader);
    for (int n = 1;; ++n) {
        auto button = clipOf(findChildByName(numbered("job_", n)));
        if (!button) break;
        if (auto circle = std::dynamic_pointer_cast<XRDelegatedClip>(button->findChildByName("progress_circle")))
            circle->setMovieClipDelegate(loader);
    }
    const std::vector<Value> jobs = jobsOf(area);
    auto ring = progress_bg();
    for (int i = 1; i <= kJobClips; ++i) {
        // Button i shows the job at index i - 1. The size test comes first because it guards the
        // index; a ring past the end of the list counts as not mastered, so with five jobs rings 6
        // to 8 are grey.
        const bool mastered =
            static_cast<size_t>(i) <= jobs.size() && jobs[i - 1]["job_level"].longValue() == XRJobsLayer::kMasteryLevel;
        if (ring) {
            show(ring->findChildByName(numbered("blue_ring_", i)), mastered);
            show(ring->findChildByName(numbered("grey_ring_", i)), !mastered);
        }
    }
    auto self = shared_from_this();
    for (int i = 1; i <= kJobClips; ++i) {
        auto button = jobButton(i);
        if (!button) continue;
        // Has to happen before the locked branch leaves the loop, or a button that was open in an
        // earlier run would keep its old tap.
        KTClipEvents::removeEventListener(*button, "ON_CLICK", this, "selectJob:withParams:");
        const Value job = static_cast<size_t>(i) <= jobs.size() ? jobs[i - 1] : Value();
        if (job.isNil() || job["locked"].boolValue()) {
            // Missing jobs and locked jobs look the same: the button gets a record holding nothing
            // but the locked flag, so no details of a locked job reach it.
            button->populateWithDictionaryAndLoader(
                XRJobItem::dictionaryWithDictionary(Value::dictionary({{"locked", true}}))->asValue(), loader);
            continue;
        }
        button->populateWithDictionaryAndLoader(job, loader);
        // The job id travels as the listener's params and comes back as the second argument of
        // selectJobWithParams.
        listen(button.get(), self, "selectJob:withParams:", job["job_id"]);
        // Locked jobs have already left the loop, so this hides the lock clip on a button that has
        // been opened.
        show(button->findChildByName("locked"), job["locked"].boolValue());
    }
}

// Passes the tap on only if the delegate implements XRSubJobsAreaDelegate; with another delegate,
// or none, the tap does nothing.
void XRSubJobsArea::selectJobWithParams(const Value&, const Value& jobId) {
    if (auto d = dynamic_cast<XRSubJobsAreaDelegate*>(movieClipDelegate().get())) d->subJobsAreaSelectJob(this, jobId);
}

// ---- the screen --------------------------------------------------------------------------------

const Value& XRSubJobsLayer::dataMap() const {
    // Maps reply identifiers to handler selectors. Both purchase replies share one handler, since
    // each is applied through its list of items.
    static const Value map = Value::dictionary({
        {"do_sub_job", "identifier:updateJobs:"},
        {"missing_purchase", "identifier:updateMissingItems:"},
        {"missing_purchase_all_for_job", "identifier:updateMissingItems:"},
        {"job_mastered_popup_close", "identifier:jobMasteredPopupClose:"},
        {"highlight_jobs", "identifier:gotoHighlight:"},
    });
    return map;
}

std::shared_ptr<XRSubJobsLayerInterface> XRSubJobsLayer::subJobsLayerInterface() const {
    return std::dynamic_pointer_cast<XRSubJobsLayerInterface>(mV());
}

void XRSubJobsLayer::configureWithDictionary(const Value& dictionary) {
    auto root = subJobsLayerInterface();
    if (!root) return;
    auto self = shared_from_this();
    if (auto shell = baseDelegate()) shell->baseLayerSetTitleString(this, XRLocalized("job_secret_title", "SECRET MISSIONS"));
    auto area = XRJobAreaItem::recordFromValue(dictionary);
    // Without a usable area record the stage id becomes nil and the area is set to nil, which
    // leaves all the buttons locked.
    currentStageID_ = area ? area->stage_id() : Value();
    setArea(area ? area->asValue() : Value());
    if (auto jobs = root->jobs(); jobs && area && !area->stage_image().isNil())
        if (auto icon = jobs->icon_holder())
            loadImageToHolderWithFilenamePreserveAspectRatio(icon.get(), Value("jobs/" + area->stage_image().stringValue()),
                                                             true);
    // The params follow the swipe directions: the left arrow sends 1 like a swipe to the right
    // (previous job), the right arrow sends 0 like a swipe to the left (next job).
    listen(root->arrow_left().get(), self, "handleSwipe:params:", Value(1));
    listen(root->arrow_right().get(), self, "handleSwipe:params:", Value(0));
    setSecondaryMenu("subnav_back");
}

// Cancels pending performs and drops the job state before the base class exits, so a later visit
// starts with no chosen job.
void XRSubJobsLayer::onExit() {
    cancelPerforms(this);
    currentJobID_ = Value();
    subJobs_.clear();
    currentSubAreaData_ = Value();
    currentStageID_ = Value();
    currentSubNav_.reset();
    XRJobResultsLayer::onExit();
}

// Replaces the record and its job list as a pair before repopulating the clip, because progress
// circles look their job up in subJobs_.
void XRSubJobsLayer::setArea(const Value& area) {
    currentSubAreaData_ = area;
    subJobs_ = jobsOf(area);
    auto root = subJobsLayerInterface();
    if (auto jobs = root ? root->jobs() : nullptr) jobs->populateWithDictionaryAndLoader(area, shared_from_this());
}

Value XRSubJobsLayer::jobWithId(const Value& jobId) const {
    for (const Value& job : subJobs_)
        if (sameId(job["job_id"], jobId)) return job;
    return Value();
}

// Keeps the order of the area's jobs; stepping depends on that order and skips locked jobs because
// they are absent here.
std::vector<Value> XRSubJobsLayer::unlockedJobIds() const {
    std::vector<Value> ids;
    for (const Value& job : subJobs_)
        if (!job["locked"].boolValue()) ids.push_back(job["job_id"]);
    return ids;
}

// Swaps the bar at the bottom of the shell. "subnav_back" gets one back action; any other linkage
// is treated as the DO JOB and LEAVE bar. If the asset is not found, the shell receives an empty
// list and so shows no bar from this screen.
void XRSubJobsLayer::setSecondaryMenu(const char* linkage) {
    auto bar = clipOf(getAssetForLinkName(linkage));
    currentSubNav_ = bar;
    if (bar) {
        auto self = shared_from_this();
        if (std::string(linkage) == "subnav_back") {
            setButtonText(bar->getChildByName("back_btn"), "comm_back_caps", "BACK");
            // The listener sits on the whole bar, not just on back_btn.
            listen(bar.get(), self, "subNavBackClicked");
        } else {
            auto job = clipOf(bar->getChildByName("job_btn"));
            auto leave = clipOf(bar->getChildByName("leave_btn"));
            setButtonText(job, "job_do_job", "DO JOB");
            setButtonText(leave, "comm_leave_caps", "LEAVE");
            listen(job.get(), self, "jobClick:params:");
            listen(leave.get(), self, "leaveClick:params:");
        }
    }
    if (auto shell = baseDelegate())
        shell->baseLayerSetSecondaryMenus(this, bar ? Value::array({Value(ObjectPtr(bar))}) : Value::array({}));
}

void XRSubJobsLayer::subNavBackClicked() {
    if (auto shell = baseDelegate()) shell->baseLayerBack(this);
}

void XRSubJobsLayer::setJobsTouches(bool on) {
    auto root = subJobsLayerInterface();
    if (auto jobs = root ? root->jobs() : nullptr) {
        jobs->setMouseChildren(on);
        jobs->setMouseEnabled(on);
    }
}

// ---- choosing and stepping ---------------------------------------------------------------------

void XRSubJobsLayer::subJobsAreaSelectJob(XRSubJobsArea*, const Value& jobId) {
    // Without a root there is no panel to open, so nothing is changed, not even the current job.
    auto root = subJobsLayerInterface();
    if (!root) return;
    currentJobID_ = jobId;
    const Value job = jobWithId(jobId);
    setSecondaryMenu("subnav_job");
    // The buttons remain on screen behind the panel; their touches stay off until
    // closeDetailsFromFrame turns them on again.
    setJobsTouches(false);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
    if (auto holder = root->holder()) holder->populateWithDictionaryAndLoader(job, shared_from_this());
    // Registered before playback starts, so the frame cannot pass unnoticed. The callback gets a
    // weak reference and does not keep the screen alive.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(kSwipeFrame), weakSelf(), "setSwipes:atFrame:",
                                                        Value(kSwipeFrame));
    root->gotoAndPlay(Value("open_job_popup"));
}

namespace {
// The panel's job_image serves as the swipe area. Gives null if the root, the panel or a clip of
// the right type is absent.
std::shared_ptr<KTSwipeClip> swipeOf(const std::shared_ptr<XRSubJobsLayerInterface>& root) {
    auto holder = root ? root->holder() : nullptr;
    return holder ? std::dynamic_pointer_cast<KTSwipeClip>(holder->job_image()) : nullptr;
}
}  // namespace

// Runs once per opening: it removes its own frame callback first, then adds the two swipe
// listeners that clearSwipes takes away on leaving.
void XRSubJobsLayer::setSwipesAtFrame(const Value&, const Value& frame) {
    auto root = subJobsLayerInterface();
    if (!root) return;
    root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "setSwipes:atFrame:");
    auto swipe = swipeOf(root);
    if (!swipe) return;
    auto self = shared_from_this();
    swipe->setSwipeRegion({{0, 0}, swipe->holderSize()});
    swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, self, "handleSwipe:params:", Value(0));
    swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Right, self, "handleSwipe:params:", Value(1));
}

void XRSubJobsLayer::clearSwipes() {
    auto swipe = swipeOf(subJobsLayerInterface());
    if (!swipe) return;
    swipe->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Left, this, "handleSwipe:params:");
    swipe->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Right, this, "handleSwipe:params:");
}

// Starts the scroll only; the job itself changes at the checkpoint frame. Direction 1 scrolls
// right, 0 scrolls left.
void XRSubJobsLayer::handleSwipeParams(const Value&, const Value& direction) {
    auto root = subJobsLayerInterface();
    // Input during an animation is dropped, so a second scroll can't start over the first. With
    // fewer than two unlocked jobs there is nothing to step to.
    if (!root || root->playing() || unlockedJobIds().size() < 2) return;
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "map_job_nav_left_right");
    const int64_t d = direction.longValue();
    if (d != 0 && d != 1) return;
    const char* checkpoint = d == 1 ? "checkpoint_right" : "checkpoint_left";
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(checkpoint), weakSelf(), "changeCurrentJob:atCheckpoint:",
                                                        Value(checkpoint));
    root->gotoAndPlay(Value(d == 1 ? "scroll_right" : "scroll_left"));
}

// Steps through the unlocked ids and wraps at both ends. With ids 11, 14, 17 and 17 current,
// checkpoint_left finds n = 2, sees that 3 is not below 3 and goes to 11; from 11,
// checkpoint_right goes to 17.
void XRSubJobsLayer::changeCurrentJobAtCheckpoint(const Value&, const Value& checkpoint) {
    auto root = subJobsLayerInterface();
    if (!root) return;
    root->removeCallbackFromFrameWithTargetAndSelector(checkpoint, this, "changeCurrentJob:atCheckpoint:");
    const auto ids = unlockedJobIds();
    if (ids.empty()) return;
    const auto it = std::find_if(ids.begin(), ids.end(), [&](const Value& id) { return sameId(id, currentJobID_); });
    // An id no longer in the list is treated as position 0, and the step is taken from there.
    size_t n = it == ids.end() ? 0 : static_cast<size_t>(it - ids.begin());
    if (checkpoint.stringValue() == "checkpoint_left") n = n + 1 < ids.size() ? n + 1 : 0;
    else n = n == 0 ? ids.size() - 1 : n - 1;
    currentJobID_ = ids[n];
    if (auto holder = root->holder()) holder->populateWithDictionaryAndLoader(jobWithId(currentJobID_), shared_from_this());
}

// Submits the job under the name that dataMap routes to identifierUpdateJobs. Nothing is changed
// locally until that reply arrives.
void XRSubJobsLayer::jobClickParams(const Value&, const Value&) {
    const Value job = jobWithId(currentJobID_);
    if (job.isNil() || job["locked"].boolValue()) return;
    if (auto f = factory())
        f->submitUserActionWithParams(Value("do_sub_job"), Value::dictionary({{"questId", Value(currentJobID_.longValue())},
                                                                              {"stageId", Value(currentStageID_.longValue())}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

// Takes down the result banner and the swipes before the closing animation plays. The bar changes
// at once, but the job buttons wait for the job_popup_closed frame.
void XRSubJobsLayer::leaveClickParams(const Value&, const Value&) {
    auto root = subJobsLayerInterface();
    if (!root || root->playing()) return;
    clearJobResults();
    clearSwipes();
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("job_popup_closed"), weakSelf(), "closeDetails:fromFrame:",
                                                        Value("job_popup_closed"));
    root->gotoAndPlay(Value("close_job_popup"));
    setSecondaryMenu("subnav_back");
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "UI_window_slides_down");
}

void XRSubJobsLayer::closeDetailsFromFrame(const Value&, const Value& frame) {
    if (auto root = subJobsLayerInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "closeDetails:fromFrame:");
    setJobsTouches(true);
}

// ---- replies -----------------------------------------------------------------------------------

void XRSubJobsLayer::identifierUpdateJobs(const Value&, const Value& data) {
    const Value resultValue = data.isDictionary() ? data["do_sub_job"] : Value();
    auto result = XRJobItem::recordFromValue(resultValue);
    auto area = XRJobAreaItem::recordFromValue(currentSubAreaData_);
    // An empty result, or a reply arriving when no area is held, changes nothing and shows no
    // banner.
    if (!result || resultValue.count() == 0 || !area) return;
    const Value unlocks = result->unlocks();
    std::vector<Value> jobs;
    // The loop variable is a copy, so assigning to it leaves subJobs_ as it was until setArea
    // installs the new list.
    for (Value job : subJobs_) {
        const bool isResult = sameId(job["job_id"], result->job_id());
        bool unlocked = false;
        for (const Value& id : missions::listOf(unlocks)) unlocked = unlocked || sameId(id, job["job_id"]);
        if (isResult || unlocked) {
            auto copy = XRMutableJobItem::dictionaryWithDictionary(job);
            if (isResult) {
                copy->setProgress_ratio(result->progress_ratio());
                copy->setJob_level(result->job_level());
            }
            if (unlocked) copy->setLocked(Value(false));
            job = XRJobItem::dictionaryWithDictionary(copy->asValue())->asValue();
        }
        jobs.push_back(job);
    }
    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area->asValue());
    copy->setStars_locked(Value(false));
    copy->setJobs(Value::array(std::move(jobs)));
    // Kept in the record for identifierGotoHighlight, which opens the first of these ids.
    copy->setHighlight_zone_ids(unlocks);
    // Redraws buttons and rings from the new record before the panel and the banner are updated.
    setArea(XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue());

    const Value shown = result->asValue();
    auto root = subJobsLayerInterface();
    if (auto holder = root ? root->holder() : nullptr) {
        holder->updateWithDictionaryAndLoader(shown, shared_from_this());
        holder->forceJobPerformed();
    }
    showJobResult(shown);
}

// Applies bought items to every job, since several jobs may need the same item. Only the open
// panel is refreshed here; the buttons are not repopulated.
void XRSubJobsLayer::identifierUpdateMissingItems(const Value&, const Value& data) {
    auto area = XRJobAreaItem::recordFromValue(currentSubAreaData_);
    if (!area) return;
    Value current;
    std::vector<Value> jobs;
    for (const Value& job : subJobs_) {
        const Value updated = XRJobsLayer::jobAfterPurchases(job, data["items"]);
        // Stays nil when no job is chosen, and the panel is then left alone.
        if (sameId(job["job_id"], currentJobID_)) current = updated;
        jobs.push_back(updated);
    }
    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area->asValue());
    copy->setJobs(Value::array(jobs));
    currentSubAreaData_ = XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue();
    subJobs_ = std::move(jobs);
    auto root = subJobsLayerInterface();
    if (auto holder = root ? root->holder() : nullptr; holder && !current.isNil())
        holder->updateWithDictionaryAndLoader(current, shared_from_this());
}

// Opens only the first highlighted job, by the same path as a tap on its button.
void XRSubJobsLayer::identifierGotoHighlight(const Value&, const Value&) {
    const Value zones = currentSubAreaData_["highlight_zone_ids"];
    if (!zones.isArray() || zones.count() == 0) return;
    auto root = subJobsLayerInterface();
    subJobsAreaSelectJob(root ? root->jobs().get() : nullptr, zones.at(0));
}

// Finds the circle's button number and uses it as the 1-based position in subJobs_: the circle in
// job_3 draws subJobs_[2].
Value XRSubJobsLayer::getDataForCircle(XRJobAreaProgressCircle* circle) {
    auto root = subJobsLayerInterface();
    auto jobs = root ? root->jobs() : nullptr;
    if (!jobs) return Value();
    const int n = jobs->getProgressCircleIndex(circle);
    // A circle of no button, or of a button past the area's jobs, draws nothing.
    if (n < 1 || static_cast<size_t>(n) > subJobs_.size()) return Value();
    // Copies the entries into a fresh dictionary so that the radius is not written into the stored
    // job.
    Value job = Value::dictionary();
    if (auto d = subJobs_[n - 1].asDictionary()) job.asDictionary()->addEntriesFrom(*d);
    job.setObjectForKey(Value("radius"), Value::real32(kCircleRadius));
    return job;
}

// ---- result banners ----------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRSubJobsLayer::jobResultHolder() const {
    // Gives the base class this screen's popup_holder for its result banners, or null without a
    // root.
    auto root = subJobsLayerInterface();
    return root ? root->popup_holder() : nullptr;
}
