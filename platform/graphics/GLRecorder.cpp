/*
 * Stands in for a GL driver in memory: it notes the name of each entry point called, tracks the
 * objects and state that the calls create, and draws nothing. Object calls fill maps keyed by
 * name, bind calls choose what later calls act on, and each draw copies the state in force into a
 * Draw record. Tests then read the draws, uniforms, textures and buffers back through the query
 * methods. Invalid use that is detected is stored in error_ until GetError collects it. Entry
 * points without an override fall through to GLRecorderBase, which only notes the call and returns
 * zero.
 */
#include "platform/graphics/GLRecorder.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace gfx {
namespace {

template <class... A>
void ignoreArgs(const A&...) {}

template <class T>
T zeroOf() {
    if constexpr (!std::is_void_v<T>) return T{};
}

// Names the extensions that GLExtensions::complete() asks for, so code that checks for them takes
// its full path under the recorder.
constexpr const char* kExtensions =
    "GL_OES_vertex_array_object GL_OES_mapbuffer GL_OES_depth24 GL_OES_packed_depth_stencil "
    "GL_OES_element_index_uint GL_EXT_blend_minmax GL_OES_rgb8_rgba8";

} // namespace

// Defines the fallback for each function in the list. Output parameters are left unwritten here,
// so an entry point whose results callers read needs an override in GLRecorder.
#define GFX_GL_FN(ret, name, params, args)   \
    ret GLRecorderBase::name params {        \
        note(#name);                         \
        ignoreArgs args;                     \
        return zeroOf<ret>();                \
    }
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN

size_t GLRecorderBase::countOf(std::string_view name) const {
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), name));
}

GLRecorder::GLRecorder() = default;

void GLRecorder::clear() {
    // Only the history goes. Objects, bindings, render state, a pending error and an armed compile
    // failure survive, so a test can set up first and then record one frame.
    calls_.clear();
    draws_.clear();
}

const GLRecorder::Program* GLRecorder::program(GLuint name) const {
    auto it = programs_.find(name);
    return it == programs_.end() ? nullptr : &it->second;
}

GLRecorder::Program* GLRecorder::programAt(GLuint name) {
    auto it = programs_.find(name);
    return it == programs_.end() ? nullptr : &it->second;
}

std::vector<float> GLRecorder::uniform(GLuint programName, const std::string& name) const {
    // Goes from name to location to values, each of which may be missing: the name has a location
    // only after GetUniformLocation was called for it, and values only after a Uniform call. An
    // empty vector covers these cases and an unknown program.
    const Program* p = program(programName);
    if (!p) return {};
    auto loc = p->uniformLocations.find(name);
    if (loc == p->uniformLocations.end()) return {};
    auto v = p->uniforms.find(loc->second);
    return v == p->uniforms.end() ? std::vector<float>{} : v->second;
}

const std::string& GLRecorder::shaderSource(GLuint shader) const {
    // Returning a reference needs a string that outlives the call, so an unknown shader yields the
    // member emptyText_.
    auto it = shaders_.find(shader);
    return it == shaders_.end() ? emptyText_ : it->second;
}

const GLRecorder::Texture* GLRecorder::texture(GLuint name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : &it->second;
}

const std::vector<uint8_t>* GLRecorder::bufferData(GLuint name) const {
    auto it = buffers_.find(name);
    return it == buffers_.end() ? nullptr : &it->second;
}

GLuint GLRecorder::boundTexture(GLenum unit) const {
    auto it = boundTextures_.find(unit);
    return it == boundTextures_.end() ? 0 : it->second;
}

void GLRecorder::failNextCompile(std::string log) {
    // Arms one failure: the next CompileShader call uses it up, whichever shader it is for.
    failCompile_ = true;
    failLog_ = std::move(log);
}

GLuint* GLRecorder::bufferBinding(GLenum target) {
    if (target == GL_ARRAY_BUFFER) return &arrayBuffer_;
    // The element buffer binding belongs to the vertex array, so BindVertexArray switches it,
    // while the array buffer binding is shared by them all. Other targets give null, which callers
    // must check.
    if (target == GL_ELEMENT_ARRAY_BUFFER) return &currentVertexArray().elementBuffer;
    return nullptr;
}

// --- objects -------------------------------------------------------------

