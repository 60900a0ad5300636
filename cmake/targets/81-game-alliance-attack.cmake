# The first-person attack on an enemy tower: its screen with the tower's
# floors, defenders, weapons, results and executions, and the fight bars and
# building header the war screens build by class name.
xr_library(NAME xr_game_alliance_attack DIR game/alliance/attack
  DEPS xr_game_alliance_tower xr_game_alliance_war xr_game_heroes xr_game_shell xr_ui_widgets xr_ui_gestures xr_ui_text
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_attack DIR tests/game/alliance/attack
    DEPS xr_game_alliance_attack xr_game_alliance_tower xr_game_alliance_war xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_alliance_attack SOURCES bench/bench_alliance_attack.cpp DEPS xr_game_alliance_attack xr_libgen)
