/*
 * These tests check the identity a client presents to the server: a stored device id, a hash built
 * from it, a seed tied to server time, and the login state that puts such values into a query
 * string. The keychain supplies the id, and the login singleton reads it along with device
 * settings and the clock. Several tests change a setting or advance the clock and ask the same
 * singleton again, which shows that the values are worked out at the time of the call. Keychain
 * instances are shared by game name, so a new run is imitated by resetting them while the stored
 * data stays.
 */
#include <sys/stat.h>

#include "DataTestSupport.h"
#include "game/data/KTEncoding.h"
#include "game/data/XRAccountEvents.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

using namespace datatest;

namespace {

class IdentityTest : public DataTest {};

// Splits a query into names and values without percent-decoding. Only the first '=' separates, so
// "a=1&b&c=x=y" gives a as "1", b as empty and c as "x=y". A repeated name keeps its last value,
// and an empty query still yields one entry with an empty name.
std::map<std::string, std::string> fields(const std::string& query) {
    std::map<std::string, std::string> out;
    size_t from = 0;
    while (true) {
        size_t amp = query.find('&', from);
        std::string part = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        size_t eq = part.find('=');
        out[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return out;
}

class RecordingEvents : public XRAccountEvents {
public:
    std::vector<std::string> events;
    void sendEventWithParams(const std::string& event, const Value&) override { events.push_back(event); }
};

class LoginDelegate : public KTLoginDelegate {
public:
    int logouts = 0;
    void loginFailedWithError(const Error&) override {}
    void logoutSucceeded() override { ++logouts; }
};

}  // namespace

TEST_F(IdentityTest, TheDeviceIdIsMadeOnceAndKeptPrivately) {
    std::vector<std::string> logged;
    // Installed before the first keychain instance is requested, so that lines logged while the id
    // is being made are caught too.
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });

    auto keychain = KTKeychain::instanceForGame("XR");
    ASSERT_TRUE(keychain);
    EXPECT_EQ(KTKeychain::instanceForGame("XR"), keychain);
    EXPECT_EQ(keychain->keychainWrapperDeviceId(), "XRKeychainDeviceId");
    const std::string id = keychain->getKeychainDeviceId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(keychain->getKeychainDeviceId(), id);
    // Generating gives a fresh id but does not replace the stored one: the reload further down
    // still finds the first.
    EXPECT_NE(keychain->generateNewKeychainDeviceId(), id);

    // Kept in a file only its owner may read, and found again by the next run.
    const auto path = sec::SecretStore::shared().pathFor("XRKeychainDeviceId");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    KTKeychain::resetInstances();
    EXPECT_EQ(KTKeychain::instanceForGame("XR")->getKeychainDeviceId(), id);

    // The protected copy decrypts to the id and is written only once.
    const Value sealed = UserDefaults::standard().objectForKey("encryptedKey");
    ASSERT_TRUE(sealed.isBytes());
    auto opened = KTDataEncoding::decryptWithDecryptionKey(sealed.asBytes(), sec::bytesOf(XRDataSettings::deviceIdKey()));
    ASSERT_TRUE(opened);
    // Only the first 32 bytes, the length of the id, are compared; anything after them is ignored.
    EXPECT_EQ(std::string(opened->begin(), opened->begin() + 32), id);
    // Marker bytes stand in for the sealed copy. If a new instance wrote it again, they would be
    // gone.
    UserDefaults::standard().setObjectForKey("encryptedKey", Value::bytes(sec::Bytes{1, 2, 3}));
    KTKeychain::resetInstances();
    KTKeychain::instanceForGame("XR");
    EXPECT_EQ(UserDefaults::standard().objectForKey("encryptedKey").asBytes(), (sec::Bytes{1, 2, 3}));

    // The identity string carries the id, but no log line does.
    EXPECT_NE(KTLogin::getSingleton()->generateFBParamsQueryString().find(id), std::string::npos);
    setLogSink(nullptr);
    for (const auto& line : logged) EXPECT_EQ(line.find(id), std::string::npos) << line;
}

TEST_F(IdentityTest, DeviceHashUsesTheSaltSetting) {
    const std::string id = KTKeychain::instanceForGame("XR")->getKeychainDeviceId();
    EXPECT_EQ(KTLogin::getDeviceHash(), sec::md5Hex(id + "iPhone" + "wqzp48571"));
    // The same id gives a different hash without any reset, so the salt is looked up at each call
    // rather than cached.
    XRDataSettings::setOverride(XRDataSettings::kDeviceHashSalt, Value("other"));
    EXPECT_EQ(KTLogin::getDeviceHash(), sec::md5Hex(id + "iPhone" + "other"));
}

