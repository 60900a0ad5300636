# The tower screens: the older tower-war screen with its lists, menus and
# countdowns, and the building clips and info panels the war battlefield
# and the tower battles show (shield, the nuke silo's rocket).
xr_library(NAME xr_game_alliance_tower DIR game/alliance/tower
  DEPS xr_game_alliance_war xr_game_combat_boss xr_game_shell xr_ui_widgets xr_ui_text xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_war DIR tests/game/alliance/war
    DEPS xr_game_alliance_war xr_game_alliance_tower xr_game_shell xr_foldercache xr_libgen)
  xr_tests(LABEL alliance_tower DIR tests/game/alliance/tower
    DEPS xr_game_alliance_tower xr_game_alliance_war xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_alliance_tower READS_SOURCES SOURCES bench/bench_alliance_tower.cpp DEPS xr_game_alliance_tower xr_libgen)
