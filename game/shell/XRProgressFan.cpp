/*
 * Fills a caller's float array with x, y pairs for a partial disc, scaling unit-circle points that
 * are worked out once and kept for later calls.
 */
#include "game/shell/XRProgressFan.h"

#include <array>
#include <cmath>
#include <numbers>

namespace shell {

unsigned buildProgressFan(float progress, float radius, float* out) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // The steps of a unit circle, from the top clockwise.
    static const std::array<std::array<float, 2>, kProgressFanSteps + 1> kUnitSteps = [] {
        std::array<std::array<float, 2>, kProgressFanSteps + 1> steps{};
        for (unsigned i = 0; i <= kProgressFanSteps; ++i) {
            const float theta = static_cast<float>(i) * kPi / 20 + kPi / 2;
            steps[i] = {-std::cos(theta), std::sin(theta)};
        }
        return steps;
    }();
    const unsigned steps = static_cast<unsigned>(std::floor(progress * static_cast<float>(kProgressFanSteps)));
    out[0] = out[1] = 0;
    unsigned n = 1;
    for (unsigned i = 0; i <= steps; ++i, ++n) {
        out[2 * n] = radius * kUnitSteps[i][0];
        out[2 * n + 1] = radius * kUnitSteps[i][1];
    }
    // The exact end follows the last whole step: progress 0.26 gives floor(10.4) = 10, so the
    // centre, steps 0 to 10 and this point make 13 vertices.
    const float end = progress * 2 * kPi + kPi / 2;
    out[2 * n] = -radius * std::cos(end);
    out[2 * n + 1] = radius * std::sin(end);
    return n + 1;
}

}  // namespace shell
