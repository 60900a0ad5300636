# The player's alliance and the way into one: the alliance screen with its
# home, boss voting and leaderboard segments, the list of alliances to join
# and the screen of another alliance.
xr_library(NAME xr_game_alliance_home DIR game/alliance/home
  DEPS xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_home DIR tests/game/alliance/home DEPS xr_game_alliance_home xr_game_shell xr_foldercache xr_libgen)
endif()
