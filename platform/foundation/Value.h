#pragma once
// One dynamic value for server replies, parameters, settings and property
// lists. Scalars are stored inline; text and bytes are shared immutable
// buffers; arrays and dictionaries are shared by reference (copying a Value
// shares them, deepCopy() does not). Copying a Value is safe from any
// thread; a shared array or dictionary is not locked, so one being changed
// must not be read on another thread at the same time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class Object;
class Value;
class ValueArray;
class Dictionary;
class OrderedDictionary;

using ValueArrayPtr = std::shared_ptr<ValueArray>;
using DictionaryPtr = std::shared_ptr<Dictionary>;
using ObjectPtr = std::shared_ptr<Object>;
using Bytes = std::vector<uint8_t>;
// A completion block carried in a parameter dictionary.
using Closure = std::function<Value(const Value&)>;

class Value {
public:
    enum class Kind : uint8_t {
        Absent,      // a missing key, an out-of-range index, a reference that has gone
        Null,        // the explicit null marker (JSON null)
        Bool,
        Integer,
        Real,
        Text,
        Bytes,
        Date,        // seconds since 1970
        Array,
        Dictionary,
        Object,
        Closure,
    };

    // ---- construction ----------------------------------------------------
    Value() noexcept : kind_(Kind::Absent), flags_(0) { s_.i = 0; }
    Value(std::nullptr_t) noexcept : kind_(Kind::Null), flags_(0) { s_.i = 0; }
    Value(bool b) noexcept : kind_(Kind::Bool), flags_(0) { s_.i = 0; s_.b = b; }
    Value(int v) noexcept : kind_(Kind::Integer), flags_(kFlag32) { s_.i = v; }
    Value(unsigned v) noexcept : kind_(Kind::Integer), flags_(0) { s_.i = v; }
    Value(long v) noexcept : kind_(Kind::Integer), flags_(0) { s_.i = v; }
    Value(long long v) noexcept : kind_(Kind::Integer), flags_(0) { s_.i = static_cast<int64_t>(v); }
    // Values above INT64_MAX wrap; nothing the client handles is that large.
    Value(unsigned long v) noexcept : kind_(Kind::Integer), flags_(0) { s_.i = static_cast<int64_t>(v); }
    Value(unsigned long long v) noexcept : kind_(Kind::Integer), flags_(0) { s_.i = static_cast<int64_t>(v); }
    Value(double v) noexcept : kind_(Kind::Real), flags_(0) { s_.d = v; }
    Value(float v) noexcept : kind_(Kind::Real), flags_(kFlagFloat) { s_.d = v; }
    Value(const char* text);
    Value(std::string_view text);
    Value(const std::string& text);
    Value(std::string&& text);
    Value(ValueArrayPtr array);
    Value(DictionaryPtr dictionary);
    Value(std::shared_ptr<OrderedDictionary> dictionary);
    Value(ObjectPtr object);
    // A raw pointer would silently become a bool: refused at compile time.
    Value(const void*) = delete;
    Value(Closure closure);
    // Any callable taking a Value and returning one becomes a closure.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Closure> &&
                                                !std::is_same_v<std::decay_t<F>, Value> &&
                                                std::is_invocable_r_v<Value, F&, const Value&>>>
    Value(F&& f) : Value(Closure(std::forward<F>(f))) {}

    static Value null() { return Value(nullptr); }
    static Value integer32(int32_t v) { return Value(static_cast<int>(v)); }
    static Value integer64(int64_t v) { return Value(static_cast<long long>(v)); }
    static Value real32(float v) { return Value(v); }
    static Value bytes(Bytes data);
    static Value bytes(const void* data, size_t size);
    static Value date(double secondsSince1970);
    // A new empty array / ordinary dictionary, or one filled from a list.
    static Value array(std::initializer_list<Value> items = {});
    static Value array(std::vector<Value> items);
    static Value dictionary();
    static Value dictionary(std::initializer_list<std::pair<Value, Value>> entries);
    // Argument lists that end at their first absent value, as the client's
    // lists do: {a, absent, c} gives [a] and {{"k", a}, {"l", absent},
    // {"m", c}} gives {k: a}. The null marker is a value and does not end them.
    static Value arrayUntilAbsent(std::initializer_list<Value> items);
    static Value dictionaryUntilAbsent(std::initializer_list<std::pair<Value, Value>> entries);

    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value() = default;