void GLRecorder::GenBuffers(GLsizei n, GLuint* out) {
    note("GenBuffers");
    for (GLsizei i = 0; i < n; ++i) {
        // One counter names objects of every kind, so a generated buffer name and a generated
        // texture name do not collide. If it stands at 7, two buffers get 7 and 8 and the next
        // texture 9.
        out[i] = nextName_++;
        buffers_[out[i]];
    }
}
void GLRecorder::DeleteBuffers(GLsizei n, const GLuint* names) {
    note("DeleteBuffers");
    for (GLsizei i = 0; i < n; ++i) {
        buffers_.erase(names[i]);
        // Clears the deleted name wherever it is bound, including in vertex arrays that are not
        // current, so later draws do not report it as their element buffer.
        if (arrayBuffer_ == names[i]) arrayBuffer_ = 0;
        for (auto& [name, vao] : vertexArrays_)
            if (vao.elementBuffer == names[i]) vao.elementBuffer = 0;
    }
}
void GLRecorder::BindBuffer(GLenum target, GLuint buffer) {
    note("BindBuffer");
    if (GLuint* b = bufferBinding(target)) {
        *b = buffer;
        // A name that GenBuffers never gave is accepted and gets an empty buffer; 0 unbinds and
        // creates nothing.
        if (buffer) buffers_[buffer];
    } else {
        error_ = GL_INVALID_ENUM;
    }
}
void GLRecorder::BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum) {
    note("BufferData");
    GLuint* b = bufferBinding(target);
    if (!b) {
        error_ = GL_INVALID_ENUM;
        return;
    }
    if (size < 0) {
        error_ = GL_INVALID_VALUE;
        return;
    }
    if (!*b) {
        error_ = GL_INVALID_OPERATION;
        return;
    }
    auto& bytes = buffers_[*b];
    // The old contents are replaced, and null data leaves the new bytes at zero: a size of 12
    // without data gives 12 zero bytes. Pointers from an earlier MapBuffer may become invalid.
    bytes.assign(static_cast<size_t>(size), 0);
    if (data && size) std::memcpy(bytes.data(), data, static_cast<size_t>(size));
}
void GLRecorder::BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    note("BufferSubData");
    GLuint* b = bufferBinding(target);
    if (!b) {
        error_ = GL_INVALID_ENUM;
        return;
    }
    if (!*b) {
        error_ = GL_INVALID_OPERATION;
        return;
    }
    auto& bytes = buffers_[*b];
    // The write must fit the existing storage, as this call does not grow it. With 12 bytes,
    // offset 8 and size 8 end at 16, so the call sets GL_INVALID_VALUE and writes nothing.
    if (offset < 0 || size < 0 || static_cast<size_t>(offset + size) > bytes.size()) {
        error_ = GL_INVALID_VALUE;
        return;
    }
    if (data && size) std::memcpy(bytes.data() + offset, data, static_cast<size_t>(size));
}
void GLRecorder::GetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
    note("GetBufferParameteriv");
    GLuint* b = bufferBinding(target);
    if (pname == GL_BUFFER_SIZE && b && *b) *params = static_cast<GLint>(buffers_[*b].size());
    else *params = 0;
}
void* GLRecorder::MapBuffer(GLenum target, GLenum) {
    note("MapBuffer");
    GLuint* b = bufferBinding(target);
    if (!b || !*b) {
        error_ = GL_INVALID_OPERATION;
        return nullptr;
    }
    // Hands out the stored bytes themselves, so writes show in bufferData at once and UnmapBuffer
    // has nothing to copy. An empty buffer maps to null without an error.
    auto& bytes = buffers_[*b];
    return bytes.empty() ? nullptr : bytes.data();
}
GLboolean GLRecorder::UnmapBuffer(GLenum) {
    note("UnmapBuffer");
    return GL_TRUE;
}
GLboolean GLRecorder::IsBuffer(GLuint buffer) {
    note("IsBuffer");
    return buffers_.count(buffer) ? GL_TRUE : GL_FALSE;
}

void GLRecorder::GenVertexArrays(GLsizei n, GLuint* out) {
    note("GenVertexArrays");
    for (GLsizei i = 0; i < n; ++i) vertexArrays_[out[i] = nextName_++];
}
void GLRecorder::DeleteVertexArrays(GLsizei n, const GLuint* names) {
    note("DeleteVertexArrays");
    for (GLsizei i = 0; i < n; ++i) {
        // Name 0 is the default vertex array, which GL does not allow to be deleted. Deleting the
        // bound array below falls back to it.
        if (names[i] == 0) continue;
        vertexArrays_.erase(names[i]);
        if (vertexArray_ == names[i]) vertexArray_ = 0;
    }
}
void GLRecorder::BindVertexArray(GLuint array) {
    note("BindVertexArray");
    // Unlike buffers and textures, vertex arrays are not created by binding: an unknown name sets
    // an error and the old binding stays.
    if (!vertexArrays_.count(array)) {
        error_ = GL_INVALID_OPERATION;
        return;
    }
    vertexArray_ = array;
}

