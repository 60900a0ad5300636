/*
 * Implements the shell's small controls, which find their parts by child name and mostly do
 * without a part that is missing. The slider and the toggle follow one pattern: a silent setter
 * changes the display alone, and a second setter calls it and then reports the value to the clip's
 * delegate. The counting label ticks as a child of the label it serves and hands each value to its
 * delegate. The bars animate through scale or move actions, while the badge and the text box
 * stretch a middle piece and shift its neighbours to fit their text.
 */
#include "game/shell/XRWidgets.h"

#include <algorithm>
#include <cmath>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/shell/XRTextHolders.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"

// The name here must equal the one XRToggle attaches to ON_CLICK in
// populateWithDictionaryAndLoader.
XR_HANDLERS(XRToggle, XR_HANDLER("toggleTapped", toggleTapped));

namespace shell {

float boundsWidth(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    // A box without width, or with its y limits reversed, counts as empty and gives 0, so callers
    // get no negative size. A box that is merely flat still gives its width.
    return box.min.x >= box.max.x || box.min.y > box.max.y ? 0.f : box.max.x - box.min.x;
}

float boundsHeight(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    // The test is the same as in boundsWidth, so a box 0 wide and 10 high has height 0 here.
    return box.min.x >= box.max.x || box.min.y > box.max.y ? 0.f : box.max.y - box.min.y;
}

// Treats one unit of the middle's y scale as one unit of height and adds the growth to the present
// scale, so the growth must be relative to the last call. With scale 10, growth 4.6 and the middle
// at y -5, the scale becomes 15 and the bottom goes to -20 plus the offset. The scale does not
// fall below 1, however negative the growth.
void stretchMiddle(KTMovieClip& box, float growth, float bottomOffset) {
    auto middle = box.getChildByName("middle");
    if (!middle) return;
    const float scale = std::max(1.f, middle->scaleY() + std::round(growth));
    middle->setScaleY(scale);
    if (auto bottom = box.getChildByName("bottom")) bottom->setPosition({bottom->position().x, middle->position().y - scale + bottomOffset});
}

}  // namespace shell

namespace {

XRControlDelegate* controlDelegate(const XRDelegatedClip& clip) {
    // Null when the clip has no delegate or one that is no control delegate; the setters then skip
    // the report.
    return dynamic_cast<XRControlDelegate*>(clip.movieClipDelegate().get());
}

}  // namespace

// ---- slider ---------------------------------------------------------------------------------------------

XRControlDelegate* XRSliderControl::sliderDelegate() const { return controlDelegate(*this); }

int64_t XRSliderControl::saturateSliderValue(int64_t value) { return std::clamp<int64_t>(value, 0, kMaxValue); }

float XRSliderControl::sliderBarFullWidth() const { return shell::boundsWidth(getChildByName("slider").get()); }

// Reads the value back from the knob's x: at a ratio of 2 units per step, x 50 gives 25 before the
// clamp. Fractions are cut off, and a ratio of 0 or less gives 0 instead of dividing by it.
int64_t XRSliderControl::valueFromKnobPosition() const {
    const float ratio = ratioOfBarWidthToMaxValue();
    auto knob = getChildByName("slider_knob");
    if (!knob || ratio <= 0) return 0;
    return saturateSliderValue(static_cast<int64_t>(knob->position().x * (1 / ratio)));
}

void XRSliderControl::silentlySetSliderToValue(int64_t value) {
    value = saturateSliderValue(value);
    const float ratio = ratioOfBarWidthToMaxValue();
    // The fill is not scaled but slid: it stands at x 0 for kMaxValue and moves left by the ratio
    // for each step below that.
    if (auto fill = getChildByName("slider"))
        fill->setPosition({-ratio * static_cast<float>(kMaxValue - value), fill->position().y});
    if (auto knob = getChildByName("slider_knob")) knob->setPosition({knobPositionForValue(value), knob->position().y});
    setRedrawMask(true);
}

// The silent setter clamps its own copy of the value, so the value is clamped again for the
// delegate, which must not get one outside 0 to kMaxValue.
void XRSliderControl::setSliderToValueDidFinish(int64_t value, bool finished) {
    silentlySetSliderToValue(value);
    if (auto* delegate = sliderDelegate())
        delegate->controlValueChangedDidFinish(sharedSelfAs<Object>(), Value(saturateSliderValue(value)), finished);
}

sg::Point XRSliderControl::convertPointToLocalCoords(sg::Point view) {
    // Touches arrive in view coordinates; the director turns them into GL coordinates before the
    // node can make them local.
    return convertToNodeSpace(sg::Director::shared().convertToGL(view));
}

