#include "platform/scenegraph/GLState.h"

namespace sg::glstate {
namespace {
constexpr int kMaxUnits = 16;
struct State {
    GLuint program = ~0u;
    GLenum blendSrc = ~0u, blendDst = ~0u;
    GLuint textures[kMaxUnits];
    GLuint activeUnit = ~0u;
    uint32_t attribs = 0;
    bool attribsKnown = false;
    GLuint vao = ~0u;
    unsigned draws = 0;
    State() {
        for (auto& t : textures) t = ~0u;
    }
};
State& st() {
    static State s;
    return s;
}
}  // namespace

void useProgram(GLuint program) {
    if (program == st().program) return;
    st().program = program;
    gfx::gl().UseProgram(program);
}

void deleteProgram(GLuint program) {
    if (program == st().program) st().program = ~0u;
    gfx::gl().DeleteProgram(program);
}

void blendFunc(GLenum src, GLenum dst) {
    if (src == st().blendSrc && dst == st().blendDst) return;
    st().blendSrc = src;
    st().blendDst = dst;
    if (src == GL_ONE && dst == GL_ZERO) {
        gfx::gl().Disable(GL_BLEND);
    } else {
        gfx::gl().Enable(GL_BLEND);
        gfx::gl().BlendFunc(src, dst);
    }
}

void blendResetToCache() {
    gfx::gl().BlendEquation(GL_FUNC_ADD);
    GLenum s = st().blendSrc, d = st().blendDst;
    if (s == ~0u) return;
    if (s == GL_ONE && d == GL_ZERO) {
        gfx::gl().Disable(GL_BLEND);
    } else {
        gfx::gl().Enable(GL_BLEND);
        gfx::gl().BlendFunc(s, d);
    }
}

void bindTexture2D(GLuint texture) { bindTexture2DN(0, texture); }

void bindTexture2DN(GLuint unit, GLuint texture) {
    if (unit >= kMaxUnits) return;
    if (st().textures[unit] == texture) return;
    st().textures[unit] = texture;
    if (st().activeUnit != unit) {
        st().activeUnit = unit;
        gfx::gl().ActiveTexture(GL_TEXTURE0 + unit);
    }
    gfx::gl().BindTexture(GL_TEXTURE_2D, texture);
}

void deleteTexture(GLuint texture) {
    for (auto& t : st().textures)
        if (t == texture) t = ~0u;
    gfx::gl().DeleteTextures(1, &texture);
}

void enableVertexAttribs(uint32_t mask) {
    State& s = st();
    for (GLuint i = 0; i < 8; ++i) {
        uint32_t bit = 1u << i;
        bool want = mask & bit;
        bool have = s.attribs & bit;
        if (s.attribsKnown && want == have) continue;
        if (want) gfx::gl().EnableVertexAttribArray(i);
        else if (s.attribsKnown || i < 6) gfx::gl().DisableVertexAttribArray(i);
    }
    s.attribs = mask;
    s.attribsKnown = true;
}

void bindVAO(GLuint vao) {
    if (st().vao == vao) return;
    st().vao = vao;
    gfx::gl().BindVertexArray(vao);
}

void invalidateStateCache() {
    unsigned draws = st().draws;
    st() = State();
    st().draws = draws;
}

unsigned drawCalls() { return st().draws; }
void incrementDrawCalls(unsigned n) { st().draws += n; }
void resetDrawCalls() { st().draws = 0; }

}  // namespace sg::glstate
