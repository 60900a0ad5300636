// The effects and music player's mixer: 32 looping effects mixed into the
// stereo stream through the pull unit. Reports the CPU time it takes per
// second of audio produced (cpu_per_audio_second: a ratio, 1 would be the
// whole of one core).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "framework/ui/sound/KTAudioFilePlayer.h"

namespace {

// Counts CPU time spent by the calling thread alone, so waiting and other threads are left out. A
// single reading means nothing; the benchmark subtracts two.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string writeEffect(const std::filesystem::path& dir, int n) {
    std::string path = (dir / ("effect" + std::to_string(n) + ".caf")).string();
    SF_INFO info{};
    // Even n gives 48000 Hz mono and odd n 44100 Hz stereo, so with the unit at 48000 Hz the odd
    // files are the ones that change rate.
    info.samplerate = n % 2 ? 44100 : 48000;  // half of them resampled
    info.channels = 1 + n % 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // Half a second of interleaved samples: for n = 1 that is 44100 / 2 * 2 = 44100 floats, or
    // 22050 frames.
    std::vector<float> samples(static_cast<size_t>(info.samplerate) / 2 * info.channels);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * std::sin(0.01f * static_cast<float>(i + n));
    // This call counts frames, not floats, hence the division by the channel count.
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / info.channels));
    sf_close(f);
    return path;
}

void BM_MixThirtyTwoEffects(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / ("xr-bench-sound-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    audio::PullUnit* unit = KTAudioFilePlayer::usePullUnit({48000, 2, 512});
    std::vector<KTAudioFilePlayerPtr> players;
    for (int n = 0; n < 32; ++n) {
        auto p = KTAudioFilePlayer::playerWithContentsOfURL(writeEffect(dir, n));
        // The files last half a second, about 47 pulls of 512 frames, so without looping the mixer
        // would soon have nothing to mix.
        p->setNumberOfLoops(-1);
        p->setVolume(0.5f);
        p->play();
        players.push_back(p);
    }
    std::vector<float> out(512 * 2);
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        unit->pull(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
    }
    const double cpu = threadCpuSeconds() - start;
    // Audio produced, not time elapsed: 1000 pulls of 512 frames make about 10.7 seconds.
    const double audioSeconds = static_cast<double>(state.iterations()) * 512 / 48000;
    state.counters["cpu_per_audio_second"] = cpu / audioSeconds;
    // Teardown order: the players held here go first, then the mixer, and the files last.
    players.clear();
    KTAudioFilePlayer::resetMixer();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MixThirtyTwoEffects);

}  // namespace

BENCHMARK_MAIN();
