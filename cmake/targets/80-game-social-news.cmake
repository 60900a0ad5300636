# The news screen: the feed of news entries by category and page with their
# reply options, and the player's own wall.
xr_library(NAME xr_game_social_news DIR game/social/news
  DEPS xr_game_social_profile xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_news DIR tests/game/social/news
    DEPS xr_game_social_news xr_game_social_profile xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache
         xr_libgen)
endif()

# The benchmarks read the layout descriptions of the tests.
xr_bench(NAME bench_social_news SOURCES bench/bench_social_news.cpp DEPS xr_game_social_news xr_game_shell xr_libgen)

# The news screen in xr-client against the sample script: the NEWS tab, the
# sort bar on its panels, the planks with their titles, "(more...)" only
# under the long text of the first, and the settings button at the right end
# of the tab row, inside the window.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheNews LABEL social_news FRAMES 300
    ARGS --expect login --expect XRNewsLayer --clean-log
         --picture "--size 320x480" --picture "--count 50,130,40,14=FFD24A:10"
         --picture "--count 10,160,50,14=FFFFFF:5" --picture "--count 60,156,80,20=283250:1000"
         --picture "--count 40,192,40,14=FFFFFF:15" --picture "--count 20,270,150,60=283250:5000"
         --picture "--count 198,246,50,12=E6E6E6:3" --picture "--none 198,322,50,12=E6E6E6"
         --picture "--count 290,124,30,30=468CF0:120"
         -- --show XRNewsLayer --params "{}")
endif()
