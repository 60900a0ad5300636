/*
 * Turns fight data into what the boss fight's small gauges show. The health bar reads dictionaries
 * once per call and hands its caller a countdown, whose ticks come back through the two timer
 * callbacks. The stagger bar animates child clips from a progress and a full mark. The circle
 * keeps no progress of its own: each draw asks its delegate, rebuilds the fan and issues its own
 * GL call, so it must flush the batch first and put the blend state back afterwards.
 */
#include "game/combat/boss/XRBossFPSHud.h"
#include "game/shell/XRProgressFan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/display/render/KTColorTransform.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRWidgets.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"

using bossclips::setText;

// ---- health bar --------------------------------------------------------------------------------

const char* XRBossFPSFightHealthBar::classIconFor(int64_t classId) {
    switch (classId) {
        case 1: return "common_graphics/icon_class_assassin.png";
        case 2: return "common_graphics/icon_class_enforcer.png";
        case 3: return "common_graphics/icon_class_heavy_weapons.png";
        case 4: return "common_graphics/icon_class_sniper.png";
        default: return "empire_battle/icon_dead.png";
    }
}

std::string XRBossFPSFightHealthBar::creatorLine(const std::string& name) {
    // The guard has to come first, since back() on an empty string is undefined.
    if (name.empty()) return std::string();
    const char last = name.back();
    if (last == 's' || last == 'S') return XRViewData::localized("boss_fight_creator_name_end_s", "%1$@'", {Value(name)});
    return XRViewData::localized("boss_fight_creator_name", "%1$@'s", {Value(name)});
}

// The result has no upper limit: 150 of 100 gives 1.5.
float XRBossFPSFightHealthBar::fraction(double health, double maximum) {
    // A boss without a maximum has nothing to show, not a bar of no number.
    if (!(maximum > 0)) return 0;
    return static_cast<float>(health / maximum);
}

// The fight and the sub-boss are handled independently, so either may be missing and its half of
// the bar keeps what it showed. Both fractions are stored before the bar clips are looked up, and
// so are current even if a clip is absent.
std::shared_ptr<KTTimer> XRBossFPSFightHealthBar::populateWithDictionarySubBossDictionaryTimerAndLoader(
    const Value& d, const Value& s, std::shared_ptr<KTTimer> timer, KTLayerBase* loader) {
    if (d.isDictionary() && d["tier_data"].isDictionary()) {
        double health = 0, maximum = 0;
        // Health is summed over the entries of every tier before dividing, so large entries weigh
        // more. Entries of 30/100 and 150/300 give 180/400 = 0.45, not the mean of their
        // fractions.
        bossclips::eachEntry(d["tier_data"], [&](const Value&, const Value& entries) {
            bossclips::eachEntry(entries, [&](const Value&, const Value& entry) {
                health += entry["health"].floatValue();
                maximum += entry["max_health"].floatValue();
            });
        });
        bossProgress_ = fraction(health, maximum);
        if (auto bar = std::dynamic_pointer_cast<XRSlideCapProgressBar>(getChildByName("progress_bar")))
            bar->setProgressUseMask(bossProgress_, true);
    }
    if (s.isDictionary()) {
        subBossProgress_ = fraction(s["health"].doubleValue(), s["max_health"].doubleValue());
        if (auto bar = std::dynamic_pointer_cast<XRSlideCapProgressBar>(getChildByName("progress_bar_2")))
            bar->setProgressUseMask(subBossProgress_, true);
        setText(getChildByName("name_txt_3"), s["name"].stringValue());
    }
    if (d.isDictionary() && !d["creator_name"].isNil())
        setText(getChildByName("name_txt"), creatorLine(d["creator_name"].stringValue()));
    if (d.isDictionary() && !d["boss_name"].isNil()) setText(getChildByName("name_txt_2"), d["boss_name"].stringValue());
    if (s.isDictionary() && !s["class_id"].isNil() && loader) {
        if (auto holder = bossclips::clipOf(getChildByName("class_icon_holder")))
            loader->loadImageToHolderWithFilename(holder.get(), Value(classIconFor(s["class_id"].longValue())));
    }
    // Without a time the given timer goes back untouched, so the caller can always store the
    // result over its own.
    if (!d.isDictionary() || d["time"].isNil()) return timer;
    return bossclips::replaceCountdown(std::dynamic_pointer_cast<KTLabel>(getChildByName("time_txt")), this,
                                       d["time"].doubleValue(), timer);
}

void XRBossFPSFightHealthBar::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer*, KTLabel* label,
                                                                               double remaining, double) {
    bossclips::showCountdownTime(label, remaining);
}

void XRBossFPSFightHealthBar::timerFinishedCountingForLabel(KTTimer*, KTLabel* label) { bossclips::showCountdownTime(label, 0); }

// ---- stagger bar -------------------------------------------------------------------------------

