#pragma once
// A running scene with a gesture manager, clips to attach recognizers to,
// scripted fingers and a log of what the recognizers saw and fired.

#include <memory>
#include <string>
#include <vector>

#include "framework/ui/gestures/KTGestureManager.h"
#include "platform/foundation/Handlers.h"
#include "tests/framework/display/input/PaneFixture.h"
#include "tests/support/TouchScript.h"

namespace gesturetest {

inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// The target of recognizer actions: logs "<name> <state>" per firing.
class ActionLog : public Object {
    XR_OBJECT(ActionLog, Object)
public:
    void fired(const Value& sender) {
        auto r = std::dynamic_pointer_cast<KTGestureRecognizer>(sender.asObject());
        std::string name = "?";
        for (const auto& [ptr, n] : names)
            if (ptr == r.get()) name = n;
        journal().push_back(name + " " + std::to_string(r ? r->state() : -1));
    }
    std::vector<std::pair<const KTGestureRecognizer*, std::string>> names;
};

}  // namespace gesturetest

XR_HANDLERS(gesturetest::ActionLog, XR_HANDLER("fired:", fired));

namespace gesturetest {

// A recognizer of class R that logs each event it is fed.
template <class R>
class Seen : public R {
public:
    std::string name;
    void ktTouchesBeganWithEvent(const sg::TouchSet& t, const sg::TouchEvent* e) override {
        journal().push_back(name + " began");
        R::ktTouchesBeganWithEvent(t, e);
    }
    void ktTouchesMovedWithEvent(const sg::TouchSet& t, const sg::TouchEvent* e) override {
        journal().push_back(name + " moved");
        R::ktTouchesMovedWithEvent(t, e);
    }
    void ktTouchesEndedWithEvent(const sg::TouchSet& t, const sg::TouchEvent* e) override {
        journal().push_back(name + " ended");
        R::ktTouchesEndedWithEvent(t, e);
    }
};

struct Fixture : panetest::Fixture {
    std::shared_ptr<KTGestureManager> manager;
    std::shared_ptr<ActionLog> actions;
    TouchScript fingers;

    void SetUp() override {
        panetest::Fixture::SetUp();
        manager = make<KTGestureManager>();
        actions = std::make_shared<ActionLog>();
        journal().clear();
    }
    void TearDown() override {
        manager.reset();
        panetest::Fixture::TearDown();
    }
    // A clip on the scene answering touches in (x, y, w, h).
    std::shared_ptr<KTMovieClip> clip(float x, float y, float w, float h, int z = 0,
                                      const std::shared_ptr<KTMovieClip>& parent = nullptr) {
        auto c = panetest::clipAt(x, y, w, h);
        if (parent)
            parent->addChildWithNameZ(c, "c" + std::to_string(parent->children().size()), z);
        else
            scene->addChild(c, z);
        return c;
    }
    // A recognizer of class R on the clip, registered, firing into the log.
    template <class R>
    std::shared_ptr<R> attach(const std::shared_ptr<KTMovieClip>& on, const std::string& name) {
        auto r = KTGestureRecognizer::gestureRecognizerWithTargetAction<R>(actions, "fired:");
        if constexpr (requires { r->name; }) r->name = name;
        actions->names.emplace_back(r.get(), name);
        r->setNode(on);
        manager->registerGestureRecognizer(r);
        return r;
    }
    std::vector<std::string> take() { return std::exchange(journal(), {}); }
};

}  // namespace gesturetest
