/*
 * Keeps a copy of the GL state last set through this file, so that setting the same value again
 * costs no GL call. A setter draws the open batch first, compares with the copy, and on a
 * difference updates the copy before calling GL. Changes also leave marks in one shared byte,
 * which countGLDraw reads and clears to find what set a draw apart from the one before it. Cache
 * and counters are plain statics without locks, so calls must not overlap between threads.
 */
#include "platform/scenegraph/GLState.h"

#include "platform/scenegraph/QuadBatch.h"

namespace sg::glstate {
namespace {
constexpr int kMaxUnits = 16;
enum : uint8_t { kAfterState = 1, kAfterScissor = 2, kAfterTarget = 4 };
struct State {
    // In this struct ~0u means "not known". Ordinary GL names and enums differ from it, so the
    // first call after a reset reaches GL.
    GLuint program = ~0u;
    GLenum blendSrc = ~0u, blendDst = ~0u;
    GLenum blendEquation = ~0u;
    GLuint textures[kMaxUnits];
    GLuint activeUnit = ~0u;
    uint32_t attribs = 0;
    bool attribsKnown = false;
    GLuint vao = ~0u;
    State() {
        for (auto& t : textures) t = ~0u;
    }
};
State& st() {
    static State s;
    return s;
}
struct Counts {
    DrawStats stats;
    uint8_t since = 0;  // what changed since the last GL draw
};
Counts& counts() {
    static Counts c;
    return c;
}
}  // namespace

void useProgram(GLuint program) {
    flushBatch();
    if (program == st().program) return;
    st().program = program;
    noteStateChange();
    gfx::gl().UseProgram(program);
}

void deleteProgram(GLuint program) {
    flushBatch();
    // GL may hand out a deleted name again. Were it still cached, useProgram on the new program
    // would be skipped as redundant.
    if (program == st().program) st().program = ~0u;
    gfx::gl().DeleteProgram(program);
}

namespace {
void applyBlend(GLenum src, GLenum dst) {
    // source * 1 + destination * 0 is just the source, so blending can be switched off.
    if (src == GL_ONE && dst == GL_ZERO) {
        gfx::gl().Disable(GL_BLEND);
    } else {
        gfx::gl().Enable(GL_BLEND);
        gfx::gl().BlendFunc(src, dst);
    }
}
}  // namespace

void blendFunc(GLenum src, GLenum dst) {
    flushBatch();
    if (src == st().blendSrc && dst == st().blendDst) return;
    st().blendSrc = src;
    st().blendDst = dst;
    noteStateChange();
    applyBlend(src, dst);
}

void blendEquation(GLenum mode) {
    flushBatch();
    if (mode == st().blendEquation) return;
    st().blendEquation = mode;
    noteStateChange();
    gfx::gl().BlendEquation(mode);
}

void blendResetToCache() {
    flushBatch();
    gfx::gl().BlendEquation(GL_FUNC_ADD);
    st().blendEquation = GL_FUNC_ADD;
    noteStateChange();
    GLenum s = st().blendSrc, d = st().blendDst;
    // No blend function has been set since the cache was last cleared, so there is nothing to
    // restore.
    if (s == ~0u) return;
    applyBlend(s, d);
}

void bindTexture2D(GLuint texture) { bindTexture2DN(0, texture); }

void bindTexture2DN(GLuint unit, GLuint texture) {
    flushBatch();
    if (unit >= kMaxUnits) return;
    if (st().textures[unit] == texture) return;
    st().textures[unit] = texture;
    noteStateChange();
    if (st().activeUnit != unit) {
        st().activeUnit = unit;
        gfx::gl().ActiveTexture(GL_TEXTURE0 + unit);
    }
    gfx::gl().BindTexture(GL_TEXTURE_2D, texture);
}

void deleteTexture(GLuint texture) {
    flushBatch();
    // One texture may sit on several units, so the search goes through them all.
    for (auto& t : st().textures)
        if (t == texture) t = ~0u;
    gfx::gl().DeleteTextures(1, &texture);
}

void enableVertexAttribs(uint32_t mask) {
    flushBatch();
    State& s = st();
    for (GLuint i = 0; i < 8; ++i) {
        uint32_t bit = 1u << i;
        bool want = mask & bit;
        bool have = s.attribs & bit;
        // With a known mask only differing bits reach GL: going from 7 to 3 makes a single call,
        // disabling attribute 2.
        if (s.attribsKnown && want == have) continue;
        if (s.attribsKnown) noteStateChange();
        if (want) gfx::gl().EnableVertexAttribArray(i);
        else if (s.attribsKnown || i < 6) gfx::gl().DisableVertexAttribArray(i);
    }
    s.attribs = mask;
    s.attribsKnown = true;
}

void bindVAO(GLuint vao) {
    flushBatch();
    if (st().vao == vao) return;
    st().vao = vao;
    gfx::gl().BindVertexArray(vao);
}

void invalidateStateCache() {
    flushBatch();
    st() = State();
    counts().since |= kAfterState;
}

// ---- the open batch

void flushBatch() { quadbatch::flush(); }

void scissorWillChange() {
    flushBatch();
    counts().since |= kAfterScissor;
}

void targetWillChange() {
    flushBatch();
    counts().since |= kAfterTarget;
}

void noteStateChange() { counts().since |= kAfterState; }

// ---- draw counts

DrawStats DrawStats::operator-(const DrawStats& o) const {
    return {draws - o.draws, glDraws - o.glDraws, afterStateChange - o.afterStateChange,
            afterScissorChange - o.afterScissorChange, afterTargetChange - o.afterTargetChange};
}

DrawStats drawStats() { return counts().stats; }
unsigned drawCalls() { return counts().stats.draws; }

void countGLDraw() {
    Counts& c = counts();
    ++c.stats.glDraws;
    // One cause is counted per draw, the strongest first: since = 5 (state and target) adds to
    // afterStateChange only.
    if (c.since & kAfterState) ++c.stats.afterStateChange;
    else if (c.since & kAfterScissor) ++c.stats.afterScissorChange;
    else if (c.since & kAfterTarget) ++c.stats.afterTargetChange;
    c.since = 0;
}

void incrementDrawCalls(unsigned n) {
    counts().stats.draws += n;
    countGLDraw();
}

void countBatchedQuad() { ++counts().stats.draws; }

// This clears the pending marks too, so changes made before the reset are not charged to the next
// draw.
void resetDrawCalls() { counts() = Counts(); }

}  // namespace sg::glstate
