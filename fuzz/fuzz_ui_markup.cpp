// Text markup from downloaded libraries and replies: any text parses to
// tag-free text with runs inside it, measures and draws, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/ui/text/KTText.h"
#include "platform/graphics/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool fonts = gfx::loadFonts(gfx::defaultFontsDirectory());
    (void)fonts;
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto record = KTFontProperties::defaultFontPropertiesForFont("DejaVu Sans");
    record->fontSize = 12;
    const KTText out = KTText(text).processAttributesIfApplicable(*record);
    if (out.length() > text.size()) __builtin_trap();
    if (out.isAttributed())
        for (const auto& run : out.attributed()->runs())
            if (run.range.location + run.range.length > out.length()) __builtin_trap();
    (void)out.multiLineSizeWithWidth(record->renderFont(), 100);
    (void)out.drawWithSize({64, 32}, *record, 64, 32);
    return 0;
}
