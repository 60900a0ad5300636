# The dynamics and tone effects (compressor, expander, peak limiter,
# parametric equaliser, gain, distortion, level meter) on the shared
# signal-processing blocks. Like those, built without contraction into fused
# multiply-adds and without fast maths, so results follow the loops exactly.
set(XR_SOUND_PLUGIN_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_dynamics DIR sound/plugins/dynamics DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_PLUGIN_OPTIONS})

xr_tests(LABEL sound_plugins_dynamics DIR tests/sound/plugins/dynamics DEPS xr_sound_plugins_dynamics xr_sndcontent
  OPTIONS ${XR_SOUND_PLUGIN_OPTIONS})
xr_fuzz(NAME fuzz_plugin_params SOURCE fuzz/fuzz_plugin_params.cpp DEPS xr_sound_plugins_dynamics xr_sound_plugins_reverb
  xr_sound_plugins_time xr_sound_plugins_sources xr_sound_partner_multistage OPTIONS ${XR_SOUND_PLUGIN_OPTIONS})

# Beside libsox's effects (a benchmark-only package).
if(XR_BENCH)
  pkg_check_modules(XR_SOX REQUIRED IMPORTED_TARGET sox)
  xr_bench(NAME bench_sound_plugins_dynamics SOURCES bench/bench_sound_plugins_dynamics.cpp
    DEPS xr_sound_plugins_dynamics xr_sndcontent PkgConfig::XR_SOX OPTIONS ${XR_SOUND_PLUGIN_OPTIONS})
endif()
