# The 3D-audio plug-ins of company 260 (3D source effect, stereo widener,
# 5.1 virtualiser, 3D mixer) on their own signal core, built like the other
# plug-ins without contraction into fused multiply-adds.
set(XR_SOUND_3D_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_partner_3d DIR sound/partner/3d DEPS xr_sound_plugins_dsp OPTIONS ${XR_SOUND_3D_OPTIONS})

xr_tests(LABEL sound_partner_3d DIR tests/sound/partner/3d DEPS xr_sound_partner_3d xr_sndcontent
  OPTIONS ${XR_SOUND_3D_OPTIONS})
xr_fuzz(NAME fuzz_spatial_params SOURCE fuzz/fuzz_spatial_params.cpp DEPS xr_sound_partner_3d
  OPTIONS ${XR_SOUND_3D_OPTIONS})

# Beside OpenAL Soft's HRTF rendering (a benchmark-only package).
if(XR_BENCH)
  pkg_check_modules(XR_OPENAL REQUIRED IMPORTED_TARGET openal)
  xr_bench(NAME bench_sound_partner_3d SOURCES bench/bench_sound_partner_3d.cpp
    DEPS xr_sound_partner_3d PkgConfig::XR_OPENAL OPTIONS ${XR_SOUND_3D_OPTIONS})
endif()
