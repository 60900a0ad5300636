// Affine transforms, 4x4 matrices and the matrix stack.
#include <gtest/gtest.h>

#include "platform/scenegraph/Geometry.h"
#include "platform/scenegraph/MatrixStack.h"

using namespace sg;

// Checks the 2D affine transform, the 4x4 matrix and the matrix stack against points worked out by
// hand. The first test fixes the order in which transforms combine, the second shows that the
// affine and 4x4 forms agree and can be inverted, and the third builds on both. The stack is
// global state with one current mode, so its test resets it before and after use.
TEST(Math, ConcatAppliesTheFirstTransformFirst) {
    AffineTransform scale{2, 0, 0, 2, 0, 0};
    AffineTransform move{1, 0, 0, 1, 10, 0};
    // Scaling first takes (1, 1) to (2, 2) and the move then gives (12, 2). In the other order the
    // point moves to (11, 1) and is doubled to (22, 2).
    EXPECT_EQ(concat(scale, move).apply(Point(1, 1)), Point(12, 2));
    EXPECT_EQ(concat(move, scale).apply(Point(1, 1)), Point(22, 2));
    AffineTransform t = concat(AffineTransform{}.rotated(0.5f).scaled(2, 3), move);
    Point p = t.inverted().apply(t.apply(Point(3, -4)));
    EXPECT_NEAR(p.x, 3, 1e-4);
    EXPECT_NEAR(p.y, -4, 1e-4);
    // The box of a rotated rectangle.
    Rect r = AffineTransform{0, 1, -1, 0, 0, 0}.apply(Rect(0, 0, 4, 2));
    // The transform sends (x, y) to (-y, x), so the width of 4 becomes the height, and y from 0 to
    // 2 becomes x from -2 to 0.
    EXPECT_EQ(r, Rect(-2, 0, 2, 4));
    EXPECT_EQ(Rect(5, 5, -2, -3).standardized(), Rect(3, 2, 2, 3));
}

TEST(Math, Mat4RoundTripsAffineAndInverts) {
    AffineTransform t{1, 2, 3, 4, 5, 6};
    Mat4 m = Mat4::fromAffine(t, 7);
    EXPECT_EQ(m.toAffine(), t);
    float out[3];
    (Mat4::translation(1, 2, 3) * Mat4::scaling(2, 2, 2)).transformPoint(1, 1, 1, out);
    EXPECT_FLOAT_EQ(out[0], 3);
    EXPECT_FLOAT_EQ(out[2], 5);
    Mat4 inv;
    ASSERT_TRUE(m.inverse(&inv));
    Mat4 id = m * inv;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], Mat4().m[i], 1e-4) << i;
    Mat4 ortho = Mat4::orthographic(0, 320, 0, 480, -1, 1);
    ortho.transformPoint(320, 480, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[1], 1);
}

TEST(Math, MatrixStackPushPopMultiply) {
    matrix::reset();
    matrix::setMode(matrix::Mode::ModelView);
    matrix::push();
    matrix::translate(10, 0, 0);
    matrix::multiply(Mat4::scaling(2, 2, 1));  // applied before the translation
    float out[3];
    matrix::get(matrix::Mode::ModelView).transformPoint(1, 1, 0, out);
    EXPECT_FLOAT_EQ(out[0], 12);
    EXPECT_EQ(matrix::depth(matrix::Mode::ModelView), 2);
    matrix::pop();
    matrix::pop();  // the base matrix stays
    EXPECT_EQ(matrix::depth(matrix::Mode::ModelView), 1);
    EXPECT_EQ(matrix::get(matrix::Mode::ModelView), Mat4());
    matrix::setMode(matrix::Mode::Projection);
    matrix::load(Mat4::scaling(3, 3, 3));
    matrix::setMode(matrix::Mode::ModelView);
    matrix::translate(1, 0, 0);
    // The model-view is applied first: it moves the origin to x = 1, and the projection then
    // scales that to 3.
    matrix::modelViewProjection().transformPoint(0, 0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 3);
    // A node's affine step gives what the full product gives, over a
    // perspective view as well as a flat one.
    for (const Mat4& base : {Mat4::translation(5, -3, 2), Mat4::perspective(60, 1.5f, 0.1f, 100) *
                                                           Mat4::lookAt(0, 0, 50, 0, 0, 0, 0, 1, 0)}) {
        AffineTransform t{0.8f, -0.6f, 1.2f, 0.9f, 14, -7};
        matrix::load(base);
        matrix::multiplyAffine(t, 3);
        EXPECT_EQ(matrix::get(matrix::Mode::ModelView), base * Mat4::fromAffine(t, 3));
    }
    matrix::reset();
}
