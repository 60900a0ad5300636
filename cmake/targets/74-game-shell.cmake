# The application shell: process entry and the application delegate, splash,
# login and forced-update scenes, the scene manager, the localisation table,
# the account bridge, the game-centre wrapper, and the game's screen, popup and
# scene bases.
xr_library(NAME xr_game_shell DIR game/shell
  DEPS xr_game_data xr_account xr_sound_bridge xr_display_cache xr_ui_text xr_ui_screens xr_platform_services
       xr_platform_app xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL shell DIR tests/game/shell DEPS xr_game_shell xr_game_heroes_records xr_fakeserver xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_game_shell SOURCES bench/bench_game_shell.cpp DEPS xr_game_shell xr_fakeserver xr_foldercache)
