/*
 * Turns an HTML or plain-text document into a WebPage, and resolves link references against a base
 * URL. For HTML, libxml2 builds a tree, and PageBuilder walks it in document order, gathering text
 * into one open paragraph that block elements close and append to the page. Links are recorded as
 * byte spans while the text grows, so text, pending space and link start have to change in step.
 * Each href passes through resolveUrl, which splits both URLs, merges their parts and joins and
 * escapes the result. Plain text skips the tree and is cut at its line feeds.
 */
#include "platform/views/WebPage.h"

#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace views {

namespace {

// ---- URL references ---------------------------------------------------------------------------

struct UrlParts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Cuts the parts off in a fixed order: scheme, fragment, query, authority, and what is left is the
// path. The fragment goes before the query because a "?" after "#" belongs to the fragment:
// "/a#b?c" has the fragment "b?c" and no query.
UrlParts splitUrl(std::string_view s) {
    UrlParts p;
    size_t i = 0;
    while (i < s.size() && isSchemeChar(s[i], i == 0)) ++i;
    // The scan stops at the first character a scheme cannot hold, so a colon further on does not
    // count: "a/b:c" stops at "/" and is read as a path.
    if (i > 0 && i < s.size() && s[i] == ':') {
        p.hasScheme = true;
        p.scheme.assign(s.substr(0, i));
        std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        s.remove_prefix(i + 1);
    }
    if (const size_t hash = s.find('#'); hash != std::string_view::npos) {
        p.hasFragment = true;
        p.fragment.assign(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (const size_t q = s.find('?'); q != std::string_view::npos) {
        p.hasQuery = true;
        p.query.assign(s.substr(q + 1));
        s = s.substr(0, q);
    }
    if (s.substr(0, 2) == "//") {
        p.hasAuthority = true;
        const size_t end = s.find('/', 2);
        p.authority.assign(s.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    }
    p.path.assign(s);
    return p;
}

// Consumes the input from the front and moves finished segments to the output, each with its
// leading slash. "/a/b/../c" builds "/a/b", then "/../" cuts that back to "/a", and "/c" follows,
// giving "/a/c".
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            // Two of the three characters go, so the second slash stays to begin the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment together with its slash. With nothing left to drop the output
            // stays empty, so "/../x" becomes "/x" and cannot climb above the root.
            const size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts past a leading slash, otherwise the segment would be empty and the
            // loop would never advance.
            const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            const std::string_view segment = in.substr(0, next);
            out.append(segment);
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

// Bytes a URL cannot hold as they are: controls, blanks, non-ASCII and the
// few that delimit URLs in text, percent-encoded.
std::string encodeUnsafe(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // "%" is not in the list, so escapes already in the URL are not encoded twice. A blank
        // becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
            c == '|' || c == '\\' || c == '^') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string joinUrl(const UrlParts& p) {
    std::string out = p.scheme + ":";
    if (p.hasAuthority) out += "//" + p.authority;
    out += p.path;
    if (p.hasQuery) out += "?" + p.query;
    if (p.hasFragment) out += "#" + p.fragment;
    return out;
}

// HTML's attribute values lose their leading and trailing blanks, and tabs
// and line breaks anywhere.
std::string cleanReference(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    std::string out;
    for (char c : s)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// ---- HTML -------------------------------------------------------------------------------------

enum class Kind { Inline, Block, Skip, Cell, LineBreak, Title };

// Sorts elements by their effect on the text. Names are compared exactly, which suits libxml2's
// HTML parser as it lower-cases them. A name in none of the lists counts as Inline, so the text of
// unknown elements is kept, and "head" is entered so that its title is found.
Kind kindOf(const char* name) {
    static constexpr std::array<const char*, 27> skipped = {
        "script", "style",  "template", "form",  "input", "button", "select",   "textarea", "option",
        "img",    "iframe", "frame",    "frameset", "object", "embed", "applet", "svg",     "math",
        "canvas", "video",  "audio",    "picture",  "map",    "area",  "noembed", "noframes", "datalist"};
    static constexpr std::array<const char*, 38> blocks = {
        "address", "article", "aside", "blockquote", "body", "center", "dd", "details", "dir", "div",
        "dl", "dt", "fieldset", "figcaption", "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6",
        "header", "hr", "html", "legend", "li", "main", "menu", "nav", "ol", "p", "pre", "section",
        "summary", "table", "tr", "ul"};
    auto in = [name](const auto& list) {
        return std::any_of(list.begin(), list.end(), [name](const char* n) { return std::strcmp(n, name) == 0; });
    };
    if (in(skipped)) return Kind::Skip;
    if (in(blocks)) return Kind::Block;
    if (!std::strcmp(name, "td") || !std::strcmp(name, "th")) return Kind::Cell;
    if (!std::strcmp(name, "br")) return Kind::LineBreak;
    if (!std::strcmp(name, "title")) return Kind::Title;
    return Kind::Inline;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A run of blanks is only remembered, and is written as one space when another character follows.
// Leading and trailing blanks therefore vanish: " a \n b " gives "a b".
std::string collapsed(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (isBlank(c)) {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// Holds one open paragraph, current_, which flush() closes. enter() runs before a node's children
// and leave() after them; the state for headings, preformatted text and links is tied to the node
// that opened it, and ends when that same node is left.
class PageBuilder {
public:
    // Keeps a reference to the base URL, so the string must outlive the builder.
    PageBuilder(const std::string& base) : base_(base) {}

    // Goes depth first through the parent and sibling pointers instead of recursing, so deeply
    // nested markup does not use up the stack. leave() is called for a node even when enter()
    // refused its children.
    void walk(xmlNode* root) {
        xmlNode* node = root;
        while (node) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            while (node) {
                leave(node);
                // Checked before the sibling step, so the walk never goes beyond the root's own
                // subtree.
                if (node == root) return finish();
                if (node->next) {
                    node = node->next;
                    break;
                }
                node = node->parent;
            }
        }
        finish();
    }

    // Moves the page out, so it is called once, after walk().
    WebPage take() { return std::move(page_); }

private:
    static const char* nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

    // Whether to go into the node's children.
    bool enter(xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // libxml2 lets bytes through that are not UTF-8 when the page
            // says it is; they read as U+FFFD.
            if (node->content) text(fromUtf16(toUtf16(reinterpret_cast<const char*>(node->content))).c_str());
            return false;
        }
        // The document node is the walk's root and must be entered; comments, doctypes and other
        // non-element nodes are passed over.
        if (node->type != XML_ELEMENT_NODE || !node->name) return node->type == XML_DOCUMENT_NODE ||
                                                                   node->type == XML_HTML_DOCUMENT_NODE;
        const char* name = nameOf(node);
        switch (kindOf(name)) {
        case Kind::Skip:
            return false;
        case Kind::Title:
            // The first title with text wins. xmlNodeGetContent returns an allocated copy, which
            // has to be freed here.
            if (page_.title.empty()) {
                xmlChar* content = xmlNodeGetContent(node);
                if (content) page_.title = collapsed(fromUtf16(toUtf16(reinterpret_cast<const char*>(content))));
                xmlFree(content);
            }
            return false;
        case Kind::LineBreak:
            // A break at the very start of a paragraph adds nothing. The pending space is dropped
            // too, so "a <br> b" reads "a", a line feed, then "b".
            if (!current_.text.empty()) current_.text += '\n';
            space_ = false;
            return false;
        case Kind::Cell:
            // Table cells share their row's paragraph, so a space is left pending between them:
            // cells "a" and "b" read "a b".
            space_ = !atLineStart();
            return true;
        case Kind::Block:
            // Text gathered before this element becomes its own paragraph before the element's own
            // state is set.
            flush();
            // Matches "h1" to "h6" but not "hr" or "header". The outermost heading holds until it
            // is left, so blocks nested inside it keep its rank.
            if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !name[2] && !headingNode_) {
                headingNode_ = node;
                heading_ = name[1] - '0';
            } else if (!std::strcmp(name, "pre") && !preNode_) {
                preNode_ = node;
            } else if (!std::strcmp(name, "li")) {
                current_.text = "\u2022 ";
            }
            return true;
        case Kind::Inline:
            // While a link is open, an inner "a" does not replace it.
            if (!std::strcmp(name, "a") && !linkNode_) startLink(node);
            return true;
        }
        return true;
    }

    void leave(xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE || !node->name) return;
        switch (kindOf(nameOf(node))) {
        case Kind::Block:
            endLink(node);
            // Must come before the two resets below: flush() reads heading_ and preNode_ to mark
            // the paragraph that ends here.
            flush();
            if (node == headingNode_) headingNode_ = nullptr, heading_ = 0;
            if (node == preNode_) preNode_ = nullptr;
            break;
        case Kind::Cell:
            space_ = !atLineStart();
            break;
        case Kind::Inline:
            endLink(node);
            break;
        default:
            break;
        }
    }

    // Places where a blank would be invisible. The bullet counts as one because it already ends in
    // a space.
    bool atLineStart() const { return current_.text.empty() || current_.text.back() == '\n' || bulletOnly(); }
    bool bulletOnly() const { return current_.text == "\u2022 "; }

    // Inside "pre" the characters are kept apart from carriage returns, so CR LF line ends become
    // LF. Elsewhere a blank merely sets space_, and the space is written with the next visible
    // character.
    void text(const char* s) {
        if (preNode_) {
            for (; *s; ++s)
                if (*s != '\r') current_.text += *s;
            return;
        }
        for (; *s; ++s) {
            if (isBlank(*s)) {
                if (!atLineStart()) space_ = true;
                continue;
            }
            if (space_) current_.text += ' ';
            space_ = false;
            current_.text += *s;
        }
    }

    // Opens a link if the resolved address has an accepted scheme. An unresolvable href gives an
    // empty URL, whose scheme is empty too, so it is refused by the same test and its text stays
    // plain.
    void startLink(xmlNode* node) {
        xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
        if (!href) return;
        const std::string url = resolveUrl(base_, cleanReference(reinterpret_cast<const char*>(href)));
        xmlFree(href);
        const std::string scheme = splitUrl(url).scheme;
        if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
        linkNode_ = node;
        linkUrl_ = url;
        // Taken before a pending space is written; addLink() steps over that space.
        linkStart_ = current_.text.size();
    }

    void endLink(xmlNode* node) {
        if (node != linkNode_) return;
        // Cleared so that the flush at the end of the paragraph does not add the same span again.
        linkNode_ = nullptr;
        addLink();
    }

    // Records the text written since linkStart_. For "see <a>here</a>" the link starts at 3, the
    // space after "see" is skipped, and the span is start 4, length 4. A link without text leaves
    // no span.
    void addLink() {
        size_t start = std::min(linkStart_, current_.text.size());
        if (start < current_.text.size() && current_.text[start] == ' ') ++start;
        if (start < current_.text.size())
            current_.links.push_back({start, current_.text.size() - start, linkUrl_});
    }

    // Closes the open paragraph. One that is empty or holds just a bullet is dropped, so nested
    // blocks leave no blank entries behind.
    void flush() {
        // A link that runs on past a paragraph's end goes on in the next.
        if (linkNode_) addLink();
        while (!current_.text.empty() && (current_.text.back() == '\n' || (preNode_ && current_.text.back() == ' ')))
            current_.text.pop_back();
        if (!current_.text.empty() && !bulletOnly()) {
            current_.heading = heading_;
            current_.preformatted = preNode_ != nullptr;
            for (auto& link : current_.links) link.length = std::min(link.length, current_.text.size() - link.start);
            std::erase_if(current_.links, [](const WebLink& l) { return l.length == 0; });
            page_.paragraphs.push_back(std::move(current_));
        }
        // Also puts the moved-from paragraph back into a known state. With linkStart_ at 0, a link
        // still open covers the next paragraph from its beginning.
        current_ = {};
        space_ = false;
        linkStart_ = 0;
    }

    void finish() { flush(); }

    const std::string& base_;
    WebPage page_;
    WebParagraph current_;
    bool space_ = false;
    xmlNode* headingNode_ = nullptr;
    int heading_ = 0;
    xmlNode* preNode_ = nullptr;
    xmlNode* linkNode_ = nullptr;
    std::string linkUrl_;
    // Byte offset into current_.text, meaningful while linkNode_ is set.
    size_t linkStart_ = 0;
};

}  // namespace

std::string resolveUrl(const std::string& base, const std::string& reference) {
    const UrlParts ref = splitUrl(reference);
    UrlParts out;
    if (ref.hasScheme) {
        out = ref;
        out.path = removeDotSegments(ref.path);
    } else {
        const UrlParts b = splitUrl(base);
        if (!b.hasScheme) return {};
        out.scheme = b.scheme;
        if (ref.hasAuthority) {
            out.hasAuthority = true;
            out.authority = ref.authority;
            out.path = removeDotSegments(ref.path);
            out.hasQuery = ref.hasQuery, out.query = ref.query;
        } else {
            out.hasAuthority = b.hasAuthority;
            out.authority = b.authority;
            if (ref.path.empty()) {
                // Without a path the reference names the base document itself, and the base's
                // query survives unless the reference brings its own.
                out.path = b.path;
                out.hasQuery = ref.hasQuery || b.hasQuery;
                out.query = ref.hasQuery ? ref.query : b.query;
            } else {
                if (ref.path[0] == '/') {
                    out.path = removeDotSegments(ref.path);
                } else {
                    std::string merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = "/" + ref.path;
                    } else {
                        const size_t slash = b.path.rfind('/');
                        // Everything after the base path's last slash is replaced: "/a/b" and "c"
                        // merge to "/a/c".
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + ref.path;
                    }
                    out.path = removeDotSegments(merged);
                }
                out.hasQuery = ref.hasQuery, out.query = ref.query;
            }
        }
        // The base's fragment is never carried over.
        out.hasFragment = ref.hasFragment, out.fragment = ref.fragment;
    }
    // Escaped before parsing, so a reference with blanks or non-ASCII letters is judged in its
    // encoded form.
    const std::string text = encodeUnsafe(joinUrl(out));
    return Url::parse(text).isValid() ? text : std::string();
}

WebPage readHtmlPage(std::string_view html, const std::string& baseUrl, const std::string& charset) {
    // A function-local static, so the parser is set up once even if several threads arrive
    // together.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    // libxml2 takes the length as an int; input beyond INT_MAX bytes is cut off.
    const int size = static_cast<int>(std::min<size_t>(html.size(), INT_MAX));
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;
    const char* encoding = charset.empty() ? "UTF-8" : charset.c_str();
    htmlDocPtr doc = htmlReadMemory(html.data(), size, nullptr, encoding, options);
    // A charset libxml2 does not know reads as UTF-8.
    if (!doc && !charset.empty()) doc = htmlReadMemory(html.data(), size, nullptr, "UTF-8", options);
    if (!doc) return {};
    PageBuilder builder(baseUrl);
    // The cast works because libxml2's document and node structures begin with the same fields.
    // Starting at the document covers several top-level nodes, which can occur as NOIMPLIED adds
    // no html or body around a fragment.
    builder.walk(reinterpret_cast<xmlNode*>(doc));
    // The builder has copied its strings out of the tree, so the page remains valid after this.
    xmlFreeDoc(doc);
    return builder.take();
}

WebPage readPlainTextPage(std::string_view text) {
    WebPage page;
    // Must stay alive through the loop, since rest and line are views into it.
    const std::string valid = fromUtf16(toUtf16(text));
    std::string_view rest = valid;
    while (!rest.empty()) {
        // Empty lines become empty paragraphs, but a final line feed adds none: "a\n\nb\n" gives
        // "a", "" and "b".
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        WebParagraph p;
        p.text.assign(line);
        p.preformatted = true;
        page.paragraphs.push_back(std::move(p));
    }
    return page;
}

}  // namespace views
