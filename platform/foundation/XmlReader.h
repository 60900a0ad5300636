#pragma once
// Event-driven XML reader over expat: element start with its attributes,
// text, element end, in document order.

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The attributes of one element as the parser hands them over: name and
// value pairs in document order (names are unique), valid only during the
// handler's call. Looking one up reads the parser's own text, no copies.
class XmlAttributes {
public:
    explicit XmlAttributes(const char* const* pairs) : pairs_(pairs) {}
    // The value of the attribute, or null when the element does not have it.
    const char* find(std::string_view name) const;
    size_t count() const;
    std::string_view nameAt(size_t index) const { return pairs_[2 * index]; }
    std::string_view valueAt(size_t index) const { return pairs_[2 * index + 1]; }
    // A dictionary of text in document order, as onStartElement receives it.
    Value dictionary() const;

private:
    const char* const* pairs_;
};

class XmlReader {
public:
    // Element name as written (prefixes kept), attributes as a dictionary of
    // text in document order.
    std::function<void(const std::string& name, const Value& attributes)> onStartElement;
    // Text between tags, entities resolved; adjacent pieces are delivered as
    // one call (whitespace between elements included).
    std::function<void(const std::string& text)> onCharacters;
    std::function<void(const std::string& name)> onEndElement;
    // Lighter forms of the element handlers for readers that look attributes
    // up by name: views valid during the call, no dictionary built. When
    // set, each is called instead of its form above.
    std::function<void(std::string_view name, const XmlAttributes& attributes)> onStartElementView;
    std::function<void(std::string_view name)> onEndElementView;

    XmlReader() = default;
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Reads a whole document. False with *error (domain kXmlErrorDomain,
    // the expat code, the line and column in the reason) on malformed XML,
    // or when a handler called abort(). External entities are never loaded.
    bool parse(std::string_view data, Error* error = nullptr);

    // Stops the parse from inside a handler; no further events arrive.
    void abort() { aborted_ = true; }

private:
    bool aborted_ = false;
    std::string pending_;
    friend struct XmlReaderCallbacks;
};
