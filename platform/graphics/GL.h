#pragma once
// The one way the project calls OpenGL ES 2.0.
//
// Every GL call goes through gfx::gl(), which returns the active GLApi:
//
//     gfx::gl().BindTexture(GL_TEXTURE_2D, name);
//     gfx::gl().DrawElements(GL_TRIANGLES, n, GL_UNSIGNED_SHORT, nullptr);
//
// Behind it stands either the real driver (installed by gfx::GLContext when a
// context is made current) or a gfx::GLRecorder that tests install to check
// what was drawn rather than pixels. With nothing installed, gl() answers with
// a no-op API that returns zero from every call, so code that draws can run
// without a context.
//
// The methods are the GL ES 2.0 entry points named without their "gl" prefix,
// plus vertex-array objects (GenVertexArrays, BindVertexArray,
// DeleteVertexArrays), buffer mapping (MapBuffer, UnmapBuffer), and the
// constants of 32-bit element indices (GL_UNSIGNED_INT) and blend min/max
// (GL_MIN_EXT, GL_MAX_EXT). The full list is GLFunctions.inc.
//
// The GL prototypes are hidden on purpose: calling glFoo() directly would
// bypass the recorder. Only the types and constants are taken from the
// standard headers.

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// Names of the ES 3 / extension constants the engine uses, under the plain
// names as well.
#ifndef GL_VERTEX_ARRAY_BINDING
#define GL_VERTEX_ARRAY_BINDING GL_VERTEX_ARRAY_BINDING_OES
#endif
#ifndef GL_WRITE_ONLY
#define GL_WRITE_ONLY GL_WRITE_ONLY_OES
#endif
#ifndef GL_MIN
#define GL_MIN GL_MIN_EXT
#endif
#ifndef GL_MAX
#define GL_MAX GL_MAX_EXT
#endif
#ifndef GL_DEPTH_COMPONENT24
#define GL_DEPTH_COMPONENT24 GL_DEPTH_COMPONENT24_OES
#endif
#ifndef GL_DEPTH24_STENCIL8
#define GL_DEPTH24_STENCIL8 GL_DEPTH24_STENCIL8_OES
#endif

namespace gfx {

class GLApi {
public:
    virtual ~GLApi() = default;

#define GFX_GL_FN(ret, name, params, args) virtual ret name params = 0;
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN
};

// The active API. Never null: the no-op API when nothing is installed.
GLApi& gl();

// Installs an API (nullptr: back to the no-op one). Returns the previous one
// (nullptr if it was the no-op one). The caller keeps the API alive while it
// is installed. GL is used from the main thread only.
GLApi* setGL(GLApi* api);

// The no-op API, for explicit use.
GLApi& nullGL();

// Installs an API for a scope and restores the previous one.
class ScopedGL {
public:
    explicit ScopedGL(GLApi& api) : previous_(setGL(&api)) {}
    ~ScopedGL() { setGL(previous_); }
    ScopedGL(const ScopedGL&) = delete;
    ScopedGL& operator=(const ScopedGL&) = delete;

private:
    GLApi* previous_;
};

// The name of a GL error code ("GL_INVALID_ENUM", ...).
const char* glErrorName(GLenum error);

} // namespace gfx
