# The effects that work in time (pitch shifters, time stretch, delays, gain
# modulation, modulated delay) on the shared signal-processing blocks, built
# like them without contraction into fused multiply-adds, so results follow
# the loops exactly.
set(XR_SOUND_TIME_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_time DIR sound/plugins/time ALONE SndPitchTimeEffects.cpp DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_TIME_OPTIONS})

xr_tests(LABEL sound_plugins_time DIR tests/sound/plugins/time DEPS xr_sound_plugins_time xr_sndcontent
  OPTIONS ${XR_SOUND_TIME_OPTIONS})

# Beside libsox's delays and modulation effects, rubberband, libsamplerate
# and soxr (benchmark-only packages).
if(XR_BENCH)
  pkg_check_modules(XR_SOX REQUIRED IMPORTED_TARGET sox)
  pkg_check_modules(XR_TIME_PEERS REQUIRED IMPORTED_TARGET rubberband samplerate soxr)
  xr_bench(NAME bench_sound_plugins_time SOURCES bench/bench_sound_plugins_time.cpp
    DEPS xr_sound_plugins_time xr_sndcontent PkgConfig::XR_SOX PkgConfig::XR_TIME_PEERS
    OPTIONS ${XR_SOUND_TIME_OPTIONS})
endif()
