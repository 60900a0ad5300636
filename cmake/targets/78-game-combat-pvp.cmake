# Player-versus-player fights: the war and duel screens with their cards and
# result cards, the fight list, the arena, the rank ladder and the finisher.
xr_library(NAME xr_game_combat_pvp DIR game/combat/pvp
  DEPS xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL combat_pvp DIR tests/game/combat/pvp DEPS xr_game_combat_pvp xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_combat_pvp SOURCES bench/bench_combat_pvp.cpp DEPS xr_game_combat_pvp xr_libgen)

# The fight list in xr-client against the sample script: the first row's war
# and duel buttons, its texts, and nothing red below the row.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFightList LABEL combat_pvp
    ARGS --expect login --expect XRBattleListLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 180,290,140,40=E65046:2"
         --picture "--count 100,325,120,50=FFFFFF:40" --picture "--none 0,380,320,35=E65046"
         -- --show XRBattleListLayer --params "{}")
endif()
