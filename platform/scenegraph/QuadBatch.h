#pragma once
// The batcher of textured quads: consecutive quads drawn with the same
// program, textures, blend and uniforms go out as one indexed draw from one
// vertex buffer.
//
// A node hands its quad and the state it would draw it with to add(); the
// quad's corners are taken through the current model-view matrix on the CPU
// (the program's u_MVPMatrix then holds only the projection), so quads of
// nodes with different transforms share a draw. A quad whose state differs
// from the open batch's closes it first: the visit order, and so the
// picture, stay those of one draw per quad.
//
// The open batch is drawn (flushed) before anything else touches GL state:
// every call of glstate and every uniform a program sets flushes first, and
// code that changes GL state directly (scissor, framebuffer, viewport,
// depth test) calls glstate::flushBatch() or one of its siblings before it.
// Main thread only, like all GL.

#include <array>
#include <cstdint>

#include "platform/graphics/GL.h"
#include "platform/scenegraph/Geometry.h"

namespace sg {

class ShaderProgram;

// One uniform value a batch sets on its program: 1 to 4 floats.
struct UniformValue {
    GLint location = -1;
    int size = 0;
    float v[4] = {0, 0, 0, 0};
    bool operator==(const UniformValue& o) const;
};

// What the quads of one draw share; quads join the open batch only when
// their state equals its state field for field.
struct QuadState {
    ShaderProgram* program = nullptr;
    GLuint texture0 = 0;
    GLuint texture1 = 0;  // 0: unit 1 is left as it is
    GLenum blendSrc = GL_ONE, blendDst = GL_ONE_MINUS_SRC_ALPHA, blendEquation = GL_FUNC_ADD;
    // The quad's vertex colours feed the colour attribute.
    bool color = true;
    // A second set of texture coordinates (attribute glstate::kAttribMaskCoords).
    bool maskCoords = false;
    // Flat 2D drawing: blending on, depth test and face culling off.
    bool flat = false;
    // Enough for every colour-transform uniform; more are refused.
    static constexpr int kMaxUniforms = 4;
    std::array<UniformValue, kMaxUniforms> uniforms{};
    int uniformCount = 0;

    void addUniform(GLint location, int size, const float* v);
    bool operator==(const QuadState& o) const;
};

namespace quadbatch {

// Most quads one draw takes (16-bit indices).
inline constexpr unsigned kMaxQuads = 16384;

// Queues a quad under the current model-view matrix, flushing the open
// batch first when the state or the projection differs. maskCoords gives
// the second texture coordinates (in its corners' texCoords) when the state
// asks for them. Counts one draw of the engine's counter.
void add(const QuadState& state, const Quad& quad, const Quad* maskCoords = nullptr);
// Draws the open batch, if any.
void flush();
// Quads waiting in the open batch.
unsigned pending();

}  // namespace quadbatch
}  // namespace sg