void GLRecorder::GenTextures(GLsizei n, GLuint* out) {
    note("GenTextures");
    for (GLsizei i = 0; i < n; ++i) textures_[out[i] = nextName_++];
}
void GLRecorder::DeleteTextures(GLsizei n, const GLuint* names) {
    note("DeleteTextures");
    for (GLsizei i = 0; i < n; ++i) {
        textures_.erase(names[i]);
        for (auto& [unit, bound] : boundTextures_)
            if (bound == names[i]) bound = 0;
    }
}
void GLRecorder::ActiveTexture(GLenum unit) {
    note("ActiveTexture");
    activeUnit_ = unit;
}
void GLRecorder::BindTexture(GLenum, GLuint name) {
    note("BindTexture");
    // The target is ignored: a unit holds one binding, which the texture calls below look up
    // through activeUnit_.
    boundTextures_[activeUnit_] = name;
    if (name) textures_[name];
}
void GLRecorder::TexImage2D(GLenum, GLint level, GLint, GLsizei width, GLsizei height, GLint, GLenum format,
                            GLenum type, const void*) {
    note("TexImage2D");
    GLuint name = boundTexture(activeUnit_);
    if (!name) {
        error_ = GL_INVALID_OPERATION;
        return;
    }
    Texture& t = textures_[name];
    // Only level 0 sets the texture's size and format, while every level counts as an upload. A
    // 64x64 image followed by its 32x32 level leaves width 64 and adds 2 to uploads. The pixels
    // are not kept.
    if (level == 0) {
        t.width = width;
        t.height = height;
        t.format = format;
        t.type = type;
    }
    ++t.uploads;
}
void GLRecorder::TexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {
    note("TexSubImage2D");
    GLuint name = boundTexture(activeUnit_);
    if (name) ++textures_[name].uploads;
}
void GLRecorder::TexParameteri(GLenum, GLenum pname, GLint param) {
    note("TexParameteri");
    GLuint name = boundTexture(activeUnit_);
    if (name) textures_[name].parameters[pname] = param;
}
void GLRecorder::GetTexParameteriv(GLenum, GLenum pname, GLint* params) {
    note("GetTexParameteriv");
    *params = 0;
    // A parameter that was never set reads as 0, not as GL's default for it.
    if (const Texture* t = texture(boundTexture(activeUnit_))) {
        auto it = t->parameters.find(pname);
        if (it != t->parameters.end()) *params = it->second;
    }
}
GLboolean GLRecorder::IsTexture(GLuint name) {
    note("IsTexture");
    return textures_.count(name) ? GL_TRUE : GL_FALSE;
}

void GLRecorder::GenFramebuffers(GLsizei n, GLuint* out) {
    note("GenFramebuffers");
    for (GLsizei i = 0; i < n; ++i) framebuffers_.insert(out[i] = nextName_++);
}
void GLRecorder::DeleteFramebuffers(GLsizei n, const GLuint* names) {
    note("DeleteFramebuffers");
    for (GLsizei i = 0; i < n; ++i) {
        framebuffers_.erase(names[i]);
        if (framebuffer_ == names[i]) framebuffer_ = 0;
    }
}
void GLRecorder::BindFramebuffer(GLenum, GLuint name) {
    note("BindFramebuffer");
    framebuffer_ = name;
}
GLenum GLRecorder::CheckFramebufferStatus(GLenum) {
    note("CheckFramebufferStatus");
    // Attachments are not checked, so code that builds a framebuffer takes its success path.
    return GL_FRAMEBUFFER_COMPLETE;
}
void GLRecorder::GenRenderbuffers(GLsizei n, GLuint* out) {
    note("GenRenderbuffers");
    for (GLsizei i = 0; i < n; ++i) renderbuffers_.insert(out[i] = nextName_++);
}
void GLRecorder::DeleteRenderbuffers(GLsizei n, const GLuint* names) {
    note("DeleteRenderbuffers");
    for (GLsizei i = 0; i < n; ++i) {
        renderbuffers_.erase(names[i]);
        if (renderbuffer_ == names[i]) renderbuffer_ = 0;
    }
}
void GLRecorder::BindRenderbuffer(GLenum, GLuint name) {
    note("BindRenderbuffer");
    renderbuffer_ = name;
}

