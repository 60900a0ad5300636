/*
 * Builds GL programs from source text and keeps the engine's own ones in a map by key. The order
 * of steps is fixed: compile, bind attribute indices, link, then look up the uniforms; build()
 * runs it for the engine's programs. The uniform setters share one cache of values per location,
 * so a repeated value costs no GL call and a changed one first flushes the quads queued under the
 * old value. They write to whatever program is current, so use() has to come before them.
 */
#include "platform/foundation/Log.h"
#include "platform/scenegraph/ShaderProgram.h"

#include <cstring>

#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"

namespace sg {
namespace {

// The shader name stays in *shader even when compiling fails, so that the owner's destructor can
// delete it.
bool compile(GLuint* shader, GLenum type, std::string_view source, std::string* error) {
    auto& gl = gfx::gl();
    *shader = gl.CreateShader(type);
    const GLchar* src = source.data();
    // A string_view need not end in a zero byte, so the length goes along with the pointer.
    GLint len = static_cast<GLint>(source.size());
    gl.ShaderSource(*shader, 1, &src, &len);
    gl.CompileShader(*shader);
    GLint ok = 0;
    gl.GetShaderiv(*shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    GLint logLen = 0;
    gl.GetShaderiv(*shader, GL_INFO_LOG_LENGTH, &logLen);
    // At least one byte, so the buffer is usable even when the driver reports an empty log.
    std::string log(static_cast<size_t>(logLen > 0 ? logLen : 1), '\0');
    gl.GetShaderInfoLog(*shader, logLen, nullptr, log.data());
    if (error) *error = (type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log;
    // A driver without a compiler (the no-op API) answers 0 for every
    // query: nothing was compiled, but there is nothing to report either.
    return *shader == 0;
}

}  // namespace

ShaderProgram::~ShaderProgram() {
    glstate::flushBatch();  // the open batch may be drawn with this program
    // Non-zero only when link() never ran, for example after a compile error; link() deletes both
    // shaders and zeroes the fields.
    if (vertShader_) gfx::gl().DeleteShader(vertShader_);
    if (fragShader_) gfx::gl().DeleteShader(fragShader_);
    if (program_) glstate::deleteProgram(program_);
}

// On failure the objects made so far stay in the fields until the destructor frees them. A shader
// name of 0 comes from an API without a compiler and is not attached.
bool ShaderProgram::initWithSources(std::string_view vertex, std::string_view fragment, std::string* error) {
    program_ = gfx::gl().CreateProgram();
    if (!compile(&vertShader_, GL_VERTEX_SHADER, vertex, error)) return false;
    if (!compile(&fragShader_, GL_FRAGMENT_SHADER, fragment, error)) return false;
    if (vertShader_) gfx::gl().AttachShader(program_, vertShader_);
    if (fragShader_) gfx::gl().AttachShader(program_, fragShader_);
    return true;
}

// GL applies the binding at the next link, so this belongs between initWithSources() and link().
void ShaderProgram::addAttribute(const char* name, GLuint index) {
    gfx::gl().BindAttribLocation(program_, index, name);
}

bool ShaderProgram::link(std::string* error) {
    auto& gl = gfx::gl();
    gl.LinkProgram(program_);
    // GL only marks an attached shader for deletion and frees it once the program lets go of it,
    // so the linked program is unaffected. Zeroing the names keeps the destructor from deleting
    // them again.
    if (vertShader_) gl.DeleteShader(vertShader_);
    if (fragShader_) gl.DeleteShader(fragShader_);
    vertShader_ = fragShader_ = 0;
    GLint ok = 0;
    gl.GetProgramiv(program_, GL_LINK_STATUS, &ok);
    // Program 0 comes from the no-op API, where a status of 0 is no failure.
    if (!ok && program_) {
        GLint logLen = 0;
        gl.GetProgramiv(program_, GL_INFO_LOG_LENGTH, &logLen);
        std::string log(static_cast<size_t>(logLen > 0 ? logLen : 1), '\0');
        gl.GetProgramInfoLog(program_, logLen, nullptr, log.data());
        if (error) *error = "link: " + log;
        return false;
    }
    return true;
}

// Needs a linked program, as locations exist only after linking. use() comes before the sampler is
// set because glUniform writes to the current program. A program without u_texture gets location
// -1, and the set is skipped.
void ShaderProgram::updateUniforms() {
    mvpLocation_ = uniformLocation("u_MVPMatrix");
    textureLocation_ = uniformLocation("u_texture");
    use();
    setUniform1i(textureLocation_, 0);
}

void ShaderProgram::use() { glstate::useProgram(program_); }

GLint ShaderProgram::uniformLocation(const char* name) const {
    return program_ ? gfx::gl().GetUniformLocation(program_, name) : -1;
}

void ShaderProgram::setUniformsForBuiltins() {
    Mat4 mvp = matrix::modelViewProjection();
    setUniformMatrix4fv(mvpLocation_, mvp.m);
}

// True when the location already holds exactly these n floats. Otherwise it records them and
// returns false, and the caller must then upload them, or cache and program disagree. A new slot
// is empty, so its size differs and even a first value of 0 is uploaded. The comparison is
// bitwise: 0.0 and -0.0 count as different.
bool ShaderProgram::cached(GLint location, const float* v, size_t n) {
    auto& slot = uniformCache_[location];
    if (slot.size() == n && std::memcmp(slot.data(), v, n * sizeof(float)) == 0) return true;
    // Has to happen before the caller's upload, while the program still holds the value the queued
    // quads were meant for.
    glstate::flushBatch();
    // The transform is no state of its own: batched quads carry it in their vertices.
    if (location != mvpLocation_) glstate::noteStateChange();
    slot.assign(v, v + n);
    return false;
}

void ShaderProgram::setUniform1i(GLint loc, GLint v) {
    if (loc < 0) return;
    // The integer's bits, not its value, go into the float cache: 1 is stored as the bit pattern
    // 1, which differs from 1.0f. Equal integers therefore still compare equal.
    float f;
    std::memcpy(&f, &v, sizeof f);
    if (!cached(loc, &f, 1)) gfx::gl().Uniform1i(loc, v);
}
void ShaderProgram::setUniform1f(GLint loc, GLfloat v) {
    if (loc >= 0 && !cached(loc, &v, 1)) gfx::gl().Uniform1f(loc, v);
}
void ShaderProgram::setUniform2f(GLint loc, GLfloat a, GLfloat b) {
    float v[2] = {a, b};
    if (loc >= 0 && !cached(loc, v, 2)) gfx::gl().Uniform2f(loc, a, b);
}
void ShaderProgram::setUniform3f(GLint loc, GLfloat a, GLfloat b, GLfloat c) {
    float v[3] = {a, b, c};
    if (loc >= 0 && !cached(loc, v, 3)) gfx::gl().Uniform3f(loc, a, b, c);
}
void ShaderProgram::setUniform4f(GLint loc, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
    float v[4] = {a, b, c, d};
    if (loc >= 0 && !cached(loc, v, 4)) gfx::gl().Uniform4f(loc, a, b, c, d);
}
void ShaderProgram::setUniformMatrix4fv(GLint loc, const GLfloat* m, GLsizei count) {
    // The whole array is compared: two matrices are 32 floats, so a call with another count never
    // matches the stored value.
    if (loc >= 0 && !cached(loc, m, 16 * static_cast<size_t>(count)))
        gfx::gl().UniformMatrix4fv(loc, count, GL_FALSE, m);
}

// The size selects how many floats of v are read; a size outside 1 to 4 sets nothing.
void ShaderProgram::setUniform(const UniformValue& u) {
    switch (u.size) {
    case 1: setUniform1f(u.location, u.v[0]); break;
    case 2: setUniform2f(u.location, u.v[0], u.v[1]); break;
    case 3: setUniform3f(u.location, u.v[0], u.v[1], u.v[2]); break;
    case 4: setUniform4f(u.location, u.v[0], u.v[1], u.v[2], u.v[3]); break;
    default: break;
    }
}

// ---- the engine's programs

const char* const kPositionTextureVertexSource = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

namespace {
const char* kPositionTextureFrag = R"(
precision lowp float;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord);
}
)";

const char* kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Multiplies all four channels, so with a premultiplied texture the vertex colour must be
// premultiplied too.
const char* kPositionTextureColorFrag = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = v_fragmentColor * texture2D(u_texture, v_texCoord);
}
)";

