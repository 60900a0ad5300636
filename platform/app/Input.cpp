/*
 * Turns pointer events into touches, offering each pointer to the installed router as it goes
 * down. That answer places the pointer in routed_ or in touches_, and its later moves and its up
 * follow that choice until it ends. The dispatcher gets the touches that changed together with an
 * event listing those in progress. The rest keeps the process-wide text handler and the clipboard,
 * which falls back to a string in the process when no desktop window is there.
 */
#include "platform/app/Input.h"

#include "platform/scenegraph/Director.h"

#include <SDL.h>

#include <algorithm>

namespace app {

namespace {
PointerRouter& routerSlot() {
    static PointerRouter router;
    return router;
}
}  // namespace

void setPointerRouter(PointerRouter router) { routerSlot() = std::move(router); }

sg::Point windowToView(int x, int y, int windowWidth, int windowHeight, double viewWidth, double viewHeight) {
    // The product is taken first and in double, so nothing is truncated: x 400 in a window 800
    // wide over a view 320 wide gives 400 * 320 / 800 = 160. max(1, ...) keeps the divisor above
    // zero for an empty window.
    return sg::Point(static_cast<float>(x * viewWidth / std::max(1, windowWidth)),
                     static_cast<float>(y * viewHeight / std::max(1, windowHeight)));
}

TouchInput::TouchInput(sg::TouchDispatcher* dispatcher) : dispatcher_(dispatcher) {}

sg::TouchDispatcher& TouchInput::dispatcher() {
    return dispatcher_ ? *dispatcher_ : sg::Director::shared().touchDispatcher();
}

// Lists what touches_ holds at the moment of the call, so callers must add or remove a touch on
// the right side of it. Pointers the router took are not in the list.
sg::TouchEvent TouchInput::eventAt(double timestamp) const {
    sg::TouchEvent e;
    e.timestamp = timestamp;
    for (const auto& [pointer, touch] : touches_) e.allTouches.push_back(touch);
    return e;
}

void TouchInput::pointerDown(int64_t pointer, sg::Point location, double timestamp, int tapCount) {
    // A pointer that goes down twice without coming up (a missed event)
    // ends its old touch first.
    if (touches_.count(pointer) || routed_.count(pointer)) pointerUp(pointer, location, timestamp);
    if (PointerRouter router = routerSlot(); router && router(PointerPhase::Down, pointer, location, timestamp)) {
        routed_[pointer] = true;
        return;
    }
    auto touch = std::make_shared<sg::Touch>(nextId_++, location);
    touch->setPhase(sg::TouchPhase::Began);
    touch->setTapCount(tapCount < 1 ? 1 : tapCount);
    touch->setTimestamp(timestamp);
    touches_[pointer] = touch;
    sg::TouchEvent e = eventAt(timestamp);
    dispatcher().touchesBegan({touch}, &e);
}

void TouchInput::pointerMoved(int64_t pointer, sg::Point location, double timestamp) {
    if (routed_.count(pointer)) {
        // The router's answer counts only at the down. If the router has been removed since, the
        // move is dropped and does not reach the dispatcher, which never saw this pointer begin.
        if (PointerRouter router = routerSlot()) router(PointerPhase::Moved, pointer, location, timestamp);
        return;
    }
    auto it = touches_.find(pointer);
    if (it == touches_.end()) return; // a mouse moving with no button down
    auto touch = it->second;
    touch->moveTo(location, timestamp);
    touch->setPhase(sg::TouchPhase::Moved);
    sg::TouchEvent e = eventAt(timestamp);
    dispatcher().touchesMoved({touch}, &e);
}

void TouchInput::pointerUp(int64_t pointer, sg::Point location, double timestamp) {
    if (routed_.erase(pointer)) {
        if (PointerRouter router = routerSlot()) router(PointerPhase::Up, pointer, location, timestamp);
        return;
    }
    auto it = touches_.find(pointer);
    if (it == touches_.end()) return;
    auto touch = it->second;
    if (location.x != touch->location().x || location.y != touch->location().y) touch->moveTo(location, timestamp);
    touch->setTimestamp(timestamp);
    touch->setPhase(sg::TouchPhase::Ended);
    // Built before the erase, so the event still lists the touch that is ending. The erase comes
    // before the dispatch, so a handler that calls back in finds the pointer already gone.
    sg::TouchEvent e = eventAt(timestamp);
    touches_.erase(it);
    dispatcher().touchesEnded({touch}, &e);
}

void TouchInput::cancelAll(double timestamp) {
    if (PointerRouter router = routerSlot())
        for (const auto& [pointer, taken] : routed_) router(PointerPhase::Cancelled, pointer, {}, timestamp);
    routed_.clear();
    if (touches_.empty()) return;
    sg::TouchEvent e = eventAt(timestamp);
    sg::TouchSet set;
    for (auto& [pointer, touch] : touches_) {
        touch->setPhase(sg::TouchPhase::Cancelled);
        touch->setTimestamp(timestamp);
        set.push_back(touch);
    }
    touches_.clear();
    dispatcher().touchesCancelled(set, &e);
}

namespace {
TextInputHandler& handlerSlot() {
    static TextInputHandler handler;
    return handler;
}
} // namespace

void setTextInputHandler(TextInputHandler handler) { handlerSlot() = std::move(handler); }
bool hasTextInputHandler() { return static_cast<bool>(handlerSlot()); }
void deliverTextInput(const TextInputEvent& event) {
    // A copy, so that a handler may replace itself.
    TextInputHandler handler = handlerSlot();
    if (handler) handler(event);
}

} // namespace app

namespace app {

namespace {
std::string& localClipboard() {
    static std::string text;
    return text;
}
// Needs both the video subsystem running and a window with a GL context current on the calling
// thread.
bool desktopClipboard() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_GetCurrentWindow() != nullptr; }
}  // namespace

std::string clipboardText() {
    if (!desktopClipboard()) return localClipboard();
    char* text = SDL_GetClipboardText();
    // SDL may return null, from which a std::string must not be built. The buffer belongs to the
    // caller and goes back through SDL_free.
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

void setClipboardText(const std::string& text) {
    if (desktopClipboard()) SDL_SetClipboardText(text.c_str());
    else localClipboard() = text;
}

}  // namespace app
