#pragma once
// The purchase manager's test set-up: the data layer's fixed device and
// folders, the fake game server with its purchase responder, a local store
// over a script, and a target that records what each purchase ended with.

#include <memory>
#include <string>
#include <vector>

#include "game/store/purchase/KTStoreInAppPurchase.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Handlers.h"
#include "tests/game/data/DataTestSupport.h"
#include "tests/game/data/FakeGameServer.h"

namespace purchasetest {

class PurchaseTarget : public Object {
    XR_OBJECT(purchasetest::PurchaseTarget, Object)
public:
    std::vector<Value> results;
    void purchasedFavorPack(const Value& result) { results.push_back(result); }
};

struct RecordingPurchaseDelegate : KTInAppPurchaseDelegate {
    std::vector<std::string> calls;
    void inAppPurchaseProductRequestSent() override { calls.push_back("sent"); }
    void inAppPurchaseProductRequestCompleted() override { calls.push_back("completed"); }
    void inAppPurchaseProductRequestFailedWithError(const Error& e) override {
        calls.push_back("request failed " + std::to_string(e.code()));
    }
    void inAppPurchaseTransactionFailedWithErrorForProductIdentifier(const Error& e, const Value& product) override {
        calls.push_back("log_IAP_failure " + std::to_string(e.code()) + " " + product.stringValue());
    }
};

// Points the data layer at the server, its purchase URL included.
inline void pointAt(xrtest::FakeGameServer& server) {
    xrtest::configureClient(server, datatest::kVersion, "EOF-1", "test salt ");
    XRDefines::setStringsFromLoginDict(Value::dictionary({{"server_data_url", Value(server.baseUrl())},
                                                          {"iap_url", Value(server.baseUrl())},
                                                          {"eof", Value("EOF-1")}}));
}

}  // namespace purchasetest
