/*
 * Runs the root of the view tree: composes views over the engine's GL frame, turns pointer events
 * into touches, and simulates the keyboard. main() makes one shared window and hooks it to the
 * host; resetMain() undoes this. Each compose() walks the tree from the root, drawing through one
 * texture per view and deleting those the walk did not use. A pointer stays bound to the view it
 * went down on until it goes up or is cancelled. A change of first responder can swap the text
 * handler and move the keyboard, whose arrival a run loop timer reports.
 */
#include "platform/views/Window.h"

#include "platform/app/DeviceProfile.h"
#include "platform/app/OverlayShaders.h"
#include "platform/app/Host.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/ShaderProgram.h"

#include <algorithm>
#include <unordered_map>

namespace views {

// Widening float to double loses nothing, so a rect comes back unchanged from rectFromValue,
// provided both use the same four keys.
Value rectValue(Rect r) {
    return Value::dictionary({{"x", Value(static_cast<double>(r.origin.x))},
                              {"y", Value(static_cast<double>(r.origin.y))},
                              {"width", Value(static_cast<double>(r.size.width))},
                              {"height", Value(static_cast<double>(r.size.height))}});
}

Rect rectFromValue(const Value& v) {
    auto f = [&](const char* key) { return static_cast<float>(v.doubleForKey(key)); };
    return {f("x"), f("y"), f("width"), f("height")};
}

Value keyboardUserInfo(const KeyboardInfo& info) {
    return Value::dictionary({{"duration", Value(info.duration)},
                              {"curve", Value(info.curve)},
                              {"beginFrame", rectValue(info.beginFrame)},
                              {"endFrame", rectValue(info.endFrame)}});
}

KeyboardInfo keyboardInfo(const Value& userInfo) {
    KeyboardInfo info;
    info.duration = userInfo.doubleForKey("duration");
    info.curve = userInfo.intForKey("curve");
    info.beginFrame = rectFromValue(userInfo["beginFrame"]);
    info.endFrame = rectFromValue(userInfo["endFrame"]);
    return info;
}

// ---- composition ----------------------------------------------------------------------------

// One texture per view that draws, uploaded again when its bitmap changes.
struct Window::Compositor {
    struct Entry {
        GLuint texture = 0;
        unsigned version = 0;
        // Cleared before each walk and set by drawView; an entry still false afterwards is
        // deleted.
        bool used = false;
    };
    sg::ShaderProgramPtr program;
    GLuint vao = 0, buffer = 0;
    GLint uView = -1, uAlpha = -1;
    // Remembers a failed build so that it is tried and logged once, not every frame; release()
    // clears it for another try.
    bool failed = false;
    std::unordered_map<uint64_t, Entry> textures;  // by view id

    bool ready() {
        if (program) return true;
        if (failed) return false;
        const char* vs = app::kPointSpaceVertexShader;
        // Scales all four channels, not alpha alone, because compose() blends premultiplied
        // colour: opaque white at 0.5 becomes (0.5, 0.5, 0.5, 0.5).
        static const char* fs =
            "precision mediump float;\n"
            "uniform sampler2D u_texture;\n"
            "uniform float u_alpha;\n"
            "varying vec2 v_texCoord;\n"
            "void main() { gl_FragColor = texture2D(u_texture, v_texCoord) * u_alpha; }\n";
        auto p = std::make_shared<sg::ShaderProgram>();
        std::string error;
        bool ok = p->initWithSources(vs, fs, &error);
        if (ok) {
            // Locations 0 and 1 must match the VertexAttribPointer calls below.
            p->addAttribute("a_position", 0);
            p->addAttribute("a_texCoord", 1);
            ok = p->link(&error);
        }
        if (!ok) {
            failed = true;
            XR_LOG_ERROR("views: the composing program does not build: %@", error);
            return false;
        }
        p->updateUniforms();
        program = p;
        uView = p->uniformLocation("u_view");
        uAlpha = p->uniformLocation("u_alpha");
        auto& g = gfx::gl();
        g.GenVertexArrays(1, &vao);
        g.GenBuffers(1, &buffer);
        g.BindVertexArray(vao);
        g.BindBuffer(GL_ARRAY_BUFFER, buffer);
        // Room for one quad: 4 vertices of x, y, u, v make 16 floats. drawView() rewrites it for
        // each view.
        g.BufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
        g.EnableVertexAttribArray(0);
        g.EnableVertexAttribArray(1);
        g.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
        g.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
        g.BindVertexArray(0);
        return true;
    }

