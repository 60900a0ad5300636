// What the engine makes of a voice's place and sends: a 3D voice to one side
// of the listener reaches the speakers as its speaker matrix says, and an
// aux send adds the voice to the aux bus at the send's level and, once
// removed, fades out over one frame before its connection goes. Frames are
// pulled through the output's pull unit; positions and sends are set on the
// game object between frames.
#include <gtest/gtest.h>
#include <math.h>

#include <mutex>
#include <string>
#include <vector>

#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPlayingIds.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndVoiceContext.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace voice_gains_test {

namespace {

using sndcontent::hashName32;

using bridgetest::kFrame;
constexpr uint32_t kRate = 48000;
constexpr SndGameObjectID kEmitter = 300;
constexpr float kOutputBusDb = -6.0f;  // of the 3D sound
constexpr float kUserSendDb = -6.0f;   // of the sound with its own send

const uint32_t kMaster = hashName32("Master Audio Bus");
const uint32_t kReverb = hashName32("Reverb");

// Half a second of a mono 16-bit sine (the media of every sound here).
std::vector<int16_t> Tone() { return sndcontent::sineSamples(220.0f, kRate, kRate / 2, 1, 0.4f); }

// "Space.bnk": a game-defined 3D sound panned by direction that follows its
// game object, without attenuation; a 2D sound (panning off) that takes the
// game object's aux sends; and the aux bus "Reverb" under the master bus.
sndcontent::BankWriter SpaceBank() {
  sndcontent::BankWriter w(hashName32("Space"));
  w.addBus(kReverb, kMaster, true);
  std::vector<uint8_t> wav = sndcontent::makeWavPcm16(kRate, 1, Tone());
  const uint32_t size = uint32_t(wav.size());
  w.addMedia(4000, std::move(wav));
  auto sound = [&](const char* event, sndcontent::NodeBody body) {
    body.overrideBus = kMaster;
    const uint32_t id = hashName32(std::string(event) + "/sound");
    w.addSound(id, 4000, size, body);
    w.addAction(hashName32(std::string(event) + "/action"), sndcontent::kActionPlay, id);
    w.addEvent(hashName32(event), {hashName32(std::string(event) + "/action")});
  };
  sndcontent::NodeBody spatial;
  spatial.positioningBits = 1 | 8 | 0x10 | 0x40;  // override, 3D, panned by direction, follows the object
  spatial.bits3d = 1;
  spatial.properties = {sndcontent::propF(23, kOutputBusDb)};  // the output bus volume
  sound("play_spatial", spatial);
  sndcontent::NodeBody sent;
  sent.positioningBits = 1 | 2;  // 2D, panning off
  sent.auxBits = 1 | 2;          // the game object's sends are used
  sound("play_sent", sent);
  sndcontent::NodeBody own = sent;
  own.auxBits = 4 | 8;  // the node's own sends, their buses follow
  own.auxBuses = {kReverb, 0, 0, 0};
  own.properties = {sndcontent::propF(18, kUserSendDb)};  // the first send's volume
  sound("play_own_send", own);
  return w;
}

class VoiceGains : public bridgetest::PulledBridgeTest {
 protected:
  // The lower engine's mix bus of a bus node on the main device, if any.
  static bool HasMixBus(uint32_t busID) {
    CSndScopedLock hold(SndGlobalLock());
    for (uint32_t i = 0; i < CSndLowerEngine::MixBusCount(); ++i)
      if (CSndLowerEngine::MixBusAt(i)->BusID() == busID) return true;
    return false;
  }
  void WriteBanks() override { ASSERT_TRUE(SpaceBank().write(dir + "/Audio/iOS/Space.bnk")); }
  // n frames pulled from the output, interleaved stereo, appended.
  void Pull(int n) { PulledBridgeTest::Pull(n, &pulled); }
  std::vector<float> pulled;
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (HasFatalFailure()) return;
    LoadBank("Space.bnk");
    ASSERT_EQ(SND::SoundEngine::AddGameObject(kEmitter, "emitter", 1), SND_Success);
    SND::SoundEngine::SubmitCommands();
    Pull(1);
    pulled.clear();
  }
  // Each frame of the pulled stream by the model of its gains that every
  // sample follows within one LSB: 'i' the send fades in, 'b' both paths,
  // 'o' the send fades out (linearly across the frame), 'd' the dry path
  // alone; '?' none of them.
  std::string SendFrames(double dry, double wet) const {
    const std::vector<int16_t> media = Tone();
    const long start = FirstSound();
    if (start < 0) return "";
    auto gain = [&](char kind, long k) {
      const double t = double(k) / kFrame;
      return kind == 'i' ? dry + wet * t : kind == 'b' ? dry + wet : kind == 'o' ? dry + wet * (1.0 - t) : dry;
    };
    std::string frames;
    for (long f = start; f + kFrame <= start + long(media.size()); f += kFrame) {
      char found = '?';
      for (char kind : {'i', 'b', 'o', 'd'}) {
        bool fits = true;
        for (long k = 0; k < kFrame && fits; ++k)
          for (int c = 0; c < 2; ++c)
            fits &= fabs(double(pulled[size_t((f + k) * 2 + c)]) * 32768.0 -
                         media[size_t(f + k - start)] * gain(kind, k)) <= 1.0;
        if (fits) found = kind;
      }
      frames += found;
    }
    return frames;
  }
  void Post(const char* name) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(name), kEmitter, 0, nullptr, nullptr, 0,
                                             nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  // Pulls until the voices are gone and a silent frame came out (at most
  // `n` frames).
  void PullToEnd(int n) {
    Pull(2);  // the post reaches the engine
    for (int i = 0; i < n && Voices(); ++i) Pull(1);
    for (int i = 0; i < n; ++i) {
      Pull(1);
      bool silent = true;
      for (size_t k = pulled.size() - 2 * kFrame; k < pulled.size(); ++k) silent &= pulled[k] == 0.0f;
      if (silent) break;
    }
  }
  // Where the media starts in the pulled stream: at the start of the first
  // engine frame that holds sound (the media's first sample is 0), or -1.
  long FirstSound() const {
    for (size_t i = 0; i < pulled.size(); ++i)
      if (pulled[i] != 0.0f) return long(i / 2) / kFrame * kFrame;
    return -1;
  }};

