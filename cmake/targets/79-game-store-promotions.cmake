# The promotion screen base with its banner rows and banners, the promotion
# popup, the daily login bonus calendar, the scratch card rubbed by touch, its odds
# popup and the profile's scratcher plank.
xr_library(NAME xr_game_store_promotions DIR game/store/promotions
  DEPS xr_game_store_crates xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_promotions DIR tests/game/store/promotions DEPS xr_game_store_promotions xr_game_shell xr_foldercache xr_libgen)
endif()
