// The mixer beside OpenAL Soft: N mono 16-bit sources at 44.1 kHz (each its
// own looping sine, panned across the stereo field) mixed to 48 kHz stereo
// float with linear resampling and 2D panning, 10 s of output, in one run.
//
// Ours: a bank with one 2D-panned looping sound per source under the master
// bus, posted through the bridge and pulled from the output's pull unit in
// 1024-frame pulls. The engine renders on its own audio thread, so both
// sides are timed in process CPU time. The bridge's lower-engine pool
// (1 MiB) holds some 440 of these voices: when fewer than N play, OpenAL
// Soft plays as many (the same first sources), so both do the same work.
//
// OpenAL Soft: its loopback device at 48 kHz stereo float, no HRTF, no
// output limiter, rendering 1024 frames per call on this thread. Each source
// is listener-relative at unit distance with distance attenuation off
// (distance model AL_NONE) at the azimuth of its pan, with the "Linear"
// resampler: the cheapest path of OpenAL Soft's that pans a mono source
// (a non-spatialised mono source is never panned).
//
// Both are set up once; each renders 10 s for the level check, then 10 s in
// turn, three times, timed; the least CPU time of each side counts (the
// machine is shared). Best run on one core (taskset -c N): on several, the
// pulling thread and the engine thread may run apart with cold caches.
// Counters: cpu_per_s of each side (CPU seconds per second of output),
// ratio (ours / OpenAL Soft), level_diff_db (our RMS over OpenAL Soft's, over
// both channels of the first 10 s: the two do the same work when it is near
// 0), voices (how many each side played).
// Ratios: docs/performance.md.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndSinks.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"

namespace {

constexpr int kInputRate = 44100;
constexpr int kOutputRate = 48000;
constexpr int kPull = 1024;
constexpr int kPulls = (10 * kOutputRate + kPull - 1) / kPull;  // 10 s of output
constexpr double kSeconds = double(kPulls) * kPull / kOutputRate;
constexpr int kMaxSources = 512;
constexpr int kMediaFrames = kInputRate / 4;

using sndcontent::hashName32;

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Source i of n: its pan from -1 (left) to 1 (right), and its media, a
// quarter second of a sine of its own frequency at a peak that keeps the
// sum of n of them clear of full scale.
float Pan(int i, int n) { return -1.0f + 2.0f * (float(i) + 0.5f) / float(n); }

std::vector<int16_t> Media(int i, int n) {
  const double peak = 0.4 / sqrt(double(n)), f = 110.0 + 7.3 * i;
  std::vector<int16_t> m(kMediaFrames);
  for (int k = 0; k < kMediaFrames; ++k) m[size_t(k)] = int16_t(lround(32767.0 * peak * sin(2.0 * M_PI * f * k / kInputRate)));
  return m;
}

double Energy(const float* samples, size_t n) {
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) s += double(samples[i]) * samples[i];
  return s;
}

// 10 s of output pulled by `pull`: its process CPU time; with `energy`,
// the energy of its samples instead (added up outside the timing).
template <class Pull>
double RenderTen(Pull pull, double* energy) {
  std::vector<float> out(2 * kPull);
  double sum = 0.0;
  const double start = processCpuSeconds();
  for (int p = 0; p < kPulls; ++p) {
    pull(out.data());
    if (energy) sum += Energy(out.data(), out.size());
  }
  const double cpu = processCpuSeconds() - start;
  if (energy) *energy = sum;
  return cpu;
}

// --- OpenAL Soft ------------------------------------------------------------------------

class OpenALSide {
 public:
  // The first `count` of n sources, playing; ready() tells whether it worked.
  OpenALSide(int n, int count) : count_(count) {
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    device_ = openLoopback ? openLoopback(nullptr) : nullptr;
    if (!device_ || !render_) return;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kOutputRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE, ALC_MONO_SOURCES, count, 0};
    context_ = alcCreateContext(device_, attributes);
    alcMakeContextCurrent(context_);
    auto stringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    ALint linear = -1, resamplers = 0;
    alGetIntegerv(AL_NUM_RESAMPLERS_SOFT, &resamplers);
    for (ALint r = 0; stringi && r < resamplers; ++r)
      if (const ALchar* name = stringi(AL_RESAMPLER_NAME_SOFT, r); name && strstr(name, "Linear")) linear = r;
    ALCint hrtf = 1;
    alcGetIntegerv(device_, ALC_HRTF_SOFT, 1, &hrtf);
    if (linear < 0 || hrtf) return;
    alDistanceModel(AL_NONE);
    buffers_.assign(size_t(count), 0u);
    sources_.assign(size_t(count), 0u);
    alGenBuffers(count, buffers_.data());
    alGenSources(count, sources_.data());
    for (int i = 0; i < count; ++i) {
      const std::vector<int16_t> m = Media(i, n);
      alBufferData(buffers_[size_t(i)], AL_FORMAT_MONO16, m.data(), ALsizei(m.size() * 2), kInputRate);
      const ALuint s = sources_[size_t(i)];
      const float a = Pan(i, n) * float(M_PI / 2);  // right is +x, ahead is -z
      alSourcei(s, AL_BUFFER, ALint(buffers_[size_t(i)]));
      alSourcei(s, AL_LOOPING, AL_TRUE);
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
      alSource3f(s, AL_POSITION, sinf(a), 0.0f, -cosf(a));
      alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
    }
    alSourcePlayv(count, sources_.data());
    ready_ = alGetError() == AL_NO_ERROR;
  }
  ~OpenALSide() {
    if (!sources_.empty()) alDeleteSources(count_, sources_.data());
    if (!buffers_.empty()) alDeleteBuffers(count_, buffers_.data());
    alcMakeContextCurrent(nullptr);
    if (context_) alcDestroyContext(context_);
    if (device_) alcCloseDevice(device_);
  }
  bool ready() const { return ready_; }
  double RenderTen(double* energy) {
    return ::RenderTen([this](float* out) { render_(device_, out, kPull); }, energy);
  }

 private:
  int count_;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<ALuint> buffers_, sources_;
  bool ready_ = false;
};

