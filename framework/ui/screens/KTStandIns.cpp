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

void KTGestureManagerStandIn::registerGestureRecognizer(const ObjectPtr& recognizer, const sg::NodePtr& view) {
    if (recognizer) registrations_.push_back({recognizer, view});
}

void KTGestureManagerStandIn::removeGestureRecognizerForView(const sg::Node* view) {
    std::erase_if(registrations_, [view](const Registration& r) { return r.view.lock().get() == view; });
}

void KTGestureManagerStandIn::removeGestureRecognizer(const Object* recognizer) {
    std::erase_if(registrations_, [recognizer](const Registration& r) { return r.recognizer.get() == recognizer; });
}
