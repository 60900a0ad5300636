/*
 * Takes a purchase from the product lookup through payment to redemption on the game server.
 * buyProductForTargetAndSelector remembers one product id and asks the store for it; the matching
 * product becomes a payment, whose transactions arrive through the Listener once initStore has
 * registered it. A purchased or restored transaction is written to a queue in the user defaults
 * and then finished with the store. The queue's oldest entry is posted to the server, and a reply
 * naming a queued transaction removes it, runs the product's callbacks and sends the next.
 * Failures end in the same callbacks or leave the entry queued.
 */
#include "game/store/purchase/KTStoreInAppPurchase.h"

#include <cstdio>

#include "game/data/KTEncoding.h"
#include "game/data/XRDefines.h"
#include "game/data/XRJsonResponder.h"
#include "game/data/XRLocalizedText.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {

std::string text(const char* key, const char* english) { return XRLocalizedText::localizedString(key, english); }

// Writes the whole queue; on failure the defaults go back to what the disk holds.
bool storeRedeemQueue(const Value& queue) {
    UserDefaults& defaults = UserDefaults::standard();
    Error error;
    if (defaults.setObjectForKey(KTStoreInAppPurchase::kPendingIAPsKey, queue, &error)) return true;
    XR_LOG_ERROR("the redeem queue cannot be stored: %@", error.description());
    // Every reader fetches the queue from the defaults again, so without the reload a later
    // pendingIAPs would show a change the disk never received.
    defaults.reload();
    return false;
}

// Has the same two keys as the success result built in finishRedeem, so a handler can read
// "success" first and finds "data" null here.
Value failureResult() { return Value::dictionary({{"success", Value(false)}, {"data", Value::null()}}); }

// The redemption's own path below the purchase URL.
std::string redemptionUrl() {
    // The main URL steps in only when iapUrl holds no value. The path added below brings its own
    // slash.
    const std::string base = XRDefines::iapUrl().value_or(XRDefines::defaultMainUrl());
    return base + "/responder_iap.php";
}

// Installed before the data factory's start asks for the manager.
const bool registered = [] {
    // The initializer's side effect is the point: it hands over a maker, and no manager is built
    // until that maker is called. The constant itself carries no information.
    KTInAppPurchase::setMaker([] { return std::make_shared<KTStoreInAppPurchase>(); });
    return true;
}();

}  // namespace

// The manager's faces towards the store and the transport, held weakly by
// them: they go with the manager.
struct KTStoreInAppPurchase::Listener : svc::StoreProductRequestDelegate,
                                        svc::StoreTransactionObserver,
                                        KTJsonResponderDelegate {
    explicit Listener(KTStoreInAppPurchase* m) : manager(m) {}
    // A plain pointer, because the manager owns this object through listener_; a shared pointer
    // back would form a cycle and neither would be freed.
    KTStoreInAppPurchase* manager;

    void productsRequestDidReceiveResponse(const std::vector<svc::StoreProduct>& products,
                                           const std::vector<std::string>& invalid) override {
        manager->productsRequestDidReceiveResponse(products, invalid);
    }
    void requestDidFinish() override { manager->requestDidFinish(); }
    void requestDidFailWithError(const Error& error) override { manager->requestDidFailWithError(error); }
    void paymentQueueUpdatedTransactions(const std::vector<svc::StoreTransaction>& transactions) override {
        manager->paymentQueueUpdatedTransactions(transactions);
    }
    // Reports the reply as handled whatever finishRedeem makes of it, and leaves the error
    // argument untouched.
    bool jsonResponderResponseReceivedError(KTJsonResponder2*, const Value& reply, std::optional<Error>*) override {
        manager->finishRedeem(reply);
        return true;
    }
    // A transport failure only shows its message. The queue entry is not touched, so the same
    // transaction can be sent again by a later checkForPurchasesToRedeem.
    void jsonResponderErrorReceived(KTJsonResponder2*, const Error& error) override {
        manager->reportError(error.description());
    }
};

