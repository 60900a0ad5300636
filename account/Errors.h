#pragma once
// The SDK's own errors (domain "com.velto.nuvo") and what the SDK reads out of the errors that
// come back from the backend: the failing HTTP status, the parsed reply and its error code.
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace account {

inline constexpr const char* kNuvoErrorDomain = "com.velto.nuvo";
// A reply with an unacceptable status or content type: the code is the HTTP status.
inline constexpr const char* kHttpErrorDomain = "HTTP";

// User-info keys.
inline constexpr const char* kResponseObjectKey = "SWGResponseObject";
inline constexpr const char* kHttpStatusKey = "HTTPStatus";
inline constexpr const char* kResponseBodyKey = "ResponseBody";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";

enum NuvoErrorCode : int {
    kNuvoGeneric = 0,
    kNuvoBackendRefused = 1,
    kNuvoLoginTokenUnusable = 2,
    kNuvoAuthTokenInvalid = 3,
    kNuvoAuthTokenUnvalidated = 4,
    kNuvoNoAuthToken = 5,
    kNuvoAuthTokenConflict = 6,
};

// Backend error codes the SDK acts on.
inline constexpr int kHoxaInvalidToken = 1005;
inline constexpr int kHoxaPlayerCertificateExpired = 1010;

// A NuvoError: the message is also the failure reason; `userInfo` is a dictionary or absent.
Error nuvoError(const std::string& message, int code, const Value& userInfo = Value());
// Code 1 with the backend's error as underlying error.
Error nuvoError(const std::string& message, const Error& hoxaError, const Value& userInfo = Value());

// An error as a dictionary value ("domain", "code", "description", "userInfo"), and back.
Value errorValue(const Error& error);
Error errorFromValue(const Value& value);

// The failing HTTP status, or 0 for a transport failure.
int httpStatus(const Error& error);
// The parsed reply when it is a dictionary, else absent.
Value hoxaObject(const Error& error);
// The backend's "errorCode", when the reply is a dictionary that has one.
std::optional<int> hoxaErrorCode(const Error& error);
// The underlying error of a NuvoError of code 1.
std::optional<Error> underlyingError(const Error& error);

// Whether trying again may succeed: 408, 500, 502, 503, 504, or a transport failure of the
// kinds time-out, no host, refused, lost, no DNS, offline without a stored reply, no route.
bool isRetryable(const std::optional<Error>& error);

}  // namespace account
