#include "platform/foundation/Json.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// The storage of one parsed document: its dictionaries, arrays and texts
// are placed one after another in a few large chunks instead of each in a
// block of its own, and the chunks are freed together when the last of
// them is released. Every shared object placed here counts as one live
// block; the reader holds one more while it builds.
class DocumentArena {
public:
    static DocumentArena* create(size_t documentBytes) {
        // About six bytes of values per byte of text for records of short
        // fields; a document needing more takes further, larger chunks.
        size_t bytes = sizeof(DocumentArena) + std::clamp<size_t>(documentBytes * 6, 4096, kMaxChunk);
        void* block = nullptr;
        SpareBlock& spare = spareBlock;
        if (spare.block && spare.size >= bytes) {
            block = std::exchange(spare.block, nullptr);
            bytes = spare.size;
        } else {
            block = std::malloc(bytes);
            if (!block) throw std::bad_alloc();
        }
        auto* arena = new (block) DocumentArena;
        arena->firstBytes_ = bytes;
        arena->cursor_ = reinterpret_cast<char*>(arena + 1);
        arena->end_ = static_cast<char*>(block) + bytes;
        arena->nextChunk_ = std::min(bytes * 2, kMaxChunk);
        return arena;
    }

    // Room for bytes, freed only with the whole arena. Called only by the
    // thread building the document.
    void* place(size_t bytes, size_t align) {
        char* p = alignUp(cursor_, align);
        if (static_cast<size_t>(end_ - p) < bytes) p = newChunk(bytes + align, align);
        cursor_ = p + bytes;
        return p;
    }
    template <class T>
    T* place(size_t n) { return static_cast<T*>(place(n * sizeof(T), alignof(T))); }

    // Keeps v until the arena goes, at a place that does not move.
    const Value* keep(Value v) {
        auto* node = new (place<Kept>(1)) Kept{kept_, std::move(v)};
        kept_ = node;
        return &node->value;
    }

    // A block of a shared object: counted until release().
    void* allocate(size_t bytes, size_t align) {
        ++placedBlocks_;
        return place(bytes, align);
    }
    void release() {
        if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    // The builder is done: blocks placed so far become live ones, and its
    // own hold is given up (the arena goes now if nothing was kept).
    void finishBuilding() {
        live_.fetch_add(placedBlocks_ - kBuilding, std::memory_order_relaxed);
        release();
    }

private:
    // While building, the count is offset by kBuilding, so blocks freed
    // along the way never bring it to zero; placedBlocks_ is added at the end.
    static constexpr size_t kBuilding = size_t(1) << 62;
    static constexpr size_t kMaxChunk = size_t(8) << 20;
    // The first block of the last arena freed on a thread, if at most
    // kSpareBytes, is kept for the next document read there: a block that
    // size is otherwise given back whole, and its pages taken again, each
    // time. Plain data, so it may be used while the thread ends.
    static constexpr size_t kSpareBytes = size_t(1) << 20;
    struct SpareBlock {
        void* block;
        size_t size;
        bool closed;  // the thread is ending: nothing more is kept
    };
    static thread_local constinit inline SpareBlock spareBlock{};
    struct SpareRelease {
        ~SpareRelease() {
            std::free(spareBlock.block);
            spareBlock = {nullptr, 0, true};
        }
    };

    struct Chunk {
        Chunk* next;
    };
    struct Kept {
        Kept* next;
        Value value;
    };

    static char* alignUp(char* p, size_t align) {
        const auto u = reinterpret_cast<uintptr_t>(p);
        return reinterpret_cast<char*>((u + align - 1) & ~(align - 1));
    }

    char* newChunk(size_t atLeast, size_t align) {
        const size_t size = std::max(nextChunk_, atLeast);
        nextChunk_ = std::min(nextChunk_ * 2, kMaxChunk);
        auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + size));
        if (!chunk) throw std::bad_alloc();
        chunk->next = chunks_;
        chunks_ = chunk;
        cursor_ = reinterpret_cast<char*>(chunk + 1);
        end_ = cursor_ + size;
        return alignUp(cursor_, align);
    }

    void destroy() {
        for (Kept* k = kept_; k; k = k->next) k->value.~Value();
        for (Chunk* c = chunks_; c;) {
            Chunk* next = c->next;
            std::free(c);
            c = next;
        }
        const size_t bytes = firstBytes_;
        this->~DocumentArena();
        SpareBlock& spare = spareBlock;
        if (bytes > kSpareBytes || spare.closed) {
            std::free(this);
            return;
        }
        // Registers the thread's release the first time a block is kept.
        thread_local SpareRelease release;
        (void)release;
        std::free(spare.block);
        spare.block = this;
        spare.size = bytes;
    }

    std::atomic<size_t> live_{kBuilding + 1};
    size_t placedBlocks_ = 0;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    size_t nextChunk_ = 0;
    size_t firstBytes_ = 0;
    Chunk* chunks_ = nullptr;  // the chunks after the first, which follows the arena itself
    Kept* kept_ = nullptr;
};