// Takes only alpha from the texture: vertex alpha 0.5 and texel alpha 0.5 give 0.25, while the
// vertex rgb passes through unscaled.
const char* kPositionTextureA8ColorFrag = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(u_texture, v_texCoord).a);
}
)";

const char* kPositionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_fragmentColor;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* kPositionColorFrag = R"(
precision lowp float;
varying lowp vec4 v_fragmentColor;
void main() {
    gl_FragColor = v_fragmentColor;
}
)";

const char* kPositionUColorVert = R"(
attribute vec4 a_position;
uniform mat4 u_MVPMatrix;
void main() {
    gl_Position = u_MVPMatrix * a_position;
}
)";

// updateUniforms() does not look up u_color; whoever draws with this program finds and sets it.
const char* kPositionUColorFrag = R"(
precision lowp float;
uniform vec4 u_color;
void main() {
    gl_FragColor = u_color;
}
)";

// The flags must match the attributes the vertex source declares. Returns null after logging when
// a step fails, and the half-built program is freed with p.
ShaderProgramPtr build(const char* vert, const char* frag, bool color, bool tex) {
    auto p = std::make_shared<ShaderProgram>();
    std::string error;
    if (!p->initWithSources(vert, frag, &error)) {
        XR_LOG_ERROR("%@", error);
        return nullptr;
    }
    p->addAttribute("a_position", glstate::kAttribPosition);
    if (color) p->addAttribute("a_color", glstate::kAttribColor);
    if (tex) p->addAttribute("a_texCoord", glstate::kAttribTexCoords);
    if (!p->link(&error)) {
        XR_LOG_ERROR("%@", error);
        return nullptr;
    }
    p->updateUniforms();
    return p;
}
}  // namespace

