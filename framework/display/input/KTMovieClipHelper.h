#pragma once
// Touch dispatch of movie clips: listeners attached to clips by event name,
// each clip's touch steps (registered with the engine's touch dispatcher),
// the process-wide touch state with its four click steps around the clips
// (pre 0, mid 9998, post 9999, clear 10000), tree-z ordering and buttons.

#include <memory>
#include <string>
#include <vector>

#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Callback.h"
#include "platform/foundation/Value.h"
#include "platform/scenegraph/Touch.h"

// Answered by non-clip nodes that gate their descendants' touches (menus).
class KTMouseChildrenProtocol {
public:
    virtual ~KTMouseChildrenProtocol() = default;
    virtual bool mouseChildren() const = 0;
};

// The z orders of a node's ancestors and the node, root first, taken when made.
class KTTreeZ {
public:
    static std::shared_ptr<KTTreeZ> treeZWithNode(sg::Node* node);
    const std::vector<int>& zList() const { return zList_; }
    bool hasGreaterZThan(const KTTreeZ& other) const;
    int priorityBetweenMinAndMax(int min, int max) const;

private:
    std::vector<int> zList_;
};
using KTTreeZPtr = std::shared_ptr<KTTreeZ>;

class KTMovieClipPressTarget : public Object, public KTPressedClipProtocol {
    XR_OBJECT(KTMovieClipPressTarget, Object)
public:
    static std::shared_ptr<KTMovieClipPressTarget> pressTargetWithObjectAndTreeZ(KTMovieClipPtr clip, KTTreeZPtr z);
    KTMovieClipPtr pressedClip() const override { return object; }
    void releasePressedClip() override;
    KTMovieClipPtr object;
    KTTreeZPtr treeZ;
};
using KTPressTargetPtr = std::shared_ptr<KTMovieClipPressTarget>;

