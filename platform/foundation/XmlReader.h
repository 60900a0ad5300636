#pragma once
// Event-driven XML reader over expat: element start with its attributes,
// text, element end, in document order.

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class XmlReader {
public:
    // Element name as written (prefixes kept), attributes as a dictionary of
    // text in document order.
    std::function<void(const std::string& name, const Value& attributes)> onStartElement;
    // Text between tags, entities resolved; adjacent pieces are delivered as
    // one call (whitespace between elements included).
    std::function<void(const std::string& text)> onCharacters;
    std::function<void(const std::string& name)> onEndElement;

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
