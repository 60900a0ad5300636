/*
 * Holds the player's device identity and login state and writes them out as form fields for the
 * server. KTKeychain makes one device id per game, keeps it in the secret store and puts an
 * encrypted copy in the user defaults. KTLogin hashes that id, keeps an offset between the device
 * clock and the server's seed, and joins both with the device facts into one query string. It also
 * holds a single weakly referenced delegate, which is told of a logout.
 */
#include "game/data/KTLogin.h"

#include <cmath>
#include <mutex>

#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "game/data/KTDeviceIdentifiers.h"
#include "game/data/KTEncoding.h"
#include "game/data/XRAccountEvents.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRDefines.h"
#include "game/data/XRJsonResponder.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/SecretStore.h"

namespace {

constexpr const char* kGameName = "XR";
constexpr const char* kEncryptedKeyDefault = "encryptedKey";
constexpr const char* kSecureIdDomain = "com.quellborn.vantor";
constexpr const char* kNull = "(null)";

std::mutex& keychainMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<KTKeychain>>& keychains() {
    static std::map<std::string, std::shared_ptr<KTKeychain>> k;
    return k;
}

std::shared_ptr<KTLogin>& loginSingleton() {
    static std::shared_ptr<KTLogin> s;
    return s;
}

// The current time in whole seconds since 1970.
int64_t nowSeconds() { return static_cast<int64_t>(std::floor(secondsSince1970())); }

std::string orNull(const std::optional<std::string>& v) { return v ? *v : std::string(kNull); }

}  // namespace

KTLoginDelegate::~KTLoginDelegate() = default;

// ---- keychain ------------------------------------------------------------------

std::shared_ptr<KTKeychain> KTKeychain::instanceForGame(const std::string& game) {
    {
        // The lock is released before a new instance is set up, so storage work does not run under
        // it. Two threads may therefore both build one for the same game.
        std::lock_guard lock(keychainMutex());
        auto it = keychains().find(game);
        if (it != keychains().end()) return it->second;
    }
    auto made = std::make_shared<KTKeychain>();
    if (!made->initForGame(game)) return nullptr;
    std::lock_guard lock(keychainMutex());
    // If another thread got here first, emplace keeps its instance and this one is dropped; both
    // callers receive the instance in the table.
    auto [it, inserted] = keychains().emplace(game, made);
    return it->second;
}

// Clears the table but not the secret store, so an instance made afterwards reads the same device
// id again.
void KTKeychain::resetInstances() {
    std::lock_guard lock(keychainMutex());
    keychains().clear();
}

bool KTKeychain::initForGame(const std::string& game) {
    game_ = game;
    // Must be set before getKeychainDeviceId below, which uses it as the name of the stored item.
    item_ = stringWithFormat("%@KeychainDeviceId", game);
    UserDefaults& defaults = UserDefaults::standard();
    // The encrypted copy is written once; a value already present is left as it is. A failure to
    // encrypt or store is logged and does not fail the set-up.
    if (defaults.objectForKey(kEncryptedKeyDefault).isAbsent()) {
        const std::string id = getKeychainDeviceId();
        const std::string key = XRDataSettings::deviceIdKey();
        auto sealed = KTDataEncoding::encryptWithEncryptionKey(sec::bytesOf(id), sec::bytesOf(key));
        if (sealed) {
            Error error;
            if (!defaults.setObjectForKey(kEncryptedKeyDefault, Value::bytes(std::move(*sealed)), &error)) {
                XR_LOG_ERROR("could not store the protected device id: %@", error.description());
            }
        } else {
            XR_LOG_ERROR("the device-id key setting is not an AES key; no protected copy stored");
        }
    }
    return true;
}

std::string KTKeychain::getKeychainDeviceId() {
    sec::SecretStore& store = sec::SecretStore::shared();
    // An empty stored id counts as missing and is replaced.
    if (auto kept = store.get(item_); kept && !kept->empty()) return *kept;
    std::string id = generateNewKeychainDeviceId();
    std::string why;
    // If storing fails the new id is still returned, but it was not kept, so a later call that
    // finds nothing stored makes a different one.
    if (!store.set(item_, id, &why)) {
        XR_LOG_ERROR("could not keep the device id in %@: %@", item_, why);
    }
    return id;
}

std::string KTKeychain::generateNewKeychainDeviceId() {
    const auto address = KTDeviceIdentifiers::current().hardwareAddressText();
    // The random UUID keeps two ids apart even when the address is unreadable and the time is the
    // same.
    const std::string clear = stringWithFormat("%@%@%f", KTDeviceIdentifiers::newUuidString(),
                                               address ? Value(*address) : Value(), secondsSince1970());
    return KTConstants::md5(clear);
}

// ---- login state -----------------------------------------------------------------

std::shared_ptr<KTLogin> KTLogin::getSingleton() {
    // No mutex guards this pointer, unlike the keychain table, so getSingleton and resetSingleton
    // must not run at the same time.
    auto& s = loginSingleton();
    if (!s) s = make<KTLogin>();
    return s;
}

void KTLogin::resetSingleton() { loginSingleton().reset(); }

