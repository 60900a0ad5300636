/*
 * Plays back a JSON script to answer product requests and payments, and keeps settled transactions
 * in a journal file until they are finished. A payment takes the next script step, is delivered as
 * Purchasing, then goes through settle, which picks the outcome, and record, which writes the
 * journal before deliver tells the observers. The constructor reloads that journal, and a newly
 * added observer is sent what is still unfinished. The shared state in Impl has no lock and the
 * posted tasks use it on the main run loop, so the store's methods belong on that thread.
 */
#include "platform/services/Store.h"

#include <signal.h>
#include <unistd.h>

#include <map>

#include "platform/foundation/DurableFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Cipher.h"
#include "platform/services/ServiceLog.h"

namespace svc {

// Defined here rather than in the header, so that each interface's vtable has one home.
StoreProductRequestDelegate::~StoreProductRequestDelegate() = default;
StoreTransactionObserver::~StoreTransactionObserver() = default;
Store::~Store() = default;

namespace {

// A function-local static is built on first use, so the path can be set even while other static
// objects are still being initialised.
std::mutex& defaultScriptMutex() {
    static std::mutex m;
    return m;
}
std::string& defaultScript() {
    static std::string path;
    return path;
}

// The fallback is a working store: with an empty script, payments are allowed, each requested id
// counts as a product at "0.99" and each payment is approved. It uses the same journal path, so
// transactions left from an earlier run still come back.
std::shared_ptr<Store> makeDefaultStore() {
    Error error;
    auto store = LocalStore::fromScriptFile(LocalStore::defaultScriptPath(), &error);
    if (store) return store;
    XR_LOG_ERROR("the store script cannot be read (%@); the store approves every payment", error.description());
    return std::make_shared<LocalStore>(Value::dictionary(), LocalStore::defaultJournalPath());
}

struct StoreSlot {
    std::mutex mutex;
    std::shared_ptr<Store> store;
};
StoreSlot& storeSlot() {
    static StoreSlot slot;
    return slot;
}

// An unknown name is logged and treated as None, so a misspelt script runs on without ending the
// process.
LocalStore::KillPoint killPointNamed(const std::string& name) {
    if (name == "before_delivery") return LocalStore::KillPoint::BeforeDelivery;
    if (name == "at_finish") return LocalStore::KillPoint::AtFinish;
    if (name == "after_finish") return LocalStore::KillPoint::AfterFinish;
    if (!name.empty()) XR_LOG_ERROR("the store script names no kill point \"%@\"", name);
    return LocalStore::KillPoint::None;
}

// How long a settled transaction whose journal could not be written waits
// before the store tries again.
constexpr double kJournalRetrySeconds = 5.0;

// SIGKILL cannot be caught, so no destructor, exit handler or buffered write runs. Only what has
// already reached the disk survives, as in a real crash.
[[noreturn]] void killSelf(const char* where) {
    XR_LOG("the store script ends the process %@", where);
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
}

// The keys here must match those errorFrom reads, or a failed transaction reloaded from the
// journal loses part of its error.
Value errorValue(const Error& e) {
    return Value::dictionary({{"code", Value(static_cast<long long>(e.code()))},
                              {"domain", Value(e.domain())},
                              {"description", Value(e.description())},
                              {"reason", Value(e.reason())}});
}

Error errorFrom(const Value& v) {
    return Error(v.stringForKey("domain", kStoreErrorDomain), v.intForKey("code"), v.stringForKey("description"),
                 v.stringForKey("reason"));
}

std::string describeFailure(int code) {
    switch (code) {
        case StoreErrorClientInvalid: return "The client is not allowed to make the payment.";
        case StoreErrorPaymentCancelled: return "The payment was cancelled.";
        case StoreErrorPaymentInvalid: return "The payment is not valid.";
        case StoreErrorPaymentNotAllowed: return "The device is not allowed to make the payment.";
        case StoreErrorProductNotAvailable: return "The product is not available.";
        default: return "The payment failed.";
    }
}

}  // namespace

// The default store is made under the lock, so two first callers get the same one. The slot owns
// it: the reference must not be used after setCurrent has replaced the store, unless the caller
// holds its own shared_ptr.
Store& Store::current() {
    auto& slot = storeSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.store) slot.store = makeDefaultStore();
    return *slot.store;
}

