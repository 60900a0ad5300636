// Ray geometry against a double-precision model, the user-defined emitter
// with a scaling factor, and the distance curves and cone of an attenuation.
#include <cmath>

#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndRays.h"
#include "tests/sound/hierarchy/HierarchyTestEnv.h"

namespace hiertest {
namespace rays_test {
namespace {

// Places emitters around a fixed listener and compares the computed angles, distances and gains
// with values worked out in double precision. The first two tests cover geometry alone, with Model
// supplying the angles for the user-defined rays. The last one loads an attenuation from a bank
// built in memory, then sets distance and emitter angle on a ray by hand, so that curves and cone
// are checked apart from the geometry.
constexpr double kPi = 3.14159265358979323846;
// The listener sits at the origin, so an emitter's coordinates are already its offset from the
// listener.
const SndListenerPosition kListener = {{0, 0, 1}, {0, 1, 0}, {0, 0, 0}, 1.0f};

// The model: the emitter in the listener's frame; with top (0,1,0) and
// front (0,0,1) the side (top x front) is (1,0,0).
void Model(const float e[3], double* azimuth, double* elevation) {
  // For {3, 4, 5} the length is 7.071, the azimuth atan2(3, 5) = 0.540 and the elevation asin(4 /
  // 7.071) = 0.601. The length must not be zero.
  double f = e[2], s = e[0], u = e[1];
  double len = std::sqrt(f * f + s * s + u * u);
  *azimuth = std::atan2(s, f);
  *elevation = std::asin(u / len);
}

TEST(Rays, GameDefinedGeometryEdgeCases) {
  struct Case {
    const char* name;
    SndVector emitter;
    float azimuth, elevation, distance, angle;
  };
  // Straight above there is no horizontal direction, and at the listener no direction at all; the
  // expected zeros pin down results that could otherwise be NaN. An angle of -1 means it is not
  // checked.
  const Case cases[] = {
      {"above", {0, 5, 0}, 0.0f, float(kPi / 2), 5.0f, -1},
      {"at the listener", {0, 0, 0}, 0.0f, 0.0f, 0.0f, 0.0f},
      {"ahead", {0, 0, 3}, 0.0f, 0.0f, 3.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SndSoundPosition pos = {c.emitter, {0, 0, 1}};
    SndEmitterListenerPair ray;
    SndComputeRayGeometry(&kListener, &pos, 1.0f, &ray);
    EXPECT_NEAR(ray.azimuth, c.azimuth, 1e-6);
    EXPECT_NEAR(ray.elevation, c.elevation, 1e-6);
    EXPECT_NEAR(ray.distance, c.distance, 1e-6);
    if (c.angle >= 0) EXPECT_NEAR(ray.emitterAngle, c.angle, 1e-6);
  }
}

TEST(Rays, UserDefinedElevationIgnoresTheScalingFactors) {
  const float emitters[][3] = {{3, 4, 5}, {-2, 1, 7}, {0, 6, 0}, {1, -2, -3}};
  for (const auto& e : emitters) {
    double az, el;
    Model(e, &az, &el);
    for (float scaling : {1.0f, 2.0f, 0.5f}) {
      SndRayVolumeData ray;
      SndComputeUserDefinedRay(&kListener, 2, e, scaling, &ray);
      SCOPED_TRACE(scaling);
      EXPECT_TRUE(std::isfinite(ray.elevation));
      EXPECT_NEAR(ray.elevation, el, 1e-5);
      // {0, 6, 0} has no horizontal part, so its azimuth is left out.
      if (e[0] != 0 || e[2] != 0) EXPECT_NEAR(ray.azimuth, az, 1e-5);
      double len = std::sqrt(double(e[0]) * e[0] + double(e[1]) * e[1] + double(e[2]) * e[2]);
      // Scaling divides the distance only: {3, 4, 5} at factor 2 gives 3.536, with the same angles
      // as at factor 1.
      EXPECT_NEAR(ray.distance, len / scaling, 1e-4);
      EXPECT_NEAR(ray.emitterAngle, std::acos(e[2] / len), 1e-5);
      // Listener index 2 becomes the mask 1 << 2.
      EXPECT_EQ(ray.listenerBit, 4);
    }
  }
}

using RaysWithAttenuation = HierarchyTest;

TEST_F(RaysWithAttenuation, DistanceCurvesAndCone) {
  sndcontent::AttenuationBody b;
  b.cone = true;
  b.coneInside = 90.0f;   // 45 degrees each side
  b.coneOutside = 270.0f; // 135 degrees each side
  // The first two entries pick curve 0 and the third curve 1, which is why gameAux follows the dry
  // curve while userAux stays at -6 dB.
  b.slots = {0, 0, 1, 255, 255, 255, 255};
  b.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}});  // dB, read as gains
  b.curves.push_back({0, {{0.0f, -6.0f, 4}, {100.0f, -6.0f, 4}}});
  BankWriter w(0x52415953);
  w.addAttenuation(0xA1, b);
  ASSERT_EQ(LoadMemory(w.build(), 0x52415953), SND_Success);
  CSndScopedLock hold(SndGlobalLock());
  CSndAttenuation* a = SndAttenuationFind(0xA1);
  ASSERT_NE(a, nullptr);
  struct Case {
    float distance, angleDeg;
    double dry, cone;
  };
  auto gain = [](double db) { return std::pow(10.0, db / 20.0); };
  // The curve falls 0.2 dB per unit, so distance 50 gives -10 dB. At 90 degrees the cone factor is
  // (90 - 45) / (135 - 45) = 0.5, which adds half of the -12 dB outside volume: -16 dB in total.
  const Case cases[] = {
      {25.0f, 0.0f, gain(-5), 0.0},          // inside the cone
      {50.0f, 180.0f, gain(-10 - 12), 1.0},  // outside: the full outside volume
      {50.0f, 90.0f, gain(-10 - 6), 0.5},    // half way between the angles
      {150.0f, 0.0f, gain(-20), 0.0},        // past the last point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    SndRayVolumeData ray;
    SndRayInit(&ray, 0);
    ray.distance = c.distance;
    ray.emitterAngle = float(c.angleDeg * kPi / 180.0);
    SndEvaluateDistanceCurves(a, -12.0f, &ray);
    EXPECT_NEAR(ray.dry, c.dry, c.dry * 0.01);
    EXPECT_NEAR(ray.coneInterpolation, c.cone, 1e-5);
    // Distance 150 would give -30 dB on the straight line; the curve holds its last point, -20 dB.
    EXPECT_NEAR(ray.gameAux, gain(-5 * c.distance / 25 < -20 ? -20 : -5 * c.distance / 25), 0.01)
        << "the game-defined send reuses the dry curve without the cone";
    EXPECT_NEAR(ray.userAux, gain(-6), 0.005);
  }
  SndRayVolumeData none;
  SndRayInit(&none, 0);
  none.distance = 40;
  // Without an attenuation the dry gain is full, yet the cone factor reads 1, the same as outside
  // a cone.
  SndEvaluateDistanceCurves(nullptr, -12.0f, &none);
  EXPECT_EQ(none.dry, 1.0f);
  EXPECT_EQ(none.coneInterpolation, 1.0f);
  // Gives back the reference held since SndAttenuationFind, after the last use of a.
  a->Release();
}

}  // namespace
}  // namespace rays_test
}  // namespace hiertest
