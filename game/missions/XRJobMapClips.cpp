/*
 * Fills the clips of a mission map from an area record and moves the map pane to a chosen job.
 * Clips are found by numbered names starting at 1, in the order of the record's jobs, so the
 * numbering of the artwork and the order of the list have to agree. The detailed area adds names,
 * bars and ambience to the plain one, and the animated area adds zooming and one selected button.
 * Taps reach the area through handler names and go on to its delegate. Areas are populated
 * repeatedly, so listeners, icons and timers are cleared before they are set again.
 */
#include "game/missions/XRJobMapClips.h"
#include "game/shell/XRProgressFan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTScene.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTSystem.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/heroes/records/XRMissionRecords.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRWidgets.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/ShaderProgram.h"

// listen() passes these names as text, and so do the frame callbacks further down with the names
// of the animated area. A name changed in the table must change where it is passed as well, since
// the compiler does not compare the two.
XR_HANDLERS(XRJobArea, XR_HANDLER("selectJob:withParams:", selectJobWithParams),
            XR_HANDLER("selectSecretJob:withParams:", selectSecretJobWithParams),
            XR_HANDLER("selectSubway:withParams:", selectSubwayWithParams),
            XR_HANDLER("selectBoss:withParams:", selectBossWithParams), XR_HANDLER("centeredOnJob", centeredOnJob),
            XR_HANDLER("centeredOnSecretJob:withParams:", centeredOnSecretJobWithParams),
            XR_HANDLER("finishHighlightJob", finishHighlightJob));
XR_HANDLERS(XRJobAreaAnimated, XR_HANDLER("showJobPopup:withParams:", showJobPopupWithParams),
            XR_HANDLER("buttonAnimationDone:withParams:", buttonAnimationDoneWithParams),
            XR_HANDLER("buttonOpened:withParams:", buttonOpenedWithParams));

namespace {

using missions::clipOf;
using missions::show;

const Value kClick("ON_CLICK");

// Jobs of an area record in order (an absent or foreign value: none).
std::vector<std::shared_ptr<XRJobItem>> jobsOf(const Value& area) {
    auto record = XRJobAreaItem::recordFromValue(area);
    return record ? record->jobRecords() : std::vector<std::shared_ptr<XRJobItem>>{};
}

// Two missing ids do not match, so an area without a boss_id cannot pick up a job that has no id.
bool sameId(const Value& a, const Value& b) { return !a.isNil() && !b.isNil() && a.longValue() == b.longValue(); }

// The 1-based number of the job with that id; 0 when absent.
int indexOfJob(const Value& area, const Value& jobId) {
    int n = 1;
    for (const auto& job : jobsOf(area)) {
        if (sameId(job->job_id(), jobId)) return n;
        ++n;
    }
    return 0;
}

KTUIMenu* menuOf(const ObjectPtr& loader) { return dynamic_cast<KTUIMenu*>(loader.get()); }

// Replaces a click listener of the clip aimed at target.
void listen(KTMovieClip& clip, const ObjectPtr& target, const std::string& handler, const Value& params) {
    // The same clip is filled again and again. Without the removal a second fill could leave two
    // listeners, and one tap would act twice, once with the old params.
    KTClipEvents::removeEventListener(clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(clip, "ON_CLICK", target, handler, params);
}

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// Two flashes, each one leg up to the colour offset and one leg back to zero, so the whole takes
// four times the given seconds: 0.25 makes one second. The optional last action runs once the
// second flash has faded.
sg::ActionPtr pulse(sg::Color4B to, float seconds, sg::FiniteTimeActionPtr then = nullptr) {
    std::vector<sg::FiniteTimeActionPtr> steps;
    for (int i = 0; i < 2; ++i) {
        steps.push_back(KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(seconds, to.r, to.g, to.b, to.a));
        steps.push_back(KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(seconds, 0, 0, 0, 0));
    }
    if (then) steps.push_back(std::move(then));
    return sg::Sequence::create(steps);
}

}  // namespace

// ---- small helpers -----------------------------------------------------------------------------

namespace missions {

// Cuts off instead of rounding, so 0.999 shows 99% and 100% appears only with a full ratio. The
// small addend repairs products that land just below a whole number: 0.29 * 100 is
// 28.999999999999996 in a double and would otherwise show as 28%. Ratios past 1 are not capped, so
// 1.2 gives 120%.
std::string percentText(double ratio) {
    return std::to_string(static_cast<long long>(std::trunc(ratio * 100.0 + 1e-9))) + "%";
}

void setText(const sg::NodePtr& node, const std::string& text) {
    if (node) shell::setLabelText(node, text);
}

void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}

// A missing node or an invalid box gives 0, so code that divides by the width has to test for 0
// first.
float boundsWidth(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.x - box.min.x : 0;
}

}  // namespace missions

// ---- the map pane ------------------------------------------------------------------------------

XRJobsAreaDelegate* XRJobsLayerMapScroll::jobsLayerDelegate() const {
    return dynamic_cast<XRJobsAreaDelegate*>(delegate_.lock().get());
}

// The base class handles the move first, so the delegate hears of it afterwards. It is told on
// each move event, whether or not the pane's position changed.
void XRJobsLayerMapScroll::clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) {
    KTMultitouchMovieClip::clipTouchesMoved(touches, event);
    // The pane holds its delegate weakly; this reference keeps it alive until the call returns.
    auto hold = delegate_.lock();
    if (auto d = dynamic_cast<XRJobsAreaDelegate*>(hold.get())) d->onAreaScrolledOrZoomed();
}

// ---- job buttons -------------------------------------------------------------------------------

void XRJobAreaButton::fillStars(const Value& job) {
    // The stars are filled before their visibility is decided, and show only on a job that is
    // neither locked nor a challenge.
    auto starsClip = stars();
    if (auto filled = std::dynamic_pointer_cast<XRProgressStars>(starsClip)) filled->populateWithDictionary(job);
    show(starsClip, !job["locked"].boolValue() && !job["challenge"].boolValue());
}

// The old icon goes before any of the checks, so an empty symbol or a loader that is no menu
// leaves the holder without an icon.
void XRJobAreaButton::setIcon(const std::string& symbol, const ObjectPtr& loader) {
    auto holder = icon_holder();
    if (!holder) return;
    holder->removeChildByName("icon");
    auto* menu = menuOf(loader);
    if (symbol.empty() || !menu) return;
    auto icon = menu->getAssetForLinkName(symbol);
    if (!icon) return;
    const float width = holder->isHolder() ? holder->holderSize().width : missions::boundsWidth(holder.get());
    // Icons are scaled by the ratio of the real holder width to kIconHolderWidth: a holder half as
    // wide gives 0.5. A width of 0 leaves the icon at its own scale, since a scale of 0 would make
    // it vanish.
    if (width > 0) icon->setScale(width / kIconHolderWidth);
    // Depth 2 puts the icon above the placeholder, which populateWithDictionaryAndLoader looks up
    // at depth 1.
    holder->addChildWithNameZ(icon, "icon", 2);
}

// A locked job stays on the map as a skull without texts or circle, where the detailed buttons
// vanish altogether. Both branches set the placeholder and the icon, so a button can go from
// locked to open and back on later fills.
void XRJobAreaButton::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) {
    fillStars(job);
    const bool open = !job["locked"].boolValue();
    for (const char* name : {"percent_txt", "percent_txt_shadow", "job_txt", "job_txt_shadow", "progress_circle",
                             "circle_bg"})
        show(getChildByName(name), open);
    auto holder = icon_holder();
    auto placeholder = holder ? holder->getChildAtZ(1) : nullptr;
    if (open) {
        const std::string percent = missions::percentText(job["progress_ratio"].doubleValue());
        missions::setText(getChildByName("percent_txt"), percent);
        missions::setText(getChildByName("percent_txt_shadow"), percent);
        for (const char* name : {"job_txt", "job_txt_shadow"}) {
            auto label = getChildByName(name);
            if (auto kl = std::dynamic_pointer_cast<KTLabel>(label)) kl->setVerticalAlignment(0);  // top
            missions::setText(label, job["name_txt"].stringValue());
        }
        show(placeholder, true);
        setIcon(job["icon"].stringValue(), loader);
    } else {
        show(placeholder, false);
        setIcon("icon_skull", loader);
    }
}