void Store::setCurrent(std::shared_ptr<Store> store) {
    auto& slot = storeSlot();
    std::lock_guard lock(slot.mutex);
    slot.store = std::move(store);
}

// ---- the local store -----------------------------------------------------------------------------

struct LocalStore::Impl {
    // Set by the constructor and only read afterwards.
    Value script;
    // Counts payments made by this object. It is not journaled, so a new launch starts again at
    // the script's first step.
    size_t nextStep = 0;
    // Journaled as "next_id", so that a transaction made after a restart does not take the id of
    // one kept from before.
    int64_t nextId = 1;
    // What the journal is written from. A new payment enters only once it has settled; while
    // Purchasing or Deferred it is not in here.
    std::vector<StoreTransaction> unfinished;
    // Held in memory only, so a transaction redelivered after a scripted kill does not kill the
    // next launch too.
    std::map<std::string, KillPoint> killPoints;
    std::vector<std::weak_ptr<StoreTransactionObserver>> observers;
    // Posted tasks keep a weak_ptr to this and test expired(). Impl holds the only shared_ptr, so
    // once the store is destroyed a late task returns before it uses its raw pointer to Impl.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::string journalPath;

    bool writeJournal();
    KillPoint killPointOf(const std::string& id) const {
        const auto it = killPoints.find(id);
        return it == killPoints.end() ? KillPoint::None : it->second;
    }
    void deliver(const std::vector<StoreTransaction>& transactions);
    void deliverTo(const std::shared_ptr<StoreTransactionObserver>& observer,
                   const std::vector<StoreTransaction>& transactions);
    void settle(StoreTransaction t, const Value& step);
    void record(StoreTransaction t);
};

// Writes the whole list each time, not a change to it. The state goes out as its integer, so
// renumbering TransactionState would misread existing journals; the receipt is base64 because JSON
// text cannot carry arbitrary bytes. On failure the list in memory stays as the caller left it.
bool LocalStore::Impl::writeJournal() {
    Value list = Value::array();
    for (const auto& t : unfinished) {
        Value entry = Value::dictionary({{"id", Value(t.identifier)},
                                         {"product", Value(t.productIdentifier)},
                                         {"state", Value(static_cast<int>(t.state))},
                                         {"receipt", Value(sec::base64Encode(sec::ByteView(t.receipt)))}});
        if (t.error) entry.setObjectForKey("error", errorValue(*t.error));
        list.append(entry);
    }
    const Value journal = Value::dictionary({{"next_id", Value(static_cast<long long>(nextId))}, {"transactions", list}});
    std::string why;
    if (!writeFileDurably(journalPath, toJson(journal), &why)) {
        XR_LOG_ERROR("the store journal %@ cannot be written: %@", journalPath, why);
        return false;
    }
    return true;
}

void LocalStore::Impl::deliverTo(const std::shared_ptr<StoreTransactionObserver>& observer,
                                 const std::vector<StoreTransaction>& transactions) {
    if (observer && !transactions.empty()) observer->paymentQueueUpdatedTransactions(transactions);
}

void LocalStore::Impl::deliver(const std::vector<StoreTransaction>& transactions) {
    // A copy: an observer may add or remove observers while it is told.
    const auto listeners = observers;
    // lock() keeps the observer alive for the length of the call; one that has gone gives null,
    // which deliverTo skips. One removed during this round, but still alive, is told all the same.
    for (const auto& o : listeners) deliverTo(o.lock(), transactions);
}

