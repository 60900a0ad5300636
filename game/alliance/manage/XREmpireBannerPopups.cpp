/*
 * Runs three alliance popups, two of which share a sliding banner strip. buildStrip places the
 * icons and scrollToBannerAtIndexAnimated moves the whole strip so that the chosen icon comes to a
 * fixed place; both use the same offset formula, so the strip has to be built before it is
 * scrolled. The player's choices stay in a banner index and a switch state until the confirming
 * tap sends them as a user action. The creation popup then waits for a successful reply before it
 * closes, while the other two close right after sending.
 */
#include "game/alliance/manage/XREmpireBannerPopups.h"

#include <cstdio>

#include "framework/display/render/KTVisit.h"
#include "game/data/XRViewData.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "platform/views/Interface.h"

// No button is bound to "finishInput:": its name travels as the context of the text entry, and
// apply performs it.
XR_HANDLERS(XREmpireCreatePopup, XR_HANDLER("tappedClose:withParams:", tappedCloseWithParams),
            XR_HANDLER("tappedCreate:withParams:", tappedCreateWithParams),
            XR_HANDLER("tappedLeft:withParams:", tappedLeftWithParams),
            XR_HANDLER("tappedRight:withParams:", tappedRightWithParams),
            XR_HANDLER("toggleRecruitment", toggleRecruitment),
            XR_HANDLER("actionTappedInput:withParams:", actionTappedInputWithParams),
            XR_HANDLER("finishInput:", finishInput), XR_HANDLER("identifier:empireCreated:", identifierEmpireCreated));
XR_HANDLERS(XREmpireOpenRecruitmentSettingPopup, XR_HANDLER("toggleRecruitment", toggleRecruitment),
            XR_HANDLER("pressConfirm", pressConfirm), XR_HANDLER("pressExit", pressExit));
XR_HANDLERS(XREmpireChangeBannerPopup, XR_HANDLER("actionClose", actionClose),
            XR_HANDLER("tappedChange:withParams:", tappedChangeWithParams),
            XR_HANDLER("tappedLeft:withParams:", tappedLeftWithParams),
            XR_HANDLER("tappedRight:withParams:", tappedRightWithParams));

using namespace empiremanage;
using XRViewData::localized;

namespace {

// The index goes in as an unsigned long, so the format needs exactly one conversion of long size,
// unlike a plain %d.
std::string numbered(const char* format, size_t i) {
    char name[48];
    std::snprintf(name, sizeof name, format, static_cast<unsigned long>(i));
    return name;
}

// Plays the switch's label for the state.
void showToggle(const std::shared_ptr<KTMovieClip>& toggle, bool on, bool animate) {
    if (!toggle) return;
    const Value label(on ? "toggle_on" : "toggle_off");
    // Animating plays on from the label; otherwise the clip rests on the label's frame, as a popup
    // needs for the state it opens with.
    if (animate) {
        toggle->gotoAndPlay(label);
    } else {
        toggle->gotoAndStop(label);
    }
}

}  // namespace

// ---- the banner strip --------------------------------------------------------------------------

Value XREmpireBannerStripPopup::paramsForScrollHolderWithBannerCount(size_t count) {
    // The offset is where the first icon stands. With W for the banner width, 3 banners give 2W, 1
    // gives 0 and none gives -W. The count becomes a double before 1 is taken off, since a size_t
    // would wrap at 0.
    const double offset = count == 0 ? -kBannerWidth : (static_cast<double>(count) - 1.0) * kBannerWidth;
    return Value::dictionary({{"bannerWidth", Value(static_cast<double>(kBannerWidth))}, {"initialOffset", Value(offset)}});
}

// Adds icons without emptying the strip, so it should run once on an empty strip: scrolling later
// takes the number of children for the number of banners.
void XREmpireBannerStripPopup::buildStrip(const Value& banners, float y, float scale, const char* nameFormat) {
    auto holder = strip();
    if (!holder) return;
    const size_t n = banners.count();
    const float initialOffset = paramsForScrollHolderWithBannerCount(n)["initialOffset"].floatValue();
    for (size_t i = 0; i < n; ++i) {
        auto icon = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("icon_holder"));
        if (!icon) break;
        loadImageToHolderWithFilename(icon.get(), banners.at(i));
        // With 3 banners of width W the icons stand at 2W, 3W and 4W.
        icon->setPosition({initialOffset + kBannerWidth * static_cast<float>(i), y});
        icon->setScaleX(scale);
        icon->setScaleY(scale);
        holder->addChildWithName(icon, numbered(nameFormat, i));
    }
    // The bounds follow from the children, so they are brought up to date once the icons are in
    // place.
    kt::updateBoundsFromChildren(holder.get());
}

