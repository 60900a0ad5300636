/*
 * Fills four mission popups from a dictionary and takes each one through to its closing. In each,
 * configureWithDictionary looks up child clips by name, writes texts and pictures into them, and
 * ties taps or the last frame of a timeline to handlers that are found by their string names.
 * Those handlers then ask a shell, the popup's delegate, to close it. Children that are absent are
 * mostly skipped, so a library symbol without some label or button still yields a popup.
 */
#include "game/missions/XRJobPopups.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/text/KTLabel.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobMapClips.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "platform/foundation/Handlers.h"

// The strings in these tables must match the ones passed to onClick and
// addCallbackToFrameWithTargetSelectorAndParams below. They are plain text, so the compiler does
// not notice when only one side is renamed.
XR_HANDLERS(XRJobAreaPopup, XR_HANDLER("pressContinue", pressContinue));
XR_HANDLERS(XRUnlockPopup, XR_HANDLER("onClick:withParams:", onClickWithParams),
            XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));
XR_HANDLERS(XRJobMasteredPopup, XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));
XR_HANDLERS(XRJobPhonePopup, XR_HANDLER("pressFight:withParams:", pressFightWithParams),
            XR_HANDLER("pressCloseButton", pressCloseButton));

namespace {

using missions::clipOf;
using missions::setText;

// Null when the root is null, the path leads nowhere or the node found is not a movie clip, so
// calls can be chained and only the final result needs a test.
std::shared_ptr<KTMovieClip> child(const std::shared_ptr<KTMovieClip>& root, const char* path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

void onClick(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler,
             const Value& params = Value()) {
    // A button the symbol lacks is simply left unwired.
    if (clip) KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

// The shell that closes a popup: its popup delegate when that is a shell, else its own.
std::shared_ptr<KTLayerBaseDelegate> closer(const std::weak_ptr<Object>& popupDelegate, const KTLayerBase& popup) {
    // The delegate is held weakly, so one that has already gone also falls through to the popup's
    // own shell. That may be null too, which is why callers test the result.
    if (auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(popupDelegate.lock())) return d;
    return popup.baseDelegate();
}

}  // namespace

// ---- area story ----------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRJobAreaPopup::scaledContents() { return child(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRJobAreaPopup::centeredContents() { return child(mV(), "centered_contents"); }

void XRJobAreaPopup::configureWithDictionary(const Value& d) {
    auto popup = child(mV(), "centered_contents|popup");
    if (!popup) return;
    if (auto info = popup->getChildByName("info_txt")) {
        if (auto label = std::dynamic_pointer_cast<KTLabel>(info)) label->setVerticalAlignment(0);  // top
        setText(info, d["description"].stringValue());
    }
    // The picture without text wins and the other is the fallback. With neither, the holder keeps
    // what it already has.
    Value image = d["story_image_notext"];
    if (image.isNil()) image = d["story_image"];
    if (auto holder = clipOf(popup->getChildByName("icon_holder")); holder && !image.isNil())
        loadImageToHolderWithFilename(holder.get(), image);
    setText(popup->getChildByName("title_txt"), d["title"].isNil() ? std::string() : d["title"].stringValue());
    auto continueButton = clipOf(popup->getChildByName("continue_btn"));
    if (continueButton)
        setText(continueButton->getChildByNameSequence("btn|txt"), XRLocalized("comm_continue_caps", "CONTINUE"));
    auto self = shared_from_this();
    onClick(clipOf(popup->getChildByName("close_btn")), self, "pressContinue");
    onClick(continueButton, self, "pressContinue");
}

// Handles both the close and the continue button. Without a shell nothing happens and the popup
// stays up.
void XRJobAreaPopup::pressContinue(const Value&, const Value&) {
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerPlayGenericClick(this);
    shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// ---- new area --------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRUnlockPopup::scaledContents() { return child(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRUnlockPopup::centeredContents() { return child(mV(), "centered_contents"); }

void XRUnlockPopup::configureWithDictionary(const Value& d) {
    auto centered = centeredContents();
    auto popup = child(mV(), "centered_contents|popup");
    if (!centered || !popup) return;
    // A stage_id whose text is "3" loads "dynamic_images/area_v2_3_on.png".
    if (auto icon = child(popup, "image_holder|icon_holder"))
        loadImageToHolderWithFilename(icon.get(),
                                      Value("dynamic_images/area_v2_" + XRRecordText::of(d["stage_id"]) + "_on.png"));
    setText(popup->getChildByNameSequence("image_holder|txt"), d["name"].isNil() ? std::string() : d["name"].stringValue());
    setText(popup->getChildByNameSequence("new_area_txt|txt"), XRLocalized("job_new_area_unlocked", "New area unlocked!"));
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "UI_window_slides_down");
    onClick(popup, shared_from_this(), "onClick:withParams:");
    // Frames count from 0, so a timeline of 40 frames ends at 39. The number is also passed as the
    // callback's parameter, because finishPopupAtFrame needs the same frame to remove the
    // callback.
    const int last = centered->frameCount() - 1;
    centered->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "finishPopup:atFrame:", Value(last));
}

void XRUnlockPopup::onClickWithParams(const Value&, const Value&) {
    auto centered = centeredContents();
    auto popup = child(mV(), "centered_contents|popup");
    if (!centered) return;
    // A negative index means the timeline has no such label. Once playback has reached the label,
    // further taps are ignored, so the closing cannot restart: with the label at 20, a tap at
    // frame 12 jumps ahead and one at 25 does nothing.
    const int close = centered->getFrameIndexFromLabel("close");
    if (close < 0 || centered->currentFrame() >= close) return;
    centered->gotoAndPlay(Value(close));
    // The index was looked up on the outer clip but is used for the inner one as well, so both
    // timelines must start their closing at the same frame number.
    if (popup) popup->gotoAndPlay(Value(close));
}

// Reached when the outer timeline plays its last frame, either by itself or after a tap has jumped
// to the closing. The callback is removed before the shell is asked to close.
void XRUnlockPopup::finishPopupAtFrame(const Value&, const Value& frame) {
    if (auto centered = centeredContents())
        centered->removeCallbackFromFrameWithTargetAndSelector(frame, this, "finishPopup:atFrame:");
    if (auto shell = closer(unlockPopupDelegate_, *this)) shell->basePopupClose(this);
}

// ---- mastered job ------------------------------------------------------------------------------

void XRJobMasteredPopup::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    if (auto shell = closer(jobMasteredPopupDelegate_, *this)) shell->baseLayerPlaySound(this, "job_mastered");
    if (auto icon = clipOf(root->getChildByName("icon_holder")); icon && !d["job_image"].isNil())
        loadImageToHolderWithFilename(icon.get(), d["job_image"]);
    setText(root->getChildByNameSequence("info_txt_wrapper|txt"), d["name_txt"].stringValue());
    setText(root->getChildByNameSequence("mastered_title|title"), XRLocalized("job_mastered", "MISSION COMPLETE!"));
    setText(root->getChildByNameSequence("stat_reward_holder|reward_txt"), XRLocalized("reward_caps", "REWARD"));
    setText(root->getChildByNameSequence("stat_reward_holder|stat_txt"),
            XRLocalized("job_stat_point_reward", "+1 Stat Point!"));
    // Level 3 gives gold stars 1 to 3 and grey stars 4 and 5. A level of 0 or less leaves all five
    // grey, and one above 5 makes them all gold.
    const int64_t level = d["job_level"].longValue();
    for (int k = 1; k <= 5; ++k) {
        auto holder = clipOf(root->getChildByName("star_" + std::to_string(k)));
        if (!holder) continue;
        // The old star goes first, so filling the popup again does not stack a second one in the
        // holder.
        holder->removeChildByName("star");
        if (auto star = getAssetForLinkName(k <= level ? "gold_star" : "grey_star")) holder->addChildWithName(star, "star");
    }
    const int last = root->frameCount() - 1;
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), "finishPopup:atFrame:", Value(last));
    scheduleCancel(kCancelSeconds);
}

