#pragma once
// A GL ES 2 context: headless (EGL on Mesa's surfaceless platform, drawing
// into an offscreen framebuffer of a given size) or on an SDL2 window.
//
// makeCurrent() installs the context's driver as gfx::gl(). Headless, the
// offscreen framebuffer stands in for the window's: binding framebuffer 0
// binds it, and GL_FRAMEBUFFER_BINDING reports it as 0, so drawing code is the
// same in both cases.

#include "platform/graphics/GL.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <string>

struct SDL_Window;

namespace gfx {

// What the driver offers beyond plain ES 2.0, of what the engine uses.
struct GLExtensions {
    bool vertexArrayObject = false; // GL_OES_vertex_array_object or ES 3
    bool mapBuffer = false;         // GL_OES_mapbuffer, or ES 3's MapBufferRange
    bool depth24 = false;           // GL_OES_depth24 or ES 3
    bool elementIndexUint = false;  // GL_OES_element_index_uint or ES 3
    bool blendMinMax = false;       // GL_EXT_blend_minmax or ES 3
    bool packedDepthStencil = false;
    std::string list;               // GL_EXTENSIONS as the driver gives it

    bool has(const std::string& name) const;
    // All that the engine needs.
    bool complete() const { return vertexArrayObject && mapBuffer && depth24 && elementIndexUint && blendMinMax; }
};

class GLContext {
public:
    // A headless context with an offscreen framebuffer of width x height
    // pixels (RGBA8; with depth, also 24-bit depth and 8-bit stencil). Made
    // current. Null and an error text when EGL or the driver are not there.
    static std::unique_ptr<GLContext> createHeadless(int width, int height, std::string* error = nullptr,
                                                     bool depth = true);

    // Whether an OpenGL ES 2.0 context can be made here: one is made and
    // released again, and the context that was current stays current.
    static bool canCreateES2Context();

    // Terminates the EGL display the headless contexts share, which ends the
    // driver's threads; true when none is left initialised. Kept while a
    // headless context lives. Programs call it at their end (the host adds
    // it to the shared services' stops); a context made afterwards
    // initialises the display anew.
    static bool releaseHeadlessDisplay();

    // Sets SDL's GL attributes (ES 2, RGBA8, depth 24 and stencil 8) and asks SDL
    // to use EGL. Call before creating the window with SDL_WINDOW_OPENGL.
    // Without depth the window gets neither a depth nor a stencil buffer.
    static void prepareWindowAttributes(bool depth = true);
    // A context on a window made with SDL_WINDOW_OPENGL. Made current.
    static std::unique_ptr<GLContext> createForWindow(SDL_Window* window, std::string* error = nullptr);

    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool headless() const;
    // Makes the context current on this thread and installs its driver as gl().
    bool makeCurrent();
    // The driver of this context (also reachable through gl() once current).
    GLApi& api();

    // Size of the drawable in pixels.
    int width() const;
    int height() const;
    // Headless: reallocates the offscreen framebuffer. Windowed: re-reads the
    // window's drawable size.
    void resize(int width, int height);

    // Shows the frame (swaps buffers on a window; finishes drawing headless).
    void present();
    // The whole frame drawn so far, top row first.
    Image readPixels();

    const GLExtensions& extensions() const;
    std::string renderer() const;
    std::string version() const;

    struct Impl;

private:
    explicit GLContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// GLContext::releaseHeadlessDisplay as a plain function, for a program's main
// that reaches the graphics library only through a weak reference.
bool releaseHeadlessGL();

} // namespace gfx
