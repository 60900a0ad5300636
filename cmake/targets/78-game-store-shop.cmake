# The item economy screens: the shop's tier lists, the item detail screen
# that buys and speeds up, the income properties with their collection, the
# property purchase animation, the bank, the tech lab with its craft detail,
# the common item popup, and the item planks and construction bars they share.
xr_library(NAME xr_game_store_shop DIR game/store/shop ALONE XRItemPlanks.cpp XRPurchaseItemExpandedLayer.cpp DEPS xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_views xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_shop DIR tests/game/store/shop DEPS xr_game_store_shop xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_store_shop SOURCES bench/bench_store_shop.cpp DEPS xr_game_store_shop xr_libgen)

# The shop in xr-client against the sample script: the tab bar, the two
# tiers opened with their item planks (bands, blue pictures, red arrows)
# and the gap under the tab's description left empty.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheShop LABEL store_shop
    ARGS --expect login --expect XRShopLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,190,320,200=283250:20000"
         --picture "--blobs 0,240,60,130=468CF0:2" --picture "--blobs 280,190,40,210=E65046:4"
         --picture "--none 0,168,320,24=283250"
         -- --show XRShopLayer --params "{}")
endif()
