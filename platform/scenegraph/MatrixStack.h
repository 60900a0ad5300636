#pragma once
// The engine's GL matrix stacks (model-view, projection, texture), kept on
// the CPU and read by shader programs when they load their matrices.

#include <cstdint>

#include "platform/scenegraph/Geometry.h"

namespace sg::matrix {

enum class Mode { ModelView, Projection, Texture };

void setMode(Mode mode);
Mode mode();
void push();
// Popping the last matrix of a stack is refused (it stays as it is).
void pop();
void loadIdentity();
void load(const Mat4& m);
// current := current * m (m applied first to vertices).
void multiply(const Mat4& m);
// multiply(Mat4::fromAffine(t, z)) without the products by its zeros.
void multiplyAffine(const AffineTransform& t, float z);
void translate(float x, float y, float z);
const Mat4& get(Mode mode);
// projection * model-view.
Mat4 modelViewProjection();
// Depth of a stack (1 when only the base matrix is there).
int depth(Mode mode);
// Every stack back to one identity matrix.
void reset();
// Changes whenever the projection matrix may have changed.
uint64_t projectionVersion();

}  // namespace sg::matrix
