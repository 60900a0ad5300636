/*
 * Runs two pieces of the goals interface: the pull-out tab and the card shown after a claim. While
 * on stage the tab receives touches from the shared dispatcher. touchBegan decides whether to take
 * one, touchMoved moves handle and sidebar together, and touchEnded starts the slide back. A full
 * pull and a tap both end in open(), which hands the tab itself to its delegate. The card fills
 * its clips from a dictionary, plays its close animation on a tap, and tells its delegate only
 * when the last frame is reached.
 */
#include "game/heroes/progression/XRAchievementTab.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

XR_HANDLERS(XRAchievementTab, XR_HANDLER("setDelegate:", setDelegate), XR_HANDLER("initialize", initialize),
            XR_HANDLER("pressHandler", pressHandler), XR_HANDLER("resetTab", resetTab),
            XR_HANDLER("finishReset", finishReset));
XR_HANDLERS(XRAchievementClaimedPopup, XR_HANDLER("onClick:withParams:", onClickWithParams),
            XR_HANDLER("finishPopup:atFrame:", finishPopupAtFrame));

using namespace heroes;

namespace {
constexpr int kTouchPriority = -1;
// Used to add the frame callback and to remove it again, and also registered in the handler table
// above, so the three spellings must stay equal.
constexpr const char* kFinishCallback = "finishPopup:atFrame:";
}  // namespace

// ---- the goals tab -------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAchievementTab::handle() const { return clipOf(getChildByName("tab_achievements")); }
std::shared_ptr<KTMovieClip> XRAchievementTab::sidebar() const { return clipOf(getChildByName("achievements_sidebar")); }

void XRAchievementTab::setDelegate(const Value& delegate) {
    setMovieClipDelegate(delegate.asObject());
    initialize();
}

void XRAchievementTab::initialize() {
    setShown(sidebar(), false);
    if (auto h = handle()) setText(h->getChildByNameSequence("guide|goals_txt"), text("persistent_goals", "GOALS"));
}

void XRAchievementTab::onEnter() {
    XRDelegatedClip::onEnter();
    // Registration lasts only while the tab is on stage: onExit must undo it, or the dispatcher
    // would keep sending touches to a tab that has left.
    sg::Director::shared().touchDispatcher().addTargetedDelegate(
        std::static_pointer_cast<sg::TargetedTouchDelegate>(sharedSelfAs<XRAchievementTab>()), kTouchPriority, false);
}

void XRAchievementTab::onExit() {
    sg::Director::shared().touchDispatcher().removeDelegate(static_cast<sg::TargetedTouchDelegate*>(this));
    XRDelegatedClip::onExit();
}

sg::Point XRAchievementTab::inTab(sg::Point ui) {
    auto tab = handle() ? handle()->getChildByName("tab") : nullptr;
    const sg::Point world = sg::Director::shared().convertToGL(ui);
    return tab ? tab->convertToNodeSpace(world) : convertToNodeSpace(world);
}

// Tests in the tab clip's own space, so the hit area travels with the handle as it is pulled.
// Points on the edges count as inside, and without a tab clip nothing does.
bool XRAchievementTab::insideTab(sg::Point ui) {
    auto tab = handle() ? handle()->getChildByName("tab") : nullptr;
    if (!tab) return false;
    const sg::Rect box = kt::getBounds(tab.get()).rect();
    const sg::Point p = inTab(ui);
    return p.x >= box.origin.x && p.x <= box.origin.x + box.size.width && p.y >= box.origin.y &&
           p.y <= box.origin.y + box.size.height;
}

void XRAchievementTab::open() {
    // The delegate is asked first, so one that lacks the selector, or no delegate at all, makes
    // this do nothing.
    if (auto d = movieClipDelegate(); d && d->respondsTo("openAchievements:"))
        d->perform("openAchievements:", {Value(sharedSelfAs<Object>())});
}

void XRAchievementTab::pressHandler() {
    auto h = handle();
    // A tap counts only with the handle exactly at rest. While it is pulled out or still sliding
    // back x is not 0, so the end of a drag does not open the goals a second time.
    if (h && hasTouch_ && insideTab(lastTouch_) && h->position().x == 0) open();
}

bool XRAchievementTab::touchBegan(sg::Touch& touch, const sg::TouchEvent*) {
    // Recorded before any refusal below, so pressHandler can judge the latest touch even when this
    // method returns false.
    lastTouch_ = touch.location();
    hasTouch_ = true;
    auto& helper = KTMovieClipHelper::sharedHelper();
    if (helper.scrollerActive || !helper.allowScroll) return false;
    if (!isVisible() || !insideTab(touch.location())) return false;
    if (auto h = handle()) KTClipEvents::buttonPress(*h);
    return true;
}

