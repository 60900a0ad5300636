/*
 * Implements records that behave as dictionaries and can also be read and written by accessor
 * name. Declared properties (keyedValue, setKeyedValue) and calls by name (performAccessor) go
 * through objectForKey and setObjectForKey to one backing dictionary, values_. Stores and removals
 * first pass checkWritable, which asks the class's writable(); the init functions fill values_
 * directly and so work on a protected record. A null values_ reads as empty and is replaced on the
 * next store. Which accessor names a class answers is cached in a process-wide table under a lock.
 */
#include "framework/ui/data/KTItem.h"

#include <cctype>
#include <mutex>
#include <unordered_map>

#include "framework/ui/data/KTCollectionExtras.h"
#include "platform/foundation/KeyText.h"

KTRecordBase::KTRecordBase() : values_(std::make_shared<OrderedDictionary>()) {}

// ---- dictionary interface -------------------------------------------------------

size_t KTRecordBase::count() const { return values_ ? values_->count() : 0; }

Value KTRecordBase::objectForKey(const Value& key) const {
    return values_ ? values_->objectForKey(key) : Value();
}

Value KTRecordBase::objectForKey(std::string_view key) const {
    return values_ ? values_->objectForKey(key) : Value();
}

void KTRecordBase::setObjectForKey(const Value& key, Value value) {
    // Checked before the dictionary is created, so a refused store leaves a record with null
    // values_ as it was. An absent value is reported as the removal it amounts to.
    checkWritable(value.isAbsent() ? "removeObjectForKey:" : "setObject:forKey:");
    if (!values_) values_ = std::make_shared<OrderedDictionary>();
    values_->setObjectForKey(key, std::move(value));
}

bool KTRecordBase::removeObjectForKey(const Value& key) {
    checkWritable("removeObjectForKey:");
    return values_ ? values_->removeObjectForKey(key) : false;
}

void KTRecordBase::removeAllObjects() {
    // Removing everything is one removal per entry: with nothing stored there
    // is no removal to refuse.
    if (count() == 0) return;
    checkWritable("removeObjectForKey:");
    values_->removeAllObjects();
}

Value KTRecordBase::keyAt(size_t index) const { return values_ ? values_->keyAt(index) : Value(); }

Value KTRecordBase::valueAt(size_t index) const { return values_ ? values_->valueAt(index) : Value(); }

void KTRecordBase::checkWritable(const char* operation) const {
    if (!writable()) unrecognized(operation);
}

// Compares identity, not content: a plain dictionary with the same entries is not equal to the
// record.
bool KTRecordBase::isEqual(const Value& other) const {
    auto d = other.asDictionary();
    return d && static_cast<const Dictionary*>(this) == d.get();
}

// ---- accessors by name ---------------------------------------------------------------

std::string KTRecordBase::fieldKeyForAccessor(std::string_view accessorName) {
    // "setItem_id:" becomes "Item_id:", then "Item_id", then "item_id"; capitals after the first
    // character are kept.
    std::string_view name = accessorName;
    if (name.substr(0, 3) == "set") name.remove_prefix(3);
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c != ':') key.push_back(c);
    }
    if (!key.empty()) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Accessor names already matched, per class: the answer is whether a field
// answers the name. Matching happens once per class and name.
struct AccessorBindings {
    std::mutex lock;
    std::unordered_map<const ClassInfo*, std::unordered_map<std::string, bool>> bound;
};

AccessorBindings& bindings() {
    // Never deleted, so records used while static objects are being destroyed still find the
    // table.
    static AccessorBindings* b = new AccessorBindings;
    return *b;
}

bool declaredFieldMatches(const ClassInfo& cls, std::string_view name) {
    // The record bases declare no fields; walking stops above them.
    for (const ClassInfo* c = &cls; c && c != &Object::staticClassInfo(); c = c->base) {
        for (const PropertyEntry* p : c->properties) {
            if (equalsIgnoringCase(p->name, name)) return true;
        }
    }
    return false;
}

}  // namespace