// The result tells the caller whether to go on to the progress bar: a locked job hides the whole
// button, and both callers stop there.
bool XRJobAreaDetailedButton::showNames(const Value& job) {
    if (job["locked"].boolValue()) {
        setVisible(false);
        return false;
    }
    setVisible(true);
    missions::setText(getChildByName("job_txt"), job["name_txt"].stringValue());
    missions::setText(getChildByName("job_txt_shadow"), job["name_txt"].stringValue());
    return true;
}

void XRJobAreaDetailedButton::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr&) {
    fillStars(job);
    if (!showNames(job)) return;
    // The cap keeps a ratio such as 1.3 from stretching the bar past its background. Only the
    // upper end is limited.
    if (auto bar = progress_bar()) bar->setScaleX(std::min(1.0f, job["progress_ratio"].floatValue()));
}

// With a highlight child the press is shown by the glow and by tinting the bar parts; without one
// the common press effect is used instead. Running actions are stopped because a pulse from
// highlightJobWithFinishFunction works on the same opacity and colour offsets and would overwrite
// the pressed look.
void XRJobAreaDetailedButton::buttonPress() {
    auto glow = findChildByName("highlight");
    if (!glow) KTClipEvents::basePress(*this);
    if (!glow) return;
    glow->setOpacity(75);
    glow->stopAllActions();
    for (const char* name : {"progress_bar", "progress_bar_bg", "stars"})
        if (auto c = clipOf(findChildByName(name))) {
            c->setColorOffset({75, 75, 75, 0});
            c->stopAllActions();
        }
}

// Takes back the opacity and offsets that buttonPress set. The common release follows with or
// without a glow.
void XRJobAreaDetailedButton::buttonRelease() {
    if (auto glow = findChildByName("highlight")) {
        glow->setOpacity(0);
        for (const char* name : {"progress_bar", "progress_bar_bg", "stars"})
            if (auto c = clipOf(findChildByName(name))) c->setColorOffset({0, 0, 0, 0});
    }
    KTClipEvents::baseRelease(*this);
}

void XRJobAreaAnimatedButton::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr& loader) {
    // Centring and the placing of the tap hint read the button's bounds, so the animation is kept
    // from growing them while it plays.
    if (auto a = animation()) kt::setGrowsBounds(a.get(), false);
    XRJobAreaDetailedButton::populateWithDictionaryAndLoader(job, loader);
}

// Moves the bar from where it stands to the new ratio instead of setting it, so the scale left by
// the previous fill is the starting point. XRJobAreaAnimated sets the bars of unselected buttons
// beforehand, which makes start and target equal here and leaves only the selected one moving.
void XRJobAreaAnimatedWithRewardsButton::populateWithDictionaryAndLoader(const Value& job, const ObjectPtr&) {
    fillStars(job);
    if (auto a = animation()) kt::setGrowsBounds(a.get(), false);
    if (!showNames(job)) return;
    auto bar = progress_bar();
    if (!bar) return;
    const float current = bar->scaleX();
    const float target = std::min(1.0f, job["progress_ratio"].floatValue());
    bar->stopAllActions();
    // Going from full to empty needs no action: the falling branch of XRJobsProgressScaleAction
    // would compute (1 - t) + t, which wraps to 0 for the whole run, and a rounding just below 1
    // could flash a full bar.
    if (current == 1.0f && target == 0.0f) {
        bar->setScaleX(0);
    } else if (target != current) {
        bar->runAction(XRJobsProgressScaleAction::actionWithDurationAndValue(kBarSeconds, target));
    }
}

// ---- boss button -------------------------------------------------------------------------------

XRJobAreaBossButton::~XRJobAreaBossButton() {
    // The timer was given a bare pointer to this button. Clearing it keeps a timer that someone
    // else still holds from calling a destroyed object.
    if (timer_) timer_->setTimerDelegate(nullptr);
}

// The delegate is cleared before destroy(), so nothing the timer does while ending can call back
// into the button.
void XRJobAreaBossButton::stopCountdown() {
    if (!timer_) return;
    timer_->setTimerDelegate(nullptr);
    timer_->destroy();
    timer_.reset();
}

// Any earlier countdown ends first, or two timers would write to the same label. Only the "wait"
// state gets a time and a timer; "resume" changes the colour, and other states keep the start
// colour.
void XRJobAreaBossButton::populateWithDictionary(const Value& boss) {
    stopCountdown();
    std::string text = boss["state_txt"].stringValue();
    sg::Color3B colour = kStartColor;
    const std::string state = boss["state"].stringValue();
    auto label = getChildByName("state_txt");
    if (state == "resume") colour = kResumeColor;
    if (state == "wait") {
        // A wait already over counts as 0. The label then shows the zero time without a timer, so
        // no timerFinishedCountingForLabel follows.
        const double wait = std::max(0.0, boss["wait_time"].doubleValue());
        text += KTConstants::returnFormattedTimeHMMSS(wait);
        if (wait > 0)
            if (auto kl = std::dynamic_pointer_cast<KTLabel>(label)) {
                timer_ = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(kl, this, wait, wait, 1.0);
                // Started by hand only when the factory has not already set it running.
                if (timer_ && !timer_->running()) timer_->start();
            }
        colour = kWaitColor;
    }
    if (label) {
        label->setColor(colour);
        missions::setText(label, text);
    }
}

void XRJobAreaBossButton::setLabelWithTime(const std::string& time) {
    auto label = getChildByName("state_txt");
    std::string current;
    if (auto kl = std::dynamic_pointer_cast<KTLabel>(label)) current = kl->string() ? kl->string()->string() : "";
    else if (auto standIn = std::dynamic_pointer_cast<KTStandInLabel>(label)) current = standIn->text;
    // Only the text up to the first space is kept, and the new time replaces the rest: "WAIT" with
    // an old time becomes "WAIT" with the new one. The words before the time must therefore be
    // free of spaces. Without any space find() gives npos, substr() takes the whole text, and the
    // time is appended.
    const auto space = current.find(' ');
    missions::setText(label, current.substr(0, space) + " " + time);
}

void XRJobAreaBossButton::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel*, double remaining,
                                                                          double) {
    setLabelWithTime(KTConstants::returnFormattedTimeHMMSS(std::max(0.0, remaining)));
}

// The zero time is written before the delegate is told, so a label text that the delegate sets in
// answer is not overwritten.
void XRJobAreaBossButton::timerFinishedCountingForLabel(KTTimer*, KTLabel*) {
    setLabelWithTime(KTConstants::returnFormattedTimeHMMSS(0));
    auto hold = movieClipDelegate();
    if (auto d = dynamic_cast<XRJobsAreaBossButtonDelegate*>(hold.get())) d->bossButtonTimerComplete(this);
}

// ---- progress circle ---------------------------------------------------------------------------

std::array<float, 4> XRJobAreaProgressCircle::getColorForLevel(int64_t) { return {0.18f, 0.70f, 0.90f, 1.0f}; }

// The size is the same for each circle, even when the job data brings its own radius.
CGBBox XRJobAreaProgressCircle::fixedBounds() { return CGBBox{{-kRadius, -kRadius}, {kRadius, kRadius}}; }

