#pragma once
// A reply as the game's data factory hands it to the data maps: an envelope
// (one of the fake server's sample script, or one written in the test) run
// through the factory's own dispatch and parser table, with every entry it
// makes ({identifier: view}). Feature tests hand the entries to the shell's
// routing:
//
//   xrtest::deliverParsed(*this, xrtest::sampleEnvelope("empire_create_action"));   // in a FeatureFixture

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Json.h"
#include "tests/support/SourceTree.h"

namespace xrtest {

// The envelope of the sample script's file NAME.json (absent when it cannot be read).
inline Value sampleEnvelope(const std::string& name) {
    std::ifstream in(sourceTree() / "tools/xr-fakeserver/sample" / (name + ".json"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Error error;
    return parseJson(text.str(), &error);
}

// The factory's entries for the envelope, in the order it hands them on (the
// common results, then the main result), under the keys it gives them
// ("identifier:N", which the shell's routing reads as the identifier). Empty
// when the reply cannot be parsed.
inline std::vector<std::pair<std::string, Value>> parsedReply(const Value& envelope) {
    struct Catcher : KTDataFactoryDelegate {
        Value entries;
        void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
        void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& data) override { entries = data; }
        void dataFactoryError(KTDataFactoryProtocol*, const Error&) override {}
        void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {}
        void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {}
    };
    auto factory = make<XRServerDataFactory>();
    auto catcher = std::make_shared<Catcher>();
    factory->assignDelegate(catcher);
    std::optional<Error> error;
    std::vector<std::pair<std::string, Value>> out;
    if (!factory->jsonResponderResponseReceivedError(nullptr, envelope, &error) || !catcher->entries.isDictionary())
        return out;
    auto entries = catcher->entries.asDictionary();
    for (size_t i = 0; i < entries->count(); ++i) out.emplace_back(entries->keyAt(i).stringValue(), entries->valueAt(i));
    return out;
}

// Hands every entry of the parsed envelope to the fixture's deliver(id, view)
// (a feature fixture's route to the data maps); false when nothing parsed.
template <class Fixture>
bool deliverParsed(Fixture& fixture, const Value& envelope) {
    const auto entries = parsedReply(envelope);
    for (const auto& [id, view] : entries) fixture.deliver(id, view);
    return !entries.empty();
}

}  // namespace xrtest
