# The home hub: the home screen with its boss and alliance planks, the mini
# chat panel of the shell and the war and boss screens, and the reputation
# screen.
xr_library(NAME xr_game_social_home DIR game/social/home
  DEPS xr_game_heroes xr_game_store_promotions xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_home DIR tests/game/social/home
    DEPS xr_game_social_home xr_game_heroes xr_game_shell xr_foldercache xr_libgen)
endif()

# The benchmarks read the layout descriptions of the tests.
xr_bench(NAME bench_social_home SOURCES bench/bench_social_home.cpp DEPS xr_game_social_home xr_game_shell xr_libgen)

# The home screen and the reputation screen in xr-client against the sample
# script.
if(XR_TESTS)
  # The planks stacked in their panels with black gaps between them, the
  # boss plank's white texts, and the next war's countdown in red.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHome LABEL social_home
    ARGS --expect login --expect XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,122,280,74=283250:15000"
         --picture "--none 20,200,280,3=283250" --picture "--none 20,270,280,3=283250"
         --picture "--none 20,340,280,3=283250" --picture "--count 60,120,200,40=FFFFFF:40"
         --picture "--count 60,222,200,14=EB0000:5" --picture "--count 20,274,280,64=283250:12000")
  # The reputation screen: the leading faction's panel with its texts.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheReputation LABEL social_home
    ARGS --expect login --expect XRReputationLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,255,280,90=283250:15000"
         --picture "--count 110,240,200,60=FFFFFF:60"
         -- --show XRReputationLayer --params "{}")
endif()
