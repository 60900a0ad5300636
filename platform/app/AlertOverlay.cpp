/*
 * Composes the front alert into a premultiplied CPU image and draws it over a dimming quad with a
 * GL program of its own. draw() starts with compose(), which returns early while the alert, view
 * size and scale are unchanged and dirty_ is not set. A new composition marks the texture stale,
 * and the next draw uploads it. compose() also records the button rectangles that click() tests,
 * so hits follow the panel as last composed. Layout is worked out in view points and multiplied by
 * the scale only when pixels are written.
 */
#include "platform/app/AlertOverlay.h"

#include "platform/app/OverlayShaders.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/GLState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {
namespace {

constexpr gfx::Color4B kPanel{246, 246, 246, 255};
constexpr gfx::Color4B kLine{200, 200, 205, 255};
constexpr gfx::Color4B kText{20, 20, 20, 255};
constexpr gfx::Color4B kButton{0, 110, 230, 255};

// Clips to the image, and callers rely on it: compose() passes the full panel height for a
// rectangle that starts partway down.
void fillRect(gfx::Image& img, int x0, int y0, int w, int h, gfx::Color4B c) {
    const int x1 = std::min(img.width, x0 + w), y1 = std::min(img.height, y0 + h);
    // Stored premultiplied.
    const uint8_t px[4] = {static_cast<uint8_t>(c.r * c.a / 255), static_cast<uint8_t>(c.g * c.a / 255),
                           static_cast<uint8_t>(c.b * c.a / 255), c.a};
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1; ++x) std::memcpy(img.at(x, y), px, 4);
}

// Premultiplied "over".
void blit(gfx::Image& dst, const gfx::Image& src, int dx, int dy) {
    for (int y = 0; y < src.height; ++y) {
        const int ty = dy + y;
        if (ty < 0 || ty >= dst.height) continue;
        for (int x = 0; x < src.width; ++x) {
            const int tx = dx + x;
            if (tx < 0 || tx >= dst.width) continue;
            const uint8_t* s = src.at(x, y);
            uint8_t* d = dst.at(tx, ty);
            // The source is already multiplied by its alpha, so only the destination is scaled;
            // adding 127 rounds to nearest. A source byte 10 with alpha 128 over 246 gives 10 +
            // (246 * 127 + 127) / 255 = 133. The sum fits a byte as long as no colour byte exceeds
            // its alpha.
            const unsigned inv = 255u - s[3];
            for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(s[i] + (d[i] * inv + 127) / 255);
        }
    }
}

