# The sound object hierarchy: nodes read from banks, their properties and
# bodies, the play path down to voice creation, and the play and control
# actions. It fills the core's seams by static registration.
set(XR_SOUND_HIERARCHY_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_hierarchy DIR sound/hierarchy ALONE SndModulatorRegistry.cpp SndModulators.cpp SndNodes.cpp SndPanning.cpp SndSwitchNode.cpp SndVoiceRegistry.cpp DEPS xr_sound_core xr_sound_stream OPTIONS ${XR_SOUND_HIERARCHY_OPTIONS})

xr_tests(LABEL sound_hierarchy DIR tests/sound/hierarchy DEPS xr_sound_hierarchy xr_sound_stream xr_sndcontent
  OPTIONS ${XR_SOUND_HIERARCHY_OPTIONS})
xr_bench(NAME bench_sound_hierarchy SOURCES bench/bench_sound_hierarchy.cpp
  DEPS xr_sound_hierarchy xr_sound_stream xr_sndcontent OPTIONS ${XR_SOUND_HIERARCHY_OPTIONS})
xr_bench(NAME bench_sound_voices SOURCES bench/bench_sound_voices.cpp
  DEPS xr_sound_hierarchy xr_sound_stream xr_sndcontent OPTIONS ${XR_SOUND_HIERARCHY_OPTIONS})
