/*
 * Does the arithmetic for rectangles, affine transforms and 4x4 matrices, keeping nothing between
 * calls. The rectangle tests standardize both sides first, so a rectangle with a negative size
 * stands for the same area as its positive form. New affine steps go in front of the existing
 * transform, and concat likewise applies its first argument first, while in a Mat4 product the
 * right-hand matrix acts first. Matrix elements lie column by column: row r of column c is m[c * 4
 * + r].
 */
#include "platform/scenegraph/Geometry.h"

#include <algorithm>
#include <cmath>

namespace sg {

Rect Rect::standardized() const {
    Rect r = *this;
    // Rect(10, 0, -4, 2) becomes Rect(6, 0, 4, 2): the same area, described from its other side.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

bool Rect::containsPoint(Point p) const {
    Rect r = standardized();
    // All four edges count as inside, so a point on a shared edge belongs to both neighbours.
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

bool Rect::intersects(const Rect& other) const {
    Rect a = standardized(), b = other.standardized();
    // Touching counts here: spans 0..10 and 10..20 intersect, although intersection() returns
    // false for them because the overlap has no width.
    return !(a.maxX() < b.minX() || b.maxX() < a.minX() || a.maxY() < b.minY() || b.maxY() < a.minY());
}

bool Rect::intersection(const Rect& other, Rect* out) const {
    // a and b are copies, so out may point to either input rectangle.
    Rect a = standardized(), b = other.standardized();
    float x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    float x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) {
        *out = Rect();
        return false;
    }
    *out = Rect(x0, y0, x1 - x0, y1 - y0);
    return true;
}

Rect Rect::unionWith(const Rect& other) const {
    // An empty rectangle is not ignored: the union of Rect() and Rect(5, 5, 2, 2) is Rect(0, 0, 7,
    // 7).
    Rect a = standardized(), b = other.standardized();
    float x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    float x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect AffineTransform::apply(const Rect& r) const {
    // All four corners are needed, since a rotation can make any of them the extreme one. A unit
    // square turned by 45 degrees gets a box about 1.414 wide.
    Point p[4] = {apply(Point(r.minX(), r.minY())), apply(Point(r.maxX(), r.minY())),
                  apply(Point(r.minX(), r.maxY())), apply(Point(r.maxX(), r.maxY()))};
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform AffineTransform::inverted() const {
    float det = a * d - b * c;
    // A transform that flattens the plane, such as one with a scale of 0, has no inverse and comes
    // back unchanged.
    if (det == 0) return *this;
    float id = 1.0f / det;
    // The last two terms are the negated translation run through the inverted linear part. For
    // scale 2 and tx = 6, det is 4 and the new tx is 0.25 * (0 - 2 * 6) = -3, so x = 1 goes to 8
    // and back to 0.5 * 8 - 3 = 1.
    return {id * d, -id * b, -id * c, id * a, id * (c * ty - d * tx), id * (b * tx - a * ty)};
}

AffineTransform AffineTransform::translated(float x, float y) const {
    // The offset passes through the linear part because it acts before it: under a scale of 2,
    // translated(3, 0) adds 6 to tx.
    return {a, b, c, d, tx + a * x + c * y, ty + b * x + d * y};
}

AffineTransform AffineTransform::rotated(float radians) const {
    float s = std::sin(radians), co = std::cos(radians);
    // Rotating first leaves the origin where it is, so tx and ty stay the same.
    return {a * co + c * s, b * co + d * s, c * co - a * s, d * co - b * s, tx, ty};
}

AffineTransform AffineTransform::scaled(float sx, float sy) const {
    return {a * sx, b * sx, c * sy, d * sy, tx, ty};
}

AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
    // Order matters: moving by (1, 0) and then scaling by 2 gives tx = 1 * 2 = 2, while the
    // reverse order gives 1.
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

Mat4 Mat4::fromAffine(const AffineTransform& t, float z) {
    // Mat4 starts as the identity, so the entries not written below already hold the right zeros
    // and ones.
    Mat4 r;
    r.m[0] = t.a;
    r.m[1] = t.b;
    r.m[4] = t.c;
    r.m[5] = t.d;
    r.m[12] = t.tx;
    r.m[13] = t.ty;
    r.m[14] = z;
    return r;
}

Mat4 Mat4::translation(float x, float y, float z) {
    Mat4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat4 Mat4::scaling(float x, float y, float z) {
    Mat4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Mat4 Mat4::orthographic(float l, float r, float b, float t, float n, float f) {
    Mat4 o;
    // Maps l..r to -1..1. With l = 0 and r = 480, x = 480 gives 480 * 2 / 480 - 1 = 1. Opposite
    // bounds must differ, as each pair is a divisor.
    o.m[0] = 2 / (r - l);
    o.m[5] = 2 / (t - b);
    o.m[10] = -2 / (f - n);
    o.m[12] = -(r + l) / (r - l);
    o.m[13] = -(t + b) / (t - b);
    o.m[14] = -(f + n) / (f - n);
    return o;
}

Mat4 Mat4::perspective(float fovY, float aspect, float n, float f) {
    // Half the angle lies on each side of the view axis: 90 degrees gives a half angle of 45 and
    // cot = 1. An angle of 0 would divide by zero.
    float rad = degreesToRadians(fovY / 2);
    float cot = std::cos(rad) / std::sin(rad);
    Mat4 p;
    p.m[0] = cot / aspect;
    p.m[5] = cot;
    p.m[10] = (f + n) / (n - f);
    // This makes w equal to -z, so the later division by w shrinks things with distance along the
    // negative z axis. The identity's 1 in m[15] has to be cleared for that.
    p.m[11] = -1;
    p.m[14] = 2 * f * n / (n - f);
    p.m[15] = 0;
    return p;
}

Mat4 Mat4::lookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
                  float uz) {
    // f points from the eye to the centre, s = f x up points sideways and v = s x f is the true
    // up. The eye must differ from the centre and up must not be parallel to f, or a length of 0
    // is divided by.
    float fx = cx - ex, fy = cy - ey, fz = cz - ez;
    float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    fx /= fl, fy /= fl, fz /= fl;
    float sx = fy * uz - fz * uy, sy = fz * ux - fx * uz, sz = fx * uy - fy * ux;
    float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    sx /= sl, sy /= sl, sz /= sl;
    float vx = sy * fz - sz * fy, vy = sz * fx - sx * fz, vz = sx * fy - sy * fx;
    Mat4 r;
    r.m[0] = sx, r.m[4] = sy, r.m[8] = sz;
    r.m[1] = vx, r.m[5] = vy, r.m[9] = vz;
    // Forward is negated because the camera looks down the negative z axis.
    r.m[2] = -fx, r.m[6] = -fy, r.m[10] = -fz;
    return r * translation(-ex, -ey, -ez);
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

void Mat4::transformPoint(float x, float y, float z, float out[3]) const {
    float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    // A w of 0 cannot be divided by, so such a point is returned undivided.
    if (w != 1 && w != 0) {
        out[0] /= w;
        out[1] /= w;
        out[2] /= w;
    }
}

// Drops z and the perspective row. What fromAffine stored comes back exactly.
AffineTransform Mat4::toAffine() const { return {m[0], m[1], m[4], m[5], m[12], m[13]}; }

bool Mat4::inverse(Mat4* out) const {
    const float* a = m;
    // Holds the transposed cofactors before division by the determinant. Being separate from m, it
    // lets out point to this matrix.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Column 0 of the matrix times row 0 of the undivided inverse gives the determinant, reusing
    // cofactors already computed.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // out is left untouched here, so its contents count only when the result is true.
    if (det == 0) return false;
    det = 1.0f / det;
    for (int i = 0; i < 16; ++i) out->m[i] = inv[i] * det;
    return true;
}

}  // namespace sg