    void drawView(View& view, Point origin, float alpha, double scale) {
        const gfx::Image& image = view.contents(scale);
        // Leaves `used` unset, so a texture the view had before is deleted at the end of the
        // frame.
        if (image.empty()) return;
        auto& g = gfx::gl();
        Entry& e = textures[view.viewId()];
        e.used = true;
        g.ActiveTexture(GL_TEXTURE0);
        if (!e.texture) {
            g.GenTextures(1, &e.texture);
            // One behind the current version, so the test below uploads even when that version is
            // 0, the value a new Entry starts with; unsigned wrap-around covers 0 - 1.
            e.version = view.contentVersion() - 1;
        }
        g.BindTexture(GL_TEXTURE_2D, e.texture);
        if (e.version != view.contentVersion()) {
            g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.pixels.data());
            g.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // GL's default minifying filter needs mipmaps, and none are uploaded: without this the
            // texture would be incomplete.
            g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            e.version = view.contentVersion();
        }
        // Gives the size alone; walk() has already worked the position into `origin`. At scale 2,
        // an origin x of 10 and a width of 100 span pixels 20 to 220.
        const Rect shown = view.presentationFrame();
        const float x0 = static_cast<float>(origin.x * scale), y0 = static_cast<float>(origin.y * scale);
        const float x1 = x0 + static_cast<float>(shown.size.width * scale);
        const float y1 = y0 + static_cast<float>(shown.size.height * scale);
        const float quad[] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
        g.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
        program->setUniform1f(uAlpha, alpha);
        g.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Parents are drawn before children and siblings in list order, so later views cover earlier
    // ones. Alpha multiplies down the tree: 0.5 inside 0.5 is drawn at 0.25. A hidden or fully
    // transparent view cuts off its subtree, while an engine view is skipped but its children are
    // still visited.
    void walk(View& view, Point origin, float alpha, double scale) {
        if (view.isHidden()) return;
        alpha *= view.presentationAlpha();
        if (alpha <= 0) return;
        // The engine draws its own views; what lies over them is ours.
        if (!view.passesTouchesToEngine()) drawView(view, origin, alpha, scale);
        // A bounds origin shifts the children the opposite way: origin y 20, bounds y 100 and a
        // child at y 150 give 20 - 100 + 150 = 70.
        const Point content{origin.x - view.bounds().origin.x, origin.y - view.bounds().origin.y};
        for (const auto& child : std::vector<ViewPtr>(view.subviews())) {
            const Rect f = child->presentationFrame();
            walk(*child, {content.x + f.origin.x, content.y + f.origin.y}, alpha, scale);
        }
    }

