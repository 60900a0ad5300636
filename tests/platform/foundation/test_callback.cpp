/*
 * Checks how a Callback reaches a named handler or a closure, and how a NotificationCenter picks
 * the observers to call and the thread they run on. CbListener is the shared target: its methods
 * append what they received to heard, and its handler table ties the strings used by the tests to
 * those methods, so results are compared as plain text. Tests that cross threads set up a
 * TestRunLoop, hand work to the global queue, and read the results only after runUntilIdle() has
 * returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"

class CbListener : public Object {
    XR_OBJECT(CbListener, Object)
public:
    std::vector<std::string> heard;
    void refresh() { heard.push_back("refresh"); }
    void loaded(const Value& data) { heard.push_back("loaded " + data.description()); }
    void loadedParams(const Value& data, const Value& params) {
        heard.push_back("loaded " + data.description() + " " + params["id"].description());
    }
    Value twice(const Value& n) { return Value(n.longValue() * 2); }
    // The last word records the thread the handler ran on. With n = 1 and the name
    // "failed_asset_load" on the main thread the entry is "failed_asset_load 1 main".
    void note(const Value& info, const Value& name) {
        heard.push_back(name.stringValue() + " " + info["n"].description() + (RunLoop::isMainThread() ? " main" : " other"));
    }
};
// The colons in a name match the number of Value parameters of its method: refresh has none,
// loaded: has one, note:name: has two.
XR_HANDLERS(CbListener,
            XR_HANDLER("refresh", refresh),
            XR_HANDLER("loaded:", loaded),
            XR_HANDLER("loaded:params:", loadedParams),
            XR_HANDLER("twice:", twice),
            XR_HANDLER("note:name:", note));

TEST(Callback, TargetHandlerAndParameters) {
    auto listener = make<CbListener>();
    Value params = Value::dictionary({{Value("id"), Value(7)}});
    struct Case {
        const char* handler;
        std::vector<Value> args;
        std::string heard;
    };
    // The stored parameters follow the call's own arguments, and a handler takes only as many as
    // it declares. "refresh" ignores both, "loaded:" with "png" never sees the dictionary, and
    // "loaded:params:" receives it second and reads its id, 7.
    for (const Case& c : {Case{"refresh", {Value(1)}, "refresh"},
                          Case{"loaded:", {Value("png")}, "loaded png"},
                          Case{"loaded:", {}, "loaded " + params.description()},   // the parameters fill the gap
                          Case{"loaded:params:", {Value("png")}, "loaded png 7"}}) {
        // One listener serves all the cases, so entries left by the previous case would break the
        // comparison.
        listener->heard.clear();
        Callback(listener, c.handler, params).callWith(c.args);
        EXPECT_EQ(listener->heard, (std::vector<std::string>{c.heard})) << c.handler;
    }
    EXPECT_EQ(Callback(listener, "twice:").call(21).longValue(), 42);
    EXPECT_TRUE(Callback(listener, "twice:").canCall());
    EXPECT_FALSE(Callback(listener, "missing:").canCall());
}

TEST(Callback, TargetThatHasGoneMakesTheCallANoOp) {
    Callback cb;
    EXPECT_TRUE(cb.isEmpty());
    {
        auto listener = make<CbListener>();
        cb = Callback(listener, "twice:");
        EXPECT_TRUE(cb.isValid());
        EXPECT_TRUE(cb.matches(listener.get(), "twice:"));
        EXPECT_FALSE(cb.matches(listener.get(), "refresh"));
    }
    // The block held the only owning pointer, so this fails if a Callback ever keeps its target
    // alive.
    EXPECT_FALSE(cb.isValid());
    EXPECT_FALSE(cb.canCall());
    // A live target would have answered 6; absent shows that the handler did not run.
    EXPECT_TRUE(cb.call(3).isAbsent());
}

TEST(Callback, ClosuresOfEveryShape) {
    int calls = 0;
    Value seen;
    // Surplus arguments are dropped for a closure that takes none, and a closure returning nothing
    // answers absent.
    EXPECT_TRUE(Callback([&] { ++calls; }).call(1, 2).isAbsent());
    Callback one([&](const Value& v) { seen = v; });
    one.call(Value("x"));
    EXPECT_EQ(seen.asText(), "x");
    Callback two([&](const Value& a, const Value& b) { return Value(a.longValue() + b.longValue()); });
    EXPECT_EQ(two.call(2, 3).longValue(), 5);
    // A closure taking a span receives the whole argument list, whatever its length, hence the
    // count of 3.
    Callback all([&](std::span<const Value> args) { return Value(static_cast<long>(args.size())); });
    EXPECT_EQ(all.call(1, 2, 3).longValue(), 3);
    // Parameters come last for closures too.
    Callback withParams([&](const Value& a, const Value& p) { seen = Value(a.stringValue() + p.stringValue()); });
    withParams.setParameters(Value("!"));
    withParams.call(Value("hi"));
    EXPECT_EQ(seen.asText(), "hi!");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(one.isClosure());
    EXPECT_FALSE(one.matches(nullptr));
}

TEST(Callback, CallOnMainIsPosted) {
    TestRunLoop test;
    auto listener = make<CbListener>();
    Callback cb(listener, "loaded:");
    // The lambda copies cb for the worker, which only posts the call; heard is filled once the
    // loop runs below.
    DispatchQueue::global().async([cb] { cb.callOnMain(Value("remote")); });
    test.runUntilIdle();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"loaded remote"}));
}

TEST(NotificationCenter, ObserversByNameOnThePostingOrMainThread) {
    TestRunLoop test;
    NotificationCenter center;
    auto onPoster = make<CbListener>();
    auto onMain = make<CbListener>();
    center.addObserver(onPoster, "note:name:", "failed_asset_load");
    center.addObserver(onMain, "note:name:", "failed_asset_load", NotificationCenter::Delivery::MainThread);
    std::vector<std::string> any;
    // Registered this way, the closure hears both names posted below, and its id is kept so that
    // it can be removed later.
    ObserverId all = center.addObserver("", Callback([&](const Value&, const Value& name) { any.push_back(name.stringValue()); }));

    const Value info = Value::dictionary({{Value("n"), Value(1)}});
    // The test's own thread counts as the main one, so even the MainThread observer has been
    // called by the time post() returns; no loop run is needed before the checks.
    center.post("failed_asset_load", info);
    center.post("other");
    EXPECT_EQ(onPoster->heard, (std::vector<std::string>{"failed_asset_load 1 main"}));
    EXPECT_EQ(onMain->heard, (std::vector<std::string>{"failed_asset_load 1 main"}));
    EXPECT_EQ(any, (std::vector<std::string>{"failed_asset_load", "other"}));
    center.removeObserver(all);

    // Posted on a worker: the plain observer runs there, the other on the main loop.
    onPoster->heard.clear();
    onMain->heard.clear();
    // The task refers to center and the listeners on this stack, so runUntilIdle() must finish it
    // before the test ends.
    DispatchQueue::global().async([&] { center.post("failed_asset_load", Value::dictionary({{Value("n"), Value(2)}})); });
    test.runUntilIdle();
    EXPECT_EQ(onPoster->heard, (std::vector<std::string>{"failed_asset_load 2 other"}));
    EXPECT_EQ(onMain->heard, (std::vector<std::string>{"failed_asset_load 2 main"}));
    // The closure was removed before this post, so the count stays at the two names heard earlier.
    EXPECT_EQ(any.size(), 2u);
}

TEST(NotificationCenter, RemovalAndObserversThatHaveGone) {
    NotificationCenter center;
    auto a = make<CbListener>();
    auto b = make<CbListener>();
    center.addObserver(a, "refresh", "tick");
    center.addObserver(a, "refresh", "tock");
    center.addObserver(b, "refresh", "tick");
    EXPECT_EQ(center.observerCount("tick"), 2u);

    // Removing by object and name leaves the "tock" registration of the same object in place.
    center.removeObserver(a.get(), "tick");
    center.post("tick");
    center.post("tock");
    EXPECT_EQ(a->heard.size(), 1u);   // only "tock"
    EXPECT_EQ(b->heard.size(), 1u);

    b.reset();   // gone: dropped, never called
    EXPECT_EQ(center.observerCount("tick"), 0u);
    center.post("tick");

    // An observer removed by an earlier one during the same post is not called.
    int second = 0;
    ObserverId secondId = 0;
    // The closure captures secondId by reference because the id exists only after the next line.
    // The remover must also be added first, since it has to run before its victim.
    center.addObserver("x", Callback([&] { center.removeObserver(secondId); }));
    secondId = center.addObserver("x", Callback([&] { ++second; }));
    center.post("x");
    EXPECT_EQ(second, 0);
    // Without a name, removal covers whatever the object still observes, here "tock".
    center.removeObserver(a.get());
    EXPECT_EQ(center.observerCount("tock"), 0u);
}
