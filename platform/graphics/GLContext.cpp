/*
 * Creates GL ES contexts through EGL or SDL, loads the driver's functions by name and installs the
 * result as the API that gl() returns. Both creation paths run in the same order: make the context
 * current, detect the GL version, load entry points, read extensions, then call setGL. A headless
 * context draws into its own framebuffer object, and Driver translates between that object's name
 * and 0. Headless contexts share one EGL display, whose release is refused while a counter shows
 * live ones. Destroying a context uninstalls its driver first, then gives up the context itself.
 */
#include "platform/graphics/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace gfx {
namespace {

using GetProc = void* (*)(const char*);

template <class... A>
void ignoreArgs(const A&...) {}

template <class T>
T zeroOf() {
    if constexpr (!std::is_void_v<T>) return T{};
}

// Forwards every call to the driver's entry points, loaded by name.
class DriverBase : public GLApi {
public:
// Each forwarder checks its pointer first: an entry point the driver lacks, or a call made before
// load(), returns zero instead of jumping through null.
#define GFX_GL_FN(ret, name, params, args)                     \
    ret name params override {                                 \
        if (!p_##name) {                                       \
            ignoreArgs args;                                   \
            return zeroOf<ret>();                              \
        }                                                      \
        return p_##name args;                                  \
    }
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN

    void load(GetProc getProc, bool es3) {
        // Extension entry points carry a suffix on ES 2; ES 3 has them in core.
        const char* suffixes2[] = {"OES", "EXT", ""};
        const char* suffixes3[] = {"", "OES", "EXT"};
        const char* const* suffixes = es3 ? suffixes3 : suffixes2;
        // Tries each name in suffix order and keeps the first hit. For BindVertexArray, ES 2 asks
        // for glBindVertexArrayOES, then glBindVertexArrayEXT, then glBindVertexArray; ES 3 asks
        // for the plain name first.
        auto find = [&](const char* name) -> void* {
            for (int i = 0; i < 3; ++i) {
                std::string full = std::string("gl") + name + suffixes[i];
                if (void* p = getProc(full.c_str())) return p;
            }
            return nullptr;
        };
#define GFX_GL_FN(ret, name, params, args) p_##name = reinterpret_cast<decltype(p_##name)>(find(#name));
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN
        mapBufferRange = reinterpret_cast<decltype(mapBufferRange)>(getProc("glMapBufferRange"));
    }

protected:
#define GFX_GL_FN(ret, name, params, args) ret(GL_APIENTRY* p_##name) params = nullptr;
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN
    void*(GL_APIENTRY* mapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield) = nullptr;
};

class Driver final : public DriverBase {
public:
    GLuint screenFramebuffer = 0; // headless: the offscreen framebuffer that stands for 0
    bool useMapRange = false;