// A read is matched by its raw name, a write by the derived key, so "item_id" and "setItem_id:"
// both match a field item_id but are cached as separate entries. Names that match nothing are
// cached too. The lock covers only the table and is released before the record's entries are read
// or written.
Value KTRecordBase::performAccessor(std::string_view accessorName, const Value& argument) {
    const bool isWrite = accessorName.substr(0, 3) == "set";
    const std::string key = fieldKeyForAccessor(accessorName);
    bool answered;
    {
        auto& b = bindings();
        std::lock_guard<std::mutex> guard(b.lock);
        auto& perClass = b.bound[&classInfo()];
        auto it = perClass.find(std::string(accessorName));
        if (it == perClass.end()) {
            const bool match = declaredFieldMatches(classInfo(), isWrite ? std::string_view(key) : accessorName);
            it = perClass.emplace(std::string(accessorName), match).first;
        }
        answered = it->second;
    }
    if (!answered) throw UnrecognizedOperation(className(), std::string(accessorName));
    if (isWrite) {
        setObjectForKey(Value(key), argument);
        return Value();
    }
    return objectForKey(std::string_view(key));
}

namespace {

// The key a declared field reads: its name with the first character in lower
// case, as the accessor-name rule gives. Most names already are.
bool needsLowering(std::string_view name) {
    return !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
}

// name must not be empty, since its first character is overwritten; the callers make sure of that
// with needsLowering.
std::string lowered(std::string_view name) {
    std::string key(name);
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    return key;
}

}  // namespace

Value KTRecordBase::keyedValue(std::string_view key) const {
    if (needsLowering(key)) return objectForKey(std::string_view(lowered(key)));
    return objectForKey(key);
}

void KTRecordBase::setKeyedValue(std::string_view key, const Value& value) {
    if (needsLowering(key)) {
        setObjectForKey(Value(lowered(key)), value);
        return;
    }
    if (value.isAbsent()) {
        // Removing a field the record does not hold changes nothing, once the
        // record has said whether it may be written.
        checkWritable("removeObjectForKey:");
        if (!values_ || values_->objectForKey(key).isAbsent()) return;
    }
    setObjectForKey(keyText(key), value);
}

// ---- KTItem ---------------------------------------------------------------------

bool KTItem::init() {
    mutated_ = false;
    values_ = std::make_shared<OrderedDictionary>();
    return true;
}

bool KTItem::init(const Dictionary& contents) {
    mutated_ = false;
    values_ = std::make_shared<OrderedDictionary>();
    values_->reserve(contents.count());
    // Goes to values_ directly because the record is already closed to writes. contents must be
    // another dictionary: passing this same record would read the new, empty values_.
    values_->addEntriesFrom(contents);
    return true;
}

bool KTItem::initWithObjectsForKeysCount(const Value* objects, const Value* keys, size_t count) {
    mutated_ = false;
    values_ = std::make_shared<OrderedDictionary>();
    values_->reserve(count);
    for (size_t i = 0; i < count; ++i) values_->setObjectForKey(keys[i], objects[i]);
    return true;
}

bool KTItem::init(const Value& contents) {
    if (auto d = contents.asDictionary()) return init(*d);
    // Anything but a dictionary gives an empty record and still reports success.
    return init();
}

// ---- KTMutableItem ------------------------------------------------------------------

bool KTMutableItem::init(size_t capacity) {
    // Starts from a new dictionary, so entries already stored are dropped; init() without
    // arguments leaves them in place.
    values_ = std::make_shared<OrderedDictionary>();
    values_->reserve(capacity);
    return true;
}

Value KTMutableItem::getValueFromDictionaryFromKeyWithTranslations(const Value& dictionary,
                                                                   std::string_view key,
                                                                   const Value& translations) {
    Value renamed = translations.objectForKey(key);
    // A translation replaces the key outright: with item_id mapped to "id", a dictionary lacking
    // "id" gives absent even if it holds "item_id". A translation that is not text is ignored.
    if (renamed.isText()) return dictionary.objectForKey(std::string_view(renamed.asText()));
    return dictionary.objectForKey(key);
}

Value KTMutableItem::getNumberFromDictionaryFromKeyWithTranslations(const Value& dictionary,
                                                                    std::string_view key,
                                                                    const Value& translations) {
    Value v = getValueFromDictionaryFromKeyWithTranslations(dictionary, key, translations);
    // Tested before the conversion, which would turn the null marker into absent; a null thus
    // reads as 0 while a missing value stays absent. Text such as "12 pcs" gives 12.
    if (v.isNull()) return Value::integer32(0);
    if (v.isAbsent()) return Value();
    return getAsNumberLongLong(v);
}
