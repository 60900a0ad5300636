# The built-in sources (tone, silence, signal generator, two-oscillator
# synthesiser, external input, the two filtered-noise generators) on the
# shared signal-processing blocks, built like them without contraction into
# fused multiply-adds, so results follow the loops exactly.
set(XR_SOUND_SOURCES_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_sources DIR sound/plugins/sources ALONE SndResonatorBank.cpp DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})

xr_tests(LABEL sound_plugins_sources DIR tests/sound/plugins/sources DEPS xr_sound_plugins_sources xr_sndcontent
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})

# Beside libsox's synth (a benchmark-only package).
if(XR_BENCH)
  pkg_check_modules(XR_SOX REQUIRED IMPORTED_TARGET sox)
  xr_bench(NAME bench_sound_plugins_sources SOURCES bench/bench_sound_plugins_sources.cpp
    DEPS xr_sound_plugins_sources xr_sndcontent PkgConfig::XR_SOX OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
endif()
