#pragma once
// What the home, reputation and chat-panel clips share: the hero screens'
// clip chores, and the few label chores they add (alignment, colour, the
// label behind a node).

#include <memory>
#include <string>

#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRHeroSupport.h"

class KTLayerBase;

namespace home {

using heroes::clipOf;
using heroes::format;
using heroes::listen;
using heroes::loadImage;
using heroes::number;
using heroes::setGrey;
using heroes::setShown;
using heroes::setText;
using heroes::text;
using heroes::textOf;

// The label a node is, or null.
inline std::shared_ptr<KTLabel> labelOf(const sg::NodePtr& node) { return std::dynamic_pointer_cast<KTLabel>(node); }
// Text set to the top of its box.
void alignTop(const sg::NodePtr& label);
void setLabelColor(const sg::NodePtr& label, sg::Color3B colour);
// A value present and not the null marker.
inline bool present(const Value& v) { return !v.isNil(); }
// A ratio clamped to 0..1; a quotient that is no number counts as 0.
float clampedRatio(double numerator, double denominator);

// The shell calls of a screen; each does nothing without a shell.
void sound(KTLayerBase* screen, const std::string& name);
void askScene(KTLayerBase* screen, const std::string& identifier, const Value& params = Value());

}  // namespace home
