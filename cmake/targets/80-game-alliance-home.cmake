# The player's alliance and the way into one: the alliance screen with its
# home, boss voting and leaderboard segments, the list of alliances to join
# and the screen of another alliance.
xr_library(NAME xr_game_alliance_home DIR game/alliance/home
  DEPS xr_game_alliance_war xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_home DIR tests/game/alliance/home DEPS xr_game_alliance_home xr_game_alliance_tower xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_game_alliance_home SOURCES bench/bench_game_alliance_home.cpp DEPS xr_game_alliance_home xr_libgen)

# The alliance screen in xr-client against the sample script: the home tab's
# tab captions, the page and sort buttons with their texts, and nothing red
# between the buttons and the members' names.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAllianceHome LABEL alliance_home
    ARGS --expect login --expect XREmpireLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,134,240,14=FFFFFF:20"
         --picture "--blobs 60,300,260,24=E65046:2" --picture "--count 0,300,60,16=C8C8C8:10"
         --picture "--none 0,330,320,60=E65046"
         -- --show XREmpireLayer --params "{}")
endif()
