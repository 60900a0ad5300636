# The alliance management popups: founding an alliance with its banner strip,
# the settings menu by rank with its inputs, open recruitment and banner
# change, join requests and members with the decide list, activity rankings
# and trophies.
xr_library(NAME xr_game_alliance_manage DIR game/alliance/manage ALONE XREmpireBannerPopups.cpp DEPS xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_manage DIR tests/game/alliance/manage DEPS xr_game_alliance_manage xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen
    xr_fakeserver)
endif()

xr_bench(NAME bench_alliance_manage SOURCES bench/bench_alliance_manage.cpp DEPS xr_game_alliance_manage xr_libgen)

# The creation popup in xr-client against the sample script: the first two
# of its three banners seen through the strip's mask (red, then blue),
# nothing of the strip below the mask, the price and the two buttons.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAllianceCreation LABEL alliance_manage
    ARGS --expect login --expect XREmpireCreatePopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 132,168,52,52=E65046:1500"
         --picture "--count 212,168,52,52=468CF0:1500" --picture "--none 120,238,160,10=E65046"
         --picture "--none 120,238,160,10=468CF0" --picture "--count 20,255,120,14=FFFFFF:8"
         --picture "--blobs 40,312,260,30=E65046:2"
         -- --show XREmpireCreatePopup --params "{}")
endif()