// The flag is set before any outside call, so a repeated or nested call returns at once and the
// notice and the close request go out at most once. The notice goes to the popup's own shell, the
// close request to whichever shell closer picks.
void XRJobMasteredPopup::finishPopupAtFrame(const Value&, const Value& frame) {
    if (finished_) return;
    finished_ = true;
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(frame, this, "finishPopup:atFrame:");
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerHandleReceivedDataForIdentifier(this, Value(), "job_mastered_popup_close");
    if (auto shell = closer(jobMasteredPopupDelegate_, *this)) shell->basePopupClose(this);
}

// ---- the boss's phone ------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRJobPhonePopup::centeredContents() { return child(mV(), "centered_contents"); }

void XRJobPhonePopup::configureWithDictionary(const Value& d) {
    auto popup = child(mV(), "centered_contents|popup");
    auto boss = XRJobBossItem::recordFromValue(d);
    if (!popup) return;
    // When no record can be made, an empty dictionary stands in, so the lookups below find nothing
    // instead of dereferencing null. The enter button carries this record to pressFightWithParams.
    const Value record = boss ? boss->asValue() : Value::dictionary();
    setText(popup->getChildByName("title_txt"), record["boss_name"].stringValue());
    if (auto icon = clipOf(popup->getChildByName("icon_holder")); icon && !record["boss_phone_image"].isNil())
        loadImageToHolderWithFilename(icon.get(), record["boss_phone_image"]);
    auto self = shared_from_this();
    auto enter = clipOf(popup->getChildByName("enter_btn"));
    onClick(enter, self, "pressFight:withParams:", record);
    onClick(clipOf(popup->getChildByName("close_btn")), self, "pressCloseButton");
    if (enter) setText(enter->getChildByNameSequence("btn|txt"), XRLocalized("job_enter_fight", "ENTER FIGHT!"));
    // One localized string fills fourteen labels: five in the big warning, four in the first strip
    // and five in the second.
    const std::string warning = XRLocalized("job_warning_caps", "WARNING! - ");
    if (auto wrapper = child(popup, "warning_wrapper")) {
        for (int k = 1; k <= 5; ++k)
            setText(wrapper->getChildByNameSequence("big_warning|big_warning_inner|warning" + std::to_string(k) +
                                                    "|txt_critical"),
                    warning);
        for (int k = 1; k <= 4; ++k)
            setText(wrapper->getChildByNameSequence("warning_1|txt_warning" + std::to_string(k)), warning);
        for (int k = 1; k <= 5; ++k)
            setText(wrapper->getChildByNameSequence("warning_2|txt_warning" + std::to_string(k)), warning);
    }
    // The loop is stopped in commonCloseWithParams, not in close, so a new way of dismissing the
    // popup should go through the former.
    if (auto shell = baseDelegate()) shell->baseLayerPlayLoopSound(this, kLoopSound);
}

void XRJobPhonePopup::pressFightWithParams(const Value&, const Value& boss) { commonCloseWithParams(boss); }
void XRJobPhonePopup::pressCloseButton(const Value&, const Value&) { commonCloseWithParams(Value()); }

// Both buttons end here, and the value alone tells them apart: a record asks for the fight, nil
// just hangs up. Touches are turned off at the end so that another tap cannot submit the summon
// again.
void XRJobPhonePopup::commonCloseWithParams(const Value& boss) {
    if (auto shell = baseDelegate()) {
        shell->baseLayerStopLoopSound(this, kLoopSound);
        shell->baseLayerPlayGenericClick(this);
    }
    close(boss);
    setMouseEnabled(false);
    setMouseChildren(false);
}

void XRJobPhonePopup::close(const Value& boss) {
    // Nil is not a dictionary, so hanging up skips the action. The summon is submitted before the
    // close request, and a missing factory skips only the submission.
    if (boss.isDictionary())
        if (auto f = factory())
            f->submitUserActionWithParams(Value("boss_summon_action"),
                                          Value::dictionary({{"key", boss["key"]}, {"fightIfExists", true},
                                                             {"lvl_range", boss["level"]}}));
    if (auto shell = baseDelegate()) shell->basePopupClose(this);
}
