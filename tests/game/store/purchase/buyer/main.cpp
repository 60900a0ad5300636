// A client that only buys: the purchase manager over a local store, its
// folders, store script and purchase URL from the arguments, for the tests
// that kill it mid-purchase and run it again over the same folders.
//
//   xr-purchase-buyer --root DIR --script FILE --url URL --pin HEX [--buy PRODUCT]
//
// Standard input: "foreground" resumes redemptions (as a return from the
// background does); "quit" waits until the redeem queue is empty (at most
// 30 s) and ends with 0, else 3. Lines on standard output: "result 0|1" for
// the purchase's end.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/store/purchase/KTStoreInAppPurchase.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"
#include "platform/security/SecretStore.h"

namespace {

class BuyerTarget : public Object {
    XR_OBJECT(BuyerTarget, Object)
public:
    void purchasedFavorPack(const Value& result) {
        std::printf("result %d\n", result["success"].asBool() ? 1 : 0);
        std::fflush(stdout);
    }
};

}  // namespace

XR_HANDLERS(BuyerTarget, XR_HANDLER("purchasedFavorPack:", purchasedFavorPack));

int main(int argc, char** argv) {
    SharedServicesScope services;
    std::string root, script, url, pin, buy;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--root") root = value;
        else if (arg == "--script") script = value;
        else if (arg == "--url") url = value;
        else if (arg == "--pin") pin = value;
        else if (arg == "--buy") buy = value;
    }
    if (root.empty() || script.empty() || url.empty()) {
        std::fprintf(stderr, "usage: xr-purchase-buyer --root DIR --script FILE --url URL --pin HEX [--buy PRODUCT]\n");
        return 2;
    }
    Paths::setDocumentsRoot(root + "/Documents");
    Paths::setConfigRoot(root + "/config");
    Paths::setCachesRoot(root + "/Caches");
    sec::SecretStore::setSharedRoot(root + "/secrets");
    XRDataSettings::setOverride(XRDataSettings::kPinnedCertificateDigests, Value::array({Value(pin)}));
    XRDefines::setStringsFromLoginDict(
        Value::dictionary({{"server_data_url", Value(url)}, {"iap_url", Value(url)}, {"eof", Value("EOF-1")}}));

    Error error;
    auto store = svc::LocalStore::fromScriptFile(script, &error);
    if (!store) {
        std::fprintf(stderr, "xr-purchase-buyer: %s\n", error.description().c_str());
        return 2;
    }
    svc::Store::setCurrent(store);
    RunLoop& loop = RunLoop::main();
    loop.bindToCurrentThread();
    auto manager = KTInAppPurchase::sharedInstance();
    auto target = make<BuyerTarget>();
    if (!buy.empty() && !manager->buyProductForTargetAndSelector(buy, target, "purchasedFavorPack:")) return 4;

    int code = 0;
    std::thread input([&loop, &code, manager] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "foreground") loop.post([manager] { manager->resumePurchaseRedemptions(); });
            if (line == "quit") break;
        }
        loop.post([&loop, &code] {
            loop.every(0.02, [&loop] {
                if (KTStoreInAppPurchase::pendingIAPs().count() == 0) loop.stop();
            }, 0);
            loop.after(30, [&loop, &code] {
                code = 3;
                loop.stop();
            });
        });
    });
    input.detach();
    loop.run();
    std::fflush(stdout);
    std::_Exit(code);
}