TEST_F(IdentityTest, SeedFollowsTheServerClock) {
    auto login = KTLogin::getSingleton();
    const auto now = static_cast<uint32_t>(TestClock::kDefaultStart);
    EXPECT_EQ(login->serverTimeDelta(), 0);
    // The seed is twice the seconds since 1324512000, in 32-bit wrapping arithmetic: 1645943296 is
    // 2^32 minus 2 * 1324512000. Unsigned operands keep the wrap well defined before the cast to a
    // signed value.
    EXPECT_EQ(login->currentSeed(), static_cast<int32_t>(2u * now + 1645943296u));

    login->updateServerSeed(123456788);
    EXPECT_EQ(login->currentSeed(), 123456788);
    loop.clock().advance(1.5);
    // The seed moves by 2 for each whole second. After 1.5 seconds one has passed, giving
    // 123456790; after 2.5 two have, giving 123456792.
    EXPECT_EQ(login->currentSeed(), 123456790);
    loop.clock().advance(1.0);
    EXPECT_EQ(fields(login->generateFBParamsQueryString())["seed"], "123456792");

    login->updateServerSeed(-7);  // rounds toward zero
    // Half of -7 becomes -3, and the delta is that half plus 1324512000 minus the present time.
    // The clock stands 2.5 seconds past its start, of which 2 count.
    EXPECT_EQ(login->serverTimeDelta(), static_cast<int32_t>(static_cast<uint32_t>(-3) + 1324512000u -
                                                             static_cast<uint32_t>(TestClock::kDefaultStart + 2)));
}

TEST_F(IdentityTest, IdentityFieldsAndMissingValues) {
    identifiers->name.reset();
    identifiers->adTracking = Value();
    auto f = fields(KTLogin::getSingleton()->generateFBParamsQueryString());
    // Taken before the lookups, because operator[] on a map adds an absent name and would change
    // the count.
    EXPECT_EQ(f.size(), 20u);
    EXPECT_EQ(f["isHD"], "1");
    EXPECT_EQ(f["loc"], "");
    EXPECT_EQ(f["beta"], "N");
    EXPECT_EQ(f["dname"], "");
    EXPECT_EQ(f["adId"], "");
    EXPECT_EQ(f["adEnabled"], "N");
    EXPECT_EQ(f["os"], "6.1.3");

    XRDefines::setSystemVersion(std::string("7.0"));
    XRDefines::setAppVersion(std::nullopt);  // an empty bundle: no version
    f = fields(KTLogin::getSingleton()->generateFBParamsQueryString());
    EXPECT_EQ(f["os"], "7.0");
    // A missing version is sent as the literal text "(null)", whereas a missing device name is
    // sent as an empty value.
    EXPECT_EQ(f["ver"], "(null)");
}

TEST_F(IdentityTest, DelegateAndLogout) {
    auto login = KTLogin::getSingleton();
    auto first = std::make_shared<LoginDelegate>();
    auto second = std::make_shared<LoginDelegate>();
    std::vector<std::string> logged;
    setLogSink([&](LogLevel, const std::string& line) { logged.push_back(line); });
    login->setLoginDelegate(first);
    login->setLoginDelegate(second);
    login->setLoginDelegate(first);  // each login sets the same one again: no conflict
    setLogSink(nullptr);
    EXPECT_EQ(login->delegate(), first);
    // One line for three calls shows that the second delegate was refused: had it taken over,
    // setting the first again would have been a conflict too.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ERROR: delegate has already been assigned"), std::string::npos);

    auto events = std::make_shared<RecordingEvents>();
    XRAccountEvents::setCurrent(events);
    login->setIsLoggedIn(true);
    login->setUserId(std::string("p1"));
    login->setUserName(std::string("Ann"));
    login->logout();
    XRAccountEvents::setCurrent(nullptr);
    EXPECT_FALSE(login->isLoggedIn());
    EXPECT_FALSE(login->getUserId());
    EXPECT_FALSE(login->getUserName());
    EXPECT_EQ(first->logouts, 1);
    EXPECT_EQ(second->logouts, 0);
    // Comparing the whole list proves that logout sends this event exactly once and no other.
    EXPECT_EQ(events->events, std::vector<std::string>{"NUVOEvent_logout"});
}