KTStoreInAppPurchase::KTStoreInAppPurchase() : listener_(std::make_shared<Listener>(this)) { (void)registered; }

// The store holds the listener weakly: it stops hearing from the store when
// the listener goes (and the store may be gone already at exit).
KTStoreInAppPurchase::~KTStoreInAppPurchase() = default;

// Transactions reach paymentQueueUpdatedTransactions through this registration, so it has to come
// before the first purchase.
void KTStoreInAppPurchase::initStore() {
    // Without payments now, the queue is not watched in this run.
    if (svc::Store::current().canMakePayments()) svc::Store::current().addTransactionObserver(listener_);
}

// True means only that the product request went out; the outcome comes later, as a dictionary
// passed to the selector. On false the target has not been registered and hears nothing.
bool KTStoreInAppPurchase::buyProductForTargetAndSelector(const std::string& productId, const ObjectPtr& target,
                                                          const std::string& selector) {
    if (!svc::Store::current().canMakePayments()) {
        showAlertWithTitleAndMessage(text("comm_sorry", "Sorry!"),
                                     text("iap_cannot_make_purchases_device", "Purchases cannot be made on this device."));
        return false;
    }
    // The remembered id doubles as the busy flag. It covers the product lookup only: it is cleared
    // once the payment is added, so another purchase may start while that payment is still being
    // processed.
    if (productIDForPurchase_) {
        showAlertWithTitleAndMessage(text("iap_please_hold", "Please Hold"),
                                     text("iap_purchase_in_progress_already", "There is a purchase in progress already."));
        return false;
    }
    // The id and the callback are recorded before the request, so that even an answer arriving
    // during the call finds both.
    productIDForPurchase_ = productId;
    addToCallbacksForProductIdWithTargetAndSelector(productId, target, selector);
    getProductData({productId});
    if (auto d = inAppPurchaseDelegate()) d->inAppPurchaseProductRequestSent();
    return true;
}

void KTStoreInAppPurchase::getProductData(const std::vector<std::string>& productIds) {
    // Set before the request, since the answer clears it; set afterwards, it could overwrite an
    // answer that had already come.
    productRequestActive_ = true;
    svc::Store::current().requestProducts(productIds, listener_);
}

void KTStoreInAppPurchase::addToCallbacksForProductIdWithTargetAndSelector(const std::string& productId,
                                                                           const ObjectPtr& target,
                                                                           const std::string& selector) {
    // Records add up without a check for duplicates: the same target and selector registered twice
    // for a product are called twice by its next result.
    callbacks_[productId].push_back({target, selector});
}

size_t KTStoreInAppPurchase::callbackCount(const std::string& productId) const {
    auto it = callbacks_.find(productId);
    return it == callbacks_.end() ? 0 : it->second.size();
}

void KTStoreInAppPurchase::performCallbacksForProductIdWithParams(const std::optional<std::string>& productId,
                                                                  const Value& result) {
    // finishRedeem passes no id when the server's reply lacks a product; nobody is called then.
    if (!productId) return;
    auto it = callbacks_.find(*productId);
    // A normal case: callbacks live in memory only, so a transaction left from an earlier run can
    // be redeemed with nobody waiting for it.
    if (it == callbacks_.end()) return;
    // Taken out first: a handler may start the next purchase of the same product.
    std::vector<CallbackRecord> records = std::move(it->second);
    // Erasing the entry makes each registration good for one result. Whatever a handler adds
    // during the loop goes into a new entry and waits for the next result.
    callbacks_.erase(it);
    for (const auto& r : records) {
        if (r.target) Callback(r.target, r.selector).call(result);
    }
}

// ---- the product request ---------------------------------------------------------------------------

