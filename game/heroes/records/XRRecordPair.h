#pragma once
// What every item record pair shares: a read-only class over KTItem (or over
// another read-only record) and its XRMutable twin over KTMutableItem, with
// the same fields declared once in a field list that both expand.
//
//   #define XR_SKIN_FIELDS(F) F(name, Name) F(owned, Owned)
//
//   class XRMutableSkin : public KTMutableItem {
//       XR_MUTABLE_RECORD(XRMutableSkin, KTMutableItem)
//       XR_SKIN_FIELDS(XR_RECORD_FIELD)
//       static void fillFromServer(XRMutableSkin& r, const XRServerRead& read);
//   };
//   class XRSkin : public KTItem {
//       XR_RECORD(XRSkin, KTItem, XRMutableSkin)
//       XR_SKIN_FIELDS(XR_RECORD_FIELD)
//   };
//   // in the .cpp, beside the definitions:
//   XR_RECORD_HANDLERS(XRSkin)
//   XR_MUTABLE_RECORD_HANDLERS(XRMutableSkin)
//
// Screens read every record of a view through Class::recordFromValue(value):
// the value itself when it is that record (or a subclass), a read-only copy
// when it is the class's mutable twin (lists hold such copies where a parser
// or a screen changed a record), a plain dictionary read as the server's
// without translations, and null for anything else. So a view that a parser
// still passes unchanged, a sample envelope or a test never breaks a screen.
//
// A mutable twin's fillFromServer first calls its base's, then writes its
// own fields; every write stores what was read, so a key the server leaves
// out removes a field that a base had set. The read-only class's
// populateItemFromServerWithTranslations copies the filled twin into a new
// record of its own class. The class operations also answer by name
// ("populateItemFromServer:withTranslations:", "populateForTestFactory:",
// "dictionaryWithDictionary:", ...) on any instance, so that code which knows
// a record class only by its name (the data layer) reaches them through the
// class registry.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/data/KTItem.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Properties.h"
#include "platform/foundation/Value.h"

// One server dictionary and the translations that rename its keys, with the
// reads a record's fields are made of.
struct XRServerRead {
    const Value& server;
    const Value& translations;

    // Under the translated name, else the key itself.
    Value value(std::string_view key) const;
    // The same as a 64-bit number: 0 for the null marker, absent for a
    // missing value or one that is neither number nor text.
    Value number(std::string_view key) const;
    // Under the literal key, translations ignored.
    Value raw(std::string_view key) const { return server.objectForKey(key); }
    bool has(std::string_view key) const { return !raw(key).isAbsent(); }
    // The second key is read only when the first gives nothing.
    Value valueOr(std::string_view key, std::string_view fallback) const;
    Value numberOr(std::string_view key, std::string_view fallback) const;
};

// Small conversions the records' derived texts share.
namespace XRRecordText {
// Text as it stands, a number in its description, anything else empty.
std::string of(const Value& v);
// Upper case (Unicode aware).
std::string upper(const Value& v);
// "$" followed by the amount with thousands separators.
std::string currency(const Value& amount);
// The localisation table's text for key, English default beside it.
std::string localized(std::string_view key, std::string_view english);
// A localised format filled with positional values.
std::string format(std::string_view key, std::string_view english, std::initializer_list<Value> values);
}  // namespace XRRecordText

// A field of a record: reads and writes the entry of its own name.
#define XR_RECORD_FIELD(name, Cap) XR_PROPERTY_RW(Value, name, set##Cap)

#define XR_RECORD_COMMON_(Class)                                                                      \
    /* The contents of any dictionary (a record of either kind included) as a new record. */         \
    Value dictionaryWithDictionaryByName(const Value& contents) {                                     \
        return Class::dictionaryWithDictionary(contents)->asValue();                                  \
    }                                                                                                 \
    Value populateForTestFactoryByName(const Value& index) {                                          \
        return Class::populateForTestFactory(index.intValue())->asValue();                            \
    }

// Inside the mutable twin's body (first line).
#define XR_MUTABLE_RECORD(Class, Base)                                                                \
    XR_OBJECT(Class, Base)                                                                            \
public:                                                                                               \
    static std::shared_ptr<Class> populateForServerWithTranslations(const Value& server,              \
                                                                   const Value& translations) {      \
        auto record = ::make<Class>();                                                              \
        /* Room for every field at once: a record has about as many as the server sent. */           \
        record->values()->reserve((server.isDictionary() ? server.count() : 0) + 16);                                             \
        Class::fillFromServer(*record, XRServerRead{server, translations});                           \
        return record;                                                                                \
    }                                                                                                 \
    static std::shared_ptr<Class> populateForTestFactory(int index) {                                 \
        auto record = ::make<Class>();                                                              \
        Class::fillForTestFactory(*record, index);                                                    \
        return record;                                                                                \
    }                                                                                                 \
    static std::shared_ptr<Class> dictionaryWithDictionary(const Value& contents) {                   \
        auto record = ::make<Class>();                                                              \
        if (auto d = contents.asDictionary()) record->values()->addEntriesFrom(*d);                   \
        return record;                                                                                \
    }                                                                                                 \
    Value populateForServerByName(const Value& server, const Value& translations) {                   \
        return Class::populateForServerWithTranslations(server, translations)->asValue();             \
    }                                                                                                 \
    XR_RECORD_COMMON_(Class)

