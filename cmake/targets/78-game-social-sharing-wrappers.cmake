# The social-network and short-message wrappers over the platform's local
# services. Their answers come on the services' workers and reach the main
# thread from there: a library of their own, so that their tests build and
# run under ThreadSanitizer without the sharing popups and the game.
xr_library(NAME xr_game_social_sharing_wrappers DIR game/social/sharing/wrappers ALONE KTTwitter.cpp
  DEPS xr_game_data xr_platform_services xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_sharing_wrappers DIR tests/game/social/sharing/wrappers
    DEPS xr_game_social_sharing_wrappers xr_game_data)
endif()
