# The interactive music engine: music items of banks (segments and tracks),
# the music player and its per-frame callback, playback contexts, the
# sequencer and the music voice.
set(XR_SOUND_MUSIC_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_music DIR sound/music ALONE SndMusicNodes.cpp DEPS xr_sound_hierarchy xr_sound_core
  OPTIONS ${XR_SOUND_MUSIC_OPTIONS})

xr_tests(LABEL sound_music DIR tests/sound/music DEPS xr_sound_music xr_sound_hierarchy xr_sound_stream xr_sndcontent
  OPTIONS ${XR_SOUND_MUSIC_OPTIONS})
xr_bench(NAME bench_sound_music SOURCES bench/bench_sound_music.cpp
  DEPS xr_sound_music xr_sound_hierarchy xr_sound_stream xr_sndcontent OPTIONS ${XR_SOUND_MUSIC_OPTIONS})
xr_fuzz(NAME fuzz_midi_clip SOURCE fuzz/fuzz_midi_clip.cpp DEPS xr_sound_music xr_sound_hierarchy xr_sound_core
  OPTIONS ${XR_SOUND_MUSIC_OPTIONS})
