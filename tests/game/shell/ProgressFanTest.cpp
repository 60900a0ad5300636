// The progress circles' triangle fan: every rim vertex on the circle, from
// the top clockwise, ending exactly at the progress.

#include <array>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "game/shell/XRProgressFan.h"

TEST(ProgressFan, RunsClockwiseFromTheTopAndEndsAtTheProgress) {
    constexpr float kRadius = 30;
    constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
    for (const float progress : {0.f, 0.1f, 0.25f, 0.5f, 0.73f, 1.f}) {
        SCOPED_TRACE(progress);
        std::array<float, shell::kProgressFanFloats> v{};
        const unsigned count = shell::buildProgressFan(progress, kRadius, v.data());
        // The centre, one rim vertex per whole 9-degree step reached (the top
        // included) and the end.
        ASSERT_EQ(count, static_cast<unsigned>(std::floor(progress * 40)) + 3);
        EXPECT_EQ(v[0], 0.f);
        EXPECT_EQ(v[1], 0.f);
        // The angle from the top, clockwise, counted past a full turn.
        float previous = 0;
        for (unsigned i = 1; i < count; ++i) {
            const float x = v[2 * i], y = v[2 * i + 1];
            EXPECT_NEAR(std::hypot(x, y), kRadius, 1e-3f) << "vertex " << i;
            float angle = std::atan2(x, y);
            if (angle < 0) angle += kTwoPi;
            if (i > 1 && angle < previous - 1e-3f) angle += kTwoPi;
            if (i == 1) EXPECT_NEAR(angle, 0.f, 1e-4f);
            EXPECT_GE(angle, previous - 1e-4f) << "vertex " << i;
            EXPECT_LE(angle, progress * kTwoPi + 1e-4f) << "vertex " << i;
            previous = angle;
        }
        // The last vertex lies exactly on the progress.
        EXPECT_NEAR(v[2 * (count - 1)], kRadius * std::sin(progress * kTwoPi), 1e-3f);
        EXPECT_NEAR(v[2 * (count - 1) + 1], kRadius * std::cos(progress * kTwoPi), 1e-3f);
    }
}
