# The mission map: the screen with its stage strip and details popup, the
# area clips with their job buttons, boss button and progress circles, the
# map actions, and the mission popups.
xr_library(NAME xr_game_missions DIR game/missions
  DEPS xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL missions DIR tests/game/missions DEPS xr_game_missions xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
