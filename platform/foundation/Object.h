#pragma once
// Object: the base of every client class that is created by name, answers
// handlers by name or exposes properties by name.
//
//   class XRHomeLayer : public XRLayerBase {
//       XR_OBJECT(XRHomeLayer, XRLayerBase)      // the one registration line
//   public:
//       bool init(const Value& params);          // second phase of make()
//       bool init();                             // used by createByName (optional)
//       void identifierRefreshWall(const Value& identifier, const Value& data);
//   };
//
//   // beside the class's definition (its .cpp), one table (Handlers.h):
//   XR_HANDLERS(XRHomeLayer,
//       XR_HANDLER("identifier:refreshWall:", identifierRefreshWall))
//
//   auto layer = make<XRHomeLayer>(params);    // make_shared, then init(params)
//   auto byName = Object::createByName("XRHomeLayer");   // default init()
//
// Objects live in std::shared_ptr; construction is two-phase so that init()
// may already call weakSelf()/sharedSelfAs<T>(). A non-owned reference is a
// std::weak_ptr; one that has gone reads as absent (see lockOrNull()).
//
// Registration runs before main() from every object file that includes the
// class's header. A class that the program only ever makes by name must
// still be linked in: its library is linked as a whole archive.

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

class Object;
struct ClassInfo;
// Friend of every XR_OBJECT class: the handler tables (Handlers.h)
// specialise it, so that handlers may be private members.
template <class T>
struct XrClassAccess;
using ObjectPtr = std::shared_ptr<Object>;
using WeakObjectPtr = std::weak_ptr<Object>;

// The one exception of the client: a programming error such as an abstract
// operation a subclass did not supply, or perform() of a handler the target
// does not answer. The run loop catches it, logs it and goes on.
class UnrecognizedOperation : public std::logic_error {
public:
    UnrecognizedOperation(std::string className, std::string operation);
    const std::string& className() const { return className_; }
    const std::string& operation() const { return operation_; }

private:
    std::string className_;
    std::string operation_;
};

// One entry of a class's handler table: the handler text ("refresh",
// "identifier:refreshWall:") and the adapter that calls the member.
// Missing arguments arrive as absent values; surplus ones are ignored.
struct HandlerEntry {
    std::string_view text;
    Value (*invoke)(Object& target, std::span<const Value> args);
};

// One entry of a class's property table (Properties.h declares them).
// set is null for a read-only property.
struct PropertyEntry {
    std::string_view name;
    Value (*get)(const Object& self);
    void (*set)(Object& self, const Value& value);
};

// What the runtime knows of a class. One per class, made by XR_OBJECT.
struct ClassInfo {
    const char* name;
    const ClassInfo* base;            // null only for Object
    // Null when abstract or not default-constructible. alloc only
    // constructs; create also runs the class's init() when it has one
    // taking no arguments (null when that init returns false).
    ObjectPtr (*alloc)();
    ObjectPtr (*create)();

    // Filled at start-up by the registration macros, read-only afterwards.
    std::vector<const HandlerEntry*> handlers;
    std::vector<const PropertyEntry*> properties;

    bool isKindOf(std::string_view className) const;
    bool isKindOf(const ClassInfo& other) const;
    // This class's own handler or property, or the nearest base class's.
    const HandlerEntry* findHandler(std::string_view text) const;
    const PropertyEntry* findProperty(std::string_view name) const;
    // Only what this class itself declares (bases are not searched).
    bool declaresProperty(std::string_view name) const;
};

// Classes by name. Registration happens before main() through XR_OBJECT;
// lookups are safe from any thread afterwards.
namespace ClassRegistry {
const ClassInfo* find(std::string_view name);
// Base class's name, or empty when unknown (or for Object).
std::string baseName(std::string_view name);
bool isKindOf(std::string_view className, std::string_view ancestorName);
std::vector<std::string> allNames();
// Used by the macros.
bool add(ClassInfo& info);
void attachHandlers(ClassInfo& info, std::span<const HandlerEntry> table);
void attachProperty(ClassInfo& info, const PropertyEntry& entry);
}  // namespace ClassRegistry

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    static const ClassInfo& staticClassInfo();
    virtual const ClassInfo& classInfo() const { return staticClassInfo(); }

    const char* className() const { return classInfo().name; }
    bool isKindOf(std::string_view className) const { return classInfo().isKindOf(className); }
    template <class T>
    bool isKindOf() const { return classInfo().isKindOf(T::staticClassInfo()); }

    // An instance of a registered class: only constructed (the caller then
    // runs the init it wants), or constructed and init(). Null when the name
    // is unknown, the class abstract or init() refuses.
    static ObjectPtr allocByName(std::string_view className);
    static ObjectPtr createByName(std::string_view className);

    // Handlers by name (tables declared with XR_HANDLERS, Handlers.h).
    bool respondsTo(std::string_view handlerText) const;
    static bool instancesRespondTo(const ClassInfo& cls, std::string_view handlerText);
    // Throws UnrecognizedOperation when no class in the chain answers.
    Value performWith(std::string_view handlerText, std::span<const Value> args);
    // The same at a dispatch point (one entry of a reply, a listener): a
    // handler the object does not answer, or an exception escaping it, is
    // logged with the handler's name; false then, and the caller goes on.
    bool performGuarded(std::string_view handlerText, std::span<const Value> args, Value* result = nullptr);
    Value perform(std::string_view handlerText);
    Value perform(std::string_view handlerText, std::initializer_list<Value> args);
    // perform("a:b:", x, y): each argument converted to Value.
    template <class A0, class... A>
    Value perform(std::string_view handlerText, A0&& a0, A&&... rest);

    // Properties by name (declared with the macros of Properties.h). Reading
    // an unknown property gives absent; writing one that is unknown or
    // read-only returns false.
    Value valueForProperty(std::string_view name) const;
    bool setValueForProperty(std::string_view name, const Value& value);
    bool hasProperty(std::string_view name) const;

    // Weak and strong references to this object (valid from init() on).
    std::weak_ptr<Object> weakSelf() { return weak_from_this(); }
    // T may also be an interface the class implements beside Object (a
    // delegate protocol); null then when this object does not implement it.
    template <class T>
    std::shared_ptr<T> sharedSelfAs() {
        if constexpr (std::is_base_of_v<Object, T>) {
            return std::static_pointer_cast<T>(shared_from_this());
        } else {
            return std::dynamic_pointer_cast<T>(shared_from_this());
        }
    }
    template <class T>
    std::weak_ptr<T> weakSelfAs() { return sharedSelfAs<T>(); }

