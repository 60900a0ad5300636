#include "framework/ui/screens/KTStandIns.h"

#include <algorithm>

#include "platform/foundation/Log.h"

std::shared_ptr<KTSoundPlayerStandIn> KTSoundPlayerStandIn::player() {
    static auto shared = std::make_shared<KTSoundPlayerStandIn>();
    return shared;
}

void KTSoundPlayerStandIn::record(const char* what, const std::string& name) {
    XR_LOG_DEBUG("sound: %@ %@", what, name);
    requests_.push_back(std::string(what) + " " + name);
}

void KTSoundPlayerStandIn::playSound(const std::string& name) { record("play", name); }
void KTSoundPlayerStandIn::playLoopedSound(const std::string& name) { record("loop", name); }
void KTSoundPlayerStandIn::stopSound(const std::string& name) { record("stop", name); }
void KTSoundPlayerStandIn::replaceMusic(const std::string& name) { record("music", name); }
