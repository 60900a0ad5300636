# The effects that work in time (pitch shifters, time stretch, delays, gain
# modulation, modulated delay) on the shared signal-processing blocks, built
# like them without contraction into fused multiply-adds, so results follow
# the loops exactly.
set(XR_SOUND_TIME_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_time DIR sound/plugins/time DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_TIME_OPTIONS})

xr_tests(LABEL sound_plugins_time DIR tests/sound/plugins/time DEPS xr_sound_plugins_time xr_sndcontent
  OPTIONS ${XR_SOUND_TIME_OPTIONS})
