#pragma once
// The stand-in the shell holds until the gesture manager exists: it keeps
// its registrations and receives no touches.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/scenegraph/Node.h"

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
