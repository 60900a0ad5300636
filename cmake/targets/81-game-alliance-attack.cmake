# The first-person attack on an enemy tower: its screen with the tower's
# floors, defenders, weapons, results and executions, and the fight bars and
# building header the war screens build by class name.
xr_library(NAME xr_game_alliance_attack DIR game/alliance/attack
  DEPS xr_game_alliance_tower xr_game_alliance_war xr_game_heroes xr_game_shell xr_ui_widgets xr_ui_gestures xr_ui_text
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_attack DIR tests/game/alliance/attack
    DEPS xr_game_alliance_attack xr_game_alliance_tower xr_game_alliance_war xr_game_social_home xr_game_shell xr_foldercache xr_libgen)
endif()

# The first-person attack in xr-client against the sample script: the
# tower's shield walls down its right side (above the blue timer text), the
# left turn area of each floor in view and the refresh button at the top
# right.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFirstPersonAttack LABEL alliance_attack FRAMES 200
    ARGS --expect login --expect XREveFPSAttackLayer --refuse XRHomeLayer --clean-log
         --picture "--tolerance 20" --picture "--size 320x480" --picture "--blobs 170,0,150,330=468CF0:3"
         --picture "--blobs 30,50,30,330=E65046:4" --picture "--pixel 310,30=E65046"
         -- --show XREveFPSAttackLayer --params "{}")
endif()

xr_bench(NAME bench_alliance_attack SOURCES bench/bench_alliance_attack.cpp DEPS xr_game_alliance_attack xr_libgen)
