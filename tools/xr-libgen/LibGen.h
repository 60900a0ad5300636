#pragma once
// The layout-library generator: a compact line-based description in, the
// library XML out. The description format is documented in
// docs/formats.md.

#include <string>
#include <string_view>

namespace libgen {

// The XML for a description; empty with *error ("line N: why") when the
// description is malformed.
std::string generate(std::string_view description, std::string* error = nullptr);

// A description of a large synthetic library: `symbols` clip symbols, each
// with `children` children (placing `children` shared bitmaps) and a
// timeline of `keyframesPerChild` tweened keyframes per child (benchmarks).
std::string syntheticDescription(int symbols, int children, int keyframesPerChild);

// Escapes text for an XML attribute value.
std::string escapeAttribute(std::string_view text);

}  // namespace libgen
