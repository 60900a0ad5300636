# The home hub: the home screen with its boss and alliance planks, the mini
# chat panel of the shell and the war and boss screens, and the reputation
# screen.
xr_library(NAME xr_game_social_home DIR game/social/home
  DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_home DIR tests/game/social/home
    DEPS xr_game_social_home xr_game_heroes xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_social_home SOURCES bench/bench_social_home.cpp DEPS xr_game_social_home xr_game_shell xr_libgen)
if(TARGET bench_social_home)
  # The benchmarks read the layout descriptions of the tests.
  target_compile_definitions(bench_social_home PRIVATE XR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
