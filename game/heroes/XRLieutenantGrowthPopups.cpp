/*
 * Fills and runs the hero popups: choosing a hero, confirming a fusion, the fuse and combine
 * animations and the level-up notices. Each is configured once from a dictionary, which fills its
 * clips and attaches that data, or part of it, to buttons or frame callbacks, so the handlers get
 * what they need as parameters. The choose and confirm popups report through the base delegate or
 * the factory and then close themselves. The animated ones close when their timeline reaches its
 * last frame, and hold a reference to themselves while they do so.
 */
#include "game/heroes/XRLieutenantGrowthPopups.h"

#include <algorithm>
#include <cmath>

#include "framework/display/input/KTScrollPane.h"
#include "game/heroes/XRHeroSupport.h"

using namespace heroes;

namespace {

std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& clip, std::string_view path) {
    return clip ? clipOf(clip->getChildByNameSequence(path)) : nullptr;
}

// Frames count from 0, so a clip of 30 frames gives 29; a missing or empty clip gives 0. Frame
// callbacks are added and removed through this same value, which must agree for the removal to
// find them.
int lastFrame(const std::shared_ptr<KTMovieClip>& clip) { return clip ? std::max(0, clip->frameCount() - 1) : 0; }

// The hero planks of a popup filled from its data: (child, key) pairs.
void populatePlanks(const std::shared_ptr<KTMovieClip>& contents, const Value& d, const ObjectPtr& loader,
                    std::initializer_list<std::pair<const char*, const char*>> planks) {
    for (const auto& [child, key] : planks) {
        const Value hero = heroValue(d.objectForKey(key));
        // A pair is skipped when its plank is missing or its hero isn't a dictionary, so popups
        // can be filled from partial data.
        if (auto plank = clipAt(contents, child); plank && hero.isDictionary()) plank->populateWithDictionaryAndLoader(hero, loader);
    }
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRLieutenantCenteredPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRLieutenantCenteredPopup::closeWithClose() {
    if (auto d = baseDelegate()) d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// ---- choose ----------------------------------------------------------------------------------------

void XRLieutenantChoosePopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    // Wired before the check for an empty list, so that a popup showing just the warning can still
    // be closed.
    listen(popup->getChildByName("close_btn"), self, "pressClose");
    setText(popup->getChildByName("title"), text("hero_choose_title", "CHOOSE HERO"));
    setText(popup->getChildByName("info_txt"), text("hero_choose_sub_title", "SELECT BELOW"));
    auto warning = clipAt(popup, "warning_message");
    const auto heroes = d.objectForKey("lieutenants").asArray();
    if (!heroes || heroes->count() == 0) {
        if (warning) setText(warning->getChildByName("txt"), text("hero_choose_warning", "YOU DO NOT HAVE ENOUGH HEROES!"));
        setShown(warning, true);
        return;
    }
    setShown(warning, false);
    auto pane = clipAt(popup, "lieutenant_scroll");
    if (!pane) return;
    pane->setScrollAutoSize(false);
    pane->setScrollRubberBanding(true);
    const Value type = d.objectForKey("type");
    for (size_t i = 0; i < heroes->count(); ++i) {
        auto plank = clipOf(getAssetForLinkName("lieutenant_plank_3"));
        if (!plank) continue;
        const Value hero = heroValue(heroes->at(i));
        plank->populateWithDictionaryAndLoader(hero, self);
        // Three columns, with rows going down along negative y; i / 3 is an integer division made
        // before the cast. Index 7 lands in column 1, row 2: x = kColumnWidth, y = -4 - 2 *
        // kRowHeight.
        plank->setPosition({static_cast<float>(i % 3) * kColumnWidth, -4 - kRowHeight * static_cast<float>(i / 3)});
        // The type goes back with the hero, because the fusion tab uses it to tell a main hero
        // from one of the other two.
        listen(plank, self, "pressLieutenent:withParams:", Value::dictionary({{"lt", hero}, {"type", type}}));
        pane->addChildWithName(plank, "plank_" + std::to_string(i));
    }
    // Divided as floats so that a partly filled row counts: 7 heroes give ceil(2.33) = 3 rows and
    // a height of 3 * kRowHeight + 8. The width stays that of the pane.
    const float rows = std::ceil(static_cast<float>(heroes->count()) / 3.0f);
    KTScrollPane::forceScrollContentSize(*pane, {pane->scrollRect().size.width, rows * kRowHeight + 8}, true);
}

void XRLieutenantChoosePopup::pressClose() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    // Sent before closing: the fusion tab's handler drops its pending slot change on an identifier
    // other than "lieutenant_chosen".
    d->baseLayerGetSceneInformation(this, Value("lieutenant_not_chosen"));
    closeWithClose();
}