// --- shaders and programs ------------------------------------------------

GLuint GLRecorder::CreateShader(GLenum) {
    note("CreateShader");
    GLuint name = nextName_++;
    shaders_[name];
    return name;
}
void GLRecorder::DeleteShader(GLuint shader) {
    note("DeleteShader");
    shaders_.erase(shader);
    // LinkProgram looks in this set, so a program that lists the shader can no longer link once it
    // is deleted; a program already linked keeps its flag.
    compiledShaders_.erase(shader);
    shaderLogs_.erase(shader);
}
void GLRecorder::ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    note("ShaderSource");
    std::string source;
    // Joins the pieces, where a missing lengths array or a negative length means a null-terminated
    // string. Pieces "ab" and "cdef" with lengths -1 and 2 give "abcd".
    for (GLsizei i = 0; i < count; ++i) {
        if (!strings[i]) continue;
        if (lengths && lengths[i] >= 0) source.append(strings[i], static_cast<size_t>(lengths[i]));
        else source.append(strings[i]);
    }
    shaders_[shader] = std::move(source);
}
void GLRecorder::CompileShader(GLuint shader) {
    note("CompileShader");
    // The source is not looked at: a compile succeeds unless failNextCompile armed a failure.
    // Success also removes the log of an earlier failure.
    if (failCompile_) {
        failCompile_ = false;
        compiledShaders_.erase(shader);
        shaderLogs_[shader] = failLog_;
    } else {
        compiledShaders_.insert(shader);
        shaderLogs_.erase(shader);
    }
}
void GLRecorder::GetShaderiv(GLuint shader, GLenum pname, GLint* params) {
    note("GetShaderiv");
    switch (pname) {
    case GL_COMPILE_STATUS: *params = compiledShaders_.count(shader) ? GL_TRUE : GL_FALSE; break;
    // The length includes the terminating null, so a log reading "bad" gives 4; a shader without a
    // log gives 0.
    case GL_INFO_LOG_LENGTH: {
        auto it = shaderLogs_.find(shader);
        *params = it == shaderLogs_.end() ? 0 : static_cast<GLint>(it->second.size() + 1);
        break;
    }
    case GL_SHADER_SOURCE_LENGTH: *params = static_cast<GLint>(shaderSource(shader).size() + 1); break;
    default: *params = 0;
    }
}
void GLRecorder::GetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    note("GetShaderInfoLog");
    auto it = shaderLogs_.find(shader);
    std::string log = it == shaderLogs_.end() ? std::string() : it->second;
    // One byte is kept for the terminator, and length reports the characters without it. A 4-byte
    // buffer and the log "syntax" give "syn" and a length of 3.
    GLsizei n = bufSize > 0 ? std::min<GLsizei>(bufSize - 1, static_cast<GLsizei>(log.size())) : 0;
    if (infoLog && bufSize > 0) {
        std::memcpy(infoLog, log.data(), static_cast<size_t>(n));
        infoLog[n] = 0;
    }
    if (length) *length = n;
}
GLuint GLRecorder::CreateProgram() {
    note("CreateProgram");
    GLuint name = nextName_++;
    programs_[name];
    return name;
}
void GLRecorder::DeleteProgram(GLuint name) {
    note("DeleteProgram");
    programs_.erase(name);
}
GLboolean GLRecorder::IsProgram(GLuint name) {
    note("IsProgram");
    return programs_.count(name) ? GL_TRUE : GL_FALSE;
}
void GLRecorder::AttachShader(GLuint programName, GLuint shader) {
    note("AttachShader");
    if (Program* p = programAt(programName)) p->shaders.push_back(shader);
    else error_ = GL_INVALID_VALUE;
}
void GLRecorder::BindAttribLocation(GLuint programName, GLuint index, const GLchar* name) {
    note("BindAttribLocation");
    if (Program* p = programAt(programName)) p->attributeBindings[name] = index;
    else error_ = GL_INVALID_VALUE;
}
void GLRecorder::LinkProgram(GLuint programName) {
    note("LinkProgram");
    Program* p = programAt(programName);
    if (!p) {
        error_ = GL_INVALID_VALUE;
        return;
    }
    // all_of is true for an empty list, so the emptiness test is what stops a program without
    // shaders from linking. One uncompiled shader among several leaves linked false.
    p->linked = !p->shaders.empty() && std::all_of(p->shaders.begin(), p->shaders.end(),
                                                   [&](GLuint s) { return compiledShaders_.count(s) != 0; });
}
void GLRecorder::GetProgramiv(GLuint programName, GLenum pname, GLint* params) {
    note("GetProgramiv");
    const Program* p = program(programName);
    switch (pname) {
    case GL_LINK_STATUS: *params = p && p->linked ? GL_TRUE : GL_FALSE; break;
    case GL_VALIDATE_STATUS: *params = p && p->linked ? GL_TRUE : GL_FALSE; break;
    case GL_ATTACHED_SHADERS: *params = p ? static_cast<GLint>(p->shaders.size()) : 0; break;
    default: *params = 0;
    }
}
void GLRecorder::GetProgramInfoLog(GLuint, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    note("GetProgramInfoLog");
    if (infoLog && bufSize > 0) infoLog[0] = 0;
    if (length) *length = 0;
}
GLint GLRecorder::GetAttribLocation(GLuint programName, const GLchar* name) {
    note("GetAttribLocation");
    const Program* p = program(programName);
    if (!p) return -1;
    // Answers from BindAttribLocation alone, as the shader source is not parsed. An attribute that
    // was never bound by name gives -1, whether or not the program is linked.
    auto it = p->attributeBindings.find(name);
    return it == p->attributeBindings.end() ? -1 : static_cast<GLint>(it->second);
}
GLint GLRecorder::GetUniformLocation(GLuint programName, const GLchar* name) {
    note("GetUniformLocation");
    Program* p = programAt(programName);
    if (!p || !p->linked) return -1;
    // Locations are handed out in the order names are first asked for: 0, then 1, and so on.
    // emplace keeps an existing entry, so asking again returns the same number. Any name gets one,
    // even if no shader declares it.
    auto [it, inserted] = p->uniformLocations.emplace(name, static_cast<GLint>(p->uniformLocations.size()));
    return it->second;
}
void GLRecorder::UseProgram(GLuint name) {
    note("UseProgram");
    program_ = name;
}

