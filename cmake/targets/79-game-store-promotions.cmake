# The promotion screen base with its banner rows and banners, the promotion
# popup, the daily login bonus calendar, the scratch card rubbed by touch, its odds
# popup and the profile's scratcher plank.
xr_library(NAME xr_game_store_promotions DIR game/store/promotions
  DEPS xr_game_store_crates xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_promotions DIR tests/game/store/promotions DEPS xr_game_store_promotions xr_game_shell xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_store_chance SOURCES bench/bench_store_chance.cpp DEPS xr_game_store_promotions xr_libgen)

# The scratch card in xr-client against the sample script: the cover over
# the card, the five slots' numbers below it and the SCRATCH ALL button.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheScratchCard LABEL store_promotions
    ARGS --expect login --expect XRScratcherLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 60,170,230,100=283250:15000"
         --picture "--count 55,305,90,25=E65046:1000" --picture "--count 40,294,260,14=FFFFFF:40"
         --picture "--none 60,170,230,40=E65046"
         -- --show XRScratcherLayer --params "{}")
endif()

# The odds popup in xr-client against the sample script: the first group's
# header at the top of the pane, its first prize in the prize's own yellow,
# the other prizes in the library's white.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheScratchOdds LABEL store_promotions
    ARGS --expect login --expect XRScratchOddsPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,70,120,30=FFFFFF:12"
         --picture "--count 20,120,300,20=FFD000:12" --picture "--none 0,140,320,120=FFD000"
         -- --show XRScratchOddsPopup --params "{}")
endif()

# The daily login calendar in xr-client against the sample script: its
# title, the prize pictures of days 1 and 7, day 6 (which has none) empty,
# and the claim sent by itself.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheDailyBonus LABEL store_promotions
    ARGS --expect login --expect XRDailyPromoLayer --expect claim_daily --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,32,200,16=FFFFFF:40"
         --picture "--count 20,140,45,40=468CF0:600" --picture "--count 76,250,45,40=468CF0:600"
         --picture "--none 20,250,30,40=468CF0"
         -- --show XRDailyPromoLayer --params "{}")
endif()
