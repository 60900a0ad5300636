# The reverbs (room, delay-network, convolution) and the resonant filter
# bank on the shared signal-processing blocks, built like them without
# contraction into fused multiply-adds, so results follow the loops exactly.
set(XR_SOUND_REVERB_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_reverb DIR sound/plugins/reverb DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_REVERB_OPTIONS})

xr_tests(LABEL sound_plugins_reverb DIR tests/sound/plugins/reverb DEPS xr_sound_plugins_reverb xr_sndcontent
  OPTIONS ${XR_SOUND_REVERB_OPTIONS})
