# The alliance management popups: founding an alliance with its banner strip,
# the settings menu by rank with its inputs, open recruitment and banner
# change, join requests and members with the decide list, activity rankings
# and trophies.
xr_library(NAME xr_game_alliance_manage DIR game/alliance/manage
  DEPS xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_manage DIR tests/game/alliance/manage DEPS xr_game_alliance_manage xr_game_shell xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_alliance_manage SOURCES bench/bench_alliance_manage.cpp DEPS xr_game_alliance_manage xr_libgen)
