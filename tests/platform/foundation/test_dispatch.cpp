// Calling handlers by name: the checks made when a handler is attached, the
// one rule for failures at every dispatch point, delayed calls aimed at
// objects, and the argument lists that end at their first absent value.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"

namespace {

// The log lines written while it lives.
struct CapturedLog {
    std::vector<std::string> lines;
    CapturedLog() {
        setLogSink([this](LogLevel, const std::string& line) { lines.push_back(line); });
    }
    ~CapturedLog() { setLogSink({}); }
    bool has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// A delegate protocol that does not derive from Object.
class DispatchDelegate {
public:
    virtual ~DispatchDelegate() = default;
    virtual int answer() = 0;
};

}  // namespace

class DispatchScreen : public Object, public DispatchDelegate {
    XR_OBJECT(DispatchScreen, Object)
public:
    std::vector<std::string> heard;
    void refresh(const Value& what) { heard.push_back("refresh " + what.stringValue()); }
    void explode() { throw std::runtime_error("the wall fell"); }
    int answer() override { return 42; }
};
XR_HANDLERS(DispatchScreen,
            XR_HANDLER("identifier:refresh:", refresh),
            XR_HANDLER("explode", explode));

TEST(Dispatch, MisspeltHandlersAreRefusedWhereTheyAreAttached) {
    TestRunLoop test;
    CapturedLog log;
    auto screen = make<DispatchScreen>();
    NotificationCenter center;
    EXPECT_EQ(center.addObserver(screen, "identifier:refesh:", "wallChanged"), 0u);
    EXPECT_TRUE(log.has("DispatchScreen does not answer \"identifier:refesh:\""));
    EXPECT_EQ(center.observerCount("wallChanged"), 0u);
    EXPECT_NE(center.addObserver(screen, "identifier:refresh:", "wallChanged"), 0u);
    EXPECT_EQ(performAfterDelay(Callback(screen, "refesh"), 1.0), 0u);
    EXPECT_TRUE(log.has("performAfterDelay: DispatchScreen does not answer \"refesh\""));
    // Closures have nothing to check.
    EXPECT_TRUE(checkHandler(Callback([] {}), "test"));
}

TEST(Dispatch, AFailingHandlerIsLoggedByNameAndTheCallerGoesOn) {
    TestRunLoop test;
    CapturedLog log;
    auto screen = make<DispatchScreen>();
    // A callback whose handler is missing or throws answers absent.
    EXPECT_TRUE(Callback(screen, "missing:").call(Value(1)).isAbsent());
    EXPECT_TRUE(log.has("handler \"missing:\" failed: DispatchScreen does not implement missing:"));
    Callback(screen, "explode").call();
    EXPECT_TRUE(log.has("handler \"explode\" failed: the wall fell"));

    // One entry of a reply naming a handler the screen lacks fails alone.
    const std::pair<const char*, const char*> entries[] = {
        {"wall", "identifier:refresh:"}, {"posts", "identifier:refreshPosts:"}, {"feed", "identifier:refresh:"}};
    for (auto [identifier, handler] : entries) {
        const Value args[] = {Value(identifier)};
        screen->performGuarded(handler, args);
    }
    EXPECT_EQ(screen->heard, (std::vector<std::string>{"refresh wall", "refresh feed"}));
    EXPECT_TRUE(log.has("identifier:refreshPosts:"));

    // Run loop, queue and observers: any exception is logged, the next call runs.
    bool after = false;
    test.loop().post([] { throw std::out_of_range("index 9"); });
    test.loop().post([&] { after = true; });
    auto queue = DispatchQueue::makeSerial("dispatch-test");
    queue->async([] { throw 7; });
    NotificationCenter center;
    center.addObserver(screen, "explode", "boom");
    center.post("boom");
    test.runUntilIdle();
    EXPECT_TRUE(after);
    EXPECT_TRUE(log.has("handler \"(posted call)\" failed: index 9"));
    EXPECT_TRUE(log.has("handler \"(queued task)\" failed: an exception of an unknown kind"));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("the wall fell") != std::string::npos; }),
              2);
}

TEST(Dispatch, DelayedCallsHoldTheirTargetWeaklyAndCanBeCancelledByTarget) {
    TestRunLoop test;
    std::vector<std::string> heard;
    auto kept = make<DispatchScreen>();
    auto other = make<DispatchScreen>();
    {
        auto released = make<DispatchScreen>();
        EXPECT_NE(performAfterDelay(Callback(released, "identifier:refresh:"), 1.0, {Value("gone")}), 0u);
    }  // the screen goes before its call is due: nothing runs (ASan watches)
    performAfterDelay(Callback(kept, "identifier:refresh:"), 1.0, {Value("a")});
    performAfterDelay(Callback(kept, "identifier:refresh:"), 2.0, {Value("b")});
    performAfterDelay(Callback(other, "identifier:refresh:"), 2.0, {Value("c")});
    test.advance(1.5);
    EXPECT_EQ(kept->heard, (std::vector<std::string>{"refresh a"}));
    EXPECT_EQ(cancelPerforms(kept.get()), 1u);   // "b" only: "a" has run
    EXPECT_EQ(cancelPerforms(kept.get()), 0u);
    test.advance(1.0);
    EXPECT_EQ(kept->heard, (std::vector<std::string>{"refresh a"}));
    EXPECT_EQ(other->heard, (std::vector<std::string>{"refresh c"}));
    // A handler filter cancels only that handler's calls.
    performAfterDelay(Callback(other, "identifier:refresh:"), 1.0, {Value("d")});
    EXPECT_EQ(cancelPerforms(other.get(), "explode"), 0u);
    EXPECT_EQ(cancelPerforms(other.get(), "identifier:refresh:"), 1u);
}

TEST(Dispatch, ArgumentListsEndAtTheFirstAbsentValue) {
    Value missing;
    Value list = Value::arrayUntilAbsent({Value(1), Value::null(), missing, Value(3)});
    ASSERT_EQ(list.count(), 2u);
    EXPECT_TRUE(list.at(1).isNull());
    Value dict = Value::dictionaryUntilAbsent({{"hero", Value(7)}, {"mission", missing}, {"zone", Value(2)}});
    EXPECT_EQ(dict.count(), 1u);
    EXPECT_EQ(dict["hero"].longValue(), 7);
    EXPECT_TRUE(dict["zone"].isAbsent());
    EXPECT_EQ(Value::arrayUntilAbsent({missing, Value(1)}).count(), 0u);
}

TEST(Dispatch, WeakSelfReachesInterfacesBesideObject) {
    auto screen = make<DispatchScreen>();
    std::weak_ptr<DispatchDelegate> delegate = screen->weakSelfAs<DispatchDelegate>();
    ASSERT_NE(delegate.lock(), nullptr);
    EXPECT_EQ(delegate.lock()->answer(), 42);
    screen.reset();
    EXPECT_EQ(delegate.lock(), nullptr);
}

TEST(Dispatch, ARefusedFormatIsLoggedAsAWarning) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    setLogSink([&](LogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    EXPECT_EQ(stringWithFormat("%d cards", 2.5), "");
    Error error;
    EXPECT_EQ(formatValues("%d", {Value("x")}, &error), "");   // the caller asked for the reason: no log
    setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::Warning);
    EXPECT_NE(lines[0].second.find("\"%d cards\""), std::string::npos);
}