// Gives 0 on failure, after deleting the shader. GL never uses 0 as a shader name, so
// ensureProgram() can test for it.
GLuint compile(GLenum type, const char* source) {
    GLuint s = gfx::gl().CreateShader(type);
    gfx::gl().ShaderSource(s, 1, &source, nullptr);
    gfx::gl().CompileShader(s);
    GLint ok = 0;
    gfx::gl().GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gfx::gl().DeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

AlertOverlay::~AlertOverlay() {
    // The center keeps a plain pointer, which would dangle after this. The comparison leaves a
    // presenter installed later in place. GL objects are not freed here; that is releaseGL()'s
    // job.
    if (AlertCenter::shared().presenter() == this) AlertCenter::shared().setPresenter(nullptr);
}

void AlertOverlay::compose(double viewWidth, double viewHeight, double scale) {
    auto alert = AlertCenter::shared().frontAlert();
    // An empty panel makes draw() return before it touches GL, and the null composedFor_ forces a
    // fresh composition for the next alert.
    if (!alert) {
        buttons_.clear();
        panel_ = {};
        composedFor_ = nullptr;
        return;
    }
    // The alert is compared by address, and a new one may land where an old one was freed. The
    // dirty_ flag covers that case, since the presenter callbacks set it whenever an alert comes
    // or goes.
    if (!dirty_ && composedFor_ == alert.get() && composedW_ == viewWidth && composedH_ == viewHeight &&
        composedScale_ == scale)
        return;
    dirty_ = false;
    composedFor_ = alert.get();
    composedW_ = viewWidth;
    composedH_ = viewHeight;
    composedScale_ = scale;
    textureStale_ = true;

    const double margin = 16, buttonH = 44;
    // Keeps the panel between 120 and 280 points wide: a view 320 wide gives 280, one 300 wide
    // gives 260, one 100 wide gives 120. The text gets 32 points less.
    const double width = std::max(120.0, std::min(280.0, viewWidth - 40));
    const double textW = width - 2 * margin;

    gfx::TextStyle titleStyle;
    titleStyle.fontSize = 17 * scale;
    titleStyle.bold = true;
    titleStyle.color = kText;
    titleStyle.alignment = gfx::TextAlignment::Center;
    titleStyle.maxWidth = textW * scale;
    // Copied from the title, so colour, centring and wrap width carry over; the button style is
    // built the same way.
    gfx::TextStyle messageStyle = titleStyle;
    messageStyle.fontSize = 14 * scale;
    messageStyle.bold = false;
    gfx::TextStyle buttonStyle = titleStyle;
    buttonStyle.fontSize = 16 * scale;
    buttonStyle.color = kButton;
    // Replaced for each button in the loop below, once its width is known.
    buttonStyle.maxWidth = 0;
    buttonStyle.lineBreak = gfx::LineBreak::TruncateTail;

    gfx::Image title = alert->title().empty() ? gfx::Image{} : gfx::renderText(alert->title(), titleStyle);
    gfx::Image message = alert->message().empty() ? gfx::Image{} : gfx::renderText(alert->message(), messageStyle);
    const int n = alert->numberOfButtons();
    const bool sideBySide = n == 2;
    // Two buttons share one row; any other number is stacked. Three buttons take three rows, 132
    // points in all.
    const int rows = n == 0 ? 0 : sideBySide ? 1 : n;

    // Rendered images are measured in pixels, so their heights are divided by the scale: a title
    // 40 pixels high at scale 2 adds 20 + 6 points.
    double textH = margin;
    if (!title.empty()) textH += title.height / scale + 6;
    if (!message.empty()) textH += message.height / scale;
    textH += margin;
    // Very long messages are cut so the buttons stay on screen.
    const double maxTextH = std::max(60.0, viewHeight - 40 - rows * buttonH);
    // On a view 320 high with three buttons the limit is 320 - 40 - 132 = 148, which makes the
    // panel 280 high at most. On very low views the floor of 60 applies instead.
    textH = std::min(textH, maxTextH);
    const double height = textH + rows * buttonH;

    panelW_ = width;
    panelH_ = height;
    // Whole points fall on whole pixels at scales 1 and 2, so the unfiltered texture lines up with
    // the screen.
    panelX_ = std::round((viewWidth - width) / 2);
    panelY_ = std::round((viewHeight - height) / 2);

    const int pw = static_cast<int>(std::lround(width * scale)), ph = static_cast<int>(std::lround(height * scale));
    panel_ = gfx::Image{};
    panel_.width = pw;
    panel_.height = ph;
    panel_.premultiplied = true;
    panel_.hasAlpha = true;
    panel_.pixels.assign(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4, 0);
    fillRect(panel_, 0, 0, pw, ph, kPanel);

    double y = margin;
    // Takes top in points but centres in pixels. An image wider than the panel gets a negative
    // left edge, and blit() cuts both sides.
    auto centered = [&](const gfx::Image& img, double top) {
        blit(panel_, img, (pw - img.width) / 2, static_cast<int>(std::lround(top * scale)));
    };
    if (!title.empty()) {
        centered(title, y);
        y += title.height / scale + 6;
    }
    if (!message.empty()) centered(message, y);
    // Whatever ran past the text area is covered by the buttons' background.
    fillRect(panel_, 0, static_cast<int>(std::lround(textH * scale)), pw, ph, kPanel);

    buttons_.clear();
    // A fractional scale below 1 would truncate to no line at all, hence the minimum of one pixel.
    const int line = std::max(1, static_cast<int>(scale));
    for (int i = 0; i < n; ++i) {
        double bx = 0, by = textH, bw = width;
        if (sideBySide) {
            bw = width / 2;
            bx = i * bw;
        } else {
            by = textH + i * buttonH;
        }
        // Cancel sits left of two, last of a column, as the platform does.
        int index = i;
        // With a cancel button and three in all, rows 0, 1 and 2 show buttons 1, 2 and 0. The row
        // number and the button index therefore differ, and the recorded Button must carry the
        // latter.
        if (alert->cancelButtonIndex() == 0 && !sideBySide && n > 2) index = (i + 1) % n;
        const int x0 = static_cast<int>(std::lround(bx * scale)), y0 = static_cast<int>(std::lround(by * scale));
        fillRect(panel_, x0, y0, static_cast<int>(std::lround(bw * scale)), line, kLine);
        if (sideBySide && i == 1) fillRect(panel_, x0, y0, line, static_cast<int>(buttonH * scale), kLine);
        gfx::TextStyle style = buttonStyle;
        // Only the cancel button is bold. Without one cancelButtonIndex() is -1, which matches no
        // index.
        style.bold = index == alert->cancelButtonIndex();
        // Leaves 4 points free at each side: a half of a 280 point panel is 140 wide and its label
        // gets 132. Longer titles lose their tail.
        style.maxWidth = (bw - 8) * scale;
        gfx::Image label = gfx::renderText(alert->buttonTitleAtIndex(index), style);
        if (!label.empty())
            blit(panel_, label, x0 + (static_cast<int>(std::lround(bw * scale)) - label.width) / 2,
                 y0 + (static_cast<int>(buttonH * scale) - label.height) / 2);
        // Stored in view points with the panel's offset added, so click() can compare without
        // converting; the drawing above is in pixels relative to the panel.
        buttons_.push_back({panelX_ + bx, panelY_ + by, bw, buttonH, index});
    }
}

bool AlertOverlay::click(double x, double y) {
    auto alert = AlertCenter::shared().frontAlert();
    if (!alert) return false;
    if (composedFor_ != alert.get()) return true; // not drawn yet: the click is swallowed
    for (const Button& b : buttons_) {
        // Left and top edges are inside, right and bottom edges outside, so a point on the border
        // between two buttons hits just one.
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) {
            // The callbacks run inside this call and may change the alerts or cause a new
            // composition that rebuilds buttons_. The loop must therefore end right after it.
            alert->dismissWithClickedButtonIndex(b.index);
            break;
        }
    }
    return true;
}

