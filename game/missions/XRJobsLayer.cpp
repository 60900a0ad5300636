/*
 * Runs the mission map screen: it shows one area, lets the player pick a job on the map or in a
 * popup, and merges replies into a local copy of the area. Replies enter through dataMap, and taps
 * leave through sendAction. areaItem_ is the shared state; the map, popup and sub nav are filled
 * from it, and a change replaces it with a new record. setCurrentAreaWithParams starts a load and
 * postLoadArea finishes it by setting currentArea_, which is null until then. currentJobID_ names
 * the job that the popup, the swipes and collecting act on.
 */
#include "game/missions/XRJobsLayer.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/data/XRViewData.h"
#include "game/heroes/records/XRInventoryItem.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

// Frame callbacks, click listeners and dataMap name their methods by these strings, so a handler
// used there needs an entry here with exactly the same spelling.
XR_HANDLERS(XRJobsLayer, XR_HANDLER("identifier:updateJobs:", identifierUpdateJobs),
            XR_HANDLER("identifier:updateMissingItems:", identifierUpdateMissingItems),
            XR_HANDLER("identifier:checkCollectReward:", identifierCheckCollectReward),
            XR_HANDLER("identifier:setNewStage:", identifierSetNewStage),
            XR_HANDLER("identifier:bossSummonComplete:", identifierBossSummonComplete),
            XR_HANDLER("identifier:gotoHighlight:", identifierGotoHighlight),
            XR_HANDLER("identifier:doMoreJobs:", identifierDoMoreJobs),
            XR_HANDLER("identifier:jobMasteredPopupClose:", identifierJobMasteredPopupClose),
            XR_HANDLER("identifier:showSlideInPopup:", identifierShowSlideInPopup),
            XR_HANDLER("identifier:closedSlideInPopup:", identifierClosedSlideInPopup),
            XR_HANDLER("identifier:persistentDataUpdate:", identifierPersistentDataUpdate),
            XR_HANDLER("postLoadArea:", postLoadArea),
            XR_HANDLER("handleSwipe:params:", handleSwipeParams),
            XR_HANDLER("changeCurrentJob:atCheckpoint:", changeCurrentJobAtCheckpoint),
            XR_HANDLER("centerOnJob:withParams:", centerOnJobWithParams),
            XR_HANDLER("setSwipes:atFrame:", setSwipesAtFrame), XR_HANDLER("leaveClick:params:", leaveClickParams),
            XR_HANDLER("closeDetails:fromFrame:", closeDetailsFromFrame),
            XR_HANDLER("collectClick:params:", collectClickParams),
            XR_HANDLER("jobClick:params:", jobClickParams),
            XR_HANDLER("animateToHighlight:withParams:", animateToHighlightWithParams),
            XR_HANDLER("playerSelectedInfoButton", playerSelectedInfoButton));

namespace {

using missions::clipOf;
using missions::show;

// A nil id equals nothing, not even another nil, so a missing current job cannot match a record
// that has no id.
bool sameId(const Value& a, const Value& b) { return !a.isNil() && !b.isNil() && a.longValue() == b.longValue(); }

// An area that cannot be read gives an empty list, so callers can loop without a null check.
std::vector<std::shared_ptr<XRJobItem>> jobsOf(const Value& area) {
    auto record = XRJobAreaItem::recordFromValue(area);
    return record ? record->jobRecords() : std::vector<std::shared_ptr<XRJobItem>>{};
}

// The job with that id and its 1-based number (null and 0 when absent).
std::pair<Value, int> findJob(const Value& area, const Value& jobId) {
    // For jobs with ids 7, 9 and 12, looking up 9 gives that job and 2. The number is the place in
    // the whole list, locked jobs included, and is what the area's centring calls take.
    int n = 1;
    for (const auto& job : jobsOf(area)) {
        if (sameId(job->job_id(), jobId)) return {job->asValue(), n};
        ++n;
    }
    return {Value(), 0};
}

bool isChallenge(const Value& job) { return job["challenge"].boolValue(); }

// A new read-only job from a changed copy.
template <class F>
Value changedJob(const Value& job, F&& change) {
    auto copy = XRMutableJobItem::dictionaryWithDictionary(job);
    change(*copy);
    return XRJobItem::dictionaryWithDictionary(copy->asValue())->asValue();
}

// The area with every job read as a job record once: the circles read their
// job every frame, and a record is read as it is, a server's dictionary anew.
Value withJobRecords(XRJobAreaItem& area) {
    std::vector<Value> jobs;
    for (const auto& job : area.jobRecords()) jobs.push_back(job->asValue());
    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area.asValue());
    copy->setJobs(Value::array(std::move(jobs)));
    return XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue();
}

// A copy of a record of any class with one field changed (a plain
// dictionary stays one).
Value withField(const Value& record, const char* key, const Value& value) {
    // The entries go into a plain dictionary first, because that can be changed whatever class the
    // record has. If the record's class can build itself from a dictionary, the copy is turned
    // back into that class, so its readers still find the type they had.
    Value plain = Value::dictionary();
    if (auto d = record.asDictionary()) plain.asDictionary()->addEntriesFrom(*d);
    plain.setObjectForKey(Value(key), value);
    auto object = std::dynamic_pointer_cast<Object>(record.asDictionary());
    if (object && object->respondsTo("dictionaryWithDictionary:")) return object->perform("dictionaryWithDictionary:", {plain});
    return plain;
}

// The same target and handler are removed before being attached, so listening twice on one clip
// still leaves a single listener and one tap does not act twice. A null clip is skipped, which
// lets callers pass a lookup result directly.
void listen(KTMovieClip* clip, const ObjectPtr& target, const char* handler, const Value& params = Value()) {
    if (!clip) return;
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

void setButtonText(const std::shared_ptr<KTMovieClip>& button, const char* key, const char* english) {
    if (button) missions::setText(button->getChildByNameSequence("btn|txt"), XRLocalized(key, english));
}

}  // namespace

// Several identifiers can share a handler: "do_job" and "do_job_animated" both reach
// identifierUpdateJobs, which looks for either key in the data. The map is built on the first call
// and then shared by all instances of the screen.
const Value& XRJobsLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"do_job", "identifier:updateJobs:"},
        {"do_job_animated", "identifier:updateJobs:"},
        {"missing_purchase", "identifier:updateMissingItems:"},
        {"missing_purchase_all_for_job", "identifier:updateMissingItems:"},
        {"XRRewardPopup", "identifier:checkCollectReward:"},
        {"emptyRewardData", "identifier:checkCollectReward:"},
        {"set_stage", "identifier:setNewStage:"},
        {"boss_summon_action", "identifier:bossSummonComplete:"},
        {"highlight_jobs", "identifier:gotoHighlight:"},
        {"more_quests", "identifier:doMoreJobs:"},
        {"job_mastered_popup_close", "identifier:jobMasteredPopupClose:"},
        {"XRSlideInPopup", "identifier:showSlideInPopup:"},
        {"slide_in_popup_close", "identifier:closedSlideInPopup:"},
        {"playerData", "identifier:persistentDataUpdate:"},
    });
    return map;
}

// The members are reset before the base initialiser runs, so that nothing it sets off is
// overwritten afterwards.
bool XRJobsLayer::initWithDictionary(const Value& dictionary) {
    currentJobID_ = Value();
    lastPosition_ = {};
    waitingOnTutorialPopupToDoInitialZoom_ = false;
    secretJobAnimationChainParams_ = Value();
    return initWithLinkageAndDictionary("menu_job", dictionary);
}

