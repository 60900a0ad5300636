#pragma once
// The platform's social network and short-message service. Neither exists on
// this machine: each is an interface with a local implementation that keeps
// what it was asked (ServiceLog, "social-network" and "short-message") and
// answers as it was set up. Both complete on a worker queue, never on the
// caller's thread, as the platform's clients do.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace svc {

// ---- social network -------------------------------------------------------------------------

enum class SessionState {
    None,               // no active session yet
    Created,            // made, not opened, no token
    CreatedTokenLoaded, // made with a token kept from an earlier run
    Open,
    OpenTokenExtended,
    Closed,
    ClosedLoginFailed,
};

// What an opened URL hands on as an app link.
struct AppLink {
    std::string targetUrl;
    Value accessTokenData;   // absent when the link carries none
};

class SocialNetwork {
public:
    using Done = std::function<void(const std::optional<Error>& error)>;
    using GraphDone = std::function<void(const Value& result, const std::optional<Error>& error)>;
    using DialogDone = std::function<void(const std::string& resultUrl, const std::optional<Error>& error)>;

    virtual ~SocialNetwork();
    virtual void setDefaultAppId(const std::string& appId) = 0;
    virtual SessionState sessionState() const = 0;
    // Makes the active session when there is none (Created, or CreatedTokenLoaded
    // when a token is kept).
    virtual void createSession() = 0;
    // Opens the active session (making it first) with these read permissions;
    // loginUI: whether the player may be asked.
    virtual void openSession(const std::vector<std::string>& readPermissions, bool loginUI, Done done) = 0;
    // Closes the active session; clearToken forgets its kept token too.
    virtual void closeSession(bool clearToken) = 0;
    virtual Value permissions() const = 0;   // array of names; empty without an open session
    virtual std::string accessToken() const = 0;
    virtual double expirationDate() const = 0;   // seconds since 1970; 0 without a token
    virtual void requestPublishPermissions(const std::vector<std::string>& permissions, const std::string& audience,
                                           Done done) = 0;
    virtual void graphRequest(const std::string& path, const Value& parameters, const std::string& method,
                              GraphDone done) = 0;
    // The app-request dialog over the active session.
    virtual void appRequestDialog(const std::string& message, const Value& parameters, DialogDone done) = 0;
    // Whether the URL was the network's; an app link in it goes to the fallback.
    virtual bool handleOpenURL(const std::string& url, const std::string& sourceApplication,
                               std::function<void(const AppLink& link)> fallback) = 0;

    static SocialNetwork& current();
    static void setCurrent(std::shared_ptr<SocialNetwork> service);
};

// One request the local network received.
struct GraphCall {
    std::string path;
    Value parameters;
    std::string method;
};

// The local social network: one player and friends from its settings, logins
// and permissions granted or refused as set, dialogs answered with a set
// result URL, graph paths answered from a table. Settings (a dictionary, or
// the JSON file of docs/formats.md): "player" {"id", "name", "picture"},
// "friends" [{"id", "name", "picture"?}], "grantLogin" (default YES),
// "grantPublish" (default YES), "dialogResultUrl", "cachedToken", "requests"
// {path: result}.
class LocalSocialNetwork : public SocialNetwork {
public:
    explicit LocalSocialNetwork(Value settings = Value());
    // The settings of a JSON file; a missing or malformed file gives an error
    // and the built-in settings.
    static std::shared_ptr<LocalSocialNetwork> fromFile(const std::string& path, std::optional<Error>* error = nullptr);

    void setDefaultAppId(const std::string& appId) override;
    SessionState sessionState() const override;
    void createSession() override;
    void openSession(const std::vector<std::string>& readPermissions, bool loginUI, Done done) override;
    void closeSession(bool clearToken) override;
    Value permissions() const override;
    std::string accessToken() const override;
    double expirationDate() const override;
    void requestPublishPermissions(const std::vector<std::string>& permissions, const std::string& audience,
                                   Done done) override;
    void graphRequest(const std::string& path, const Value& parameters, const std::string& method,
                      GraphDone done) override;
    void appRequestDialog(const std::string& message, const Value& parameters, DialogDone done) override;
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication,
                       std::function<void(const AppLink& link)> fallback) override;

    // ---- set-up and record (tests) ----
    void setGrantLogin(bool grant);
    void setGrantPublish(bool grant);
    void setDialogResultUrl(const std::string& url);
    void setReply(const std::string& path, const Value& result);
    void setError(const std::string& path, const Error& error);
    // Opens the session at once, with these permissions (as after an earlier login).
    void openNow(const Value& permissions);
    std::vector<GraphCall> graphCalls() const;
    std::vector<GraphCall> dialogs() const;   // path: the message

private:
    mutable std::mutex mutex_;
    Value settings_;
    SessionState state_ = SessionState::None;
    Value permissions_ = Value::array();
    std::string token_;
    bool grantLogin_ = true;
    bool grantPublish_ = true;
    std::vector<GraphCall> calls_;
    std::vector<GraphCall> dialogs_;
    Value errors_ = Value::dictionary();
    int tokens_ = 0;
};

// ---- short messages ---------------------------------------------------------------------------

// The two service kinds a system may have: the current one and the older one.
enum class ShortMessageKind { Current, Older };

class ShortMessageService {
public:
    using AccessDone = std::function<void(bool granted, const std::optional<Error>& error)>;
    // HTTP status and body, or a transport error (status 0).
    using PostDone = std::function<void(int status, const std::string& body, const std::optional<Error>& error)>;

    virtual ~ShortMessageService();
    virtual bool hasKind(ShortMessageKind kind) const = 0;
    virtual bool hasAccountStore() const = 0;
    // Whether the kind reports the service usable (an account is set up).
    virtual bool serviceAvailable(ShortMessageKind kind) const = 0;
    virtual void requestAccess(AccessDone done) = 0;
    // The accounts of the service that the store holds (after access).
    virtual std::vector<std::string> accounts() const = 0;
    // A status update signed with the account.
    virtual void postStatus(ShortMessageKind kind, const std::string& account, const std::string& url,
                            const Value& parameters, PostDone done) = 0;

    static ShortMessageService& current();
    static void setCurrent(std::shared_ptr<ShortMessageService> service);
};

// The local short-message service, set per use.
class LocalShortMessageService : public ShortMessageService {
public:
    struct Setup {
        bool current = false, older = false;   // which kinds exist
        bool accountStore = true;
        bool account = false;                  // an account is set up
        bool grant = true;                     // access granted
        int status = 200;
        std::string body = "{}";
        std::optional<Error> transportError;
    };
    LocalShortMessageService();
    explicit LocalShortMessageService(Setup setup);

    bool hasKind(ShortMessageKind kind) const override;
    bool hasAccountStore() const override { return setup_.accountStore; }
    bool serviceAvailable(ShortMessageKind kind) const override;
    void requestAccess(AccessDone done) override;
    std::vector<std::string> accounts() const override;
    void postStatus(ShortMessageKind kind, const std::string& account, const std::string& url,
                    const Value& parameters, PostDone done) override;

private:
    Setup setup_;
};

}  // namespace svc