int64_t XRSliderControl::sliderValueFromTouch(const sg::Touch& touch) {
    const float width = sliderBarFullWidth();
    if (width <= 0) return 0;
    const sg::Point local = convertPointToLocalCoords(touch.location());
    // The touch's share of the bar's width becomes the same share of kMaxValue: x 50 on a bar 200
    // wide gives a quarter. A touch beyond either end is clamped to that end.
    return saturateSliderValue(static_cast<int64_t>(local.x / width * static_cast<float>(kMaxValue)));
}

void XRSliderControl::populateWithDictionaryAndLoader(const Value&, const ObjectPtr&) {
    KTClipEvents::setTouchOverrides(sharedSelfAs<KTMovieClip>(), true);
}

bool XRSliderControl::clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event) {
    // A touch the base refuses leaves the value alone. Accepted touches report unfinished values
    // while they last, and clipTouchEnded sends the finished one.
    if (!KTClipEvents::baseTouchBegan(*this, touch, event)) return false;
    setSliderToValueDidFinish(sliderValueFromTouch(touch), false);
    return true;
}

void XRSliderControl::clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchMoved(*this, touch, event);
    setSliderToValueDidFinish(sliderValueFromTouch(touch), false);
}

void XRSliderControl::clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event) {
    KTClipEvents::baseTouchEnded(*this, touch, event);
    // The fill and the knob have moved during the drag, so the clip's own bounds are taken anew
    // from its children.
    kt::updateBoundsFromChildren(this);
    setSliderToValueDidFinish(sliderValueFromTouch(touch), true);
}

// ---- toggle -----------------------------------------------------------------------------------------------

XRControlDelegate* XRToggle::toggleDelegate() const { return controlDelegate(*this); }

void XRToggle::populateWithDictionaryAndLoader(const Value&, const ObjectPtr&) {
    KTClipEvents::attachEventListener(*this, "ON_CLICK", sharedSelfAs<Object>(), "toggleTapped");
}

// The state is not stored but read from the playhead: frames from 1 up to and including the index
// of "toggle_off" count as on. With that index at 10, frame 10 is on and frame 11 is off.
bool XRToggle::currentValue() const {
    const int frame = currentFrame();
    return frame >= 1 && frame <= getFrameIndexFromLabel("toggle_off");
}

void XRToggle::silentlySetToggleValue(bool on) { gotoAndPlay(Value(on ? "toggle_on" : "toggle_off")); }

void XRToggle::setToggleValue(bool on) {
    silentlySetToggleValue(on);
    // A tap has no intermediate values, so the change is reported as finished at once.
    if (auto* delegate = toggleDelegate()) delegate->controlValueChangedDidFinish(sharedSelfAs<Object>(), Value(on), true);
}

void XRToggle::toggleTapped() { setToggleValue(!currentValue()); }

// ---- touch override -----------------------------------------------------------------------------------------

KTMovieClip* XRTouchOverride::delegateClip() const {
    // The delegate need not be a clip itself; it is asked for its movie node, and null results if
    // it offers none or the node is no KTMovieClip. The press and release are then dropped.
    auto* movie = dynamic_cast<KTGetMovieProtocol*>(movieClipDelegate().get());
    return movie ? dynamic_cast<KTMovieClip*>(movie->getMovieNode()) : nullptr;
}

void XRTouchOverride::buttonPress() {
    if (auto* clip = delegateClip()) KTClipEvents::buttonPress(*clip);
}

void XRTouchOverride::buttonRelease() {
    if (auto* clip = delegateClip()) KTClipEvents::buttonRelease(*clip);
}

// ---- counting label ---------------------------------------------------------------------------------------------

std::shared_ptr<XRRapidCountLabel> XRRapidCountLabel::rapidCounterWithLabelDelegate(
    const sg::NodePtr& label, XRRapidCountLabelDelegate* delegate) {
    auto counter = make<XRRapidCountLabel>();
    counter->initWithLabelDelegate(label, delegate);
    return counter;
}

XRRapidCountLabel::~XRRapidCountLabel() { unscheduleAllSelectors(); }

void XRRapidCountLabel::initWithLabelDelegate(const sg::NodePtr& label, XRRapidCountLabelDelegate* delegate) {
    // Held weakly, because the label owns this counter as its child and a strong reference back
    // would keep both alive.
    rapidCountLabel_ = label;
    rapidCountDelegate_ = delegate;
    parameters_ = Value();
    accumulatedTime_ = 0;
    if (!label) return;
    // One counter per label: it lives and ticks with the label.
    label->removeChildByTag(kTag, true);
    label->addChild(sharedSelfAs<XRRapidCountLabel>(), 0, kTag);
}

