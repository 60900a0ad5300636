#pragma once
// The platform store that sells the game's packs of premium currency: whether
// payments are allowed, product requests, and a payment queue whose
// transactions stay until the game finishes them. Every answer comes later,
// on the main run loop.
//
// The local store (the default) follows a script (docs/formats.md): per
// payment it approves, fails with a code, cancels, defers and settles later,
// or restores. It keeps every unfinished transaction in a journal in the
// Documents folder, written durably before the transaction is delivered, so
// that an observer added at a later launch gets each of them again until the
// game finishes it. A settled transaction whose journal cannot be written is
// held, not delivered, and the journal is tried again every few seconds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace svc {

inline constexpr const char* kStoreErrorDomain = "LocalStoreErrorDomain";

// Error codes of a failed transaction.
enum StoreErrorCode : int {
    StoreErrorUnknown = 0,
    StoreErrorClientInvalid = 1,
    StoreErrorPaymentCancelled = 2,
    StoreErrorPaymentInvalid = 3,
    StoreErrorPaymentNotAllowed = 4,
    StoreErrorProductNotAvailable = 5,
};

enum class TransactionState : int { Purchasing = 0, Purchased = 1, Failed = 2, Restored = 3, Deferred = 4 };

struct StoreProduct {
    std::string identifier;
    std::string title;
    std::string description;
    std::string price;
};

struct StoreTransaction {
    std::string identifier;
    std::string productIdentifier;
    TransactionState state = TransactionState::Purchasing;
    std::vector<uint8_t> receipt;
    std::optional<Error> error;  // failed transactions only
};

// Answers one product request: the response (found products and the ids the
// store does not sell) then the end; or a failure alone.
class StoreProductRequestDelegate {
public:
    virtual ~StoreProductRequestDelegate();
    virtual void productsRequestDidReceiveResponse(const std::vector<StoreProduct>& products,
                                                   const std::vector<std::string>& invalidIdentifiers) = 0;
    virtual void requestDidFinish() = 0;
    virtual void requestDidFailWithError(const Error& error) = 0;
};

class StoreTransactionObserver {
public:
    virtual ~StoreTransactionObserver();
    virtual void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) = 0;
};

class Store {
public:
    virtual ~Store();
    virtual bool canMakePayments() const = 0;
    // The delegate is held weakly; one that has gone gets nothing.
    virtual void requestProducts(const std::vector<std::string>& identifiers,
                                 std::weak_ptr<StoreProductRequestDelegate> delegate) = 0;
    virtual void addPayment(const std::string& productIdentifier) = 0;
    // Held weakly. A new observer gets every unfinished transaction again.
    virtual void addTransactionObserver(std::weak_ptr<StoreTransactionObserver> observer) = 0;
    virtual void removeTransactionObserver(const StoreTransactionObserver* observer) = 0;
    // Ends a transaction for good; false when it could not be recorded (the
    // store delivers it again later).
    virtual bool finishTransaction(const std::string& transactionIdentifier) = 0;

    static Store& current();
    // Null restores a local store over the default script.
    static void setCurrent(std::shared_ptr<Store> store);
};

// The local store.
class LocalStore : public Store {
public:
    // Where a scripted payment ends its own process (SIGKILL).
    enum class KillPoint { None, BeforeDelivery, AtFinish, AfterFinish };

    // The script as parsed JSON; the journal file (created when needed).
    LocalStore(Value script, std::string journalPath);
    ~LocalStore() override;

    // The script in a file (the bundle's "samples/store.json" by default) and
    // the journal in the Documents folder; nothing and *error for a script
    // that cannot be read.
    static std::shared_ptr<LocalStore> fromScriptFile(const std::string& path, Error* error = nullptr);
    static std::string defaultScriptPath();
    static std::string defaultJournalPath();
    // Makes the next default store read this script file (xr-client --store-script).
    static void setDefaultScriptPath(std::string path);

    bool canMakePayments() const override;
    void requestProducts(const std::vector<std::string>& identifiers,
                         std::weak_ptr<StoreProductRequestDelegate> delegate) override;
    void addPayment(const std::string& productIdentifier) override;
    void addTransactionObserver(std::weak_ptr<StoreTransactionObserver> observer) override;
    void removeTransactionObserver(const StoreTransactionObserver* observer) override;
    bool finishTransaction(const std::string& transactionIdentifier) override;

    // The unfinished transactions as the journal holds them now.
    std::vector<StoreTransaction> unfinishedTransactions() const;
    const std::string& journalPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace svc