protected:
    // For an abstract operation that the subclass did not supply.
    [[noreturn]] void unrecognized(const char* operation) const;
};

namespace object_detail {
template <class T>
ObjectPtr allocate() {
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
        return nullptr;
    } else {
        return std::make_shared<T>();
    }
}
template <class T>
ObjectPtr allocateAndInit() {
    if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
        return nullptr;
    } else {
        auto object = std::make_shared<T>();
        if constexpr (requires(T& t) { t.init(); }) {
            if constexpr (std::is_same_v<decltype(object->init()), bool>) {
                if (!object->init()) return nullptr;
            } else {
                object->init();
            }
        }
        return object;
    }
}
}  // namespace object_detail

// The one rule at every point that calls a handler (the run loop, the
// queues, callbacks, listeners, clip callbacks, observers): an exception
// escaping the call, UnrecognizedOperation or any other, is logged with the
// handler's name and the caller goes on. Answers f's result, or a
// value-initialised one after a failure.
void logHandlerFailure(std::string_view handler, std::exception_ptr failure);
template <class F>
auto guardedCall(std::string_view handler, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        logHandlerFailure(handler, std::current_exception());
    }
    if constexpr (!std::is_void_v<decltype(f())>) return decltype(f()){};
}

// Inside the class body, first line. Declares className(), the class's info
// and registers the class by name with its base at start-up.
#define XR_OBJECT(Class, Base)                                                     \
public:                                                                            \
    using Super = Base;                                                            \
    using Self = Class;                                                            \
    static ::ClassInfo& staticClassInfoMutable() {                                 \
        static ::ClassInfo info{#Class, &Base::staticClassInfo(),                  \
                                ::object_detail::allocate<Class>,          \
                                ::object_detail::allocateAndInit<Class>, {}, {}}; \
        return info;                                                               \
    }                                                                              \
    static const ::ClassInfo& staticClassInfo() { return staticClassInfoMutable(); } \
    const ::ClassInfo& classInfo() const override { return staticClassInfo(); }    \
    friend struct ::XrClassAccess<Class>;                                          \
                                                                                   \
private:                                                                           \
    inline static const bool xrRegistered_ = ::ClassRegistry::add(staticClassInfoMutable());

// Two-phase creation: default construction in a shared_ptr, then
// init(args...). When init returns bool, false gives null. Named make so
// that no class's static create() (the scene graph has many) hides it:
// make<T>() reads the same inside any class.
template <class T, class... A>
std::shared_ptr<T> make(A&&... args) {
    auto object = std::make_shared<T>();
    if constexpr (sizeof...(A) == 0 && !requires(T& t) { t.init(); }) {
        // A class without an init() of its own is ready once constructed.
    } else if constexpr (std::is_same_v<decltype(object->init(std::forward<A>(args)...)), bool>) {
        if (!object->init(std::forward<A>(args)...)) return nullptr;
    } else {
        object->init(std::forward<A>(args)...);
    }
    return object;
}

// The object behind a weak reference, or null when it has gone.
template <class T>
std::shared_ptr<T> lockOrNull(const std::weak_ptr<T>& ref) {
    return ref.lock();
}

// Checked down-cast of an object pointer (null when not of that class).
template <class T, class U>
std::shared_ptr<T> objectCast(const std::shared_ptr<U>& p) {
    return std::dynamic_pointer_cast<T>(p);
}

template <class A0, class... A>
Value Object::perform(std::string_view handlerText, A0&& a0, A&&... rest) {
    return perform(handlerText, {Value(std::forward<A0>(a0)), Value(std::forward<A>(rest))...});
}
