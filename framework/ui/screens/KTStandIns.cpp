/*
 * Each entry holds its recognizer strongly and its node weakly, so registering does not by itself
 * keep a node alive.
 */
#include "framework/ui/screens/KTStandIns.h"

#include <algorithm>

void KTGestureManagerStandIn::registerGestureRecognizer(const ObjectPtr& recognizer, const sg::NodePtr& view) {
    if (recognizer) registrations_.push_back({recognizer, view});
}

void KTGestureManagerStandIn::removeGestureRecognizerForView(const sg::Node* view) {
    // A null view matches entries registered without a node and those whose node is gone.
    std::erase_if(registrations_, [view](const Registration& r) { return r.view.lock().get() == view; });
}

void KTGestureManagerStandIn::removeGestureRecognizer(const Object* recognizer) {
    std::erase_if(registrations_, [recognizer](const Registration& r) { return r.recognizer.get() == recognizer; });
}