void KTStoreInAppPurchase::productsRequestDidReceiveResponse(const std::vector<svc::StoreProduct>& products,
                                                             const std::vector<std::string>& invalidIdentifiers) {
    // Points into the caller's vector, so it must not be kept beyond this call.
    const svc::StoreProduct* match = nullptr;
    for (const auto& p : products) {
        XR_LOG("Product title: %@", p.title);
        XR_LOG("Product description: %@", p.description);
        XR_LOG("Product price: %@", p.price);
        XR_LOG("Product id: %@", p.identifier);
        if (productIDForPurchase_ && p.identifier == *productIDForPurchase_) {
            match = &p;
            break;
        }
    }
    for (const auto& id : invalidIdentifiers) XR_LOG("Invalid product id: %@", id);
    productRequestActive_ = false;
    if (!match) {
        showAlertWithTitleAndMessage(text("iap_invalid_product", "Invalid Product"),
                                     text("iap_invalid_product_purchase", "That is not a valid product to purchase!"));
        const auto product = productIDForPurchase_;
        performCallbacksForProductIdWithParams(product, failureResult());
        productIDForPurchase_.reset();
        return;
    }
    if (productIDForPurchase_) {
        // The callbacks stay registered here: the payment's outcome arrives as a transaction, and
        // they run after the failure or the redemption.
        svc::Store::current().addPayment(match->identifier);
        productIDForPurchase_.reset();
    }
}

void KTStoreInAppPurchase::requestDidFinish() {
    if (auto d = inAppPurchaseDelegate()) d->inAppPurchaseProductRequestCompleted();
    productRequestActive_ = false;
}

void KTStoreInAppPurchase::requestDidFailWithError(const Error& error) {
    // The product's callbacks stay and are called with a later purchase of it.
    if (auto d = inAppPurchaseDelegate()) d->inAppPurchaseProductRequestFailedWithError(error);
    // Without this reset every later purchase would be refused as already in progress.
    productIDForPurchase_.reset();
    productRequestActive_ = false;
}

// ---- transactions ----------------------------------------------------------------------------------

void KTStoreInAppPurchase::paymentQueueUpdatedTransactions(const std::vector<svc::StoreTransaction>& transactions) {
    // Each transaction is handled by itself, so one that cannot be queued does not hold up the
    // rest of the batch.
    for (const auto& t : transactions) {
        switch (t.state) {
            case svc::TransactionState::Purchased: purchasedTransaction(t, "purchased"); break;
            case svc::TransactionState::Restored: purchasedTransaction(t, "restored"); break;
            case svc::TransactionState::Failed: failedTransaction(t); break;
            default: break;  // purchasing, deferred
        }
    }
}

// Purchased and restored transactions take the same path to the server; the kind appears only in
// the log.
void KTStoreInAppPurchase::purchasedTransaction(const svc::StoreTransaction& transaction, const char* kind) {
    XR_LOG("%@ transaction %@", kind, transaction.identifier);
    // Stored first, finished after: a crash between the two redelivers the
    // transaction, and one that cannot be stored stays with the store.
    if (!prepForRedemption(transaction)) {
        XR_LOG_ERROR("transaction %@ cannot be queued for redemption; the store keeps it for a later launch",
                     transaction.identifier);
        return;
    }
    // If the store delivers the transaction again, its entry is stored under the same id and
    // replaces one still queued instead of doubling it.
    if (!svc::Store::current().finishTransaction(transaction.identifier))
        XR_LOG_ERROR("the store could not finish transaction %@; it comes again later", transaction.identifier);
    // Sends the oldest entry, which need not be the transaction just stored.
    checkForPurchasesToRedeem();
}