void XRBossFPSStaggerProgressBar::setProgressMaxProgress(float p, float m) {
    // NaN is replaced first because it would pass through min. The value is then held between 0
    // and m, and reaching m swaps the blue and green clips for the red one.
    float f = std::isnan(p) ? 0.f : std::min(p, m);
    f = std::max(f, 0.f);
    const bool full = f >= m;
    auto blue = getChildByName("bar_blue");
    auto green = getChildByName("bar_green");
    auto red = getChildByName("bar_red");
    sg::NodePtr moving = full ? red : green;
    bossclips::show(red, full);
    bossclips::show(green, !full);
    bossclips::show(blue, !full);
    const float w = bossclips::boundsWidth(moving.get());
    // A bar at x = 0 shows its whole width; a smaller fraction slides it left. With f = 0.3 and a
    // width of 200, x is -140.
    const float x = -(1 - f) * w;
    // Blue moves at once and the other bar starts kSeconds later, so blue marks the new value
    // while green catches up.
    if (blue) blue->runAction(sg::MoveTo::create(kSeconds, {x, blue->position().y}));
    if (moving)
        moving->runAction(
            sg::Sequence::create(sg::DelayTime::create(kSeconds), sg::MoveTo::create(kSeconds, {x, moving->position().y})));
}

// ---- progress circle ---------------------------------------------------------------------------

CGBBox XRBossFPSProgressCircle::fixedBounds() { return CGBBox{{-kRadius, -kRadius}, {kRadius, kRadius}}; }

unsigned XRBossFPSProgressCircle::buildFan(float progress, float alpha) {
    // A countdown without a maximum gives no number: an empty circle.
    const float p = std::isnan(progress) ? 0.f : std::clamp(progress, 0.f, 1.f);
    // Red is multiplied by alpha up front: alpha 0.5 gives (0.45, 0, 0, 0.5).
    color_ = {0.9f * alpha, 0, 0, alpha};
    vertexCount_ = shell::buildProgressFan(p, kRadius, vertices_.data());
    return vertexCount_;
}

void XRBossFPSProgressCircle::visit(const sg::CullBox*) {
    if (!isVisible()) return;
    // The box is pinned to the full circle so that it does not shrink and grow with the fan.
    if (!(kt::getBounds(this) == fixedBounds())) kt::setBounds(this, fixedBounds());
    sg::matrix::push();
    transform();
    draw();
    setOrderOfArrival(0);
    sg::matrix::pop();
}

void XRBossFPSProgressCircle::draw() {
    // This shared pointer keeps the delegate alive while the raw pointer d is in use.
    auto hold = progressCircleDelegate();
    auto* d = dynamic_cast<XRBossFPSProgressCircleDelegate*>(hold.get());
    KTColorTransform own;
    own.setAlphaTransform(static_cast<uint8_t>(std::clamp<int>(opacity(), 0, 255)));
    // The circle's opacity is pushed only long enough to read the resulting alpha, then popped so
    // the stack stays balanced.
    KTColorTransform::pushColorTransform(own);
    const float alpha = static_cast<float>(KTColorTransform::currentTransform().alphaTransform()) / 255.f;
    KTColorTransform::popColorTransform();
    const unsigned n = buildFan(d ? d->getStaggerTimerProgress() : 0.f, alpha);
    // The program is held weakly. Once it has expired, it and its uniform location are fetched
    // again together, as a location is valid only for its own program.
    auto program = program_.lock();
    if (!program) {
        program = sg::ShaderCache::shared().programForKey(sg::kShaderPosition_uColor);
        if (!program) return;
        program_ = program;
        colorLocation_ = program->uniformLocation("u_color");
    }
    // Sprites batched so far must be drawn before the state changes, or they would appear after
    // the circle and with its blending.
    sg::glstate::flushBatch();
    const KTBlendMode& blend = KTColorTransform::blendModeAt(kBlendMode);
    lastBlendMode_ = kBlendMode;
    sg::glstate::blendEquation(blend.equation);
    sg::glstate::blendFunc(blend.source, blend.destination);
    auto& gl = gfx::gl();
    program->use();
    program->setUniformsForBuiltins();
    program->setUniform4f(colorLocation_, color_[0], color_[1], color_[2], color_[3]);
    sg::glstate::noteStateChange();
    // The vertices are read straight from this object's memory, which needs vertex array object 0
    // and no copy in a buffer.
    sg::glstate::bindVAO(0);
    sg::glstate::enableVertexAttribs(sg::glstate::kAttribFlagPosition);
    gl.VertexAttribPointer(sg::glstate::kAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices_.data());
    gl.DrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(n));
    sg::glstate::incrementDrawCalls();
    // Later nodes expect the default equation and premultiplied blending, so both are put back.
    KTColorTransform::restoreDefaultBlendEquation();
    sg::glstate::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
