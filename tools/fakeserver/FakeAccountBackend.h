#pragma once
// The account backend served beside the fake game server: maker accounts kept in memory
// (log-in, registration, auth tokens, "me", validate, patch, reset), the player accounts'
// session and events, settings, configs, translations, and the marketing, revenue and
// loyalty calls, with the backend's refusals ({"errorCode", "message"}). Passwords are kept
// only as a salted digest. With a mobile key, only correctly signed requests are answered.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/fakeserver/TestHttpsServer.h"

namespace xrtest {

class FakeAccountBackend {
public:
    // The backend's error codes.
    static constexpr int kInvalidAuthToken = 1012;
    static constexpr int kBadSignature = 1003;
    static constexpr int kDuplicateUser = 5001;
    static constexpr int kUserTooYoung = 5002;
    static constexpr int kAccountDoesNotExist = 5003;
    static constexpr int kUserNameInvalid = 5004;
    static constexpr int kInvalidPassword = 5006;
    static constexpr int kInvalidEmail = 5007;
    static constexpr int kAccountConflict = 5009;
    // Registration refuses players younger than this, and passwords shorter than this.
    static constexpr int kMinimumAge = 13;
    static constexpr size_t kMinimumPasswordLength = 6;

    // The account every fake backend starts with.
    static constexpr const char* kSampleEmail = "sample@xr.invalid";
    static constexpr const char* kSamplePassword = "sample-password";

    // Installs the backend's routes on `server` (which must outlive it). An empty mobile key
    // answers unsigned requests too.
    FakeAccountBackend(TestHttpsServer& server, std::string clientId = "dovk", std::string mobileKey = "");

    // Adds a maker account; false when the e-mail is taken.
    bool addUser(const std::string& email, const std::string& password);
    bool hasUser(const std::string& email) const;
    // The stored password record of a user ("salt$digest" in hexadecimal); empty when none.
    std::string passwordRecord(const std::string& email) const;
    // Whether a token is live, and a live token for a user (made as a log-in would).
    bool tokenValid(const std::string& token) const;
    std::string issueToken(const std::string& email);
    // Ends every token of every user (the next "me" or validate answers 1012).
    void revokeAllTokens();
    // The next answer of that path (method and exact path) is this refusal instead.
    void refuseNext(const std::string& method, const std::string& path, int status, int code,
                    const std::string& message = "refused");
    // What the backend has stored from the calls that store: revenue events, receipts,
    // token associations, marketing e-mails; by "kind/key".
    Value stored(const std::string& key) const;

    static bool signatureValid(const RecordedRequest& r, const std::string& clientId, const std::string& mobileKey);
    static TestResponse error(int status, int code, const std::string& message);

private:
    struct User {
        std::string id;
        std::string email;
        std::string salt;
        std::string digest;
    };

    TestResponse answer(const RecordedRequest& r);
    TestResponse velto(const RecordedRequest& r, const std::vector<std::string>& p, const Value& body);
    TestResponse accounts(const RecordedRequest& r, const std::vector<std::string>& p, const Value& body);
    TestResponse loyalty(const RecordedRequest& r, const std::vector<std::string>& p, const Value& body);
    TestResponse revenues(const RecordedRequest& r, const std::vector<std::string>& p, const Value& body);
    TestResponse logIn(const Value& body);
    TestResponse registerUser(const Value& body);
    // Adds a user with a fresh salt (under mutex_); null when no salt could be made.
    const User* storeUser(const std::string& email, const std::string& password);
    TestResponse tokenReply(const std::string& token, const User& user) const;
    const User* userForToken(const std::string& token) const;
    User* userByEmail(const std::string& email);
    const User* userByEmail(const std::string& email) const;
    std::string newToken();
    static std::string digestOf(const std::string& salt, const std::string& password);

    TestHttpsServer& server_;
    std::string clientId_;
    std::string mobileKey_;
    mutable std::mutex mutex_;
    std::deque<User> users_;  // stable addresses
    std::map<std::string, std::string> tokens_;  // token -> user id
    std::map<std::pair<std::string, std::string>, TestResponse> refusals_;
    Value stored_ = Value::dictionary();
    int nextId_ = 1;
    int receipts_ = 0;
};

}  // namespace xrtest