// Turns a script step into a state. For example, {"outcome": "defer", "settle_after": 3, "then":
// {"outcome": "fail", "code": 4}} delivers Deferred now, and 3 seconds later records Failed with
// code 4. A step without an outcome approves.
void LocalStore::Impl::settle(StoreTransaction t, const Value& step) {
    const std::string outcome = step.stringForKey("outcome", "approve");
    if (outcome == "defer") {
        t.state = TransactionState::Deferred;
        // Goes straight to the observers and not through record, so the journal holds nothing of
        // this payment until it settles.
        deliver({t});
        // Anything but a dictionary, even a bare "fail", counts as an empty step and so approves.
        // The step may itself defer again, as settle is simply called once more.
        const Value then = step["then"].isDictionary() ? step["then"] : Value::dictionary();
        std::weak_ptr<bool> guard = alive;
        RunLoop::main().after(step.doubleForKey("settle_after", 1.0), [this, guard, t, then] {
            if (!guard.expired()) settle(t, then);
        });
        return;
    }
    if (outcome == "fail" || outcome == "cancel") {
        // "cancel" has a fixed code and ignores the step's own. A "fail" code that describeFailure
        // does not know is kept, with the general description.
        const int code = outcome == "cancel" ? StoreErrorPaymentCancelled : step.intForKey("code", StoreErrorUnknown);
        t.state = TransactionState::Failed;
        t.error = Error(kStoreErrorDomain, code, describeFailure(code), step.stringForKey("reason"));
    } else {
        if (outcome != "approve" && outcome != "restore")
            XR_LOG_ERROR("the store script names no outcome \"%@\"; the payment is approved", outcome);
        t.state = outcome == "restore" ? TransactionState::Restored : TransactionState::Purchased;
        const std::string fixed = step.stringForKey("receipt");
        // A scripted receipt that is not valid base64 falls through to the generated one, a small
        // JSON text naming the transaction and product.
        std::optional<sec::Bytes> bytes = fixed.empty() ? std::nullopt : sec::base64Decode(fixed);
        if (bytes) {
            t.receipt.assign(bytes->begin(), bytes->end());
        } else {
            const std::string text = toJson(Value::dictionary({{"store", Value("local")},
                                                               {"transaction", Value(t.identifier)},
                                                               {"product", Value(t.productIdentifier)}}));
            t.receipt.assign(text.begin(), text.end());
        }
    }
    record(std::move(t));
}

void LocalStore::Impl::record(StoreTransaction t) {
    // Kept before anyone hears of it: a crash from here on redelivers it. One
    // that cannot be kept is not delivered yet (it would be lost with the
    // process), and is tried again while the store lives.
    unfinished.push_back(t);
    if (!writeJournal()) {
        unfinished.pop_back();
        XR_LOG_ERROR("transaction %@ is held until the journal can be written", t.identifier);
        std::weak_ptr<bool> guard = alive;
        // The retry runs record from the start, so the transaction is added, written and delivered
        // as if for the first time, and waits again if the disk still refuses.
        RunLoop::main().after(kJournalRetrySeconds, [this, guard, t] {
            if (!guard.expired()) record(t);
        });
        return;
    }
    // The journal already holds the transaction here, so the next launch redelivers it. The
    // earlier Purchasing delivery is not affected by this kill point.
    if (killPointOf(t.identifier) == KillPoint::BeforeDelivery) killSelf("before delivery");
    deliver({t});
}

LocalStore::LocalStore(Value script, std::string journalPath) : impl_(std::make_unique<Impl>()) {
    // Refers to the member, not the parameter, which has been moved from by now.
    const std::string& path = impl_->journalPath = std::move(journalPath);
    impl_->script = script.isDictionary() ? script : Value::dictionary();
    Error error;
    const std::optional<std::string> text = readFile(path, &error);
    if (!text) {
        // No journal yet is a first start; one that cannot be read is left as it is.
        if (!isFileReadError(error, FileReadError::Missing)) XR_LOG_ERROR("the store journal: %@", error.description());
        return;
    }
    const Value journal = parseJson(*text, &error);
    if (!journal.isDictionary()) {
        XR_LOG_ERROR("the store journal %@ is unreadable (%@); it is kept beside as .unreadable", path,
                     error.description());
        // Moved out of the way because the next writeJournal writes to this same path and would
        // replace the only copy.
        std::rename(path.c_str(), (path + ".unreadable").c_str());
        return;
    }
    // Clamped so that a zero or negative number in the file cannot give ids below 1000000001.
    impl_->nextId = std::max<int64_t>(1, journal.longForKey("next_id", 1));
    const Value list = journal["transactions"];
    for (size_t i = 0; i < list.count(); ++i) {
        const Value t = list[i];
        StoreTransaction tr;
        tr.identifier = t.stringForKey("id");
        tr.productIdentifier = t.stringForKey("product");
        tr.state = static_cast<TransactionState>(t.intForKey("state", 1));
        if (auto bytes = sec::base64Decode(t.stringForKey("receipt"))) tr.receipt.assign(bytes->begin(), bytes->end());
        if (t["error"].isDictionary()) tr.error = errorFrom(t["error"]);
        // An entry without an id is dropped: finishTransaction finds transactions by id, so the
        // game could not end it.
        if (!tr.identifier.empty()) impl_->unfinished.push_back(std::move(tr));
    }
}

