# The crate screen with its tiers of drops, the one- and three-reel roll
# popups with their reels, win animations and re-rolls, and the small clip
# helpers of the store screens.
xr_library(NAME xr_game_store_crates DIR game/store/crates
  DEPS xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_crates DIR tests/game/store/crates DEPS xr_game_store_crates xr_game_shell xr_foldercache xr_libgen)
endif()