// Returns the number of fan vertices for draw(). Without a dictionary it is 0, and draw() stops
// before touching vertices_ and color_, which still hold the values of an earlier frame.
unsigned XRJobAreaProgressCircle::buildFan(const Value& job) {
    vertexCount_ = 0;
    if (!job.isDictionary()) return 0;
    // A ratio past full draws the disc, a negative one nothing of it.
    const float r = std::clamp(job["progress_ratio"].floatValue(), 0.0f, 1.0f);
    const Value radius = job["radius"];
    const float R = radius.isNil() ? kRadius : radius.floatValue();
    const int64_t level = job["job_level"].longValue();
    color_ = getColorForLevel(r >= 1 && level == 1 ? 0 : level);
    vertexCount_ = shell::buildProgressFan(r, R, vertices_.data());
    return vertexCount_;
}

void XRJobAreaProgressCircle::visit(const sg::CullBox*) {
    if (!isVisible()) return;
    // The circle keeps its bounds at the fixed box: if something has changed them since the last
    // frame they are put back, and otherwise nothing is set.
    if (!(kt::getBounds(this) == fixedBounds())) kt::setBounds(this, fixedBounds());
    // transform() changes the current matrix. Without the matching pop the nodes drawn afterwards
    // would inherit this circle's position.
    sg::matrix::push();
    transform();
    draw();
    setOrderOfArrival(0);
    sg::matrix::pop();
}

// The job data is asked from the delegate on each draw, so a changed ratio appears without a new
// fill. A circle without a delegate, or with data that is no dictionary, draws nothing.
void XRJobAreaProgressCircle::draw() {
    auto hold = movieClipDelegate();
    auto* d = dynamic_cast<XRJobsAreaProgressCircleDelegate*>(hold.get());
    const unsigned n = buildFan(d ? d->getDataForCircle(this) : Value());
    if (n == 0) return;
    // The program and its colour uniform are looked up once, not every frame.
    auto program = program_.lock();
    // program_ is weak: once the shader has been released the lock fails, and the program and the
    // uniform location, which is valid only for that program, are fetched again together.
    if (!program) {
        program = sg::ShaderCache::shared().programForKey(kShaderKey);
        if (!program) return;
        program_ = program;
        colorLocation_ = program->uniformLocation("u_color");
    }
    // The open batch of quads goes first.
    sg::glstate::flushBatch();
    auto& gl = gfx::gl();
    program->use();
    program->setUniformsForBuiltins();
    program->setUniform4f(colorLocation_, color_[0], color_[1], color_[2], color_[3]);
    sg::glstate::noteStateChange();
    // The vertices lie in client memory. With a vertex array object bound, the pointer set below
    // would be recorded in that object instead of the default state, so the binding is reset
    // first.
    sg::glstate::bindVAO(0);
    sg::glstate::enableVertexAttribs(sg::glstate::kAttribFlagPosition);
    gl.VertexAttribPointer(sg::glstate::kAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices_.data());
    gl.DrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(n));
    sg::glstate::incrementDrawCalls();
}

// ---- map actions -------------------------------------------------------------------------------

XRJobAreaZoomTo::XRJobAreaZoomTo(float duration, std::shared_ptr<KTZoomableMovieClip> content, sg::Point target,
                                 float zoom)
    : ActionInterval(duration), targetZoomableClip_(std::move(content)), targetPt_(target), targetZoom_(zoom) {}

std::shared_ptr<XRJobAreaZoomTo> XRJobAreaZoomTo::actionWithDurationAndContentAndTargetPointAndTargetZoom(
    float duration, std::shared_ptr<KTZoomableMovieClip> content, sg::Point target, float zoom) {
    return std::make_shared<XRJobAreaZoomTo>(duration, std::move(content), target, zoom);
}

// A copy takes over duration, content, target and zoom only. Start zoom, ratios and saved input
// flags are measured in startWithTarget, so the copy must be started itself before it can move
// anything.
sg::ActionPtr XRJobAreaZoomTo::copy() const {
    return std::make_shared<XRJobAreaZoomTo>(duration(), targetZoomableClip_.lock(), targetPt_, targetZoom_);
}

KTMovieClip* XRJobAreaZoomTo::scroll() const { return pane_; }

// Measures the state from which update() interpolates, switches input off and works out the end
// position. If the target is no movie clip or the content is gone, it returns early and update()
// does nothing.
void XRJobAreaZoomTo::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    pane_ = dynamic_cast<KTMovieClip*>(target);
    auto zoomable = targetZoomableClip_.lock();
    if (!pane_ || !zoomable) return;
    KTMovieClip& pane = *pane_;
    fromZoom_ = zoomable->scaleX();
    // Input is off during the zoom, since a drag would fight the positions set at each step. The
    // old flags are kept, so that stop() gives back what was there, including a pane that was
    // disabled before.
    scrollWasEnabled_ = pane.scrollEnabled();
    mouseWasEnabled_ = pane.mouseEnabled();
    mouseChildrenWasEnabled_ = pane.mouseChildren();
    pane.setScrollEnabled(false);
    pane.setMouseEnabled(false);
    pane.setMouseChildren(false);
    // Positions are held as fractions of the content size because that size changes at each step
    // of the zoom. updatePosition multiplies them by the size of the moment.
    const sg::Size content = pane.getContentSize();
    const sg::Size visible = pane.scrollRect().size;
    const float s = fromZoom_;
    // Each quotient whose divisor is zero keeps its value.
    if (content.width != 0) startZoomRatio_.x = pane.scrollPosition().x / content.width;
    if (content.height != 0) startZoomRatio_.y = pane.scrollPosition().y / content.height;
    // The point is to end in the middle of the view. With content 2000 wide at scale 1, a view of
    // 400, a target zoom of 2 and x = -600, this gives (-600 + 100) / 2000 = -0.25. At zoom 2 the
    // content is 4000 wide, the position is -1000, and the view shows 500 to 700 in map units,
    // centred on 600.
    if (content.width != 0 && s != 0 && targetZoom_ != 0)
        endZoomRatio_.x = (targetPt_.x + (visible.width / 2) / targetZoom_) / (content.width / s);
    // Height is counted down from the top edge, hence the -1. With content 1000 high at scale 1, a
    // view of 200, zoom 2 and y = -400, this gives -1 - (-400 - 50) / 1000 = -0.55. At a height of
    // 2000 the position is -1100, which shows 350 to 450 below the top.
    if (content.height != 0 && s != 0 && targetZoom_ != 0)
        endZoomRatio_.y = -1 - (targetPt_.y - (visible.height / 2) / targetZoom_) / (content.height / s);
    // Speed left over from a fling would keep pushing the pane away from the computed positions.
    pane.setScrollVelocity({});
    // The bounds are refreshed before they are measured, because update() derives each content
    // size from this one.
    kt::updateBoundsFromChildren(&pane);
    startZoomBoundsSize_ = kt::getBounds(&pane).rect().size;
    minScale_ = zoomable->minZoomScale;
    const float areaWidth = missions::boundsWidth(zoomable.get());
    const CGBBox areaBox = kt::getBounds(zoomable.get());
    const float areaHeight = areaBox.valid() ? areaBox.max.y - areaBox.min.y : 0;
    // Raises the lower limit until the area fills the view: an area 1200 wide in a view of 480 may
    // not go below 0.4. The larger of the two limits counts, so neither direction leaves an empty
    // strip.
    if (areaWidth > 0) minScale_ = std::max(minScale_, visible.width / areaWidth);
    if (areaHeight > 0) minScale_ = std::max(minScale_, visible.height / areaHeight);
    maxScale_ = zoomable->maxZoomScale;
}

void XRJobAreaZoomTo::updatePosition(float t) {
    if (!pane_) return;
    KTMovieClip& pane = *pane_;
    const sg::Size content = pane.getContentSize();
    // Accepts its limits in either order, as the left scroll limit is the larger number and the
    // right one the smaller.
    auto between = [](float v, float a, float b) { return std::min(std::max(v, std::min(a, b)), std::max(a, b)); };
    const float x = between((t * endZoomRatio_.x + (1 - t) * startZoomRatio_.x) * content.width, pane.scrollLeft(),
                            pane.scrollRight());
    const float y = between((t * endZoomRatio_.y + (1 - t) * startZoomRatio_.y) * content.height,
                            pane.scrollBottom(), pane.scrollTop());
    pane.setScrollPosition({x, y});
}

