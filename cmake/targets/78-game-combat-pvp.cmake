# Player-versus-player fights: the war and duel screens with their cards and
# result cards, the fight list, the arena, the rank ladder and the finisher.
xr_library(NAME xr_game_combat_pvp DIR game/combat/pvp
  DEPS xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL combat_pvp DIR tests/game/combat/pvp DEPS xr_game_combat_pvp xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_combat_pvp SOURCES bench/bench_combat_pvp.cpp DEPS xr_game_combat_pvp xr_libgen)
if(TARGET bench_combat_pvp)
  target_compile_definitions(bench_combat_pvp PRIVATE XR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
