# The partner multi-stage effect (band limit, saturation, filter, noise
# floor, preset filter bank, gate, reducer) on the limiter library's state
# blocks, built like it without contraction into fused multiply-adds.
set(XR_SOUND_PARTNER_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_partner_multistage DIR sound/partner/multistage
  DEPS xr_sound_partner_limiter xr_sound_plugins_dsp OPTIONS ${XR_SOUND_PARTNER_OPTIONS})

xr_tests(LABEL sound_partner_multistage DIR tests/sound/partner/multistage
  DEPS xr_sound_partner_multistage xr_sndcontent OPTIONS ${XR_SOUND_PARTNER_OPTIONS})

# Beside libsox's effects (a benchmark-only package).
if(XR_BENCH)
  pkg_check_modules(XR_SOX REQUIRED IMPORTED_TARGET sox)
  xr_bench(NAME bench_sound_partner_dynamics SOURCES bench/bench_sound_partner_dynamics.cpp
    DEPS xr_sound_partner_multistage xr_sndcontent PkgConfig::XR_SOX OPTIONS ${XR_SOUND_PARTNER_OPTIONS})
endif()