void XRRapidCountLabel::countFromToDurationParameters(int64_t from, int64_t to, float duration,
                                                      const Value& parameters) {
    // Ends a running count before its parameters are replaced, since countUpdate reads the range
    // and the duration back from parameters_.
    stop();
    accumulatedTime_ = 0;
    // A copy, so that the three keys set below do not appear in the caller's dictionary; keys of
    // the same name from the caller are overwritten.
    parameters_ = parameters.isDictionary() ? parameters.copy() : Value::dictionary();
    parameters_.setObjectForKey(Value("fromValue"), Value(from));
    parameters_.setObjectForKey(Value("toValue"), Value(to));
    parameters_.setObjectForKey(Value("duration"), Value(static_cast<double>(duration)));
    // The delegate gets the starting value right away, so the label does not show an old number
    // until the first tick.
    if (rapidCountDelegate_) rapidCountDelegate_->rapidCountLabelUpdateValueWithParameters(this, from, parameters_);
    std::weak_ptr<XRRapidCountLabel> weak = sharedSelfAs<XRRapidCountLabel>();
    schedule("countUpdate", [weak](float dt) {
        if (auto self = weak.lock()) self->countUpdate(dt);
    });
}

void XRRapidCountLabel::countUpdate(float dt) {
    accumulatedTime_ += dt;
    const int64_t from = parameters_["fromValue"].longValue();
    const int64_t to = parameters_["toValue"].longValue();
    const double duration = parameters_["duration"].doubleValue();
    // A duration of 0 or less is done on the first tick, which also keeps the division below from
    // meeting a zero.
    const bool done = duration <= accumulatedTime_;
    int64_t value = to;
    if (!done) {
        // Double precision: a float would miss the last units of large amounts.
        value = from + static_cast<int64_t>(static_cast<double>(to - from) * accumulatedTime_ / duration);
        // Keeps the value from passing the target in either direction. Counting from 100 to 200
        // over 2 s gives 125 after 0.5 s.
        value = to >= from ? std::min(value, to) : std::max(value, to);
    }
    // Stopping must come before the delegate call: a new count started from inside that call would
    // otherwise be stopped at once.
    if (done) stop();
    // The delegate may start a new count; the parameters it gets stay these.
    const Value parameters = parameters_;
    if (rapidCountDelegate_) rapidCountDelegate_->rapidCountLabelUpdateValueWithParameters(this, value, parameters);
}

void XRRapidCountLabel::setLabelText(const std::string& text) {
    if (auto label = rapidCountLabel_.lock()) shell::setLabelText(label, text);
}

// ---- animated bar ------------------------------------------------------------------------------------------------

void XRAnimatedProgress::setProgress(float ratio) {
    const float r = std::clamp(ratio, 0.f, 1.f);
    const float x = scaleX(), y = scaleY();
    stopAllActions();
    // Growing, or staying equal, is one plain scale from the present width.
    if (x <= r) {
        runAction(sg::ScaleTo::create(kSeconds, r, y));
        return;
    }
    // Smaller than now: fill up, start empty, grow to the ratio.
    const float total = r + (1 - x);
    // The two legs share kSeconds by their length, so the bar keeps one speed. From 0.8 to 0.2 it
    // covers 0.2 up to full and 0.2 up from empty, half the time each.
    auto last = sg::ScaleTo::create(kSeconds * r / total, r, y);
    if (1 - x > 0) {
        runAction(sg::Sequence::create({sg::ScaleTo::create(kSeconds * (1 - x) / total, 1, y),
                                        sg::ScaleTo::create(0, 0, y), last}));
    } else {
        runAction(last);
    }
}

// Goes straight to the ratio, shrinking if need be, without the detour over full and empty that
// setProgress takes.
void XRAnimatedProgress::animateChangeToRatioDuration(float ratio, float seconds) {
    stopAllActions();
    runAction(sg::ScaleTo::create(seconds, std::clamp(ratio, 0.f, 1.f), scaleY()));
}

// ---- stat button ---------------------------------------------------------------------------------------------------

namespace {

float ratioOf(double current, double maximum) {
    // The negated test also catches a maximum that is not a number. Without a usable maximum, a
    // positive current value shows a full bar and anything else an empty one; 30 of 120 gives
    // 0.25.
    if (!(maximum > 0)) return current > 0 ? 1.f : 0.f;
    return static_cast<float>(std::min(1.0, current / maximum));
}

}  // namespace

