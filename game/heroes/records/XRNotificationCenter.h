#pragma once
// The hero screens' event relay: a widget posts a named event with a
// parameter object, and every object registered for that name receives it
// on the main run loop's next turn, never inside the call that posts. So
// whatever the poster changes right after posting has changed when the
// observers run, and the widgets need no reference to the screen that
// listens (the hero roster).
//
//   XRNotificationCenter::addObserverWithSelectorForKey(roster, "loadoutSelected:", "xrLieutenantLoadoutSelected");
//   XRNotificationCenter::postNotificationWithParams(Value("xrLieutenantLoadoutSelected"), row);
//   // next turn: roster->loadoutSelected(row)
//   XRNotificationCenter::removeObserver(roster.get());   // every name, also direct registrations
//
// A thin layer over NotificationCenter::defaultCenter(): registrations are
// the default center's (any sender), so a handler is called as the center
// calls one, with (user information, event name, sender); the user
// information is the parameter object (absent when none was given), the
// sender always absent. Observers are held weakly: one destroyed without
// unregistering is skipped. Posts reach the observers in the order they
// were made, each in a call of its own on the main run loop.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Handlers.h"

class XRNotificationCenter : public Object {
    XR_OBJECT(XRNotificationCenter, Object)

public:
    // The one shared instance; it holds no state of its own.
    static std::shared_ptr<XRNotificationCenter> getInstance();

    // Registers observer's handler for the event name; 0 when the observer
    // does not answer the handler (logged).
    static uint64_t addObserverWithSelectorForKey(const ObjectPtr& observer, const std::string& handler,
                                                  std::string_view name);
    // Queues the delivery on the main run loop and returns; a nil name
    // delivers nothing.
    static void postNotificationWithParams(const Value& name, const Value& params);
    // Every registration of the observer with the default center.
    static void removeObserver(const Object* observer);
    // Its registrations for that name only.
    static void removeObserverForKey(const Object* observer, std::string_view name);

    // The delivery itself, on the main thread: {"key": name, "params": parameters}.
    void postNotif(const Value& packed);

    // The class operations by name.
    Value getInstanceByName();
    void addObserverByName(const Value& observer, const Value& handler, const Value& name);
    void postNotificationByName(const Value& name, const Value& params) { postNotificationWithParams(name, params); }
    void removeObserverByName(const Value& observer);
    void removeObserverForKeyByName(const Value& observer, const Value& name);
};
