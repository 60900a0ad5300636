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

    size_t activeTouches() const { return touches_.size(); }

private:
    sg::TouchDispatcher& dispatcher();
    sg::TouchEvent eventAt(double timestamp) const;

    sg::TouchDispatcher* dispatcher_;
    std::map<int64_t, sg::TouchPtr> touches_;
    intptr_t nextId_ = 1;
};

struct TextInputEvent {
    enum class Kind { Insert, DeleteBackward, Return };
    Kind kind = Kind::Insert;
    std::string text; // Insert: UTF-8 text
};

// The one place typed text goes. Whoever edits text installs a handler
// (null: typed text is dropped).
using TextInputHandler = std::function<void(const TextInputEvent&)>;
void setTextInputHandler(TextInputHandler handler);
bool hasTextInputHandler();
void deliverTextInput(const TextInputEvent& event);

} // namespace app
