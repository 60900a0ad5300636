/*
 * Stands in for a GL driver in two layers. The base class overrides each function of the shared
 * list and keeps a log of call names; the derived class overrides again the functions whose
 * effects or answers matter, and keeps GL state in maps keyed by object name. State calls change
 * the current bindings, and a draw call copies much of that state into a Draw, so later changes
 * leave earlier records alone. Uniforms are not copied: only the last value per program is kept,
 * so a test that wants the value at one draw must read it before the next is set.
 */
#pragma once
// A GLApi that draws nothing and remembers what it was asked to do, for tests
// that check what was drawn rather than pixels: the programs used, blend and
// scissor state at each draw, the number of draws, uniforms set, textures and
// buffers made. It keeps enough state to answer gets the way a driver would
// (bindings, enabled caps, blend factors, viewport, limits), hands out object
// names from 1 upwards, reports every shader as compiled and every program as
// linked, and maps buffers onto memory it keeps.
//
//     gfx::GLRecorder rec;
//     gfx::ScopedGL use(rec);
//     drawSomething();
//     EXPECT_EQ(rec.draws().size(), 1u);
//     EXPECT_TRUE(rec.draws()[0].blend);

#include "platform/graphics/GL.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

// Gives GLRecorder a full set of overrides to start from, so it need replace only those that have
// state to change or an answer to give.
class GLRecorderBase : public GLApi {
public:
// A function added to GLFunctions.inc is declared here without further work, and override makes
// the compiler reject an entry that matches no virtual function of GLApi.
#define GFX_GL_FN(ret, name, params, args) ret name params override;
#include "platform/graphics/GLFunctions.inc"
#undef GFX_GL_FN

    // Every call's name (without "gl") in order, since construction or clear().
    const std::vector<std::string>& calls() const { return calls_; }
    size_t countOf(std::string_view name) const;

protected:
    // Keeps the name exactly as given, so pass it without "gl", as in "DrawArrays". An override in
    // GLRecorder replaces the base's version, so it must log the call itself or the call will not
    // show up in calls().
    void note(const char* name) { calls_.emplace_back(name); }
    std::vector<std::string> calls_;
};

class GLRecorder : public GLRecorderBase {
public:
    // One vertex attribute's array, as VertexAttribPointer set it.
    struct Attribute {
        // The defaults are GL's own initial values: four floats, tightly packed. A stride of 0
        // means packed, not zero bytes apart, so these elements lie 16 bytes from each other.
        GLint size = 4;
        GLenum type = GL_FLOAT;
        bool normalized = false;
        GLsizei stride = 0;
        uintptr_t offset = 0; // the pointer argument: an offset when a buffer is bound
        // Kept per attribute because GL takes the buffer at that call: binding another one
        // afterwards does not move this attribute.
        GLuint buffer = 0;    // GL_ARRAY_BUFFER bound when it was set
    };
    // What a vertex-array object holds (object 0 is the default one).
    struct VertexArray {
        std::set<GLuint> enabled;
        std::map<GLuint, Attribute> attributes;
        // GL stores the index buffer binding in the vertex-array object, unlike the
        // GL_ARRAY_BUFFER binding, so it changes along with BindVertexArray.
        GLuint elementBuffer = 0;
    };