void GLRecorder::setUniform(GLint location, const float* v, size_t n) {
    if (location < 0) return; // -1 is silently ignored, as GL does
    // Values go to the program in use, so the same location in another program is untouched. The
    // new list replaces the old one whole, and its length tells how many floats were passed.
    Program* p = programAt(program_);
    if (!p) {
        error_ = GL_INVALID_OPERATION;
        return;
    }
    p->uniforms[location].assign(v, v + n);
}
void GLRecorder::Uniform1f(GLint l, GLfloat a) {
    note("Uniform1f");
    setUniform(l, &a, 1);
}
void GLRecorder::Uniform2f(GLint l, GLfloat a, GLfloat b) {
    note("Uniform2f");
    float v[] = {a, b};
    setUniform(l, v, 2);
}
void GLRecorder::Uniform3f(GLint l, GLfloat a, GLfloat b, GLfloat c) {
    note("Uniform3f");
    float v[] = {a, b, c};
    setUniform(l, v, 3);
}
void GLRecorder::Uniform4f(GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
    note("Uniform4f");
    float v[] = {a, b, c, d};
    setUniform(l, v, 4);
}
void GLRecorder::Uniform1i(GLint l, GLint a) {
    note("Uniform1i");
    // Integers are kept as floats so that uniform() has one result type; a sampler set to 3 reads
    // back as 3.0.
    float v = static_cast<float>(a);
    setUniform(l, &v, 1);
}
void GLRecorder::Uniform2i(GLint l, GLint a, GLint b) {
    note("Uniform2i");
    float v[] = {static_cast<float>(a), static_cast<float>(b)};
    setUniform(l, v, 2);
}
void GLRecorder::Uniform1fv(GLint l, GLsizei n, const GLfloat* v) {
    note("Uniform1fv");
    setUniform(l, v, static_cast<size_t>(n));
}
void GLRecorder::Uniform2fv(GLint l, GLsizei n, const GLfloat* v) {
    note("Uniform2fv");
    // n counts vectors, not floats: 3 elements here store 6 floats under the one location.
    setUniform(l, v, static_cast<size_t>(n) * 2);
}
void GLRecorder::Uniform3fv(GLint l, GLsizei n, const GLfloat* v) {
    note("Uniform3fv");
    setUniform(l, v, static_cast<size_t>(n) * 3);
}
void GLRecorder::Uniform4fv(GLint l, GLsizei n, const GLfloat* v) {
    note("Uniform4fv");
    setUniform(l, v, static_cast<size_t>(n) * 4);
}
void GLRecorder::Uniform1iv(GLint l, GLsizei n, const GLint* v) {
    note("Uniform1iv");
    std::vector<float> f(v, v + n);
    setUniform(l, f.data(), f.size());
}
void GLRecorder::UniformMatrix2fv(GLint l, GLsizei n, GLboolean, const GLfloat* v) {
    note("UniformMatrix2fv");
    setUniform(l, v, static_cast<size_t>(n) * 4);
}
void GLRecorder::UniformMatrix3fv(GLint l, GLsizei n, GLboolean, const GLfloat* v) {
    note("UniformMatrix3fv");
    setUniform(l, v, static_cast<size_t>(n) * 9);
}
void GLRecorder::UniformMatrix4fv(GLint l, GLsizei n, GLboolean, const GLfloat* v) {
    note("UniformMatrix4fv");
    // A 4x4 matrix is 16 floats, so two matrices store 32. The transpose flag is ignored and the
    // values stay in the order given.
    setUniform(l, v, static_cast<size_t>(n) * 16);
}

