/*
 * Helpers for the boss screens that read and write label texts, attach tap listeners, measure
 * nodes, build the hit shake and run a countdown on a label. Most of the work is in smoothing over
 * differences: a text may sit in a plain label or in a wrapper, and a node, label or frame may be
 * absent. Such cases end in a neutral result, such as 0, -1, an empty string or no action.
 */
#include "game/combat/boss/XRBossClipSupport.h"

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/shell/XRBases.h"
#include "game/shell/XRTextHolders.h"

#include <algorithm>
#include <cmath>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"

namespace bossclips {

std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
    return root ? clipOf(root->getChildByNameSequence(path)) : nullptr;
}

void setText(const sg::NodePtr& node, const std::string& text) {
    if (!node) return;
    // The wrapper is tried first because it has its own way of setting a text; other nodes go to
    // the shared shell helper.
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelText(text);
        return;
    }
    shell::setLabelText(node, text);
}

// For a wrapper the label inside is read. A node that is no label, or a label without a string,
// gives an empty text.
std::string textOf(const sg::NodePtr& node) {
    sg::NodePtr label = node;
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) label = wrapper->getChildByName("txt");
    if (auto l = std::dynamic_pointer_cast<KTLabel>(label)) {
        auto t = l->string();
        return t ? t->string() : std::string();
    }
    return std::string();
}

void setTextAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text) {
    if (root) setText(root->getChildByNameSequence(path), text);
}

void show(const sg::NodePtr& node, bool on) {
    if (node) node->setVisible(on);
}

void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler, const Value& params) {
    if (!clip || !target) return;
    // Only the listener with the same target and handler is removed, so other handlers on the clip
    // stay. Attaching without this step would make one tap call the handler several times.
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", target.get(), handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", target, handler, params);
}

float boundsWidth(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.x - box.min.x : 0;
}

float boundsHeight(sg::Node* node) {
    if (!node) return 0;
    const CGBBox box = kt::getBounds(node);
    return box.valid() ? box.max.y - box.min.y : 0;
}

float measuredHeight(sg::Node* node) {
    if (!node) return 0;
    CGBBox box = kt::getBounds(node);
    // Bounds are computed from the children only when the node has no valid ones, so existing
    // bounds are left alone. boundsHeight above never computes them and would answer 0 here.
    if (!box.valid()) {
        kt::updateBoundsFromChildren(node);
        box = kt::getBounds(node);
    }
    return box.valid() ? box.max.y - box.min.y : 0;
}

// Wrapper and label each have their own sizing call; another node merely gets its text written,
// without sizing.
void sizeText(const sg::NodePtr& node, const std::string& text) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) {
        wrapper->setLabelTextToSize(text);
        return;
    }
    if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) {
        label->sizeToString(KTText(text));
        return;
    }
    setText(node, text);
}

// The swings shrink as g counts down. Two steps from home x 100 go to 97, 103, 98.5, 101.5 and
// back to 100: five moves of 0.035 s, 0.175 s in all. Zero steps leave just the move home.
std::shared_ptr<sg::Sequence> shakeAction(sg::Point home, int steps) {
    std::vector<sg::FiniteTimeActionPtr> moves;
    for (int g = steps; g >= 1; --g) {
        const float a = kShakeAmplitude * static_cast<float>(g);
        moves.push_back(sg::Spawn::create(sg::MoveTo::create(kShakeStepSeconds, {home.x - a, home.y}),
                                          KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(kShakeStepSeconds, 50, 0, 0, 0)));
        // The way right brings the colour offset back to 0, so the red tint does not outlast the
        // shake.
        moves.push_back(sg::Spawn::create(sg::MoveTo::create(kShakeStepSeconds, {home.x + a, home.y}),
                                          KTColorOffsetTo::actionWithDurationRedGreenBlueAlpha(kShakeStepSeconds, 0, 0, 0, 0)));
    }
    moves.push_back(sg::MoveTo::create(kShakeStepSeconds, home));
    return sg::Sequence::create(moves);
}

// The label is written at once, since the first tick comes later, and a negative time shows as
// zero. The answered timer is what the caller passes as old next time, so that two countdowns do
// not run on one label.
std::shared_ptr<KTTimer> replaceCountdown(const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double time,
                                          const std::shared_ptr<KTTimer>& old) {
    if (label) setText(label, KTConstants::returnFormattedTimeHMMSS(std::max(0.0, time)));
    if (old) old->stop();
    // Written as a negated test so that a time that is not a number also ends here, which time <=
    // 0 would let through.
    if (!(time > 0)) return nullptr;
    if (old) old->destroy();
    if (!label) return nullptr;
    auto countdown = KTTimer::timerWithLabelDelegateTimeLeftAndMaxTimeAndTimeInterval(label, delegate, time, time, 1.0);
    countdown->start();
    return countdown;
}

// Takes a raw pointer but needs a shared one for setText, so the label must already be owned by a
// shared pointer.
void showCountdownTime(KTLabel* label, double remaining) {
    if (label)
        setText(std::dynamic_pointer_cast<sg::Node>(label->shared_from_this()),
                KTConstants::returnFormattedTimeHMMSS(std::max(0.0, remaining)));
}

float clampFraction(double fraction) {
    // This test has to come before the clamp, which would hand a non-number back unchanged.
    // Otherwise 1.7 becomes 1 and -0.2 becomes 0.
    if (std::isnan(fraction)) return 0;
    return static_cast<float>(std::clamp(fraction, 0.0, 1.0));
}

// Frame 0 is a valid answer, so callers must test for >= 0 rather than for non-zero. Entries
// without a frame are skipped.
int labelIndex(const KTMovieClip& clip, const std::string& label) {
    for (const auto& [index, frame] : clip.indexedFrameLabels())
        if (frame && frame->label == label) return index;
    return -1;
}

void eachEntry(const Value& dictionary, const std::function<void(const Value& key, const Value& value)>& fn) {
    auto d = dictionary.asDictionary();
    if (!d) return;
    d->forEach([&](const Value& key, const Value& value) {
        fn(key, value);
        // Answering true keeps the walk going, so fn cannot end it; a caller that wants one entry
        // has to remember that it found it.
        return true;
    });
}

}  // namespace bossclips
