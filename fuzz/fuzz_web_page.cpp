// Pages the web view reads from the game's server: any bytes read as HTML
// (or as plain text) give paragraphs of valid UTF-8 whose links lie inside
// their text and lead to http, https or mailto addresses; the view lays the
// page out and draws it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Text.h"
#include "platform/views/WebView.h"

namespace {

bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

void check(const views::WebPage& page) {
    for (const auto& p : page.paragraphs) {
        if (!validUtf8(p.text)) __builtin_trap();
        for (const auto& link : p.links) {
            if (link.length == 0 || link.start + link.length > p.text.size()) __builtin_trap();
            if (link.url.rfind("http:", 0) != 0 && link.url.rfind("https:", 0) != 0 && link.url.rfind("mailto:", 0) != 0)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool fonts = gfx::loadFonts(gfx::defaultFontsDirectory());
    (void)fonts;
    if (size > 16384) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(views::readHtmlPage(bytes, "https://game.test/news/index.html"));
    check(views::readPlainTextPage(bytes));
    // Laid out and drawn in a small view: only what is visible is drawn.
    static const auto view = [] {
        auto v = make<views::WebView>();
        v->setFrame({0, 0, 120, 90});
        return v;
    }();
    view->loadHTMLString(bytes, "https://game.test/");
    (void)view->contents(1);
    return 0;
}