// Null when the screen has no clip or its root is of another class. Callers test for it, since
// replies and frame callbacks can arrive at such a time.
std::shared_ptr<XRJobsLayerInterface> XRJobsLayer::jobsLayerInterface() const {
    return std::dynamic_pointer_cast<XRJobsLayerInterface>(mV());
}

std::shared_ptr<XRJobsLayerMapScroll> XRJobsLayer::mapScrollArea() const {
    auto root = jobsLayerInterface();
    auto holder = root ? root->map_holder_holder() : nullptr;
    return holder ? holder->map_holder() : nullptr;
}

// The popup counts as open as long as a child named "popup" is in popup_holder. setJobsPopup puts
// it there and closeDetailsFromFrame takes it out, so it still counts as open during the closing
// animation.
std::shared_ptr<XRJobsLayerContents> XRJobsLayer::openPopup() const {
    auto root = jobsLayerInterface();
    auto holder = root ? root->popup_holder() : nullptr;
    return holder ? std::dynamic_pointer_cast<XRJobsLayerContents>(holder->findChildByName("popup")) : nullptr;
}

void XRJobsLayer::sendAction(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

// ---- configuration -----------------------------------------------------------------------------

void XRJobsLayer::configureWithDictionary(const Value& dictionary) {
    auto shell = baseDelegate();
    auto root = jobsLayerInterface();
    if (!root) return;
    auto self = shared_from_this();
    if (shell) shell->baseLayerSetTitleString(this, XRLocalized("job_title", "MISSIONS"));
    if (auto pane = mapScrollArea()) {
        pane->setScrollRubberBanding(false);
        pane->setScrollAutoSize(true);
    }
    if (auto header = root->header()) {
        header->setMovieClipDelegate(self);
        stageItems_ = dictionary["stages"];
        header->populateWithDictionaryAndLoader(stageItems_, self);
    }
    // Comes after the header has been filled, because it also marks the selected stage there. The
    // area itself arrives later, in postLoadArea.
    identifierSetNewStage(Value("set_stage"), dictionary["jobs"]);

    // Both popups are made once and kept, and setJobsPopup refills the one that suits the job.
    // Texts that do not depend on a job are therefore set here and not on each showing.
    jobPopup_ = std::dynamic_pointer_cast<XRJobsLayerContents>(getAssetForLinkName("job"));
    challengePopup_ = std::dynamic_pointer_cast<XRJobsLayerContents>(getAssetForLinkName("challenge"));
    if (jobPopup_) {
        missions::setText(jobPopup_->getChildByNameSequence("bg|required_title_txt"),
                          XRLocalized("job_required", "REQUIRED"));
        missions::setText(jobPopup_->getChildByNameSequence("bg|gain_title_txt"), XRLocalized("job_gain", "GAIN"));
    }
    if (auto challenge = std::dynamic_pointer_cast<XRJobsLayerChallengeContents>(challengePopup_))
        challenge->setFixedLabels();

    leaveSubNav_ = std::dynamic_pointer_cast<XRJobsLayerSubNav>(getAssetForLinkName("subnav_leave"));
    jobSubNav_ = std::dynamic_pointer_cast<XRJobsLayerJobSubNav>(getAssetForLinkName("subnav_job"));
    challengeSubNav_ = std::dynamic_pointer_cast<XRJobsLayerChallengeSubNav>(getAssetForLinkName("subnav_challenge"));
    // The challenge bar is also a job bar, so it goes through this loop and the next one and ends
    // up with leave, job and collect buttons. The casts only bring the three pointers to one type
    // for the list.
    for (const std::shared_ptr<XRJobsLayerSubNav>& bar :
         {leaveSubNav_, std::static_pointer_cast<XRJobsLayerSubNav>(jobSubNav_),
          std::static_pointer_cast<XRJobsLayerSubNav>(challengeSubNav_)}) {
        if (!bar) continue;
        setButtonText(bar->leave_btn(), "comm_leave_caps", "LEAVE");
        listen(bar->leave_btn().get(), self, "leaveClick:params:");
    }
    for (const std::shared_ptr<XRJobsLayerJobSubNav>& bar :
         {jobSubNav_, std::static_pointer_cast<XRJobsLayerJobSubNav>(challengeSubNav_)}) {
        if (!bar) continue;
        setButtonText(bar->job_btn(), "job_do_job", "DO JOB");
        listen(bar->job_btn().get(), self, "jobClick:params:");
    }
    if (challengeSubNav_) {
        setButtonText(challengeSubNav_->collect_btn(), "comm_collect_caps", "COLLECT");
        listen(challengeSubNav_->collect_btn().get(), self, "collectClick:params:");
    }
    // The parameter is the direction handleSwipeParams expects: 1 is a swipe to the right, which
    // goes back one job, and 0 is a swipe to the left, which goes forward. The left arrow
    // therefore sends 1.
    listen(clipOf(root->getChildByName("arrow_left")).get(), self, "handleSwipe:params:", Value(1));
    listen(clipOf(root->getChildByName("arrow_right")).get(), self, "handleSwipe:params:", Value(0));
    listen(clipOf(root->getChildByName("info_btn")).get(), self, "playerSelectedInfoButton");

    for (const char* name : {"arrow_up_map", "arrow_down_map", "arrow_left_map", "arrow_right_map"})
        if (auto hint = clipOf(root->getChildByName(name))) hint->setPixelCorrection(false);
    // Called once directly so that the hints are right before the first scheduled update.
    updateArrowVisibility();
    // The scheduled function holds the screen weakly; a strong pointer would let the schedule keep
    // the screen alive.
    auto weak = weakSelf();
    schedule("updateArrowVisibility", [weak](float) {
        if (auto screen = std::dynamic_pointer_cast<XRJobsLayer>(weak.lock())) screen->updateArrowVisibility();
    });

    if (shell) {
        shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, 0, true);
        shell->baseLayerPlaySound(this, "jobs_UI_window");
    }
}

void XRJobsLayer::onExit() {
    // Delayed calls and the arrow update are stopped before the clips they work with are released.
    // The base call comes last and drops the banners.
    cancelPerforms(this);
    unschedule("updateArrowVisibility");
    jobPopup_.reset();
    challengePopup_.reset();
    leaveSubNav_.reset();
    jobSubNav_.reset();
    challengeSubNav_.reset();
    currentSubNav_.reset();
    currentArea_.reset();
    XRJobResultsLayer::onExit();
}

void XRJobsLayer::updateStages(const Value& stages) {
    stageItems_ = stages;
    auto root = jobsLayerInterface();
    if (auto header = root ? root->header() : nullptr) header->populateWithDictionaryAndLoader(stageItems_, shared_from_this());
}

// ---- showing an area ---------------------------------------------------------------------------

void XRJobsLayer::identifierSetNewStage(const Value&, const Value& data) {
    // Serves both the first area, from configureWithDictionary, and later "set_stage" replies.
    // Data that holds no readable area leaves the one on screen untouched.
    auto area = XRJobAreaItem::recordFromValue(data);
    if (!area) return;
    auto root = jobsLayerInterface();
    if (auto header = root ? root->header() : nullptr) header->setSelectedStage(area->stage_id());
    setCurrentAreaWithParams(area->stage_area(), area->asValue());
}