// Places shared objects (with their counts) in a document's arena.
template <class T>
struct ArenaAllocator {
    using value_type = T;
    DocumentArena* arena;
    explicit ArenaAllocator(DocumentArena* a) noexcept : arena(a) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) noexcept { arena->release(); }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept { return arena == other.arena; }
};

// Replies repeat the same keys in every record, and many of the same short
// texts ("ok", "rare", a currency): one shared buffer per spelling within a
// document saves an allocation per occurrence (text buffers are immutable,
// so sharing them is invisible). Each key's hash is computed once, when a
// large dictionary first needs it; the document's arena keeps the text.
// Equal bytes; short spellings (most keys) compare in a few loads.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    auto load8 = [](const char* p) { uint64_t w; std::memcpy(&w, p, 8); return w; };
    auto load4 = [](const char* p) { uint32_t w; std::memcpy(&w, p, 4); return w; };
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

class TextCache {
public:
    static constexpr size_t kMaxKey = 64;
    static constexpr size_t kMaxText = 32;

    struct Entry {
        const Value* text;      // kept by the document's arena
        size_t hash = 0;        // textHash of the spelling, once hashed is set
        bool hashed = false;
        const char* data = nullptr;
        size_t size = 0;
        uint32_t nextKey = 0;   // the key that followed this one last time, if a key
    };

    // One cache per thread, its tables kept between documents: sized to the
    // document, emptied again when it has been read.
    void begin(size_t documentBytes) {
        size_t slots = 256;
        while (slots < 8192 && slots * 24 < documentBytes) slots <<= 1;
        if (slots_.size() != slots) slots_.assign(slots, Slot{});
        else std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    void end() { entries_.clear(); }

    // The cached entry's number (1 and up) for the spelling, or 0 when it is
    // not cached.
    // make(s) gives the kept text Value of a new entry.
    template <class Make>
    uint32_t find(std::string_view s, Make&& make) {
        const uint64_t h = quickHash(s);
        const auto tag = static_cast<uint32_t>(h >> 32);
        const size_t mask = slots_.size() - 1;
        size_t i = h & mask;
        // Probes stay short: the table is half full at most, and a long run
        // (spellings made to collide) gives up rather than scan it.
        for (int probe = 0; probe < 32; ++probe, i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.index == 0) {
                if (entries_.size() * 2 >= slots_.size()) return 0;
                const Value* v = make(s);
                const std::string& t = v->asText();
                entries_.push_back({v, 0, false, t.data(), t.size(), 0});
                slots_[i] = Slot{static_cast<uint32_t>(entries_.size()), tag};
                return slots_[i].index;
            }
            if (slot.tag == tag && matches(slot.index, s)) return slot.index;
        }
        return 0;
    }

