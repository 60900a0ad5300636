/*
 * Shows a page as a scrolling column of text with links that can be tapped. An address, from the
 * caller or from a tapped link, is first put to the delegate, then fetched; the reply is checked,
 * read into page_ and laid out into placed_. Drawing and hit testing both work from placed_, whose
 * entries match page_.paragraphs by index, so a new page must be followed by layout(). Positions
 * in placed_ are in content coordinates, and scroll_ is applied when drawing or looking up a
 * touch.
 */
#include "platform/views/WebView.h"

#include "platform/graphics/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/views/Controls.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <limits>

namespace views {

namespace {

constexpr float kMargin = 12;
constexpr float kParagraphGap = 8;
constexpr float kBodySize = 15;
// How far a touch may stray on either axis and still count as a tap.
constexpr float kDragSlop = 10;
constexpr double kLoadTimeout = 60;
constexpr gfx::Color4B kTextColor{32, 32, 32, 255};
constexpr gfx::Color4B kLinkColor{26, 95, 208, 255};

// Used for both measuring and drawing, so that the laid-out heights and link boxes fit the text on
// screen.
gfx::TextStyle styleFor(const WebParagraph& p) {
    // Indexed by heading rank, with body text at 0: rank 2 gives 20. The clamp below keeps other
    // ranks inside the table.
    static constexpr float headingSizes[] = {kBodySize, 24, 20, 18, 16, 15, 14};
    gfx::TextStyle style;
    style.fontSize = headingSizes[std::clamp(p.heading, 0, 6)];
    style.bold = p.heading > 0;
    style.color = kTextColor;
    if (p.preformatted) style.fontFamily = "DejaVu Sans Mono";
    for (const WebLink& link : p.links) {
        gfx::TextRun run;
        run.start = link.start;
        run.length = link.length;
        run.hasColor = true;
        run.color = kLinkColor;
        run.underline = true;
        style.runs.push_back(run);
    }
    return style;
}

std::string lowerTrimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "text/html; charset=UTF-8" -> ("text/html", "UTF-8").
std::pair<std::string, std::string> splitContentType(const std::string& header) {
    const size_t semi = header.find(';');
    std::string mime = lowerTrimmed(std::string_view(header).substr(0, semi));
    std::string charset;
    for (size_t at = semi; at != std::string::npos;) {
        const size_t next = header.find(';', at + 1);
        // The text between this semicolon and the next, or up to the end of the header.
        const std::string param(std::string_view(header).substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        const size_t eq = param.find('=');
        if (eq != std::string::npos && lowerTrimmed(std::string_view(param).substr(0, eq)) == "charset") {
            charset = lowerTrimmed(std::string_view(param).substr(eq + 1));
            std::erase(charset, '"');
        }
        at = next;
    }
    return {mime, charset};
}

}  // namespace

WebView::WebView() { setBackgroundColor(Color::white()); }

WebView::~WebView() {
    // A request_ of 0 means that nothing is loading.
    if (request_) net::HttpClient::shared().cancel(request_);
}

void WebView::loadURL(const std::string& url) {
    // Holds a strong reference, since the delegate may let go of the view during the call.
    auto keep = sharedSelfAs<WebView>();
    if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequest(*this, url, kNavigationOther)) return;
    start(url);
}

void WebView::start(const std::string& url) {
    // The running request is cancelled first, as request_ has room for one.
    stopLoading();
    url_ = url;
    net::Request request;
    request.url = url;
    request.timeout = kLoadTimeout;
    request.maxResponseBytes = kMaxPageBytes;
    request.headers = {{"Accept", "text/html, text/plain"}};
    // A weak pointer, so a request under way does not keep the view alive. The URL is captured by
    // value to serve as the base for the page's links.
    std::weak_ptr<WebView> weak = sharedSelfAs<WebView>();
    request_ = net::HttpClient::shared().send(std::move(request), [weak, url](const net::Result& result) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the reply is handled: a delegate told of the result may start another
        // load, and its request number must not be wiped.
        self->request_ = 0;
        const auto type = result.response.header("Content-Type");
        self->received(url, result.ok(), result.response.status, type.value_or(""),
                       std::string(result.response.text()), result.error.value_or(Error()));
    });
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
}

// Tests run from the outside in: transport failure, then a status outside 200 to 299, then the
// content type. A missing type is an error, not a guess at HTML.
void WebView::received(const std::string& url, bool ok, int status, const std::string& contentType, std::string body,
                       const Error& error) {
    if (!ok) return failed(error);
    if (status < 200 || status > 299)
        return failed(Error(kWebViewErrorDomain, kWebViewErrorStatus, "The page could not be loaded.",
                            "status " + std::to_string(status)));
    const auto [mime, charset] = splitContentType(contentType);
    if (mime == "text/html") return show(readHtmlPage(body, url, charset));
    if (mime == "text/plain") return show(readPlainTextPage(body));
    failed(Error(kWebViewErrorDomain, kWebViewErrorContentType, "The page cannot be shown.",
                 mime.empty() ? "no content type" : mime));
}

// Does not ask the delegate or announce a start; it hears of the finished load through show().
void WebView::loadHTMLString(std::string_view html, const std::string& baseUrl) {
    auto keep = sharedSelfAs<WebView>();
    stopLoading();
    url_ = baseUrl;
    show(readHtmlPage(html, baseUrl));
}

void WebView::stopLoading() {
    if (!request_) return;
    net::HttpClient::shared().cancel(request_);
    request_ = 0;
}