void XRJobsLayer::setCurrentAreaWithParams(const Value& stageArea, const Value& area) {
    auto pane = mapScrollArea();
    if (!pane) return;
    pane->removeAllChildren();
    // The old area's size must not linger while the new one loads, so the content shrinks to
    // nothing and scrolling stays off until postLoadArea has measured the new clip.
    KTScrollPane::forceScrollContentSize(*pane, {0, 0}, true);
    pane->setScrollEnabled(false);
    // Handlers that run during the load see a null area and skip their map work. areaItem_ still
    // holds the previous area until postLoadArea replaces it.
    currentArea_.reset();
    const std::string name = stageArea.stringValue();
    auto holder = std::make_shared<KTMovieClip>();
    holder->init();
    // The empty holder doubles as a ticket for the load. If area A is requested and then B before
    // A has arrived, A's holder is gone from the pane, and postLoadArea drops A when it looks for
    // that name.
    pane->addChildWithName(holder, name);
    KTMovieClip::loadMvLinkageAndTargetAndSelectorAndParams(libraryUrl() + name, "area", weakSelf(), "postLoadArea:",
                                                             area);
}

// The result carries the loaded clip under "mv" and, under "params", the area value that
// setCurrentAreaWithParams handed to the load. A load that ends after the screen has lost its clip
// is ignored.
void XRJobsLayer::postLoadArea(const Value& result) {
    auto pane = mapScrollArea();
    if (!mV() || !pane) return;
    auto record = XRJobAreaItem::recordFromValue(result["params"]);
    if (!record) return;
    auto holder = clipOf(pane->findChildByName(record->stage_area().stringValue()));
    // A newer area took the pane meanwhile.
    if (!holder) return;
    auto area = std::dynamic_pointer_cast<XRJobArea>(result["mv"].asObject());
    // The root of the loaded library has to be an XRJobArea. With anything else the holder stays
    // empty, currentArea_ stays null and scrolling stays off.
    if (!area) {
        XR_LOG_ERROR("the area %@ could not be shown: %@", record->stage_area(),
                     result["error"].isNil() ? Value("its root is no area clip") : result["error"]);
        return;
    }
    auto self = shared_from_this();
    pane->setJobsLayerDelegate(self);
    pane->setTouchDelegate(area);
    currentArea_ = area;
    area->setAreaDelegate(self);
    area->setVisible(true);
    // Tablet art is drawn at the screen's size: no zooming in past it.
    if (KTLibrary::useTabletAssets()) area->maxZoomScale = 1.0f;

    // Has to be set before the area is filled: its progress circles get their job through
    // getDataForCircle, which reads both currentArea_ and areaItem_.
    areaItem_ = withJobRecords(*record);
    currentClientEnergy_ = record->currentPlayerEnergy();
    holder->addChildWithName(area, "currentArea");
    area->populateWithDictionaryAndLoader(areaItem_, self);
    // The order matters here: the bounds come from the area that was just filled, the content size
    // follows from them, and only then may the player scroll.
    kt::updateBoundsFromChildren(pane.get());
    KTScrollPane::updateScrollPaneContentSize(*pane, false);
    pane->setScrollEnabled(true);

    const auto [current, index] = findJob(areaItem_, record->current_job());
    // A current job that the area shows without a popup is selected on the map straight away. With
    // no current job, or one that belongs in a popup, the map is only centred, plus a highlight
    // when the area is marked as detailed.
    if (!current.isNil() && !area->shouldOpenJobPopupForJob(current)) {
        area->addAmbientEffectsInStageWithLoader(areaItem_, self);
        // For the very first job the map starts fully zoomed out and gets a zoom speed of its own,
        // which is put back to 1 once the job has been selected. In the other cases the map is
        // centred without animation.
        if (needsInitialZoomAnimation()) {
            area->gotoMinZoomWithScalar(*pane, 1.0f);
            area->setZoomAnimationSpeed(kFirstJobZoomSpeed);
        } else {
            applyDefaultJobCenteringWithAnimation(false);
        }
        // While a slide-in popup is pending the selection is put off, and the special zoom speed
        // stays set. identifierClosedSlideInPopup then makes the selection for a player still on
        // the first job.
        if (!waitingOnTutorialPopupToDoInitialZoom_) {
            selectJobWithoutPopup(current["job_id"]);
            area->setZoomAnimationSpeed(1.0f);
        }
        return;
    }
    if (record->detailed().boolValue()) {
        area->addAmbientEffectsInStageWithLoader(areaItem_, self);
        area->highlightCurrentJob(areaItem_);
    }
    applyDefaultJobCenteringWithAnimation(false);
}

bool XRJobsLayer::needsInitialZoomAnimation() const {
    auto area = XRJobAreaItem::recordFromValue(areaItem_);
    if (!area) return false;
    const Value job = findJob(areaItem_, area->current_job()).first;
    // True only for a job with id 1 that has not been started. With a progress of 0.1 at level 0,
    // or a progress of 0 at level 1, the usual centring applies.
    return !job.isNil() && job["job_id"].longValue() == 1 && job["progress_ratio"].doubleValue() == 0 &&
           job["job_level"].longValue() == 0;
}

void XRJobsLayer::applyDefaultJobCenteringWithAnimation(bool animated) {
    // An open secret job in attract mode takes precedence over the current job; when this call
    // returns true, it has already started the centring.
    if (checkSecretJobCenteringStartingAtIndexWithAnimation(areaItem_, 0, animated)) return;
    auto area = XRJobAreaItem::recordFromValue(areaItem_);
    auto pane = mapScrollArea();
    if (!area || !currentArea_ || !pane) return;
    // No button for the current job: nothing to centre on.
    const int index = findJob(areaItem_, area->current_job()).second;
    if (index == 0) return;
    currentArea_->centerOnJobInScrollAreaAnimated(index, pane.get(), animated);
}

bool XRJobsLayer::checkSecretJobCenteringStartingAtIndexWithAnimation(const Value& areaValue, size_t index,
                                                                     bool animated) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    if (!area || !currentArea_) return false;
    const auto secrets = area->secretJobRecords();
    // Takes the first secret job from index on that is unlocked and in attract mode. If entry 0 is
    // locked, entry 1 has no attract mode and entry 2 has both, i is 2: the area is given the
    // 1-based number 3, while the stored parameters keep index 2 along with the area.
    for (size_t i = index; i < secrets.size(); ++i) {
        if (secrets[i]->locked().boolValue() || !secrets[i]->attract_mode().boolValue()) continue;
        secretJobAnimationChainParams_ = Value::dictionary({{"index", static_cast<int64_t>(i)}, {"stage", areaValue}});
        currentArea_->centerOnSecretJobInScrollAreaAnimatedWithCallbackParams(static_cast<int>(i) + 1,
                                                                             mapScrollArea().get(), animated,
                                                                             secretJobAnimationChainParams_);
        return true;
    }
    return false;
}

// ---- selecting a job ---------------------------------------------------------------------------

void XRJobsLayer::jobAreaSelectJob(XRJobArea*, const Value& jobId) {
    // The id is stored before the lookup, since the popup's later steps, such as swiping, doing
    // the job and collecting, work from currentJobID_ and not from the job value found here.
    currentJobID_ = jobId;
    const auto [job, index] = findJob(areaItem_, jobId);
    // Once the popup is open, a newly picked job is shown there too, even if the area would
    // otherwise select it on the map.
    if (openPopup() || (currentArea_ && currentArea_->shouldOpenJobPopupForJob(job)))
        selectJobAndShowPopupWithJobIndex(job, index);
    else
        selectJobWithoutPopup(job["job_id"]);
}