LocalStore::~LocalStore() { *impl_->alive = false; }

// The codes 10 and 11 lie outside StoreErrorCode, which ends at 5, so they cannot be taken for a
// payment failure. JSON that is not an object is refused here, while the constructor would treat
// it as an empty script.
std::shared_ptr<LocalStore> LocalStore::fromScriptFile(const std::string& path, Error* error) {
    Error readError;
    const std::optional<std::string> text = readFile(path, &readError);
    if (!text) {
        if (error)
            *error = Error(kStoreErrorDomain, 10, "The store script " + path + " cannot be read.",
                           readError.description());
        return nullptr;
    }
    Error parseError;
    Value script = parseJson(*text, &parseError);
    if (!script.isDictionary()) {
        if (error)
            *error = Error(kStoreErrorDomain, 11, "The store script " + path + " is no JSON object.",
                           parseError.description());
        return nullptr;
    }
    return std::make_shared<LocalStore>(script, defaultJournalPath());
}

std::string LocalStore::defaultScriptPath() {
    std::lock_guard lock(defaultScriptMutex());
    return defaultScript().empty() ? Paths::bundleFile("samples/store.json") : defaultScript();
}

// Read only when a default store is made. If one already exists, the new path has no effect until
// setCurrent(nullptr) clears it and current() is called again.
void LocalStore::setDefaultScriptPath(std::string path) {
    std::lock_guard lock(defaultScriptMutex());
    defaultScript() = std::move(path);
}

std::string LocalStore::defaultJournalPath() { return Paths::documentsFile("store-journal.json"); }

bool LocalStore::canMakePayments() const { return impl_->script.boolForKey("payments_allowed", true); }

void LocalStore::requestProducts(const std::vector<std::string>& identifiers,
                                 std::weak_ptr<StoreProductRequestDelegate> delegate) {
    ServiceLog::record("store", "products request of " + std::to_string(identifiers.size()));
    const Value script = impl_->script;
    std::weak_ptr<bool> alive = impl_->alive;
    RunLoop::main().post([script, identifiers, delegate, alive] {
        // Locked once for the whole answer, so the delegate cannot go away between the response
        // and requestDidFinish.
        auto d = delegate.lock();
        if (!d || alive.expired()) return;
        const Value failure = script["product_request_error"];
        if (failure.isDictionary()) {
            d->requestDidFailWithError(Error(failure.stringForKey("domain", kStoreErrorDomain),
                                             failure.intForKey("code"),
                                             failure.stringForKey("description", "Cannot connect to the store.")));
            return;
        }
        std::vector<StoreProduct> products;
        std::vector<std::string> invalid;
        const Value catalogue = script["products"];
        for (const auto& id : identifiers) {
            // Without a "products" list every id is sold under its own name; an empty list sells
            // none. With [{"id": "a"}], a request for "a" and "b" gives product "a" at "0.99" and
            // reports "b" as invalid.
            if (!catalogue.isArray()) {
                products.push_back({id, id, id, "0.99"});
                continue;
            }
            bool found = false;
            for (size_t i = 0; i < catalogue.count() && !found; ++i) {
                const Value p = catalogue[i];
                if (p.stringForKey("id") != id) continue;
                products.push_back({id, p.stringForKey("title", id), p.stringForKey("description"),
                                    p.stringForKey("price", "0.99")});
                found = true;
            }
            if (!found) invalid.push_back(id);
        }
        d->productsRequestDidReceiveResponse(products, invalid);
        d->requestDidFinish();
    });
}

