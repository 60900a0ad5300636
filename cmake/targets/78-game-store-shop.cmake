# The item economy screens: the shop's tier lists, the item detail screen
# that buys and speeds up, the income properties with their collection, the
# property purchase animation, the bank, the tech lab with its craft detail,
# the common item popup, and the item planks and construction bars they share.
xr_library(NAME xr_game_store_shop DIR game/store/shop
  DEPS xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_views xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL store_shop DIR tests/game/store/shop DEPS xr_game_store_shop xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