    // The state at the moment of one DrawArrays / DrawElements call.
    struct Draw {
        GLenum mode = 0;
        GLsizei count = 0;
        GLint first = 0;          // DrawArrays
        // Tells the two calls apart. When it is set, indexOffset is in bytes: with
        // GL_UNSIGNED_SHORT, an offset of 12 starts at the seventh index.
        GLenum indexType = 0;     // DrawElements (0 for DrawArrays)
        uintptr_t indexOffset = 0;
        GLuint program = 0;
        // Other units are not recorded with the draw; boundTexture() shows only what is bound when
        // it is asked.
        GLuint texture = 0;       // GL_TEXTURE_2D bound on unit 0
        GLuint vertexArray = 0;
        // The binding at the draw, which GL does not use to fetch vertices. To check where an
        // attribute's data came from, look at the buffer in its Attribute.
        GLuint arrayBuffer = 0;
        GLuint elementBuffer = 0;
        GLuint framebuffer = 0;
        bool blend = false;
        // Factors and equations matter only while blend is true. These defaults give source times
        // 1 plus destination times 0, a plain overwrite.
        GLenum blendSrcRGB = GL_ONE, blendDstRGB = GL_ZERO;
        GLenum blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
        GLenum blendEquationRGB = GL_FUNC_ADD, blendEquationAlpha = GL_FUNC_ADD;
        bool scissorTest = false;
        // As x, y, width and height. The box limits drawing only when scissorTest is true, so
        // check both.
        std::array<GLint, 4> scissor{};
        bool depthTest = false;
        bool stencilTest = false;
        bool cullFace = false;
        std::set<GLuint> enabledAttributes;
        std::map<GLuint, Attribute> attributes; // of the enabled attributes
    };

    // Finding a uniform by name takes two steps: uniformLocations gives its location, and that is
    // the key into uniforms. A name whose location was never looked up has no value to find.
    struct Program {
        std::vector<GLuint> shaders;
        std::map<std::string, GLuint> attributeBindings; // BindAttribLocation
        std::map<std::string, GLint> uniformLocations;   // handed out on lookup
        // Floats whatever the uniform's type, so integers are sure to be exact only up to 16777216
        // (2 to the 24th).
        std::map<GLint, std::vector<float>> uniforms;    // last value per location
        bool linked = false;
    };

    struct Texture {
        GLsizei width = 0, height = 0;
        GLenum format = 0, type = 0;
        std::map<GLenum, GLint> parameters;
        int uploads = 0; // TexImage2D + TexSubImage2D
    };

    GLRecorder();

    // Forgets the call log and the draws; the GL state stays.
    void clear();

    // Refers to the recorder's own vector: a later draw can move the elements and clear() drops
    // them, so copy a Draw that has to outlast either.
    const std::vector<Draw>& draws() const { return draws_; }
    size_t drawCount() const { return draws_.size(); }

    GLuint currentProgram() const { return program_; }
    // Points into a map, whose entries stay put when others are added, but the pointer goes stale
    // once that program's own entry is erased.
    const Program* program(GLuint name) const;
    // The last value set on the named uniform of a program (empty if none).
    std::vector<float> uniform(GLuint program, const std::string& name) const;
    const std::string& shaderSource(GLuint shader) const;
    const Texture* texture(GLuint name) const;
    const std::vector<uint8_t>* bufferData(GLuint name) const;
    // A set holds each capability once, so enabling twice does not call for disabling twice, just
    // as in GL.
    bool enabled(GLenum cap) const { return caps_.count(cap) != 0; }
    std::array<GLint, 4> viewport() const { return viewport_; }
    std::array<GLint, 4> scissorBox() const { return scissor_; }
    std::array<GLfloat, 4> clearColor() const { return clearColor_; }
    GLuint boundFramebuffer() const { return framebuffer_; }
    // The unit is the enum and not a bare index: pass GL_TEXTURE1, not 1, for the second unit.
    GLuint boundTexture(GLenum unit = GL_TEXTURE0) const;
    GLuint boundVertexArray() const { return vertexArray_; }
    // The state of a vertex-array object (null for an unknown name).
    const VertexArray* vertexArray(GLuint name) const;
    size_t liveTextures() const { return textures_.size(); }
    size_t liveBuffers() const { return buffers_.size(); }
    size_t livePrograms() const { return programs_.size(); }

