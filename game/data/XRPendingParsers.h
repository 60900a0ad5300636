#pragma once
// Parsers that the parser table names but that later features still have to
// build. A pending parser answers its input unchanged, and a pending
// identifier chooser answers nothing (the reply then gives no main entry);
// the factory logs each name once. Each feature removes its names as it
// builds them; once the list is empty, a row whose parser is missing makes
// the dispatch fail, as for any other missing parser.

#include <span>
#include <string_view>

namespace XRPendingParsers {

std::span<const std::string_view> names();
bool isPending(std::string_view parser);

}  // namespace XRPendingParsers
