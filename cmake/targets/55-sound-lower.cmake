# The lower engine's voice signal path: buffers and conversions, the
# resampler and pitch node, the voice filters and the insert-effect nodes,
# and the recording test plug-ins (tools/sndtestplugins, which bring the
# lower engine with them) that tests reuse.
# The mono and stereo resampler routines must give exactly the samples of
# the N-channel rule, so floating-point contraction is off.
set(XR_SOUND_LOWER_OPTIONS -fno-exceptions -fno-rtti -ffp-contract=off)

xr_library(NAME xr_sound_lower DIR sound/lower ALONE SndOutputDevices.cpp SndVoiceContext.cpp DEPS xr_sound_hierarchy xr_sound_core xr_sound_plugins_dsp
  OPTIONS ${XR_SOUND_LOWER_OPTIONS})
# The output devices pan with the hierarchy's device view, their sinks open
# output units of platform/audio and their capture files go through the
# stream manager.
xr_link(xr_sound_lower PUBLIC xr_sound_hierarchy xr_platform_audio xr_sound_stream)
xr_library(NAME xr_sndtestplugins DIR tools/sndtestplugins DEPS xr_sound_lower
  OPTIONS ${XR_SOUND_LOWER_OPTIONS})

xr_tests(LABEL sound_lower DIR tests/sound/lower DEPS xr_sndtestplugins
  OPTIONS ${XR_SOUND_LOWER_OPTIONS})
xr_bench(NAME bench_sound_lower SOURCES bench/bench_sound_lower.cpp DEPS xr_sound_lower
  OPTIONS ${XR_SOUND_LOWER_OPTIONS})
xr_bench(NAME bench_sound_mix SOURCES bench/bench_sound_mix.cpp DEPS xr_sound_lower
  OPTIONS ${XR_SOUND_LOWER_OPTIONS})