void XRAchievementTab::touchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    auto& helper = KTMovieClipHelper::sharedHelper();
    // touchBegan tests these same shared flags, so from the first movement a further touch is
    // refused for as long as they stand.
    helper.scrollerActive = true;
    helper.allowScroll = false;
    lastTouch_ = touch.location();
    auto h = handle();
    auto side = sidebar();
    if (!h) return;
    // A slide back may still be running and would fight the finger. Stopping the sidebar's actions
    // also drops the pending finishReset, which would hide the sidebar in the middle of the new
    // drag.
    h->stopAllActions();
    if (side) side->stopAllActions();
    const sg::Director& director = sg::Director::shared();
    // Both points go through this node's space, where the handle's position is also measured, so
    // the handle follows the finger even if the tab is scaled.
    const float now = convertToNodeSpace(director.convertToGL(touch.location())).x;
    const float before = convertToNodeSpace(director.convertToGL(touch.previousLocation())).x;
    float x = h->position().x + (now - before);
    if (x > 0) {
        setShown(side, true);
        // The sidebar trails the handle by the full distance: with the handle at 20 it stands at
        // -25, and at 45 it reaches 0.
        x = std::min(x, kPullDistance);
        h->setPosition({x, h->position().y});
        if (side) side->setPosition({x - kPullDistance, side->position().y});
        // Exact float comparison works here because std::min returns the constant itself once the
        // pull reaches or passes it.
        if (x == kPullDistance) {
            open();
            // The drag ends here by cancelling its own touch. The event's shared pointer is
            // preferred; failing that, a pointer with no owner wraps the reference, so it must not
            // be kept beyond the touch's life.
            sg::TouchSet cancelled;
            if (event)
                for (const auto& t : event->allTouches)
                    if (t.get() == &touch) cancelled.push_back(t);
            if (cancelled.empty()) cancelled.push_back(sg::TouchPtr(sg::TouchPtr(), &touch));
            sg::Director::shared().touchDispatcher().touchesCancelled(cancelled, event);
        }
    } else {
        setShown(side, false);
        h->setPosition({0, h->position().y});
    }
}

void XRAchievementTab::touchEnded(sg::Touch& touch, const sg::TouchEvent*) {
    lastTouch_ = touch.location();
    resetTab();
    if (auto h = handle()) KTClipEvents::buttonRelease(*h);
}

// Unlike touchEnded this does not call resetTab, so after a full pull the handle stays out until
// resetTab is called.
void XRAchievementTab::touchCancelled(sg::Touch&, const sg::TouchEvent*) {
    if (auto h = handle()) KTClipEvents::buttonRelease(*h);
}

void XRAchievementTab::resetTab() {
    auto h = handle();
    if (!h || h->position().x <= 0) return;
    // The time shrinks with the distance so the speed stays the same: from 45 it takes 0.25
    // seconds, from 18 it takes 18 / 45 * 0.25 = 0.1.
    const float d = h->position().x / kPullDistance * kReturnSeconds;
    h->stopAllActions();
    h->runAction(sg::MoveTo::create(d, {0, h->position().y}));
    if (auto side = sidebar()) {
        side->stopAllActions();
        // The sidebar's action holds this callback, so a strong pointer would let a child's action
        // keep its own parent alive.
        std::weak_ptr<XRAchievementTab> weak = sharedSelfAs<XRAchievementTab>();
        side->runAction(sg::Sequence::create(sg::MoveTo::create(d, {-kPullDistance, side->position().y}),
                                             sg::CallFunc::create([weak] {
                                                 if (auto self = weak.lock()) self->finishReset();
                                             })));
    }
}

void XRAchievementTab::finishReset() { setShown(sidebar(), false); }

// ---- the claimed card ----------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAchievementClaimedPopup::scaledContents() {
    return mV() ? clipOf(mV()->getChildByName("background")) : nullptr;
}
std::shared_ptr<KTMovieClip> XRAchievementClaimedPopup::centeredContents() {
    return mV() ? clipOf(mV()->getChildByName("centered_contents")) : nullptr;
}
std::shared_ptr<KTMovieClip> XRAchievementClaimedPopup::popup() const {
    return mV() ? clipOf(mV()->getChildByNameSequence("centered_contents|popup")) : nullptr;
}

void XRAchievementClaimedPopup::configureWithDictionary(const Value& d) {
    auto p = popup();
    if (p) {
        if (auto holder = clipOf(p->getChildByNameSequence("image|image_holder")); holder && !d["img"].isNil())
            loadImageToHolderWithFilenamePreserveAspectRatio(holder.get(), d["img"], true);
        setText(p->getChildByNameSequence("success_clip|success_txt"),
                text("comm_success_caps_exclamation", "SUCCESS!"));
        setText(p->getChildByNameSequence("txt_wrapper|you_received_txt"),
                text("achievement_claimed_you_received", "You received:"));
        setText(p->getChildByNameSequence("txt_wrapper|txt"), textOf(d["msg"]));
    }
    playSound(sharedSelfAs<Object>(), "achievement_claimed");
    // The whole card listens for the click, so a tap anywhere on it dismisses it.
    listen(p, sharedSelfAs<Object>(), "onClick:withParams:");
    if (auto centered = centeredContents()) {
        // Frames count from 0, so a clip of 30 frames gets the callback on 29. The index is also
        // passed as the parameter, which tells finishPopupAtFrame where to remove it.
        const int last = std::max(0, centered->frameCount() - 1);
        centered->addCallbackToFrameWithTargetSelectorAndParams(Value(last), weakSelf(), kFinishCallback, Value(last));
    }
}

void XRAchievementClaimedPopup::onClickWithParams(const Value&, const Value&) {
    playSound(sharedSelfAs<Object>(), "cancel_and_back_button_press");
    auto centered = centeredContents();
    if (!centered) return;
    const int close = centered->getFrameIndexFromLabel("close");
    // A missing label gives no close animation, and a clip already at or past it is closing, so a
    // second tap does not start the animation over.
    if (close < 0 || centered->currentFrame() >= close) return;
    centered->gotoAndPlay(Value(close));
    if (auto p = popup()) p->gotoAndPlay(Value("close"));
}

void XRAchievementClaimedPopup::finishPopupAtFrame(const Value&, const Value& frame) {
    if (auto centered = centeredContents())
        centered->removeCallbackFromFrameWithTargetAndSelector(frame, this, kFinishCallback);
    // The delegate is held weakly. If it is gone, or is not a KTLayerBaseDelegate, the base
    // delegate is told instead.
    auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(claimedDelegate_.lock());
    if (!d) d = baseDelegate();
    if (d) d->basePopupClose(this);
}