void XRJobAreaZoomTo::update(float t) {
    auto zoomable = targetZoomableClip_.lock();
    if (!pane_ || !zoomable) return;
    // The scale follows the square of the time and the position the plain time. Half way through a
    // zoom from 1 to 2 the scale is 1.25, while the position has covered half its way.
    const float e = t * t;
    float scale = e * targetZoom_ + (1 - e) * fromZoom_;
    scale = std::min(std::max(scale, minScale_), maxScale_);
    if (scale != zoomable->scaleX() && fromZoom_ != 0) {
        zoomable->setScaleX(scale);
        zoomable->setScaleY(scale);
        const float k = scale / fromZoom_;
        // The content size is set by proportion to the start size instead of being measured at
        // each step. It has to be in place before updatePosition, which reads both the size and
        // the scroll limits.
        KTScrollPane::forceScrollContentSize(
            *pane_, {startZoomBoundsSize_.width * k, startZoomBoundsSize_.height * k}, false);
        zoomable->fixBoundsUpwards();
    }
    updatePosition(t);
}

// Gives the input flags back, replaces the proportional size by a measured one and places the pane
// at the end position, even when the action ends early. Measuring comes before updatePosition(1),
// which multiplies by the content size.
void XRJobAreaZoomTo::stop() {
    if (pane_) {
        KTMovieClip& pane = *pane_;
        pane.setScrollEnabled(scrollWasEnabled_);
        pane.setMouseEnabled(mouseWasEnabled_);
        pane.setMouseChildren(mouseChildrenWasEnabled_);
        kt::updateBoundsFromChildren(&pane);
        KTScrollPane::forceScrollContentSize(pane, kt::getBounds(&pane).rect().size, false);
        updatePosition(1);
    }
    // Any later update() finds no pane and returns.
    pane_ = nullptr;
    ActionInterval::stop();
}

std::shared_ptr<XRJobsProgressScaleAction> XRJobsProgressScaleAction::actionWithDurationAndValue(float duration,
                                                                                                float value) {
    return std::make_shared<XRJobsProgressScaleAction>(duration, value);
}

sg::ActionPtr XRJobsProgressScaleAction::copy() const {
    return std::make_shared<XRJobsProgressScaleAction>(duration(), to_);
}

void XRJobsProgressScaleAction::startWithTarget(sg::Node* target) {
    ActionInterval::startWithTarget(target);
    bar_ = target;
    // The start value is read when the action starts and not when it is created, so a bar moved in
    // between does not jump back.
    from_ = target ? target->scaleX() : 0;
}

// A rising bar moves straight to its target. A falling one runs on to full and begins again from
// empty: from 0.8 to 0.3 the value goes from 0.8 to 1.3, and half way it is 1.05, shown as 0.05.
void XRJobsProgressScaleAction::update(float t) {
    if (!bar_) return;
    if (to_ >= from_) {
        bar_->setScaleX((1 - t) * from_ + t * to_);
    } else {
        const float v = (1 - t) * from_ + t * (to_ + 1);
        bar_->setScaleX(v - std::floor(v));
    }
}

void XRJobsProgressScaleAction::stop() {
    // Sets the exact target, since taking the fraction of 1.3 leaves a small rounding error, and
    // an action stopped midway still ends on the right value.
    if (bar_) bar_->setScaleX(to_);
    bar_ = nullptr;
    ActionInterval::stop();
}

// ---- XRJobArea ---------------------------------------------------------------------------------

XRJobsAreaDelegate* XRJobArea::jobsAreaDelegate() const {
    return dynamic_cast<XRJobsAreaDelegate*>(movieClipDelegate().get());
}

std::shared_ptr<XRJobAreaButton> XRJobArea::jobButton(int n) const {
    return std::dynamic_pointer_cast<XRJobAreaButton>(findChildByName(numbered("job_", n)));
}

std::shared_ptr<KTMovieClip> XRJobArea::marker(int n) const { return clipOf(findChildByName(numbered("red_", n))); }

std::shared_ptr<KTMovieClip> XRJobArea::secretJobClip(int k) const {
    return clipOf(findChildByName(numbered("secret_job_", k)));
}

// The boss button and the progress circles talk to the delegate themselves, for the end of a
// countdown and for job data, so they need it as well as the area. The loop ends at the first
// missing number: with job_1, job_2 and job_4 the circle of job_4 would get none.
void XRJobArea::setAreaDelegate(const ObjectPtr& delegate) {
    setMovieClipDelegate(delegate);
    if (auto boss = std::dynamic_pointer_cast<XRDelegatedClip>(findChildByName("boss_btn")))
        boss->setMovieClipDelegate(delegate);
    for (int n = 1;; ++n) {
        auto button = jobButton(n);
        if (!button) break;
        if (auto circle = std::dynamic_pointer_cast<XRDelegatedClip>(button->findChildByName("progress_circle")))
            circle->setMovieClipDelegate(delegate);
    }
}

// Fills the job buttons and returns the boss data of the job whose id is the area's boss_id, for
// the caller to hand to populateBoss. It is null when no job matches. Jobs without a button on the
// map still count, which keeps later numbers in step, and may still supply the boss.
Value XRJobArea::populateButtons(const Value& areaValue, const ObjectPtr& loader) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    if (!area) return Value();
    const bool starsLocked = area->stars_locked().boolValue();
    auto self = shared_from_this();
    Value boss;
    int n = 1;
    for (const auto& job : area->jobRecords()) {
        const Value jobValue = job->asValue();
        if (auto button = std::dynamic_pointer_cast<XRJobAreaButton>(getChildByName(numbered("job_", n)))) {
            button->populateWithDictionaryAndLoader(jobValue, loader);
            // This must follow the button's own fill, because fillStars decides the visibility of
            // the stars anew.
            if (auto starsClip = button->stars(); starsClip && starsLocked) starsClip->setVisible(false);
            // Removed for locked jobs too: a button that was open on the last fill would otherwise
            // stay tappable.
            KTClipEvents::removeEventListener(*button, "ON_CLICK", self.get(), "selectJob:withParams:");
            if (!job->locked().boolValue()) listen(*button, self, "selectJob:withParams:", job->job_id());
        }
        if (sameId(job->job_id(), area->boss_id())) boss = job->boss();
        ++n;
    }
    return boss;
}

// Runs over the clips and not over the records, so secret jobs beyond kSecretJobClips are not
// shown. The plain area passes decorate to get the icon colours reset and the glow added; the
// detailed one does without.
void XRJobArea::populateSecretJobs(const Value& areaValue, bool decorate) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    const auto secrets = area ? area->secretJobRecords() : std::vector<std::shared_ptr<XRSecretJobItem>>{};
    auto self = shared_from_this();
    for (int k = 1; k <= kSecretJobClips; ++k) {
        auto clip = secretJobClip(k);
        if (!clip) continue;
        // Hidden first, so that each early exit below leaves a clip without an open secret job out
        // of sight.
        clip->setVisible(false);
        if (static_cast<size_t>(k) > secrets.size()) continue;
        const auto& secret = secrets[k - 1];
        KTClipEvents::removeEventListener(*clip, "ON_CLICK", self.get(), "selectSecretJob:withParams:");
        if (secret->locked().boolValue()) continue;
        clip->setVisible(true);
        missions::setText(clip->getChildByName("job_txt"), secret->name_txt().stringValue());
        listen(*clip, self, "selectSecretJob:withParams:",
               Value::dictionary({{"subjob_id", secret->secret_job_id()}}));
        if (!decorate) continue;
        if (auto icon = clipOf(clip->getChildByName("icon_holder"))) {
            icon->setColor({255, 255, 255});
            icon->setColorOffset({0, 0, 0, 0});
        }
        if (!secret->attract_mode().boolValue()) continue;
        auto holder = clipOf(clip->getChildByName("effect_holder"));
        auto menu = dynamic_cast<KTUIMenu*>(movieClipDelegate().get());
        if (!holder || !menu) continue;
        // A glow from an earlier fill goes first, or several would pile up in the holder.
        holder->removeChildByName("effect_glow");
        if (auto glow = menu->getAssetForLinkNameInLibrary("effect_glow", library()))
            holder->addChildWithName(glow, "effect_glow");
    }
}

