#pragma once
// Small clip helpers of the boss screens: children by path, label texts,
// tap listeners that replace an earlier one of the same handler.

#include <functional>
#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/ui/text/KTTimer.h"
#include "platform/scenegraph/Actions.h"
#include "platform/foundation/Value.h"

namespace bossclips {

inline std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }
// The clip a value holds, or null.
inline std::shared_ptr<KTMovieClip> clipIn(const Value& value) {
    return std::dynamic_pointer_cast<KTMovieClip>(value.asObject());
}
// The clip at a "a|b" path below the root, or null.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path);
// Writes a label's text (a label or a label wrapper); nothing without it.
void setText(const sg::NodePtr& node, const std::string& text);
// The text a label (or a wrapper's "txt") shows.
std::string textOf(const sg::NodePtr& node);
void setTextAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text);
void show(const sg::NodePtr& node, bool on);
// ON_CLICK to the target's handler with the parameters, replacing the same
// handler's earlier listener.
void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler,
            const Value& params = Value());
// Width and height of a node's bounds (0 when it has none).
float boundsWidth(sg::Node* node);
float boundsHeight(sg::Node* node);
// The height of a node's bounds, measured from its children when it has
// none yet (0 when empty).
float measuredHeight(sg::Node* node);
// Sizes a label (or a wrapper's "txt") to the text.
void sizeText(const sg::NodePtr& node, const std::string& text);
// The hit shake of a boss: from home, for each step g from the count down
// to 1, 1.5 g left and then right in 0.035 s each, tinted red on the way
// left; then home in 0.035 s. One sequence.
constexpr float kShakeStepSeconds = 0.035f;
constexpr float kShakeAmplitude = 1.5f;
std::shared_ptr<sg::Sequence> shakeAction(sg::Point home, int steps);
// A clamped fraction: non-numbers count as 0.
float clampFraction(double fraction);
// A fight countdown on a label: shows the time (H:MM:SS), stops the old
// countdown, and for a positive time starts and answers a new one ticking
// every second (null otherwise).
std::shared_ptr<KTTimer> replaceCountdown(const std::shared_ptr<KTLabel>& label, KTTimerDelegate* delegate, double time,
                                          const std::shared_ptr<KTTimer>& old);
// Writes a countdown tick's time (H:MM:SS) into its label.
void showCountdownTime(KTLabel* label, double remaining);
// The label's frame index, -1 when the clip's timeline lacks it.
int labelIndex(const KTMovieClip& clip, const std::string& label);

// Every entry of a dictionary, in order (nothing for another value).
void eachEntry(const Value& dictionary, const std::function<void(const Value& key, const Value& value)>& fn);

}  // namespace bossclips
