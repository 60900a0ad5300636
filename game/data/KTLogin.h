#pragma once
// The player's login state and identity: the persistent device id in the
// secret store, the salted device hash, the server clock offset and the
// identity query string that every request to the game server carries.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

class KTLoginDelegate {
public:
    virtual ~KTLoginDelegate();
    virtual void loginFailedWithError(const Error& error) = 0;
    virtual void logoutSucceeded() = 0;
};

// The device id of one game, kept in the secret store item
// "<game>KeychainDeviceId" (32 lower-case hexadecimal digits). The id never
// reaches a log.
class KTKeychain : public Object {
    XR_OBJECT(KTKeychain, Object)

public:
    // The instance for that game name, made on the first request.
    static std::shared_ptr<KTKeychain> instanceForGame(const std::string& game);
    // For tests: forget every instance.
    static void resetInstances();

    // Opens the item; stores the protected copy under the user-defaults key
    // "encryptedKey" when there is none yet.
    bool initForGame(const std::string& game);

    // The stored id; a new one is made and stored on first use.
    std::string getKeychainDeviceId();
    // A new id (not stored): MD5 of a fresh UUID, the hardware address and the time.
    std::string generateNewKeychainDeviceId();

    // The secret-store item that holds the id.
    const std::string& keychainWrapperDeviceId() const { return item_; }

private:
    std::string game_;
    std::string item_;
};

class KTLogin : public Object {
    XR_OBJECT(KTLogin, Object)

public:
    // The epoch of the server's seed: 2011-12-22 00:00:00 UTC.
    static constexpr int64_t kSeedEpoch = 1324512000;

    static std::shared_ptr<KTLogin> getSingleton();
    // For tests: a fresh state on the next getSingleton().
    static void resetSingleton();

    // MD5 of the device id, the device model name and the device-hash salt.
    static std::string getDeviceHash();

    // The identity fields in their order, every value escaped on its own, as
    // "kcId=...&isHD=1&...&cnt_requests=N".
    std::string generateFBParamsQueryString();

    // Sets serverTimeDelta so that the server's clock reads seed / 2 after the epoch now.
    void updateServerSeed(int32_t seed);
    // The seed field: 2 x (now + serverTimeDelta) + 1645943296, wrapped to 32 bits.
    int32_t currentSeed() const;

    // Tells the account client, clears the player, then tells the delegate.
    void logout();

    // Sets the delegate only when none is set; another one is logged and
    // refused, the same one again changes nothing.
    void setLoginDelegate(std::weak_ptr<KTLoginDelegate> delegate);

    bool isLoggedIn() const { return isLoggedIn_; }
    void setIsLoggedIn(bool v) { isLoggedIn_ = v; }
    const std::optional<std::string>& getUserId() const { return userId_; }
    void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }
    const std::optional<std::string>& getUserName() const { return userName_; }
    void setUserName(std::optional<std::string> v) { userName_ = std::move(v); }
    int32_t serverTimeDelta() const { return serverTimeDelta_; }
    void setServerTimeDelta(int32_t v) { serverTimeDelta_ = v; }
    std::shared_ptr<KTLoginDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KTLoginDelegate> d) { delegate_ = std::move(d); }

private:
    bool isLoggedIn_ = false;
    std::optional<std::string> userId_;
    std::optional<std::string> userName_;
    int32_t serverTimeDelta_ = 0;
    std::weak_ptr<KTLoginDelegate> delegate_;
};