    bool matches(uint32_t number, std::string_view s) const {
        const Entry& e = entries_[number - 1];
        return e.size == s.size() && sameBytes(e.data, s.data(), s.size());
    }
    Entry& entry(uint32_t number) { return entries_[number - 1]; }
    // The spelling's textHash, computed when first asked for.
    size_t hash(uint32_t number) {
        Entry& e = entries_[number - 1];
        if (!e.hashed) {
            e.hash = textHash(std::string_view(e.data, e.size));
            e.hashed = true;
        }
        return e.hash;
    }

private:
    struct Slot {
        uint32_t index = 0;  // 0 empty, else entry index + 1
        uint32_t tag = 0;    // high half of the spelling's quick hash
    };

    // A cheap hash for the table alone (a dictionary's own hash is textHash):
    // the length, the first and last eight bytes and, past sixteen, the middle.
    static uint64_t quickHash(std::string_view s) {
        constexpr uint64_t k = 0x9e3779b97f4a7c15ULL;
        const char* p = s.data();
        const size_t n = s.size();
        uint64_t a = 0, b = 0, c = 0;
        if (n >= 8) {
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            if (n > 16) std::memcpy(&c, p + n / 2 - 4, 8);
        } else if (n >= 4) {
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            a = lo | (static_cast<uint64_t>(hi) << 32);
        } else if (n > 0) {
            a = static_cast<unsigned char>(p[0]) | (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
                (static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
        }
        uint64_t h = (a ^ n) * k;
        h = (h ^ (h >> 29) ^ b) * k;
        h = (h ^ (h >> 29) ^ c) * k;
        return h ^ (h >> 31);
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
};

constexpr size_t kLinearKeys = 8;  // as the ordinary dictionary: a scan below this

}  // namespace

// A parsed JSON object: its entries (and, past a few keys, a hash index
// over them) lie in the document's arena, in document order, and its keys
// are the texts the arena keeps, one per spelling. Reading it changes
// nothing; the first change moves the entries into an ordinary dictionary
// that takes every later call.
class DocumentDictionary final : public Dictionary {
public:
    struct Entry {
        const Value* key;
        Value value;
    };

    DocumentDictionary(Entry* entries, size_t* hashes, uint32_t* slots, size_t slotCount)
        : entries_(entries), hashes_(hashes), slots_(slots), mask_(slotCount ? slotCount - 1 : 0) {}
    ~DocumentDictionary() override { destroyEntries(); }
    DocumentDictionary(const DocumentDictionary&) = delete;
    DocumentDictionary& operator=(const DocumentDictionary&) = delete;

    size_t count() const override { return own_ ? own_->count() : count_; }
    Value objectForKey(const Value& key) const override {
        if (own_) return own_->objectForKey(key);
        // A parsed key is text, and text equals only text.
        return key.isText() ? objectForKey(std::string_view(key.asText())) : Value();
    }
    Value objectForKey(std::string_view key) const override {
        if (own_) return own_->objectForKey(key);
        const size_t i = find(key, slots_ ? textHash(key) : 0);
        return i < count_ ? entries_[i].value : Value();
    }
    using Dictionary::objectForKey;
    void setObjectForKey(const Value& key, Value value) override { owned().setObjectForKey(key, std::move(value)); }
    bool removeObjectForKey(const Value& key) override { return owned().removeObjectForKey(key); }
    void removeAllObjects() override { owned().removeAllObjects(); }
    Value keyAt(size_t index) const override {
        if (own_) return own_->keyAt(index);
        return index < count_ ? *entries_[index].key : Value();
    }
    Value valueAt(size_t index) const override {
        if (own_) return own_->valueAt(index);
        return index < count_ ? entries_[index].value : Value();
    }

    // Visits every entry in order without copying it, wherever it is kept.
    template <class F>
    bool visit(F&& f) const {
        if (own_) {
            for (const auto& e : own_->entries())
                if (!f(e.first, e.second)) return false;
            return true;
        }
        for (size_t i = 0; i < count_; ++i)
            if (!f(*entries_[i].key, entries_[i].value)) return false;
        return true;
    }

    // ---- building, by the reader ----
    // Index of the entry whose key is spelled key (hash: its textHash when
    // indexed), or count_ when there is none.
    size_t find(std::string_view key, size_t hash) const {
        if (!slots_) {
            size_t i = 0;
            while (i < count_ && entries_[i].key->asText() != key) ++i;
            return i;
        }
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            const uint32_t slot = slots_[s];
            if (slot == 0) return count_;
            if (hashes_[slot - 1] == hash && entries_[slot - 1].key->asText() == key) return slot - 1;
        }
    }
    // Index of the entry with this very key, or count_ (below kLinearKeys keys).
    size_t findSame(const Value* key) const {
        size_t i = 0;
        while (i < count_ && entries_[i].key != key) ++i;
        return i;
    }
    bool indexed() const { return slots_ != nullptr; }
    void setValue(size_t index, Value value) { entries_[index].value = std::move(value); }
    // Adds a key known to be missing (room for it was placed beforehand).
    void append(const Value* key, size_t hash, Value value) {
        new (&entries_[count_]) Entry{key, std::move(value)};
        if (slots_) {
            hashes_[count_] = hash;
            size_t s = hash & mask_;
            while (slots_[s] != 0) s = (s + 1) & mask_;
            slots_[s] = static_cast<uint32_t>(count_ + 1);
        }
        ++count_;
    }

private:
    OrderedDictionary& owned() {
        if (!own_) {
            auto own = std::make_unique<OrderedDictionary>();
            own->reserve(count_);
            for (size_t i = 0; i < count_; ++i) own->setObjectForKey(*entries_[i].key, entries_[i].value);
            own_ = std::move(own);
            destroyEntries();
        }
        return *own_;
    }
    void destroyEntries() {
        for (size_t i = 0; i < count_; ++i) entries_[i].~Entry();
        count_ = 0;
    }

    Entry* entries_;
    size_t* hashes_;    // each entry's key hash, when indexed
    uint32_t* slots_;   // null below kLinearKeys keys; else 0 empty, or entry index + 1
    size_t mask_;
    size_t count_ = 0;
    std::unique_ptr<OrderedDictionary> own_;
};

// Turns simdjson's document into Values, building each container once, in
// the document's own arena.
class JsonReader {
public:
    explicit JsonReader(size_t documentBytes) : cache_(threadCache()) {
        cache_.begin(documentBytes);
        arena_ = DocumentArena::create(documentBytes);
    }
    ~JsonReader() {
        cache_.end();
        arena_->finishBuilding();
    }
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // A text the arena keeps. Its buffer is a block of its own: Value keeps
    // text only in one it allocates itself.
    auto textMaker() {
        return [this](std::string_view s) { return arena_->keep(Value(s)); };
    }