    // ---- kind ------------------------------------------------------------
    Kind kind() const { return kind_; }
    const char* kindName() const;
    bool isAbsent() const { return kind_ == Kind::Absent; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNil() const { return kind_ == Kind::Absent || kind_ == Kind::Null; }  // absent or null
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    bool isReal() const { return kind_ == Kind::Real; }
    bool isNumber() const { return kind_ == Kind::Bool || kind_ == Kind::Integer || kind_ == Kind::Real; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isBytes() const { return kind_ == Kind::Bytes; }
    bool isDate() const { return kind_ == Kind::Date; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isClosure() const { return kind_ == Kind::Closure; }
    // An integer made from a 32-bit int; a real made from a float.
    bool is32Bit() const { return kind_ == Kind::Integer && (flags_ & kFlag32); }
    bool isFloat() const { return kind_ == Kind::Real && (flags_ & kFlagFloat); }
    explicit operator bool() const { return !isNil(); }

    // ---- strict reads: the stored value, or an empty/zero one -------------
    bool asBool() const { return kind_ == Kind::Bool && s_.b; }
    int64_t asInteger() const { return kind_ == Kind::Integer ? s_.i : 0; }
    double asReal() const { return kind_ == Kind::Real ? s_.d : 0.0; }
    double asDate() const { return kind_ == Kind::Date ? s_.d : 0.0; }
    const std::string& asText() const;      // empty unless text
    const Bytes& asBytes() const;           // empty unless bytes
    ValueArrayPtr asArray() const;          // null unless array
    DictionaryPtr asDictionary() const;     // null unless dictionary
    ObjectPtr asObject() const;             // null unless object
    const Closure* asClosure() const;       // null unless closure

    // ---- lenient reads, as the client reads replies ------------------------
    // Numbers convert; text is parsed ("12", " 1.5", "1e3", "true"/"yes"/"1");
    // anything else gives the default.
    int64_t longValue(int64_t fallback = 0) const;
    int intValue(int fallback = 0) const;   // clamped to the int range
    double doubleValue(double fallback = 0.0) const;
    float floatValue(float fallback = 0.0f) const { return static_cast<float>(doubleValue(fallback)); }
    bool boolValue(bool fallback = false) const;
    // Text as it stands; numbers and dates in their description; else fallback.
    std::string stringValue(std::string_view fallback = {}) const;
    // The text "%@" prints: every kind has one (absent "(null)", null "<null>").
    std::string description() const;

    // ---- containers through the value -----------------------------------
    // Element count of an array or dictionary; text: UTF-16 length; else 0.
    size_t count() const;
    // Array element, absent when out of range or not an array.
    Value at(size_t index) const;
    // Dictionary entry, absent when missing or not a dictionary.
    Value objectForKey(const Value& key) const;
    Value objectForKey(std::string_view key) const;
    Value objectForKey(const std::string& key) const { return objectForKey(std::string_view(key)); }
    Value objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
    Value operator[](const std::string& key) const { return objectForKey(std::string_view(key)); }
    Value operator[](std::string_view key) const { return objectForKey(key); }
    Value operator[](const char* key) const { return objectForKey(std::string_view(key)); }
    Value operator[](size_t index) const { return at(index); }
    Value operator[](int index) const { return index < 0 ? Value() : at(static_cast<size_t>(index)); }
    bool hasKey(std::string_view key) const { return !objectForKey(key).isAbsent(); }
    // Lenient reads of an entry, with a default for a missing key or null.
    int intForKey(std::string_view key, int fallback = 0) const;
    int64_t longForKey(std::string_view key, int64_t fallback = 0) const;
    double doubleForKey(std::string_view key, double fallback = 0.0) const;
    bool boolForKey(std::string_view key, bool fallback = false) const;
    std::string stringForKey(std::string_view key, std::string_view fallback = {}) const;
    // Writes into a shared dictionary / array (no-op for other kinds).
    // Setting an absent value removes the key.
    void setObjectForKey(const Value& key, Value value) const;
    void append(Value value) const;

    // Closure call; absent if this is not a closure.
    Value call(const Value& argument = Value()) const;

    // ---- text in UTF-16 units -------------------------------------------
    size_t length16() const;                                  // 0 unless text
    char16_t characterAt16(size_t index) const;              // 0 when out of range
    Value substring16(size_t from, size_t length = std::string::npos) const;

    // ---- copies, equality, hashing ---------------------------------------
    // Shallow copy: a new array/dictionary holding the same elements. A
    // dictionary-backed record copies as itself. Other kinds: the same value.
    Value copy() const;
    // Recursive copy of arrays and dictionaries (records stay shared).
    Value deepCopy() const;
    // Same kind and contents (arrays/dictionaries compared element-wise);
    // an integer equals a real of the same numeric value. Objects and
    // closures compare by identity.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    size_t hash() const;
    // Ordering for sorts: numbers (and bools) by value, text by bytes,
    // dates by time; other kinds by kind only. Negative, zero or positive.
    int compare(const Value& other) const;
    bool operator<(const Value& other) const { return compare(other) < 0; }
    // True if both share the same array/dictionary/object/buffer.
    bool sameReference(const Value& other) const;

private:
    static constexpr uint8_t kFlag32 = 1;
    static constexpr uint8_t kFlagFloat = 2;
    Kind kind_;
    uint8_t flags_;
    union Scalar {
        bool b;
        int64_t i;
        double d;
    } s_;
    std::shared_ptr<void> p_;  // text, bytes, array, dictionary, object, closure

    friend class OrderedDictionary;
};

struct ValueHash {
    size_t operator()(const Value& v) const { return v.hash(); }
};

template <>
struct std::hash<Value> {
    size_t operator()(const Value& v) const { return v.hash(); }
};

// ---- arrays -----------------------------------------------------------------
class ValueArray {
public:
    ValueArray() = default;
    explicit ValueArray(std::vector<Value> items) : items_(std::move(items)) {}
    size_t count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    Value at(size_t index) const { return index < items_.size() ? items_[index] : Value(); }
    void append(Value v) { items_.push_back(std::move(v)); }
    void insert(size_t index, Value v);           // clamped to the end
    void removeAt(size_t index);                  // no-op out of range
    void set(size_t index, Value v);              // no-op out of range
    void clear() { items_.clear(); }
    // Index of the first equal element, or npos.
    size_t indexOf(const Value& v) const;
    bool contains(const Value& v) const { return indexOf(v) != npos; }
    std::vector<Value>& items() { return items_; }
    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>::iterator begin() { return items_.begin(); }
    std::vector<Value>::iterator end() { return items_.end(); }
    std::vector<Value>::const_iterator begin() const { return items_.begin(); }
    std::vector<Value>::const_iterator end() const { return items_.end(); }
    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::vector<Value> items_;
};

// ---- dictionaries -------------------------------------------------------------
// The dictionary interface. Keys are text or numbers; order is insertion
// order. Dictionary-backed records implement it too, so a record is accepted
// wherever a dictionary is.
class Dictionary {
public:
    virtual ~Dictionary();
    virtual size_t count() const = 0;
    // Absent when missing.
    virtual Value objectForKey(const Value& key) const = 0;
    virtual Value objectForKey(std::string_view key) const;
    Value objectForKey(const std::string& key) const { return objectForKey(std::string_view(key)); }
    Value objectForKey(const char* key) const { return objectForKey(std::string_view(key)); }
    // Inserts or replaces (a replaced key keeps its place); an absent value removes.
    virtual void setObjectForKey(const Value& key, Value value) = 0;
    virtual bool removeObjectForKey(const Value& key) = 0;
    virtual void removeAllObjects() = 0;
    // Entries by position, in insertion order (index < count()).
    virtual Value keyAt(size_t index) const = 0;
    virtual Value valueAt(size_t index) const = 0;
    // A record answers true: copying it gives the same object.
    virtual bool copiesAsSelf() const { return false; }

    bool containsKey(const Value& key) const { return !objectForKey(key).isAbsent(); }
    std::vector<Value> allKeys() const;
    std::vector<Value> allValues() const;
    // Visits every entry in order; stop by returning false.
    void forEach(const std::function<bool(const Value& key, const Value& value)>& fn) const;
    // Copies every entry of other into this one.
    void addEntriesFrom(const Dictionary& other);
};

// The ordinary dictionary: an ordered hash map (entries in a vector, an
// open-addressing index over them once the dictionary grows past a few keys).
class OrderedDictionary final : public Dictionary {
public:
    OrderedDictionary() = default;
    OrderedDictionary(std::initializer_list<std::pair<Value, Value>> entries);
    OrderedDictionary(const OrderedDictionary& other);
    OrderedDictionary& operator=(const OrderedDictionary& other);

    size_t count() const override { return entries_.size(); }
    Value objectForKey(const Value& key) const override;
    Value objectForKey(std::string_view key) const override;
    using Dictionary::objectForKey;
    void setObjectForKey(const Value& key, Value value) override;
    bool removeObjectForKey(const Value& key) override;
    void removeAllObjects() override;
    Value keyAt(size_t index) const override;
    Value valueAt(size_t index) const override;

    void reserve(size_t n);
    using Entry = std::pair<Value, Value>;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    size_t findIndex(const Value& key, size_t hash) const;
    size_t findText(std::string_view key, size_t hash) const;
    void rebuildIndex();
    void indexInsert(size_t entry, size_t hash);

    std::vector<Entry> entries_;
    std::vector<size_t> hashes_;     // hash of each entry's key
    std::vector<uint32_t> slots_;    // 0 empty, else entry index + 1
};

// ---- UTF-16 helpers ---------------------------------------------------------
// Invalid UTF-8 sequences count as one U+FFFD each.
size_t utf16Length(std::string_view utf8);
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);   // lone surrogates become U+FFFD
char16_t utf16CharacterAt(std::string_view utf8, size_t index16);
// Substring by UTF-16 positions, clamped to the text. A cut through a
// surrogate pair keeps whole characters: from rounds down, end rounds up.
std::string utf16Substring(std::string_view utf8, size_t from16, size_t length16 = std::string::npos);
// Byte offset in utf8 of the UTF-16 position (clamped to the size).
size_t utf8OffsetOfUtf16(std::string_view utf8, size_t index16);
// Hash of text as Value::hash() computes it for a text value.
size_t textHash(std::string_view text);
