/*
 * Implements lookup by name for classes, handlers and properties. A process-wide map leads from a
 * class name to its ClassInfo, and each ClassInfo points to its base, so searches climb from the
 * object's own class towards Object and stop at the first match. Registration fills the map and
 * the tables under an exclusive lock; creating, performing and property access then go through
 * these lookups and call the function pointers found there.
 */
#include "platform/foundation/Object.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/foundation/Log.h"

namespace {

struct Registry {
    std::shared_mutex mutex;
    // The transparent comparator lets find() take a string_view without building a string. The map
    // does not own the ClassInfo objects, which must outlive it.
    std::map<std::string, ClassInfo*, std::less<>> byName;
};

Registry& registry() {
    // A function-local static is built on first use, so class registrations running before main()
    // find it ready whatever order the object files are initialised in.
    static Registry r;
    return r;
}

}  // namespace

// The base class is initialised first, so the message is put together before the two strings are
// moved into the members.
UnrecognizedOperation::UnrecognizedOperation(std::string className, std::string operation)
    : std::logic_error(className + " does not implement " + operation),
      className_(std::move(className)),
      operation_(std::move(operation)) {}

// ---- ClassInfo --------------------------------------------------------------

bool ClassInfo::isKindOf(std::string_view className) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        if (className == c->name) return true;
    }
    return false;
}

bool ClassInfo::isKindOf(const ClassInfo& other) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        // Compares identity, not name: a second class registered under the same name has another
        // ClassInfo and does not match here.
        if (c == &other) return true;
    }
    return false;
}

// Reads the handler lists without the registry lock, so attaching has to be finished before other
// threads search. If a class and its base both have "refresh", the class's entry is found first
// and so overrides the base's.
const HandlerEntry* ClassInfo::findHandler(std::string_view text) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        for (const HandlerEntry* h : c->handlers) {
            if (h->text == text) return h;
        }
    }
    return nullptr;
}

const PropertyEntry* ClassInfo::findProperty(std::string_view name) const {
    for (const ClassInfo* c = this; c; c = c->base) {
        for (const PropertyEntry* p : c->properties) {
            if (p->name == name) return p;
        }
    }
    return nullptr;
}

bool ClassInfo::declaresProperty(std::string_view name) const {
    return std::any_of(properties.begin(), properties.end(),
                       [&](const PropertyEntry* p) { return p->name == name; });
}

// ---- registry ---------------------------------------------------------------

namespace ClassRegistry {

// The lock covers only the map search. The returned pointer stays usable afterwards because
// entries are never erased.
const ClassInfo* find(std::string_view name) {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

std::string baseName(std::string_view name) {
    const ClassInfo* info = find(name);
    return info && info->base ? std::string(info->base->name) : std::string();
}

bool isKindOf(std::string_view className, std::string_view ancestorName) {
    const ClassInfo* info = find(className);
    return info && info->isKindOf(ancestorName);
}

// Names come out in sorted order, as the map keeps them.
std::vector<std::string> allNames() {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    std::vector<std::string> names;
    names.reserve(r.byName.size());
    for (const auto& entry : r.byName) names.push_back(entry.first);
    return names;
}

bool add(ClassInfo& info) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto [it, inserted] = r.byName.emplace(info.name, &info);
    // Adding the same ClassInfo again is harmless and answers true; only a different one under a
    // taken name is refused.
    if (!inserted && it->second != &info) {
        // Two classes under one name: the first keeps it, since whatever was
        // built by name so far was built from that one.
        std::fprintf(stderr, "ClassRegistry: class name %s registered twice; keeping the first\n",
                     info.name);
        return false;
    }
    return true;
}

void attachHandlers(ClassInfo& info, std::span<const HandlerEntry> table) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // Stores addresses of the table's entries, not copies, so the table must live as long as the
    // class info.
    for (const HandlerEntry& entry : table) info.handlers.push_back(&entry);
}

void attachProperty(ClassInfo& info, const PropertyEntry& entry) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    // Attaching the same entry twice leaves a single reference. The test is by address, so another
    // entry with an equal name is still added, and findProperty() returns whichever was attached
    // first.
    for (const PropertyEntry* existing : info.properties) {
        if (existing == &entry) return;
    }
    info.properties.push_back(&entry);
}

}  // namespace ClassRegistry

// ---- Object -----------------------------------------------------------------

const ClassInfo& Object::staticClassInfo() {
    static ClassInfo info{"Object", nullptr, nullptr, nullptr, {}, {}};
    // The static initialiser makes the registration happen once, on the first call, which may come
    // from a derived class asking for its base.
    static const bool registered = ClassRegistry::add(info);
    (void)registered;
    return info;
}

ObjectPtr Object::allocByName(std::string_view className) {
    const ClassInfo* info = ClassRegistry::find(className);
    // Null covers both an unknown name and a class without an allocator, so callers cannot tell
    // the two apart.
    return info && info->alloc ? info->alloc() : nullptr;
}

ObjectPtr Object::createByName(std::string_view className) {
    const ClassInfo* info = ClassRegistry::find(className);
    return info && info->create ? info->create() : nullptr;
}

bool Object::respondsTo(std::string_view handlerText) const {
    return classInfo().findHandler(handlerText) != nullptr;
}

bool Object::instancesRespondTo(const ClassInfo& cls, std::string_view handlerText) {
    return cls.findHandler(handlerText) != nullptr;
}

Value Object::performWith(std::string_view handlerText, std::span<const Value> args) {
    const HandlerEntry* handler = classInfo().findHandler(handlerText);
    if (!handler) throw UnrecognizedOperation(className(), std::string(handlerText));
    return handler->invoke(*this, args);
}

bool Object::performGuarded(std::string_view handlerText, std::span<const Value> args, Value* result) {
    // guardedCall() answers a value-initialised bool, which is false, when the lambda throws. The
    // result is assigned only after the handler returns, so a failure leaves the caller's value
    // untouched.
    bool done = guardedCall(handlerText, [&] {
        Value v = performWith(handlerText, args);
        if (result) *result = std::move(v);
        return true;
    });
    return done;
}

void logHandlerFailure(std::string_view handler, std::exception_ptr failure) {
    std::string what = "an exception of an unknown kind";
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. Anything not derived
        // from std::exception falls to the second catch and keeps the default text.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    XR_LOG_ERROR("handler \"%@\" failed: %@", std::string(handler), what);
}

Value Object::perform(std::string_view handlerText) {
    return performWith(handlerText, {});
}

Value Object::perform(std::string_view handlerText, std::initializer_list<Value> args) {
    // The span points into the initializer list, which lives until the call ends; a handler must
    // not keep the span.
    return performWith(handlerText, std::span<const Value>(args.begin(), args.size()));
}

Value Object::valueForProperty(std::string_view name) const {
    const PropertyEntry* p = classInfo().findProperty(name);
    return p ? p->get(*this) : Value();
}

bool Object::setValueForProperty(std::string_view name, const Value& value) {
    const PropertyEntry* p = classInfo().findProperty(name);
    // Unknown and read-only properties are both refused before anything is changed.
    if (!p || !p->set) return false;
    p->set(*this, value);
    return true;
}

bool Object::hasProperty(std::string_view name) const {
    return classInfo().findProperty(name) != nullptr;
}

void Object::unrecognized(const char* operation) const {
    throw UnrecognizedOperation(className(), operation);
}