void WebView::show(WebPage page) {
    page_ = std::move(page);
    // Reset before layout(), which ends by applying scroll_ to the new content height.
    scroll_ = 0;
    layout();
    // Comes last, so the delegate finds the new page already laid out.
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

// Leaves page_ and placed_ alone, so the page shown before stays on screen.
void WebView::failed(const Error& error) {
    auto keep = sharedSelfAs<WebView>();
    if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
}

// Stacks the paragraphs from the top margin down and works out where each link can be touched. A
// frame no wider than its two margins leaves nothing placed and a content height of 0.
void WebView::layout() {
    placed_.clear();
    const float width = frame().size.width - 2 * kMargin;
    float y = kMargin;
    if (width > 0) {
        placed_.reserve(page_.paragraphs.size());
        for (const WebParagraph& p : page_.paragraphs) {
            const gfx::TextStyle style = styleFor(p);
            Placed placed;
            placed.y = y;
            const gfx::TextSize size =
                gfx::measureTextWithin(p.text, style, width, std::numeric_limits<double>::infinity());
            // An empty paragraph still takes up a line: 15 * 1.2 = 18 for body text.
            placed.height = p.text.empty() ? style.fontSize * 1.2f : static_cast<float>(size.height);
            for (size_t i = 0; i < p.links.size(); ++i) {
                const WebLink& link = p.links[i];
                const gfx::CaretBox a = gfx::caretBox(p.text, style, width, link.start);
                const gfx::CaretBox b = gfx::caretBox(p.text, style, width, link.start + link.length);
                auto add = [&](double x0, double top, double x1, double height) {
                    if (x1 - x0 <= 0 || height <= 0) return;
                    placed.linkRects.push_back(Rect(static_cast<float>(kMargin + x0), static_cast<float>(y + top),
                                                    static_cast<float>(x1 - x0), static_cast<float>(height)));
                    // Maps the box back to its link, since a link that wraps has more than one
                    // box.
                    placed.linkOf.push_back(i);
                };
                // Caret boxes at the same height mean the link fits on one line. Otherwise it gets
                // the rest of its first line, the full lines between, and the start of its last
                // line. When the two lines adjoin, the middle box has no height and add() drops
                // it.
                if (std::fabs(a.y - b.y) < 0.5) {
                    add(a.x, a.y, b.x, a.height);
                } else {
                    add(a.x, a.y, width, a.height);
                    add(0, a.y + a.height, width, b.y - (a.y + a.height));
                    add(0, b.y, b.x, b.height);
                }
            }
            y += placed.height + kParagraphGap;
            placed_.push_back(std::move(placed));
        }
    }
    // The gap after the last paragraph is exchanged for the bottom margin. Two paragraphs 18 high
    // leave y at 64, so the height is 64 - 8 + 12 = 68.
    contentHeight_ = placed_.empty() ? 0 : y - kParagraphGap + kMargin;
    // Clamps the offset again, as the content may have become shorter. It returns early if nothing
    // changes, hence the separate redraw request below.
    setScrollOffset(scroll_);
    setNeedsDisplay();
}

void WebView::setScrollOffset(float y) {
    // Content 500 high in a frame of 300 scrolls up to 200; content that fits does not scroll.
    const float most = std::max(0.f, contentHeight_ - frame().size.height);
    const float clamped = std::clamp(y, 0.f, most);
    if (clamped == scroll_) return;
    scroll_ = clamped;
    setNeedsDisplay();
}

// Gives the address under a point in view coordinates, or an empty string. Paragraphs are ruled
// out by height before their link boxes are tried.
std::string WebView::linkAt(Point point) const {
    const float y = point.y + scroll_;
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& placed = placed_[i];
        if (y < placed.y || y > placed.y + placed.height) continue;
        for (size_t r = 0; r < placed.linkRects.size(); ++r)
            if (placed.linkRects[r].containsPoint(Point(point.x, y)))
                return page_.paragraphs[i].links[placed.linkOf[r]].url;
    }
    return {};
}

void WebView::draw(cairo_t* cr, Size size) {
    const float width = size.width - 2 * kMargin;
    if (width <= 0) return;
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& placed = placed_[i];
        const float top = placed.y - scroll_;
        if (top + placed.height < 0) continue;
        // Paragraphs are placed in rising order, so once one starts below the view the rest do
        // too.
        if (top > size.height) break;
        const WebParagraph& p = page_.paragraphs[i];
        drawText(cr, p.text, styleFor(p), {kMargin, top, width, placed.height + 1}, size);
    }
}

void WebView::touchBegan(Point point, double) {
    tracking_ = true;
    dragging_ = false;
    touchStart_ = point;
    touchScroll_ = scroll_;
}

void WebView::touchMoved(Point point, double) {
    if (!tracking_) return;
    const float dy = point.y - touchStart_.y;
    // Once a drag has begun this test is skipped, so moving back to the starting point does not
    // turn it into a tap.
    if (!dragging_ && std::fabs(dy) <= kDragSlop && std::fabs(point.x - touchStart_.x) <= kDragSlop) return;
    dragging_ = true;
    // Measured from where the touch began, not from the last move: starting at 200 with offset 50,
    // a move to 170 gives 50 + 30 = 80.
    setScrollOffset(touchScroll_ - dy);
}

void WebView::touchEnded(Point point, double) {
    // Read before the flags are cleared; they are cleared before tapped(), which may call the
    // delegate.
    const bool tap = tracking_ && !dragging_;
    tracking_ = dragging_ = false;
    if (tap) tapped(point);
}

void WebView::touchCancelled() { tracking_ = dragging_ = false; }

void WebView::tapped(Point point) {
    // A copy, so the address stays valid even if the delegate replaces the page while deciding.
    const std::string url = linkAt(point);
    if (url.empty()) return;
    auto keep = sharedSelfAs<WebView>();
    if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequest(*this, url, kNavigationLinkClicked)) return;
    start(url);
}

}  // namespace views
