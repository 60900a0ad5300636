# Player-versus-player fights: the war and duel screens with their cards and
# result cards, the fight list, the arena, the rank ladder and the finisher.
xr_library(NAME xr_game_combat_pvp DIR game/combat/pvp ALONE XRBattleRankLayer.cpp DEPS xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL combat_pvp DIR tests/game/combat/pvp DEPS xr_game_combat_pvp xr_game_shell xr_foldercache xr_libgen xr_fakeserver)
endif()

xr_bench(NAME bench_combat_pvp SOURCES bench/bench_combat_pvp.cpp DEPS xr_game_combat_pvp xr_libgen)

# The fight list in xr-client against the sample script: the first row's war
# and duel buttons, its texts, and nothing red below the row.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFightList LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRBattleListLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 180,290,140,40=E65046:2"
         --picture "--count 100,325,120,50=FFFFFF:40" --picture "--none 0,380,320,35=E65046"
         -- --show XRBattleListLayer --params "{}")
  # The war screen: both cards' hero portraits, each list's item holder
  # between the hero entries and the weapon title, nothing over the entries,
  # and both "HEROES" titles.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheWarScreen LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRInvadeLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 0,190,320,40=468CF0:4"
         --picture "--blobs 0,380,320,40=468CF0:2" --picture "--none 0,300,320,70=468CF0"
         --picture "--count 0,324,320,14=FFFFFF:40"
         -- --show XRInvadeLayer --params "{}")
  # The duel screen: each card's two hero rows with their star pictures, the
  # weapon row's picture, and the "WEAPON" title clear of it.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheDuelScreen LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRDuelLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 0,232,320,72=E65046:4"
         --picture "--blobs 0,322,320,36=E65046:2" --picture "--none 0,306,320,14=E65046"
         --picture "--count 0,306,140,14=FFFFFF:20"
         -- --show XRDuelLayer --params "{}")
  # The arena while an event runs: the card's rank and points in their markup
  # colour, the token row's pictures, and the first opponent's row.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheArena LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRArenaBattleListLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 48" --picture "--count 60,190,70,35=4EC5F9:30"
         --picture "--blobs 0,270,320,40=E65046:2" --picture "--blobs 0,362,100,36=468CF0:2"
         --picture "--count 100,378,60,16=FFFFFF:20"
         -- --show XRArenaBattleListLayer --params "{}")
  # The rank ladder: the record's rows clear of the tabs below them, the
  # first tier's three rank pictures and its third rank's item reward in the
  # epic colour.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheRankLadder LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRBattleRankLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 48" --picture "--none 0,152,320,40=E65046"
         --picture "--count 0,152,320,40=FFFFFF:100" --picture "--blobs 0,255,320,35=468CF0:3"
         --picture "--count 240,300,80,16=D663BE:15"
         -- --show XRBattleRankLayer --params "{}")
  # The finisher: three moves in the first row and two in the second, each
  # move's bonus and chance texts on lines of their own.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFinisherMoves LABEL combat_pvp FRAMES 300
    ARGS --expect login --expect XRBattleExecutionLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 48" --picture "--blobs 0,165,320,40=468CF0:3"
         --picture "--blobs 0,315,320,40=468CF0:2" --picture "--none 0,258,320,6=FFFFFF"
         --picture "--count 0,264,320,24=FFFFFF:80"
         -- --show XRBattleExecutionLayer --params "{}")
endif()
