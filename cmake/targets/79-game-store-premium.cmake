# The screens that sell and spend premium currency: the premium store with
# its market and crate tabs, the favor pack popup, the speed-up popup and the
# prompt that opens the packs.
xr_library(NAME xr_game_store_premium DIR game/store/premium ALONE XRSpeedUpPopup.cpp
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

# The premium store in xr-client against the sample script: the market's
# offers between the red banners of its two promotion rows, the offers moved
# down below the top row, and a gap above the bottom row.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheOracle LABEL store_premium
    ARGS --expect login --expect XROracleLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,150,240,40=E65046:5000"
         --picture "--count 40,385,240,40=E65046:5000" --picture "--count 0,215,320,120=283250:20000"
         --picture "--none 60,130,180,50=283250" --picture "--none 0,365,320,18=E65046"
         -- --show XROracleLayer --params "{}")
endif()
