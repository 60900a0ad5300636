// Injected touches reach delegates by priority; adding and removing during
// a dispatch is safe.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/scenegraph/Touch.h"

using namespace sg;

namespace {

// Writes its callbacks to a log shared with the other delegates, so one vector shows the order
// across all of them. Only the began entry carries the number of touches in the set. The log
// pointer is borrowed and must outlive the delegate.
struct Std : StandardTouchDelegate {
    std::string name;
    std::vector<std::string>* log;
    // Runs after the began entry is logged and while the dispatcher is still delivering, which
    // lets a test change registrations in mid-dispatch. Left empty, it is skipped.
    std::function<void()> onBegan;
    Std(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void touchesBegan(const TouchSet& t, const TouchEvent*) override {
        log->push_back(name + " began " + std::to_string(t.size()));
        if (onBegan) onBegan();
    }
    void touchesMoved(const TouchSet&, const TouchEvent*) override { log->push_back(name + " moved"); }
    void touchesEnded(const TouchSet&, const TouchEvent*) override { log->push_back(name + " ended"); }
    void touchesCancelled(const TouchSet&, const TouchEvent*) override { log->push_back(name + " cancelled"); }
};

// Logs the touch id where Std logs a count, because a targeted delegate is handed one touch at a
// time. The claim flag is read on each began, so a test can change the answer between touches.
struct Tgt : TargetedTouchDelegate {
    std::string name;
    std::vector<std::string>* log;
    bool claim;
    Tgt(std::string n, std::vector<std::string>* l, bool c) : name(std::move(n)), log(l), claim(c) {}
    bool touchBegan(Touch& t, const TouchEvent*) override {
        log->push_back(name + " began " + std::to_string(t.id()));
        return claim;
    }
    void touchMoved(Touch& t, const TouchEvent*) override { log->push_back(name + " moved " + std::to_string(t.id())); }
    void touchEnded(Touch& t, const TouchEvent*) override { log->push_back(name + " ended " + std::to_string(t.id())); }
};

// Makes a new Touch on each call. A test that follows one touch through several phases has to keep
// its own pointer instead.
TouchSet one(intptr_t id, Point p = {}) { return {std::make_shared<Touch>(id, p)}; }

struct TouchTest : ::testing::Test {
    TouchDispatcher d;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(TouchTest, StandardDelegatesInAscendingPriorityEachSeeingEverySet) {
    auto a = std::make_shared<Std>("a", &log), b = std::make_shared<Std>("b", &log), c = std::make_shared<Std>("c", &log);
    // b goes in before a, so the expected a, b, c order can only come from the priorities, with
    // insertion order settling the tie between b and c.
    d.addStandardDelegate(b, 9998);
    d.addStandardDelegate(a, 0);
    d.addStandardDelegate(c, 9998);  // same priority: after b
    d.addStandardDelegate(a, 5);     // already registered: no change
    TouchSet set = {std::make_shared<Touch>(1, Point()), std::make_shared<Touch>(2, Point())};
    d.touchesBegan(set, nullptr);
    d.touchesEnded(set, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a began 2", "b began 2", "c began 2", "a ended", "b ended", "c ended"}));
    log.clear();
    // 10000 lies above the 9998 of b and c, so a moves from first to last without being added
    // again.
    d.setPriority(10000, a.get());
    d.touchesMoved(set, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b moved", "c moved", "a moved"}));
}

TEST_F(TouchTest, AddsAndRemovesDuringDispatch) {
    auto a = std::make_shared<Std>("a", &log), b = std::make_shared<Std>("b", &log), c = std::make_shared<Std>("c", &log);
    auto late = std::make_shared<Std>("late", &log);
    d.addStandardDelegate(a, 1);
    d.addStandardDelegate(b, 2);
    d.addStandardDelegate(c, 3);
    // Runs inside a's own callback, the first of the three. With b removed and late held back, c
    // at priority 3 is the only one left to hear this set.
    a->onBegan = [&] {
        d.removeDelegate(b.get());       // not called any more in this dispatch
        d.addStandardDelegate(late, 0);  // takes part from the next set on
        d.removeDelegate(a.get());       // removing itself is safe
    };
    d.touchesBegan(one(1), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a began 1", "c began 1"}));
    log.clear();
    // The registrations are now late at 0 and c at 3. Since a is gone, its hook does not run
    // again.
    d.touchesBegan(one(2), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"late began 1", "c began 1"}));
    EXPECT_FALSE(d.isRegistered(a.get()));
    EXPECT_TRUE(d.isRegistered(late.get()));
}

TEST_F(TouchTest, DelegateThatWentIsSkipped) {
    auto a = std::make_shared<Std>("a", &log);
    auto gone = std::make_shared<Std>("gone", &log);
    d.addStandardDelegate(gone, 0);
    d.addStandardDelegate(a, 1);
    // This drops the test's only reference. The expected log holds only if registration does not
    // keep a delegate alive; otherwise "gone began 1" would come first.
    gone.reset();
    d.touchesBegan(one(1), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a began 1"});
}

TEST_F(TouchTest, TargetedDelegatesClaimAndSwallow) {
    auto first = std::make_shared<Tgt>("first", &log, false);
    auto swallower = std::make_shared<Tgt>("swallower", &log, true);
    auto after = std::make_shared<Tgt>("after", &log, true);
    auto all = std::make_shared<Std>("std", &log);
    // Swallowing counts only together with a claim: first asks to swallow but returns false, so
    // the touch goes on to swallower. That one claims and swallows it, so neither after nor std
    // hears of touch 7.
    d.addTargetedDelegate(first, -5, true);
    d.addTargetedDelegate(swallower, 0, true);
    d.addTargetedDelegate(after, 1, false);
    d.addStandardDelegate(all, -100);  // standard delegates come after targeted ones
    // The same Touch object is used for began, moved and ended, so the claim made at began can be
    // followed through the later phases.
    auto t = std::make_shared<Touch>(7, Point(10, 10));
    d.touchesBegan({t}, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first began 7", "swallower began 7"}));
    log.clear();
    // Moving keeps the old position as the previous location: from (10, 10) to (12, 10),
    // previousLocation gives (10, 10).
    t->moveTo(Point(12, 10), 1.0);
    d.touchesMoved({t}, nullptr);
    EXPECT_EQ(t->previousLocation(), Point(10, 10));
    // Moves go to the claimant alone: first declined the touch and after was never offered it.
    EXPECT_EQ(log, std::vector<std::string>{"swallower moved 7"});
    log.clear();
    d.touchesEnded({t}, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"swallower ended 7"});
    log.clear();
    // A touch nobody claims goes on to the standard delegates.
    swallower->claim = false;
    after->claim = false;
    // All three targeted delegates now decline, so each is asked in priority order and std comes
    // last despite its -100. The 8 in their entries is the touch id, while the 1 from std is the
    // size of the set.
    d.touchesBegan(one(8), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first began 8", "swallower began 8", "after began 8", "std began 1"}));
}

TEST_F(TouchTest, DisabledDispatchDeliversNothing) {
    auto a = std::make_shared<Std>("a", &log);
    d.addStandardDelegate(a, 0);
    // The delegate is registered before dispatch is switched off, so the empty log is due to the
    // switch and not to a lack of listeners.
    d.setDispatchEvents(false);
    d.touchesBegan(one(1), nullptr);
    EXPECT_TRUE(log.empty());
}