// --- ours ---------------------------------------------------------------------------

// "Mix.bnk": event "mix_<i>" plays sound i, looping, 2D-panned to Pan(i, n)
// straight on the master bus; room for every voice, none below threshold.
std::vector<uint8_t> MixBank(int n) {
  sndcontent::BankWriter w(hashName32("Mix"));
  sndcontent::GlobalSettings gs;
  gs.volumeThresholdDb = -96.0f;
  gs.maxVoices = uint16_t(2 * kMaxSources);
  w.setGlobalSettings(gs);
  for (int i = 0; i < n; ++i) {
    const std::string name = "mix_" + std::to_string(i);
    std::vector<uint8_t> wav = sndcontent::makeWavPcm16(kInputRate, 1, Media(i, n));
    const uint32_t size = uint32_t(wav.size()), media = 7000 + uint32_t(i);
    w.addMedia(media, std::move(wav));
    sndcontent::NodeBody body;
    body.overrideBus = hashName32("Master Audio Bus");
    body.positioningBits = 1 | 2 | 4;  // 2D, panned
    body.properties = {sndcontent::propF(11, 100.0f * Pan(i, n)), sndcontent::propI(58, 0)};  // pan; loops for ever
    w.addSound(hashName32(name + "/sound"), media, size, body);
    w.addAction(hashName32(name + "/action"), sndcontent::kActionPlay, hashName32(name + "/sound"));
    w.addEvent(hashName32(name), {hashName32(name + "/action")});
  }
  return w.build();
}

uint32_t Voices() {
  CSndScopedLock hold(SndGlobalLock());
  return SndVoiceCount();
}

class BridgeSide {
 public:
  // The bridge on a temporary folder with "Mix.bnk", its n events posted,
  // pulled up to the frame where they sound.
  explicit BridgeSide(int n) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xr-openal-mix-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    std::string err;
    if (!sndcontent::writeExampleBanks(dir_, &err) ||
        !sndcontent::writeFile(dir_ + "/Audio/iOS/Mix.bnk", MixBank(n)))
      return;
    SndSetOutputUnitKind(SndOutputUnitKind::Pull);
    XRSoundBridge::setResourcePath(dir_.c_str());
    uint32_t bank = 0;
    if (!XRSoundBridge::sharedBridge() ||
        SND::SoundEngine::LoadBank("Mix.bnk", SND_INVALID_POOL_ID, &bank) != SND_Success)
      return;
    unit_ = SndGetOutputPullUnit();
    if (!unit_) return;
    for (int i = 0; i < n; ++i)
      SND::SoundEngine::TriggerEvent(hashName32("mix_" + std::to_string(i)), XRSoundBridge::kGameObject, 0, nullptr,
                                     nullptr, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    std::vector<float> out(2 * kPull);
    for (int p = 0; p < 16; ++p) {
      unit_->pull(out.data(), kPull);
      if (Energy(out.data(), out.size()) > 0.0) break;
    }
    voices_ = Voices();
  }
  ~BridgeSide() {
    if (unit_) {
      SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
      SND::SoundEngine::SubmitCommands();
      std::vector<float> out(2 * kPull);
      for (int p = 0; p < 64 && Voices(); ++p) unit_->pull(out.data(), kPull);
    }
    XRSoundBridge::releaseShared();
    SndSetOutputUnitKind(SndOutputUnitKind::Device);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return voices_ > 0; }
  int voices() const { return int(voices_); }
  double RenderTen(double* energy) {
    return ::RenderTen([this](float* out) { unit_->pull(out, kPull); }, energy);
  }

 private:
  std::string dir_;
  audio::PullUnit* unit_ = nullptr;
  uint32_t voices_ = 0;
};

void BM_MixBesideOpenAL(benchmark::State& state) {
  const int n = int(state.range(0));
  double ours = 1e9, peer = 1e9, ourEnergy = 0.0, peerEnergy = 0.0;
  int voices = 0;
  bool ready = false;
  for (auto _ : state) {
    BridgeSide bridge(n);
    voices = bridge.voices();
    OpenALSide openal(n, voices ? voices : n);
    ready = bridge.ready() && openal.ready();
    if (!ready) {
      state.SkipWithError("the bridge, or OpenAL Soft's loopback device, linear resampler or plain stereo");
      break;
    }
    // The first 10 s for the level, then three timed rounds each.
    bridge.RenderTen(&ourEnergy);
    openal.RenderTen(&peerEnergy);
    for (int round = 0; round < 3; ++round) {
      ours = std::min(ours, bridge.RenderTen(nullptr));
      peer = std::min(peer, openal.RenderTen(nullptr));
    }
  }
  if (!ready) return;
  state.counters["ours_cpu_per_s"] = ours / kSeconds;
  state.counters["openal_cpu_per_s"] = peer / kSeconds;
  state.counters["ratio"] = ours / peer;
  state.counters["level_diff_db"] = ourEnergy > 0 && peerEnergy > 0 ? 10.0 * log10(ourEnergy / peerEnergy) : 999.0;
  state.counters["voices"] = voices;
}
BENCHMARK(BM_MixBesideOpenAL)->Arg(32)->Arg(128)->Arg(kMaxSources)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
