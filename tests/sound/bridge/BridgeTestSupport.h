// The bridge started on a temporary folder written with the example banks
// (and any bank the test adds), rendering through the pull unit: the test
// pulls frames, so nothing is paced in real time. Also the example media as
// the bank writer makes it, where a stream's first sound starts, and the
// samples of a capture file.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/hierarchy/SndEffectItems.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "sound/lower/SndVoiceContext.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace bridgetest {

// Samples per engine frame and per pull.
constexpr int kFrame = 1024;

class PulledBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-bridge-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    std::string err;
    ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &err)) << err;
    ASSERT_NO_FATAL_FAILURE(WriteBanks());
    SndSetOutputUnitKind(UnitKind());
    XRSoundBridge::setResourcePath(dir.c_str());
    bridge = XRSoundBridge::sharedBridge();
    ASSERT_NE(bridge, nullptr) << XRSoundBridge::startupMessage();
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      XRSoundBridge::releaseShared();
      // Whatever the test played, the engine gave back all it took.
      EXPECT_EQ(g_snd.defaultPoolUsedAtTerm, 0u) << "bytes left in the engine's default pool at its end";
    }
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    std::filesystem::remove_all(dir);
  }
  // Writes the test's own banks beside the example ones, before the start.
  virtual void WriteBanks() {}
  // The output unit the device sink opens (none: frames paced by the timer).
  virtual SndOutputUnitKind UnitKind() const { return SndOutputUnitKind::Pull; }
  void WriteBank(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((dir + "/Audio/iOS/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ASSERT_TRUE(fclose(f) == 0 && written) << name;
  }
  void LoadBank(const char* name) {
    uint32_t id = 0;
    ASSERT_EQ(SND::SoundEngine::LoadBank(name, SND_INVALID_POOL_ID, &id), SND_Success) << name;
  }

  // Posts an event on the bridge's game object and submits it.
  static void Post(const std::string& event) {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(SND::SoundEngine::HashName(event.c_str()), XRSoundBridge::kGameObject, 0,
                                             nullptr, nullptr, 0, nullptr, 0),
              0u)
        << event;
    SND::SoundEngine::SubmitCommands();
  }
  // Stops everything and pulls the frames its end takes.
  void StopAll(int frames = 8) {
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    Pull(frames);
  }

  static uint32_t Voices() {
    CSndScopedLock hold(SndGlobalLock());
    return SndVoiceCount();
  }
  // n frames pulled from the output; interleaved stereo appended to `keep`.
  void Pull(int n, std::vector<float>* keep = nullptr) {
    audio::PullUnit* unit = SndGetOutputPullUnit();
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < n; ++i) {
      std::vector<float> f = unit->pull(kFrame);
      if (keep) keep->insert(keep->end(), f.begin(), f.end());
    }
  }

  std::string dir;
  XRSoundBridge* bridge = nullptr;
};

// Mono 16-bit media at 48 kHz: a second of the constant 8000, and a ramp
// that rises one step every 8 samples (what is heard tells where in the
// media a voice reads).
inline std::vector<uint8_t> ToneWav() { return sndcontent::makeWavPcm16(48000, 1, std::vector<int16_t>(48000, 8000)); }
inline std::vector<uint8_t> RampWav(uint32_t frames) {
  std::vector<int16_t> ramp(frames);
  for (uint32_t i = 0; i < frames; ++i) ramp[i] = int16_t(i / 8);
  return sndcontent::makeWavPcm16(48000, 1, ramp);
}

// A music track playing the in-bank media `media` (of `size` bytes) with
// one clip from `startMs` for `lengthMs`.
inline sndcontent::MusicTrack AudioTrack(uint32_t id, uint32_t media, uint32_t size, double startMs, double lengthMs) {
  sndcontent::MusicTrack t;
  t.id = id;
  sndcontent::SoundSource s;
  s.mediaId = media;
  s.size = size;
  t.sources = {s};
  t.clips = {{0, media, startMs, 0.0, 0.0, lengthMs}};
  return t;
}

