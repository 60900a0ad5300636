/*
 * Relays named events through the default notification center, putting off each delivery to the
 * main run loop. A post packs name and parameters into one dictionary, which postNotif later
 * unpacks and hands to the default center. Registrations live in that center, so adding and
 * removing observers simply forwards to it.
 */
#include "game/heroes/records/XRNotificationCenter.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<XRNotificationCenter> XRNotificationCenter::getInstance() {
    static const auto instance = make<XRNotificationCenter>();   // kept until exit
    return instance;
}

uint64_t XRNotificationCenter::addObserverWithSelectorForKey(const ObjectPtr& observer, const std::string& handler,
                                                             std::string_view name) {
    return NotificationCenter::defaultCenter().addObserver(observer, handler, name);
}

void XRNotificationCenter::postNotificationWithParams(const Value& name, const Value& params) {
    if (name.isNil()) return;
    // Nil parameters become an absent value. The queued call captures this dictionary by value, so
    // it needs nothing from the poster's stack when it runs.
    const Value packed = Value::dictionaryUntilAbsent({{"key", Value(name.stringValue())}, {"params", params.isNil() ? Value() : params}});
    // One call on the main run loop per post: posts arrive in the order made,
    // and never inside the posting call.
    RunLoop::main().post([packed] { getInstance()->postNotif(packed); });
}

void XRNotificationCenter::postNotif(const Value& packed) {
    const Value key = packed.objectForKey("key");
    // postNotif can also be called by its handler name, so a dictionary without a key has to be
    // tolerated here.
    if (key.isNil()) return;
    NotificationCenter::defaultCenter().post(key.stringValue(), packed.objectForKey("params"));
}

void XRNotificationCenter::removeObserver(const Object* observer) {
    if (observer) NotificationCenter::defaultCenter().removeObserver(observer);
}

void XRNotificationCenter::removeObserverForKey(const Object* observer, std::string_view name) {
    // An empty name would mean every name to the default center.
    if (observer && !name.empty()) NotificationCenter::defaultCenter().removeObserver(observer, name);
}

Value XRNotificationCenter::getInstanceByName() { return Value(ObjectPtr(getInstance())); }

void XRNotificationCenter::addObserverByName(const Value& observer, const Value& handler, const Value& name) {
    addObserverWithSelectorForKey(observer.asObject(), handler.stringValue(), name.stringValue());
}

// The raw pointer is used only within this call, and removeObserver ignores a null one.
void XRNotificationCenter::removeObserverByName(const Value& observer) { removeObserver(observer.asObject().get()); }

void XRNotificationCenter::removeObserverForKeyByName(const Value& observer, const Value& name) {
    removeObserverForKey(observer.asObject().get(), name.stringValue());
}

// The ByName methods take generic values, so these operations can be called by name; postNotif
// already does and is listed directly.
XR_HANDLERS(XRNotificationCenter, XR_HANDLER("getInstance", getInstanceByName),
            XR_HANDLER("addObserver:withSelector:forKey:", addObserverByName),
            XR_HANDLER("postNotification:withParams:", postNotificationByName),
            XR_HANDLER("removeObserver:", removeObserverByName),
            XR_HANDLER("removeObserver:forKey:", removeObserverForKeyByName), XR_HANDLER("postNotif:", postNotif));
