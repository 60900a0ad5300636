# Screen and widget toolkit, sound: the effects and music player and the
# file player it drives (files decoded with libsndfile, mixed into one
# stream of the audio platform layer).
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
xr_library(NAME xr_ui_sound DIR framework/ui/sound
  DEPS xr_platform_audio xr_platform_foundation PkgConfig::SNDFILE)
xr_tests(LABEL ui_sound DIR tests/framework/ui/sound DEPS xr_ui_sound PkgConfig::SNDFILE)
xr_bench(NAME bench_ui_sound SOURCES bench/bench_ui_sound.cpp DEPS xr_ui_sound PkgConfig::SNDFILE)
# The shell scene plays its effects and music through the player.
xr_link(xr_ui_screens PUBLIC xr_ui_sound)
