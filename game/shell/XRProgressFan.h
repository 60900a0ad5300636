// The geometry of the game's progress circles (mission areas, the boss
// fight's countdown): a triangle fan from the centre through the circle's
// 9-degree steps, from the top clockwise, up to the progress, then the
// exact end point.
#pragma once

namespace shell {

inline constexpr unsigned kProgressFanSteps = 40;
// Floats a fan can take: the centre, every step and the end, two each.
inline constexpr unsigned kProgressFanFloats = 2 * (kProgressFanSteps + 3);

// Writes the fan of `progress` (0 to 1, already clamped) at `radius` into
// `out` (kProgressFanFloats long) and answers its vertex count.
unsigned buildProgressFan(float progress, float radius, float* out);

}  // namespace shell
