/*
 * Drives pointer, text, clipboard and application state code without a window and checks what
 * comes out the other end. Pointer calls go into TouchInput, which makes touches and sends them
 * through a dispatcher to a recording delegate; window events go into LifeCycle, which calls its
 * own recording delegate. Both recorders flatten the calls to strings, so one comparison checks
 * content, order and count together. The pointer router, text handler and clipboard are set
 * through free functions, not through the objects under test, so the tests that set them clear
 * them before they end.
 */
#include "platform/app/Input.h"
#include "platform/app/LifeCycle.h"

#include "platform/scenegraph/Touch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Keeps the touch objects beside the text: touches[i] is the touch that log[i] describes, which
// lets a test ask whether two log lines were about the same object.
struct Seen : sg::StandardTouchDelegate {
    std::vector<std::string> log;
    std::vector<sg::TouchPtr> touches;
    // Formats at once, because a touch is updated in place and would later show another position.
    // A touch with id 1 at (10, 20), alone in its event, gives "began 1 @10,20 of 1". Coordinates
    // are cut to integers, and a null event counts as 0 touches.
    void note(const char* what, const sg::TouchSet& set, const sg::TouchEvent* e) {
        for (const auto& t : set) {
            log.push_back(std::string(what) + " " + std::to_string(t->id()) + " @" +
                          std::to_string(static_cast<int>(t->location().x)) + "," +
                          std::to_string(static_cast<int>(t->location().y)) + " of " +
                          std::to_string(e ? e->allTouches.size() : 0));
            touches.push_back(t);
        }
    }
    void touchesBegan(const sg::TouchSet& s, const sg::TouchEvent* e) override { note("began", s, e); }
    void touchesMoved(const sg::TouchSet& s, const sg::TouchEvent* e) override { note("moved", s, e); }
    void touchesEnded(const sg::TouchSet& s, const sg::TouchEvent* e) override { note("ended", s, e); }
    void touchesCancelled(const sg::TouchSet& s, const sg::TouchEvent* e) override { note("cancelled", s, e); }
};

TEST(TouchInput, ARouterKeepsThePointersItTakesAndTheEngineGetsTheRest) {
    sg::TouchDispatcher dispatcher;
    auto seen = std::make_shared<Seen>();
    dispatcher.addStandardDelegate(seen, 0);
    app::TouchInput input(&dispatcher);
    std::vector<std::string> routed;
    // The answer to Down decides who owns the pointer: y 10 is below 50 and is taken, y 100 is
    // refused.
    app::setPointerRouter([&](app::PointerPhase phase, int64_t pointer, sg::Point p, double) {
        routed.push_back(std::to_string(static_cast<int>(phase)) + " " + std::to_string(pointer));
        return phase != app::PointerPhase::Down || p.y < 50;  // the top band belongs to the views
    });
    input.pointerDown(1, {10, 10}, 0);
    input.pointerMoved(1, {10, 300}, 0.1);  // moved out of the band: still the router's
    input.pointerDown(2, {10, 100}, 0.2);   // refused: the engine's
    input.pointerUp(1, {10, 300}, 0.3);
    input.pointerUp(2, {10, 100}, 0.4);
    // The router holds a reference to the local list, so it must be gone before the test returns.
    app::setPointerRouter(nullptr);
    // The second number is the pointer. Pointer 2 appears once only: after its Down is refused,
    // its Up is not offered to the router.
    EXPECT_EQ(routed, (std::vector<std::string>{"0 1", "1 1", "0 2", "2 1"}));
    // Pointer 2 becomes touch 1, of 1: a pointer the router took uses up no touch id and is not
    // counted among the active touches.
    EXPECT_EQ(seen->log, (std::vector<std::string>{"began 1 @10,100 of 1", "ended 1 @10,100 of 1"}));
}

