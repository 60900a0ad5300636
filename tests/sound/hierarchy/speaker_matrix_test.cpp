// What a 3D voice sends through a bus input connection: its ray volumes
// with obstruction and occlusion, the speaker matrix of one ray, of several
// listeners and of several positions, speaker offsets and unspatialised
// listeners, and the 2D panning of voices without 3D; and what a voice
// takes from its node's positioning when it prepares (attenuation, path).
#include <cmath>
#include <cstring>

#include "sound/hierarchy/SndAttenuation.h"
#include "sound/hierarchy/SndPaths.h"
#include "sound/hierarchy/SndSpeakerMatrix.h"
#include "sound/core/SndStandIns.h"
#include "tests/sound/hierarchy/VoiceTestEnv.h"

namespace hiertest {
namespace speaker_matrix_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBank = 0x33444D58;
constexpr uint32_t kAttenuation = 0xA7;
constexpr uint32_t kGameDefined = 0x51, kUserDefined = 0x52, kMissingAttenuation = 0x53, kOffsets = 0x54;
constexpr uint32_t kOffsetX = 0x0FF5E7, kOffsetZ = 0x0FF5E8;
const SndChannelConfig kStereo = SND_CHANNEL_CONFIG_STEREO;
const SndChannelConfig kMono = SND_CHANNEL_CONFIG_MONO_CENTER;

SndOutputDevice g_device;
SndOutputDevice* FindDevice(uint32_t type, uint32_t key) {
  return type == g_device.type && key == g_device.id ? &g_device : nullptr;
}

SndRayVolumeData Ray(uint32_t listener, float azimuth, float dry, float distance = 0.0f) {
  SndRayVolumeData r;
  SndRayInit(&r, listener);
  r.azimuth = azimuth;
  r.dry = dry;
  r.distance = distance;
  return r;
}

class SpeakerMatrixTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    sndcontent::AttenuationBody a;
    a.slots = {0, 255, 255, 1, 255, 255, 255};
    a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}});  // dry, dB
    a.curves.push_back({0, {{0.0f, 0.0f, 4}, {100.0f, 50.0f, 4}}});   // low-pass
    BankWriter w(kBank);
    w.addBus(0xB0000001, 0);
    w.addAttenuation(kAttenuation, a);
    NodeBody game;
    game.overrideBus = 0xB0000001;
    game.positioningBits = 1 | 8 | 0x10 | 0x40;  // override, 3D, pan by direction, follow the object
    game.bits3d = 1;
    game.attenuation = kAttenuation;
    AddPlainSound(w, kGameDefined, game);
    NodeBody user = game;
    user.positioningBits = 1 | 8 | 0x10;
    user.bits3d = 2;
    user.vertices = {{1.0f, 2.0f, 3.0f, 1.0f}};
    user.playList = {{0, 1, 0, 0, 0}};
    AddPlainSound(w, kUserDefined, user);
    NodeBody missing = game;
    missing.attenuation = 0xDEAD;
    AddPlainSound(w, kMissingAttenuation, missing);
    // A user-defined sound the game places by two parameters, in percent of
    // the attenuation's 100 m.
    NodeBody offsets = user;
    for (auto [driver, target] : {std::pair{kOffsetX, 37}, std::pair{kOffsetZ, 38}}) {
      sndcontent::NodeCurve curve;
      curve.driver = driver;
      curve.target = uint8_t(target);
      curve.curveId = driver + 1;
      curve.points = {{-100.0f, -100.0f, 4}, {100.0f, 100.0f, 4}};
      offsets.curves.push_back(curve);
    }
    AddPlainSound(w, kOffsets, offsets);
    for (uint32_t id : {kGameDefined, kUserDefined, kMissingAttenuation, kOffsets}) {
      ActionDef play;
      play.type = 0x0403;
      play.target = id;
      AddEvent(w, ("play" + std::to_string(id)).c_str(), play);
    }
    ASSERT_EQ(LoadMemory(w.build(), kBank), SND_Success);
    SND::SoundEngine::AddGameObject(100, "object", 3);  // listeners 0 and 1
    Frames(0);
    CSndScopedLock hold(SndGlobalLock());
    SndOutputDeviceInit(&g_device, SND_MAIN_DEVICE_TYPE, 0);
    g_device.listenerMask = 3;
    SndSetOutputDeviceLookup(FindDevice);
    memset(cur, 0, sizeof cur);
    memset(prev, 0, sizeof prev);
    c = {};
    c.matrix = cur;
    c.previousMatrix = prev;
    c.outputConfig = kStereo;
    c.deviceType = SND_MAIN_DEVICE_TYPE;
    c.flags = 1;
  }
  void TearDown() override {
    {
      CSndScopedLock hold(SndGlobalLock());
      SndSetOutputDeviceLookup(nullptr);
      SndOutputDeviceTerm(&g_device);
    }
    VoiceTest::TearDown();
  }
  CSndPBI* PlayOne(uint32_t id) {
    Post(("play" + std::to_string(id)).c_str());
    auto v = Voices();
    return v.empty() ? nullptr : v.back();
  }

  float cur[16], prev[16];
  CSndBusInputConnection c;
};