void XRLieutenantChoosePopup::pressLieutenentWithParams(const Value&, const Value& params) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlayGenericClick(this);
    // Passes on the parameters attached to the plank unchanged; "lt" and "type" are the keys the
    // fusion tab reads.
    d->baseLayerGetSceneInformationWithParams(this, Value("lieutenant_chosen"), params);
    closeWithClose();
}

// ---- confirm ---------------------------------------------------------------------------------------

void XRLieutenantConfirmPopup::configureWithDictionary(const Value& d) {
    auto popup = clipAt(mV(), "centered_contents|popup");
    if (!popup) return;
    const auto self = sharedSelfAs<Object>();
    setText(popup->getChildByName("title"), text("hero_confirm_title", "CONFIRM FUSION"));
    setText(popup->getChildByName("info_txt"),
            text("hero_confirm_sub_title",
                 "Are you sure you want to perform a FUSION?\nThe heroes used in the fusion will be CONSUMED."));
    setButtonText(popup->getChildByName("fuse_btn"), text("hero_fuse", "FUSE"));
    setButtonText(popup->getChildByName("cancel_btn"), text("comm_cancel_caps", "CANCEL"));
    // The whole dictionary travels with the button, so the heroes' ids are read from it on the
    // press and the popup needs no fields for them.
    listen(popup->getChildByName("fuse_btn"), self, "pressFuse:withParams:", d);
    listen(popup->getChildByName("cancel_btn"), self, "pressCancel");
    listen(popup->getChildByNameSequence("top|close_btn"), self, "pressCancel");
    populatePlanks(popup, d, self,
                   {{"main_lieutenant", "main_lieutenant"},
                    {"fusion_lieutenant_1", "first_lieutenant"},
                    {"fusion_lieutenant_2", "second_lieutenant"},
                    {"result_lieutenant", "result_lieutenant"}});
}

// Submits the item ids of the three heroes used and the main hero's present star, not the raised
// one; the result hero serves for display and isn't sent. The popup closes without waiting for an
// outcome.
void XRLieutenantConfirmPopup::pressFuseWithParams(const Value&, const Value& d) {
    const auto id = [&](const char* key) { return heroValue(d.objectForKey(key)).objectForKey("item_id"); };
    const Value main = heroValue(d.objectForKey("main_lieutenant"));
    if (auto f = factory())
        f->submitUserActionWithParams(Value("merge_lieutenants"),
                                      Value::dictionaryUntilAbsent({{Value("main_lieutenant_id"), id("main_lieutenant")},
                                                                    {Value("first_lieutenant_id"), id("first_lieutenant")},
                                                                    {Value("second_lieutenant_id"), id("second_lieutenant")},
                                                                    {Value("stars"), main.objectForKey("star")}}));
    if (auto base = baseDelegate()) base->baseLayerPlayGenericClick(this);
    closeWithClose();
}

void XRLieutenantConfirmPopup::pressCancel() {
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    closeWithClose();
}

// ---- fuse and combine ------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRLieutenantResultAnimationPopup::scaledContents() { return clipAt(mV(), "background"); }

// Shared by the fuse and combine popups. Two callbacks on the contents' timeline do the rest: the
// one at the label plays the bomb sound, and the one on the last frame shows the message and
// closes. They are given a weak reference, so the clip doesn't keep its own popup alive.
void XRLieutenantResultAnimationPopup::start(const Value& d, std::initializer_list<std::pair<const char*, const char*>> planks,
                                             const char* label, const Value& message) {
    auto contents = clipAt(mV(), "centered_contents");
    if (contents) {
        populatePlanks(contents, d, sharedSelfAs<Object>(), planks);
        contents->addCallbackToFrameWithTargetSelectorAndParams(Value(lastFrame(contents)), weakSelf(),
                                                                "finishAnim:withParams:", message);
        // The label is also the selector, so another animation needs a frame label and a handler
        // registered under the same name.
        contents->addCallbackToFrameWithTargetSelectorAndParams(Value(label), weakSelf(), label, Value());
    }
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "success1");
}

void XRLieutenantResultAnimationPopup::bomb() {
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "bomb");
}