TEST(Clipboard, HeadlessKeepsItInTheProcess) {
    // The two escaped bytes are one UTF-8 character, so the text has to come back byte for byte.
    app::setClipboardText("copied \xC3\xA9");
    EXPECT_EQ(app::clipboardText(), "copied \xC3\xA9");
    app::setClipboardText("");
}

TEST(TouchInput, PointersBecomeTouches) {
    sg::TouchDispatcher dispatcher;
    auto seen = std::make_shared<Seen>();
    dispatcher.addStandardDelegate(seen, 0);
    app::TouchInput input(&dispatcher);

    input.pointerMoved(-1, {5, 5}, 0.5);          // mouse moving with no button: nothing
    // The last argument is the tap count, read back from the touch below.
    input.pointerDown(-1, {10, 20}, 1.0, 2);      // mouse
    input.pointerDown(7, {100, 200}, 1.1);        // a finger as well
    input.pointerMoved(-1, {15, 25}, 1.2);
    input.pointerUp(-1, {16, 26}, 1.3);
    input.pointerUp(-1, {16, 26}, 1.4);           // already up: nothing
    EXPECT_EQ(input.activeTouches(), 1u);
    // The finger is the touch still down, so it alone is reported as cancelled, at its last known
    // place.
    input.cancelAll(1.5);
    EXPECT_EQ(input.activeTouches(), 0u);

    // An ending touch still counts in its own event, hence "of 2" for the mouse's end; it is gone
    // by the time the finger is cancelled, hence "of 1".
    EXPECT_EQ(seen->log, (std::vector<std::string>{"began 1 @10,20 of 1", "began 2 @100,200 of 2", "moved 1 @15,25 of 2",
                                                   "ended 1 @16,26 of 2", "cancelled 2 @100,200 of 1"}));
    // The mouse's touch is one object from beginning to end.
    auto mouse = seen->touches[0];
    EXPECT_EQ(seen->touches[2], mouse);
    EXPECT_EQ(mouse->tapCount(), 2);
    EXPECT_EQ(mouse->phase(), sg::TouchPhase::Ended);
    // The previous place is that of the move, 15, not of the press, 10. The timestamp 1.3 shows
    // that the repeated release at 1.4 left the touch alone.
    EXPECT_EQ(mouse->previousLocation().x, 15);
    EXPECT_EQ(mouse->timestamp(), 1.3);
}

TEST(TouchInput, SecondDownOfAPointerEndsItsOldTouch) {
    sg::TouchDispatcher dispatcher;
    auto seen = std::make_shared<Seen>();
    dispatcher.addStandardDelegate(seen, 0);
    app::TouchInput input(&dispatcher);
    input.pointerDown(3, {1, 1}, 0);
    // No release came between the two presses. The old touch ends first, at the new position, and
    // only then does a new one begin with the next id, so the two are never active together.
    input.pointerDown(3, {2, 2}, 1);
    EXPECT_EQ(seen->log, (std::vector<std::string>{"began 1 @1,1 of 1", "ended 1 @2,2 of 1", "began 2 @2,2 of 1"}));
}

TEST(TextInput, GoesToTheInstalledHandler) {
    std::vector<std::string> got;
    // Without a handler the text is dropped, not queued: it does not turn up once a handler is
    // installed.
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "dropped"});
    app::setTextInputHandler([&](const app::TextInputEvent& e) {
        got.push_back(e.kind == app::TextInputEvent::Kind::Insert ? e.text
                      : e.kind == app::TextInputEvent::Kind::Return ? "<return>"
                                                                    : "<delete>");
    });
    EXPECT_TRUE(app::hasTextInputHandler());
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "hé"});
    app::deliverTextInput({app::TextInputEvent::Kind::DeleteBackward, {}});
    app::deliverTextInput({app::TextInputEvent::Kind::Return, {}});
    // Clears the handler while the list it refers to still exists; the insert after it must leave
    // no trace.
    app::setTextInputHandler(nullptr);
    app::deliverTextInput({app::TextInputEvent::Kind::Insert, "dropped"});
    EXPECT_EQ(got, (std::vector<std::string>{"hé", "<delete>", "<return>"}));
}

