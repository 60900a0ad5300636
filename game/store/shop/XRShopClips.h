#pragma once
// Small chores of the item screens: children by path, texts and colours of
// labels (a layout label, its stand-in, or a label wrapper), visibility,
// tap listeners that replace an earlier one of the same handler, bounds,
// localised texts, and the countdown figures of a construction.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "framework/display/clip/KTMovieClip.h"
#include "framework/ui/text/KTLabel.h"
#include "platform/foundation/Value.h"

class KTLayerBase;

namespace shopclips {

inline std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }
// The clip a value holds, or null.
inline std::shared_ptr<KTMovieClip> clipIn(const Value& value) {
    return std::dynamic_pointer_cast<KTMovieClip>(value.asObject());
}
// The node at an "a|b" path below the root, or null.
sg::NodePtr nodeAt(const sg::NodePtr& root, std::string_view path);
inline std::shared_ptr<KTMovieClip> clipAt(const sg::NodePtr& root, std::string_view path) {
    return clipOf(nodeAt(root, path));
}
// The real label at a node (null for a stand-in or anything else).
inline std::shared_ptr<KTLabel> labelOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTLabel>(node); }

// Writes a label's text (a label or a label wrapper); nothing without it.
void setText(const sg::NodePtr& node, const std::string& text);
void setTextAt(const sg::NodePtr& root, std::string_view path, const std::string& text);
// The text a label shows, or empty.
std::string textOf(const sg::NodePtr& node);
void setTextColor(const sg::NodePtr& node, sg::Color3B color);
void show(const sg::NodePtr& node, bool on);
inline void showAt(const sg::NodePtr& root, std::string_view path, bool on) { show(nodeAt(root, path), on); }
void moveBy(const sg::NodePtr& node, float dx, float dy);
// ON_CLICK to the target's handler with the parameters, replacing the same
// handler's earlier listener.
void listen(const sg::NodePtr& node, const ObjectPtr& target, const std::string& handler, const Value& params = Value());
// Width and height of a node's bounds (0 when it has none).
float boundsWidth(sg::Node* node);
float boundsHeight(sg::Node* node);
// The label's frame index, -1 when the clip's timeline lacks it.
int labelIndex(const KTMovieClip& clip, std::string_view label);

// Localised texts.
std::string text(std::string_view key, std::string_view english);
std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values);

// A number as the server may send it (text or number), 0 otherwise.
int64_t number(const Value& v);
// Present and not the null marker.
inline bool has(const Value& d, std::string_view key) { return !d.objectForKey(key).isNil(); }

// Seconds left of a construction and its whole duration, from a progress
// record or its dictionary ("time_stamp" and "time_total_number", else
// "time_left_number").
double progressLeft(const Value& progress);
double progressTotal(const Value& progress);
// The share of the duration gone, clamped to 0...1: a duration that is not
// positive reads empty while time is left and full once none is.
float progressFraction(double remaining, double duration);

// The shell's sounds and requests through a screen's delegate.
void click(KTLayerBase* layer);
void sound(KTLayerBase* layer, const std::string& name);
void ask(KTLayerBase* layer, const std::string& identifier, const Value& params = Value());

}  // namespace shopclips