void LocalStore::addPayment(const std::string& productIdentifier) {
    ServiceLog::record("store", "payment for " + productIdentifier);
    const Value steps = impl_->script["payments"];
    // Payments beyond the end of the list get an empty step, which settle approves.
    Value step = impl_->nextStep < steps.count() ? steps[impl_->nextStep] : Value::dictionary();
    ++impl_->nextStep;
    // Lets a step be a bare outcome: "cancel" becomes {"outcome": "cancel"}.
    if (!step.isDictionary()) step = Value::dictionary({{"outcome", step}});

    StoreTransaction t;
    // With nextId at 1 the first payment becomes "1000000001" and nextId moves to 2, the value the
    // next journal write stores.
    t.identifier = std::to_string(1000000000LL + impl_->nextId++);
    t.productIdentifier = productIdentifier;
    // The step's own "kill_at" wins over the one set for the whole script.
    const std::string kill = step.stringForKey("kill_at", impl_->script.stringForKey("kill_at"));
    if (const KillPoint point = killPointNamed(kill); point != KillPoint::None) impl_->killPoints[t.identifier] = point;

    Impl* impl = impl_.get();
    std::weak_ptr<bool> alive = impl_->alive;
    RunLoop::main().post([impl, alive, t, step] {
        if (alive.expired()) return;
        // Observers see Purchasing, the default state, before any outcome. Both calls sit in one
        // posted task, so addPayment has returned before anyone is told.
        impl->deliver({t});
        impl->settle(t, step);
    });
}

// The observer is listed at once but the redelivery is posted. A transaction recorded in between
// reaches it through deliver and then again from the unfinished list, so observers must accept the
// same identifier twice.
void LocalStore::addTransactionObserver(std::weak_ptr<StoreTransactionObserver> observer) {
    impl_->observers.push_back(observer);
    Impl* impl = impl_.get();
    std::weak_ptr<bool> alive = impl_->alive;
    RunLoop::main().post([impl, alive, observer] {
        if (alive.expired()) return;
        // Only those still unfinished, and only to an observer still listening.
        auto o = observer.lock();
        // Returns at the first match, so an observer added twice gets the list once per posted
        // task. One that has gone locks to null and may match another expired entry, and deliverTo
        // then does nothing.
        for (const auto& w : impl->observers)
            if (w.lock() == o) return impl->deliverTo(o, impl->unfinished);
    });
}

void LocalStore::removeTransactionObserver(const StoreTransactionObserver* observer) {
    auto& list = impl_->observers;
    // Also clears out expired observers. The raw pointer is only compared, not followed.
    std::erase_if(list, [observer](const auto& w) {
        auto o = w.lock();
        return !o || o.get() == observer;
    });
}

bool LocalStore::finishTransaction(const std::string& transactionIdentifier) {
    ServiceLog::record("store", "finish " + transactionIdentifier);
    const KillPoint kill = impl_->killPointOf(transactionIdentifier);
    // Ends before the list or journal changes, so the next launch delivers the transaction again.
    // AfterFinish below comes once the journal is written without it, so that one does not return.
    if (kill == KillPoint::AtFinish) killSelf("at finish");
    auto& list = impl_->unfinished;
    const auto before = list.size();
    std::erase_if(list, [&](const StoreTransaction& t) { return t.identifier == transactionIdentifier; });
    // An unknown or already finished id removes nothing, so it skips the write and returns true.
    if (list.size() != before && !impl_->writeJournal()) return false;
    impl_->killPoints.erase(transactionIdentifier);
    if (kill == KillPoint::AfterFinish) killSelf("after finish");
    return true;
}

// A transaction held back by a failed journal write is not included, because record takes it out
// again until the retry.
std::vector<StoreTransaction> LocalStore::unfinishedTransactions() const { return impl_->unfinished; }

const std::string& LocalStore::journalPath() const { return impl_->journalPath; }

}  // namespace svc
