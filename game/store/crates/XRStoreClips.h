#pragma once
// Small clip helpers of the store screens: children by path, label texts and
// colours, tap listeners that replace an earlier one of the same handler,
// frame indices of labels.

#include <memory>
#include <string>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Geometry.h"

namespace storeclips {

inline std::shared_ptr<KTMovieClip> clipOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTMovieClip>(node); }
// The clip at a "a|b" path below the root, or null.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path);
// Writes a label's text (a label, a label wrapper or a layout's stand-in).
void setText(const sg::NodePtr& node, const std::string& text);
void setTextAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path, const std::string& text);
// The label's text colour (a label or a wrapper's "txt"); nothing for others.
void setTextColor(const sg::NodePtr& node, sg::Color3B color);
void show(const sg::NodePtr& node, bool on);
// ON_CLICK to the target's handler with the parameters, replacing the same
// handler's earlier listener.
void listen(const std::shared_ptr<KTMovieClip>& clip, const ObjectPtr& target, const char* handler,
            const Value& params = Value());
void unlisten(const std::shared_ptr<KTMovieClip>& clip, const Object* target, const char* handler);
// The label's frame index, -1 when the clip's timeline lacks it.
int labelIndex(const KTMovieClip& clip, const std::string& label);
// Loads an image file into a holder through the screen (nothing without either).
void loadImage(const ObjectPtr& screen, const std::shared_ptr<KTMovieClip>& holder, const Value& file, bool preserve);

}  // namespace storeclips
