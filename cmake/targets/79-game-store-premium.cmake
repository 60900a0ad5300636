# The screens that sell and spend premium currency: the premium store with
# its market and crate tabs, the favor pack popup, the speed-up popup and the
# prompt that opens the packs.
xr_library(NAME xr_game_store_premium DIR game/store/premium
  DEPS xr_game_store_purchase xr_game_store_promotions xr_game_heroes xr_game_shell xr_game_data xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_premium DIR tests/game/store/premium
    DEPS xr_game_store_premium xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()

# The favor pack popup in xr-client against the sample script: its first two
# packs, each with its picture (blue, red), its white description and its
# yellow price on separate rows.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFavorPacks LABEL store_premium
    ARGS --expect login --expect XRFavorPackPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 20,180,80,200=468CF0:1"
         --picture "--blobs 20,180,80,200=E65046:1"
         --picture "--count 100,200,200,30=FFFFFF:40" --picture "--count 100,300,200,30=FFFFFF:40"
         --picture "--count 100,230,100,30=FCD000:20" --picture "--none 100,236,60,18=FFFFFF"
         -- --show XRFavorPackPopup --params "{}")
endif()