struct LifeLog : app::ApplicationDelegate {
    std::vector<std::string> log;
    void applicationDidFinishLaunching() override { log.push_back("launch"); }
    void applicationWillResignActive() override { log.push_back("resign"); }
    void applicationDidBecomeActive() override { log.push_back("active"); }
    void applicationDidEnterBackground() override { log.push_back("background"); }
    void applicationWillEnterForeground() override { log.push_back("foreground"); }
    void applicationWillTerminate() override { log.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning() override { log.push_back("memory"); }
    void applicationSignificantTimeChange() override { log.push_back("time"); }
};

TEST(LifeCycle, WindowEventsBecomeTransitionsOnce) {
    using V = std::vector<std::string>;
    LifeLog d;
    app::LifeCycle life(d);
    // The remembered loss of focus is why launching gives "launch" alone here; with no such call
    // before it, launching goes straight on to "active".
    life.focusLost(); // before launch: remembered, not told
    life.launched();
    EXPECT_EQ(d.log, (V{"launch"}));
    life.focusGained();
    life.focusLost();
    life.focusLost();
    life.minimised();
    life.minimised();
    life.focusGained(); // while in the background: no
    life.restored();
    life.restored();
    // An active application resigns before it terminates, and the second call adds nothing.
    life.terminate();
    life.terminate();
    EXPECT_EQ(d.log, (V{"launch", "active", "resign", "background", "foreground", "active", "resign", "terminate"}));
    EXPECT_EQ(life.state(), app::LifeCycle::State::Terminated);
}

TEST(LifeCycle, MinimisedWhileActiveResignsFirst) {
    LifeLog d;
    app::LifeCycle life(d);
    life.launched();
    life.minimised();
    // Already resigned and in the background, so termination follows directly, with no second
    // "resign" and no "foreground".
    life.terminate();
    EXPECT_EQ(d.log, (std::vector<std::string>{"launch", "active", "resign", "background", "terminate"}));
}

TEST(LifeCycle, MemoryWarningsAndTimeChangesReachARunningApplicationOnly) {
    LifeLog d;
    app::LifeCycle life(d);
    life.memoryWarning();  // before launch: nobody to tell
    life.launched();
    life.minimised();
    life.memoryWarning();  // in the background too
    life.significantTimeChange();
    life.terminate();
    life.memoryWarning();
    life.significantTimeChange();
    EXPECT_EQ(d.log, (std::vector<std::string>{"launch", "active", "resign", "background", "memory", "time", "terminate"}));
}

TEST(LifeCycle, TheCalendarClockJumpingOrANewDayIsASignificantTimeChange) {
    struct Look {
        double calendar, steady;
        int day;
        bool significant;
    };
    app::TimeChangeWatch watch;
    const double nan = std::nan("");
    // All rows go through one watch, so their order matters: a row is judged against earlier
    // readings. From 1260 to 900 the calendar goes back 360 s while the steady clock gains 10,
    // which is a jump. From 900 to 1000 both gain 100, so only the day going from 5 to 6 makes
    // that row significant. The last row is 10 s on from the last real reading by both clocks.
    for (const Look& l : {Look{1000, 10, 5, false},    // the first look only measures
                          Look{1030, 40, 5, false},    // both clocks moved together
                          Look{1200, 50, 5, true},     // the calendar jumped 150 s ahead
                          Look{1260, 110, 5, false},   // and went on from there
                          Look{900, 120, 5, true},     // set back by hand
                          Look{1000, 220, 6, true},    // midnight passed
                          Look{nan, 230, 6, false},    // no reading
                          Look{1010, 230, 6, false}}) {
        EXPECT_EQ(watch.check(l.calendar, l.steady, l.day), l.significant) << l.calendar << " at " << l.steady;
    }
}

} // namespace
