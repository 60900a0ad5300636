# A player's profile: the STATS tab with its sections and rows, the wall with
# its posts and comments, the duel, war, ally, chat, block, message and pack
# requests of its rows.
xr_library(NAME xr_game_social_profile DIR game/social/profile
  DEPS xr_game_heroes_progression xr_game_heroes xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets
       xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_profile DIR tests/game/social/profile
    DEPS xr_game_social_profile xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