// A segment of `ms` on the master bus at `speed` with the one track
// `track`, and the event `event` that plays it (its action's ID is the
// segment's plus 1).
inline void AddPlayedSegment(sndcontent::BankWriter& w, uint32_t id, const sndcontent::MusicTrack& track, double ms,
                             float speed, const std::string& event) {
  using sndcontent::hashName32;
  w.addMusicTrack(track);
  sndcontent::MusicSegment seg;
  seg.id = id;
  seg.body.node.overrideBus = hashName32("Master Audio Bus");
  seg.body.node.properties = {sndcontent::propF(54, speed)};
  seg.body.children = {track.id};
  seg.durationMs = ms;
  seg.cues = {{hashName32("entry"), 0.0, ""}, {hashName32("exit"), ms, ""}};
  w.addMusicSegment(seg);
  w.addAction(id + 1, sndcontent::kActionPlay, id);
  w.addEvent(hashName32(event), {id + 1});
}

// The left channel of interleaved stereo, the index of its first sample
// that is not silent (its size when none is), and the loudest sample of
// both channels.
inline std::vector<float> LeftOf(const std::vector<float>& stereo) {
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
  return left;
}
inline size_t FirstSounding(const std::vector<float>& samples) {
  size_t i = 0;
  while (i < samples.size() && samples[i] == 0.0f) ++i;
  return i;
}
inline float Loudest(const std::vector<float>& samples) {
  float loudest = 0.0f;
  for (float v : samples) loudest = fmaxf(loudest, fabsf(v));
  return loudest;
}

// A sound `name` straight on the master bus (positioning off) that plays
// `source`, with the effect `effect` in its slot 0 unless 0, and the event
// `event` whose one action plays it.
inline void AddDirectSound(sndcontent::BankWriter& w, const std::string& name, const sndcontent::SoundSource& source,
                           const std::string& event, uint32_t effect = 0) {
  using sndcontent::hashName32;
  sndcontent::NodeBody direct;
  direct.overrideBus = hashName32("Master Audio Bus");
  direct.positioningBits = 1 | 2;
  if (effect) direct.effects = {{0, effect}};
  w.addSound(hashName32(name + "/sound"), source, direct);
  w.addAction(hashName32(name + "/action"), sndcontent::kActionPlay, hashName32(name + "/sound"));
  w.addEvent(hashName32(event), {hashName32(name + "/action")});
}

// A pulled bridge with one registered plug-in as the bank's effect
// `effectID`: parameters made by the registry from `block` (empty: the
// plug-in's defaults). Voices are stopped and the effect unregistered before
// the bridge goes.
class VoiceEffectTest : public PulledBridgeTest {
 protected:
  void RegisterEffect(uint32_t effectID, uint32_t pluginKey, const std::vector<uint8_t>& block = {}) {
    CSndScopedLock hold(SndGlobalLock());
    ASSERT_EQ(SndPluginRegistryCreateParams(SndPluginAllocator(), pluginKey, &params), SND_Success);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->Init(SndPluginAllocator(), block.empty() ? nullptr : block.data(), uint32_t(block.size())),
              SND_Success);
    record = {pluginKey, params, effectID};
    ASSERT_EQ(SndRegisterVoiceEffect(effectID, &record), SND_Success);
  }
  void TearDown() override {
    if (bridge) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      for (int i = 0; i < 64 && Voices(); ++i) Pull(1);
      CSndScopedLock hold(SndGlobalLock());
      if (params) {
        SndUnregisterVoiceEffect(record.effectID);
        params->Term(SndPluginAllocator());
      }
    }
    PulledBridgeTest::TearDown();
  }

  SND::ISndPluginParams* params = nullptr;
  SndVoiceEffectRecord record;
};

// The example media: half a second of 16-bit sine at 48 kHz, amplitude 0.4,
// one frequency per channel.
inline std::vector<int16_t> ExampleSines(std::initializer_list<float> freqs) {
  const int frames = 24000;
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i)
    for (float f : freqs) out.push_back(int16_t(lround(0.4 * 32767.0 * sin(6.283185307179586 * f * double(i) / 48000))));
  return out;
}

// The start (in sample frames) of the engine frame holding the first sound of
// a stereo stream, or -1 (the media's first sample is 0: a sine at phase 0).
template <class T>
long FirstSoundFrame(const std::vector<T>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0) return long(i / 2) / kFrame * kFrame;
  return -1;
}

// The 16-bit samples of a capture file (after its 46-byte header).
inline std::vector<int16_t> ReadCaptureSamples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 46) return {};
  std::vector<int16_t> s((bytes.size() - 46) / 2);
  memcpy(s.data(), bytes.data() + 46, s.size() * 2);
  return s;
}

}  // namespace bridgetest