const GLRecorder::VertexArray* GLRecorder::vertexArray(GLuint name) const {
    auto it = vertexArrays_.find(name);
    return it == vertexArrays_.end() ? nullptr : &it->second;
}

void GLRecorder::VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                     const void* pointer) {
    note("VertexAttribPointer");
    Attribute a;
    a.size = size;
    a.type = type;
    a.normalized = normalized != GL_FALSE;
    a.stride = stride;
    a.offset = reinterpret_cast<uintptr_t>(pointer);
    // The attribute takes the array buffer bound at this moment, so a later BindBuffer does not
    // change it. The pointer argument is kept as a byte offset into that buffer.
    a.buffer = arrayBuffer_;
    currentVertexArray().attributes[index] = a;
}

// --- state ---------------------------------------------------------------

void GLRecorder::Enable(GLenum cap) {
    note("Enable");
    caps_.insert(cap);
}
void GLRecorder::Disable(GLenum cap) {
    note("Disable");
    caps_.erase(cap);
}
GLboolean GLRecorder::IsEnabled(GLenum cap) {
    note("IsEnabled");
    return caps_.count(cap) ? GL_TRUE : GL_FALSE;
}
void GLRecorder::EnableVertexAttribArray(GLuint index) {
    note("EnableVertexAttribArray");
    // Stored in the bound vertex array, so each array keeps its own set of enabled attributes.
    currentVertexArray().enabled.insert(index);
}
void GLRecorder::DisableVertexAttribArray(GLuint index) {
    note("DisableVertexAttribArray");
    currentVertexArray().enabled.erase(index);
}
void GLRecorder::BlendFunc(GLenum s, GLenum d) {
    note("BlendFunc");
    // The short form fills both the colour and alpha fields, so a Draw reports four factors
    // whichever call set them.
    blendSrcRGB_ = blendSrcAlpha_ = s;
    blendDstRGB_ = blendDstAlpha_ = d;
}
void GLRecorder::BlendFuncSeparate(GLenum sr, GLenum dr, GLenum sa, GLenum da) {
    note("BlendFuncSeparate");
    blendSrcRGB_ = sr;
    blendDstRGB_ = dr;
    blendSrcAlpha_ = sa;
    blendDstAlpha_ = da;
}
void GLRecorder::BlendEquation(GLenum mode) {
    note("BlendEquation");
    blendEqRGB_ = blendEqAlpha_ = mode;
}
void GLRecorder::BlendEquationSeparate(GLenum rgb, GLenum alpha) {
    note("BlendEquationSeparate");
    blendEqRGB_ = rgb;
    blendEqAlpha_ = alpha;
}
void GLRecorder::Scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    note("Scissor");
    scissor_ = {x, y, w, h};
}
void GLRecorder::Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    note("Viewport");
    viewport_ = {x, y, w, h};
}
void GLRecorder::ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    note("ClearColor");
    clearColor_ = {r, g, b, a};
}
void GLRecorder::DepthMask(GLboolean flag) {
    note("DepthMask");
    depthMask_ = flag != GL_FALSE;
}
void GLRecorder::PixelStorei(GLenum pname, GLint param) {
    note("PixelStorei");
    if (pname == GL_PACK_ALIGNMENT) packAlignment_ = param;
    if (pname == GL_UNPACK_ALIGNMENT) unpackAlignment_ = param;
}