// A mono voice to the right, to the left and in front of the listener: every
// sample on each speaker is the media times the speaker's gain in the matrix
// the panning gives the direction, times the voice volume (a fast 0 dB
// conversion), its output bus volume (once: the ray's volume carries it)
// and the master bus (a fast 0 dB conversion); left and right mirror each
// other.
TEST_F(VoiceGains, A3DVoicePansAsItsSpeakerMatrixSays) {
  struct Case {
    const char* where;
    SndVector position;
    float azimuth;
  } cases[] = {
      {"right", {5, 0, 0}, float(M_PI / 2)},
      {"left", {-5, 0, 0}, float(-M_PI / 2)},
      {"ahead", {0, 0, 5}, 0.0f},
  };
  const std::vector<int16_t> media = Tone();
  const double factor = double(SndFastDbToLinear(0.0f)) * SndFastDbToLinear(kOutputBusDb) * SndFastDbToLinear(0.0f);
  float measured[3][2] = {};
  for (size_t n = 0; n < 3; ++n) {
    const Case& cs = cases[n];
    SCOPED_TRACE(cs.where);
    {
      CSndScopedLock hold(SndGlobalLock());
      const SndSoundPosition p = {cs.position, {0, 0, 1}};
      ASSERT_EQ(SndGameObjectRegistrySetPositions(g_snd.gameObjects, kEmitter, &p, 1, 0), SND_Success);
    }
    pulled.clear();
    Post("play_spatial");
    PullToEnd(60);
    float m[4] = {};
    {
      CSndScopedLock hold(SndGlobalLock());
      CSndOutputDevice* main = SndGetMainOutputDevice();
      ASSERT_NE(SndOutputDeviceFindPanTable(main, SndChannelMask(SND_CHANNEL_CONFIG_STEREO)), nullptr);
      SndComputePanGains(cs.azimuth, 0.0f, 0.0f, m, 1, SND_CHANNEL_CONFIG_STEREO, main);
    }
    const long start = FirstSound();
    ASSERT_GE(start, 0);
    int bad = 0;
    for (long i = 0; i < long(pulled.size() / 2) && bad < 5; ++i)
      for (int c = 0; c < 2; ++c) {
        const long k = i - start;
        const double want = k >= 0 && k < long(media.size()) ? media[size_t(k)] * factor * m[c] : 0.0;
        const double have = double(pulled[size_t(i * 2 + c)]) * 32768.0;
        if (fabs(have - want) > 1.0) {
          ADD_FAILURE() << "frame " << i << " channel " << c << ": " << have << ", want " << want;
          ++bad;
        }
      }
    measured[n][0] = m[0];
    measured[n][1] = m[1];
  }
  EXPECT_NE(measured[0][0], measured[0][1]) << "a voice to one side is louder on one speaker";
  EXPECT_FLOAT_EQ(measured[0][0], measured[1][1]);
  EXPECT_FLOAT_EQ(measured[0][1], measured[1][0]);
  EXPECT_FLOAT_EQ(measured[2][0], measured[2][1]) << "ahead: both speakers alike";
}

