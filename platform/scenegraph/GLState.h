#pragma once
// Cached GL state of the engine: the program in use, the blend function and
// equation, the texture bound to each unit, the enabled vertex attributes
// and the bound vertex-array object, so that draws skip redundant GL calls;
// the count of draws made since the last reset; and the hand-over to the
// batcher of quads (QuadBatch.h): every call here draws the open batch
// first, so that its quads come out with the state they were queued under.

#include <cstdint>

#include "platform/graphics/GL.h"

namespace sg::glstate {

// Vertex attribute indices shared by every program of the engine (3: a
// second set of texture coordinates, the mask coordinates).
enum : GLuint { kAttribPosition = 0, kAttribColor = 1, kAttribTexCoords = 2, kAttribMaskCoords = 3 };
// Bit i of a mask stands for attribute i.
enum : uint32_t {
    kAttribFlagPosition = 1u << 0,
    kAttribFlagColor = 1u << 1,
    kAttribFlagTexCoords = 1u << 2,
    kAttribFlagMaskCoords = 1u << 3,
    kAttribFlagPosColorTex = kAttribFlagPosition | kAttribFlagColor | kAttribFlagTexCoords,
};

void useProgram(GLuint program);
void deleteProgram(GLuint program);
void blendFunc(GLenum src, GLenum dst);
void blendEquation(GLenum mode);
// Sets the blend function to what the cache believes, after direct GL calls.
void blendResetToCache();
void bindTexture2D(GLuint texture);
void bindTexture2DN(GLuint unit, GLuint texture);
void deleteTexture(GLuint texture);
// Enables exactly the attributes of the mask.
void enableVertexAttribs(uint32_t mask);
void bindVAO(GLuint vao);
// Forgets everything cached (after a new context, or GL calls made around it).
void invalidateStateCache();

// ---- the open batch of quads
// Draws it. Code that changes GL state directly (not through the calls
// above) calls this first.
void flushBatch();
// Flushes before the scissor, or the render target (framebuffer, viewport,
// projection), changes, and marks the next GL draw as following it.
void scissorWillChange();
void targetWillChange();
// A program, texture, blend or uniform (other than the transform) changed:
// the next GL draw follows a change of state.
void noteStateChange();

// ---- draw counts
// The engine's count is one draw per node drawn (a sprite's quad, a label,
// an atlas range), batched or not; the GL count is the draw calls made.
// Every GL draw is put down to what set it apart from the one before: a
// change of state, else of the scissor, else of the render target (else
// none of them: a batch that was full).
struct DrawStats {
    unsigned draws = 0;
    unsigned glDraws = 0;
    unsigned afterStateChange = 0;
    unsigned afterScissorChange = 0;
    unsigned afterTargetChange = 0;
    DrawStats operator-(const DrawStats& o) const;
};
DrawStats drawStats();
unsigned drawCalls();
// A node drew itself with one GL draw call, counted n times by the engine.
void incrementDrawCalls(unsigned n = 1);
// The batcher: a quad queued (one draw of the engine), a batch drawn.
void countBatchedQuad();
void countGLDraw();
void resetDrawCalls();

}  // namespace sg::glstate
