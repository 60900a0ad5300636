/*
 * Drives expat over a whole document and turns its C callbacks into calls of the reader's
 * handlers. parse() creates the parser and registers the static callbacks, which reach the reader
 * through a Context. Text collects in pending_ and goes out just before the next element start or
 * end, which keeps events in document order. abort() only sets a flag; the callbacks test it after
 * running handlers and then stop expat, and parse() reads it again to choose the error.
 */
#include "platform/foundation/XmlReader.h"

#include <expat.h>

#include <climits>
#include <memory>

const char* XmlAttributes::find(std::string_view name) const {
    if (!pairs_ || name.empty()) return nullptr;
    const char* const wanted = name.data();
    const size_t n = name.size();
    for (const char* const* p = pairs_; p[0] && p[1]; p += 2) {
        // Names are short and mostly differ in their first byte; the loop
        // stops at the stored name's end, since the wanted one has no NUL.
        const char* stored = p[0];
        size_t i = 0;
        while (i < n && stored[i] == wanted[i]) ++i;
        // All n bytes matched, but the stored name may be longer: "id" against "idx" ends with i =
        // 2 and finds 'x' there, so it is no match.
        if (i == n && stored[n] == '\0') return p[1];
    }
    return nullptr;
}

size_t XmlAttributes::count() const {
    size_t n = 0;
    while (pairs_ && pairs_[2 * n] && pairs_[2 * n + 1]) ++n;
    return n;
}

Value XmlAttributes::dictionary() const {
    auto dict = std::make_shared<OrderedDictionary>();
    const size_t n = count();
    dict->reserve(n);
    for (size_t i = 0; i < n; ++i) dict->setObjectForKey(Value(pairs_[2 * i]), Value(pairs_[2 * i + 1]));
    return Value(std::move(dict));
}

struct XmlReaderCallbacks {
    struct Context {
        XmlReader* reader;
        XML_Parser parser;
    };

    static bool stopIfAborted(Context* c) {
        if (!c->reader->aborted_) return false;
        // XML_FALSE makes the stop final: the running XML_Parse returns an error and cannot be
        // resumed.
        XML_StopParser(c->parser, XML_FALSE);
        return true;
    }

    static void flush(Context* c) {
        if (c->reader->pending_.empty()) return;
        std::string text;
        // Emptied before the handler runs, so the same text cannot be delivered twice.
        text.swap(c->reader->pending_);
        if (c->reader->onCharacters) c->reader->onCharacters(text);
    }

    static void start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* c = static_cast<Context*>(data);
        // Expat may still make a few callbacks after XML_StopParser, for instance the end of an
        // empty element; this drops them.
        if (c->reader->aborted_) return;
        flush(c);
        if (stopIfAborted(c)) return;
        if (c->reader->onStartElementView) c->reader->onStartElementView(name, XmlAttributes(attrs));
        else if (c->reader->onStartElement) c->reader->onStartElement(name, XmlAttributes(attrs).dictionary());
        else return;
        stopIfAborted(c);
    }

    static void end(void* data, const XML_Char* name) {
        auto* c = static_cast<Context*>(data);
        if (c->reader->aborted_) return;
        flush(c);
        if (stopIfAborted(c)) return;
        if (c->reader->onEndElementView) c->reader->onEndElementView(name);
        else if (c->reader->onEndElement) c->reader->onEndElement(name);
        stopIfAborted(c);
    }

    static void characters(void* data, const XML_Char* s, int len) {
        auto* c = static_cast<Context*>(data);
        if (c->reader->aborted_) return;
        // Expat can split one run of text, for instance around an entity, and s has no terminating
        // NUL, so exactly len bytes join what is already waiting.
        c->reader->pending_.append(s, static_cast<size_t>(len));
    }

    // Entity declarations are refused outright: no document the client
    // reads needs them, and they are the usual way to blow up a parser.
    static void entityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
        auto* c = static_cast<Context*>(data);
        // aborted_ stays false here, which is how parse() tells this stop from a handler's
        // abort().
        XML_StopParser(c->parser, XML_FALSE);
    }
};

bool XmlReader::parse(std::string_view data, Error* error) {
    aborted_ = false;
    pending_.clear();
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) {
        if (error) *error = Error(kXmlErrorDomain, -1, "The XML reader could not start.", "out of memory");
        return false;
    }
    XmlReaderCallbacks::Context context{this, parser.get()};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), XmlReaderCallbacks::start, XmlReaderCallbacks::end);
    // Text nobody reads is not gathered.
    if (onCharacters) XML_SetCharacterDataHandler(parser.get(), XmlReaderCallbacks::characters);
    XML_SetEntityDeclHandler(parser.get(), XmlReaderCallbacks::entityDecl);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    bool ok = true;
    std::string_view rest = data;
    do {
        // XML_Parse takes an int length. With a 32-bit int, 3000000000 bytes go in as 1073741823,
        // 1073741823 and 852516354, and only the third call is marked last.
        const size_t chunk = std::min<size_t>(rest.size(), INT_MAX / 2);
        // An empty document still gets one final call with zero bytes, so expat reports it as an
        // error.
        const bool last = chunk == rest.size();
        if (XML_Parse(parser.get(), rest.data(), static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        rest.remove_prefix(chunk);
    } while (!rest.empty());

    if (!ok) {
        const XML_Error code = XML_GetErrorCode(parser.get());
        if (error) {
            if (aborted_) {
                *error = Error(kXmlErrorDomain, -2, "The XML reading was stopped.", "aborted by a handler");
            } else {
                const bool entity = code == XML_ERROR_ABORTED;
                *error = Error(kXmlErrorDomain, static_cast<int>(code), "The XML is not well-formed.",
                               "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                                   std::to_string(XML_GetCurrentColumnNumber(parser.get())) + ": " +
                                   (entity ? "entity declarations are not accepted" : XML_ErrorString(code)));
            }
        }
        pending_.clear();
        return false;
    }
    // Nothing is left to deliver: text is only legal inside the root element, whose end has
    // already flushed it.
    pending_.clear();
    return true;
}
