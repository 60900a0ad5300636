#pragma once
// The purchase manager over the platform store: buys packs of premium
// currency, turns every purchased or restored transaction into an entry of
// the redeem queue kept in user defaults ("XR_PENDING_IAPS") and redeems the
// queue on the game server ("redeem_iap"), one request per trigger, until it
// is empty. An entry is written (durably) before its transaction is finished
// at the store, so a paid purchase is always held by one of the two; it
// leaves the queue only when a redemption reply names its transaction.
//
// Everything runs on the main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/data/XRGameSeams.h"
#include "platform/services/Store.h"

class KTStoreInAppPurchase : public KTInAppPurchase {
public:
    static constexpr const char* kPendingIAPsKey = "XR_PENDING_IAPS";

    KTStoreInAppPurchase();
    ~KTStoreInAppPurchase() override;

    bool buyProductForTargetAndSelector(const std::string& productId, const ObjectPtr& target,
                                        const std::string& selector) override;
    void pausePurchaseRedemptions() override {}
    void resumePurchaseRedemptions() override { checkForPurchasesToRedeem(); }

    void getProductData(const std::vector<std::string>& productIds);
    void addToCallbacksForProductIdWithTargetAndSelector(const std::string& productId, const ObjectPtr& target,
                                                         const std::string& selector);
    // Nothing for no product id.
    void performCallbacksForProductIdWithParams(const std::optional<std::string>& productId, const Value& result);

    // The queue. The two writers answer false when the queue could not be
    // stored (then nothing changed on the disk).
    bool prepForRedemption(const svc::StoreTransaction& transaction);
    bool addToRedeemQueueForTransaction(const Value& entry, const std::string& transactionId);
    bool removeFromRedeemQueue(const std::string& transactionId);
    void checkForPurchasesToRedeem();
    void redeemPurchase(const Value& entry);
    void finishRedeem(const Value& reply);
    // The queue as stored (a dictionary, empty when there is none).
    static Value pendingIAPs();
    // The redemption request's body for an entry at the given time.
    static std::string redemptionBody(const Value& entry, double secondsSince1970);
    static std::string getIAPActionString() { return "redeem_iap"; }

    void showAlertWithTitleAndMessage(const std::string& title, const std::string& message);
    // A ready-made purchase handler ("testPurchaseCallback:"), fixed English:
    // what was bought and the new total, or that the purchase failed.
    void testPurchaseCallback(const Value& result);
    void reportError(const std::string& message);

    const std::optional<std::string>& productIDForPurchase() const { return productIDForPurchase_; }
    bool hasProductRequest() const { return productRequestActive_; }
    size_t callbackCount(const std::string& productId) const;

    // Store callbacks.
    void productsRequestDidReceiveResponse(const std::vector<svc::StoreProduct>& products,
                                           const std::vector<std::string>& invalidIdentifiers);
    void requestDidFinish();
    void requestDidFailWithError(const Error& error);
    void paymentQueueUpdatedTransactions(const std::vector<svc::StoreTransaction>& transactions);

protected:
    void initStore() override;

private:
    struct Listener;
    void purchasedTransaction(const svc::StoreTransaction& transaction, const char* kind);
    void failedTransaction(const svc::StoreTransaction& transaction);

    struct CallbackRecord {
        ObjectPtr target;  // kept until the purchase ends
        std::string selector;
    };
    std::map<std::string, std::vector<CallbackRecord>> callbacks_;
    std::optional<std::string> productIDForPurchase_;
    bool productRequestActive_ = false;
    std::shared_ptr<Listener> listener_;
};
