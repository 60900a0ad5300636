/*
 * Fills a slider's slots with buttons, scrolls the slider in, and shows a button's press through
 * its frames. The intro runs in steps: centerOnClip locks touches, jumps to the far end and stores
 * an action; beginAnimation starts it on a scheduled call; the action's last step calls
 * unlockSlider. The button moves between frames only through stopAtLockedFrame, as its timeline is
 * locked in the constructor, and a click ends with a timer that brings back the normal frame.
 */
#include "framework/ui/widgets/KTSlider.h"

#include <algorithm>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTScene.h"
#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Actions.h"

// ---- slider --------------------------------------------------------------------------------------

void KTSlider::performSelectorOnEachChildWithPatternOnTargetWithData(const std::string& handler,
                                                                     const std::string& pattern,
                                                                     const ObjectPtr& target, const Value& data) {
    if (!target) return;
    // The number replaces the pattern's "%d"; nothing else in it is read as a format.
    auto at = pattern.find("%d");
    for (int i = 1;; ++i) {
        std::string name = at == std::string::npos ? pattern : pattern.substr(0, at) + std::to_string(i) + pattern.substr(at + 2);
        auto child = findChildByName(name);
        if (!child) return;
        target->perform(handler, Value(std::static_pointer_cast<Object>(child)), data);
        // A pattern without "%d" names the same child on each round, so one call must end the
        // loop.
        if (at == std::string::npos) return;
    }
}

void KTSlider::addButtonsWithLoader(const Value& entries, const std::shared_ptr<KTUIMenu>& loader) {
    if (!loader) return;
    for (size_t i = 0; i < entries.count(); ++i) {
        Value e = entries.at(i);
        auto slot = std::dynamic_pointer_cast<KTMovieClip>(getChildByName(e.objectForKey("replacementId").stringValue()));
        // An entry whose slot is missing is skipped. A missing symbol only leaves the slot without
        // new artwork; the tap listener is still attached.
        if (!slot) continue;
        if (auto symbol = loader->getAssetForLinkName(e.objectForKey("linkageName").stringValue()))
            slot->addChildWithName(symbol, e.objectForKey("instanceName").stringValue());
        KTClipEvents::attachEventListener(*slot, "ON_CLICK", loader, e.objectForKey("selector").stringValue(),
                                          e.objectForKey("params"));
    }
}

// ---- slider holder ----------------------------------------------------------------------------------

void KTSliderHolder::centerOnClip(const KTMovieClipPtr& clip) {
    if (!clip) return;
    const float w = scrollRect().size.width;
    const float leftmost = w - kSliderWidth;
    double height = kt::getBounds(clip.get()).rect().size.height;
    double t = static_cast<double>(w) / 2 - clip->position().x - 0.25 * height;
    // Keeps the scroll between leftmost and 0. In a pane 480 wide leftmost is -184.5: a clip 100
    // high at x 300 gives 240 - 300 - 25 = -85, while one at x 500 gives -285 and is held at
    // -184.5. If the pane is wider than the slider, the result is 0.
    float target = std::min(std::max(static_cast<float>(t), leftmost), 0.0f);
    setMouseEnabled(false);
    setMouseChildren(false);
    const float y = scrollPosition().y;
    setScrollPosition({leftmost, y});
    std::weak_ptr<KTSliderHolder> weak = sharedSelfAs<KTSliderHolder>();
    // The callback holds the holder weakly because the holder itself stores this action. Unlocking
    // stays last, so touches return only after the scroll.
    auto intro = sg::Sequence::create(std::vector<sg::FiniteTimeActionPtr>{
        sg::DelayTime::create(0.25f),
        sg::EaseBackOut::create(KTScrollTo::actionWithDurationTo(3.0f, {target, y})),
        sg::CallFunc::create([weak] {
            if (auto self = weak.lock()) self->unlockSlider();
        })});
    setAnimationAction(intro);
    schedule("beginAnimation", [weak](float) {
        if (auto self = weak.lock()) self->beginAnimation();
    });
}

void KTSliderHolder::beginAnimation() {
    // The schedule would call again, and the intro must start once.
    unschedule("beginAnimation");
    auto pending = animationAction();
    if (pending) {
        if (auto* parentClip = dynamic_cast<KTMovieClip*>(parent())) {
            for (const char* arrow : {"arrow_left", "arrow_right"})
                if (auto a = std::dynamic_pointer_cast<KTMovieClip>(parentClip->findChildByName(arrow)))
                    a->gotoAndPlay(Value("on"));
        }
    }
    stopAllActions();
    if (pending) runAction(pending);
    // Clearing the stored action keeps a later call from playing the same intro and the arrows
    // again.
    setAnimationAction(nullptr);
}

// Undoes the lock set by centerOnClip. An intro stopped before its last step does not get here by
// itself.
void KTSliderHolder::unlockSlider() {
    setMouseEnabled(true);
    setMouseChildren(true);
}

// ---- custom button ------------------------------------------------------------------------------------

KTCustomButton::KTCustomButton() { lockTimeline(); }

bool KTCustomButton::initWithDefinitionForLibrary(const KTLibraryDefinitionPtr& definition,
                                                  const KTLibraryPtr& library) {
    if (!KTCustomType::initWithDefinitionForLibrary(definition, library)) return false;
    stopAtLockedFrame(0);  // its normal state, where it stays until pressed
    return true;
}

// Frames may differ in content, so the bounds are taken again after each change.
void KTCustomButton::showFrame(int frame) {
    stopAtLockedFrame(frame);
    kt::updateBoundsFromChildren(this);
}

void KTCustomButton::buttonPress() {
    KTClipEvents::basePress(*this);
    // A button with a single frame keeps it and has no pressed look.
    if (realFrameCount() >= 2) stopAtLockedFrame(1);
    kt::updateBoundsFromChildren(this);
}

void KTCustomButton::buttonRelease() {
    KTClipEvents::baseRelease(*this);
    showFrame(0);
}

// Shows the clicked frame for one frame of the library's timeline, or 1/30 s without a library,
// then releases. With fewer than three frames there is no clicked look and no timer.
void KTCustomButton::buttonDown() {
    if (realFrameCount() < 3) return;
    showFrame(2);
    float interval = library() ? library()->frameInterval() : 1.0f / 30;
    std::weak_ptr<KTCustomButton> weak = sharedSelfAs<KTCustomButton>();
    // A second click within the wait starts it anew, so the first timer cannot cut the new one
    // short.
    if (releaseTimer_) RunLoop::main().cancel(releaseTimer_);
    releaseTimer_ = RunLoop::main().after(interval, [weak] {
        if (auto self = weak.lock()) {
            // 0 means no timer is waiting; it is reset first so that nobody cancels a timer that
            // has already fired.
            self->releaseTimer_ = 0;
            self->buttonRelease();
        }
    });
}

KTCustomButton::~KTCustomButton() {
    if (releaseTimer_) RunLoop::main().cancel(releaseTimer_);
}