// --- drawing -------------------------------------------------------------

void GLRecorder::recordDraw(GLenum mode, GLsizei count, GLint first, GLenum indexType, const void* indices) {
    // Copies the state rather than pointing at it, so changes after the draw do not alter the
    // record. Nothing is validated, so a draw with a zero count is recorded too.
    Draw d;
    d.mode = mode;
    d.count = count;
    d.first = first;
    d.indexType = indexType;
    d.indexOffset = reinterpret_cast<uintptr_t>(indices);
    d.program = program_;
    // Only unit 0's texture is recorded, whichever unit is active.
    d.texture = boundTexture(GL_TEXTURE0);
    d.vertexArray = vertexArray_;
    d.arrayBuffer = arrayBuffer_;
    d.elementBuffer = currentVertexArray().elementBuffer;
    d.framebuffer = framebuffer_;
    d.blend = enabled(GL_BLEND);
    d.blendSrcRGB = blendSrcRGB_;
    d.blendDstRGB = blendDstRGB_;
    d.blendSrcAlpha = blendSrcAlpha_;
    d.blendDstAlpha = blendDstAlpha_;
    d.blendEquationRGB = blendEqRGB_;
    d.blendEquationAlpha = blendEqAlpha_;
    d.scissorTest = enabled(GL_SCISSOR_TEST);
    d.scissor = scissor_;
    d.depthTest = enabled(GL_DEPTH_TEST);
    d.stencilTest = enabled(GL_STENCIL_TEST);
    d.cullFace = enabled(GL_CULL_FACE);
    const VertexArray& vao = currentVertexArray();
    d.enabledAttributes = vao.enabled;
    // Only enabled attributes are copied. One that is enabled but never got a pointer shows in
    // enabledAttributes and not in attributes.
    for (GLuint index : vao.enabled) {
        auto it = vao.attributes.find(index);
        if (it != vao.attributes.end()) d.attributes[index] = it->second;
    }
    draws_.push_back(std::move(d));
}
void GLRecorder::DrawArrays(GLenum mode, GLint first, GLsizei count) {
    note("DrawArrays");
    // An index type of 0 marks a draw without indices; DrawElements in turn passes 0 as first.
    recordDraw(mode, count, first, 0, nullptr);
}
void GLRecorder::DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    note("DrawElements");
    recordDraw(mode, count, 0, type, indices);
}
void GLRecorder::ReadPixels(GLint, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    note("ReadPixels");
    // Nothing is drawn, so the frame holds the last clear colour.
    if (format != GL_RGBA || type != GL_UNSIGNED_BYTE || !pixels || width <= 0 || height <= 0) return;
    // Clamps each channel and rounds it to the nearest byte: 0.5 becomes 127.5, and adding 0.5
    // gives 128.
    uint8_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<uint8_t>(std::clamp(clearColor_[static_cast<size_t>(i)], 0.0f, 1.0f) * 255.0f + 0.5f);
    auto* out = static_cast<uint8_t*>(pixels);
    size_t row = static_cast<size_t>(width) * 4;
    // Rounds the row up to GL_PACK_ALIGNMENT, as GL lays rows out. With width 3 and alignment 8,
    // 12 bytes become (12 + 7) / 8 * 8 = 16. The padding bytes are not written.
    size_t stride = (row + static_cast<size_t>(packAlignment_) - 1) / static_cast<size_t>(packAlignment_) *
                    static_cast<size_t>(packAlignment_);
    for (GLsizei y = 0; y < height; ++y)
        for (GLsizei x = 0; x < width; ++x)
            std::memcpy(out + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, c, 4);
}

// --- queries -------------------------------------------------------------

