#pragma once
// The view-data parsers through the game factory's real dispatch: an action
// answered with an envelope through FixtureTransport, and the views the
// delegate receives compared with expected JSON.
//
// Expected views are JSON. A plain dictionary must hold exactly the expected
// keys; a record is written {"@record": "XRLieutenantItem", "name": "ADA"}
// and must be of that class and hold the listed keys with those values (its
// other fields are not compared); the text "@absent" as a value says the key
// must be missing.

#include <string>
#include <string_view>
#include <vector>

#include "DataTestSupport.h"
#include "framework/ui/data/KTItem.h"
#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Json.h"

namespace datatest {

inline std::string classOfRecord(const Value& v) {
    auto record = std::dynamic_pointer_cast<KTRecordBase>(v.asDictionary());
    return record ? record->className() : std::string();
}

inline ::testing::AssertionResult viewMatches(const Value& actual, const Value& expected, const std::string& path) {
    using ::testing::AssertionFailure;
    using ::testing::AssertionSuccess;
    if (expected.isDictionary()) {
        const Value recordClass = expected.objectForKey("@record");
        const bool isRecord = !recordClass.isAbsent();
        if (!actual.isDictionary()) return AssertionFailure() << path << ": not a dictionary: " << actual.description();
        if (isRecord && classOfRecord(actual) != recordClass.asText()) {
            return AssertionFailure() << path << ": a " << (classOfRecord(actual).empty() ? "plain dictionary" : classOfRecord(actual))
                                      << ", not a " << recordClass.asText();
        }
        if (!isRecord && !classOfRecord(actual).empty()) {
            return AssertionFailure() << path << ": a " << classOfRecord(actual) << " record, not a plain dictionary";
        }
        auto want = expected.asDictionary();
        size_t wanted = 0;
        for (size_t i = 0; i < want->count(); ++i) {
            const Value key = want->keyAt(i);
            if (key == Value("@record")) continue;
            const Value value = want->valueAt(i);
            const Value got = actual.objectForKey(key);
            const std::string at = path + "." + key.description();
            if (value == Value("@absent")) {
                if (!got.isAbsent()) return AssertionFailure() << at << ": should be missing, is " << got.description();
                continue;
            }
            ++wanted;
            if (got.isAbsent()) return AssertionFailure() << at << ": missing";
            if (auto r = viewMatches(got, value, at); !r) return r;
        }
        if (!isRecord && actual.count() != wanted) {
            std::string keys;
            for (const Value& k : actual.asDictionary()->allKeys()) keys += " " + k.description();
            return AssertionFailure() << path << ": has keys" << keys << ", expected " << wanted;
        }
        return AssertionSuccess();
    }
    if (expected.isArray()) {
        if (!actual.isArray()) return AssertionFailure() << path << ": not a list: " << actual.description();
        if (actual.count() != expected.count()) {
            return AssertionFailure() << path << ": " << actual.count() << " elements, expected " << expected.count();
        }
        for (size_t i = 0; i < expected.count(); ++i) {
            if (auto r = viewMatches(actual.at(i), expected.at(i), path + "[" + std::to_string(i) + "]"); !r) return r;
        }
        return AssertionSuccess();
    }
    if (actual != expected || actual.isText() != expected.isText()) {
        return AssertionFailure() << path << ": " << actual.kindName() << " " << actual.description() << ", expected "
                                  << expected.kindName() << " " << expected.description();
    }
    return AssertionSuccess();
}

inline ::testing::AssertionResult viewMatches(const Value& actual, std::string_view expectedJson) {
    Error error;
    const Value expected = parseJson(expectedJson, &error);
    if (expected.isAbsent()) return ::testing::AssertionFailure() << "bad expected JSON: " << error.description();
    return viewMatches(actual, expected, "view");
}

class ViewDataTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        factory = make<XRServerDataFactory>();
        transport = std::make_shared<FixtureTransport>();
        factory->setJsonClass(transport);
        delegate = std::make_shared<RecordingDelegate>();
        factory->assignDelegate(delegate);
    }

    // Everything the delegate received for the action answered with the
    // envelope, in order (popups handed over first, then the reply's entries).
    std::vector<Value> deliveries(const std::string& action, std::string_view envelope) {
        transport->setReply(action, envelope);
        const size_t before = delegate->received.size();
        factory->submitUserActionWithParams(Value(action), Value());
        loop.runUntilIdle();
        return {delegate->received.begin() + static_cast<std::ptrdiff_t>(before), delegate->received.end()};
    }
    // The reply's own entries (the last delivery).
    Value answer(const std::string& action, std::string_view envelope) {
        auto all = deliveries(action, envelope);
        return all.empty() ? Value() : all.back();
    }
    // The view of the action's main entry, for the results given as JSON.
    Value view(const std::string& action, std::string_view results) {
        return answer(action, R"({"action":")" + action + R"(","results":)" + std::string(results) + "}")[action + ":0"];
    }

    // The reply fails as a whole: no entry, one "Error parsing main response".
    void expectParseFailure(const std::string& action, const std::string& results) {
        SCOPED_TRACE(action);
        delegate->errors.clear();
        const Value got = answer(action, R"({"action":")" + action + R"(","results":)" + results + "}");
        EXPECT_TRUE(got.isAbsent()) << got.description();
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].reason(), KTServerDataFactory::kReasonMain);
    }

    std::shared_ptr<XRServerDataFactory> factory;
    std::shared_ptr<FixtureTransport> transport;
    std::shared_ptr<RecordingDelegate> delegate;
};

}  // namespace datatest
