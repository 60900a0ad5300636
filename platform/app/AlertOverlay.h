#pragma once
// Draws the front alert over the GL view (a dimmed screen and a panel with
// the title, the message and the buttons) and turns clicks on its buttons
// into answers. The panel is composed on the CPU with the text rasteriser
// and drawn as one textured quad with a small program of its own.

#include "platform/app/Alert.h"
#include "platform/graphics/GL.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <vector>

namespace app {

class AlertOverlay : public AlertPresenter {
public:
    AlertOverlay() = default;
    ~AlertOverlay() override;

    void alertShown(AlertView&) override { dirty_ = true; }
    void alertDismissed(AlertView&) override { dirty_ = true; }

    bool active() const { return AlertCenter::shared().frontAlert() != nullptr; }

    // Draws over the frame bound now; the view in points and its content scale.
    void draw(double viewWidth, double viewHeight, double scale);

    // A click at a view point (origin top left): answers the front alert
    // when it hits one of its buttons. True when an alert is up (the click
    // belongs to the alert whatever it hit).
    bool click(double x, double y);
    // Return picks the last button, Escape the cancel button.
    bool key(bool isReturn);

    // Drops the GL objects (before the context goes).
    void releaseGL();

    struct Button {
        double x, y, width, height; // view points
        int index;
    };
    // The buttons of the panel as last composed.
    const std::vector<Button>& buttons() const { return buttons_; }
    // The panel as last composed (premultiplied RGBA), for tests.
    const gfx::Image& panel() const { return panel_; }
    // Lays out and composes the panel for the front alert without drawing.
    void compose(double viewWidth, double viewHeight, double scale);

private:
    bool ensureProgram();

    const AlertView* composedFor_ = nullptr;
    double composedW_ = 0, composedH_ = 0, composedScale_ = 0;
    bool dirty_ = true;
    gfx::Image panel_;
    double panelX_ = 0, panelY_ = 0, panelW_ = 0, panelH_ = 0; // points
    std::vector<Button> buttons_;

    GLuint program_ = 0, texture_ = 0, vao_ = 0, buffer_ = 0;
    GLint uView_ = -1, uTint_ = -1, uFill_ = -1, uTex_ = -1;
    bool textureStale_ = true;
};

} // namespace app
