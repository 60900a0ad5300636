# The voice context driven one frame at a time by a test harness (recording
# mix buses, real playback instances from banks, test sources and the
# recording test plug-ins as insert effects).
xr_tests(LABEL sound_voicectx DIR tests/sound/voicectx
  DEPS xr_sound_lower xr_sound_sources xr_sndtestplugins xr_sound_hierarchy xr_sound_stream xr_sndcontent
  OPTIONS -fno-exceptions -fno-rtti)
xr_bench(NAME bench_sound_voicectx
  SOURCES bench/bench_sound_voicectx.cpp tests/sound/voicectx/VoiceHarness.cpp tests/sound/voicectx/TestSource.cpp
  DEPS xr_sound_lower xr_sndtestplugins xr_sound_hierarchy xr_sound_stream xr_sndcontent
  OPTIONS -fno-exceptions -fno-rtti)