void KTStoreInAppPurchase::failedTransaction(const svc::StoreTransaction& transaction) {
    // A failed transaction without an error is treated as an unknown store error, so the code
    // below has one to examine.
    const Error error = transaction.error.value_or(Error(svc::kStoreErrorDomain, svc::StoreErrorUnknown, ""));
    // A cancelled payment brings no alert and no delegate call, but it is still finished below and
    // its callbacks still get the failure result.
    if (error.code() != svc::StoreErrorPaymentCancelled) {
        XR_LOG("transaction error %@, description: %@, reason: %@, full error:%@", error.code(), error.description(),
               error.reason(), error.description());
        const char* key;
        const char* english;
        // The code picks both the lookup key and its English text: 5 gives "The item is not
        // available.", while a code without a case, such as 9, gets the unknown error text.
        switch (error.code()) {
            case 1: key = "iap_no_purchase_try_again"; english = "The item could not be purchased. Try again later."; break;
            case 3: key = "iap_no_payment_try_again"; english = "The payment was not able to be processed. Try again later."; break;
            case 4: key = "iap_unauthorized_payemnts_device"; english = "Payments are not authorized on this device."; break;
            case 5: key = "iap_item_not_available"; english = "The item is not available."; break;
            default: key = "iap_error_try_again"; english = "An unknown purchasing error has occurred. Try again later."; break;
        }
        showAlertWithTitleAndMessage(text("iap_purchase_failed", "Purchase failed"), text(key, english));
        if (auto d = inAppPurchaseDelegate())
            d->inAppPurchaseTransactionFailedWithErrorForProductIdentifier(error, Value(transaction.productIdentifier));
    }
    // A failed purchase has nothing to redeem, so it is finished without passing through the
    // queue.
    svc::Store::current().finishTransaction(transaction.identifier);
    performCallbacksForProductIdWithParams(transaction.productIdentifier, failureResult());
}

// ---- the redeem queue ------------------------------------------------------------------------------

Value KTStoreInAppPurchase::pendingIAPs() {
    const Value stored = UserDefaults::standard().objectForKey(kPendingIAPsKey);
    // An absent or wrongly typed value counts as an empty queue. Callers edit the copy, and the
    // change lasts only once storeRedeemQueue has written it.
    return stored.isDictionary() ? stored.copy() : Value::dictionary();
}

bool KTStoreInAppPurchase::prepForRedemption(const svc::StoreTransaction& transaction) {
    // These keys are also the field names of the post, because redemptionBody writes them out
    // unchanged. The receipt is raw bytes, hence the Base64 text.
    const Value entry = Value::dictionary(
        {{"receipt", Value(KTBase64::encodeLength(transaction.receipt.data(), transaction.receipt.size()))},
         {"prodId", Value(transaction.productIdentifier)},
         {"transId", Value(transaction.identifier)}});
    return addToRedeemQueueForTransaction(entry, transaction.identifier);
}

bool KTStoreInAppPurchase::addToRedeemQueueForTransaction(const Value& entry, const std::string& transactionId) {
    Value queue = pendingIAPs();
    if (queue.count() == 0) XR_LOG("creating new pendingIAPs dictionary");
    // Keyed by transaction id, which is also how finishRedeem finds the entry that a reply belongs
    // to.
    queue.setObjectForKey(Value(transactionId), entry);
    XR_LOG("added %@ to pendingIAPs dictionary", transactionId);
    return storeRedeemQueue(queue);
}

bool KTStoreInAppPurchase::removeFromRedeemQueue(const std::string& transactionId) {
    Value queue = pendingIAPs();
    // The dictionary access relies on pendingIAPs returning a dictionary in every case.
    queue.asDictionary()->removeObjectForKey(Value(transactionId));
    XR_LOG("removing %@ from pendingIAPs", transactionId);
    return storeRedeemQueue(queue);
}

void KTStoreInAppPurchase::checkForPurchasesToRedeem() {
    const Value queue = pendingIAPs();
    if (queue.count() == 0) {
        XR_LOG("no more IAPs to redeem");
        return;
    }
    // The oldest entry: dictionaries keep their insertion order.
    const Value first = queue.asDictionary()->valueAt(0);
    XR_LOG("start redeem request for %@", first.description());
    // The entry stays queued while its request is under way; only finishRedeem removes it, so a
    // lost reply does not lose the purchase.
    redeemPurchase(first);
}

