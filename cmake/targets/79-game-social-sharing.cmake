# Sharing: the social-network and short-message wrappers over the platform's
# local services, and the story popup.
xr_library(NAME xr_game_social_sharing DIR game/social/sharing
  DEPS xr_game_shell xr_game_data xr_ui_screens xr_platform_services xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_sharing DIR tests/game/social/sharing
    DEPS xr_game_social_sharing xr_game_shell xr_game_data xr_foldercache xr_libgen)
endif()