    // Needs the GL context that made the objects to be current. With everything reset, the next
    // ready() builds it all again.
    void release() {
        auto& g = gfx::gl();
        for (auto& [view, e] : textures)
            if (e.texture) g.DeleteTextures(1, &e.texture);
        textures.clear();
        program.reset();
        if (vao) g.DeleteVertexArrays(1, &vao);
        if (buffer) g.DeleteBuffers(1, &buffer);
        vao = buffer = 0;
        failed = false;
    }
};

// ---- the window -----------------------------------------------------------------------------

namespace {
std::shared_ptr<Window>& mainSlot() {
    static std::shared_ptr<Window> window;
    return window;
}

// Lets compose() leave GL alone when nothing is to be drawn. The second branch is reached for
// engine views, whose children may still need composing.
bool hasComposedViews(const View& view) {
    for (const auto& child : view.subviews())
        if (!child->isHidden() && !child->passesTouchesToEngine()) return true;
        else if (!child->isHidden() && hasComposedViews(*child)) return true;
    return false;
}
}  // namespace

Window::Window() : compositor_(std::make_unique<Compositor>()) {}

Window::~Window() {
    if (keyboardTimer_) RunLoop::main().cancel(keyboardTimer_);
}

std::shared_ptr<Window> Window::main() {
    auto& slot = mainSlot();
    if (slot) return slot;
    slot = make<Window>();
    const auto& d = app::device();
    slot->setFrame({0, 0, static_cast<float>(d.width()), static_cast<float>(d.height())});
    // The host's hooks hold the window weakly, so they do not prolong its life; once it is gone
    // they do nothing or answer false.
    std::weak_ptr<Window> weak = slot;
    app::setFrameOverlay([weak] {
        if (auto w = weak.lock()) w->compose();
    });
    app::setPointerRouter([weak](app::PointerPhase phase, int64_t pointer, Point p, double t) {
        auto w = weak.lock();
        return w && w->pointer(phase, pointer, p, t);
    });
    return slot;
}

void Window::resetMain() {
    auto& slot = mainSlot();
    if (!slot) return;
    app::setFrameOverlay(nullptr);
    app::setPointerRouter(nullptr);
    if (slot->firstResponder_) app::setTextInputHandler(nullptr);
    if (&gfx::gl() != &gfx::nullGL()) slot->releaseGL();
    // Keeps the window alive while its children are detached, as the slot no longer holds it.
    auto keep = slot;
    slot.reset();
    for (auto& child : std::vector<ViewPtr>(keep->subviews())) child->removeFromSuperview();
}

Rect Window::keyboardFrame() const {
    const Rect b = bounds();
    return {0, b.size.height - kKeyboardHeight, b.size.width, kKeyboardHeight};
}

// Moving between two text views replaces the handler and announces the keyboard again, without
// hiding it in between.
void Window::setFirstResponder(View* view) {
    View* old = firstResponder_;
    firstResponder_ = view;
    const bool wantsKeyboard = view && view->takesTextInput();
    if (wantsKeyboard) {
        std::weak_ptr<Object> weak = weak_from_this();
        app::setTextInputHandler([weak](const app::TextInputEvent& e) {
            if (auto w = std::static_pointer_cast<Window>(weak.lock())) w->textInput(e);
        });
        moveKeyboard(true);
    } else {
        if (old && old->takesTextInput()) app::setTextInputHandler(nullptr);
        if (keyboardShown_ && !switching_) moveKeyboard(false);
    }
}

// firstResponder_ is a raw pointer and must not outlast the view. The view may resign by itself;
// if it is still recorded afterwards, it is cleared here.
void Window::responderLeft(View* view) {
    if (firstResponder_ != view) return;
    view->resignFirstResponder();
    if (firstResponder_ == view) setFirstResponder(nullptr);
}

void Window::postKeyboard(std::string_view name, const KeyboardInfo& info) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());  // observers may drop the window
    NotificationCenter::defaultCenter().post(name, keyboardUserInfo(info));
}

void Window::moveKeyboard(bool show) {
    const Rect up = keyboardFrame();
    Rect down = up;
    down.origin.y = bounds().size.height;
    // Read before keyboardShown_ changes. In a window 480 points high the keyboard's top is at 264
    // when up and 480 when down: a first show goes from 480 to 264, a repeated one from 264 to
    // 264.
    const Rect from = keyboardShown_ ? up : down;
    const KeyboardInfo info{kKeyboardDuration, kKeyboardCurve, from, show ? up : down};
    // A move that starts before the last one has ended drops its pending did-show or did-hide, so
    // observers do not hear of an end that was overtaken.
    if (keyboardTimer_) RunLoop::main().cancel(keyboardTimer_);
    keyboardShown_ = show;
    postKeyboard(show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, info);
    std::weak_ptr<Object> weak = weak_from_this();
    keyboardTimer_ = RunLoop::main().after(kKeyboardDuration, [weak, info, show] {
        auto w = std::static_pointer_cast<Window>(weak.lock());
        if (!w) return;
        // Cleared before posting: an observer may start another move, whose new timer id must not
        // be overwritten.
        w->keyboardTimer_ = 0;
        w->postKeyboard(show ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, info);
        w->postKeyboard(kKeyboardDidChangeFrameNotification, info);
    });
}

void Window::textInput(const app::TextInputEvent& event) {
    if (!firstResponder_ || !firstResponder_->takesTextInput()) return;
    // Holds the view through the call, since handling a key may lead to its removal.
    auto keep = std::static_pointer_cast<View>(firstResponder_->shared_from_this());
    keep->keyInput(event);
}