bool AlertOverlay::key(bool isReturn) {
    auto alert = AlertCenter::shared().frontAlert();
    if (!alert) return false;
    if (isReturn) {
        // When cancel is the only button it is also the last, so Return picks it. Escape without a
        // cancel button answers nothing, yet the key still counts as handled.
        if (alert->numberOfButtons() > 0) alert->dismissWithClickedButtonIndex(alert->numberOfButtons() - 1);
    } else if (alert->cancelButtonIndex() >= 0) {
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    }
    return true;
}

bool AlertOverlay::ensureProgram() {
    // Builds the GL objects once, and again after releaseGL() has zeroed program_. A failed build
    // leaves program_ at 0, so the next draw with a panel tries again.
    if (program_) return true;
    const char* vs = app::kPointSpaceVertexShader;
    // One shader serves both quads. Tint 0 cancels the texture and leaves the flat fill; tint 1
    // with fill 0 shows the texture unchanged.
    static const char* fs =
        "precision mediump float;\n"
        "uniform sampler2D u_texture;\n"
        "uniform vec4 u_tint;\n"
        "uniform vec4 u_fill;\n"
        "varying vec2 v_texCoord;\n"
        "void main() { gl_FragColor = texture2D(u_texture, v_texCoord) * u_tint + u_fill; }\n";
    auto& g = gfx::gl();
    GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) {
        if (v) g.DeleteShader(v);
        if (f) g.DeleteShader(f);
        return false;
    }
    GLuint p = g.CreateProgram();
    g.AttachShader(p, v);
    g.AttachShader(p, f);
    // Attribute locations take effect only at linking, so they are bound before it. They must
    // match the 0 and 1 used in the vertex array setup below.
    g.BindAttribLocation(p, 0, "a_position");
    g.BindAttribLocation(p, 1, "a_texCoord");
    g.LinkProgram(p);
    // GL keeps attached shaders until the program goes, so these can be released now, whether or
    // not the link worked.
    g.DeleteShader(v);
    g.DeleteShader(f);
    GLint ok = 0;
    g.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        g.DeleteProgram(p);
        return false;
    }
    program_ = p;
    uView_ = g.GetUniformLocation(p, "u_view");
    uTint_ = g.GetUniformLocation(p, "u_tint");
    uFill_ = g.GetUniformLocation(p, "u_fill");
    uTex_ = g.GetUniformLocation(p, "u_texture");
    g.GenTextures(1, &texture_);
    g.GenVertexArrays(1, &vao_);
    g.GenBuffers(1, &buffer_);
    g.BindVertexArray(vao_);
    g.BindBuffer(GL_ARRAY_BUFFER, buffer_);
    // Room for two quads of four vertices with four floats each, 128 bytes. Nothing is uploaded
    // yet; draw() fills the buffer each time.
    g.BufferData(GL_ARRAY_BUFFER, 2 * 4 * 4 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    g.EnableVertexAttribArray(0);
    g.EnableVertexAttribArray(1);
    g.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    g.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
    g.BindVertexArray(0);
    textureStale_ = true;
    return true;
}

