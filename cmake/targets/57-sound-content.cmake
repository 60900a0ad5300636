# The bank writer's media (tools/sndcontent): media files and sound records
# checked by the engine's own readers.
xr_tests(LABEL sound_content DIR tests/sound/content DEPS xr_sound_sources xr_sndcontent
  OPTIONS -fno-exceptions -fno-rtti)
