# The training rooms: the map of levels with its panned path and details
# panel, and the level screen with its buildings, heroes and objective popup.
xr_library(NAME xr_game_missions_training DIR game/missions/training ALONE XRTrialvaultLayer.cpp DEPS xr_game_heroes xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL missions_training DIR tests/game/missions/training
    DEPS xr_game_missions_training xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_game_missions_training SOURCES bench/bench_game_missions_training.cpp
  DEPS xr_game_missions_training xr_libgen)

# xr-client against the sample script: the map's path of buttons with the
# chosen level's chances, the level's buildings (the header's health pack
# below the top bar, the first hero of the slider above the bottom bar), the
# objective popup's points.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheTrainingMap LABEL missions_training
    ARGS --expect login --expect XRTrialvaultLayer --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 140,290,60,55=468CF0:500"
         --picture "--count 0,350,320,20=FFFFFF:40"
         -- --show XRTrialvaultLayer --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheTrainingLevel LABEL missions_training
    ARGS --expect login --expect XRHoloDeckLayer --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 135,175,55,55=C04848:500"
         --picture "--count 190,122,24,24=468CF0:100" --picture "--count 4,372,40,20=468CF0:250"
         -- --show XRHoloDeckLayer --params "{\"level\":\"level_4\",\"campaign\":\"campaign_1\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheObjectivePopup LABEL missions_training
    ARGS --expect login --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 28,100,150,16=FFFFFF:30"
         -- --show XRHoloDeckObjectivePopup --params "{\"total_points\":900,\"damage_points\":50}")
endif()
