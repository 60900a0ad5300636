# The reverbs (room, delay-network, convolution) and the resonant filter
# bank on the shared signal-processing blocks, built like them without
# contraction into fused multiply-adds, so results follow the loops exactly.
set(XR_SOUND_REVERB_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_reverb DIR sound/plugins/reverb ALONE SndRoomReverb.cpp DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_REVERB_OPTIONS})

xr_tests(LABEL sound_plugins_reverb DIR tests/sound/plugins/reverb DEPS xr_sound_plugins_reverb xr_sndcontent
  OPTIONS ${XR_SOUND_REVERB_OPTIONS})

# Beside zita-convolver, FFTW and libsox's reverb (benchmark-only packages).
if(XR_BENCH)
  pkg_check_modules(XR_SOX REQUIRED IMPORTED_TARGET sox)
  pkg_check_modules(XR_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  find_library(XR_ZITA_CONVOLVER zita-convolver REQUIRED)
  xr_bench(NAME bench_sound_plugins_reverb SOURCES bench/bench_sound_plugins_reverb.cpp
    DEPS xr_sound_plugins_reverb xr_sndcontent PkgConfig::XR_SOX PkgConfig::XR_FFTW3F ${XR_ZITA_CONVOLVER}
    OPTIONS ${XR_SOUND_REVERB_OPTIONS})
endif()