GLenum GLRecorder::GetError() {
    note("GetError");
    // Holds one error only: a later one overwrites it until this call returns it and resets to
    // GL_NO_ERROR.
    GLenum e = error_;
    error_ = GL_NO_ERROR;
    return e;
}
void GLRecorder::GetIntegerv(GLenum pname, GLint* data) {
    note("GetIntegerv");
    // data needs room for 4 values for the viewport and scissor box and 2 for the viewport limits.
    // A name outside the list reads 0 without an error.
    switch (pname) {
    case GL_CURRENT_PROGRAM: data[0] = static_cast<GLint>(program_); break;
    case GL_VIEWPORT: std::copy(viewport_.begin(), viewport_.end(), data); break;
    case GL_SCISSOR_BOX: std::copy(scissor_.begin(), scissor_.end(), data); break;
    case GL_FRAMEBUFFER_BINDING: data[0] = static_cast<GLint>(framebuffer_); break;
    case GL_RENDERBUFFER_BINDING: data[0] = static_cast<GLint>(renderbuffer_); break;
    case GL_TEXTURE_BINDING_2D: data[0] = static_cast<GLint>(boundTexture(activeUnit_)); break;
    case GL_ACTIVE_TEXTURE: data[0] = static_cast<GLint>(activeUnit_); break;
    case GL_ARRAY_BUFFER_BINDING: data[0] = static_cast<GLint>(arrayBuffer_); break;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING: data[0] = static_cast<GLint>(currentVertexArray().elementBuffer); break;
    case GL_VERTEX_ARRAY_BINDING_OES: data[0] = static_cast<GLint>(vertexArray_); break;
    case GL_BLEND_SRC_RGB: data[0] = static_cast<GLint>(blendSrcRGB_); break;
    case GL_BLEND_DST_RGB: data[0] = static_cast<GLint>(blendDstRGB_); break;
    case GL_BLEND_SRC_ALPHA: data[0] = static_cast<GLint>(blendSrcAlpha_); break;
    case GL_BLEND_DST_ALPHA: data[0] = static_cast<GLint>(blendDstAlpha_); break;
    case GL_BLEND_EQUATION_RGB: data[0] = static_cast<GLint>(blendEqRGB_); break;
    case GL_BLEND_EQUATION_ALPHA: data[0] = static_cast<GLint>(blendEqAlpha_); break;
    case GL_PACK_ALIGNMENT: data[0] = packAlignment_; break;
    case GL_UNPACK_ALIGNMENT: data[0] = unpackAlignment_; break;
    case GL_MAX_TEXTURE_SIZE: data[0] = 4096; break;
    case GL_MAX_RENDERBUFFER_SIZE: data[0] = 4096; break;
    case GL_MAX_VIEWPORT_DIMS: data[0] = data[1] = 4096; break;
    case GL_MAX_VERTEX_ATTRIBS: data[0] = 16; break;
    case GL_MAX_TEXTURE_IMAGE_UNITS: data[0] = 8; break;
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS: data[0] = 16; break;
    case GL_MAX_VERTEX_UNIFORM_VECTORS: data[0] = 256; break;
    case GL_MAX_FRAGMENT_UNIFORM_VECTORS: data[0] = 256; break;
    case GL_RED_BITS: case GL_GREEN_BITS: case GL_BLUE_BITS: case GL_ALPHA_BITS: data[0] = 8; break;
    case GL_DEPTH_BITS: data[0] = 24; break;
    case GL_STENCIL_BITS: data[0] = 8; break;
    default: data[0] = 0;
    }
}
void GLRecorder::GetFloatv(GLenum pname, GLfloat* data) {
    note("GetFloatv");
    if (pname == GL_COLOR_CLEAR_VALUE) {
        std::copy(clearColor_.begin(), clearColor_.end(), data);
        return;
    }
    // Four slots are needed because GetIntegerv may write four, as for GL_VIEWPORT, though only
    // the first is passed on.
    GLint v[4] = {0, 0, 0, 0};
    GetIntegerv(pname, v);
    // Drops the entry that the inner GetIntegerv noted, so the list shows just GetFloatv.
    calls_.pop_back();
    data[0] = static_cast<GLfloat>(v[0]);
}
void GLRecorder::GetBooleanv(GLenum pname, GLboolean* data) {
    note("GetBooleanv");
    if (pname == GL_DEPTH_WRITEMASK) {
        data[0] = depthMask_ ? GL_TRUE : GL_FALSE;
        return;
    }
    data[0] = enabled(pname) ? GL_TRUE : GL_FALSE;
}
const GLubyte* GLRecorder::GetString(GLenum name) {
    note("GetString");
    // The returned texts are literals, valid for the whole run; an unknown name gives null as well
    // as an error.
    const char* s = "";
    switch (name) {
    case GL_VENDOR: s = "xr"; break;
    case GL_RENDERER: s = "GL call recorder"; break;
    case GL_VERSION: s = "OpenGL ES 2.0 recorder"; break;
    case GL_SHADING_LANGUAGE_VERSION: s = "OpenGL ES GLSL ES 1.00"; break;
    case GL_EXTENSIONS: s = kExtensions; break;
    default: error_ = GL_INVALID_ENUM; return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(s);
}

} // namespace gfx