ShaderCache& ShaderCache::shared() {
    // Never deleted, so no program destructor makes GL calls from here during process exit.
    static ShaderCache* c = new ShaderCache();
    return *c;
}

// Running this again replaces the entries under the same keys; whoever still holds an old pointer
// keeps the old program.
void ShaderCache::loadDefaultShaders() {
    addProgram(build(kPositionTextureVertexSource, kPositionTextureFrag, false, true), kShaderPositionTexture);
    addProgram(build(kPositionTextureColorVert, kPositionTextureColorFrag, true, true), kShaderPositionTextureColor);
    addProgram(build(kPositionTextureColorVert, kPositionTextureA8ColorFrag, true, true), kShaderPositionTextureA8Color);
    addProgram(build(kPositionColorVert, kPositionColorFrag, true, false), kShaderPositionColor);
    addProgram(build(kPositionUColorVert, kPositionUColorFrag, false, false), kShaderPosition_uColor);
}

ShaderProgramPtr ShaderCache::programForKey(std::string_view key) const {
    auto it = programs_.find(std::string(key));
    return it == programs_.end() ? nullptr : it->second;
}

void ShaderCache::addProgram(ShaderProgramPtr program, std::string key) {
    // A failed build arrives here as null and leaves an earlier program under that key in place.
    if (!program) return;
    programs_[std::move(key)] = std::move(program);
}

// Drops only the cache's references; a program still held elsewhere lives on.
void ShaderCache::removeAll() { programs_.clear(); }

}  // namespace sg
