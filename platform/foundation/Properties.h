#pragma once
// Properties by name, declared once inside the class body. Each declaration
// gives a typed C++ accessor and an entry in the class's property table
// (Object::valueForProperty / setValueForProperty / hasProperty,
// ClassInfo::declaresProperty).
//
// The value lives wherever the class keeps keyed values: the class (or a
// base) supplies
//     Value keyedValue(std::string_view key) const;
//     void setKeyedValue(std::string_view key, const Value& value);  // writable ones only
// A custom clip class answers keyedValue with its child of that instance
// name, so each read asks the child tree again; a dictionary-backed record
// answers with its dictionary's entry, so setIs_lieutenant writes
// "is_lieutenant".
//
//   class XRWallClip : public KTCustomType {
//       XR_OBJECT(XRWallClip, KTCustomType)
//   public:
//       XR_PROPERTY(std::shared_ptr<KTMovieClip>, wall_holder)   // wall_holder()
//   };
//   class XRUnit : public XRRecord {
//       XR_OBJECT(XRUnit, XRRecord)
//   public:
//       XR_PROPERTY_RW(bool, is_lieutenant, setIs_lieutenant)
//       XR_PROPERTY_KEY(int, defaultLevel, setDefaultLevel, "default")  // key unlike the name
//   };
//
// Types are those of ValueConversion.h; reads are lenient (a number sent as
// text converts; a missing key gives zero, empty or null).

#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/ValueConversion.h"

#define XR_PROPERTY_ENTRY_(Type, name, key, setFn)                                      \
    static ::Value xrGet_##name(const ::Object& self) {                                 \
        return ::toValue(static_cast<const Self&>(self).name());                         \
    }                                                                                   \
    static inline const ::PropertyEntry xrProperty_##name{key, &Self::xrGet_##name, setFn}; \
    inline static const bool xrPropertyAttached_##name =                                \
        (::ClassRegistry::attachProperty(Self::staticClassInfoMutable(), xrProperty_##name), true);

// Read-only: Type name() const.
#define XR_PROPERTY(Type, name)                                                         \
    Type name() const { return ::fromValue<Type>(this->keyedValue(#name)); }            \
    XR_PROPERTY_ENTRY_(Type, name, #name, nullptr)

// Read-write under an explicit key: Type name() const; void setter(Type).
#define XR_PROPERTY_KEY(Type, name, setter, key)                                        \
    Type name() const { return ::fromValue<Type>(this->keyedValue(key)); }              \
    void setter(const Type& value) { this->setKeyedValue(key, ::toValue(value)); }      \
    static void xrSet_##name(::Object& self, const ::Value& value) {                    \
        static_cast<Self&>(self).setKeyedValue(key, value);                             \
    }                                                                                   \
    XR_PROPERTY_ENTRY_(Type, name, key, &Self::xrSet_##name)

// Read-write, key = name: Type name() const; void setter(Type).
#define XR_PROPERTY_RW(Type, name, setter) XR_PROPERTY_KEY(Type, name, setter, #name)