    // Makes the next shader compile fail (with the given log), once.
    void failNextCompile(std::string log = "forced failure");
    // Makes GetError return this once.
    void raiseError(GLenum error) { error_ = error; }

// The parameter list comes in its own parentheses so that its commas do not split the macro's
// arguments. A function missing from the list below still works through GLRecorderBase, but cannot
// touch the state kept here.
#define GFX_REC(ret, name, params) ret name params override;
    GFX_REC(void, ActiveTexture, (GLenum texture))
    GFX_REC(void, AttachShader, (GLuint program, GLuint shader))
    GFX_REC(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name))
    GFX_REC(void, BindBuffer, (GLenum target, GLuint buffer))
    GFX_REC(void, BindFramebuffer, (GLenum target, GLuint framebuffer))
    GFX_REC(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer))
    GFX_REC(void, BindTexture, (GLenum target, GLuint texture))
    GFX_REC(void, BindVertexArray, (GLuint array))
    GFX_REC(void, BlendEquation, (GLenum mode))
    GFX_REC(void, BlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha))
    GFX_REC(void, BlendFunc, (GLenum sfactor, GLenum dfactor))
    GFX_REC(void, BlendFuncSeparate, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha))
    GFX_REC(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))
    GFX_REC(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))
    GFX_REC(GLenum, CheckFramebufferStatus, (GLenum target))
    GFX_REC(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))
    GFX_REC(void, CompileShader, (GLuint shader))
    GFX_REC(GLuint, CreateProgram, ())
    GFX_REC(GLuint, CreateShader, (GLenum type))
    GFX_REC(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))
    GFX_REC(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))
    GFX_REC(void, DeleteProgram, (GLuint program))
    GFX_REC(void, DeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))
    GFX_REC(void, DeleteShader, (GLuint shader))
    GFX_REC(void, DeleteTextures, (GLsizei n, const GLuint* textures))
    GFX_REC(void, DeleteVertexArrays, (GLsizei n, const GLuint* arrays))
    GFX_REC(void, DepthMask, (GLboolean flag))
    GFX_REC(void, Disable, (GLenum cap))
    GFX_REC(void, DisableVertexAttribArray, (GLuint index))
    GFX_REC(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))
    GFX_REC(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))
    GFX_REC(void, Enable, (GLenum cap))
    GFX_REC(void, EnableVertexAttribArray, (GLuint index))
    GFX_REC(void, GenBuffers, (GLsizei n, GLuint* buffers))
    GFX_REC(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers))
    GFX_REC(void, GenRenderbuffers, (GLsizei n, GLuint* renderbuffers))
    GFX_REC(void, GenTextures, (GLsizei n, GLuint* textures))
    GFX_REC(void, GenVertexArrays, (GLsizei n, GLuint* arrays))
    GFX_REC(GLint, GetAttribLocation, (GLuint program, const GLchar* name))
    GFX_REC(void, GetBooleanv, (GLenum pname, GLboolean* data))
    GFX_REC(void, GetBufferParameteriv, (GLenum target, GLenum pname, GLint* params))
    GFX_REC(GLenum, GetError, ())
    GFX_REC(void, GetFloatv, (GLenum pname, GLfloat* data))
    GFX_REC(void, GetIntegerv, (GLenum pname, GLint* data))
    GFX_REC(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog))
    GFX_REC(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params))
    GFX_REC(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog))
    GFX_REC(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params))
    GFX_REC(const GLubyte*, GetString, (GLenum name))
    GFX_REC(void, GetTexParameteriv, (GLenum target, GLenum pname, GLint* params))
    GFX_REC(GLint, GetUniformLocation, (GLuint program, const GLchar* name))
    GFX_REC(GLboolean, IsBuffer, (GLuint buffer))
    GFX_REC(GLboolean, IsEnabled, (GLenum cap))
    GFX_REC(GLboolean, IsProgram, (GLuint program))
    GFX_REC(GLboolean, IsTexture, (GLuint texture))
    GFX_REC(void, LinkProgram, (GLuint program))
    GFX_REC(void*, MapBuffer, (GLenum target, GLenum access))
    GFX_REC(void, PixelStorei, (GLenum pname, GLint param))
    GFX_REC(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))
    GFX_REC(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))
    GFX_REC(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))
    GFX_REC(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels))
    GFX_REC(void, TexParameteri, (GLenum target, GLenum pname, GLint param))
    GFX_REC(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels))
    GFX_REC(void, Uniform1f, (GLint location, GLfloat v0))
    GFX_REC(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1))
    GFX_REC(void, Uniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))
    GFX_REC(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))
    GFX_REC(void, Uniform1i, (GLint location, GLint v0))
    GFX_REC(void, Uniform2i, (GLint location, GLint v0, GLint v1))
    GFX_REC(void, Uniform1fv, (GLint location, GLsizei count, const GLfloat* value))
    GFX_REC(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* value))
    GFX_REC(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* value))
    GFX_REC(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value))
    GFX_REC(void, Uniform1iv, (GLint location, GLsizei count, const GLint* value))
    GFX_REC(void, UniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))
    GFX_REC(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))
    GFX_REC(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))
    GFX_REC(GLboolean, UnmapBuffer, (GLenum target))
    GFX_REC(void, UseProgram, (GLuint program))
    GFX_REC(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer))
    GFX_REC(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))
