# The hero screens: the roster with its seat carousel and chairs, the hero
# planks and grids, pick best and seating, the hero card popup and the hero
# selection list.
xr_library(NAME xr_game_heroes DIR game/heroes
  DEPS xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL heroes DIR tests/game/heroes DEPS xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_heroes SOURCES bench/bench_heroes.cpp DEPS xr_game_heroes)