// The listener is removed before any exit, so a boss that has become locked or has to wait keeps
// no old tap. A waiting boss is visible with its countdown but gets no listener; in the other
// visible states the tap carries the whole boss data.
void XRJobArea::populateBoss(const Value& boss) {
    auto button = std::dynamic_pointer_cast<XRJobAreaBossButton>(getChildByName("boss_btn"));
    if (!button) return;
    auto self = shared_from_this();
    KTClipEvents::removeEventListener(*button, "ON_CLICK", self.get(), "selectBoss:withParams:");
    const std::string state = boss["state"].stringValue();
    if (!boss.isDictionary() || state == "locked") {
        button->setVisible(false);
        return;
    }
    button->populateWithDictionary(boss);
    button->setVisible(true);
    if (state != "wait") listen(*button, self, "selectBoss:withParams:", boss);
}

void XRJobArea::populateWithDictionaryAndLoader(const Value& areaValue, const ObjectPtr& loader) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    // Runs first because it finds the boss data, which is used at the very end.
    const Value boss = populateButtons(areaValue, loader);
    // New-job markers pulse out of step, idle while locked, and go once done.
    int n = 1;
    for (const auto& job : area ? area->jobRecords() : std::vector<std::shared_ptr<XRJobItem>>{}) {
        auto red = clipOf(getChildByName(numbered("red_", n++)));
        if (!red) continue;
        const bool locked = job->locked().boolValue();
        bool fresh = true;
        // An unlocked challenge counts as new only while its own challenge_lock says locked. For
        // other jobs level 0 alone decides whether the marker shows.
        if (job->challenge().boolValue() && !locked) fresh = job->challenge_lock()["locked"].boolValue();
        if (job->job_level().longValue() == 0 && fresh) {
            red->setVisible(true);
            if (!locked && job->progress_ratio().doubleValue() <= 1.0) {
                // A marker already past its first frame is left running, so a new fill does not
                // make it jump.
                if (red->currentFrame() <= 0) {
                    // A missing label may give a negative index, so the range starts at 0 at the
                    // lowest. The inner maximum keeps the upper end from falling below the lower
                    // one when the label sits on the last frame.
                    const int first = std::max(0, red->getFrameIndexFromLabel("highlight"));
                    red->gotoAndPlay(Value(KTRandom::randomIntegerWithMinimumMaximum(first, std::max(first, red->frameCount() - 1))));
                }
            } else if (red->currentFrame() > 0) {
                red->gotoAndPlay(Value("idle"));
            }
        } else {
            red->setVisible(false);
            red->stop();
        }
    }
    if (!area || area->secret_jobs().count() == 0) {
        for (int k = 1; k <= kSecretJobClips; ++k) show(secretJobClip(k), false);
    } else {
        populateSecretJobs(areaValue, true);
    }
    // The way to the next area.
    if (auto holder = clipOf(getChildByName("subway_btn_holder")); holder && area) {
        holder->removeChildByName("icon");
        auto self = shared_from_this();
        KTClipEvents::removeEventListener(*holder, "ON_CLICK", self.get(), "selectSubway:withParams:");
        std::string symbol;
        // A locked way on shows the skull and gets no listener, the old one having been removed
        // just above. An open one carries the id of the next stage under "stage" and hides the red
        // marker.
        if (area->subway_locked().boolValue()) {
            symbol = "icon_skull";
        } else {
            symbol = area->subway_icon().stringValue();
            listen(*holder, self, "selectSubway:withParams:", Value::dictionary({{"stage", area->next_stage_id()}}));
            show(findChildByName("red_subway"), false);
        }
        auto* menu = dynamic_cast<KTUIMenu*>(loader.get());
        if (menu && !symbol.empty())
            if (auto icon = menu->getAssetForLinkName(symbol)) holder->addChildWithName(icon, "icon");
    }
    populateBoss(boss);
}

// The end is timed by kHighlightSeconds and not by the marker's animation, so the delegate is told
// even when the job has no marker. The scheduled call holds the area weakly and does nothing once
// it is gone.
void XRJobArea::highlightJob(int n) {
    if (auto red = marker(n); red && red->currentFrame() <= 0) red->gotoAndPlay(Value("highlight"));
    auto self = weakSelf();
    scheduleOnce("finishHighlightJob", [self](float) {
        if (auto area = std::dynamic_pointer_cast<XRJobArea>(self.lock())) area->finishHighlightJob();
    }, kHighlightSeconds);
}

void XRJobArea::finishHighlightJob() {
    // A call that arrives before the timer, for instance from the end of a pulse, cancels the
    // waiting one, so the delegate does not hear of the same highlight twice.
    unschedule("finishHighlightJob");
    if (auto d = jobsAreaDelegate()) d->jobAreaHighlightComplete(this);
}

// Half the height of the third star in the pane's coordinates. Converting two points and
// subtracting them takes in the scales of the nodes in between, which the star's own box does not
// contain. Without such a star the offset is 0.
float XRJobArea::getStarOffsetInScrollArea(int n, KTMovieClip& pane) {
    auto button = jobButton(n);
    auto starsClip = button ? button->stars() : nullptr;
    auto star = starsClip ? starsClip->findChildByName("star_3") : nullptr;
    if (!star) return 0;
    const CGBBox box = kt::getBounds(star.get());
    if (!box.valid()) return 0;
    const float half = (box.max.y - box.min.y) / 2;
    const sg::Point a = pane.convertToNodeSpace(star->convertToWorldSpace({0, 0}));
    const sg::Point b = pane.convertToNodeSpace(star->convertToWorldSpace({0, half}));
    return b.y - a.y;
}

// Gives the scroll position that puts p in the middle of the view, kept within the scroll limits.
// With a view 400 wide, x = 600 gives 200 - 600 = -400, which shows 400 to 800. Height starts from
// the top limit: with a view 200 high, scrollTop -800 and y = -400, the result is -800 + 400 - 100
// = -500, which lies 300 below the top position and shows 300 to 500.
sg::Point XRJobArea::centringOffset(sg::Point p, KTMovieClip& pane) {
    const sg::Size visible = pane.scrollRect().size;
    const float hw = visible.width / 2, hh = visible.height / 2;
    const float x = std::min(pane.scrollLeft(), std::max(pane.scrollRight(), hw - p.x));
    const float y = std::min(pane.scrollBottom(), std::max(pane.scrollTop(), pane.scrollTop() - p.y - hh));
    return {x, y};
}