// The game asked for the speaker matrix: each frame it sees the voice's
// channel configurations and the matrix of its connection, and what it
// writes into the matrix is what the speakers get (here it swaps the two
// gains of a voice to the right).
struct MatrixSeen {
  std::mutex lock;
  int calls = 0;
  uint32_t inputConfig = 0, outputConfig = 0;
  float gains[2] = {};
};
void OnMatrix(uint32_t type, SndCallbackInfo* info) {
  if (type != SND_CB_SPEAKER_MATRIX) return;
  auto* m = reinterpret_cast<SndSpeakerMatrixInfo*>(info);
  auto* seen = static_cast<MatrixSeen*>(info->pCookie);
  std::lock_guard<std::mutex> hold(seen->lock);
  ++seen->calls;
  seen->inputConfig = m->inputConfig;
  seen->outputConfig = m->outputConfig;
  seen->gains[0] = m->matrix[0];
  seen->gains[1] = m->matrix[1];
  std::swap(m->matrix[0], m->matrix[1]);
}

TEST_F(VoiceGains, TheGameSeesAndMayChangeTheSpeakerMatrix) {
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndSoundPosition p = {{5, 0, 0}, {0, 0, 1}};
    ASSERT_EQ(SndGameObjectRegistrySetPositions(g_snd.gameObjects, kEmitter, &p, 1, 0), SND_Success);
  }
  MatrixSeen seen;
  ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName("play_spatial"), kEmitter, SND_CB_SPEAKER_MATRIX,
                                           &OnMatrix, &seen, 0, nullptr, 0),
            0u);
  SND::SoundEngine::SubmitCommands();
  PullToEnd(60);
  float m[4] = {};
  {
    CSndScopedLock hold(SndGlobalLock());
    SndComputePanGains(float(M_PI / 2), 0.0f, 0.0f, m, 1, SND_CHANNEL_CONFIG_STEREO, SndGetMainOutputDevice());
  }
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_GE(seen.calls, 20) << "once per frame heard";
    EXPECT_EQ(seen.inputConfig, SND_CHANNEL_CONFIG_MONO_CENTER);
    EXPECT_EQ(seen.outputConfig, SND_CHANNEL_CONFIG_STEREO);
    EXPECT_FLOAT_EQ(seen.gains[0], m[0]);
    EXPECT_FLOAT_EQ(seen.gains[1], m[1]);
  }
  const std::vector<int16_t> media = Tone();
  const double factor = double(SndFastDbToLinear(0.0f)) * SndFastDbToLinear(kOutputBusDb) * SndFastDbToLinear(0.0f);
  const long start = FirstSound();
  ASSERT_GE(start, 0);
  int bad = 0;
  for (long k = 0; k < long(media.size()) && bad < 5; ++k)
    for (int c = 0; c < 2; ++c) {
      const double want = media[size_t(k)] * factor * m[1 - c];
      const double have = double(pulled[size_t((start + k) * 2 + c)]) * 32768.0;
      if (fabs(have - want) > 1.0) {
        ADD_FAILURE() << "frame " << k << " channel " << c << ": " << have << ", want " << want;
        ++bad;
      }
    }
}