void XRJobsLayer::jobAreaShowJobPopup(XRJobArea*, const Value& jobId) {
    currentJobID_ = jobId;
    const auto [job, index] = findJob(areaItem_, jobId);
    selectJobAndShowPopupWithJobIndex(job, index);
}

// Turned off while the popup is in front, so that taps and drags do not reach the map or the stage
// header behind it. closeDetailsFromFrame turns it on again when the closing animation has ended.
void XRJobsLayer::setMapAndHeaderTouches(bool on) {
    if (auto pane = mapScrollArea()) {
        pane->setScrollEnabled(on);
        pane->setMouseEnabled(on);
        pane->setMouseChildren(on);
    }
    auto root = jobsLayerInterface();
    if (auto header = root ? root->header() : nullptr) {
        header->setMouseEnabled(on);
        header->setMouseChildren(on);
    }
}

void XRJobsLayer::selectJobAndShowPopupWithJobIndex(const Value& job, int index) {
    auto root = jobsLayerInterface();
    if (!root) return;
    // The nil parameters tell jobAreaDeselectCompleteWithParams that nothing is to follow: it
    // finds neither a highlight nor a job to select.
    if (currentArea_) currentArea_->playDeselectAnimationWithParams(Value());
    // Popup and sub nav are filled before "open" plays, so the animation already shows the new
    // job.
    setJobsPopup(job);
    setSubNav(job);
    // Swiping starts when the opening animation reaches kSwipeFrame, not before. The frame is
    // passed as the parameter too, because setSwipesAtFrame needs it to remove this callback.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(kSwipeFrame), weakSelf(), "setSwipes:atFrame:",
                                                        Value(kSwipeFrame));
    root->gotoAndPlay(Value("open"));
    setMapAndHeaderTouches(false);
    if (currentArea_) currentArea_->centerOnJobInScrollAreaAnimated(index, mapScrollArea().get(), true);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
}

void XRJobsLayer::setJobsPopup(const Value& job) {
    auto root = jobsLayerInterface();
    auto holder = root ? root->popup_holder() : nullptr;
    if (!holder) return;
    // The ordinary and the challenge popup take turns under the same child name, which openPopup
    // looks up. The old child goes first so that the holder has one "popup" at most.
    holder->removeChildByName("popup");
    auto contents = isChallenge(job) ? challengePopup_ : jobPopup_;
    if (!contents) return;
    contents->populateWithDictionaryAndLoader(job, shared_from_this());
    holder->addChildWithName(contents, "popup");
}

void XRJobsLayer::setCollectButtonActive(bool active) {
    auto collect = challengeSubNav_ ? challengeSubNav_->collect_btn() : nullptr;
    if (!collect) return;
    // Removed whatever the new state is, so that activating the button twice leaves one listener.
    // An inactive button is gray and has no listener, so a tap on it sends nothing.
    KTClipEvents::removeEventListener(*collect, "ON_CLICK", this, "collectClick:params:");
    collect->setGrayscale(!active);
    if (active) KTClipEvents::attachEventListener(*collect, "ON_CLICK", shared_from_this(), "collectClick:params:");
}

void XRJobsLayer::setSubNav(const Value& job) {
    std::shared_ptr<XRJobsLayerSubNav> bar;
    if (isChallenge(job)) {
        setCollectButtonActive(false);
        // A locked challenge offers nothing but leaving. An unlocked one gets the full bar, with
        // collecting enabled only above kCollectRatio; a ratio exactly equal to it is not enough.
        if (job["challenge_lock"]["locked"].boolValue()) {
            bar = leaveSubNav_;
        } else {
            bar = challengeSubNav_;
            setCollectButtonActive(job["progress_ratio"].doubleValue() > kCollectRatio);
        }
    } else {
        bar = jobSubNav_;
    }
    // Stepping between two ordinary jobs keeps the same bar, so it is not installed again and its
    // animation does not restart. leaveClickParams clears currentSubNav_, which makes the next
    // opening install the bar afresh.
    if (bar == currentSubNav_) return;
    if (auto shell = baseDelegate()) shell->baseLayerSetSecondaryMenus(this, Value::array({Value(ObjectPtr(bar))}));
    currentSubNav_ = bar;
    if (bar) bar->gotoAndPlay(Value(0));
}

void XRJobsLayer::selectJobWithoutPopup(const Value& jobId) {
    const Value job = findJob(areaItem_, jobId).first;
    // Worked out locally from the last known energy, just to tell the area how to present the job.
    // An unknown job counts as one that cannot be done.
    const bool canDo = !job.isNil() && clientSideCanDoJobWithCurrentPlayerEnergy(job, currentClientEnergy_);
    if (currentArea_)
        currentArea_->onJobSelectedWithoutPopupInAreaWithScrollAreaAndCanDoJob(jobId, areaItem_, mapScrollArea().get(),
                                                                              canDo);
}

bool XRJobsLayer::clientSideCanDoJobWithCurrentPlayerEnergy(const Value& jobValue, const Value& energy) {
    auto job = XRJobItem::recordFromValue(jobValue);
    if (!job) return false;
    // Having exactly the required amount is enough: energy 5 covers a cost of 5, while owning 1 of
    // 2 needed items fails. A lieutenant field that is no dictionary means the job asks for none.
    if (energy.longValue() < job->energy().longValue()) return false;
    const Value hero = job->lieutenant();
    if (hero.isDictionary() && hero["owned"].longValue() < hero["needed"].longValue()) return false;
    for (const Value& item : missions::listOf(job->items()))
        if (item["owned"].longValue() < item["needed"].longValue()) return false;
    return true;
}