// Shows the value on the bar and in the text, then either starts a countdown in the time text or
// shows the status text instead. The result is the running timer, or null when none was started;
// passing it back as oldTimer on the next call is what ends it.
KTTimerPtr XRProgressButton::populateWithDictionaryAndTimerAndTimerDelegate(const Value& data,
                                                                           const KTTimerPtr& oldTimer,
                                                                           KTTimerDelegate* delegate) {
    setProgressBarToRatioDuration(ratioOf(data["currentValue"].doubleValue(), data["maxValue"].doubleValue()),
                                  kBarSeconds);
    setStatusTextWithCurrentValueMaxValue(data["currentValue"], data["maxValue"]);
    if (oldTimer) {
        // The old timer ends before a new one is made, so that two timers do not write into the
        // same label.
        oldTimer->stop();
        oldTimer->exit();
    }
    auto time = std::dynamic_pointer_cast<KTLabel>(timeText());
    KTTimerPtr timer;
    // A countdown needs a "ticker" entry, a value still below its maximum and a time text that is
    // a KTLabel; if one of them is lacking, the status text is shown.
    if (!data["ticker"].isNil() && data["currentValue"].longValue() < data["maxValue"].longValue() && time) {
        timer = KTTimer::timerWithLabelDelegateTimestampAndDurationAndTimeInterval(
            time, delegate, data["stat_time"].doubleValue(), data["ticker"].doubleValue(), 1.0);
        timer->start();
    } else {
        for (const auto& [text, opacity] : {std::pair{timeText(), 0}, std::pair{statusText(), 255}}) {
            if (!text) continue;
            // An action still running on the text could change the opacity set on the next line.
            text->stopAllActions();
            text->setOpacity(static_cast<uint8_t>(opacity));
        }
    }
    // Never both at once: the value wins.
    if (auto t = timeText(), s = statusText(); t && s && t->opacity() == 255 && s->opacity() == 255) t->setOpacity(0);
    return timer;
}

void XRProgressButton::setInitialValues(const std::string& name) {
    if (auto caption = getChildByName("name_txt")) shell::setLabelText(caption, name);
    for (const auto& text : {statusText(), timeText()})
        if (text) shell::setLabelText(text, "");
    // Set directly, so the bar is empty at once rather than shrinking.
    if (auto bar = getChildByName("progress_bar")) bar->setScaleX(0);
}

void XRProgressButton::setProgressBarToRatioDuration(float ratio, float seconds) {
    if (auto bar = progressBar()) bar->animateChangeToRatioDuration(ratio, seconds);
}

void XRProgressButton::setProgressBarWithCurrentValueMaxValueDuration(float current, float maximum, float seconds) {
    setProgressBarToRatioDuration(ratioOf(current, maximum), seconds);
}

void XRProgressButton::setStatusTextWithCurrentValueMaxValue(const Value& current, const Value& maximum) {
    if (auto s = statusText())
        shell::setLabelText(s, KTConstants::formatMoneyFromNumber(current) + " / " +
                                   KTConstants::formatMoneyFromNumber(maximum));
}

void XRProgressButton::setStatusTextWithParams(const Value& params) {
    setStatusTextWithCurrentValueMaxValue(params["currentValue"], params["maxValue"]);
}

// ---- slide-cap bar -----------------------------------------------------------------------------------------------------

void XRSlideCapProgressBar::setProgressUseMask(float ratio, bool useMask) {
    const float r = std::clamp(ratio, 0.f, 1.f);
    auto bar = getChildByName("bar");
    auto moving = useMask ? getChildByName("bar_mask") : bar;
    if (!moving) return;
    auto cap = getChildByName("cap");
    // Without a cap the bar or the mask is scaled; with one it keeps its size and slides, so that
    // the cap's end is not distorted.
    if (!cap) {
        moving->runAction(sg::ScaleTo::create(kSeconds, r, moving->scaleY()));
        return;
    }
    // The bar's bounds as its children stand now, not as they were first met.
    if (bar) kt::updateBoundsFromChildren(bar.get());
    // The width sets the distance to slide: at 200 wide and ratio 0.75, the moving part ends 50
    // left of the cap's x and the highlight goes to x 150.
    const float width = shell::boundsWidth(bar.get());
    moving->runAction(
        sg::MoveTo::create(kSeconds, {cap->position().x - (1 - r) * width, bar ? bar->position().y : 0.f}));
    if (auto highlight = getChildByName("highlight"))
        highlight->runAction(sg::MoveTo::create(kSeconds, {r * width, highlight->position().y}));
    // The cap shows only when the filled length exceeds its own width: a cap 10 wide stays hidden
    // at ratio 0.04 of 200, which is 8. This switches at once, while the bar is still moving.
    cap->setVisible(r * width > shell::boundsWidth(cap.get()));
}