// Answers whether the views took the event. A Down on nothing, the window itself or an engine view
// makes no entry, so the later events of that pointer are declined too.
bool Window::pointer(app::PointerPhase phase, int64_t id, Point p, double t) {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (phase == app::PointerPhase::Down) {
        View* hit = hitTest(p);
        if (!hit || hit == this || hit->passesTouchesToEngine()) return false;
        Tracked tracked;
        tracked.view = std::static_pointer_cast<View>(hit->shared_from_this());
        // Recognizers of the hit view and of its ancestors all follow the touch, in window points;
        // the view itself gets its own coordinates.
        for (View* v = hit; v; v = v->superview())
            for (auto& r : v->gestureRecognizers()) {
                r->began(p, t);
                tracked.recognizers.push_back(r);
            }
        tracked_[id] = tracked;
        hit->touchBegan(hit->convertPointFromView(p, nullptr), t);
        return true;
    }
    auto it = tracked_.find(id);
    if (it == tracked_.end()) return false;
    // Works on a copy and drops a finished entry first, since the callbacks below may re-enter and
    // change the map.
    Tracked tracked = it->second;
    if (phase != app::PointerPhase::Moved) tracked_.erase(it);
    auto view = tracked.view.lock();
    for (auto& weak : tracked.recognizers) {
        auto r = weak.lock();
        if (!r) continue;
        if (phase == app::PointerPhase::Moved) r->moved(p);
        else if (phase == app::PointerPhase::Up) r->ended(p, t);
        else r->cancelled();
    }
    // The view is gone, but the touch stays claimed, so the engine does not get the tail of a
    // touch whose start it was not given.
    if (!view) return true;
    const Point local = view->convertPointFromView(p, nullptr);
    switch (phase) {
    case app::PointerPhase::Moved: view->touchMoved(local, t); break;
    case app::PointerPhase::Up: view->touchEnded(local, t); break;
    default: view->touchCancelled(); break;
    }
    return true;
}

void Window::compose() {
    if (&gfx::gl() == &gfx::nullGL() || !hasComposedViews(*this)) return;
    Compositor& c = *compositor_;
    if (!c.ready()) return;
    const auto& d = app::device();
    const double scale = d.contentScale;
    auto& g = gfx::gl();
    // The viewport is put back afterwards. Blending, depth, scissor and culling stay as set here,
    // hence the state cache is invalidated at the end.
    GLint viewport[4] = {0, 0, 0, 0};
    g.GetIntegerv(GL_VIEWPORT, viewport);
    const float W = static_cast<float>(bounds().size.width * scale);
    const float H = static_cast<float>(bounds().size.height * scale);
    g.Viewport(0, 0, static_cast<GLsizei>(W), static_cast<GLsizei>(H));
    g.Disable(GL_DEPTH_TEST);
    g.Disable(GL_SCISSOR_TEST);
    g.Disable(GL_CULL_FACE);
    g.Enable(GL_BLEND);
    g.BlendEquation(GL_FUNC_ADD);
    g.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    c.program->use();
    c.program->setUniform2f(c.uView, W, H);
    c.program->setUniform1i(c.program->textureLocation(), 0);
    g.BindVertexArray(c.vao);
    // The array buffer binding is not part of the vertex array object, so drawView()'s
    // BufferSubData needs it bound separately.
    g.BindBuffer(GL_ARRAY_BUFFER, c.buffer);
    for (auto& [view, e] : c.textures) e.used = false;
    c.walk(*this, {0, 0}, 1, scale);
    // Drops textures of views that were removed, hidden or empty in this walk; one shown again
    // gets a new texture and a full upload.
    for (auto it = c.textures.begin(); it != c.textures.end();) {
        if (it->second.used) {
            ++it;
            continue;
        }
        if (it->second.texture) g.DeleteTextures(1, &it->second.texture);
        it = c.textures.erase(it);
    }
    g.BindVertexArray(0);
    g.BindBuffer(GL_ARRAY_BUFFER, 0);
    g.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    sg::glstate::invalidateStateCache();
}

void Window::releaseGL() { compositor_->release(); }

}  // namespace views
