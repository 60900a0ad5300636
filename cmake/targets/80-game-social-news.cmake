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