// Scrolls the pane until job n, or secret job n, is in the middle. Numbers below 1 and missing
// clips leave the pane alone, and no callback follows then.
void XRJobArea::centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(int n, KTMovieClip* pane,
                                                                                      bool animated, bool secret,
                                                                                      bool callback,
                                                                                      const Value& params) {
    if (!pane || n <= 0) return;
    sg::NodePtr anchor;
    CGBBox box;
    float starOffset = 0;
    if (secret) {
        anchor = secretJobClip(n);
        // A secret job is centred by the box of its "locked" child, a normal job by its whole
        // button, lowered by the star offset.
        auto lock = anchor ? clipOf(anchor)->findChildByName("locked") : nullptr;
        if (lock) box = kt::getBounds(lock.get());
    } else {
        anchor = jobButton(n);
        if (anchor) {
            box = kt::getBounds(anchor.get());
            starOffset = getStarOffsetInScrollArea(n, *pane);
        }
    }
    if (!anchor) return;
    const sg::Rect r = box.rect();
    // The middle of the box in the area's own coordinates: a clip at x = 300 whose box runs from
    // -40 to 60 has its middle at 310. It then goes through world space, because the pane may be
    // moved and scaled differently from the area.
    const sg::Point inArea{anchor->position().x + r.origin.x + r.size.width / 2,
                           anchor->position().y + r.origin.y + r.size.height / 2 - starOffset};
    const sg::Point inPane = pane->convertToNodeSpace(convertToWorldSpace(inArea));
    const sg::Point offset = centringOffset(inPane, *pane);
    auto self = weakSelf();
    auto done = [self, secret, params]() {
        auto area = std::dynamic_pointer_cast<XRJobArea>(self.lock());
        if (!area) return;
        if (secret) area->centeredOnSecretJobWithParams(params);
        else area->centeredOnJob();
    };
    // Without animation the callback runs before this method returns, so the delegate can be
    // called while the caller is still at work.
    if (!animated) {
        pane->setScrollPosition(offset);
        if (callback) done();
        return;
    }
    // An earlier scroll still running would pull the pane towards its own goal.
    pane->stopAllActions();
    if (callback) pane->runAction(sg::Sequence::create(KTScrollTo::actionWithDurationTo(kCenteringSeconds, offset),
                                                       sg::CallFunc::create(done)));
    else pane->runAction(KTScrollTo::actionWithDurationTo(kCenteringSeconds, offset));
}

void XRJobArea::centeredOnJob() {
    if (auto d = jobsAreaDelegate()) d->jobAreaCenteringComplete(this);
}

void XRJobArea::centeredOnSecretJobWithParams(const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaSecretJobCenteringCompleteWithParams(this, params);
}

// An edge counts as reached within 5 units: with a left limit of 0, a position of -4 is still at
// the left. Left and bottom are the upper ends of the range, right and top the lower ones. When
// the content just fits the pane the limits coincide, and opposite edges are both reported.
Value XRJobArea::getEdgeDictionaryInScrollArea(KTMovieClip& pane) {
    const sg::Point p = pane.scrollPosition();
    return Value::dictionary({{"atLeft", p.x >= pane.scrollLeft() - 5},
                              {"atTop", p.y <= pane.scrollTop() + 5},
                              {"atRight", p.x <= pane.scrollRight() + 5},
                              {"atBottom", p.y >= pane.scrollBottom() - 5}});
}

// Compares by identity. 0 means that the circle is not in this area, since the buttons count from
// 1; the search also ends at the first missing number.
int XRJobArea::getProgressCircleIndex(const XRJobAreaProgressCircle* circle) const {
    for (int n = 1;; ++n) {
        auto button = jobButton(n);
        if (!button) return 0;
        if (button->findChildByName("progress_circle").get() == circle) return n;
    }
}

// The first argument is the clip that was tapped and is not needed. The params are what listen()
// stored: the bare job id here, and in the three handlers below a dictionary with the subjob_id,
// the stage or the boss data.
void XRJobArea::selectJobWithParams(const Value&, const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaSelectJob(this, params);
}
void XRJobArea::selectSecretJobWithParams(const Value&, const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaSelectSecretJob(this, params);
}
void XRJobArea::selectSubwayWithParams(const Value&, const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaSelectSubway(this, params);
}
void XRJobArea::selectBossWithParams(const Value&, const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaSelectBoss(this, params);
}

// ---- XRJobAreaDetailed -------------------------------------------------------------------------

XRJobAreaDetailed::~XRJobAreaDetailed() { unscheduleAllSelectors(); }

void XRJobAreaDetailed::populateWithDictionaryAndLoader(const Value& areaValue, const ObjectPtr& loader) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    // Ambient effects are placed in this holder and may drift beyond the map; with zero bounds
    // they do not count towards the size that limits scrolling and zooming.
    if (auto ambient = clipOf(findChildByName("ambient_holder"))) ambient->setForceZeroBounds(true);
    const Value boss = populateButtons(areaValue, loader);
    // The tap hint over an untouched first job.
    auto hint = clipOf(findChildByName("arrow_anim"));
    const auto jobs = area ? area->jobRecords() : std::vector<std::shared_ptr<XRJobItem>>{};
    // Untouched means that the first job is also the current one and has neither progress nor a
    // level.
    const bool fresh = !jobs.empty() && sameId(jobs[0]->job_id(), area->current_job()) &&
                       jobs[0]->progress_ratio().doubleValue() == 0 && jobs[0]->job_level().longValue() == 0;
    if (hint) {
        if (fresh && needsToMoveArrowAnim())
            if (auto first = jobButton(1))
                hint->setPosition({first->position().x + missions::boundsWidth(first.get()) / 2, first->position().y + 25});
        missions::setText(hint->getChildByNameSequence("flashtap|tap_txt"),
                          XRLocalized("boss_tap_to_attack_caps", "TAP TO ATTACK"));
        hint->setVisible(fresh);
    }
    populateSecretJobs(areaValue, false);
    if (auto holder = clipOf(findChildByName("subway_btn_holder")); holder && area) {
        auto self = shared_from_this();
        KTClipEvents::removeEventListener(*holder, "ON_CLICK", self.get(), "selectSubway:withParams:");
        // Here a locked way on disappears, where the plain area shows a skull in its place.
        if (area->subway_locked().boolValue()) {
            holder->setVisible(false);
        } else {
            listen(*holder, self, "selectSubway:withParams:", Value::dictionary({{"stage", area->next_stage_id()}}));
            holder->setVisible(true);
            missions::setText(holder->getChildByName("job_txt"), XRLocalized("job_next_area", "TO NEXT AREA"));
        }
    }
    populateBoss(boss);
}

// Adds the moving decoration once. It is left out for areas not marked detailed, for maps with an
// "airplane" child of their own and on slow devices, and the checks for existing effects make a
// second call harmless.
void XRJobAreaDetailed::addAmbientEffectsInStageWithLoader(const Value& areaValue, const ObjectPtr& loader) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    auto ambient = clipOf(findChildByName("ambient_holder"));
    auto* menu = menuOf(loader);
    if (!area || !area->detailed().boolValue() || !menu || !library() || findChildByName("airplane") ||
        KTSystem::isLowPerformanceDevice())
        return;
    if (ambient && (ambient->findChildByName("ambience") || ambient->findChildByName("ambient_map_1"))) return;
    if (findChildByName("ambient_top_1")) return;
    for (int k = 1; k <= kAmbientSymbols; ++k) {
        const std::string name = numbered("ambient_top_", k);
        // The symbols are numbered without gaps, so the first name the library does not know ends
        // the search.
        if (!library()->definitionForLinkName(name)) break;
        if (auto node = menu->getAssetForLinkNameInLibrary(name, library())) {
            kt::setGrowsBounds(node.get(), false);
            // The largest depth keeps these effects above the buttons; those of the second loop go
            // into the ambient holder and fade in over one second.
            addChildWithNameZ(node, name, INT_MAX);
        }
    }
    if (!ambient) return;
    for (int k = 1; k <= kAmbientSymbols; ++k) {
        const std::string name = numbered("ambient_map_", k);
        if (!library()->definitionForLinkName(name)) break;
        if (auto node = menu->getAssetForLinkNameInLibrary(name, library())) {
            node->setOpacity(0);
            ambient->addChildWithName(node, name);
            node->runAction(sg::FadeTo::create(1.0f, 255));
        }
    }
}

