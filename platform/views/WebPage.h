#pragma once
// The web view's page reader: an HTML or plain-text document becomes a list
// of paragraphs of UTF-8 text, each with the spans that link somewhere.
// Nothing of the page runs: scripts, styles, forms, frames, images and other
// embedded content are left out, and a link is kept only when it leads to
// an http, https or mailto address (resolved against the page's URL);
// any other link ("javascript:", "file:", ...) reads as plain text.
//
//     views::WebPage page = views::readHtmlPage(body, "https://game.test/news/");
//     for (auto& p : page.paragraphs) ... p.text, p.heading, p.links

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace views {

struct WebLink {
    size_t start = 0;   // byte offset into the paragraph's text
    size_t length = 0;  // bytes
    std::string url;    // absolute
    bool operator==(const WebLink&) const = default;
};

struct WebParagraph {
    std::string text;
    // 1 to 6 for a heading of that rank, 0 for body text.
    int heading = 0;
    // Preformatted: its spaces and line breaks are kept as they are.
    bool preformatted = false;
    std::vector<WebLink> links;
};

struct WebPage {
    std::string title;
    std::vector<WebParagraph> paragraphs;
};

// HTML through libxml2's forgiving HTML reader: any bytes give a page (an
// empty one at worst). `charset` is the reply's (empty: UTF-8). Whitespace
// collapses as a browser collapses it; block elements and <br> start new
// paragraphs (a <br> inside one starts a new line).
WebPage readHtmlPage(std::string_view html, const std::string& baseUrl, const std::string& charset = {});
// Plain text: one paragraph per line, kept as it is; bytes that are not
// UTF-8 become U+FFFD.
WebPage readPlainTextPage(std::string_view text);

// The absolute URL a reference stands for beside `base` (the common
// resolution of relative references: scheme-relative, absolute and relative
// paths with "." and ".." removed, query-only and fragment-only). Empty when
// neither gives an absolute URL.
std::string resolveUrl(const std::string& base, const std::string& reference);

}  // namespace views
