#pragma once
// The one gesture manager of the shell scene. It receives every multi-touch
// event from the engine's touch dispatcher (priority 10001, registered only
// while some recognizer is), decides which recognizers take part in a touch
// sequence (those whose clip contains the first touch), feeds them in
// ascending depth of their clips, and arbitrates: which may be recognized
// together, which wait for another to fail, when every recognizer goes back
// to possible. It fires the recognizers' actions.

#include <memory>
#include <vector>

#include "framework/ui/gestures/KTGestureRecognizer.h"
#include "platform/foundation/Object.h"
#include "platform/scenegraph/Touch.h"

class KTGestureManager : public Object, public sg::StandardTouchDelegate {
    XR_OBJECT(KTGestureManager, Object)
public:
    static constexpr int kTouchPriority = 10001;
    ~KTGestureManager() override;

    // A recognizer watches its node; one without a node is refused (logged).
    void registerGestureRecognizer(const KTGestureRecognizerPtr& recognizer);
    void removeGestureRecognizer(const KTGestureRecognizer* recognizer);
    void removeGestureRecognizerForView(const sg::Node* node);
    // Registered recognizers, over every node.
    size_t registrations() const;
    bool isRegisteredWithDispatcher() const { return inDispatcher_; }

    void touchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event) override;
    void touchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event) override;

    // Called by a registered recognizer after every setState: call.
    void observeStateChange(KTGestureRecognizer& recognizer, int previous);

    // The current sequence, for callers that look (null: none).
    const std::vector<KTGestureRecognizerPtr>* possibleRecognizers() const {
        return hasPossible_ ? &possible_ : nullptr;
    }
    const std::vector<KTGestureRecognizerPtr>& recognized() const { return recognized_; }

    void resetRecognizers();
    void resetFromTouches();

private:
    using Handler = void (KTGestureRecognizer::*)(const sg::TouchSet&, const sg::TouchEvent*);
    using Set = std::vector<KTGestureRecognizerPtr>;
    struct NodeEntry {
        const sg::Node* key;
        std::weak_ptr<sg::Node> node;
        Set recognizers;
    };
    struct Relation {
        const KTGestureRecognizer* key;
        Set members;
    };

    std::vector<KTGestureRecognizerPtr> getPossibleRecognizersWithEvent(const sg::TouchSet& touches);
    void buildSimultaneousGraph();
    void gestureManagerCommonTouchHandler(Handler handler, const sg::TouchSet& touches, const sg::TouchEvent* event);
    void postTouches();
    void addRecognizedObject(const KTGestureRecognizerPtr& recognizer);
    bool recognizerHasOutstandingFailure(const KTGestureRecognizer& recognizer) const;
    bool recognizerIsAllowedSimultaneously(const KTGestureRecognizer& recognizer) const;
    static void addRecognizerToSetWithKeyToDictionary(const KTGestureRecognizerPtr& recognizer,
                                                      const KTGestureRecognizer* key, std::vector<Relation>& dict);
    static const Set* membersOf(const std::vector<Relation>& dict, const KTGestureRecognizer* key);
    void joinDispatcher();
    void leaveDispatcherWhenEmpty();

    std::vector<NodeEntry> gestureRecognizers_;
    Set possible_;
    bool hasPossible_ = false;
    Set recognized_;
    std::vector<Relation> allowedSimultaneously_, requiredToFail_, requireFailure_;
    Set removeRecognizers_;
    bool inDispatcher_ = false;
};