// A send of 0.5 to "Reverb": the voice is connected to the aux bus beside
// its dry path and heard through both (the send fading in over the voice's
// first frame); once the game object drops the send,
// the next frame fades the send out from its level to 0 (the dry path
// alone at the end), and the connection is gone the frame after.
TEST_F(VoiceGains, AnAuxSendIsMixedAtItsLevelAndFadesOutOverOneFrameWhenRemoved) {
  {
    CSndScopedLock hold(SndGlobalLock());
    const SndAuxSend send = {kReverb, 0.5f};
    ASSERT_EQ(SndGameObjectRegistrySetAuxSends(g_snd.gameObjects, kEmitter, &send, 1), SND_Success);
  }
  Post("play_sent");
  Pull(8);
  uint32_t auxConnections = 0;
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndVoiceContext* v = CSndLowerEngine::FirstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ConnectionCount(), 2u);
    for (CSndVoiceConnection* c = v->Connections(); c; c = c->next) {
      if (c->kind == 0) continue;
      ++auxConnections;
      EXPECT_EQ(c->bus->BusID(), kReverb);
      EXPECT_EQ(c->kind, 1) << "a game-defined send";
    }
    ASSERT_EQ(v->AuxSendCount(), 1);
    EXPECT_FLOAT_EQ(v->AuxSends()[0].nextLevel, 0.5f * SndFastDbToLinear(0.0f));
    // The send drops out.
    ASSERT_EQ(SndGameObjectRegistrySetAuxSends(g_snd.gameObjects, kEmitter, nullptr, 0), SND_Success);
  }
  EXPECT_EQ(auxConnections, 1u);
  EXPECT_TRUE(HasMixBus(kReverb));
  Pull(2);
  {
    CSndScopedLock hold(SndGlobalLock());
    CSndVoiceContext* v = CSndLowerEngine::FirstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ConnectionCount(), 1u) << "the send's connection goes after its fade";
    EXPECT_EQ(v->AuxSendCount(), 0);
  }
  EXPECT_FALSE(HasMixBus(kReverb)) << "a bus nothing feeds any more goes";
  PullToEnd(40);

  const double stage = SndFastDbToLinear(0.0f);
  const double dry = 0.70710677 * stage * stage * stage;
  // Through the send: the voice volume, the bus volumes, the game-defined
  // send volume, the aux bus and the master bus.
  const double wet = 0.70710677 * 0.5 * stage * stage * stage * stage * stage;
  const std::string frames = SendFrames(dry, wet);
  const size_t fadeOut = frames.find('o');
  ASSERT_NE(fadeOut, std::string::npos) << frames;
  EXPECT_EQ(frames, "i" + std::string(fadeOut - 1, 'b') + "o" + std::string(frames.size() - fadeOut - 1, 'd'));
  EXPECT_GT(fadeOut, 2u) << frames;
  EXPECT_LT(fadeOut + 3, frames.size());
}

// A send the sound itself names: the voice is heard through "Reverb" at the
// send's volume from its first frame (a fade-in) to its end.
TEST_F(VoiceGains, ASoundsOwnSendIsMixedAtItsVolume) {
  Post("play_own_send");
  PullToEnd(60);
  const double stage = SndFastDbToLinear(0.0f);
  const double dry = 0.70710677 * stage * stage * stage;
  const double wet = 0.70710677 * SndFastDbToLinear(kUserSendDb) * stage * stage * stage * stage;
  const std::string frames = SendFrames(dry, wet);
  ASSERT_GT(frames.size(), 10u);
  EXPECT_EQ(frames, "i" + std::string(frames.size() - 1, 'b'));
}

}  // namespace

}  // namespace voice_gains_test