// With finish set, finishHighlightJob runs after the pulse. It hangs on a single sequence, that of
// the glow or of the whole button, so it is reported once although several parts pulse together.
void XRJobAreaDetailed::highlightJobWithFinishFunction(int n, bool finish) {
    auto button = jobButton(n);
    if (!button) return;
    auto self = weakSelf();
    sg::FiniteTimeActionPtr then;
    if (finish)
        then = sg::CallFunc::create([self]() {
            if (auto area = std::dynamic_pointer_cast<XRJobArea>(self.lock())) area->finishHighlightJob();
        });
    auto glow = button->findChildByName("highlight");
    if (!glow) {
        button->runAction(pulse({50, 50, 50, 0}, kPulseSeconds, then));
        return;
    }
    // Two fades up and down with the same leg length as pulse(), so the glow stays in step with
    // the tinting of the bar and stars. Opacity 75 is also what buttonPress uses.
    std::vector<sg::FiniteTimeActionPtr> steps;
    for (int i = 0; i < 2; ++i) {
        steps.push_back(sg::FadeTo::create(kPulseSeconds, 75));
        steps.push_back(sg::FadeTo::create(kPulseSeconds, 0));
    }
    if (then) steps.push_back(then);
    glow->runAction(sg::Sequence::create(steps));
    for (const char* name : {"progress_bar", "progress_bar_bg", "stars"})
        if (auto c = button->findChildByName(name)) c->runAction(pulse({75, 75, 75, 0}, kPulseSeconds));
}

void XRJobAreaDetailed::highlightCurrentJob(const Value& areaValue) {
    auto area = XRJobAreaItem::recordFromValue(areaValue);
    if (area) highlightJobWithFinishFunction(indexOfJob(areaValue, area->current_job()), false);
}

// ---- XRJobAreaAnimated -------------------------------------------------------------------------

bool XRJobAreaAnimated::shouldOpenJobPopupForJob(const Value& job) const { return job["challenge"].boolValue(); }
// The reverse of shouldOpenJobPopupForJob: a challenge opens the popup, any other job shows its
// result on the map.
bool XRJobAreaAnimated::areaShouldAnimateJobResultForJob(const Value& job) const {
    return !job["challenge"].boolValue();
}

// Prepares info buttons, cost bubbles and bars, then lets the detailed area fill the rest. The
// selection is read at the start and cleared before the base call, so a fill also ends the
// selection.
void XRJobAreaAnimated::populateWithDictionaryAndLoader(const Value& areaValue, const ObjectPtr& loader) {
    if (attackAnimations_.empty())
        attackAnimations_ = {"attack_1", "attack_2", "attack_3", "attack_4", "attack_5"};
    auto self = shared_from_this();
    auto selected = selectedJobButton_.lock();
    int n = 1;
    for (const auto& job : jobsOf(areaValue)) {
        if (auto info = clipOf(findChildByName(numbered("info_btn_", n)))) {
            info->setVisible(false);
            listen(*info, self, "showJobPopup:withParams:", job->job_id());
        }
        if (auto button = std::dynamic_pointer_cast<XRJobAreaAnimatedButton>(getChildByName(numbered("job_", n)))) {
            // Only a bubble still on its first frame is given its text and started; one already
            // playing is not disturbed.
            if (auto bubble = button->popup_energy_cost(); bubble && bubble->currentFrame() <= 0) {
                missions::setText(bubble->getChildByNameSequence("popup|txt"), job->energy_txt().stringValue());
                bubble->play();
            }
            // The fill by the base class later animates any bar whose scale differs from its
            // ratio. Setting the unselected bars now leaves nothing to animate there, so only the
            // selected job's bar is seen moving.
            if (button != selected)
                if (auto bar = button->progress_bar()) bar->setScaleX(std::min(1.0f, job->progress_ratio().floatValue()));
        }
        ++n;
    }
    zoomSpeed_ = 1.0f;
    selectedJobButton_.reset();
    XRJobAreaDetailed::populateWithDictionaryAndLoader(areaValue, loader);
}

std::shared_ptr<XRJobAreaAnimatedButton> XRJobAreaAnimated::getJobButtonForJobInArea(const Value& jobId,
                                                                                    const Value& area) const {
    const int n = indexOfJob(area, jobId);
    return n ? std::dynamic_pointer_cast<XRJobAreaAnimatedButton>(findChildByName(numbered("job_", n))) : nullptr;
}

std::shared_ptr<KTMovieClip> XRJobAreaAnimated::getInfoButtonForJobInArea(const Value& jobId, const Value& area) const {
    const int n = indexOfJob(area, jobId);
    return n ? clipOf(findChildByName(numbered("info_btn_", n))) : nullptr;
}

void XRJobAreaAnimated::showJobPopupWithParams(const Value&, const Value& params) {
    if (auto d = jobsAreaDelegate()) d->jobAreaShowJobPopup(this, params);
}

void XRJobAreaAnimated::centerOnJobInAreaInScrollAreaAnimated(const Value& jobId, const Value& area,
                                                             KTMovieClip* pane, bool animated) {
    centerOnJobInScrollAreaAnimated(indexOfJob(area, jobId), pane, animated);
}

// Animated, this zooms to the marker job_zoom_n instead of scrolling to the button; unanimated, it
// leaves the work to the base class. An animated request for a secret job, or for a job without a
// marker, ends without a movement and without the callback.
void XRJobAreaAnimated::centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(
    int n, KTMovieClip* pane, bool animated, bool secret, bool callback, const Value& params) {
    if (!pane) return;
    pane->stopAllActions();
    if (!animated) {
        // A zoom that was just stopped had switched these off for its duration, so they are
        // switched on outright before the pane is placed.
        pane->setScrollEnabled(true);
        pane->setMouseEnabled(true);
        pane->setMouseChildren(true);
        XRJobArea::centerOnJobInScrollAreaAnimatedSecretJobWithCallbackAndCallbackParams(n, pane, false, secret,
                                                                                         callback, params);
        return;
    }
    if (secret || n <= 0) return;
    auto zoomMarker = findChildByName("job_zoom_" + std::to_string(n));
    if (!zoomMarker) return;
    // The signs are those XRJobAreaZoomTo expects: x negated like a scroll position, y as it
    // stands below the top edge.
    const sg::Point target{-zoomMarker->position().x, zoomMarker->position().y};
    const float markerWidth = missions::boundsWidth(zoomMarker.get()) * zoomMarker->scaleX();
    float zoom = scaleX();
    // The marker's width is made to fill the view: 240 units in a view of 480 give a zoom of 2,
    // which is then held within the zoom limits. A marker without width keeps the present scale.
    if (markerWidth != 0) zoom = pane->scrollRect().size.width / markerWidth;
    zoom = std::min(std::max(zoom, minZoomScale), maxZoomScale);
    // Speed divides the time, so 2 halves it; a speed of 0 or less counts as 1 and avoids a
    // division by zero.
    const float seconds = kZoomSeconds / (zoomSpeed_ > 0 ? zoomSpeed_ : 1.0f);
    auto self = std::static_pointer_cast<KTZoomableMovieClip>(shared_from_this());
    auto zoomTo = XRJobAreaZoomTo::actionWithDurationAndContentAndTargetPointAndTargetZoom(seconds, self, target, zoom);
    if (!callback) {
        pane->runAction(sg::Sequence::create(zoomTo, sg::CallFunc::create([] {})));
        return;
    }
    // The sequence belongs to the pane, which may outlive the area, so the area is held weakly.
    auto weak = weakSelf();
    pane->runAction(sg::Sequence::create(zoomTo, sg::CallFunc::create([weak]() {
        if (auto area = std::dynamic_pointer_cast<XRJobArea>(weak.lock())) area->centeredOnJob();
    })));
}

// Returns the current label and steps on, so after "attack_5" comes "attack_1" again. The
// remainder is also taken when reading, in case the list has become shorter than the index.
std::string XRJobAreaAnimated::selectNextAttackAnimation() {
    if (attackAnimations_.empty()) return std::string();
    const std::string label = attackAnimations_[animationIndex_ % attackAnimations_.size()];
    animationIndex_ = (animationIndex_ + 1) % attackAnimations_.size();
    return label;
}

