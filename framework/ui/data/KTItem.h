#pragma once
// Dictionary-backed records. A game record is a dictionary with named
// accessors: each field is declared once with XR_PROPERTY_RW(Value, name,
// setName) and reads or writes the record's entry under the key derived from
// the accessor name (setIs_lieutenant writes "is_lieutenant").
//
//   class XRItemRecord : public KTMutableItem {
//       XR_OBJECT(XRItemRecord, KTMutableItem)
//   public:
//       XR_PROPERTY_RW(Value, item_id, setItem_id)
//       XR_PROPERTY_RW(Value, is_lieutenant, setIs_lieutenant)
//   };
//
// Records are dictionaries (Value(record) is a dictionary value, every
// consumer of a dictionary takes one) and are their own identity: copying a
// record gives the same record, and two records are equal only when they are
// the same object.
//
// KTItem is write-protected from construction: stores and removals throw
// UnrecognizedOperation unless a mutate() ... commitChanges() window is open.
// KTMutableItem is always writable.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Properties.h"
#include "platform/foundation/Value.h"

// What the two record bases share: the backing dictionary, the dictionary
// interface over it, identity, and accessors by name.
class KTRecordBase : public Object, public Dictionary {
    XR_OBJECT(KTRecordBase, Object)

public:
    KTRecordBase();

    // ---- dictionary interface (acts on the backing dictionary) ------------
    size_t count() const override;
    Value objectForKey(const Value& key) const override;
    Value objectForKey(std::string_view key) const override;
    Value objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
    void setObjectForKey(const Value& key, Value value) override;
    bool removeObjectForKey(const Value& key) override;
    void removeAllObjects() override;
    Value keyAt(size_t index) const override;
    Value valueAt(size_t index) const override;
    bool copiesAsSelf() const override { return true; }

    // The backing dictionary (null once the record has let it go).
    const std::shared_ptr<OrderedDictionary>& values() const { return values_; }
    void setValues(std::shared_ptr<OrderedDictionary> values) { values_ = std::move(values); }

    // ---- identity ----------------------------------------------------------
    size_t hash() const { return reinterpret_cast<size_t>(this); }
    bool isEqual(const Value& other) const;
    bool isEqual(const KTRecordBase* other) const { return other == this; }
    // The same record: a copy shares every later change.
    std::shared_ptr<KTRecordBase> copy() { return sharedSelfAs<KTRecordBase>(); }
    std::shared_ptr<KTRecordBase> mutableCopy() { return copy(); }
    // This record as a dictionary value.
    Value asValue() { return Value(DictionaryPtr(sharedSelfAs<KTRecordBase>())); }

    // ---- accessors by name -------------------------------------------------
    // Runs the accessor of that name: "item_id" reads, "setItem_id:" writes
    // argument (absent removes the key). The name is matched once per class
    // against the declared fields, without regard to case, walking up to the
    // record base; no match throws UnrecognizedOperation.
    Value performAccessor(std::string_view accessorName, const Value& argument = Value());
    // The key an accessor name reads or writes: "set" dropped, ":" dropped,
    // the first character in lower case.
    static std::string fieldKeyForAccessor(std::string_view accessorName);

    // ---- what the property declarations call --------------------------------
    Value keyedValue(std::string_view key) const;
    void setKeyedValue(std::string_view key, const Value& value);

protected:
    // Whether stores and removals are allowed right now.
    virtual bool writable() const { return true; }
    // Refuses a write on a write-protected record.
    void checkWritable(const char* operation) const;

    std::shared_ptr<OrderedDictionary> values_;
};

class KTItem : public KTRecordBase {
    XR_OBJECT(KTItem, KTRecordBase)

public:
    // An empty, write-protected record.
    bool init();
    // A write-protected record holding the entries of contents (the copy
    // constructor that turns a filled mutable record into a screen's record).
    bool init(const Dictionary& contents);
    bool init(const Value& contents);
    // A write-protected record holding the given pairs (keys[i] -> objects[i]).
    bool initWithObjectsForKeysCount(const Value* objects, const Value* keys, size_t count);

    bool mutated() const { return mutated_; }
    // Opens and closes the write window.
    void mutate() { mutated_ = true; }
    void commitChanges() { mutated_ = false; }

protected:
    bool writable() const override { return mutated_; }

private:
    bool mutated_ = false;
};

class KTMutableItem : public KTRecordBase {
    XR_OBJECT(KTMutableItem, KTRecordBase)

public:
    bool init() { return true; }
    bool init(size_t capacity);
    bool initWithCapacity(size_t capacity) { return init(capacity); }

    // The server dictionary's value under the name the translations give for
    // key, else under key itself; absent when missing or not a dictionary.
    static Value getValueFromDictionaryFromKeyWithTranslations(const Value& dictionary,
                                                               std::string_view key,
                                                               const Value& translations);
    // The same value as a 64-bit number: 0 for the null marker, absent for a
    // missing value or anything that is neither number nor text.
    static Value getNumberFromDictionaryFromKeyWithTranslations(const Value& dictionary,
                                                                std::string_view key,
                                                                const Value& translations);

    // A new, empty record of class T; record classes declare their own
    // populateForServerWithTranslations that starts from it and fills fields.
    template <class T = KTMutableItem>
    static std::shared_ptr<T> populateForServerWithTranslations(const Value& serverDictionary,
                                                               const Value& translations) {
        (void)serverDictionary;
        (void)translations;
        return make<T>();
    }
    template <class T = KTMutableItem>
    static std::shared_ptr<T> populateForTestFactory(int index) {
        (void)index;
        return make<T>();
    }
};
