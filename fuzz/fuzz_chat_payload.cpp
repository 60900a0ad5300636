// Live chat traffic through the connection to the game's data factory: the
// first line of the input is the topic's channel, the rest the payload as
// JSON. Any topic and payload must end in a delivered entry or nothing,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/data/XRGameSeams.h"
#include "game/data/XRServerDataFactory.h"
#include "game/social/chat/connection/PubnubChatConnection.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace {

class Sink : public KTDataFactoryDelegate {
public:
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryError(KTDataFactoryProtocol*, const Error&) override {}
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {}
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TemporaryPaths paths;
    static auto sink = std::make_shared<Sink>();
    static auto hub = std::make_shared<svc::LocalPubSub>();
    static auto factory = [] {
        setLogLevel(LogLevel::Error);
        // The cache keeps a channel type so that lines are stored and capped too.
        KTChatCache::setCacheableChannelTypes(Value::dictionary({{"", 8}}));
        auto f = make<XRServerDataFactory>();
        f->assignDelegate(sink);
        return f;
    }();
    static auto connection = [] {
        auto c = PubnubChatConnection::connection(hub->client("fuzz"));
        c->setChatDataFactoryDelegate(factory);
        return c;
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\n');
    const std::string channel(bytes.substr(0, cut == std::string_view::npos ? bytes.size() : cut));
    const std::string_view payload = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
    connection->subscribeToChannel(channel);
    hub->publish(channel, parseJson(payload));
    return 0;
}