    void BindFramebuffer(GLenum target, GLuint name) override {
        // With screenFramebuffer 5, binding 0 binds 5, and GetIntegerv turns a reported 5 back
        // into 0. In a window screenFramebuffer stays 0, so both pass names through unchanged.
        DriverBase::BindFramebuffer(target, name == 0 ? screenFramebuffer : name);
    }
    void GetIntegerv(GLenum pname, GLint* data) override {
        DriverBase::GetIntegerv(pname, data);
        if (pname == GL_FRAMEBUFFER_BINDING && screenFramebuffer && data[0] == static_cast<GLint>(screenFramebuffer))
            data[0] = 0;
    }
    void* MapBuffer(GLenum target, GLenum access) override {
        if (!useMapRange) return DriverBase::MapBuffer(target, access);
        // glMapBufferRange needs an explicit length, so the whole buffer's size is asked for
        // first. An empty or unbound buffer gives size 0 and so a null pointer.
        GLint size = 0;
        DriverBase::GetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        if (size <= 0 || !mapBufferRange) return nullptr;
        const GLbitfield write = 0x0002, read = 0x0001; // GL_MAP_WRITE_BIT, GL_MAP_READ_BIT
        return mapBufferRange(target, 0, size, access == GL_WRITE_ONLY_OES ? write : (read | write));
    }
};

bool hasWord(const std::string& list, const char* word) {
    // Compares whole space-separated words, since a substring search for GL_OES_depth_texture
    // would also match GL_OES_depth_texture_cube_map.
    std::istringstream in(list);
    std::string w;
    while (in >> w)
        if (w == word) return true;
    return false;
}

GLExtensions readExtensions(GLApi& api, bool es3) {
    GLExtensions e;
    // The driver must be loaded and its context current here. GetString may return null, which
    // leaves an empty list, so only what ES 3 guarantees is reported as present.
    const GLubyte* s = api.GetString(GL_EXTENSIONS);
    e.list = s ? reinterpret_cast<const char*>(s) : "";
    e.vertexArrayObject = es3 || e.has("GL_OES_vertex_array_object");
    e.mapBuffer = e.has("GL_OES_mapbuffer") || es3;
    e.depth24 = es3 || e.has("GL_OES_depth24");
    e.elementIndexUint = es3 || e.has("GL_OES_element_index_uint");
    e.blendMinMax = es3 || e.has("GL_EXT_blend_minmax");
    e.packedDepthStencil = es3 || e.has("GL_OES_packed_depth_stencil");
    return e;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// One EGL display for every headless context, initialised once and kept
// until the program's end (releaseHeadlessDisplay): terminating it unloads
// the driver and ends its threads, and contexts come and go (one per test)
// far more often than that would be worth.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;
// Counts GLContext objects holding the shared display; createHeadless adds one and the destructor
// takes it away, including after a creation that failed halfway.
int liveHeadlessContexts = 0;

EGLDisplay acquireDisplay(std::string* error) {
    if (sharedDisplay != EGL_NO_DISPLAY) return sharedDisplay;
    const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    std::string exts = clientExts ? clientExts : "";
    EGLDisplay display = EGL_NO_DISPLAY;
    if (hasWord(exts, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) {
        setError(error, "egl: no display");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    // sharedDisplay is set only after this succeeds, so a failed attempt is repeated by the next
    // call rather than remembered.
    if (!eglInitialize(display, &major, &minor)) {
        setError(error, "egl: cannot initialise the display");
        return EGL_NO_DISPLAY;
    }
    sharedDisplay = display;
    return display;
}

void* eglProc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* sdlProc(const char* name) { return SDL_GL_GetProcAddress(name); }

} // namespace

bool GLExtensions::has(const std::string& name) const { return hasWord(list, name.c_str()); }

// Holds the state of both kinds of context; headless decides which set of handles is in use. The
// driver lives inside it, so gl() must not keep pointing there once the context is destroyed.
struct GLContext::Impl {
    Driver driver;
    GLExtensions extensions;
    bool headless = true;
    bool es3 = false;
    int width = 0, height = 0;
    // headless
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
    bool withDepth = true;  // a depth (and stencil) buffer beside the colour
    // windowed
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;

    bool bindCurrent() {
        if (headless) return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
        return SDL_GL_MakeCurrent(window, sdlContext) == 0;
    }

    void loadDriver(GetProc getProc) {
        // glGetString is fetched directly because the driver table cannot be filled yet: load()
        // needs es3 to choose its suffix order. A context must be current, or the version reads as
        // null and es3 stays false.
        auto getString = reinterpret_cast<const GLubyte*(GL_APIENTRY*)(GLenum)>(getProc("glGetString"));
        const GLubyte* v = getString ? getString(GL_VERSION) : nullptr;
        // "OpenGL ES 3.2 Mesa ..."
        int major = 0;
        if (v) std::sscanf(reinterpret_cast<const char*>(v), "OpenGL ES %d", &major);
        es3 = major >= 3;
        driver.load(getProc, es3);
        extensions = readExtensions(driver, es3);
        // glMapBufferRange is the fallback for an ES 3 driver without GL_OES_mapbuffer; where the
        // extension exists, its own function is used.
        driver.useMapRange = !extensions.has("GL_OES_mapbuffer") && es3;
    }

    bool makeOffscreen(int w, int h, std::string* error) {
        GLApi& g = driver;
        GLuint fb = 0, color = 0, depth = 0;
        g.GenFramebuffers(1, &fb);
        g.GenRenderbuffers(1, &color);
        g.BindRenderbuffer(GL_RENDERBUFFER, color);
        g.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
        if (withDepth) {
            g.GenRenderbuffers(1, &depth);
            g.BindRenderbuffer(GL_RENDERBUFFER, depth);
            g.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
        }
        driver.screenFramebuffer = 0;
        g.BindFramebuffer(GL_FRAMEBUFFER, fb);
        g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        if (withDepth) {
            g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            // The one packed 24/8 renderbuffer serves as both depth and stencil attachment, as ES
            // 2 has no combined attachment point.
            g.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
        GLenum status = g.CheckFramebufferStatus(GL_FRAMEBUFFER);
        g.BindRenderbuffer(GL_RENDERBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            g.BindFramebuffer(GL_FRAMEBUFFER, 0);
            g.DeleteFramebuffers(1, &fb);
            g.DeleteRenderbuffers(1, &color);
            if (depth) g.DeleteRenderbuffers(1, &depth);
            char text[96];
            std::snprintf(text, sizeof text, "gl: offscreen framebuffer incomplete (0x%x)", status);
            setError(error, text);
            return false;
        }
        // The new framebuffer is built and checked before the old one is dropped and the fields
        // take the new names. On the first call the old names are 0, so nothing is deleted.
        freeOffscreen();
        framebuffer = fb;
        colorBuffer = color;
        depthBuffer = depth;
        driver.screenFramebuffer = fb;
        width = w;
        height = h;
        // A context made current without a surface starts with an empty viewport, and after a
        // resize the old one would still apply.
        g.Viewport(0, 0, w, h);
        return true;
    }

    void freeOffscreen() {
        GLApi& g = driver;
        if (framebuffer) g.DeleteFramebuffers(1, &framebuffer);
        if (colorBuffer) g.DeleteRenderbuffers(1, &colorBuffer);
        if (depthBuffer) g.DeleteRenderbuffers(1, &depthBuffer);
        framebuffer = colorBuffer = depthBuffer = 0;
        driver.screenFramebuffer = 0;
    }
};

GLContext::GLContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLContext::~GLContext() {
    // Only this context's own driver is uninstalled; if another API is active, it stays.
    if (&gl() == &impl_->driver) setGL(nullptr);
    if (impl_->headless) {
        if (impl_->context != EGL_NO_CONTEXT) {
            // GL deletes act on the current context, so it is bound first; another context that
            // was current on this thread is displaced, and none is current afterwards.
            if (impl_->bindCurrent()) impl_->freeOffscreen();
            eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(impl_->display, impl_->context);
        }
        if (impl_->display != EGL_NO_DISPLAY) --liveHeadlessContexts;
    } else if (impl_->sdlContext) {
        SDL_GL_MakeCurrent(impl_->window, nullptr);
        SDL_GL_DeleteContext(impl_->sdlContext);
    }
}

namespace {
// Terminating the display unloads the driver; what it leaves allocated would
// then reach the leak checker at exit under no module's name, past its
// suppressions. The driver's modules stay mapped instead (their threads end
// all the same).
int keepDriverModule(dl_phdr_info* info, size_t, void*) {
    // RTLD_NOLOAD only finds a module already mapped and RTLD_NODELETE pins it, so the returned
    // handle can be dropped. Returning 0 lets dl_iterate_phdr go on to the next module.
    if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
}  // namespace

bool GLContext::releaseHeadlessDisplay() {
    if (sharedDisplay == EGL_NO_DISPLAY) return true;
    if (liveHeadlessContexts > 0) return false;
    // Has to run before eglTerminate, while the driver's modules are still mapped and can be
    // pinned.
    dl_iterate_phdr(&keepDriverModule, nullptr);
    eglMakeCurrent(sharedDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(sharedDisplay);
    eglReleaseThread();
    sharedDisplay = EGL_NO_DISPLAY;
    return true;
}

bool releaseHeadlessGL() { return GLContext::releaseHeadlessDisplay(); }

bool GLContext::canCreateES2Context() {
    // Creating and destroying the test context changes what is current, so the display, context,
    // surfaces and installed API are saved here and put back after.
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    GLApi* api = setGL(nullptr);
    // The temporary context is destroyed at the end of this statement, so the restoring calls
    // below come after its destructor.
    bool made = createHeadless(1, 1, nullptr, false) != nullptr;
    if (context != EGL_NO_CONTEXT) eglMakeCurrent(display, draw, read, context);
    setGL(api);
    return made;
}

std::unique_ptr<GLContext> GLContext::createHeadless(int width, int height, std::string* error, bool depth) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        setError(error, "gl: bad offscreen size");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->headless = true;
    impl->withDepth = depth;
    impl->display = acquireDisplay(error);
    if (impl->display == EGL_NO_DISPLAY) return nullptr;
    // From here the destructor releases what was acquired.
    ++liveHeadlessContexts;
    std::unique_ptr<GLContext> ctx(new GLContext(std::move(impl)));
    Impl& d = *ctx->impl_;
    // eglCreateContext makes a context for the API bound on this thread, so ES is selected before
    // it.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        setError(error, "egl: no GL ES");
        return nullptr;
    }
    const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                                  EGL_RED_SIZE,        8,
                                  EGL_GREEN_SIZE,      8,
                                  EGL_BLUE_SIZE,       8,
                                  EGL_ALPHA_SIZE,      8,
                                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(d.display, configAttrs, &config, 1, &count) || count < 1) {
        setError(error, "egl: no GL ES 2 configuration");
        return nullptr;
    }
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    d.context = eglCreateContext(d.display, config, EGL_NO_CONTEXT, contextAttrs);
    if (d.context == EGL_NO_CONTEXT) {
        setError(error, "egl: cannot create a GL ES 2 context");
        return nullptr;
    }
    if (!d.bindCurrent()) {
        setError(error, "egl: cannot make the context current without a surface");
        return nullptr;
    }
    // Loading needs the context just made current, and makeOffscreen needs the loaded functions.
    // The driver is installed last, so a failure leaves gl() as it was.
    d.loadDriver(eglProc);
    if (!d.makeOffscreen(width, height, error)) return nullptr;
    setGL(&d.driver);
    return ctx;
}

void GLContext::prepareWindowAttributes(bool depth) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth ? 24 : 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depth ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

std::unique_ptr<GLContext> GLContext::createForWindow(SDL_Window* window, std::string* error) {
    if (!window) {
        setError(error, "gl: no window");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->headless = false;
    impl->window = window;
    impl->sdlContext = SDL_GL_CreateContext(window);
    if (!impl->sdlContext) {
        setError(error, std::string("gl: ") + SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<GLContext> ctx(new GLContext(std::move(impl)));
    Impl& d = *ctx->impl_;
    if (!d.bindCurrent()) {
        setError(error, std::string("gl: ") + SDL_GetError());
        return nullptr;
    }
    d.loadDriver(sdlProc);
    SDL_GL_GetDrawableSize(window, &d.width, &d.height);
    SDL_GL_SetSwapInterval(1);
    setGL(&d.driver);
    d.driver.Viewport(0, 0, d.width, d.height);
    return ctx;
}

bool GLContext::headless() const { return impl_->headless; }

bool GLContext::makeCurrent() {
    // If binding fails, gl() keeps its previous API, so calls are not sent to a driver whose
    // context is not current.
    if (!impl_->bindCurrent()) return false;
    setGL(&impl_->driver);
    return true;
}

GLApi& GLContext::api() { return impl_->driver; }

int GLContext::width() const { return impl_->width; }
int GLContext::height() const { return impl_->height; }

void GLContext::resize(int width, int height) {
    // Headless, an unchanged or out-of-range size is ignored. In a window only the stored size is
    // updated; the viewport is left to the caller.
    if (impl_->headless) {
        if (width > 0 && height > 0 && width <= 8192 && height <= 8192 &&
            (width != impl_->width || height != impl_->height)) {
            // bound reads as 0 when the offscreen framebuffer was bound, so rebinding it selects
            // the new one; another framebuffer is bound again by its own name.
            GLint bound = 0;
            impl_->driver.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
            impl_->makeOffscreen(width, height, nullptr);
            impl_->driver.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        }
    } else {
        SDL_GL_GetDrawableSize(impl_->window, &impl_->width, &impl_->height);
    }
}

void GLContext::present() {
    // Flush submits the queued commands without waiting for them to finish.
    if (impl_->headless) impl_->driver.Flush();
    else SDL_GL_SwapWindow(impl_->window);
}

Image GLContext::readPixels() {
    GLApi& g = impl_->driver;
    GLint bound = 0;
    g.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Framebuffer 0 means the offscreen one when headless, so the frame is read even if the caller
    // has another target bound; that binding is put back below. The context must already be
    // current.
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Routes GL calls made through gl() to this context for the read, even if a recorder or
    // another driver is installed.
    GLApi* previous = setGL(&g);
    Image image = readFramebuffer(0, 0, impl_->width, impl_->height);
    setGL(previous);
    g.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return image;
}

const GLExtensions& GLContext::extensions() const { return impl_->extensions; }

std::string GLContext::renderer() const {
    const GLubyte* s = impl_->driver.GetString(GL_RENDERER);
    return s ? reinterpret_cast<const char*>(s) : "";
}

std::string GLContext::version() const {
    const GLubyte* s = impl_->driver.GetString(GL_VERSION);
    return s ? reinterpret_cast<const char*>(s) : "";
}

} // namespace gfx