void XRJobsLayer::jobClickParams(const Value&, const Value&) {
    if (currentJobID_.isNil()) return;
    const Value job = findJob(areaItem_, currentJobID_).first;
    if (job.isNil() || job["locked"].boolValue()) return;
    // The action name depends on where the tap happened: "do_job" with the popup open,
    // "do_job_animated" from the map. identifierUpdateJobs accepts a reply under either name.
    sendAction(openPopup() ? "do_job" : "do_job_animated", Value::dictionary({{"questId", currentJobID_}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

// ---- job replies -------------------------------------------------------------------------------

void XRJobsLayer::identifierUpdateJobs(const Value&, const Value& data) {
    if (!data.isDictionary()) return;
    // The stage list is handled by itself, so a reply that has one but no job result still
    // refreshes the header.
    if (!data["stage_list"].isNil()) updateStages(data["stage_list"]);
    Value result = data["do_job"];
    if (result.isNil()) result = data["do_job_animated"];
    if (result.isNil()) return;
    updateCurrentJob(result);
}

void XRJobsLayer::updateCurrentJob(const Value& resultValue) {
    auto record = XRJobItem::recordFromValue(resultValue);
    if (!record || resultValue.count() == 0) return;
    const Value result = record->asValue();
    // The area is brought up to date first, because the map animation below is given areaItem_ and
    // should work with the new progress.
    updateAreaAndUnlocks(result);
    auto popup = openPopup();
    // With no popup open, an area that wants to can play the result on the map, and then no banner
    // appears. In the remaining cases the banner is shown, and an open popup is refreshed as well.
    if (!popup && currentArea_ && currentArea_->areaShouldAnimateJobResultForJob(result)) {
        currentArea_->animateJobResultForJobInAreaWithCashResultStringWithXPResultString(
            record->job_id(), areaItem_, record->cash_txt(), record->xp_txt());
        return;
    }
    if (popup) {
        popup->updateWithDictionaryAndLoader(result, shared_from_this());
        popup->forceJobPerformed();
    }
    showJobResult(result);
}

XRJobsLayer::JobReplyUpdate XRJobsLayer::applyJobResult(const Value& areaValue, const Value& resultValue) {
    JobReplyUpdate out;
    auto result = XRJobItem::recordFromValue(resultValue);
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    if (!result || !area) return out;

    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area->asValue());
    const Value unlocks = result->unlocks();
    auto unlockedNow = [&](const Value& id) {
        for (const Value& u : missions::listOf(unlocks))
            if (sameId(u, id)) return true;
        return false;
    };
    // Both flags are gathered after the result has been merged in, so the job just done counts
    // with its new level: a final job going from 0 to 1 no longer makes finalPending true. While
    // it is true, full bars stay full; otherwise an ordinary job at ratio 1 below kMasteryLevel
    // goes back to 0.
    bool allMastered = true, finalPending = false;
    std::vector<Value> jobs;
    for (const auto& record : area->jobRecords()) {
        Value job = record->asValue();
        if (sameId(record->job_id(), result->job_id())) {
            job = changedJob(job, [&](XRMutableJobItem& j) {
                j.setProgress_ratio(result->progress_ratio());
                j.setJob_level(result->job_level());
                // A reply without a boss keeps the one the job already has.
                if (!result->boss().isNil()) j.setBoss(result->boss());
                // The lock and the lieutenants are taken over for challenges alone; whether the
                // job is one is read from the area's own record, not from the reply.
                if (j.challenge().boolValue()) {
                    j.setChallenge_lock(result->challenge_lock());
                    j.setChallenge_lieutenants(result->challenge_lieutenants());
                }
            });
            // Stays unset when the result is for an ordinary job, and updateAreaAndUnlocks then
            // leaves the button as it is.
            if (isChallenge(job)) out.collectActive = result->progress_ratio().doubleValue() > kCollectRatio;
            // The subway opens once the job that guards it has reached level 1, and nothing in
            // this method closes it again.
            if (job["unlocks_subway"].boolValue() && job["job_level"].longValue() > 0) copy->setSubway_locked(Value(false));
        }
        if (job["job_level"].longValue() < 1 && job["is_final"].boolValue()) finalPending = true;
        if (job["job_level"].longValue() < kMasteryLevel && !isChallenge(job)) allMastered = false;
        if (unlockedNow(job["job_id"])) job = changedJob(job, [](XRMutableJobItem& j) { j.setLocked(Value(false)); });
        jobs.push_back(job);
    }
    // Past a level, a bar restarts for the next one.
    if (!finalPending)
        for (Value& job : jobs)
            if (!isChallenge(job) && job["progress_ratio"].doubleValue() >= 1 && job["job_level"].longValue() < kMasteryLevel)
                job = changedJob(job, [](XRMutableJobItem& j) { j.setProgress_ratio(Value::real32(0.0f)); });
    const auto secrets = area->secretJobRecords();
    const bool anySecretLocked =
        std::any_of(secrets.begin(), secrets.end(), [](const auto& s) { return s->locked().boolValue(); });
    // The secret jobs open together, as soon as no ordinary job is below kMasteryLevel; challenges
    // do not hold them back. When none is locked any more the list is left alone.
    if (allMastered && anySecretLocked) {
        std::vector<Value> opened;
        for (const auto& secret : secrets) {
            auto s = XRMutableSecretJobItem::dictionaryWithDictionary(secret->asValue());
            s->setLocked(Value(false));
            opened.push_back(XRSecretJobItem::dictionaryWithDictionary(s->asValue())->asValue());
        }
        copy->setSecret_jobs(Value::array(std::move(opened)));
    }
    const Value boss = result->boss();
    if (!boss.isNil()) {
        copy->setBoss_id(result->job_id());
        const std::string state = boss["state"].stringValue();
        // Reads the lock from the area as it was before this reply, while the copy gets its new
        // value further down. The phone therefore rings on the reply that completes the last final
        // job, and not on later ones, when the stars are already unlocked.
        if (area->stars_locked().boolValue() && !finalPending && (state == "start" || state == "resume"))
            out.bossPhone = boss;
    }
    copy->setStars_locked(Value(finalPending));
    copy->setCurrent_job(result->job_id());
    copy->setJobs(Value::array(std::move(jobs)));
    // Kept so that identifierGotoHighlight can later lead the player to the first newly unlocked
    // job. The next job result replaces the list.
    copy->setHighlight_zone_ids(unlocks);
    out.area = XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue();
    return out;
}

void XRJobsLayer::updateAreaAndUnlocks(const Value& resultValue) {
    JobReplyUpdate update = applyJobResult(areaItem_, resultValue);
    if (update.area.isNil()) return;
    auto pane = mapScrollArea();
    // Refilling the area may move the map, so the scroll position is noted before and set again at
    // the end, leaving the player where they were.
    lastPosition_ = pane ? pane->scrollPosition() : sg::Point{};
    if (update.collectActive) setCollectButtonActive(*update.collectActive);
    if (!update.bossPhone.isNil()) showBossPhone(update.bossPhone);
    areaItem_ = std::move(update.area);
    if (currentArea_) currentArea_->populateWithDictionaryAndLoader(areaItem_, shared_from_this());
    if (pane) pane->setScrollPosition(lastPosition_);
}

// The banners get a holder separate from popup_holder, so they come and go without touching the
// "popup" child that openPopup looks for.
std::shared_ptr<KTMovieClip> XRJobsLayer::jobResultHolder() const {
    auto root = jobsLayerInterface();
    return root ? root->popup_holder_1() : nullptr;
}

// ---- small replies -----------------------------------------------------------------------------

void XRJobsLayer::identifierShowSlideInPopup(const Value&, const Value&) { waitingOnTutorialPopupToDoInitialZoom_ = true; }

void XRJobsLayer::identifierClosedSlideInPopup(const Value&, const Value&) {
    // A close with no slide-in noted before it has nothing to make up for. Otherwise the flag is
    // cleared first, and then the selection that postLoadArea put off is made, if the first job is
    // still untouched.
    if (!waitingOnTutorialPopupToDoInitialZoom_) return;
    waitingOnTutorialPopupToDoInitialZoom_ = false;
    if (!needsInitialZoomAnimation()) return;
    selectJobWithoutPopup(areaItem_["current_job"]);
    if (currentArea_) currentArea_->setZoomAnimationSpeed(1.0f);
}

void XRJobsLayer::identifierPersistentDataUpdate(const Value&, const Value& data) {
    const Value energy = data["energyData"]["currentValue"];
    // Player data without an energy value keeps the last one. The new amount takes effect at the
    // next selectJobWithoutPopup; nothing is redrawn here.
    if (!energy.isNil()) currentClientEnergy_ = energy;
}

Value XRJobsLayer::getDataForCircle(XRJobAreaProgressCircle* circle) {
    if (!currentArea_) return Value();
    const int index = currentArea_->getProgressCircleIndex(circle);
    // No button for the circle, or more buttons than jobs: nothing to draw.
    const Value jobs = areaItem_["jobs"];
    // Circles count from 1 and the array from 0: circle 3 reads entry 2, and with just two jobs it
    // gets nil. The bound is tested before the subtraction, so index 0 cannot run below the array.
    if (index < 1 || static_cast<size_t>(index) > jobs.count()) return Value();
    auto job = XRJobItem::recordFromValue(jobs.at(index - 1));
    return job ? job->asValue() : Value();
}

void XRJobsLayer::onAreaScrolledOrZoomed() {
    if (currentArea_) currentArea_->onMapScrolledOrZoomedWithArea(areaItem_);
}

void XRJobsLayer::updateArrowVisibility() {
    auto root = jobsLayerInterface();
    if (!root) return;
    auto pane = mapScrollArea();
    // Without a loaded area there are no edges to ask about, and the four hints are hidden.
    // Otherwise a hint shows as long as the map can still move that way, so at the left edge the
    // left arrow disappears.
    const Value edges = currentArea_ && pane ? XRJobArea::getEdgeDictionaryInScrollArea(*pane) : Value();
    const std::pair<const char*, const char*> hints[] = {
        {"arrow_left_map", "atLeft"}, {"arrow_up_map", "atTop"}, {"arrow_right_map", "atRight"}, {"arrow_down_map", "atBottom"}};
    for (const auto& [name, edge] : hints)
        if (auto hint = clipOf(root->getChildByName(name)))
            show(hint->findChildByName("arrow"), !edges.isNil() && !edges[edge].boolValue());
}

// ---- moving between jobs inside the popup ------------------------------------------------------

std::vector<Value> XRJobsLayer::unlockedJobIds() const {
    // Positions in this list are not job numbers. With jobs 1, 2 and 3 and job 2 locked, job 3 is
    // at position 1 here, yet findJob numbers it 3, and the area needs that number.
    std::vector<Value> ids;
    for (const auto& job : jobsOf(areaItem_))
        if (!job->locked().boolValue()) ids.push_back(job->job_id());
    return ids;
}

namespace {
// The position after the current job's among ids: left goes forward, right back, both wrapping.
size_t steppedPosition(const std::vector<Value>& ids, const Value& current, bool left) {
    // The list must not be empty, as size() - 1 would wrap around and the remainder would divide
    // by zero. Both callers check this first.
    const auto it = std::find_if(ids.begin(), ids.end(), [&](const Value& id) { return sameId(id, current); });
    // A current job that is not among them starts from the first.
    if (it == ids.end()) return left ? 0 : ids.size() - 1;
    const size_t pos = static_cast<size_t>(it - ids.begin());
    // With four ids, going left from position 3 gives (3 + 1) % 4 = 0, and going right from
    // position 0 gives 3.
    if (left) return (pos + 1) % ids.size();
    return pos == 0 ? ids.size() - 1 : pos - 1;
}
}  // namespace

void XRJobsLayer::handleSwipeParams(const Value&, const Value& direction) {
    auto root = jobsLayerInterface();
    // A swipe during a running animation is dropped; otherwise it would restart the timeline while
    // frame callbacks of the first swipe are still pending.
    if (!root || root->playing()) return;
    const auto ids = unlockedJobIds();
    // With fewer than two unlocked jobs there is no other job to go to.
    if (ids.size() < 2) return;
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "map_job_nav_left_right");
    const bool right = direction.longValue() == 1;
    const char* checkpoint = right ? "checkpoint_right" : "checkpoint_left";
    const char* scroll = right ? "scroll_right" : "scroll_left";
    // The job does not change yet: changeCurrentJobAtCheckpoint changes it when playback reaches
    // this label. The label is passed along so that the method knows the direction and can remove
    // the callback.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(checkpoint), weakSelf(), "changeCurrentJob:atCheckpoint:",
                                                        Value(checkpoint));
    root->gotoAndPlay(Value(scroll));
    // The map starts to move two frames into the scroll; for a label at frame 40 that is frame 42.
    const int frame = root->getFrameIndexFromLabel(scroll) + 2;
    // currentJobID_ still names the old job here, so the target is found with the same step that
    // changeCurrentJobAtCheckpoint takes later. The two must stay alike, or map and popup would
    // end on different jobs.
    const Value target = ids[steppedPosition(ids, currentJobID_, !right)];
    int index = findJob(areaItem_, target).second;
    // findJob cannot match a job without an id, so its place among the unlocked ones is used
    // instead.
    if (index == 0) index = static_cast<int>(steppedPosition(ids, currentJobID_, !right)) + 1;
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(frame), weakSelf(), "centerOnJob:withParams:",
                                                        Value::dictionary({{"job_index", index}, {"frame", frame}}));
}

