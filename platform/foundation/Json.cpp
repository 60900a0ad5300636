#include "platform/foundation/Json.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace {

// Replies repeat the same keys in every record: one shared text per key
// spelling within a document saves an allocation per entry.
struct KeyCache {
    std::unordered_map<std::string_view, Value> keys;
    Value get(std::string_view key) {
        if (key.size() > 64) return Value(key);
        auto it = keys.find(key);
        if (it != keys.end()) return it->second;
        Value v(key);
        if (keys.size() < 4096) keys.emplace(std::string_view(v.asText()), v);
        return v;
    }
};

Value convert(simdjson::dom::element e, KeyCache& cache) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
    case T::ARRAY: {
        simdjson::dom::array a = e.get_array().value_unsafe();
        std::vector<Value> items;
        items.reserve(a.size());
        for (simdjson::dom::element child : a) items.push_back(convert(child, cache));
        return Value::array(std::move(items));
    }
    case T::OBJECT: {
        simdjson::dom::object o = e.get_object().value_unsafe();
        auto d = std::make_shared<OrderedDictionary>();
        d->reserve(o.size());
        for (simdjson::dom::key_value_pair kv : o) d->setObjectForKey(cache.get(kv.key), convert(kv.value, cache));
        return Value(std::move(d));
    }
    case T::INT64: return Value(static_cast<long long>(e.get_int64().value_unsafe()));
    case T::UINT64: {
        const uint64_t u = e.get_uint64().value_unsafe();
        if (u <= static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
        return Value(static_cast<double>(u));
    }
    case T::DOUBLE: return Value(e.get_double().value_unsafe());
    case T::STRING: return Value(e.get_string().value_unsafe());
    case T::BOOL: return Value(e.get_bool().value_unsafe());
    case T::NULL_VALUE: return Value::null();
    }
    return Value();
}

struct Writer {
    const JsonWriteOptions& options;
    std::string out;
    std::string problem;

    void newline(int depth) {
        if (!options.pretty) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void text(std::string_view s) {
        static const char hex[] = "0123456789abcdef";
        out.push_back('"');
        for (char c : s) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[u >> 4]);
                    out.push_back(hex[u & 15]);
                } else {
                    out.push_back(c);
                }
            }
        }
        out.push_back('"');
    }

    bool value(const Value& v, int depth) {
        switch (v.kind()) {
        case Value::Kind::Null: out += "null"; return true;
        case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; return true;
        case Value::Kind::Integer: out += std::to_string(v.asInteger()); return true;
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
            auto a = v.asArray();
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
        case Value::Kind::Dictionary: {
            auto d = v.asDictionary();
            const size_t n = d->count();
            std::vector<std::pair<std::string, Value>> entries;
            entries.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                Value key = d->keyAt(i);
                if (!key.isText() && !key.isNumber()) {
                    problem = std::string("a ") + key.kindName() + " key cannot be written as JSON";
                    return false;
                }
                entries.emplace_back(key.isText() ? key.asText() : key.description(), d->valueAt(i));
            }
            if (options.sortKeys)
                std::stable_sort(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : entries) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                text(key);
                out += options.pretty ? ": " : ":";
                if (!value(item, depth + 1)) return false;
            }
            if (!first) newline(depth);
            out.push_back('}');
            return true;
        }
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
    auto result = parser.parse(text.data(), text.size(), true);
    if (auto code = result.get(root); code != simdjson::SUCCESS) {
        if (error) *error = Error(kJsonErrorDomain, static_cast<int>(code), "The data is not valid JSON.", simdjson::error_message(code));
        return Value();
    }
    KeyCache cache;
    return convert(root, cache);
}

std::string toJson(const Value& value, const JsonWriteOptions& options, Error* error) {
    Writer w{options, {}, {}};
    if (!w.value(value, 0)) {
        if (error) *error = Error(kJsonErrorDomain, 1, "The value cannot be written as JSON.", w.problem);
        return {};
    }
    return std::move(w.out);
}
