/*
 * Builds the SDK's errors and reads back what was packed into an error's user info. A backend
 * error is flattened into a dictionary so that it can travel inside another error, and is rebuilt
 * from there on demand. The readers rely on the user-info keys that the response reader in
 * ApiClient.cpp fills in.
 */
#include "account/Errors.h"

#include "platform/net/Http.h"

namespace account {

Error nuvoError(const std::string& message, int code, const Value& userInfo) {
    // The keys are added to a copy, so the caller's dictionary stays as it was.
    Value info = userInfo.isDictionary() ? userInfo.copy() : Value::dictionary();
    info.setObjectForKey(kFailureReasonKey, message);
    return Error(kNuvoErrorDomain, code, message).withUserInfo(info);
}

Error nuvoError(const std::string& message, const Error& hoxaError, const Value& userInfo) {
    Value info = userInfo.isDictionary() ? userInfo.copy() : Value::dictionary();
    info.setObjectForKey(kUnderlyingErrorKey, errorValue(hoxaError));
    // The other overload adds the failure reason and keeps the underlying error set here.
    return nuvoError(message, kNuvoBackendRefused, info);
}

Value errorValue(const Error& error) {
    return Value::dictionary({{"domain", error.domain()},
                              {"code", error.code()},
                              {"description", error.description()},
                              {"reason", error.reason()},
                              {"userInfo", error.userInfo()}});
}

Error errorFromValue(const Value& value) {
    return Error(value.stringForKey("domain"), value.intForKey("code"), value.stringForKey("description"),
                 value.stringForKey("reason"))
        .withUserInfo(value["userInfo"]);
}

int httpStatus(const Error& error) { return error.userInfo().intForKey(kHttpStatusKey, 0); }

Value hoxaObject(const Error& error) {
    Value object = error.userInfo()[kResponseObjectKey];
    return object.isDictionary() ? object : Value();
}

std::optional<int> hoxaErrorCode(const Error& error) {
    Value code = hoxaObject(error)["errorCode"];
    // An errorCode sent as text, such as "1005", counts as none.
    if (!code.isNumber()) return std::nullopt;
    return code.intValue();
}

std::optional<Error> underlyingError(const Error& error) {
    Value u = error.userInfo()[kUnderlyingErrorKey];
    if (!u.isDictionary()) return std::nullopt;
    return errorFromValue(u);
}

bool isRetryable(const std::optional<Error>& error) {
    if (!error) return false;
    // The status is tried first, then the transport code. A 503 is retryable at once; a 404 falls
    // through and stops at the domain test, since its domain is "HTTP".
    switch (httpStatus(*error)) {
        case 408: case 500: case 502: case 503: case 504: return true;
        default: break;
    }
    if (error->domain() != net::kErrorDomain) return false;
    switch (static_cast<net::ErrorCode>(error->code())) {
        case net::ErrorCode::TimedOut:
        case net::ErrorCode::CannotFindHost:
        case net::ErrorCode::CannotConnectToHost:
        case net::ErrorCode::ConnectionLost:
        case net::ErrorCode::DnsLookupFailed:
        case net::ErrorCode::ResourceUnavailable:
        case net::ErrorCode::NotConnectedToInternet: return true;
        default: return false;
    }
}

}  // namespace account
