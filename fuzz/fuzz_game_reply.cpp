// Server replies through the transport's reading and the data factory's
// dispatch: any bytes must end in delivered data or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRJsonResponder.h"
#include "platform/foundation/Handlers.h"

namespace fuzzdata {

// Each input becomes a reply body for the shared responder, which gets a static factory whose
// parser table has the keys a to h. The rows use different forms of entry, among them plain,
// allow-empty, popup, user-action, empty and nil ones. The handlers behind the selectors echo
// their data, throw a parse failure or pick a nested value, and the sink drops whatever reaches
// it. Since factory, sink and responder outlive an input, any state they keep carries over to the
// next.
class FuzzFactory : public KTServerDataFactory {
    XR_OBJECT(FuzzFactory, KTServerDataFactory)

public:
    FuzzFactory() {
        Value table = Value::dictionary();
        table.setObjectForKey(Value("a"), dictionaryWithSelector("parseEcho:"));
        table.setObjectForKey(Value("b"), dictionaryWithSelectorAllowEmpty("parseEcho:"));
        table.setObjectForKey(Value("c"), genericPopup("parseEcho:"));
        // The argument matches this table's first key; no handler is registered under that name.
        table.setObjectForKey(Value("d"), userActionAsPopup("a"));
        table.setObjectForKey(Value("e"), userActionVariable("choose:"));
        table.setObjectForKey(Value("f"), Value::dictionary());
        table.setObjectForKey(Value("g"), nilDictionary());
        table.setObjectForKey(Value("h"), dictionaryWithSelector("parseStrict:"));
        setParsers(table);
    }
    std::string getGenericIdentifier() override { return "XRGenericPopup"; }
    Value parseEcho(const Value& data) { return data; }
    Value parseStrict(const Value& data) {
        // A dictionary such as {"x": 1} leaves by this exception, while {"id": 1} comes back
        // unchanged.
        if (!data.hasKey("id")) throw KTParseFailure("no id");
        return data;
    }
    Value choose(const Value& envelope) { return envelope["results"]["pick"]; }
};

class Sink : public KTDataFactoryDelegate {
public:
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryError(KTDataFactoryProtocol*, const Error&) override {}
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {}
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {}
};

}  // namespace fuzzdata

// These strings must equal the selectors in the table, colon included, as they tie each one to its
// method.
XR_HANDLERS(fuzzdata::FuzzFactory,
            XR_HANDLER("parseEcho:", parseEcho),
            XR_HANDLER("parseStrict:", parseStrict),
            XR_HANDLER("choose:", choose));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto factory = make<fuzzdata::FuzzFactory>();
    static auto sink = std::make_shared<fuzzdata::Sink>();
    static auto transport = XRJsonResponder::shared();
    factory->assignDelegate(sink);
    // Without a failure report: the fuzzer sends nothing.
    transport->ProcessJsonWithTarget(std::string_view(reinterpret_cast<const char*>(data), size), factory, false);
    return 0;
}
