/*
 * Drops messages below a process-wide threshold and passes the rest to the installed sink, or to
 * stderr when none is set. The threshold is atomic, so filtering takes no lock, while one mutex
 * guards replacing and calling the sink. Formatted messages are built first, then go out the same
 * way as plain ones.
 */
#include "platform/foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

LogLevel levelFromEnvironment() {
    const char* e = std::getenv("XR_LOG_LEVEL");
    if (!e) return LogLevel::Info;
    if (!std::strcmp(e, "debug")) return LogLevel::Debug;
    if (!std::strcmp(e, "warning")) return LogLevel::Warning;
    if (!std::strcmp(e, "error")) return LogLevel::Error;
    if (!std::strcmp(e, "none")) return LogLevel::None;
    return LogLevel::Info;
}

// Built on first use, so logging works even during static initialization; the environment is read
// only then.
std::atomic<int>& currentLevel() {
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& sink() {
    static LogSink s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::None: break;
    }
    return "";
}

}  // namespace

void setLogLevel(LogLevel level) { currentLevel().store(static_cast<int>(level)); }
LogLevel logLevel() { return static_cast<LogLevel>(currentLevel().load()); }
// Compares numerically, so the order of the LogLevel enumerators matters.
bool logEnabled(LogLevel level) { return level != LogLevel::None && static_cast<int>(level) >= currentLevel().load(); }

void setLogSink(LogSink s) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

void logLine(LogLevel level, std::string_view message) {
    if (!logEnabled(level)) return;
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        // Runs with the mutex held, so sink calls never overlap; a sink must not log an enabled
        // message or call setLogSink itself, as std::mutex is not recursive.
        sink()(level, std::string(message));
        return;
    }
    std::fprintf(stderr, "[%s] %.*s\n", levelName(level), static_cast<int>(message.size()), message.data());
}

void logFormatValues(LogLevel level, const char* function, int line, std::string_view format, const Value* args,
                     size_t count) {
    if (!logEnabled(level)) return;
    const Value prefixArgs[] = {Value(function ? function : "?"), Value(line)};
    std::string text = formatValues("%s [Line %d] ", prefixArgs, 2);
    Error error;
    std::string message = formatValues(format, args, count, &error);
    // A non-empty domain marks failed formatting; the raw format and the reason are logged
    // instead.
    if (!error.domain().empty()) {
        text.append(format);
        text += " (unformatted: " + error.reason() + ")";
    } else {
        text += message;
    }
    logLine(level, text);
}