// The callback is removed as soon as it has fired. Left in place, it would fire again on the next
// swipe that passes this frame and centre on the old job_index.
void XRJobsLayer::centerOnJobWithParams(const Value&, const Value& params) {
    if (auto root = jobsLayerInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(params["frame"], this, "centerOnJob:withParams:");
    if (currentArea_)
        currentArea_->centerOnJobInScrollAreaAnimated(params["job_index"].intValue(), mapScrollArea().get(), true);
}

void XRJobsLayer::changeCurrentJobAtCheckpoint(const Value&, const Value& checkpoint) {
    if (auto root = jobsLayerInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(checkpoint, this, "changeCurrentJob:atCheckpoint:");
    const auto ids = unlockedJobIds();
    if (ids.empty()) return;
    // "checkpoint_left" steps forward and "checkpoint_right" back, as in handleSwipeParams. The
    // list is read anew, so a job unlocked since the swipe began is taken into account.
    currentJobID_ = ids[steppedPosition(ids, currentJobID_, checkpoint.stringValue() == "checkpoint_left")];
    const Value job = findJob(areaItem_, currentJobID_).first;
    setJobsPopup(job);
    setSubNav(job);
}

void XRJobsLayer::setSwipesAtFrame(const Value&, const Value& frame) {
    if (auto root = jobsLayerInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "setSwipes:atFrame:");
    auto self = shared_from_this();
    // Both popups get listeners, not just the visible one, so swiping goes on working when a step
    // leads from an ordinary job to a challenge.
    for (const auto& contents : {jobPopup_, challengePopup_}) {
        auto swipe = contents ? std::dynamic_pointer_cast<KTSwipeClip>(contents->job_image()) : nullptr;
        if (!swipe) continue;
        // The values match those of the arrow buttons: 0 for left, 1 for right.
        swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, self, "handleSwipe:params:", Value(0));
        swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Right, self, "handleSwipe:params:", Value(1));
        swipe->setSwipeRegion({{0, 0}, swipe->holderSize()});
    }
}

// Undoes setSwipesAtFrame on both popups. It runs before a closing animation starts, so that a
// late swipe cannot begin to scroll a popup that is going away.
void XRJobsLayer::clearSwipes() {
    for (const auto& contents : {jobPopup_, challengePopup_}) {
        auto swipe = contents ? std::dynamic_pointer_cast<KTSwipeClip>(contents->job_image()) : nullptr;
        if (!swipe) continue;
        swipe->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Left, this, "handleSwipe:params:");
        swipe->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Right, this, "handleSwipe:params:");
    }
}

// ---- leaving the popup and collecting ----------------------------------------------------------

