#pragma once
// URLs: parse, read the parts, append a path component, build and read the
// query, give the text form back.
//
//   Url u = Url::parse("https://api.example.test:8443/v1/items?lang=en#top");
//   u.host() == "api.example.test", u.port() == 8443, u.path() == "/v1/items"
//   u.appendingPathComponent("my list").text()
//       == "https://api.example.test:8443/v1/items/my%20list?lang=en#top"

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class Url {
public:
    Url() = default;

    // A URL, or an invalid one (isValid() false) for text that is not one:
    // blanks, control characters or non-ASCII outside percent escapes, a
    // bad scheme, a bad port. A reference without a scheme ("a/b?c") is
    // accepted, as relative.
    static Url parse(std::string_view text);
    // A file URL for an absolute path.
    static Url fileUrl(std::string_view path);

    bool isValid() const { return valid_; }
    bool isFileUrl() const { return scheme_ == "file"; }
    const std::string& scheme() const { return scheme_; }   // lower case
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& host() const { return host_; }       // without IPv6 brackets
    int port() const { return port_; }                     // -1 when not given
    const std::string& path() const { return path_; }       // still percent-encoded
    const std::string& query() const { return query_; }     // without '?', encoded
    const std::string& fragment() const { return fragment_; }
    bool hasQuery() const { return hasQuery_; }

    // The path decoded; its last component, and that component's extension.
    std::string decodedPath() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    // The text form; an invalid URL gives an empty text.
    std::string text() const;

    // A copy with a path component added (encoded as a path needs; a '/'
    // in the component stays a separator).
    Url appendingPathComponent(std::string_view component) const;
    // A copy with name=value added to the query (both encoded).
    Url appendingQueryItem(std::string_view name, std::string_view value) const;
    // A copy whose query is built from a dictionary's entries, in order.
    Url withQueryItems(const Value& dictionary) const;
    // The query's items, decoded, as an ordered dictionary (a repeated name
    // keeps its last value; a name without '=' maps to empty text).
    Value queryItems() const;

    bool operator==(const Url& o) const { return text() == o.text(); }
    bool operator!=(const Url& o) const { return !(*this == o); }

    // Percent-encoding: everything but unreserved characters (and, for
    // paths, '/' and the sub-delimiters a path may hold) is escaped.
    static std::string encodeQueryComponent(std::string_view text);
    static std::string encodePath(std::string_view text);
    // Decodes %XX escapes (invalid escapes stay as they are).
    static std::string percentDecode(std::string_view text);

private:
    bool valid_ = false;
    bool hasAuthority_ = false;
    bool hasQuery_ = false;
    bool hasFragment_ = false;
    std::string scheme_, user_, password_, host_, path_, query_, fragment_;
    int port_ = -1;
    bool hasUser_ = false, hasPassword_ = false, ipv6_ = false;
};
