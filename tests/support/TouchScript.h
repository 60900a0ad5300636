#pragma once
// Scripted touch sets for the engine's touch dispatcher: fingers by number,
// at engine points (origin bottom left), with tap counts; every event
// carries the whole set of live touches (the others stationary) and the run
// loop's time as timestamp, so the test clock drives both.
//
//   TouchScript fingers;
//   fingers.down({{1, 100, 100}, {2, 200, 100}});   // two fingers land together
//   fingers.move({{2, 222, 100}});
//   fingers.up({1, 2});

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Touch.h"

struct Finger {
    intptr_t id;
    float x, y;
    int taps = 1;
};

class TouchScript {
public:
    explicit TouchScript(sg::TouchDispatcher* dispatcher = nullptr)
        : dispatcher_(dispatcher ? dispatcher : &sg::Director::shared().touchDispatcher()) {}

    sg::TouchSet down(std::initializer_list<Finger> fingers) {
        sg::TouchSet changed;
        settle();
        for (const auto& f : fingers) {
            auto t = std::make_shared<sg::Touch>(f.id, ui(f));
            t->setTapCount(f.taps);
            t->setTimestamp(now());
            live_.push_back(t);
            changed.push_back(t);
        }
        auto e = event();
        dispatcher_->touchesBegan(changed, &e);
        return changed;
    }
    sg::TouchSet move(std::initializer_list<Finger> fingers) {
        sg::TouchSet changed;
        settle();
        for (const auto& f : fingers)
            if (auto t = touch(f.id)) {
                t->moveTo(ui(f), now());
                t->setPhase(sg::TouchPhase::Moved);
                changed.push_back(t);
            }
        auto e = event();
        dispatcher_->touchesMoved(changed, &e);
        return changed;
    }
    void up(std::initializer_list<intptr_t> ids) { finish(ids, sg::TouchPhase::Ended); }
    void cancel(std::initializer_list<intptr_t> ids) { finish(ids, sg::TouchPhase::Cancelled); }

    sg::TouchPtr touch(intptr_t id) const {
        for (const auto& t : live_)
            if (t->id() == id) return t;
        return nullptr;
    }
    // A finger in the script's coordinates (engine points).
    static sg::Point ui(const Finger& f) { return sg::Director::shared().convertToUI({f.x, f.y}); }
    static double now() { return RunLoop::main().time(); }

private:
    // Fingers not changed by the next event stand still in it.
    void settle() {
        for (auto& t : live_) t->setPhase(sg::TouchPhase::Stationary);
    }
    void finish(std::initializer_list<intptr_t> ids, sg::TouchPhase phase) {
        sg::TouchSet changed;
        settle();
        for (auto id : ids)
            if (auto t = touch(id)) {
                t->setPhase(phase);
                t->setTimestamp(now());
                t->setPreviousLocation(t->location());
                changed.push_back(t);
            }
        auto e = event();
        if (phase == sg::TouchPhase::Ended)
            dispatcher_->touchesEnded(changed, &e);
        else
            dispatcher_->touchesCancelled(changed, &e);
        std::erase_if(live_, [](const sg::TouchPtr& t) { return t->phase() >= sg::TouchPhase::Ended; });
    }
    sg::TouchEvent event() const {
        sg::TouchEvent e;
        e.timestamp = now();
        e.allTouches = live_;
        return e;
    }

    sg::TouchDispatcher* dispatcher_;
    sg::TouchSet live_;
};
