# The player's alliance and the way into one: the alliance screen with its
# home, boss voting and leaderboard segments, the list of alliances to join
# and the screen of another alliance.
xr_library(NAME xr_game_alliance_home DIR game/alliance/home
  DEPS xr_game_alliance_war xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_home DIR tests/game/alliance/home DEPS xr_game_alliance_home xr_game_alliance_tower xr_game_alliance_manage xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_game_alliance_home SOURCES bench/bench_game_alliance_home.cpp DEPS xr_game_alliance_home xr_libgen)

# The alliance screen in xr-client against the sample script: the home tab's
# tab captions, the page and sort buttons with their texts on their faces, nothing red
# between the buttons and the members' names, the banner below the tab row
# with a gap, text on the info panel's page and the first three members'
# pictures. The list of alliances: its top line whole below the shell's
# title, none of it cut at the pane's top edge.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAllianceHome LABEL alliance_home
    ARGS --expect login --expect XREmpireLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,134,240,14=FFFFFF:20"
         --picture "--blobs 60,300,260,24=E65046:2" --picture "--count 10,302,60,14=E65046:400"
         --picture "--none 0,330,320,60=E65046"
         --picture "--none 0,154,80,50=E65046" --picture "--count 8,206,66,66=E65046:1500"
         --picture "--count 80,206,130,44=FFFFFF:15" --picture "--blobs 0,340,320,56=468CF0:3"
         -- --show XREmpireLayer --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAllianceList LABEL alliance_home FRAMES 300
    ARGS --expect login --expect XREmpireListLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,136,200,10=FFFFFF:60"
         --picture "--none 50,108,270,26=FFFFFF"
         -- --show XREmpireListLayer --params "{}")
  # Another alliance: its name, its three members' pictures in one row and the join button.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheOtherAlliance LABEL alliance_home FRAMES 300
    ARGS --expect login --expect XREmpireOtherLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,140,120,16=FFFFFF:15"
         --picture "--blobs 0,300,320,70=468CF0:3" --picture "--blobs 0,425,320,40=E53935:1"
         -- --show XREmpireOtherLayer --params "{\"guild_id\": \"12\"}")
endif()
