// Cutting a text to a width: measured on one line with the platform's text
// layout, cut between characters (never inside a multi-byte one).
#include <cmath>
#include <string>
#include <vector>

#include "framework/ui/util/KTConstants.h"
#include "platform/graphics/Text.h"

namespace {

// Byte offsets where each character starts, plus the end of the text. A
// byte that does not start a well-formed UTF-8 sequence counts as one
// character, so malformed text is still cut somewhere sensible.
std::vector<size_t> characterStarts(const std::string& s) {
    std::vector<size_t> starts;
    starts.reserve(s.size() + 1);
    size_t i = 0;
    while (i < s.size()) {
        starts.push_back(i);
        const auto lead = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        if (lead >= 0xF0 && lead <= 0xF4) len = 4;
        else if (lead >= 0xE0) len = lead <= 0xEF ? 3 : 1;
        else if (lead >= 0xC2) len = 2;
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                for (size_t k = 1; k < len; ++k) {
                    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                        len = 1;
                        break;
                    }
                }
            }
        }
        i += len;
    }
    starts.push_back(s.size());
    return starts;
}

}  // namespace

Value KTStrings::truncateStringForWidthWithFont(const Value& text, float width, const gfx::TextStyle& font) {
    if (!text.isText()) return Value();
    const std::string full = text.stringValue();
    if (full.empty()) return text;

    // Widths are those of the text laid out on one line.
    gfx::TextStyle style = font;
    style.maxWidth = 0;
    auto widthOf = [&style](const std::string& s) {
        return s.empty() ? 0.0 : gfx::measureSingleLine(s, style).width;
    };

    static const std::string kEllipsis = "...";
    const double avail = static_cast<double>(width) - widthOf(kEllipsis);
    if (!(avail > 0)) return Value(std::string());

    const double fullWidth = widthOf(full);
    if (fullWidth <= avail) return text;

    const std::vector<size_t> starts = characterStarts(full);
    const size_t length = starts.size() - 1;
    // A first guess in proportion to the widths, then two characters at a
    // time off the end until it fits.
    size_t keep = static_cast<size_t>(std::floor(avail / fullWidth * static_cast<double>(length)));
    if (keep > length) keep = length;
    std::string cut = full.substr(0, starts[keep]);
    while (widthOf(cut) > avail) {
        if (keep < 3) return Value(std::string());
        keep -= 2;
        cut.resize(starts[keep]);
    }
    return Value(cut + kEllipsis);
}