void AlertOverlay::draw(double viewWidth, double viewHeight, double scale) {
    compose(viewWidth, viewHeight, scale);
    // The panel is tested first, so no program is built until an alert has to be drawn.
    if (panel_.empty() || !ensureProgram()) return;
    auto& g = gfx::gl();
    const float W = static_cast<float>(viewWidth * scale), H = static_cast<float>(viewHeight * scale);
    const float x0 = static_cast<float>(panelX_ * scale), y0 = static_cast<float>(panelY_ * scale);
    const float x1 = x0 + static_cast<float>(panel_.width), y1 = y0 + static_cast<float>(panel_.height);
    // Two strips: the whole view (dimmed), then the panel.
    const float quads[] = {0, 0, 0, 0, W, 0, 0, 0, 0, H, 0, 0, W, H, 0, 0,
                           x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};

    g.ActiveTexture(GL_TEXTURE0);
    g.BindTexture(GL_TEXTURE_2D, texture_);
    if (textureStale_) {
        GLint alignment = 4;
        // The engine's unpack alignment is read, replaced for this upload and put back, because
        // its own uploads may depend on it.
        g.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, panel_.width, panel_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     panel_.pixels.data());
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        g.PixelStorei(GL_UNPACK_ALIGNMENT, alignment > 0 ? alignment : 4);
        textureStale_ = false;
    }
    // The frame below may have left depth testing, clipping or culling on, and each could hide the
    // quads.
    g.Disable(GL_DEPTH_TEST);
    g.Disable(GL_SCISSOR_TEST);
    g.Disable(GL_CULL_FACE);
    g.Enable(GL_BLEND);
    g.BlendEquation(GL_FUNC_ADD);
    // Blending for premultiplied colour. The dimming fill of alpha 0.4 keeps 60 percent of the
    // frame, so a value of 200 becomes 120.
    g.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g.UseProgram(program_);
    g.Uniform2f(uView_, W, H);
    g.Uniform1i(uTex_, 0);
    g.BindVertexArray(vao_);
    g.BindBuffer(GL_ARRAY_BUFFER, buffer_);
    g.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof quads, quads);
    g.Uniform4f(uTint_, 0, 0, 0, 0);
    g.Uniform4f(uFill_, 0, 0, 0, 0.4f);
    g.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    g.Uniform4f(uTint_, 1, 1, 1, 1);
    g.Uniform4f(uFill_, 0, 0, 0, 0);
    g.DrawArrays(GL_TRIANGLE_STRIP, 4, 4);
    g.BindVertexArray(0);
    // The engine may draw from client memory, which a bound buffer would hijack.
    g.BindBuffer(GL_ARRAY_BUFFER, 0);
    // The engine's cached GL state no longer matches what is bound.
    sg::glstate::invalidateStateCache();
}

void AlertOverlay::releaseGL() {
    auto& g = gfx::gl();
    // Needs the context that made the objects. Zeroing the names makes a second call delete
    // nothing and lets the next draw rebuild everything.
    if (program_) g.DeleteProgram(program_);
    if (texture_) g.DeleteTextures(1, &texture_);
    if (vao_) g.DeleteVertexArrays(1, &vao_);
    if (buffer_) g.DeleteBuffers(1, &buffer_);
    program_ = texture_ = vao_ = buffer_ = 0;
    textureStale_ = true;
    sg::glstate::invalidateStateCache();
}

} // namespace app