// Plays a label on a button with rewards; other buttons are ignored. Null params mean that nobody
// is told of the end, which suits attacks and the closing of a button that another one replaces.
// Otherwise the params reach the delegate through buttonAnimationDoneWithParams.
void XRJobAreaAnimated::playJobButtonAnimationOnButtonWithCallbackAndParams(const std::string& label,
                                                                           KTMovieClip* button, const Value& params) {
    auto rewards = dynamic_cast<XRJobAreaAnimatedWithRewardsButton*>(button);
    auto anim = rewards ? rewards->animation() : nullptr;
    if (!anim) return;
    anim->gotoAndPlay(Value(label));
    if (params.isNil()) return;
    // A copy is extended, so the caller's dictionary does not gain the extra entry. Params of
    // another kind are replaced by an empty dictionary.
    Value withFrame = params.isDictionary() ? params.copy() : Value::dictionary();
    // Frames count from 0, so 40 frames end at 39. The number travels with the params because the
    // callback must later be removed from the same frame.
    const int closeFrame = anim->frameCount() - 1;
    withFrame.setObjectForKey(Value("closeFrame"), Value(closeFrame));
    anim->addCallbackToFrameWithTargetSelectorAndParams(Value(closeFrame), weakSelf(), "buttonAnimationDone:withParams:",
                                                        withFrame);
}

void XRJobAreaAnimated::buttonAnimationDoneWithParams(const Value& sender, const Value& params) {
    // The callback stays on its frame until it is removed; left there, the next animation passing
    // that frame would report the end again.
    if (auto anim = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject()))
        anim->removeCallbackFromFrameWithTargetAndSelector(params["closeFrame"], this, "buttonAnimationDone:withParams:");
    unscheduleAllSelectors();
    if (auto d = jobsAreaDelegate()) d->jobAreaDeselectCompleteWithParams(this, params);
}

// Called on the last frame of "open": takes its callback off and goes straight on to the attack
// whose label came with the params.
void XRJobAreaAnimated::buttonOpenedWithParams(const Value& sender, const Value& params) {
    auto anim = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject());
    if (!anim) return;
    anim->removeCallbackFromFrameWithTargetAndSelector(params["frame"], this, "buttonOpened:withParams:");
    if (params["label"].isText()) anim->gotoAndPlay(params["label"]);
}

// Leaves only the chosen job tappable and hides names, costs and bars of the others.
// unlockAllJobButtons is the way back.
void XRJobAreaAnimated::lockAllJobButtonsExceptWithArea(const Value& jobId, const Value& area) {
    int n = 1;
    for (const auto& job : jobsOf(area)) {
        auto button = clipOf(findChildByName(numbered("job_", n++)));
        if (!button) continue;
        const bool on = sameId(job->job_id(), jobId);
        button->setMouseEnabled(on);
        for (const char* name : {"job_txt", "job_txt_shadow", "popup_energy_cost", "progress_bar", "progress_bar_bg"})
            show(button->findChildByName(name), on);
    }
}

void XRJobAreaAnimated::unlockAllJobButtons() {
    for (int n = 1;; ++n) {
        auto button = clipOf(findChildByName(numbered("job_", n)));
        if (!button) break;
        button->setMouseEnabled(true);
        for (const char* name : {"job_txt", "job_txt_shadow", "popup_energy_cost", "progress_bar", "progress_bar_bg"})
            show(button->findChildByName(name), true);
    }
}

// The first tap on a job opens its button; a tap on the button already open does the job. In that
// second case the attack plays only if canDo is set, but the delegate is told either way.
void XRJobAreaAnimated::onJobSelectedWithoutPopupInAreaWithScrollAreaAndCanDoJob(const Value& jobId,
                                                                                const Value& area,
                                                                                KTMovieClip* pane, bool canDo) {
    centerOnJobInAreaInScrollAreaAnimated(jobId, area, pane, true);
    auto button = getJobButtonForJobInArea(jobId, area);
    auto selected = selectedJobButton_.lock();
    if (button && button == selected) {
        if (canDo) playJobButtonAnimationOnButtonWithCallbackAndParams(selectNextAttackAnimation(), button.get(), Value());
        if (auto d = jobsAreaDelegate()) d->jobClickParams(Value(ObjectPtr(button)), Value());
        return;
    }
    if (selected) playJobButtonAnimationOnButtonWithCallbackAndParams("close", selected.get(), Value());
    // The old info button is hidden before the new one is shown; in the other order a clip that is
    // both would end up hidden.
    show(currentInfoButton_.lock(), false);
    auto info = getInfoButtonForJobInArea(jobId, area);
    show(info, true);
    // Each newly opened button starts the attacks from the beginning of the list.
    resetAttackAnimationCycle();
    if (auto rewards = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(button))
        if (auto anim = rewards->animation()) {
            // "open", then the first attack once the opening has played.
            anim->gotoAndPlay(Value("open"));
            const std::string attack = selectNextAttackAnimation();
            const int open = anim->getFrameIndexFromLabel("open");
            int end = anim->frameCount() - 1;
            // "open" lasts until the frame before the next label: with "open" at 0 and the next
            // label at 12 it ends at 11. The first larger index is taken, so the labels have to
            // come in rising order. With no later label the last frame is the end.
            for (const auto& [index, label] : anim->indexedFrameLabels())
                if (index > open) {
                    end = index - 1;
                    break;
                }
            anim->addCallbackToFrameWithTargetSelectorAndParams(
                Value(end), weakSelf(), "buttonOpened:withParams:",
                Value::dictionary({{"label", attack}, {"frame", end}}));
        }
    lockAllJobButtonsExceptWithArea(jobId, area);
    // Stored only now, because the steps above still needed the previous button and info clip to
    // close and hide them.
    currentInfoButton_ = info;
    selectedJobButton_ = button;
}

// Undoes the lock, hides the info button and closes the selected one. With params the delegate
// hears of it when the closing animation ends, with null params not at all. The selection is
// cleared at once and does not wait for the animation.
void XRJobAreaAnimated::playDeselectAnimationWithParams(const Value& params) {
    unlockAllJobButtons();
    show(currentInfoButton_.lock(), false);
    currentInfoButton_.reset();
    if (auto selected = selectedJobButton_.lock())
        playJobButtonAnimationOnButtonWithCallbackAndParams("close", selected.get(), params);
    selectedJobButton_.reset();
}

void XRJobAreaAnimated::onMapScrolledOrZoomedWithArea(const Value&) {
    // A drag can call this many times; only the first call finds a selection, as deselecting
    // clears it.
    if (selectedJobButton_.lock()) playDeselectAnimationWithParams(Value());
}

void XRJobAreaAnimated::animateJobResultForJobInAreaWithCashResultStringWithXPResultString(const Value& jobId,
                                                                                         const Value& area,
                                                                                         const Value& cash,
                                                                                         const Value& xp) {
    auto button = getJobButtonForJobInArea(jobId, area);
    // Marks the job as selected again, so that the next populateWithDictionaryAndLoader does not
    // set its bar directly and the bar moves to the new ratio.
    selectedJobButton_ = button;
    auto info = getInfoButtonForJobInArea(jobId, area);
    currentInfoButton_ = info;
    show(info, true);
    auto rewards = std::dynamic_pointer_cast<XRJobAreaAnimatedWithRewardsButton>(button);
    auto bubble = rewards ? rewards->popup_rewards() : nullptr;
    if (!bubble) return;
    // The texts are in place before the bubble starts, so it does not open with the amounts of the
    // previous result.
    missions::setText(bubble->getChildByNameSequence("popup|txt_money"), cash.stringValue());
    missions::setText(bubble->getChildByNameSequence("popup|txt_exp"), xp.stringValue());
    bubble->gotoAndPlay(Value(1));
}
