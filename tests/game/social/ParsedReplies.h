#pragma once
// Replies on the path the program takes: a server envelope (the sample
// script's, or one written beside the test) run through the game's data
// factory and its parser table, giving the view the shell hands to the
// screens' data maps under the identifier.
//
//   deliver("hire_ally", socialtest::parsedView("hire_ally", socialtest::sampleEnvelope("hire_ally")));

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Json.h"
#include "tests/support/SampleLibraries.h"

namespace socialtest {

// The sample script's envelope for an action (tools/xr-fakeserver/sample/ACTION.json).
inline Value sampleEnvelope(const std::string& action) {
    Error error;
    Value envelope = parseJson(xrtest::readWholeFile(xrtest::sourceTree() / "tools/xr-fakeserver/sample" / (action + ".json")),
                               &error);
    EXPECT_TRUE(envelope.isDictionary()) << action << ": " << error.description();
    return envelope;
}

inline Value envelopeOf(std::string_view json) {
    Error error;
    Value envelope = parseJson(json, &error);
    EXPECT_TRUE(envelope.isDictionary()) << error.description();
    return envelope;
}

// The view of the identifier's entry, as the factory's parser table makes it.
inline Value parsedView(const std::string& identifier, const Value& envelope) {
    auto factory = make<XRServerDataFactory>();
    return factory->getDictionaryForStringWithData(Value(identifier), envelope);
}

}  // namespace socialtest