// A positioning kind set from a curve or game parameter out of the 32-bit
// range saturates, the same on every machine.
TEST_F(SpeakerMatrixTest, APositioningKindOutOfRangeSaturates) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  for (const auto& c : {std::pair<float, int>{3e9f, 3}, {-3e9f, 0}, {NAN, 0}, {2.0f, 2}}) {
    v->SetPositioningParameter(c.first, 10);
    EXPECT_EQ(v->positioningKind, c.second) << c.first;
  }
}

TEST_F(SpeakerMatrixTest, PreparingTakesTheAttenuationAndItsConeValues) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  ASSERT_NE(v->positioning, nullptr);
  EXPECT_EQ(v->mode3d, 1);
  EXPECT_EQ(v->positioningKind, 1);
  ASSERT_NE(v->positioning->attenuation, nullptr);
  EXPECT_EQ(v->positioning->attenuation->ID(), kAttenuation);
  EXPECT_TRUE(v->positioning->flags & 1) << "panned by direction";
  EXPECT_TRUE(v->positioning->flags & 8) << "follows the game object";
  EXPECT_FLOAT_EQ(v->EvaluateAttenuationCurve(SND_ATT_LOWPASS, 50.0f), 25.0f);
  EXPECT_EQ(v->EvaluateAttenuationCurve(SND_ATT_SPREAD, 50.0f), 0.0f) << "no spread curve";
}

TEST_F(SpeakerMatrixTest, AnAttenuationThatIsNotLoadedRefusesTheVoice) {
  EXPECT_EQ(PlayOne(kMissingAttenuation), nullptr);
}

TEST_F(SpeakerMatrixTest, RayVolumesWithObstructionAndOcclusion) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  // Occlusion through -6 dB at 100 %, obstruction through -12 dB at 100 %.
  const SndCurvePoint occ[2] = {{0, 0, 4}, {100, -6, 4}};
  const SndCurvePoint obs[2] = {{0, 0, 4}, {100, -12, 4}};
  g_snd.envCurves->SetCurve(3, true, SND_SCALING_DB_TO_LIN, occ, 2);
  g_snd.envCurves->SetCurve(0, true, SND_SCALING_DB_TO_LIN, obs, 2);
  SndGameObjectRegistrySetObstructionOcclusion(g_snd.gameObjects, 100, 0, 0.5f, 1.0f);
  SndGameObjectRegistrySetOutputBusVolume(g_snd.gameObjects, 100, 0.5f);
  const double L = SndFastDbToLinear(v->GetVolumeIncludingBus());
  auto gain = [](double db) { return std::pow(10.0, db / 20.0); };
  SndRayVolumeData rays[2] = {Ray(0, 0, 1, 50.0f), Ray(1, 0, 1, 50.0f)};
  SndComputeRayVolumes(1, v, rays, 2);
  const double o = gain(-6), b = o * gain(-12 * 127.0 / 255.0), dist = gain(-10);
  EXPECT_NEAR(rays[0].dry, L * 0.5 * b * dist, 0.01);
  EXPECT_NEAR(rays[0].gameAux, o, 0.01) << "sends only hear the occlusion";
  EXPECT_NEAR(rays[1].dry, L * 0.5 * dist, 0.01) << "listener 1 is neither obstructed nor occluded";
  SndRayVolumeData user = Ray(0, 0, 1, 50.0f);
  SndComputeRayVolumes(0, v, &user, 1);
  EXPECT_NEAR(user.dry, L * 0.5 * dist, 0.01) << "user-defined positioning ignores them";
}

