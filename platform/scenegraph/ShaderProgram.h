#pragma once
// Shader programs of the engine and the cache that holds them by key.
//
// A program is compiled from two sources, gets its attribute names bound to
// fixed indices, is linked, and then finds the engine's uniforms: the
// model-view-projection matrix "u_MVPMatrix" and the texture sampler
// "u_texture" (unit 0). Uniform values are cached per location.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/GL.h"
#include "platform/scenegraph/QuadBatch.h"

namespace sg {

class ShaderProgram : public Object {
public:
    ShaderProgram() = default;
    ~ShaderProgram() override;

    // Compiles both shaders; false with the compiler's log in error.
    bool initWithSources(std::string_view vertex, std::string_view fragment, std::string* error = nullptr);
    void addAttribute(const char* name, GLuint index);
    bool link(std::string* error = nullptr);
    // Finds the engine's uniforms, uses the program and binds u_texture to unit 0.
    void updateUniforms();
    void use();
    // Loads projection * model-view from the matrix stacks.
    void setUniformsForBuiltins();

    GLuint program() const { return program_; }
    GLint uniformLocation(const char* name) const;
    GLint mvpLocation() const { return mvpLocation_; }
    GLint textureLocation() const { return textureLocation_; }

    // Skipped when the location is -1 or the value is the one last set. A
    // new value draws the open batch of quads first (it was queued under
    // the old one).
    void setUniform1i(GLint location, GLint v);
    void setUniform1f(GLint location, GLfloat v);
    void setUniform2f(GLint location, GLfloat a, GLfloat b);
    void setUniform3f(GLint location, GLfloat a, GLfloat b, GLfloat c);
    void setUniform4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d);
    void setUniformMatrix4fv(GLint location, const GLfloat* m, GLsizei count = 1);
    void setUniform(const UniformValue& u);

private:
    bool cached(GLint location, const float* v, size_t n);

    GLuint program_ = 0, vertShader_ = 0, fragShader_ = 0;
    GLint mvpLocation_ = -1, textureLocation_ = -1;
    std::unordered_map<GLint, std::vector<float>> uniformCache_;
};
using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;

// Keys of the engine's own programs.
inline constexpr const char* kShaderPositionTexture = "ShaderPositionTexture";
inline constexpr const char* kShaderPositionTextureColor = "ShaderPositionTextureColor";
inline constexpr const char* kShaderPositionColor = "ShaderPositionColor";
inline constexpr const char* kShaderPositionTextureA8Color = "ShaderPositionTextureA8Color";
// Positions in one colour, the uniform "u_color".
inline constexpr const char* kShaderPosition_uColor = "ShaderPosition_uColor";

// Vertex program that passes position (through u_MVPMatrix) and texture
// coordinate: shared by programs of layers above the engine.
extern const char* const kPositionTextureVertexSource;

class ShaderCache {
public:
    static ShaderCache& shared();
    // Compiles the engine's programs (needs a current context); again after
    // the context was lost.
    void loadDefaultShaders();
    ShaderProgramPtr programForKey(std::string_view key) const;
    void addProgram(ShaderProgramPtr program, std::string key);
    void removeAll();

private:
    std::unordered_map<std::string, ShaderProgramPtr> programs_;
};

}  // namespace sg
