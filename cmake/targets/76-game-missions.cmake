# The mission map: the screen with its stage strip and details popup, the
# area clips with their job buttons, boss button and progress circles, the
# map actions, and the mission popups.
xr_library(NAME xr_game_missions DIR game/missions ALONE XRJobsLayer.cpp XRMissingPopup.cpp XRSubJobsLayer.cpp DEPS xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL missions DIR tests/game/missions DEPS xr_game_missions xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_game_missions SOURCES bench/bench_game_missions.cpp DEPS xr_game_missions xr_libgen)

# The mission map and its phone popup in xr-client against the sample
# script: the stage strip's tabs with their captions just below the top bar,
# the animated area's two open jobs each with its progress circle in its
# blue, the phone's texts.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheMissionMap LABEL missions
    ARGS --expect login --expect XRJobsLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,122,320,36=283250:3000"
         --picture "--count 0,122,320,36=FFFFFF:60" --picture "--count 0,100,320,380=2EB3E6:300"
         --picture "--blobs 0,100,320,380=2EB3E6:2"
         -- --show XRJobsLayer --params "{}")
  # The boss phone: its panel centred in the window, the close button inside
  # it at its top, the warnings across its middle, the enter button with its
  # caption at its bottom.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossPhone LABEL missions
    ARGS --expect login --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 20,80,280,320=283250:40000"
         --picture "--count 262,81,32,32=E65046:300" --picture "--count 30,205,260,125=FF4040:15"
         --picture "--count 100,365,120,32=468CF0:1500" --picture "--count 110,370,100,22=FFFFFF:30"
         -- --show XRJobPhonePopup --params "{\"key\":\"ogre\",\"lvl\":3,\"compl_evt\":{\"rival_name\":\"Ogre\"}}")
  # The area's story, as the map's info button asks for it: its panel
  # centred in the window, the title and the close button inside it at its
  # top, the continue button with its caption at its bottom.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAreaStory LABEL missions
    ARGS --expect login --expect XRJobAreaPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,100,280,280=283250:60000"
         --picture "--none 0,90,18,300=283250" --picture "--none 302,0,18,480=283250"
         --picture "--none 0,0,320,96=283250" --picture "--none 0,384,320,96=283250"
         --picture "--count 262,106,32,32=E65046:300" --picture "--count 30,112,120,24=FFFFFF:40"
         --picture "--count 100,330,120,36=468CF0:1500" --picture "--count 120,338,80,20=FFFFFF:30"
         -- --show XRJobAreaPopup --params "{\"stage_id\":1}")
  # The secret missions: job 3's mastery ring in blue behind its button, the
  # two arrows inside the window in the top corners above the jobs.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheSecretMissions LABEL missions
    ARGS --expect login --expect XRSubJobsLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 170,180,80,70=468CF0:400"
         --picture "--count 14,132,28,28=E65046:300" --picture "--count 278,132,28,28=E65046:300"
         -- --show XRSubJobsLayer --params "{\"subjob_id\":1}")
  # The missing-items popup: a row's BUY and the price in white.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheMissingItems LABEL missions
    ARGS --expect login --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 215,160,40,20=FFFFFF:20"
         --picture "--count 20,365,80,20=FFFFFF:30"
         -- --show XRMissingPopup --params "{\"lieutenants\":[{\"item\":{\"item_id\":7,\"item_category\":2,\"name\":\"Rook\",\"cost\":5000}, \"missing\":1}],\"assets\":[{\"item\":{\"item_id\":3,\"item_category\":5,\"name\":\"Vest\",\"cost\":2500},\"missing\":3}],\"cost\":12500,\"job_id\":13}")
endif()
