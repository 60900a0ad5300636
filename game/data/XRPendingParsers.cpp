#include "game/data/XRPendingParsers.h"

#include <algorithm>
#include <array>

namespace XRPendingParsers {

namespace {

// Sorted within each feature; looked up through a sorted copy.
constexpr std::string_view kPending[] = {
    // Settings, quick tips and FAQ view data
    "getFAQData:", "getQuickTipsData:", "getSettings:",
};

const std::array<std::string_view, std::size(kPending)>& sorted() {
    static const auto table = [] {
        std::array<std::string_view, std::size(kPending)> t;
        std::copy(std::begin(kPending), std::end(kPending), t.begin());
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

}  // namespace

std::span<const std::string_view> names() { return kPending; }

bool isPending(std::string_view parser) {
    const auto& t = sorted();
    return std::binary_search(t.begin(), t.end(), parser);
}

}  // namespace XRPendingParsers