void XRJobsLayer::leaveClickParams(const Value&, const Value&) {
    auto root = jobsLayerInterface();
    // Ignored while the timeline is moving, so a second tap cannot start the closing again.
    if (!root || root->playing()) return;
    // Sends off the banner on show and the one waiting behind it, so that none appears over the
    // bare map later.
    clearJobResults();
    clearSwipes();
    setCollectButtonActive(false);
    // Frames count from 0, so a timeline of 60 frames ends at 59. The popup stays in place until
    // that frame, since removing it now would leave the closing animation empty.
    const int last = root->frameCount() - 1;
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "closeDetails:fromFrame:", Value(last));
    root->gotoAndPlay(Value("close"));
    auto shell = baseDelegate();
    if (shell) shell->baseLayerSetSecondaryMenus(this, Value::array({}));
    // Must go along with the removal of the menu above: if the old bar were remembered, setSubNav
    // would take it as still installed and show none at the next opening.
    currentSubNav_.reset();
    if (shell) shell->baseLayerPlaySound(this, "UI_window_slides_down");
    const Value job = findJob(areaItem_, currentJobID_).first;
    // Jobs that the area presents without a popup get their selection on the map back when the
    // popup is left.
    if (!job.isNil() && currentArea_ && !currentArea_->shouldOpenJobPopupForJob(job)) selectJobWithoutPopup(job["job_id"]);
}

void XRJobsLayer::closeDetailsFromFrame(const Value&, const Value& frame) {
    auto root = jobsLayerInterface();
    if (!root) return;
    // Later passes over the last frame, such as the closing in identifierGotoHighlight, must not
    // run this clean-up.
    root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "closeDetails:fromFrame:");
    if (auto holder = root->popup_holder()) holder->removeChildByName("popup");
    setMapAndHeaderTouches(true);
}

void XRJobsLayer::identifierDoMoreJobs(const Value&, const Value&) { leaveClickParams(Value(), Value()); }

void XRJobsLayer::collectClickParams(const Value&, const Value&) {
    // Turned off before anything is sent, so a second tap cannot collect twice. setSubNav or a
    // later job result decides when it is on again.
    setCollectButtonActive(false);
    const Value job = findJob(areaItem_, currentJobID_).first;
    if (job.isNil() || job["locked"].boolValue()) return;
    sendAction("collect_job", Value::dictionary({{"id", currentJobID_}}));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "chaching");
}

void XRJobsLayer::identifierCheckCollectReward(const Value&, const Value& data) {
    // The same reward popup data can belong to other actions, which do not concern the map.
    if (data["action"].stringValue() != "collect_job") return;
    auto area = XRJobAreaItem::recordFromValue(areaItem_);
    if (!area) return;
    Value collected;
    std::vector<Value> jobs;
    for (const auto& record : area->jobRecords()) {
        Value job = record->asValue();
        if (sameId(record->job_id(), currentJobID_)) {
            // Collecting empties the bar of a challenge. An ordinary job is passed on unchanged.
            if (isChallenge(job))
                job = changedJob(job, [](XRMutableJobItem& j) { j.setProgress_ratio(Value::real32(0.0f)); });
            collected = job;
        }
        jobs.push_back(job);
    }
    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area->asValue());
    copy->setJobs(Value::array(std::move(jobs)));
    areaItem_ = XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue();
    if (collected.isNil()) return;
    if (auto popup = openPopup()) popup->updateWithDictionaryAndLoader(collected, shared_from_this());
    // The collected job takes the same path as a job reply, so the collect button, the unlocks and
    // the map are worked out by the one method that knows those rules.
    updateAreaAndUnlocks(collected);
}

Value XRJobsLayer::jobAfterPurchases(const Value& jobValue, const Value& purchases) {
    // Id and category must both agree, so a purchase with id 5 in one category leaves a
    // requirement with id 5 in another alone.
    auto matches = [](const Value& requirement, const Value& purchase) {
        return requirement.isDictionary() && sameId(requirement["item_id"], purchase["id"]) &&
               XRRecordText::of(requirement["item_category"]) == XRRecordText::of(purchase["item_category"]);
    };
    auto job = XRMutableJobItem::dictionaryWithDictionary(jobValue);
    for (const Value& purchase : missions::listOf(purchases)) {
        const Value hero = job->lieutenant();
        if (purchase["action"].stringValue() == "general_purchase_success" && matches(hero, purchase)) {
            // A bought lieutenant is settled by lowering the need to 0, which
            // clientSideCanDoJobWithCurrentPlayerEnergy then finds met. The items are skipped for
            // this purchase.
            job->setLieutenant(withField(hero, "needed", Value(0)));
            continue;
        }
        std::vector<Value> items;
        // Reads the items from the copy that earlier purchases have already changed, so two
        // purchases of the same item add up.
        for (const Value& item : missions::listOf(job->items())) {
            if (!matches(item, purchase)) {
                items.push_back(item);
                continue;
            }
            // Owning 2 and buying 3 gives 5; if 5 are needed by a challenge, its lock is lifted.
            // The addition stops at the limit of the type instead of overflowing.
            const int64_t owned = XRViewData::saturatingAdd(item["owned"].longValue(), purchase["amount"].longValue());
            if (job->challenge().boolValue() && owned >= item["needed"].longValue())
                job->setChallenge_lock(Value::dictionary({{"locked", false}}));
            items.push_back(withField(item, "owned", Value(owned)));
        }
        // A job that had no item list does not gain an empty one.
        if (!job->items().isNil()) job->setItems(Value::array(std::move(items)));
    }
    return XRJobItem::dictionaryWithDictionary(job->asValue())->asValue();
}

void XRJobsLayer::identifierUpdateMissingItems(const Value&, const Value& data) {
    auto area = XRJobAreaItem::recordFromValue(areaItem_);
    if (!area) return;
    Value current;
    std::vector<Value> jobs;
    for (const auto& record : area->jobRecords()) {
        // Applied to each job of the area and not just the current one, because several can ask
        // for the same item. A job without a matching requirement keeps its values.
        const Value updated = jobAfterPurchases(record->asValue(), data["items"]);
        if (sameId(record->job_id(), currentJobID_)) current = updated;
        jobs.push_back(updated);
    }
    auto copy = XRMutableJobAreaItem::dictionaryWithDictionary(area->asValue());
    copy->setJobs(Value::array(std::move(jobs)));
    areaItem_ = XRJobAreaItem::dictionaryWithDictionary(copy->asValue())->asValue();
    if (!current.isNil())
        if (auto popup = openPopup()) popup->updateWithDictionaryAndLoader(current, shared_from_this());
}

// ---- the highlight after unlocks ---------------------------------------------------------------

void XRJobsLayer::identifierGotoHighlight(const Value&, const Value&) {
    const Value zones = areaItem_["highlight_zone_ids"];
    // No highlight without newly unlocked jobs. Of several, the first one is taken.
    if (zones.count() == 0 || !zones.isArray()) return;
    const Value zone = zones.at(0);
    const Value job = findJob(areaItem_, zone).first;
    if (job.isNil() || isChallenge(job)) return;
    auto root = jobsLayerInterface();
    auto pane = mapScrollArea();
    if (!root || !currentArea_) return;
    // From here there are three ways to the new job. With a popup in play, the old one closes
    // first, and animateToHighlightWithParams goes on from the last frame.
    if (openPopup() || currentArea_->shouldOpenJobPopupForJob(job)) {
        if (pane) pane->setScrollEnabled(false);
        // The bar stays on screen during the move but must not react, as its buttons would still
        // act on the old job. openPopupForCurrentJob turns it on again.
        if (currentSubNav_) {
            currentSubNav_->setMouseEnabled(false);
            currentSubNav_->setMouseChildren(false);
        }
        clearSwipes();
        const int last = root->frameCount() - 1;
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "animateToHighlight:withParams:",
                                                            Value::dictionary({{"frame", last}, {"newZoneId", zone}}));
        root->gotoAndPlay(Value("close"));
    } else if (currentArea_->needsToPlayDeselectAnimation()) {
        if (pane) {
            pane->setScrollEnabled(false);
            pane->setMouseEnabled(false);
        }
        // The running selection has to be cleared before another job is selected. The parameters
        // return in jobAreaDeselectCompleteWithParams, which selects jobId and lets the map be
        // touched again.
        currentArea_->playDeselectAnimationWithParams(Value::dictionary(
            {{"useHighlight", false}, {"jobId", job["job_id"]}, {"scrollArea", Value(ObjectPtr(pane))}}));
    } else {
        selectJobWithoutPopup(job["job_id"]);
    }
}