std::string KTStoreInAppPurchase::redemptionBody(const Value& entry, double secondsSince1970) {
    // With the action string X, receipt "QUI=", prodId "gold", transId "7" and a time of 1.5, the
    // body is action=X&receipt=QUI=&prodId=gold&transId=7&localTime=1.500000. An entry that is no
    // dictionary leaves just the action and the time.
    std::string body = "action=" + getIAPActionString();
    if (entry.isDictionary()) {
        // Values go unescaped: the game server reads the receipt's "+", "/" and "=" as they are.
        entry.asDictionary()->forEach([&](const Value& key, const Value& value) {
            body += "&" + key.stringValue() + "=" + value.stringValue();
            return true;
        });
    }
    // A present-day time needs 28 characters, 11 for the name part and 17 for a number like
    // 1700000000.000000, so 64 leaves ample room; snprintf would cut off anything longer.
    char time[64];
    std::snprintf(time, sizeof time, "&localTime=%f", secondsSince1970);
    return body + time;
}

void KTStoreInAppPurchase::redeemPurchase(const Value& entry) {
    // The time is read at sending, so an entry sent again carries a new one. The reply returns
    // through the listener to finishRedeem or reportError.
    XRJsonResponder::shared()->SendRequestAndPostStringAndTarget(
        redemptionUrl(), redemptionBody(entry, secondsSince1970()), listener_);
}

void KTStoreInAppPurchase::finishRedeem(const Value& reply) {
    XR_LOG("redeemed! %@", reply.description());
    const Value redeemed = reply["results"]["redeem_iap"];
    const Value transactionId = redeemed["transactionId"];
    // The server may send the id as text or as a number; 1234 and "1234" both match the queue key
    // "1234". Any other type counts as no id.
    const std::string id = transactionId.isText() || transactionId.isNumber() ? transactionId.stringValue() : "";
    // A reply that names no queued transaction changes nothing and starts
    // nothing: the entry waits for the next purchase or foreground.
    if (id.empty() || pendingIAPs()[id].isAbsent()) {
        XR_LOG_ERROR("the redemption reply names no queued transaction (%@)", id.empty() ? "none" : id);
        return;
    }
    // The server has credited it, whether or not the queue can forget it now.
    const bool removed = removeFromRedeemQueue(id);
    // May be missing: the entry is removed all the same, and just the callbacks are skipped.
    const Value product = redeemed["productId"];
    performCallbacksForProductIdWithParams(
        product.isNil() ? std::nullopt : std::optional<std::string>(product.stringValue()),
        Value::dictionary({{"success", Value(true)}, {"data", reply}}));
    // An entry that could not be removed stays queued and would be the next
    // one sent: it waits for the next foreground or purchase instead.
    if (!removed) {
        XR_LOG_ERROR("redeemed transaction %@ stays queued until the queue can be stored", id);
        return;
    }
    // Each accepted reply sends the next entry, so the queue empties one request at a time.
    checkForPurchasesToRedeem();
}

// A handler for the result dictionary that performCallbacksForProductIdWithParams passes on.
void KTStoreInAppPurchase::testPurchaseCallback(const Value& result) {
    if (!result["success"].boolValue()) {
        app::AlertView::create("Failed!", "Purchase failed!", {}, "OK")->show();
        return;
    }
    // "data" holds the server's whole reply, so the path repeats the one finishRedeem reads.
    const Value redeemed = result["data"]["results"]["redeem_iap"];
    app::AlertView::create("Success!",
                           stringWithFormat("You bought %@ and now have %li Favor Points!",
                                            redeemed["productId"].stringValue(),
                                            static_cast<long>(KTConstants::parseServerInteger(redeemed["fp_total"]))),
                           {}, "OK")
        ->show();
}

// Title and message must arrive already localized; only the button's text is looked up here.
void KTStoreInAppPurchase::showAlertWithTitleAndMessage(const std::string& title, const std::string& message) {
    app::AlertView::create(title, message, {}, text("comm_okay_caps", "OK"))->show();
}

void KTStoreInAppPurchase::reportError(const std::string& message) {
    showAlertWithTitleAndMessage(text("iap_title", "In App Purchase"), message);
}