// Game-defined positioning, one ray: its matrix and volume as they are,
// its filters the largest of the voice's, the distance curve's and the
// occlusion curve's; the obstruction curve feeds the dry path.
TEST_F(SpeakerMatrixTest, OneRay) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  struct Case {
    const char* name;
    float azimuth;
    SndChannelConfig in;
    float left, right;
  };
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {"left", float(-kPi / 2), kMono, 1.0f, 0.0f},
      {"right", float(kPi / 2), kMono, 0.0f, 1.0f},
      {"ahead", 0.0f, kMono, float(h), float(h)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SndRayVolumeData ray = Ray(0, k.azimuth, 0.5f, 40.0f);
    SndComputeSpeakerMatrix3D(v, &ray, 1, k.in, 0.8f, &c);
    EXPECT_NEAR(cur[0], k.left, 1e-3);
    EXPECT_NEAR(cur[1], k.right, 1e-3);
    EXPECT_FLOAT_EQ(c.volume, 0.4f);
    EXPECT_FLOAT_EQ(c.lowPassAllPaths, 20.0f) << "the distance low-pass at 40";
  }

  const SndCurvePoint lp[2] = {{0, 0, 4}, {100, 80, 4}};
  const SndCurvePoint dryLp[2] = {{0, 0, 4}, {100, 60, 4}};
  g_snd.envCurves->SetCurve(4, true, SND_SCALING_NONE, lp, 2);     // occlusion low-pass
  g_snd.envCurves->SetCurve(1, true, SND_SCALING_NONE, dryLp, 2);  // obstruction low-pass
  SndGameObjectRegistrySetObstructionOcclusion(g_snd.gameObjects, 100, 0, 0.5f, 1.0f);
  SndRayVolumeData ray = Ray(0, 0.0f, 0.5f, 40.0f);
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_NEAR(c.lowPassAllPaths, 80.0f, 1e-3);
  EXPECT_NEAR(c.lowPassDry, 60.0f * 127 / 255, 1e-2);

  // A listener that feeds another device is not panned.
  CSndListener::SetOutputDevice(1, 20, 0);
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_EQ(cur[0], 0.0f);
  EXPECT_EQ(cur[1], 0.0f);
  EXPECT_FLOAT_EQ(c.volume, 0.5f);
  CSndListener::SetOutputDevice(1, SND_MAIN_DEVICE_TYPE, 0);
  // Nor is a connection that does not pan.
  c.flags = 0;
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_EQ(cur[0], 0.0f);
}

TEST_F(SpeakerMatrixTest, UnspatialisedListenersAndSpeakerOffsets) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  SndRayVolumeData ray = Ray(0, float(-kPi / 2), 1.0f);
  // Not spatialised: every input to every output at 1/sqrt(inputs).
  ASSERT_EQ(CSndListener::SetSpeakerOffsets(0, 0, 0, nullptr), SND_Success);
  SndComputeSpeakerMatrix3D(v, &ray, 1, kStereo, 1.0f, &c);
  for (uint32_t i : {0u, 1u, 4u, 5u}) EXPECT_NEAR(cur[i], std::sqrt(0.5), 1e-6) << i;
  // Offsets given for the front left only: the right keeps its gain.
  const float db[1] = {-6.0f};
  ASSERT_EQ(CSndListener::SetSpeakerOffsets(0, 1, SndStandardChannelConfig(SND_SPEAKER_FRONT_LEFT), db),
            SND_Success);
  ray.azimuth = 0.0f;
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_NEAR(cur[0], std::sqrt(0.5) * std::pow(10.0, -6.0 / 20), 2e-3);
  EXPECT_NEAR(cur[1], std::sqrt(0.5), 1e-3);
  // Offsets for the right and the centre: the centre one is passed over.
  const float db2[2] = {-20.0f, -6.0f};
  CSndListener::SetSpeakerOffsets(0, 1, SndStandardChannelConfig(SND_SPEAKER_FRONT_RIGHT | SND_SPEAKER_FRONT_CENTER),
                                  db2);
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_NEAR(cur[0], std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(cur[1], std::sqrt(0.5) * 0.1, 1e-3);
  // A listener left out of pipeline mask A hears nothing panned.
  CSndListener::SetSpeakerOffsets(0, 1, 0, nullptr);
  CSndListener::SetPipelineMasks(0, false, false);
  SndComputeSpeakerMatrix3D(v, &ray, 1, kMono, 1.0f, &c);
  EXPECT_EQ(cur[0], 0.0f);
}

