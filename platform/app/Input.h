#pragma once
// Turns the desktop's pointer events (the mouse, touch screens) into the
// engine's touches and hands them to the touch dispatcher, and carries typed
// text to whoever edits text.

#include "platform/scenegraph/Touch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace app {

class TouchInput {
public:
    // Touches go to this dispatcher (the director's by default).
    explicit TouchInput(sg::TouchDispatcher* dispatcher = nullptr);

    // Positions are view points, origin at the top left. A pointer id names
    // one finger (or the mouse) while it is down.
    void pointerDown(int64_t pointer, sg::Point location, double timestamp, int tapCount = 1);
    void pointerMoved(int64_t pointer, sg::Point location, double timestamp);
    void pointerUp(int64_t pointer, sg::Point location, double timestamp);
    // Every touch in progress ends as cancelled (focus lost, window hidden).
    void cancelAll(double timestamp);

    size_t activeTouches() const { return touches_.size() + routed_.size(); }

private:
    sg::TouchDispatcher& dispatcher();
    sg::TouchEvent eventAt(double timestamp) const;

    sg::TouchDispatcher* dispatcher_;
    std::map<int64_t, sg::TouchPtr> touches_;
    std::map<int64_t, bool> routed_; // pointers the router took when they went down
    intptr_t nextId_ = 1;
};

// Where a point of a window of the given size (pixels, origin at the top
// left) falls on a view of the given size in points: how a mouse click in
// the window finds its place on the screen. An empty window maps to its
// origin.
sg::Point windowToView(int x, int y, int windowWidth, int windowHeight, double viewWidth, double viewHeight);

// Native views laid over the GL view see each pointer first: a pointer the
// router takes when it goes down stays with it until it comes up; the
// others go to the engine's dispatcher.
enum class PointerPhase { Down, Moved, Up, Cancelled };
using PointerRouter = std::function<bool(PointerPhase phase, int64_t pointer, sg::Point location, double timestamp)>;
void setPointerRouter(PointerRouter router);

struct TextInputEvent {
    // Moves (Left .. End) extend the selection when `shift` is set.
    enum class Kind { Insert, DeleteBackward, Return, DeleteForward, Left, Right, Up, Down, Home, End,
                      SelectAll, Cut, Copy, Paste };
    Kind kind = Kind::Insert;
    std::string text; // Insert: UTF-8 text
    bool shift = false;
};

// The one place typed text goes. Whoever edits text installs a handler
// (null: typed text is dropped).
using TextInputHandler = std::function<void(const TextInputEvent&)>;
void setTextInputHandler(TextInputHandler handler);
bool hasTextInputHandler();
void deliverTextInput(const TextInputEvent& event);

// The clipboard: the desktop's while a window is open, else one kept in
// the process (headless runs and tests).
std::string clipboardText();
void setClipboardText(const std::string& text);

} // namespace app
