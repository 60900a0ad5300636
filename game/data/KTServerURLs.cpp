#include "game/data/KTServerURLs.h"

#include <mutex>

#include "game/data/XRDefines.h"

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KTServerURLs>& singleton() {
    static std::shared_ptr<KTServerURLs> s;
    return s;
}

Url urlFrom(const Value& text) {
    if (!text.isText()) return Url();
    return Url::parse(text.asText());
}
}  // namespace

bool KTServerURLs::setServerURLsClass(std::string_view className) {
    if (!ClassRegistry::isKindOf(className, "KTServerURLs")) return false;
    auto urls = std::dynamic_pointer_cast<KTServerURLs>(Object::createByName(className));
    if (!urls) return false;
    install(std::move(urls));
    return true;
}

std::shared_ptr<KTServerURLs> KTServerURLs::serverURLs() {
    std::lock_guard lock(mutex());
    return singleton();
}

void KTServerURLs::resetShared() { install(nullptr); }

void KTServerURLs::install(std::shared_ptr<KTServerURLs> urls) {
    std::lock_guard lock(mutex());
    singleton() = std::move(urls);
}

XRServerURLs::XRServerURLs() {
    mainURL_ = Url::parse(XRDefines::defaultMainUrl());
    graphicsURL_ = Url::parse(XRDefines::defaultGraphicsUrl());
    particlesURL_ = Url::parse(XRDefines::defaultParticlesUrl());
}

void XRServerURLs::loginReceived(const Value& login) {
    mainURL_ = urlFrom(login.objectForKey("server_data_url"));
    graphicsURL_ = urlFrom(login.objectForKey("akamai_server_url"));
    particlesURL_ = urlFrom(login.objectForKey("particles_url"));
}