#undef GFX_REC

private:
    // Shared by both draw calls: first belongs to DrawArrays, indexType and indices to
    // DrawElements. With an element buffer bound, indices is a byte offset in pointer form, which
    // is why Draw keeps it as a number.
    void recordDraw(GLenum mode, GLsizei count, GLint first, GLenum indexType, const void* indices);
    // Takes no program because GL sets uniforms on the one in use, program_. Integer uniforms have
    // to be converted to float before they get here.
    void setUniform(GLint location, const float* v, size_t n);
    // Returns the slot itself, so one lookup serves both reading and binding. The slots live in
    // different places, arrayBuffer_ here and elementBuffer in the vertex array, so look it up
    // again after the bound vertex array changes.
    GLuint* bufferBinding(GLenum target);
    Program* programAt(GLuint name);

    // Starts at 1 because GL reserves 0 for "no object". It is the one name counter here, so tests
    // should not count on the first texture or buffer being 1.
    GLuint nextName_ = 1;
    std::vector<Draw> draws_;
    std::set<GLenum> caps_;
    std::map<GLuint, Program> programs_;
    std::map<GLuint, std::string> shaders_;
    std::set<GLuint> compiledShaders_;
    std::map<GLuint, Texture> textures_;
    // Resizing a vector can move its bytes, so a pointer to a buffer's contents should not be kept
    // across a new BufferData.
    std::map<GLuint, std::vector<uint8_t>> buffers_;
    std::set<GLuint> framebuffers_, renderbuffers_;
    // Object 0 exists from the start because it is bound before any BindVertexArray.
    std::map<GLuint, VertexArray> vertexArrays_{{0, VertexArray{}}};
    // The lookup adds an empty object if the bound name is missing, so there is always one to
    // return, but calling this can also create an entry.
    VertexArray& currentVertexArray() { return vertexArrays_[vertexArray_]; }
    // The key holds no target, so each unit has a single texture here.
    std::map<GLenum, GLuint> boundTextures_; // by unit
    GLenum activeUnit_ = GL_TEXTURE0;
    GLuint program_ = 0, arrayBuffer_ = 0, vertexArray_ = 0;
    // A single framebuffer slot, so separate read and draw bindings cannot be told apart.
    GLuint framebuffer_ = 0, renderbuffer_ = 0;
    GLenum blendSrcRGB_ = GL_ONE, blendDstRGB_ = GL_ZERO, blendSrcAlpha_ = GL_ONE, blendDstAlpha_ = GL_ZERO;
    GLenum blendEqRGB_ = GL_FUNC_ADD, blendEqAlpha_ = GL_FUNC_ADD;
    std::array<GLint, 4> viewport_{0, 0, 0, 0}, scissor_{0, 0, 0, 0};
    std::array<GLfloat, 4> clearColor_{0, 0, 0, 0};
    bool depthMask_ = true;
    // GL's initial value for both is 4. readFramebuffer() changes the pack one to 1 for its read
    // and then sets it back.
    GLint packAlignment_ = 4, unpackAlignment_ = 4;
    // Holds one error: a second raiseError() before GetError replaces the first.
    GLenum error_ = GL_NO_ERROR;
    bool failCompile_ = false;
    std::string failLog_;
    std::map<GLuint, std::string> shaderLogs_;
    // A string that outlives the call, which a lookup returning a reference, such as
    // shaderSource(), needs when it has no entry to refer to.
    std::string emptyText_;
};

} // namespace gfx
