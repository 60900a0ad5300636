#pragma once
// Interface files: a name stands for a builder that makes the file's
// top-level views in code for an owner, sets the owner's outlets and wires
// the actions. Loading returns the views and then sends awakeFromNib to
// every view made (each top-level view and all beneath it).
//
//     views::registerInterface("Panel", [](const ObjectPtr& owner) { ... return views; });
//     auto top = views::loadInterface("Panel", owner);

#include "platform/views/View.h"

#include <functional>
#include <string>
#include <vector>

namespace views {

using InterfaceBuilder = std::function<std::vector<ViewPtr>(const ObjectPtr& owner)>;

// Static registration; a later builder under the same name replaces the earlier.
bool registerInterface(const std::string& name, InterfaceBuilder builder);
bool hasInterface(const std::string& name);
// Empty (and logged) for an unknown name.
std::vector<ViewPtr> loadInterface(const std::string& name, const ObjectPtr& owner);

}  // namespace views