    Value convert(simdjson::dom::element e, size_t depth = 0) {
        using T = simdjson::dom::element_type;
        switch (e.type()) {
        case T::ARRAY: {
            simdjson::dom::array a = e.get_array().value_unsafe();
            std::vector<Value> items;
            items.reserve(a.size());
            for (simdjson::dom::element child : a) items.push_back(convert(child, depth + 1));
            return Value(std::allocate_shared<ValueArray>(ArenaAllocator<ValueArray>(arena_), std::move(items)));
        }
        case T::OBJECT: return object(e.get_object().value_unsafe(), depth);
        case T::INT64: return Value(static_cast<long long>(e.get_int64().value_unsafe()));
        case T::UINT64: {
            const uint64_t u = e.get_uint64().value_unsafe();
            if (u <= static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
            return Value(static_cast<double>(u));
        }
        case T::DOUBLE: return Value(e.get_double().value_unsafe());
        case T::STRING: {
            const std::string_view s = e.get_string().value_unsafe();
            if (s.size() <= TextCache::kMaxText) {
                if (const uint32_t cached = cache_.find(s, textMaker())) return *cache_.entry(cached).text;
            }
            return Value(s);
        }
        case T::BOOL: return Value(e.get_bool().value_unsafe());
        case T::NULL_VALUE: return Value::null();
        }
        return Value();
    }

private:
    // The cached entry of a key. Records of one list spell their keys in the
    // same order, so the key that followed the previous one last time (or
    // began the last object at this depth) is tried before the table.
    uint32_t keyEntry(std::string_view spelling, uint32_t previous, size_t depth) {
        const uint32_t predicted = previous ? cache_.entry(previous).nextKey : firstKeys_[std::min(depth, kDepths - 1)];
        if (predicted && cache_.matches(predicted, spelling)) return predicted;
        const uint32_t found = spelling.size() <= TextCache::kMaxKey ? cache_.find(spelling, textMaker()) : 0;
        // find() may have grown the cache: the prediction is stored afterwards.
        if (found) (previous ? cache_.entry(previous).nextKey : firstKeys_[std::min(depth, kDepths - 1)]) = found;
        return found;
    }

    // A repeated key keeps its first place and takes the last value.
    Value object(simdjson::dom::object o, size_t depth) {
        size_t n = o.size();
        if (n == 0xFFFFFF) n = static_cast<size_t>(std::distance(o.begin(), o.end()));  // the tape's count saturates
        using Entry = DocumentDictionary::Entry;
        Entry* entries = arena_->place<Entry>(n);
        size_t* hashes = nullptr;
        uint32_t* slots = nullptr;
        size_t slotCount = 0;
        if (n > kLinearKeys) {
            slotCount = 16;
            while (slotCount < n * 2) slotCount <<= 1;
            slots = arena_->place<uint32_t>(slotCount);
            std::memset(slots, 0, slotCount * sizeof(uint32_t));
            hashes = arena_->place<size_t>(n);
        }
        auto d = std::allocate_shared<DocumentDictionary>(ArenaAllocator<DocumentDictionary>(arena_), entries, hashes,
                                                          slots, slotCount);
        uint32_t previous = 0;
        for (simdjson::dom::key_value_pair kv : o) {
            const std::string_view spelling = kv.key;
            const uint32_t cached = keyEntry(spelling, previous, depth);
            previous = cached;
            Value value = convert(kv.value, depth + 1);
            // A cached spelling has one kept text (a spelling the cache did
            // not take the first time is never taken later), so its repeats
            // are found by address; others compare bytes.
            const Value* key = cached ? cache_.entry(cached).text : nullptr;
            size_t hash = 0;
            size_t i = 0;
            if (d->indexed()) {
                hash = cached ? cache_.hash(cached) : textHash(spelling);
                i = d->find(spelling, hash);
            } else {
                i = cached ? d->findSame(key) : d->find(spelling, 0);
            }
            if (i < d->count()) {
                d->setValue(i, std::move(value));
                continue;
            }
            d->append(key ? key : arena_->keep(Value(spelling)), hash, std::move(value));
        }
        return Value(DictionaryPtr(std::move(d)));
    }

    static TextCache& threadCache() {
        thread_local TextCache cache;
        return cache;
    }

    static constexpr size_t kDepths = 16;
    TextCache& cache_;
    DocumentArena* arena_ = nullptr;
    uint32_t firstKeys_[kDepths] = {};
};

namespace {

// Bytes a JSON string writes as they stand: printable, not a quote or a backslash.
constexpr bool plainByte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// Whether any of the eight bytes at p is a control byte, a quote or a backslash.
inline bool needsEscape8(const char* p) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t w;
    std::memcpy(&w, p, 8);
    auto hasZero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
    const uint64_t control = (w - ones * 0x20) & ~w & highs;  // a byte below 0x20
    return (control | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))) != 0;
}

