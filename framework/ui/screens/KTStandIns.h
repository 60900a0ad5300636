#pragma once
// Stand-ins the shell holds until the effects and music player and the
// gesture manager exist: the player logs what it is asked to play, the
// gesture manager keeps its registrations and receives no touches.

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

class KTGestureManagerStandIn : public Object {
    XR_OBJECT(KTGestureManagerStandIn, Object)
public:
    // A recognizer is registered for the node it watches.
    void registerGestureRecognizer(const ObjectPtr& recognizer, const sg::NodePtr& view = nullptr);
    void removeGestureRecognizerForView(const sg::Node* view);
    void removeGestureRecognizer(const Object* recognizer);
    size_t registrations() const { return registrations_.size(); }

private:
    struct Registration {
        ObjectPtr recognizer;
        std::weak_ptr<sg::Node> view;
    };
    std::vector<Registration> registrations_;
};