// ---- badge -------------------------------------------------------------------------------------------------------------

void XRNotificationBadge::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    const Value count = dictionary["notifications"];
    const std::string text = count.isNil() ? std::string() : count.stringValue();
    // A missing count, an empty text and "0" all hide the badge, and its parts stay as they were.
    if (text.empty() || text == "0") {
        setVisible(false);
        return;
    }
    // Back to the library's layout, so that a second call starts from it.
    if (library())
        if (auto timeline = library()->timelineForLinkName(linkageName()))
            for (const auto& part : timeline->parts) {
                if (!part || part->keyframes.empty()) continue;
                // Only parts with a keyframe at frame 0 are reset; a part that enters the timeline
                // later has no starting layout to return to.
                auto first = part->keyframes.find(0);
                if (first == part->keyframes.end()) continue;
                if (auto node = getChildByName(part->name)) first->second->setAssetAttributes(node.get());
            }
    auto middle = getChildByName("middle");
    const float mw = std::fabs(shell::boundsWidth(middle.get()));
    // Starting from the middle's own width means that text which is not a KTLabel, or is absent,
    // leaves the badge unstretched.
    float tw = mw;
    auto wrapper = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("info_txt_wrapper"));
    if (wrapper) {
        if (auto label = std::dynamic_pointer_cast<KTLabel>(wrapper->getChildByName("txt"))) {
            label->setVerticalAlignment(2);
            label->setAutoscale(false);
            label->sizeToStringHorizontal(KTText(text));
            tw = std::max(std::fabs(label->dimensions().width), mw);
        } else if (auto txt = wrapper->getChildByName("txt")) {
            shell::setLabelText(txt, text);
        }
        // The shift is added to the present position, so it relies on the reset above; without it
        // the text would wander further with each call.
        wrapper->setPosition(wrapper->position() + sg::Point(-3.5f, 1.5f));
    }
    if (middle && mw > 0) {
        // With a middle 20 wide and text 32 wide, the scale is 1.6, and the left and middle pieces
        // move 12 to the left. The other pieces stay, so the badge grows leftwards.
        middle->setScaleX(std::max(1.f, tw / mw));
        const float grow = tw - mw;
        for (const char* name : {"left", "middle"})
            if (auto part = getChildByName(name)) part->setPosition(part->position() - sg::Point(grow, 0));
    } else if (middle) {
        // The flag is shared by all badges, so the message is logged once per run.
        static bool logged = false;
        if (!logged) XR_LOG("XRNotificationBadge: the \"middle\" piece has no width; the badge is not stretched");
        logged = true;
    }
    // The pieces have been moved and scaled, so the badge's bounds are renewed before it is shown.
    kt::updateBoundsFromChildren(this);
    setVisible(true);
}

// ---- stars --------------------------------------------------------------------------------------------------------------

void XRProgressStars::populateWithDictionary(const Value& record) {
    int64_t n = record["job_level"].longValue();
    // Level 4 with its progress complete lights the fifth star; the ratio is ignored at other
    // levels. Level 3 lights stars 1 to 3 and turns 4 and 5 off.
    if (n == 4 && record["progress_ratio"].doubleValue() >= 1) n = 5;
    for (int i = 1; i <= 5; ++i)
        if (auto star = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("star_" + std::to_string(i))))
            star->gotoAndStop(Value(i <= n ? "on" : "off"));
}

// ---- growing text box -----------------------------------------------------------------------------------------------------

void XRVariableHeightText::setLabelText(const std::string& text) {
    float growth = 0;
    if (auto label = std::dynamic_pointer_cast<KTLabel>(getChildByName("txt"))) {
        // The label's result is used as a change in height, because stretchMiddle adds it to the
        // present scale. A text node of another class leaves the growth at 0.
        growth = label->sizeToString(KTText(text));
    } else if (auto txt = getChildByName("txt")) {
        shell::setLabelText(txt, text);
    }
    shell::stretchMiddle(*this, growth, 0);
}

// Measures the whole box rather than the text, counting from y 0 down: a bottom piece at y -40
// that is 8 high gives 48. Without a bottom piece the height is 0.
float XRVariableHeightText::getLabelHeight() const {
    auto bottom = getChildByName("bottom");
    return bottom ? std::fabs(bottom->position().y) + shell::boundsHeight(bottom.get()) : 0.f;
}
