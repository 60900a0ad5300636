# The player's own progression: the goals popups (achievements and starter
# goals), the goals tab of the shell's top bar with the claimed-reward card,
# and the stat points popup.
xr_library(NAME xr_game_heroes_progression DIR game/heroes/progression ALONE XRStarterAchievementLayer.cpp DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL heroes_progression DIR tests/game/heroes/progression
    DEPS xr_game_heroes_progression xr_game_heroes xr_game_shell xr_game_heroes_records xr_fakeserver xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_heroes_progression SOURCES bench/bench_heroes_progression.cpp
  DEPS xr_game_heroes_progression xr_libgen)

# The goals popups, the claimed card and the stat points popup in xr-client
# against the sample script: the goals' title and first row (its icon and
# texts), the starter goals' first row, the stamina bonus in its red and the
# five "+" buttons, the card's picture and texts; the research lab's header,
# its icons and the top bar's goals tab (its green handle at the left).
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheGoals LABEL heroes_progression
    ARGS --expect login --expect get_achievement_data --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 16,110,40,40=468CF0:300"
         --picture "--count 0,20,100,20=FFFFFF:40" --picture "--count 50,120,100,30=FFFFFF:30"
         -- --show XRAchievementLayer --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheStarterGoals LABEL heroes_progression
    ARGS --expect login --expect get_starter_achievement_data --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 20,150,50,50=468CF0:300"
         --picture "--count 0,20,150,20=FFFFFF:40"
         -- --show XRStarterAchievementLayer --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheStatPoints LABEL heroes_progression
    ARGS --expect login --expect XRStatsPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 215,185,30,15=AA2828:5"
         --picture "--blobs 270,130,40,300=468CF0:5"
         -- --show XRStatsPopup --params "{\"target_pid\":\"0\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheClaimedCard LABEL heroes_progression
    ARGS --expect login --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 130,150,80,80=468CF0:2000"
         --picture "--count 90,210,100,30=FFFFFF:40"
         -- --show XRAchievementClaimedPopup --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheResearchLab LABEL heroes_progression
    ARGS --expect login --expect XRResearchLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 60,130,140,25=FFFFFF:60"
         --picture "--blobs 0,150,320,120=E65046:3" --picture "--count 130,210,60,60=468CF0:1500"
         --picture "--count 8,96,40,20=5AC85A:400"
         -- --show XRResearchLayer --params "{}")
endif()
