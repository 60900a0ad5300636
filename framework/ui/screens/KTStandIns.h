#pragma once
// A stand-in the shell holds until the effects and music player exists: it
// logs what it is asked to play.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/scenegraph/Node.h"

class KTSoundPlayerStandIn : public Object {
    XR_OBJECT(KTSoundPlayerStandIn, Object)
public:
    // The shared player of the class (one per class).
    static std::shared_ptr<KTSoundPlayerStandIn> player();

    virtual void playSound(const std::string& name);
    virtual void playLoopedSound(const std::string& name);
    virtual void stopSound(const std::string& name);
    virtual void replaceMusic(const std::string& name);
    // What was asked, oldest first: "play NAME", "loop NAME", "stop NAME",
    // "music NAME".
    const std::vector<std::string>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    void record(const char* what, const std::string& name);
    std::vector<std::string> requests_;
};