// The read-only record of class Class holding the entries of a filled mutable
// twin. A twin that nothing else holds hands its entries over whole (it goes
// right after, so no one sees them shared); otherwise they are copied.
template <class Class, class Mutable>
std::shared_ptr<Class> xrFrozenRecord(std::shared_ptr<Mutable> filled) {
    if (filled.use_count() != 1 || !filled->values()) return ::make<Class>(*filled);
    auto record = ::make<Class>();
    record->setValues(filled->values());
    filled->setValues(nullptr);
    return record;
}

// Inside the read-only class's body (first line).
#define XR_RECORD(Class, Base, Mutable)                                                               \
    XR_OBJECT(Class, Base)                                                                            \
public:                                                                                               \
    using MutableTwin = Mutable;                                                                      \
    static std::shared_ptr<Class> populateItemFromServerWithTranslations(const Value& server,          \
                                                                        const Value& translations) { \
        return ::xrFrozenRecord<Class>(Mutable::populateForServerWithTranslations(server, translations)); \
    }                                                                                                 \
    static std::shared_ptr<Class> populateItemFromTestFactory(int index) {                            \
        return ::xrFrozenRecord<Class>(Mutable::populateForTestFactory(index));                       \
    }                                                                                                 \
    static std::shared_ptr<Class> populateForTestFactory(int index) { return populateItemFromTestFactory(index); } \
    static std::shared_ptr<Class> dictionaryWithDictionary(const Value& contents) {                   \
        return ::make<Class>(contents);                                                             \
    }                                                                                                 \
    Value populateItemFromServerByName(const Value& server, const Value& translations) {              \
        return Class::populateItemFromServerWithTranslations(server, translations)->asValue();        \
    }                                                                                                 \
    static std::shared_ptr<Class> recordFromValue(const Value& value) {                               \
        return ::xrRecordFromValue<Class>(value);                                                     \
    }                                                                                                 \
    Value recordFromValueByName(const Value& value) {                                                 \
        auto record = Class::recordFromValue(value);                                                  \
        return record ? record->asValue() : Value();                                                  \
    }                                                                                                 \
    XR_RECORD_COMMON_(Class)

// Beside the class's definitions: the class operations by name, followed by
// any the class adds (XR_HANDLER entries).
#define XR_RECORD_HANDLERS(Class, ...)                                                                \
    XR_HANDLERS(Class, XR_HANDLER("populateItemFromServer:withTranslations:", populateItemFromServerByName), \
                XR_HANDLER("populateItemFromTestFactory:", populateForTestFactoryByName),             \
                XR_HANDLER("dictionaryWithDictionary:", dictionaryWithDictionaryByName),              \
                XR_HANDLER("recordFromValue:", recordFromValueByName) __VA_OPT__(, ) __VA_ARGS__)
#define XR_MUTABLE_RECORD_HANDLERS(Class)                                                             \
    XR_HANDLERS(Class, XR_HANDLER("populateForServer:withTranslations:", populateForServerByName),    \
                XR_HANDLER("populateForTestFactory:", populateForTestFactoryByName),                  \
                XR_HANDLER("dictionaryWithDictionary:", dictionaryWithDictionaryByName))

template <class Class>
std::shared_ptr<Class> xrRecordFromValue(const Value& value) {
    DictionaryPtr dictionary = value.asDictionary();
    if (!dictionary) return nullptr;
    if (auto same = std::dynamic_pointer_cast<Class>(dictionary)) return same;
    if (std::dynamic_pointer_cast<typename Class::MutableTwin>(dictionary)) return Class::dictionaryWithDictionary(value);
    // A record of another kind is no server dictionary.
    if (std::dynamic_pointer_cast<KTRecordBase>(dictionary)) return nullptr;
    return Class::populateItemFromServerWithTranslations(value, Value());
}

// The record held in a field (a nested record), when it is one of class T.
template <class T>
std::shared_ptr<T> recordIn(const Value& field) {
    return std::dynamic_pointer_cast<T>(field.asDictionary());
}

// Each entry of a list read through T::recordFromValue; entries that are no
// such record are left out.
template <class T>
std::vector<std::shared_ptr<T>> recordsFromList(const Value& list) {
    std::vector<std::shared_ptr<T>> out;
    if (auto array = list.asArray()) {
        out.reserve(array->count());
        for (const Value& entry : *array)
            if (auto record = T::recordFromValue(entry)) out.push_back(std::move(record));
    }
    return out;
}