void XREmpireBannerStripPopup::scrollToBannerAtIndexAnimated(size_t index, bool animated) {
    auto holder = strip();
    if (!holder) return;
    // Counts the strip's children, so the offset matches the one in buildStrip as long as there is
    // one child for each banner.
    const Value params = paramsForScrollHolderWithBannerCount(holder->children().size());
    const float width = params["bannerWidth"].floatValue();
    // The offset cancels out, so the chosen icon lands at W whatever the count. With 3 banners and
    // index 1, x = W - 2W - W = -2W, and icon 1, standing at 3W in the strip, shows at W. A higher
    // index moves the strip further left.
    const float x = width - params["initialOffset"].floatValue() - static_cast<float>(index) * width;
    // A second tap can come while the strip still moves. Dropping the running sequence keeps the
    // old move, and the callback at its end, from working against the new one.
    holder->stopAllActions();
    if (!animated) {
        holder->setPosition({x, 0});
        updateMask();
        return;
    }
    // Both callbacks hold the popup weakly, so neither a running move nor the schedule keeps it
    // alive; if it is gone they do nothing.
    const std::weak_ptr<XREmpireBannerStripPopup> weak = sharedSelfAs<XREmpireBannerStripPopup>();
    holder->runAction(sg::Sequence::create(sg::MoveTo::create(kMoveSeconds, {x, 0}), sg::CallFunc::create([weak] {
                                               if (auto self = weak.lock()) self->stopMaskUpdate();
                                           })));
    // The icons slide under the mask during the move, so it is redrawn on each call until the end
    // of the sequence removes this schedule.
    schedule("updateMask", [weak](float) {
        if (auto self = weak.lock()) self->updateMask();
    });
}

void XREmpireBannerStripPopup::updateMask() {
    if (auto mask = gradmask()) mask->setRedrawMask(true);
}

void XREmpireBannerStripPopup::stopMaskUpdate() {
    // One last redraw makes the mask fit the strip's final position before the schedule goes.
    updateMask();
    unschedule("updateMask");
}

// ---- creation ----------------------------------------------------------------------------------

bool XREmpireCreatePopup::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("popup_create", dictionary)) return false;
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", sharedSelfAs<XREmpireCreatePopup>());
    // The entry view stays null when the interface brings no view or one of another class first;
    // the popup still opens, and the uses below test for it.
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    return true;
}

const Value& XREmpireCreatePopup::dataMap() const {
    static const Value map = Value::dictionary({{"empire_create_action", "identifier:empireCreated:"}});
    return map;
}

void XREmpireCreatePopup::configureWithDictionary(const Value& dictionary) {
    XREmpireBannerStripPopup::configureWithDictionary(dictionary);
    auto popup = contents();
    auto self = sharedSelfAs<Object>();
    // The dictionary travels with the clicks as their parameters; the right arrow reads the number
    // of banners from it.
    bindClick(popup, "close_btn", self, "tappedClose:withParams:", dictionary);
    bindClick(popup, "exit_btn", self, "tappedClose:withParams:", dictionary);
    bindClick(popup, "create_btn", self, "tappedCreate:withParams:", dictionary);
    bindClick(popup, "left_btn", self, "tappedLeft:withParams:", dictionary);
    bindClick(popup, "right_btn", self, "tappedRight:withParams:", dictionary);
    bindClick(popup, "on_off_toggle_recruitment", self, "toggleRecruitment");
    // The parameter here is a selector name. It passes through actionTappedInputWithParams to the
    // entry view as its context, and apply calls the method it names with the typed text.
    bindClick(popup, "input_txt_wrapper", self, "actionTappedInput:withParams:", Value("finishInput:"));

    // Kept because enteredName compares the field with it to tell the placeholder from a typed
    // name.
    defaultText_ = localized("enter_empire_name", "Enter your Alliance Name...");
    setTextAt(popup, "input_txt_wrapper|txt", defaultText_);
    const int64_t maxChars = dictionary["max_chars"].longValue();
    // Clamped before the cast so that a negative limit becomes 0 instead of a huge unsigned
    // number: -1 gives 0, not 4294967295.
    maxChars_ = static_cast<uint32_t>(std::clamp<int64_t>(maxChars, 0, UINT32_MAX));

    setTextAt(popup, "cost_txt", localized("empire_create_cost", "Cost %1$@ Power Credits", {dictionary["cost"]}));
    setTextAt(popup, "title", localized("empire_create_caps", "CREATE YOUR ALLIANCE"));
    setTextAt(popup, "txt", localized("join_player_approval", "Allow all players to join without the need for approval"));
    setTextAt(popup, "create_btn|create|txt", localized("comm_create_caps", "CREATE"));
    setTextAt(popup, "exit_btn|btn|txt", localized("comm_exit", "EXIT"));

    buildStrip(dictionary["banners"], 3.0f, 0.94f, "banner_%lu");
    // Opens on the first banner, in step with a bannerIndex_ of 0, and without a move.
    scrollToBannerAtIndexAnimated(0, false);
}

