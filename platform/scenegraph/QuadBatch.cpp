/*
 * Collects quads in one process-wide batch whose arrays are reused from draw to draw. A quad
 * passed to add() is compared with the open batch, which is sent out first if the two cannot share
 * a draw; then its corners are appended, moved by the model-view where that is affine. flush()
 * sets the batch's program, uniforms, blend and textures, points the attributes at the arrays in
 * client memory and issues one indexed draw. The glstate and uniform calls it makes flush in their
 * turn, so a flag stops the recursion.
 */
#include "platform/scenegraph/QuadBatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/MatrixStack.h"
#include "platform/scenegraph/ShaderProgram.h"

namespace sg {

// Only the first size floats count, and the size test comes first so that both arrays are compared
// over the same length. The comparison is bitwise: 0.0 and -0.0 differ, which costs an extra draw
// but never a wrong one.
bool UniformValue::operator==(const UniformValue& o) const {
    return location == o.location && size == o.size &&
           std::memcmp(v, o.v, sizeof(float) * static_cast<size_t>(size)) == 0;
}

// A uniform that cannot be stored is dropped silently. That covers location -1, which GL gives for
// a name the program does not use.
void QuadState::addUniform(GLint location, int size, const float* v) {
    if (location < 0 || size < 1 || size > 4 || uniformCount >= kMaxUniforms) return;
    UniformValue& u = uniforms[static_cast<size_t>(uniformCount++)];
    u.location = location;
    u.size = size;
    std::memcpy(u.v, v, sizeof(float) * static_cast<size_t>(size));
}

bool QuadState::operator==(const QuadState& o) const {
    if (program != o.program || texture0 != o.texture0 || texture1 != o.texture1 || blendSrc != o.blendSrc ||
        blendDst != o.blendDst || blendEquation != o.blendEquation || color != o.color ||
        maskCoords != o.maskCoords || flat != o.flat || uniformCount != o.uniformCount)
        return false;
    // Uniforms are compared slot by slot, so nodes that add the same values in a different order
    // do not share a draw.
    for (int i = 0; i < uniformCount; ++i)
        if (!(uniforms[static_cast<size_t>(i)] == o.uniforms[static_cast<size_t>(i)])) return false;
    return true;
}

namespace quadbatch {
namespace {

struct Batch {
    QuadState state;
    // What u_MVPMatrix gets: the projection when the batch's vertices were
    // taken through the model-view on the CPU, projection * model-view for
    // the lone quad of a model-view that is not affine.
    Mat4 mvp;
    uint64_t projectionVersion = 0;
    // Set when the vertices are untransformed and mvp holds this quad's own model-view; no second
    // quad may join.
    bool lone = false;
    unsigned quads = 0;
    // The sizes of these arrays are capacity, not content: just the first quads * 4 entries belong
    // to the open batch, the rest are leftovers.
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<Tex2F> maskCoords;
    std::vector<uint16_t> indices;
    // True while flush() runs, so that the flushes triggered by its own state calls return at
    // once.
    bool flushing = false;
};

Batch& batch() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static Batch* b = new Batch();
    return *b;
}

// Triangles (0,1,2) (3,2,1) of each quad: the diagonal of the strip
// top-left, bottom-left, top-right, bottom-right.
void ensureIndices(Batch& b, unsigned quads) {
    size_t have = b.indices.size() / 6;
    if (have >= quads) return;
    // Grows by doubling from 256 quads, capped at kMaxQuads: 3 quads with none built gives 256,
    // and 300 with 256 built gives 512. Indices depend on the quad number alone, so those already
    // built stay valid.
    size_t want = std::max<size_t>(quads, std::min<size_t>(std::max<size_t>(have * 2, 256), kMaxQuads));
    b.indices.resize(want * 6);
    for (size_t q = have; q < want; ++q) {
        // The last quad, 16383, starts at vertex 65532 and ends at 65535, the largest value 16
        // bits hold. A higher kMaxQuads would wrap here.
        auto base = static_cast<uint16_t>(q * 4);
        uint16_t* i = &b.indices[q * 6];
        i[0] = base;
        i[1] = static_cast<uint16_t>(base + 1);
        i[2] = static_cast<uint16_t>(base + 2);
        i[3] = static_cast<uint16_t>(base + 3);
        i[4] = static_cast<uint16_t>(base + 2);
        i[5] = static_cast<uint16_t>(base + 1);
    }
}

// The matrix is column-major, with the translation in m[12] to m[14]. The resulting w is not
// computed, which is correct only for affine matrices, where it stays 1.
inline void place(V3F_C4B_T2F& out, const V3F_C4B_T2F& in, const float* m) {
    float x = in.vertices.x, y = in.vertices.y, z = in.vertices.z;
    out.vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12];
    out.vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13];
    out.vertices.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    out.colors = in.colors;
    out.texCoords = in.texCoords;
}

}  // namespace

