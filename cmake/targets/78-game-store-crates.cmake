# The crate screen with its tiers of drops, the one- and three-reel roll
# popups with their reels, win animations and re-rolls, and the small clip
# helpers of the store screens.
xr_library(NAME xr_game_store_crates DIR game/store/crates
  DEPS xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_crates DIR tests/game/store/crates DEPS xr_game_store_crates xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()

# The crate screen in xr-client against the sample script: the free roll's
# blue button (the sample player holds a voucher), the three artwork discs,
# and nothing drawn in the gap between the buttons and the artwork.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheCrate LABEL store_crates
    ARGS --expect login --expect XRCrateLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 56,168,100,30=468CF0:1500"
         --picture "--count 20,225,80,80=E65046:3000" --picture "--count 120,225,80,80=468CF0:3000"
         --picture "--count 220,225,80,80=E65046:3000"
         --picture "--none 0,199,320,27=468CF0" --picture "--none 0,199,320,27=E65046"
         -- --show XRCrateLayer --params "{\"id\":\"c7\",\"link_image\":\"x\",\"title\":\"IRON CRATE\"}")
endif()
