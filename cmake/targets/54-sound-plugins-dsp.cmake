# The signal-processing blocks the built-in plug-ins share (FFTs, biquads,
# delay lines, mixing, noise). Contraction into fused multiply-adds is off
# so that every vector kernel and its scalar twin round alike.
set(XR_SOUND_DSP_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_plugins_dsp DIR sound/plugins/dsp ALONE DspPhaseVocoder.cpp DEPS xr_sound_core OPTIONS ${XR_SOUND_DSP_OPTIONS})

xr_tests(LABEL sound_plugins_dsp DIR tests/sound/plugins/dsp DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_DSP_OPTIONS})
xr_bench(NAME bench_sound_plugins_dsp SOURCES bench/bench_sound_plugins_dsp.cpp DEPS xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_DSP_OPTIONS})
