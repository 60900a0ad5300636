# The sound engine's stream manager (devices, I/O threads, streams, the
# game-side file hook and file packages) and the test-content library that
# writes packages and patterned files for tests, benchmarks and fuzz corpora.
set(XR_SOUND_STREAM_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_stream DIR sound/stream DEPS xr_sound_core xr_sound_platform
  OPTIONS ${XR_SOUND_STREAM_OPTIONS})
xr_library(NAME xr_sndcontent DIR tools/sndcontent ALONE SndMediaWriter.cpp)

xr_tests(LABEL sound_stream DIR tests/sound/stream DEPS xr_sound_stream xr_sndcontent
  OPTIONS ${XR_SOUND_STREAM_OPTIONS})
xr_fuzz(NAME fuzz_snpk SOURCE fuzz/fuzz_snpk.cpp DEPS xr_sound_stream OPTIONS -fno-exceptions -fno-rtti)
xr_bench(NAME bench_sound_stream SOURCES bench/bench_sound_stream.cpp DEPS xr_sound_stream xr_sndcontent
  OPTIONS ${XR_SOUND_STREAM_OPTIONS})
