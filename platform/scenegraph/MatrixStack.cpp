/*
 * Holds three matrix stacks in one static object, with changes going to the stack chosen by
 * setMode. That choice lasts until the next setMode or reset, so code that switches the mode must
 * put it back for its callers. Edits reach the matrices through cur(), which also advances the
 * projection version, letting readers compare a number instead of a matrix.
 */
#include "platform/scenegraph/MatrixStack.h"

#include <vector>

namespace sg::matrix {
namespace {
struct Stacks {
    std::vector<Mat4> s[3] = {{Mat4()}, {Mat4()}, {Mat4()}};
    Mode mode = Mode::ModelView;
    uint64_t projectionVersion = 0;
};
Stacks& stacks() {
    static Stacks st;
    return st;
}
// The current stack, about to change.
std::vector<Mat4>& cur() {
    Stacks& st = stacks();
    // Counts possible changes: even a refused pop moves it on, and multiply moves it twice. Only
    // compare versions for equality.
    if (st.mode == Mode::Projection) ++st.projectionVersion;
    return st.s[static_cast<int>(st.mode)];
}
}  // namespace

void setMode(Mode m) { stacks().mode = m; }
Mode mode() { return stacks().mode; }
void push() {
    auto& c = cur();
    c.push_back(c.back());
}
void pop() {
    auto& c = cur();
    if (c.size() > 1) c.pop_back();
}
void loadIdentity() { cur().back() = Mat4(); }
void load(const Mat4& m) { cur().back() = m; }
void multiply(const Mat4& m) { cur().back() = cur().back() * m; }
void multiplyAffine(const AffineTransform& t, float z) {
    float* m = cur().back().m;
    // Columns 0 and 1 of fromAffine are (a, b, 0, 0) and (c, d, 0, 0),
    // column 2 is the unit z axis and column 3 (tx, ty, z, 1).
    for (int row = 0; row < 4; ++row) {
        // The row is read whole before it is written, as the update is in place.
        float m0 = m[row], m1 = m[4 + row], m2 = m[8 + row], m3 = m[12 + row];
        float x = 0;
        x += m0 * t.a;
        x += m1 * t.b;
        float y = 0;
        y += m0 * t.c;
        y += m1 * t.d;
        float w = 0;
        w += m0 * t.tx;
        w += m1 * t.ty;
        w += m2 * z;
        w += m3;
        m[row] = x;
        m[4 + row] = y;
        m[12 + row] = w;
    }
}
void translate(float x, float y, float z) { multiply(Mat4::translation(x, y, z)); }
// The reference points into a vector: a later push on that stack may invalidate it.
const Mat4& get(Mode m) { return stacks().s[static_cast<int>(m)].back(); }
Mat4 modelViewProjection() { return get(Mode::Projection) * get(Mode::ModelView); }
int depth(Mode m) { return static_cast<int>(stacks().s[static_cast<int>(m)].size()); }
void reset() {
    // The version carries on across the reset. Starting again at 0 could match a number a reader
    // still holds.
    uint64_t version = stacks().projectionVersion + 1;
    stacks() = Stacks();
    stacks().projectionVersion = version;
}
uint64_t projectionVersion() { return stacks().projectionVersion; }

}  // namespace sg::matrix
