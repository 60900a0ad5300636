#pragma once
// The top bar's widgets (stat buttons and counters, see XRWidgets.h) and
// reading a text child back.

#include <cstdint>
#include <memory>
#include <string>

#include "game/shell/XRWidgets.h"

// Reads a text child back (a label or the stand-in label of a layout).
namespace shell {
std::string labelText(const sg::NodePtr& node);
}  // namespace shell

