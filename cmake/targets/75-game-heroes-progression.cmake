# The player's own progression: the goals popups (achievements and starter
# goals), the goals tab of the shell's top bar with the claimed-reward card,
# and the stat points popup.
xr_library(NAME xr_game_heroes_progression DIR game/heroes/progression
  DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL heroes_progression DIR tests/game/heroes/progression
    DEPS xr_game_heroes_progression xr_game_heroes xr_game_shell xr_game_heroes_records xr_fakeserver xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_heroes_progression SOURCES bench/bench_heroes_progression.cpp
  DEPS xr_game_heroes_progression xr_libgen)
if(TARGET bench_heroes_progression)
  target_compile_definitions(bench_heroes_progression PRIVATE XR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