void XREmpireCreatePopup::losingFocus() {
    if (textEntryView_) textEntryView_->resignFirstResponder();
}

void XREmpireCreatePopup::onExit() {
    if (textEntryView_) textEntryView_->closeFromUserAction();
    // A popup left in the middle of a move has not reached stopMaskUpdate, so the redraw is
    // unscheduled here.
    unschedule("updateMask");
    XREmpireBannerStripPopup::onExit();
}

// The field holds either the placeholder or the name, so text equal to the placeholder counts as
// no name and gives an empty string.
std::string XREmpireCreatePopup::enteredName() const {
    const std::string shown = textAt(contents(), "input_txt_wrapper|txt");
    return shown == defaultText_ ? std::string() : shown;
}

void XREmpireCreatePopup::tappedCloseWithParams(const Value&, const Value&) {
    playSound("cancel_and_back_button_press");
    closeWithCloseLabel();
}

// banner_id counts from 1, so the first banner, index 0, is sent as 1. The popup stays open here;
// identifierEmpireCreated closes it.
void XREmpireCreatePopup::tappedCreateWithParams(const Value&, const Value&) {
    playClick();
    if (auto f = factory())
        f->submitUserActionWithParams(Value("empire_create_action"),
                                      Value::dictionary({{"banner_id", Value(static_cast<int64_t>(bannerIndex_ + 1))},
                                                         {"name", Value(enteredName())},
                                                         {"open_recruitment", Value(openRecruitment_)}}));
}

void XREmpireCreatePopup::tappedLeftWithParams(const Value&, const Value&) {
    playClick();
    // The index is unsigned, so counting down from 0 would wrap to a huge value.
    if (bannerIndex_ == 0) return;
    scrollToBannerAtIndexAnimated(--bannerIndex_, true);
}

void XREmpireCreatePopup::tappedRightWithParams(const Value&, const Value& params) {
    playClick();
    // Adding 1 to the index, rather than taking 1 off the count, also holds for an empty list: 0 +
    // 1 >= 0 returns. With 3 banners, index 2 is the last.
    if (bannerIndex_ + 1 >= params["banners"].count()) return;
    scrollToBannerAtIndexAnimated(++bannerIndex_, true);
}

void XREmpireCreatePopup::toggleRecruitment() {
    playClick();
    openRecruitment_ = !openRecruitment_;
    showToggle(clipAt(contents(), "on_off_toggle_recruitment"), openRecruitment_, true);
}

void XREmpireCreatePopup::actionTappedInputWithParams(const Value&, const Value& invocation) {
    playClick();
    // Editing starts from enteredName, so the placeholder never becomes text the player has to
    // delete.
    if (textEntryView_)
        textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext(enteredName(), views::kKeyboardDefault,
                                                                               views::kReturnDone, invocation);
}

// Empty text, or a value that is not text, brings the placeholder back, which enteredName then
// reads as no name.
void XREmpireCreatePopup::finishInput(const Value& text) {
    const std::string entered = text.isText() ? text.stringValue() : std::string();
    setTextAt(contents(), "input_txt_wrapper|txt", entered.empty() ? defaultText_ : entered);
}

// The context must be text naming a registered handler; anything else is dropped without a call.
void XREmpireCreatePopup::apply(KTTextEntryView& view, const Value& context) {
    if (context.isText() && respondsTo(context.stringValue())) perform(context.stringValue(), {Value(view.text())});
}

void XREmpireCreatePopup::identifierEmpireCreated(const Value&, const Value& data) {
    // A reply without the success field leaves the popup open with the name and banner as they
    // were, so the player can try again.
    if (replyField(data, "empire_create_action", "guild_create_success").isAbsent()) return;
    auto d = baseDelegate();
    if (!d) return;
    // The scene is requested while the popup is still open, and closing follows; without a
    // delegate the popup stays.
    d->baseLayerGetSceneInformation(this, Value("XREmpireLayer"));
    closeWithCloseLabel();
}

// ---- open recruitment --------------------------------------------------------------------------

void XREmpireOpenRecruitmentSettingPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireManagePopupBase::configureWithDictionary(dictionary);
    data_ = dictionary;
    openRecruitment_ = dictionary["value"].boolValue();
    auto popup = contents();
    // The switch opens in the stored state without playing its change.
    showToggle(clipAt(popup, "on_off_toggle_recruitment"), openRecruitment_, false);
    auto self = sharedSelfAs<Object>();
    bindClick(popup, "on_off_toggle_recruitment", self, "toggleRecruitment");
    bindClick(popup, "confirm_btn", self, "pressConfirm");
    bindClick(popup, "exit_btn", self, "pressExit");
    // Leaving by either button drops a changed switch; only pressConfirm submits it.
    bindClick(popup, "close_btn", self, "pressExit");
    setTextAt(popup, "title", localized("open_recruitment", "OPEN RECRUITMENT"));
    setTextAt(popup, "allow_txt",
              localized("recruitment_allow", "Allow all players to join your alliance without the need for approval"));
    setTextAt(popup, "tip_txt", localized("recruitment_tip", "Tip:Good way to gain main members and build an alliance fast."));
    setTextAt(popup, "confirm_btn|btn|txt", localized("comm_confirm_caps", "CONFIRM"));
    setTextAt(popup, "exit_btn|btn|txt", localized("comm_exit", "EXIT"));
}

void XREmpireOpenRecruitmentSettingPopup::toggleRecruitment() {
    playClick();
    openRecruitment_ = !openRecruitment_;
    showToggle(clipAt(contents(), "on_off_toggle_recruitment"), openRecruitment_, true);
}

void XREmpireOpenRecruitmentSettingPopup::pressConfirm() {
    if (auto f = factory())
        f->submitUserActionWithParams(Value("change_open_recruitment"),
                                      Value::dictionary({{"open_recruitment", Value(openRecruitment_)}}));
    // pressExit brings the click sound and the closing, so neither is repeated here.
    pressExit();
}

void XREmpireOpenRecruitmentSettingPopup::pressExit() {
    playClick();
    closeWithCloseLabel();
}

// ---- change banner -----------------------------------------------------------------------------

void XREmpireChangeBannerPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireBannerStripPopup::configureWithDictionary(dictionary);
    data_ = dictionary;
    auto popup = contents();
    auto self = sharedSelfAs<Object>();
    bindClick(popup, "close_btn", self, "actionClose", dictionary);
    bindClick(popup, "exit_btn", self, "actionClose", dictionary);
    bindClick(popup, "change_btn", self, "tappedChange:withParams:", dictionary);
    bindClick(popup, "left_btn", self, "tappedLeft:withParams:", dictionary);
    bindClick(popup, "right_btn", self, "tappedRight:withParams:", dictionary);
    setTextAt(popup, "title", localized("change_banners", "CHANGE BANNER"));
    setTextAt(popup, "cost_txt", localized("change_banners_cost", "Cost 20 Power Credits"));
    setTextAt(popup, "select_txt", localized("change_banners_select", "Select your banner below"));
    setTextAt(popup, "change_btn|btn|txt", localized("comm_change_caps", "CHANGE"));
    setTextAt(popup, "exit_btn|btn|txt", localized("comm_exit", "EXIT"));

    buildStrip(dictionary["banners"], 0.0f, 1.0f, "banner_%li");
    // A negative index becomes 0 before the cast to size_t, which would otherwise turn -1 into a
    // huge number. The strip is already built, as the scroll below needs its child count.
    bannerIndex_ = static_cast<size_t>(std::max<int64_t>(0, dictionary["cur_banner_index"].longValue()));
    scrollToBannerAtIndexAnimated(bannerIndex_, false);
}

void XREmpireChangeBannerPopup::actionClose() {
    playClick();
    closeWithCloseLabel();
}

void XREmpireChangeBannerPopup::tappedChangeWithParams(const Value&, const Value&) {
    // Works on a copy so that the added key does not end up in data_; the other keys of the
    // opening dictionary go along with the action.
    Value params = data_.isDictionary() ? data_.copy() : Value::dictionary();
    // Unlike banner_id in the creation popup, this index counts from 0.
    params.setObjectForKey(Value("selectedBannerIndex"), Value(static_cast<int64_t>(bannerIndex_)));
    if (auto f = factory()) f->submitUserActionWithParams(Value("empire_change_banner_action"), params);
    // The click sound comes from actionClose, and the popup closes without waiting for a reply.
    actionClose();
}

void XREmpireChangeBannerPopup::tappedLeftWithParams(const Value&, const Value& params) {
    // An index past an empty list has nowhere to go either.
    if (bannerIndex_ == 0 || params["banners"].count() == 0) return;
    playClick();
    scrollToBannerAtIndexAnimated(--bannerIndex_, true);
}

void XREmpireChangeBannerPopup::tappedRightWithParams(const Value&, const Value& params) {
    // The test comes before the sound, so a tap at the last banner is silent here, while the
    // creation popup clicks on every tap.
    if (bannerIndex_ + 1 >= params["banners"].count()) return;
    playClick();
    scrollToBannerAtIndexAnimated(++bannerIndex_, true);
}
