#pragma once
// The three base URLs the asset cache and the library loader use. A game
// installs its own subclass at launch; the login reply replaces the values.

#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Url.h"

class KTServerURLs : public Object {
    XR_OBJECT(KTServerURLs, Object)

public:
    // Makes the singleton a new instance of the named class (a kind of
    // KTServerURLs); false, changing nothing, for an unknown or unrelated class.
    static bool setServerURLsClass(std::string_view className);
    template <class T>
    static void setServerURLsClass() {
        install(std::make_shared<T>());
    }
    // The singleton; null before setServerURLsClass.
    static std::shared_ptr<KTServerURLs> serverURLs();
    // For tests: no singleton.
    static void resetShared();

    const Url& mainURL() const { return mainURL_; }
    const Url& graphicsURL() const { return graphicsURL_; }
    const Url& particlesURL() const { return particlesURL_; }
    void setMainURL(Url url) { mainURL_ = std::move(url); }
    void setGraphicsURL(Url url) { graphicsURL_ = std::move(url); }
    void setParticlesURL(Url url) { particlesURL_ = std::move(url); }

protected:
    static void install(std::shared_ptr<KTServerURLs> urls);

    // An invalid Url stands for an absent one.
    Url mainURL_;
    Url graphicsURL_;
    Url particlesURL_;
};

// The game's URLs: the game host's "/m2" folders until the login names others.
class XRServerURLs : public KTServerURLs {
    XR_OBJECT(XRServerURLs, KTServerURLs)

public:
    XRServerURLs();
    // mainURL from "server_data_url", graphicsURL from "akamai_server_url",
    // particlesURL from "particles_url": each absent (invalid) when the key is
    // missing or its text is no absolute URL.
    void loginReceived(const Value& login);
};
