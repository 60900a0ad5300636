#include "game/data/XRPendingParsers.h"

#include <algorithm>
#include <vector>

namespace XRPendingParsers {

namespace {

// Sorted within each feature; looked up through a sorted copy. Every parser
// the table names is built now; a feature that leaves one for later lists it
// here under its feature's name.
const std::vector<std::string_view>& pending() {
    static const std::vector<std::string_view> list = {};
    return list;
}

const std::vector<std::string_view>& sorted() {
    static const auto table = [] {
        auto t = pending();
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

}  // namespace

std::span<const std::string_view> names() { return pending(); }

bool isPending(std::string_view parser) {
    const auto& t = sorted();
    return std::binary_search(t.begin(), t.end(), parser);
}

}  // namespace XRPendingParsers