// The hash stays the same as long as the stored id, the model name and the salt setting do. The
// parts are joined without a separator, so their order matters.
std::string KTLogin::getDeviceHash() {
    auto keychain = KTKeychain::instanceForGame(kGameName);
    const std::string id = keychain ? keychain->getKeychainDeviceId() : std::string(kNull);
    return KTConstants::md5(id + KTDeviceIdentifiers::current().deviceModelName() + XRDataSettings::deviceHashSalt());
}

void KTLogin::updateServerSeed(int32_t seed) {
    // Stores half the seed plus the epoch, less the current time. Halving drops the last bit:
    // seeds 6 and 7 both count as 3. The unsigned type makes the arithmetic wrap modulo 2^32,
    // where signed overflow would be undefined.
    const uint32_t delta = static_cast<uint32_t>(seed / 2) + static_cast<uint32_t>(kSeedEpoch) -
                           static_cast<uint32_t>(nowSeconds());
    serverTimeDelta_ = static_cast<int32_t>(delta);
}

int32_t KTLogin::currentSeed() const {
    // Adding the time back cancels the subtraction in updateServerSeed, so right afterwards the
    // sum is seed / 2 + kSeedEpoch. From then on it follows the clock: ten seconds later the
    // returned seed is 20 higher, modulo 2^32.
    const uint32_t sum = static_cast<uint32_t>(nowSeconds()) + static_cast<uint32_t>(serverTimeDelta_);
    return static_cast<int32_t>(2u * sum + 1645943296u);
}

std::string KTLogin::generateFBParamsQueryString() {
    const KTDeviceIdentifiers& ids = KTDeviceIdentifiers::current();
    auto keychain = KTKeychain::instanceForGame(kGameName);

    const Value ad = ids.adTrackingData();
    std::string adId;
    // Without advertising data the fields are still sent, as an empty adId and "N".
    std::string adEnabled = "N";
    if (ad.isDictionary()) {
        adId = ad.objectForKey("adId").stringValue();
        if (ad.objectForKey("adEnabled").boolValue()) adEnabled = "Y";
    }
    std::optional<std::string> odinId;
    // Hashes the six raw bytes, not their text form; an address of another length is treated as
    // absent.
    if (auto en0 = ids.interfaceHardwareAddress("en0"); en0 && en0->size() == 6) {
        odinId = sec::sha1Hex(sec::ByteView(en0->data(), en0->size()));
    }
    const auto name = ids.deviceName();

    // The array's order is the order in the string. Absent values differ by field: those passed
    // through orNull read "(null)", while vendorId and dname are left empty.
    const std::pair<const char*, std::string> fields[] = {
        {"kcId", keychain ? keychain->getKeychainDeviceId() : std::string(kNull)},
        {"isHD", "1"},
        {"ver", orNull(XRDefines::appVersion())},
        {"dhash", getDeviceHash()},
        {"model", ids.deviceModelName()},
        {"os", XRDefines::systemVersion()},
        {"loc", XRDefines::location()},
        {"mId", orNull(ids.hardwareAddressText())},
        {"beta", "N"},
        {"adId", adId},
        {"adEnabled", adEnabled},
        {"oId", orNull(ids.openDeviceIdentifier())},
        {"secId", orNull(ids.secureDeviceIdentifier(kSecureIdDomain, XRDataSettings::deviceHashSalt()))},
        {"odinId", orNull(odinId)},
        {"vendorId", ids.vendorIdentifier().value_or(std::string())},
        {"dname", name.value_or(std::string())},
        {"dModel", ids.deviceModelIdentifier()},
        {"seed", std::to_string(currentSeed())},
        {"cnt_timeouts", std::to_string(XRJsonResponder::numberOfTimeouts())},
        {"cnt_requests", std::to_string(XRJsonResponder::numberOfRequests())},
    };
    // Each value is escaped on its own, so a value holding "&" or "=" cannot add
    // or change a field of the form.
    std::string out;
    // The separator goes before each field but the first, so the result neither starts nor ends
    // with '&' and the caller supplies its own when joining it to other text.
    for (const auto& [key, value] : fields) {
        if (!out.empty()) out += '&';
        out += key;
        out += '=';
        out += KTStringExtras::urlStringEscape(value);
    }
    return out;
}

void KTLogin::logout() {
    // Sent while the user id and name are still set; clearing them first would change what the
    // event's handling can read from this object.
    XRAccountEvents::current().sendEventWithParams("NUVOEvent_logout", Value());
    isLoggedIn_ = false;
    userId_.reset();
    userName_.reset();
    // Told last, so the delegate already sees the logged-out state. One that no longer exists is
    // skipped.
    if (auto d = delegate_.lock()) d->logoutSucceeded();
}

void KTLogin::setLoginDelegate(std::weak_ptr<KTLoginDelegate> delegate) {
    // The data factory sets itself at every login: itself again is no conflict.
    if (!delegate_.expired() && delegate_.lock() == delegate.lock()) return;
    // The first living delegate keeps its place: another one, or null, is logged and ignored. Once
    // it has been destroyed the next call may set a new one.
    if (!delegate_.expired()) {
        XR_LOG_ERROR("ERROR: delegate has already been assigned");
        return;
    }
    delegate_ = std::move(delegate);
}