// The text being written: a growing buffer without the per-append checks of
// a string (room is made once per piece). Each thread keeps one between
// documents, so a large document does not grow a new buffer through every
// doubling (and fault its pages in) each time; the text is copied out.
class JsonOut {
public:
    JsonOut() = default;
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;
    ~JsonOut() { std::free(data_); }

    // Room for n more bytes; write them at the pointer, then commit the end.
    char* room(size_t n) {
        if (cap_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void commit(char* end) { size_ = static_cast<size_t>(end - data_); }

    void push_back(char c) { *room(1) = c; ++size_; }
    void append(const char* p, size_t n) {
        std::memcpy(room(n), p, n);
        size_ += n;
    }
    void append(size_t n, char c) {
        std::memset(room(n), c, n);
        size_ += n;
    }
    JsonOut& operator+=(std::string_view s) {
        append(s.data(), s.size());
        return *this;
    }
    std::string str() const { return std::string(data_, size_); }

    // Empties the buffer; a very large one is given back rather than kept.
    void reset() {
        size_ = 0;
        if (cap_ > kKeptBytes) {
            std::free(data_);
            data_ = nullptr;
            cap_ = 0;
        }
    }

private:
    void grow(size_t n) {
        size_t cap = cap_ ? cap_ * 2 : 4096;
        while (cap - size_ < n) cap *= 2;
        auto* p = static_cast<char*>(std::realloc(data_, cap));
        if (!p) throw std::bad_alloc();
        data_ = p;
        cap_ = cap;
    }

    static constexpr size_t kKeptBytes = size_t(4) << 20;
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

struct Writer {
    const JsonWriteOptions& options;
    JsonOut& out;
    std::string problem;

    void newline(int depth) {
        if (!options.pretty) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void text(std::string_view s) {
        static const char hex[] = "0123456789abcdef";
        const char* p = s.data();
        const char* const end = p + s.size();
        // Room for the whole text and its quotes; an escape makes more.
        char* w = out.room(s.size() + 2);
        *w++ = '"';
        while (p < end) {
            // Runs of plain bytes are copied as they stand, eight bytes a step
            // while no byte of the eight needs an escape.
            const char* run = p;
            while (end - p >= 8 && !needsEscape8(p)) p += 8;
            while (p < end && plainByte(static_cast<unsigned char>(*p))) ++p;
            std::memcpy(w, run, static_cast<size_t>(p - run));
            w += p - run;
            if (p == end) break;
            const auto u = static_cast<unsigned char>(*p++);
            out.commit(w);
            w = out.room(static_cast<size_t>(end - p) + 7);
            *w++ = '\\';
            switch (u) {
            case '"': *w++ = '"'; break;
            case '\\': *w++ = '\\'; break;
            case '\n': *w++ = 'n'; break;
            case '\r': *w++ = 'r'; break;
            case '\t': *w++ = 't'; break;
            case '\b': *w++ = 'b'; break;
            case '\f': *w++ = 'f'; break;
            default:
                *w++ = 'u';
                *w++ = '0';
                *w++ = '0';
                *w++ = hex[u >> 4];
                *w++ = hex[u & 15];
            }
        }
        *w++ = '"';
        out.commit(w);
    }

    bool key(const Value& key) {
        if (key.isText()) {
            text(key.asText());
            return true;
        }
        if (!key.isNumber()) {
            problem = std::string("a ") + key.kindName() + " key cannot be written as JSON";
            return false;
        }
        text(key.description());
        return true;
    }

    bool entry(bool first, const Value& k, const Value& item, int depth) {
        if (!first) out.push_back(',');
        newline(depth + 1);
        if (!key(k)) return false;
        if (options.pretty) out += ": ";
        else out.push_back(':');
        return value(item, depth + 1);
    }

    bool dictionary(const Dictionary& d, int depth) {
        out.push_back('{');
        const size_t n = d.count();
        // Every key is checked before any entry is written, so the first bad key is the one reported.
        auto writable = [](const Value& k) { return k.isText() || k.isNumber(); };
        const auto* ordered = typeid(d) == typeid(OrderedDictionary) ? static_cast<const OrderedDictionary*>(&d) : nullptr;
        const auto* parsed = typeid(d) == typeid(DocumentDictionary) ? static_cast<const DocumentDictionary*>(&d) : nullptr;
        if (parsed) {
            const Value* bad = nullptr;
            parsed->visit([&](const Value& k, const Value&) { return writable(k) || (bad = &k, false); });
            if (bad) return key(*bad);
        } else if (ordered) {
            for (const auto& e : ordered->entries())
                if (!writable(e.first)) return key(e.first);
        } else {
            for (size_t i = 0; i < n; ++i)
                if (const Value k = d.keyAt(i); !writable(k)) return key(k);
        }
        if (options.sortKeys) {
            // Sorted as written text.
            std::vector<std::pair<std::string, Value>> sorted;
            sorted.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                const Value k = d.keyAt(i);
                sorted.emplace_back(k.isText() ? k.asText() : k.description(), d.valueAt(i));
            }
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < n; ++i)
                if (!entry(i == 0, Value(sorted[i].first), sorted[i].second, depth)) return false;
        } else if (parsed) {
            size_t i = 0;
            if (!parsed->visit([&](const Value& k, const Value& v) { return entry(i++ == 0, k, v, depth); })) return false;
        } else if (ordered) {
            const auto& entries = ordered->entries();
            for (size_t i = 0; i < n; ++i)
                if (!entry(i == 0, entries[i].first, entries[i].second, depth)) return false;
        } else {
            for (size_t i = 0; i < n; ++i)
                if (!entry(i == 0, d.keyAt(i), d.valueAt(i), depth)) return false;
        }
        if (n) newline(depth);
        out.push_back('}');
        return true;
    }

    bool value(const Value& v, int depth) {
        switch (v.kind()) {
        case Value::Kind::Null: out += "null"; return true;
        case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return true;
        case Value::Kind::Integer: {
            char* w = out.room(24);
            out.commit(std::to_chars(w, w + 24, v.asInteger()).ptr);
            return true;
        }
        case Value::Kind::Real: {
            const double d = v.asReal();
            if (!std::isfinite(d)) {
                problem = "a non-finite number cannot be written as JSON";
                return false;
            }
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
            out += s;
            // Keep it a real when read back.
            if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
            return true;
        }
        case Value::Kind::Text: text(v.asText()); return true;
        case Value::Kind::Array: {
            const auto a = v.asArray();
            out.push_back('[');
            bool first = true;
            for (const Value& item : *a) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                if (!value(item, depth + 1)) return false;
            }
            if (!first) newline(depth);
            out.push_back(']');
            return true;
        }
        case Value::Kind::Dictionary: return dictionary(*v.asDictionary(), depth);
        default:
            problem = std::string("a ") + v.kindName() + " value cannot be written as JSON";
            return false;
        }
    }
};

}  // namespace

Value parseJson(std::string_view text, Error* error) {
    // One parser per thread: it keeps its buffers between documents.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    // An empty view may carry no pointer at all; the parser wants one.
    if (!text.data()) text = std::string_view("", 0);
    auto result = parser.parse(text.data(), text.size(), true);
    if (auto code = result.get(root); code != simdjson::SUCCESS) {
        if (error) *error = Error(kJsonErrorDomain, static_cast<int>(code), "The data is not valid JSON.", simdjson::error_message(code));
        return Value();
    }
    JsonReader reader(text.size());
    return reader.convert(root);
}

std::string toJson(const Value& value, const JsonWriteOptions& options, Error* error) {
    // Not reentered: writing calls nothing outside this file.
    thread_local JsonOut buffer;
    buffer.reset();
    Writer w{options, buffer, {}};
    if (!w.value(value, 0)) {
        if (error) *error = Error(kJsonErrorDomain, 1, "The value cannot be written as JSON.", w.problem);
        return {};
    }
    return buffer.str();
}