// A clip class that takes its touches in its own way derives from this
// beside KTMovieClip and overrides the steps it changes. Every default is the
// clip's own step (KTClipEvents::base...), which an override may call. The
// set steps get every touch set the dispatcher hands the clip; by default
// they follow one touch and call the single-touch steps with it.
class KTClipTouchSteps {
public:
    virtual ~KTClipTouchSteps() = default;
    virtual void clipTouchesBegan(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void clipTouchesMoved(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void clipTouchesEnded(const sg::TouchSet& touches, const sg::TouchEvent* event);
    virtual void clipTouchesCancelled(const sg::TouchSet& touches, const sg::TouchEvent* event);
    // True takes the touch.
    virtual bool clipTouchBegan(sg::Touch& touch, const sg::TouchEvent* event);
    virtual void clipTouchMoved(sg::Touch& touch, const sg::TouchEvent* event);
    virtual void clipTouchEnded(sg::Touch& touch, const sg::TouchEvent* event);
    virtual void clipTouchCancelled(sg::Touch& touch, const sg::TouchEvent* event);
};

// A clip class that shows its press in its own way (its default is the
// highlight colour: KTClipEvents::basePress / baseRelease).
class KTPressFeedback {
public:
    virtual ~KTPressFeedback() = default;
    virtual void buttonPress() = 0;
    virtual void buttonRelease() = 0;
    virtual void buttonDown() = 0;
};

// Listener operations on clips (events "ON_CLICK", "ON_DOWN", "ON_RELEASE").
namespace KTClipEvents {
enum Type : int { Click = 0, Down = 1, Release = 2, ScrollTouch = 3, ScrollCancel = 4 };
const char* nameOf(int event);

// Handlers are called as target->perform(handler, sender clip, params). A
// target that does not answer the handler is refused (false, logged).
bool attachEventListener(KTMovieClip& clip, const std::string& event, const ObjectPtr& target,
                         const std::string& handler, const Value& params = Value());
bool removeEventListener(KTMovieClip& clip, const std::string& event, const Object* target,
                         const std::string& handler);
bool removeAllEventListeners(KTMovieClip& clip, const std::string& event);
bool removeAllEventListeners(KTMovieClip& clip);
bool hasEventListener(KTMovieClip& clip, const std::string& event, const Object* target, const std::string& handler);
bool hasEventType(KTMovieClip& clip, const std::string& event);
bool hasEventSelector(KTMovieClip& clip, const std::string& event, const std::string& handler,
                      const Value& params = Value());
bool hasListeners(KTMovieClip& clip);
// The handler names listening for the event, each once, in name order.
std::vector<std::string> eventHandlers(KTMovieClip& clip, const std::string& event);
void addClickListener(KTMovieClip& clip, const std::string& handler, const std::string& childPath,
                      const ObjectPtr& target, const Value& params = Value());
bool touchOverrides(KTMovieClip& clip);
void setTouchOverrides(const KTMovieClipPtr& clip, bool on);

bool sendEvent(KTMovieClip& clip, int event, bool recurse);
void dispatchEventToChildren(KTMovieClip& clip, int event, const sg::Touch* touch, KTMovieClip* dispatcher);
bool parentMouseChildrenIsSet(sg::Node* node);
bool clipContainsTouch(KTMovieClip& clip, const sg::Touch& touch);
bool inScrollView(KTMovieClip& clip);
bool activeScrollView(KTMovieClip& clip);
int absoluteDepth(KTMovieClip& clip);
// Whether the touch lies inside the window of every active pane around the
// clip (a touch on a clip inside a pane first cancels the pane's presses).
bool validScrollpaneTouch(KTMovieClip& clip, const sg::Touch& touch);

// The clip's own touch steps (see KTClipTouchSteps).
void baseTouchesBegan(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event);
void baseTouchesMoved(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event);
void baseTouchesEnded(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event);
void baseTouchesCancelled(KTMovieClip& clip, const sg::TouchSet& touches, const sg::TouchEvent* event);
bool baseTouchBegan(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent* event);
void baseTouchMoved(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent* event);
void baseTouchEnded(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent* event);
void baseTouchCancelled(KTMovieClip& clip, sg::Touch& touch, const sg::TouchEvent* event);
// Highlight on press, rest colour on release, and the down hook; buttons
// answer their own.
void buttonPress(KTMovieClip& clip);
void buttonRelease(KTMovieClip& clip);
void buttonDown(KTMovieClip& clip);
void basePress(KTMovieClip& clip);
void baseRelease(KTMovieClip& clip);

// Guided-flow gate: null allows every clip.
using TouchGate = bool (*)(KTMovieClip& clip);
void setTouchGate(TouchGate gate);
using TapObserver = void (*)(KTMovieClip& clip);
void setTapObserver(TapObserver observer);
}  // namespace KTClipEvents

class KTMovieClipHelper {
public:
    // The one instance; made (and its click steps registered) on first use.
    static KTMovieClipHelper& sharedHelper();
    // Installs the clip touch hooks into KTMovieClip and the button maker
    // (done when the program starts; the helper is made on first use).
    static void install();

    void reset();
    bool hasActiveTouches() const { return scrollerClicked || !pressTargets_.empty(); }
    bool hasActivePressTargets() const { return !pressTargets_.empty(); }
    // A scroller is active and one of the scroll targets is a multitouch
    // pane (known by its class name: the widgets lie above this layer).
    bool hasActiveMultitouchTargets() const;
    void swallowedTouchEndedWithEvent(const sg::TouchPtr& touch, const sg::TouchEvent* event);
    void addPressTarget(KTPressTargetPtr t) { pressTargets_.push_back(std::move(t)); }
    void addScrollTarget(KTPressTargetPtr t) { scrollTargets_.push_back(std::move(t)); }
    void addCallbackToHelper(KTMovieClipCallbackPtr c) { clickCallbacks_.push_back(std::move(c)); }
    void addActiveTouches(const sg::TouchSet& touches);
    void removeActiveTouches(const sg::TouchSet& touches);
    size_t activeTouchesCount() const { return activeTouches_.size(); }
    std::vector<KTPressTargetPtr> getAndClearPressTargets();
    std::vector<KTPressTargetPtr> getAndClearScrollTargets();
    std::vector<KTMovieClipCallbackPtr> getAndClearClickCallbacks();
    const std::vector<KTPressTargetPtr>& scrollTargets() const { return scrollTargets_; }

    bool allowScroll = true;
    bool scrollerActive = false;
    bool scrollerClicked = false;
    KTPressTargetPtr lastPressTarget;

    // The click steps (public so that tests can see their registration).
    struct Step;
    std::shared_ptr<sg::StandardTouchDelegate> preClickHelper, midClickHelper, postClickHelper, clearClickHelper;

    void midClick(const sg::TouchSet& touches);
    void postClick(const sg::TouchSet& touches);

private:
    KTMovieClipHelper();
    std::vector<KTMovieClipCallbackPtr> clickCallbacks_;
    std::vector<KTPressTargetPtr> pressTargets_;
    std::vector<KTPressTargetPtr> scrollTargets_;
    std::vector<intptr_t> activeTouches_;
};

// A three-state clip: up (1), over (2), down (3).
class KTButton : public KTMovieClip {
    XR_OBJECT(KTButton, KTMovieClip)
public:
    static std::shared_ptr<KTButton> buttonWithUpNodeOverNodeAndDownNode(sg::NodePtr up, sg::NodePtr over,
                                                                         sg::NodePtr down);
    void initWithUpNodeOverNodeAndDownNode(sg::NodePtr up, sg::NodePtr over, sg::NodePtr down);
    void setState(int s);
    int state() const { return state_; }
    void buttonPress();
    void buttonRelease();
    void buttonUp();
    void buttonDown();
    const sg::NodePtr& upNode() const { return up_; }
    const sg::NodePtr& overNode() const { return over_; }
    const sg::NodePtr& downNode() const { return down_; }

private:
    sg::NodePtr up_, over_, down_;
    int state_ = 1;
};
