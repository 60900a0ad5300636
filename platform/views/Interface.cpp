/*
 * Keeps a table from interface names to builders; loading runs the matching builder for an owner
 * and then wakes the views it returned, parents before children.
 */
#include "platform/views/Interface.h"

#include "platform/foundation/Log.h"

#include <map>

namespace views {

namespace {
std::map<std::string, InterfaceBuilder>& builders() {
    static std::map<std::string, InterfaceBuilder> table;
    return table;
}

void awake(View& view) {
    view.awakeFromNib();
    // The list is copied because awakeFromNib may add or remove subviews.
    for (const auto& child : std::vector<ViewPtr>(view.subviews())) awake(*child);
}
}  // namespace

bool registerInterface(const std::string& name, InterfaceBuilder builder) {
    builders()[name] = std::move(builder);
    return true;
}

bool hasInterface(const std::string& name) { return builders().count(name) > 0; }

std::vector<ViewPtr> loadInterface(const std::string& name, const ObjectPtr& owner) {
    auto it = builders().find(name);
    if (it == builders().end()) {
        XR_LOG_ERROR("views: no interface file %@", name);
        return {};
    }
    std::vector<ViewPtr> top = it->second(owner);
    // Waking starts once the builder has returned, and null entries are skipped.
    for (const auto& view : top)
        if (view) awake(*view);
    return top;
}

}  // namespace views
