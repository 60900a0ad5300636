#pragma once
// The window at the root of the native views: the device's screen in
// points. It keeps the first responder, stands the host's keyboard in for
// the on-screen one, routes touches (to the topmost view that takes them,
// or to the engine when that is the GL view or nothing) and composes its
// views over the GL frame, headless too.
//
// Keyboard notifications carry a dictionary: "duration" (seconds), "curve",
// "beginFrame" and "endFrame" (each {x, y, width, height}, window points).
// The keyboard covers the bottom kKeyboardHeight points, full width, and
// moves in kKeyboardDuration seconds.

#include "platform/app/Input.h"
#include "platform/foundation/Value.h"
#include "platform/views/View.h"

#include <map>
#include <memory>
#include <string_view>

namespace views {

inline constexpr std::string_view kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr std::string_view kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr std::string_view kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr std::string_view kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr std::string_view kKeyboardDidChangeFrameNotification = "KeyboardDidChangeFrameNotification";
inline constexpr double kKeyboardDuration = 0.25;
inline constexpr float kKeyboardHeight = 216;

struct KeyboardInfo {
    double duration = 0;
    int curve = 0;
    Rect beginFrame;
    Rect endFrame;
};
Value keyboardUserInfo(const KeyboardInfo& info);
// Reads a notification's dictionary; absent entries read as zero.
KeyboardInfo keyboardInfo(const Value& userInfo);
Value rectValue(Rect rect);
Rect rectFromValue(const Value& value);

class Window : public View {
    XR_OBJECT(views::Window, View)
public:
    Window();
    ~Window() override;

    // The process's window, made on first use with the device's size in
    // points; it installs itself as the host's frame overlay, pointer
    // router and typed-text handler.
    static std::shared_ptr<Window> main();
    // Drops the window and its seams (tests).
    static void resetMain();

    // ---- first responder and keyboard ----
    View* firstResponder() const { return firstResponder_; }
    bool keyboardVisible() const { return keyboardShown_; }
    Rect keyboardFrame() const;

    // ---- input ----
    bool pointer(app::PointerPhase phase, int64_t pointer, Point location, double timestamp);
    // Typed text and editing keys go to the first responder.
    void textInput(const app::TextInputEvent& event);

    // ---- drawing ----
    // Draws every visible view but the engine's over the framebuffer bound
    // now (the device's size in pixels). Nothing is drawn without such views.
    void compose();
    // Drops the GL objects (before the context goes).
    void releaseGL();

private:
    friend class View;
    void setFirstResponder(View* view);
    void responderLeft(View* view);
    // Posts will-show or will-hide now, did-show or did-hide and
    // did-change-frame when the keyboard has moved.
    void moveKeyboard(bool show);
    void postKeyboard(std::string_view name, const KeyboardInfo& info);

    struct Compositor;
    View* firstResponder_ = nullptr;
    bool keyboardShown_ = false;
    bool switching_ = false;
    TimerId keyboardTimer_ = 0;
    struct Tracked {
        std::weak_ptr<View> view;
        std::vector<std::weak_ptr<TapGestureRecognizer>> recognizers;
    };
    std::map<int64_t, Tracked> tracked_;
    std::unique_ptr<Compositor> compositor_;
};

}  // namespace views
