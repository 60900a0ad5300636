# The training rooms: the map of levels with its panned path and details
# panel, and the level screen with its buildings, heroes and objective popup.
xr_library(NAME xr_game_missions_training DIR game/missions/training
  DEPS xr_game_heroes xr_game_shell xr_game_heroes_records xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL missions_training DIR tests/game/missions/training
    DEPS xr_game_missions_training xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
