#pragma once
// Small clip helpers of the boss screens: children by path, label texts,
// tap listeners that replace an earlier one of the same handler.

#include <functional>
#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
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
void setTextAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text);
void show(const sg::NodePtr& node, bool on);
// ON_CLICK to the target's handler with the parameters, replacing the same
// handler's earlier listener.
void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler,
            const Value& params = Value());
// Width and height of a node's bounds (0 when it has none).
float boundsWidth(sg::Node* node);
float boundsHeight(sg::Node* node);
// The label's frame index, -1 when the clip's timeline lacks it.
int labelIndex(const KTMovieClip& clip, const std::string& label);

// Every entry of a dictionary, in order (nothing for another value).
void eachEntry(const Value& dictionary, const std::function<void(const Value& key, const Value& value)>& fn);

}  // namespace bossclips
