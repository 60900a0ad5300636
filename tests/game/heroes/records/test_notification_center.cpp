// The hero screens' event relay on the test clock: when posts arrive, in
// which order, and who receives them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/heroes/records/XRNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Tests register Listener objects with the relay, post events and turn the test run loop. Each
// listener appends one line per event to this shared log, which is then compared with the exact
// expected sequence. Relay posts deliver nothing until loop.runUntilIdle(), so a check made before
// it sees only older lines. The log and the default center outlive a single test, so the fixture
// empties both.
std::vector<std::string>& heard() {
    static std::vector<std::string> lines;
    return lines;
}

std::string describe(const Value& params) {
    // Null parameters must end up here too: a post with Value::null() is expected to log "none",
    // just like one without parameters.
    if (params.isAbsent()) return "none";
    if (params.isDictionary()) return "seat=" + params["assign_seat"].stringValue();
    return params.description();
}

// Notes "TAG NAME PARAMS" for every event it receives.
class Listener : public Object {
    XR_OBJECT(Listener, Object)
public:
    std::string tag = "?";
    // Parameters come first and the name second, matching the selector "got:name:". Both are
    // Values, so swapping them would still compile and only garble the log.
    void got(const Value& params, const Value& name) {
        heard().push_back(tag + " " + name.stringValue() + " " + describe(params));
    }
    static std::shared_ptr<Listener> named(const std::string& tag) {
        auto l = make<Listener>();
        l->tag = tag;
        return l;
    }
};

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears registrations left by code outside this fixture, since the default center is
        // shared.
        NotificationCenter::defaultCenter().removeAll();
        heard().clear();
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeAll(); }
    static void listen(const std::shared_ptr<Listener>& l, const char* name) {
        // A zero result counts as a failed registration. The fatal assertion leaves only this
        // helper, so the calling test still runs on.
        ASSERT_NE(XRNotificationCenter::addObserverWithSelectorForKey(l, "got:name:", name), 0u);
    }
    static void post(const char* name, const Value& params = Value()) {
        XRNotificationCenter::postNotificationWithParams(Value(name), params);
    }
    // gtest builds a new fixture for each test, so every test gets its own loop, created before
    // SetUp and destroyed after TearDown.
    TestRunLoop loop;
};

}  // namespace

// Ties the selector string to the method. The tests register by this string, so it must match
// theirs exactly.
XR_HANDLERS(Listener, XR_HANDLER("got:name:", got));

TEST_F(Relay, PostsArriveOnTheNextTurnInPostOrder) {
    auto roster = Listener::named("roster");
    listen(roster, "xrForceAssignSeat");
    listen(roster, "xrPickBestHeroes");
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "1"}}));
    post("xrPickBestHeroes");
    post("xrForceAssignSeat", Value::dictionary({{"assign_seat", "2"}}));
    EXPECT_TRUE(heard().empty()) << "delivered inside the post";
    // One call delivers all three posts. The two under the same name are not merged: seat=1 and
    // seat=2 both arrive, with the other event between them.
    loop.runUntilIdle();
    // Two quick seat changes leave the newer seat last.
    EXPECT_EQ(heard(), (std::vector<std::string>{"roster xrForceAssignSeat seat=1",
                                                 "roster xrPickBestHeroes none",
                                                 "roster xrForceAssignSeat seat=2"}));
}

TEST_F(Relay, NilNamesAndNilParameters) {
    auto all = Listener::named("all");
    // An empty name observes every notification of the default center.
    listen(all, "");
    // With a catch-all listener in place, an empty log shows that absent and null names are
    // dropped, not merely unmatched.
    XRNotificationCenter::postNotificationWithParams(Value(), Value(1));
    XRNotificationCenter::postNotificationWithParams(Value::null(), Value(1));
    loop.runUntilIdle();
    EXPECT_TRUE(heard().empty());
    post("xrPickBestHeroes", Value::null());
    loop.runUntilIdle();
    EXPECT_EQ(heard(), std::vector<std::string>{"all xrPickBestHeroes none"});
}

TEST_F(Relay, RegistrationsCountAtDeliveryTime) {
    auto early = Listener::named("early");
    auto late = Listener::named("late");
    listen(early, "xrOnTapSelectedCarouselItem");
    post("xrOnTapSelectedCarouselItem", Value(3));
    // Added after the post, before the turn: receives it. Removed before the turn: does not.
    listen(late, "xrOnTapSelectedCarouselItem");
    XRNotificationCenter::removeObserver(early.get());
    loop.runUntilIdle();
    EXPECT_EQ(heard(), std::vector<std::string>{"late xrOnTapSelectedCarouselItem 3"});
}

TEST_F(Relay, RemovingOneNameOrAll) {
    auto roster = Listener::named("roster");
    listen(roster, "xrLieutenantLeaderSelected");
    listen(roster, "xrLieutenantLoadoutSelected");
    // A registration made directly with the default center goes with removeObserver too.
    NotificationCenter::defaultCenter().addObserver(roster, "got:name:", "keyboardWillShow");

    // Takes away one of three registrations, so of the next two posts only the loadout one is
    // logged.
    XRNotificationCenter::removeObserverForKey(roster.get(), "xrLieutenantLeaderSelected");
    post("xrLieutenantLeaderSelected");
    post("xrLieutenantLoadoutSelected");
    loop.runUntilIdle();
    EXPECT_EQ(heard(), std::vector<std::string>{"roster xrLieutenantLoadoutSelected none"});

    heard().clear();
    XRNotificationCenter::removeObserver(roster.get());
    post("xrLieutenantLoadoutSelected");
    NotificationCenter::defaultCenter().post("keyboardWillShow");
    loop.runUntilIdle();
    EXPECT_TRUE(heard().empty());
    // Checks that the registration itself is gone, not just that nothing was heard.
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount("xrLieutenantLoadoutSelected"), 0u);
}

TEST_F(Relay, AnObserverDestroyedWithoutUnregisteringIsSkipped) {
    auto gone = Listener::named("gone");
    auto stays = Listener::named("stays");
    listen(gone, "xrOnChangeSelectedCarouselItem");
    listen(stays, "xrOnChangeSelectedCarouselItem");
    post("xrOnChangeSelectedCarouselItem", Value(2));
    // The listener goes while its event is still waiting, and the other observer must still be
    // served.
    gone.reset();
    loop.runUntilIdle();
    EXPECT_EQ(heard(), std::vector<std::string>{"stays xrOnChangeSelectedCarouselItem 2"});
}

TEST_F(Relay, TheClassOperationsByName) {
    auto roster = Listener::named("roster");
    auto relay = XRNotificationCenter::getInstance();
    EXPECT_EQ(relay->perform("getInstance").asObject(), relay);
    relay->perform("addObserver:withSelector:forKey:", Value(ObjectPtr(roster)), Value("got:name:"),
                   Value("xrPickBestHeroes"));
    relay->perform("postNotification:withParams:", Value("xrPickBestHeroes"), Value());
    loop.runUntilIdle();
    // The post after this removal must add nothing, so the log keeps just the first line.
    relay->perform("removeObserver:forKey:", Value(ObjectPtr(roster)), Value("xrPickBestHeroes"));
    relay->perform("postNotification:withParams:", Value("xrPickBestHeroes"), Value());
    loop.runUntilIdle();
    EXPECT_EQ(heard(), std::vector<std::string>{"roster xrPickBestHeroes none"});
}
