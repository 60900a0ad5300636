// The mixer beside OpenAL Soft: N mono 16-bit sources at 44.1 kHz (each its
// own looping sine, panned across the stereo field) mixed to 48 kHz stereo
// float with linear resampling and 2D panning, 10 s of output, in one run.
//
// Ours: a bank with one 2D-panned looping sound per source under the master
// bus, posted through the bridge and pulled from the output's pull unit in
// 1024-frame pulls. The engine renders on its own audio thread, so both
// sides are timed in process CPU time.
//
// OpenAL Soft: its loopback device at 48 kHz stereo float, no HRTF, no
// output limiter, rendering 1024 frames per call on this thread. Each source
// is listener-relative at unit distance with distance attenuation off
// (distance model AL_NONE) at the azimuth of its pan, with the "Linear"
// resampler: the cheapest path of OpenAL Soft's that pans a mono source
// (a non-spatialised mono source is never panned).
//
// Counters: cpu_per_s of each side (CPU seconds per second of output),
// ratio (ours / OpenAL Soft), level_diff_db (our RMS over OpenAL Soft's, over
// both channels of the 10 s: the two do the same work when it is near 0).
// Ratios: docs/performance.md.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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

struct Side {
  double cpu = 0.0;
  double sumSquares = 0.0;
  bool ok = false;
};

double Energy(const float* samples, size_t n) {
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) s += double(samples[i]) * samples[i];
  return s;
}

// --- OpenAL Soft ------------------------------------------------------------------------

Side RenderOpenAL(int n) {
  Side side;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* device = openLoopback ? openLoopback(nullptr) : nullptr;
  if (!device || !render) return side;
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kOutputRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                               ALC_MONO_SOURCES, n, 0};
  ALCcontext* context = alcCreateContext(device, attributes);
  alcMakeContextCurrent(context);
  auto stringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
  ALint linear = -1, resamplers = 0;
  alGetIntegerv(AL_NUM_RESAMPLERS_SOFT, &resamplers);
  for (ALint r = 0; stringi && r < resamplers; ++r)
    if (const ALchar* name = stringi(AL_RESAMPLER_NAME_SOFT, r); name && strstr(name, "Linear")) linear = r;
  ALCint hrtf = 1;
  alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
  if (linear < 0 || hrtf) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return side;
  }
  alDistanceModel(AL_NONE);
  std::vector<ALuint> buffers(size_t(n), 0u), sources(size_t(n), 0u);
  alGenBuffers(n, buffers.data());
  alGenSources(n, sources.data());
  for (int i = 0; i < n; ++i) {
    const std::vector<int16_t> m = Media(i, n);
    alBufferData(buffers[size_t(i)], AL_FORMAT_MONO16, m.data(), ALsizei(m.size() * 2), kInputRate);
    const ALuint s = sources[size_t(i)];
    const float a = Pan(i, n) * float(M_PI / 2);  // right is +x, ahead is -z
    alSourcei(s, AL_BUFFER, ALint(buffers[size_t(i)]));
    alSourcei(s, AL_LOOPING, AL_TRUE);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(s, AL_POSITION, sinf(a), 0.0f, -cosf(a));
    alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
  }
  alSourcePlayv(n, sources.data());
  side.ok = alGetError() == AL_NO_ERROR;
  std::vector<float> out(2 * kPull);
  const double start = processCpuSeconds();
  for (int p = 0; p < kPulls; ++p) {
    render(device, out.data(), kPull);
    side.sumSquares += Energy(out.data(), out.size());
  }
  side.cpu = processCpuSeconds() - start;
  alDeleteSources(n, sources.data());
  alDeleteBuffers(n, buffers.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
  return side;
}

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

Side RenderOurs(int n, uint32_t* voicesPlaying) {
  Side side;
  std::string tmpl = (std::filesystem::temp_directory_path() / "xr-openal-mix-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return side;
  const std::string dir = tmpl;
  std::string err;
  if (!sndcontent::writeExampleBanks(dir, &err) || !sndcontent::writeFile(dir + "/Audio/iOS/Mix.bnk", MixBank(n))) {
    std::filesystem::remove_all(dir);
    return side;
  }
  SndSetOutputUnitKind(SndOutputUnitKind::Pull);
  XRSoundBridge::setResourcePath(dir.c_str());
  uint32_t bank = 0;
  if (XRSoundBridge::sharedBridge() && SND::SoundEngine::LoadBank("Mix.bnk", SND_INVALID_POOL_ID, &bank) == SND_Success) {
    audio::PullUnit* unit = SndGetOutputPullUnit();
    std::vector<float> out(2 * kPull);
    for (int i = 0; i < n; ++i)
      SND::SoundEngine::TriggerEvent(hashName32("mix_" + std::to_string(i)), XRSoundBridge::kGameObject, 0, nullptr,
                                     nullptr, 0, nullptr, 0);
    SND::SoundEngine::SubmitCommands();
    // Up to the frame where the voices sound.
    for (int p = 0; p < 16 && unit; ++p) {
      unit->pull(out.data(), kPull);
      if (Energy(out.data(), out.size()) > 0.0) break;
    }
    *voicesPlaying = Voices();
    const double start = processCpuSeconds();
    for (int p = 0; p < kPulls && unit; ++p) {
      unit->pull(out.data(), kPull);
      side.sumSquares += Energy(out.data(), out.size());
    }
    side.cpu = processCpuSeconds() - start;
    side.ok = unit != nullptr;
    SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
    SND::SoundEngine::SubmitCommands();
    for (int p = 0; p < 64 && unit && Voices(); ++p) unit->pull(out.data(), kPull);
  }
  XRSoundBridge::releaseShared();
  SndSetOutputUnitKind(SndOutputUnitKind::Device);
  std::filesystem::remove_all(dir);
  return side;
}

void BM_MixBesideOpenAL(benchmark::State& state) {
  const int n = int(state.range(0));
  Side ours, peer;
  uint32_t voices = 0;
  for (auto _ : state) {
    peer = RenderOpenAL(n);
    ours = RenderOurs(n, &voices);
  }
  if (!peer.ok || !ours.ok) {
    state.SkipWithError(!peer.ok ? "OpenAL Soft: no loopback device, linear resampler or plain stereo" : "bridge");
    return;
  }
  state.counters["ours_cpu_per_s"] = ours.cpu / kSeconds;
  state.counters["openal_cpu_per_s"] = peer.cpu / kSeconds;
  state.counters["ratio"] = peer.cpu > 0 ? ours.cpu / peer.cpu : 0;
  state.counters["level_diff_db"] =
      peer.sumSquares > 0 && ours.sumSquares > 0 ? 10.0 * log10(ours.sumSquares / peer.sumSquares) : 999.0;
  state.counters["voices"] = voices;
}
BENCHMARK(BM_MixBesideOpenAL)->Arg(32)->Arg(128)->Arg(kMaxSources)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
