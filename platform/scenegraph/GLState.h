#pragma once
// Cached GL state of the engine: the program in use, the blend function,
// the texture bound to each unit, the enabled vertex attributes and the
// bound vertex-array object, so that draws skip redundant GL calls; and the
// count of draw calls made since the last reset.

#include <cstdint>

#include "platform/graphics/GL.h"

namespace sg::glstate {

// Vertex attribute indices shared by every program of the engine.
enum : GLuint { kAttribPosition = 0, kAttribColor = 1, kAttribTexCoords = 2 };
// Bit i of a mask stands for attribute i.
enum : uint32_t {
    kAttribFlagPosition = 1u << 0,
    kAttribFlagColor = 1u << 1,
    kAttribFlagTexCoords = 1u << 2,
    kAttribFlagPosColorTex = kAttribFlagPosition | kAttribFlagColor | kAttribFlagTexCoords,
};

void useProgram(GLuint program);
void deleteProgram(GLuint program);
void blendFunc(GLenum src, GLenum dst);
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

unsigned drawCalls();
void incrementDrawCalls(unsigned n = 1);
void resetDrawCalls();

}  // namespace sg::glstate
