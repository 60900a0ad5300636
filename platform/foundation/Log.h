#pragma once
// Diagnostics to standard error, with levels. Every message carries the
// function name and line: "identifierRefreshWall [Line 42] wall has 3 posts".
//
//   XR_LOG("%@ failed: %d", name, code);          // info
//   XR_LOG_ERROR("unreadable reply %@", reply);

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/Format.h"

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, None = 4 };

// Messages below this level are dropped (default Info; XR_LOG_LEVEL=debug|info|warning|error|none).
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logEnabled(LogLevel level);

// Where lines go instead of standard error (tests capture them); an empty
// function restores standard error.
using LogSink = std::function<void(LogLevel level, const std::string& line)>;
void setLogSink(LogSink sink);

// Writes one line: the level, then the message as given.
void logLine(LogLevel level, std::string_view message);

// The "%s [Line %d] " prefix followed by the formatted message. A message
// whose arguments do not match its format is still logged, as the format
// text with the reason.
void logFormatValues(LogLevel level, const char* function, int line, std::string_view format, const Value* args,
                     size_t count);

template <class... Args>
void logFormat(LogLevel level, const char* function, int line, std::string_view format, const Args&... args) {
    if (!logEnabled(level)) return;
    const Value values[] = {Value(args)..., Value()};
    logFormatValues(level, function, line, format, values, sizeof...(Args));
}

#define XR_LOG_AT(level, ...) ::logFormat((level), __func__, __LINE__, __VA_ARGS__)
#define XR_LOG_DEBUG(...) XR_LOG_AT(LogLevel::Debug, __VA_ARGS__)
#define XR_LOG(...) XR_LOG_AT(LogLevel::Info, __VA_ARGS__)
#define XR_LOG_WARNING(...) XR_LOG_AT(LogLevel::Warning, __VA_ARGS__)
#define XR_LOG_ERROR(...) XR_LOG_AT(LogLevel::Error, __VA_ARGS__)