// Several rays: merged by the element-wise maximum (summed per listener
// when the game object's positions are heard together), then divided by
// the loudest listener's volume, which becomes the connection's.
TEST_F(SpeakerMatrixTest, SeveralRays) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  const float left = float(-kPi / 2), right = float(kPi / 2);
  SndRayVolumeData two[2] = {Ray(0, left, 0.5f, 20.0f), Ray(1, right, 0.25f, 60.0f)};
  SndComputeSpeakerMatrix3D(v, two, 2, kMono, 0.8f, &c);
  EXPECT_NEAR(cur[0], 1.0f, 1e-5);
  EXPECT_NEAR(cur[1], 0.5f, 1e-5);
  EXPECT_FLOAT_EQ(c.volume, 0.4f);
  EXPECT_FLOAT_EQ(c.lowPassAllPaths, 10.0f) << "the nearer listener's low-pass is the smallest";
  EXPECT_EQ(c.highPassAllPaths, 0.0f) << "no high-pass curve: nothing is cut";

  // Two positions to the left, heard by listener 0.
  SndRayVolumeData same[2] = {Ray(0, left, 0.5f), Ray(0, left, 0.5f)};
  SndComputeSpeakerMatrix3D(v, same, 2, kMono, 1.0f, &c);
  EXPECT_NEAR(cur[0], 1.0f, 1e-5) << "the maximum of the positions";
  SndSoundPosition pos[2] = {{{-1, 0, 0}, {0, 0, 1}}, {{-2, 0, 0}, {0, 0, 1}}};
  SndGameObjectRegistrySetPositions(g_snd.gameObjects, 100, pos, 2, 1);
  ASSERT_TRUE(v->IsMultiPositionGameDefined());
  SndComputeSpeakerMatrix3D(v, same, 2, kMono, 1.0f, &c);
  EXPECT_NEAR(cur[0], 2.0f, 1e-5) << "summed: two sources";
  EXPECT_FLOAT_EQ(c.volume, 0.5f);

  // No ray: silence, filters at their widest.
  SndComputeSpeakerMatrix3D(v, nullptr, 0, kMono, 1.0f, &c);
  EXPECT_EQ(cur[0], 0.0f);
  EXPECT_EQ(c.volume, 0.0f);
  EXPECT_EQ(c.lowPassAllPaths, 100.0f);
}

TEST_F(SpeakerMatrixTest, RaysOfAGameDefinedVoiceFollowTheGameObject) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  SndSoundPosition pos = {{0, 0, 5}, {0, 0, -1}};
  SndGameObjectRegistrySetPositions(g_snd.gameObjects, 100, &pos, 1, 0);
  SndRayArray rays;
  v->ComputeVolumeRays3D(1, &rays);
  ASSERT_EQ(rays.count, 2u) << "one per listener";
  EXPECT_FLOAT_EQ(rays.items[0].distance, 5.0f);
  EXPECT_EQ(rays.items[1].listenerBit, 2);
  // Without following, the positions are copied once.
  v->positioning->flags &= ~8;
  v->ComputeVolumeRays3D(1, &rays);
  pos.position.z = 9;
  SndGameObjectRegistrySetPositions(g_snd.gameObjects, 100, &pos, 1, 0);
  v->ComputeVolumeRays3D(1, &rays);
  EXPECT_FLOAT_EQ(rays.items[0].distance, 5.0f) << "the voice keeps its copy";
  rays.Free();
}

// The path moves the emitter; once its play list ran out, it starts again
// when told to loop.
TEST_F(SpeakerMatrixTest, AUserDefinedVoiceMovesAlongItsPath) {
  CSndPBI* v = PlayOne(kUserDefined);
  ASSERT_NE(v, nullptr);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_NE(v->positioning, nullptr);
    EXPECT_EQ(v->mode3d, 2);
    ASSERT_NE(v->pathEntry, nullptr);
    EXPECT_EQ(v->pathEntry->nodeID, kUserDefined);
    v->pathEntry->mode = SND_PATH_CONTINUOUS;
  }
  Frames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    EXPECT_FLOAT_EQ(v->positioning->emitter[0], 1.0f);
    EXPECT_FLOAT_EQ(v->positioning->emitter[2], 3.0f);
    SndRayArray rays;
    v->ComputeVolumeRays3D(2, &rays);
    ASSERT_EQ(rays.count, 2u);
    EXPECT_NEAR(rays.items[0].distance, std::sqrt(14.0), 1e-5);
    rays.Free();
  }
  Frames(2);
  CSndScopedLock hold(SndGlobalLock());
  CSndPath* p = v->pathEntry;
  ASSERT_EQ(p->state, SND_PATH_IDLE) << "its one item played";
  v->UpdatePositioning();
  EXPECT_EQ(p->state, SND_PATH_IDLE) << "not looping: it stays finished";
  v->positioning->flags |= 0x20;
  v->UpdatePositioning();
  EXPECT_TRUE(p->looping);
  EXPECT_EQ(p->state, SND_PATH_PLAYING);
}