void XRLieutenantResultAnimationPopup::finishAnimWithParams(const Value&, const Value& message) {
    auto contents = clipAt(mV(), "centered_contents");
    // Taken off first, so that reaching the last frame again can't show the message and close the
    // popup twice.
    if (contents) contents->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(contents)), this, "finishAnim:withParams:");
    auto self = sharedSelfAs<XRLieutenantResultAnimationPopup>();  // kept while the shell closes it
    auto base = baseDelegate();
    if (!base) return;
    // An empty message has nothing to show; the popup closes all the same.
    if (message.isDictionary() && message.count() > 0) base->baseLayerShowGenericPopup(this, message);
    base->basePopupClose(this);
}

void XRLieutenantFusePopup::configureWithDictionary(const Value& d) {
    start(d, {{"main_lieutenant", "main"}, {"lieutenant_1", "first"}, {"lieutenant_2", "second"}, {"lieutenant_result", "result"}},
          "fuse", d.objectForKey("popup"));
}

void XRLieutenantCombinePopup::configureWithDictionary(const Value& d) {
    // The one old hero fills both source planks. The whole dictionary doubles as the closing
    // message, whereas the fuse popup passes its "popup" entry.
    start(d, {{"lieutenant_1", "old_lieutenant"}, {"lieutenant_2", "old_lieutenant"}, {"lieutenant_result", "new_lieutenant"}},
          "combine", d);
}

// ---- level-up notices ------------------------------------------------------------------------------

void XRLevelUpPopupBase::configureWithDictionary(const Value& d) {
    auto root = mV();
    // The data fills the "popup" child, but the closing callback sits on the root clip, whose
    // timeline decides when the notice ends.
    if (auto contents = clipAt(root, "popup")) contents->populateWithDictionaryAndLoader(d, sharedSelfAs<Object>());
    if (root)
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(lastFrame(root)), weakSelf(), "finishPopup:atFrame:", Value());
    scheduleCancel(1.1f);
    if (auto base = baseDelegate()) base->baseLayerPlaySound(this, "lieutenant_level_up");
}

void XRLevelUpPopupBase::finishPopupAtFrame(const Value&, const Value&) {
    auto root = mV();
    if (root) root->removeCallbackFromFrameWithTargetAndSelector(Value(lastFrame(root)), this, "finishPopup:atFrame:");
    // Holds the popup through the close call, in which the last outside reference to it may be
    // dropped.
    auto self = sharedSelfAs<XRLevelUpPopupBase>();
    // The level-up delegate is asked first; the base delegate takes over when that one is gone or
    // isn't a KTLayerBaseDelegate.
    if (auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(levelUpDelegate_.lock())) d->basePopupClose(this);
    else if (auto base = baseDelegate()) base->basePopupClose(this);
}

void XRLevelUpPopup::configureWithDictionary(const Value& d) {
    // Writes this popup's own texts, such as "+3" for a "skill_pts" of 3, and leaves the filling
    // of "popup", the closing callback and the sound to the base call at the end. That call is
    // made even without a root clip.
    if (auto root = mV()) {
        setText(root->getChildByNameSequence("five_stat|pts_txt"),
                "+" + std::to_string(number(d.objectForKey("skill_pts"))));
        const std::string full = text("comm_full_caps_exc", "FULL!");
        for (const char* path : {"stats|energy_full|txt", "stats|stamina_full|txt", "stats|health_full|txt"})
            setText(root->getChildByNameSequence(path), full);
        setText(root->getChildByNameSequence("popup|level_up|txt"), text("hero_level_up_caps", "LEVEL UP"));
        setText(root->getChildByNameSequence("popup|reward_txt_wrapper|txt"), text("comm_reward_caps_col", "REWARD:"));
        setText(root->getChildByNameSequence("stat_points|txt"), text("comm_plus_five", "+5"));
    }
    XRLevelUpPopupBase::configureWithDictionary(d);
}

XR_HANDLERS(XRLieutenantChoosePopup, XR_HANDLER("pressClose", pressClose),
            XR_HANDLER("pressLieutenent:withParams:", pressLieutenentWithParams));
XR_HANDLERS(XRLieutenantConfirmPopup, XR_HANDLER("pressFuse:withParams:", pressFuseWithParams),
            XR_HANDLER("pressCancel", pressCancel));
XR_HANDLERS(XRLieutenantResultAnimationPopup, XR_HANDLER("finishAnim:withParams:", finishAnimWithParams),
            XR_HANDLER("fuse", bomb), XR_HANDLER("combine", bomb));
XR_HANDLERS(XRLevelUpPopupBase, XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));
