/*
 * Holds the one installed GLApi pointer for the program and answers with a built-in no-op API when
 * nothing is installed.
 */
#include "platform/graphics/GL.h"

#include <type_traits>

namespace gfx {
namespace {

template <class... A>
void ignoreArgs(const A&...) {}

template <class T>
T zeroOf() {
    if constexpr (!std::is_void_v<T>) return T{};
}

class NullGL final : public GLApi {
public:
// args is a parenthesised argument list, so "ignoreArgs args" is a call that marks each parameter
// as used.
#define GFX_GL_FN(ret, name, params, args) \
    ret name params override {                  \
        ignoreArgs args;                           \
        return zeroOf<ret>();                      \
    }
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN
};

NullGL& nullInstance() {
    static NullGL instance;
    return instance;
}

GLApi* current = nullptr;

} // namespace

GLApi& gl() { return current ? *current : nullInstance(); }

GLApi& nullGL() { return nullInstance(); }

GLApi* setGL(GLApi* api) {
    GLApi* previous = current;
    // The no-op API is stored as nullptr, so setGL later returns nullptr for it, and passing
    // either one gives the same state.
    current = (api == &nullInstance()) ? nullptr : api;
    return previous;
}

const char* glErrorName(GLenum error) {
    switch (error) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

} // namespace gfx
