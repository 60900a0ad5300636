#pragma once
// The client's failures travel as Error values, never as exceptions.

#include <string>

#include "platform/foundation/Value.h"

class Error {
public:
    Error() = default;
    Error(std::string domain, int code, std::string description = {}, std::string reason = {})
        : domain_(std::move(domain)), code_(code), description_(std::move(description)), reason_(std::move(reason)) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    // What failed, for the player or the log.
    const std::string& localizedDescription() const { return description_; }
    const std::string& description() const { return description_; }
    // Why it failed (may be empty).
    const std::string& reason() const { return reason_; }
    // Extra details the failing layer attaches (a dictionary or absent).
    const Value& userInfo() const { return userInfo_; }
    Error& withUserInfo(Value info) {
        userInfo_ = std::move(info);
        return *this;
    }
    // "domain code: description (reason)".
    std::string text() const;

    bool operator==(const Error& o) const { return code_ == o.code_ && domain_ == o.domain_; }
    bool operator!=(const Error& o) const { return !(*this == o); }

private:
    std::string domain_;
    int code_ = 0;
    std::string description_;
    std::string reason_;
    Value userInfo_;
};

// Error domains of the foundation's readers.
inline constexpr const char* kJsonErrorDomain = "JSON";
inline constexpr const char* kPropertyListErrorDomain = "PropertyList";
inline constexpr const char* kXmlErrorDomain = "XML";
inline constexpr const char* kFileErrorDomain = "File";
