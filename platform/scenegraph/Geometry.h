#pragma once
// Plain value types of the 2D engine: points, sizes, rectangles, affine
// transforms, 4x4 matrices, colours, blend functions and the quad vertex
// layout shared by sprites, atlases and particles.

#include <cstdint>

namespace sg {

struct Point {
    float x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(float x_, float y_) : x(x_), y(y_) {}
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr bool operator==(const Rect&) const = default;

    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    // Negative sizes turned into positive ones by moving the origin.
    Rect standardized() const;
    bool containsPoint(Point p) const;
    bool intersects(const Rect& other) const;
    // Empty (null) intersection gives the zero rectangle and false.
    bool intersection(const Rect& other, Rect* out) const;
    Rect unionWith(const Rect& other) const;
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
};

// (a, b, c, d, tx, ty) maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static constexpr AffineTransform identity() { return {}; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    bool operator==(const AffineTransform&) const = default;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size applySize(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    AffineTransform inverted() const;
    AffineTransform translated(float x, float y) const;  // translation applied first
    AffineTransform rotated(float radians) const;        // rotation applied first
    AffineTransform scaled(float sx, float sy) const;    // scale applied first
};
// first applied, then second.
AffineTransform concat(const AffineTransform& first, const AffineTransform& second);

// Column-major 4x4 matrix, as GL takes it.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Mat4 identity() { return {}; }
    static Mat4 fromAffine(const AffineTransform& t, float z = 0);
    static Mat4 translation(float x, float y, float z);
    static Mat4 scaling(float x, float y, float z);
    static Mat4 orthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
    static Mat4 perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
    static Mat4 lookAt(float eyeX, float eyeY, float eyeZ, float cx, float cy, float cz,
                       float upX, float upY, float upZ);
    // this * o (o applied first to a column vector).
    Mat4 operator*(const Mat4& o) const;
    bool operator==(const Mat4&) const = default;
    // (x, y, z, 1) transformed; w divided out when not 1.
    void transformPoint(float x, float y, float z, float out[3]) const;
    // The 2D part read back as an affine transform.
    AffineTransform toAffine() const;
    bool inverse(Mat4* out) const;
};

struct Color3B {
    uint8_t r = 255, g = 255, b = 255;
    constexpr bool operator==(const Color3B&) const = default;
};
struct Color4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Color4B&) const = default;
};
struct Color4F {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const Color4F&) const = default;
};
constexpr Color3B kWhite3B{255, 255, 255};

struct BlendFunc {
    uint32_t src = 1;        // GL_ONE
    uint32_t dst = 0x0303;   // GL_ONE_MINUS_SRC_ALPHA
    constexpr bool operator==(const BlendFunc&) const = default;
};

// One vertex of a quad: 24 bytes, position at 0, colour at 12, texture
// coordinates at 16.
struct Vertex3F { float x = 0, y = 0, z = 0; };
struct Tex2F { float u = 0, v = 0; };
struct V3F_C4B_T2F {
    Vertex3F vertices;
    Color4B colors;
    Tex2F texCoords;
};
static_assert(sizeof(V3F_C4B_T2F) == 24);
// Vertex order top-left, bottom-left, top-right, bottom-right: drawn as a
// triangle strip, or as the triangles (0,1,2) (3,2,1) by the atlas.
struct Quad {
    V3F_C4B_T2F tl, bl, tr, br;
};
static_assert(sizeof(Quad) == 96);

inline float degreesToRadians(float d) { return d * 0.01745329252f; }
inline float radiansToDegrees(float r) { return r * 57.29577951f; }

}  // namespace sg