// A voice started after the game placed its emitter starts there, and its
// path leaves that place alone; the node answers the same offsets to the
// music query, which clears the mark once nothing drives them.
TEST_F(SpeakerMatrixTest, DrivenEmitterOffsetsPlaceAVoiceFromItsStart) {
  ASSERT_EQ(SND::SoundEngine::SetRTPC(kOffsetX, 30.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  ASSERT_EQ(SND::SoundEngine::SetRTPC(kOffsetZ, -50.0f, SND_INVALID_GAME_OBJECT, 0, 4, false), SND_Success);
  CSndPBI* v = PlayOne(kOffsets);
  ASSERT_NE(v, nullptr);
  Frames(1);
  {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_NE(v->positioning, nullptr);
    EXPECT_FLOAT_EQ(v->positioning->emitter[0], 30.0f) << "30 % of 100 m";
    EXPECT_FLOAT_EQ(v->positioning->emitter[1], 0.0f);
    EXPECT_FLOAT_EQ(v->positioning->emitter[2], -50.0f);
    EXPECT_TRUE(v->positioning->flags & 4) << "the path does not move it";
  }
  CSndPBI* u = PlayOne(kUserDefined);
  ASSERT_NE(u, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  CSndSoundTreeNode* node = v->node;
  float maximum;
  ASSERT_TRUE(node->MaxAttenuationDistance(&maximum));
  EXPECT_FLOAT_EQ(maximum, 100.0f);
  CSndPositioningParams record(kOffsets);
  float pan[4];
  EXPECT_FALSE(SndNodeGetPositioningForMusic(node, v->key, pan, &record)) << "no pan is driven";
  EXPECT_FLOAT_EQ(record.emitter[0], 30.0f);
  EXPECT_TRUE(record.flags & 4);
  // A node with no driven offset leaves the record's emitter and clears the mark.
  CSndSoundTreeNode* plain = u->node;
  const float before = record.emitter[0];
  SndNodeGetPositioningForMusic(plain, v->key, pan, &record);
  EXPECT_EQ(record.emitter[0], before);
  EXPECT_FALSE(record.flags & 4);
  float untouched[3] = {7, 7, 7};
  EXPECT_FALSE(SndNodeGetPositionOffsets(plain, v->key, untouched));
  EXPECT_EQ(untouched[0], 7.0f);
  EXPECT_NE(SndNodePositioningPathField(plain), nullptr) << "the node keeps its path's continuation";
}

// Voices without 3D pan by their left-right pan, recomputed only when the
// pan changed, the connection asks, or the caller does.
TEST_F(SpeakerMatrixTest, TwoDimensionalPanning) {
  CSndPBI* v = PlayOne(kGameDefined);
  ASSERT_NE(v, nullptr);
  CSndScopedLock hold(SndGlobalLock());
  SndGameObjectRegistrySetOutputBusVolume(g_snd.gameObjects, 100, 0.5f);
  v->pan[0] = -100.0f;
  v->pan[3] = 1.0f;
  SndApplySpeakerPanning2D(v, v->gameObj, kMono, 0.8f, false, &c);
  EXPECT_FLOAT_EQ(cur[0], 1.0f);
  EXPECT_FLOAT_EQ(cur[1], 0.0f);
  EXPECT_FLOAT_EQ(c.volume, 0.4f) << "a dry connection takes the object's level";
  memcpy(v->panApplied, v->pan, sizeof v->pan);
  prev[0] = prev[1] = 0.3f;
  SndApplySpeakerPanning2D(v, v->gameObj, kMono, 0.8f, false, &c);
  EXPECT_FLOAT_EQ(cur[1], 0.3f) << "unchanged: the previous matrix";
  SndApplySpeakerPanning2D(v, v->gameObj, kMono, 0.8f, true, &c);
  EXPECT_FLOAT_EQ(cur[1], 0.0f) << "asked to recompute";
  c.aux = 2;
  v->pan[0] = std::nanf("");
  SndApplySpeakerPanning2D(v, v->gameObj, kMono, 0.8f, false, &c);
  EXPECT_FLOAT_EQ(cur[0], 1.0f) << "a pan that is not a number pans left";
  EXPECT_FLOAT_EQ(c.volume, 0.8f) << "a send does not take the object's level";
}

}  // namespace
}  // namespace speaker_matrix_test
}  // namespace hiertest