void add(const QuadState& state, const Quad& quad, const Quad* maskCoords) {
    if (!state.program) return;
    Batch& b = batch();
    const Mat4& mv = matrix::get(matrix::Mode::ModelView);
    // A bottom row of 0, 0, 0, 1 means w stays 1, so the corners can be transformed here without
    // losing perspective.
    bool affine = mv.m[3] == 0 && mv.m[7] == 0 && mv.m[11] == 0 && mv.m[15] == 1;
    uint64_t version = matrix::projectionVersion();
    // The projection version is checked because mvp is captured once, when the batch opens; later
    // quads would otherwise be drawn with a stale projection.
    if (b.quads > 0 && (!affine || b.lone || version != b.projectionVersion || b.quads >= kMaxQuads ||
                        !(state == b.state)))
        flush();
    if (b.quads == 0) {
        b.state = state;
        b.projectionVersion = version;
        b.lone = !affine;
        b.mvp = affine ? matrix::get(matrix::Mode::Projection) : matrix::modelViewProjection();
    }
    size_t at = static_cast<size_t>(b.quads) * 4;
    // Done before the pointer below is taken, since a resize can move the array. Room goes from
    // 256 vertices to 512 when quad 64 arrives (at = 256).
    if (b.vertices.size() < at + 4) b.vertices.resize(std::max<size_t>(at * 2, 256));
    V3F_C4B_T2F* v = &b.vertices[at];
    if (affine) {
        const float* m = mv.m;
        place(v[0], quad.tl, m);
        place(v[1], quad.bl, m);
        place(v[2], quad.tr, m);
        place(v[3], quad.br, m);
    } else {
        v[0] = quad.tl;
        v[1] = quad.bl;
        v[2] = quad.tr;
        v[3] = quad.br;
    }
    if (state.maskCoords) {
        if (b.maskCoords.size() < at + 4) b.maskCoords.resize(std::max<size_t>(at * 2, 256));
        Tex2F* t = &b.maskCoords[at];
        if (maskCoords) {
            t[0] = maskCoords->tl.texCoords;
            t[1] = maskCoords->bl.texCoords;
            t[2] = maskCoords->tr.texCoords;
            t[3] = maskCoords->br.texCoords;
        } else {
            // Written even without coordinates, because the slots may still hold those of an
            // earlier batch.
            t[0] = t[1] = t[2] = t[3] = Tex2F{};
        }
    }
    ++b.quads;
    glstate::countBatchedQuad();
}

void flush() {
    Batch& b = batch();
    if (b.quads == 0 || b.flushing || !b.state.program) return;
    b.flushing = true;
    const QuadState& s = b.state;
    ShaderProgram* p = s.program;
    auto& gl = gfx::gl();
    p->use();
    p->setUniformMatrix4fv(p->mvpLocation(), b.mvp.m);
    for (int i = 0; i < s.uniformCount; ++i) p->setUniform(s.uniforms[static_cast<size_t>(i)]);
    if (s.flat) {
        gl.Enable(GL_BLEND);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
    }
    glstate::blendEquation(s.blendEquation);
    glstate::blendFunc(s.blendSrc, s.blendDst);
    if (s.texture1) glstate::bindTexture2DN(1, s.texture1);
    glstate::bindTexture2DN(0, s.texture0);
    glstate::bindVAO(0);
    uint32_t attribs = glstate::kAttribFlagPosition | glstate::kAttribFlagTexCoords;
    if (s.color) attribs |= glstate::kAttribFlagColor;
    if (s.maskCoords) attribs |= glstate::kAttribFlagMaskCoords;
    glstate::enableVertexAttribs(attribs);
    const auto* base = reinterpret_cast<const uint8_t*>(b.vertices.data());
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    gl.VertexAttribPointer(glstate::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, base);
    // A vertex is 12 bytes of position, 4 bytes of colour at offset 12, then the texture
    // coordinates at offset 16. Changing V3F_C4B_T2F means changing these offsets.
    gl.VertexAttribPointer(glstate::kAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + 16);
    if (s.color) gl.VertexAttribPointer(glstate::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + 12);
    if (s.maskCoords)
        gl.VertexAttribPointer(glstate::kAttribMaskCoords, 2, GL_FLOAT, GL_FALSE, sizeof(Tex2F), b.maskCoords.data());
    ensureIndices(b, b.quads);
    gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.quads * 6), GL_UNSIGNED_SHORT, b.indices.data());
    glstate::countGLDraw();
    // Emptied before the flag is cleared, so the same quads cannot be drawn twice.
    b.quads = 0;
    // Nodes drawn outside the batch expect the default equation.
    if (s.blendEquation != GL_FUNC_ADD) glstate::blendEquation(GL_FUNC_ADD);
    b.flushing = false;
}

unsigned pending() { return batch().quads; }

}  // namespace quadbatch
}  // namespace sg