void XRJobsLayer::animateToHighlightWithParams(const Value&, const Value& params) {
    if (auto root = jobsLayerInterface())
        root->removeCallbackFromFrameWithTargetAndSelector(params["frame"], this, "animateToHighlight:withParams:");
    if (!currentArea_) return;
    const Value zone = params["newZoneId"];
    const int index = findJob(areaItem_, zone).second;
    // This method can run twice for one highlight. If a selection is still showing, it starts the
    // deselect animation and returns; jobAreaDeselectCompleteWithParams then calls it again with
    // the same newZoneId, and the second pass does the centring.
    if (currentArea_->needsToPlayDeselectAnimation()) {
        currentArea_->playDeselectAnimationWithParams(Value::dictionary({{"useHighlight", true}, {"newZoneId", zone}}));
        return;
    }
    currentArea_->centerOnJobInScrollAreaAnimatedWithCallback(index, mapScrollArea().get(), true, true);
    // jobAreaCenteringComplete and openPopupForCurrentJob find their job through this id, so it
    // has to name the new job by the time the centring ends.
    currentJobID_ = zone;
}

void XRJobsLayer::jobAreaDeselectCompleteWithParams(XRJobArea*, const Value& params) {
    // Gives back the scrolling and touches that identifierGotoHighlight took away, whatever comes
    // next.
    if (auto pane = mapScrollArea()) {
        pane->setScrollEnabled(true);
        pane->setMouseEnabled(true);
    }
    // The parameters say why the selection was cleared: for a highlight the move goes on, with a
    // jobId that job is selected, and with neither, as when the popup opens, nothing follows.
    if (params["useHighlight"].boolValue()) animateToHighlightWithParams(Value(), params);
    else if (!params["jobId"].isNil()) selectJobWithoutPopup(params["jobId"]);
}

void XRJobsLayer::jobAreaCenteringComplete(XRJobArea*) {
    // Second link of the highlight chain: centring done, highlight the job, and when that is done
    // jobAreaHighlightComplete opens the popup.
    if (currentArea_) currentArea_->highlightJob(findJob(areaItem_, currentJobID_).second);
}

void XRJobsLayer::jobAreaHighlightComplete(XRJobArea*) { openPopupForCurrentJob(); }

void XRJobsLayer::openPopupForCurrentJob() {
    auto root = jobsLayerInterface();
    if (!root) return;
    const Value job = findJob(areaItem_, currentJobID_).first;
    setJobsPopup(job);
    setSubNav(job);
    // Needed even when setSubNav kept the same bar, since identifierGotoHighlight may have turned
    // off its touches.
    if (currentSubNav_) {
        currentSubNav_->setMouseEnabled(true);
        currentSubNav_->setMouseChildren(true);
    }
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(kSwipeFrame), weakSelf(), "setSwipes:atFrame:",
                                                        Value(kSwipeFrame));
    root->gotoAndPlay(Value("open"));
    setMapAndHeaderTouches(false);
}

// ---- stages, secret jobs, the story and the boss -----------------------------------------------

void XRJobsLayer::jobsLayerHeaderStageSelected(XRJobsLayerHeader*, const Value& stageValue) {
    auto shell = baseDelegate();
    if (shell) shell->baseLayerPlayGenericClick(this);
    auto stage = XRJobStageItem::recordFromValue(stageValue);
    if (!stage) return;
    // A locked stage explains what unlocks it and sends nothing. Without a shell there is nowhere
    // to show that, and the tap has no effect.
    if (stage->locked().boolValue()) {
        if (!shell) return;
        auto lock = XRInventoryItem::dictionaryWithDictionary(
            Value::dictionary({{"image_filename", "common_graphics/icon_lock.png"}}));
        shell->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", XRLocalized("job_stage_locked", "Stage Locked")},
                                     {"message", stage->unlockedQuestDescription()},
                                     {"item", lock->asValue()}}));
        return;
    }
    // The screen does not switch here; the reply to this action reaches identifierSetNewStage,
    // which loads the area.
    sendAction("set_stage", Value::dictionary({{"stage", stage->stage_id()}}));
}

void XRJobsLayer::jobAreaSelectSubway(XRJobArea*, const Value& params) {
    // Same action as a tap in the stage header, so the subway leads through the same reply and
    // area load.
    sendAction("set_stage", params);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
}

void XRJobsLayer::jobAreaSelectSecretJob(XRJobArea*, const Value& params) {
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRSubJobsLayer"), params);
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "click");
}

void XRJobsLayer::playerSelectedInfoButton(const Value&, const Value&) {
    // Before the first area has loaded there is no stage to ask about.
    if (areaItem_.isNil()) return;
    if (auto shell = baseDelegate())
        shell->baseLayerGetSceneInformationWithParams(this, Value("XRJobAreaPopup"),
                                                      Value::dictionary({{"stage_id", areaItem_["stage_id"]}}));
}

void XRJobsLayer::jobAreaSelectBoss(XRJobArea*, const Value& boss) {
    auto shell = baseDelegate();
    // A fight already under way opens directly, with its key and owner. For other states the phone
    // popup comes first.
    if (boss["state"].stringValue() == "resume") {
        if (shell)
            shell->baseLayerGetSceneInformationWithParams(
                this, Value("XRBossFPSFightLayer"),
                Value::dictionary({{"boss_key", boss["boss_key"]}, {"owner_id", boss["owner_id"]}}));
    } else {
        showBossPhone(boss);
    }
    if (shell) shell->baseLayerPlaySound(this, "click");
}

void XRJobsLayer::showBossPhone(const Value& boss) {
    // Hands the boss to the shell under the popup's name as local data; no request is made here.
    // Both a tap on the boss and a job result that brings one end up here.
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerLocalDataReceived(this, Value::dictionary({{"XRJobPhonePopup", boss}}));
}

void XRJobsLayer::identifierBossSummonComplete(const Value&, const Value& data) {
    // A failed summon leaves the screen as it is.
    if (!data["success"].boolValue()) return;
    auto shell = baseDelegate();
    if (!shell) return;
    if (data["fps_enabled"].boolValue()) {
        shell->baseLayerGetSceneInformationWithParams(
            this, Value(data["is_event"].boolValue() ? "XRBossFPSEventFightLayer" : "XRBossFPSFightLayer"),
            Value::dictionary({{"boss_id", data["boss_key"]}}));
        return;
    }
    shell->baseLayerGetSceneInformationWithParams(
        this, Value("XRBossFPSFightLayer"),
        Value::dictionary({{"boss_key", data["boss_key"]}, {"owner_id", data["owner_id"]}}));
}
