# Sharing: the share, friends and help popups over the social-network and
# short-message wrappers (game/social/sharing/wrappers), and the story popup.
xr_library(NAME xr_game_social_sharing DIR game/social/sharing DEPS xr_game_social_sharing_wrappers xr_game_shell xr_game_data xr_ui_screens xr_platform_services xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_sharing DIR tests/game/social/sharing
    DEPS xr_game_social_sharing xr_game_shell xr_game_data xr_foldercache xr_libgen)
endif()

# The five popups in xr-client against the sample script: the share popup's
# message with its feed button (blue) and greyed short-message button, the
# ask-friends popup's connect button, the help popup's two buttons, each of
# those three with its close control (red) at the panel's corner, the success
# popup's close control on its panel, and the story page.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheSharePopup LABEL social_sharing
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 45,272,220,25=FFFFFF:30"
         --picture "--count 60,300,100,30=468CF0:300" --picture "--count 190,300,100,30=888888:200"
         --picture "--count 276,100,28,28=E65046:300"
         -- --show XRSocialSharePopup --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAskFriendsPopup LABEL social_sharing
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 110,240,130,30=468CF0:300"
         --picture "--count 276,106,28,28=E65046:300"
         -- --show XRFacebookAskFriendsPopup --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHelpFriendsPopup LABEL social_sharing
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,255,120,30=468CF0:300"
         --picture "--count 165,255,120,30=468CF0:300" --picture "--count 276,106,28,28=E65046:300"
         -- --show XRFacebookHelpFriendsPopup --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheSuccessPopup LABEL social_sharing
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 272,100,36,36=E65046:100"
         --picture "--count 60,150,200,150=283250:5000"
         -- --show XRFacebookSuccessPopup --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheStoryPopup LABEL social_sharing
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,150,240,180=283250:10000"
         -- --show XRStoryPopup --params "{\"story_key\":\"intro\"}")
endif()
