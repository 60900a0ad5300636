# The real-time chat: the chat popup with its tabs, headers, rows and sending,
# over the live connection (game/social/chat/connection).
xr_library(NAME xr_game_social_chat DIR game/social/chat ALONE XRChatRows.cpp DEPS xr_game_social_chat_connection xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_services
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_chat DIR tests/game/social/chat
    DEPS xr_game_social_chat xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen xr_chatbroker)
  # The chat popup in xr-client against the sample script: its backdrop over
  # the window, the gear (blue), the title and the close button (red) in the
  # title bar inside the window, the world tab's rows below the tabs.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheChat LABEL social_chat
    ARGS --expect login --expect XRChatPopup --clean-log
         --picture "--size 320x480" --picture "--count 286,6,30,30=E65046:300"
         --picture "--count 6,10,9,20=468CF0:100" --picture "--count 110,8,60,18=FFFFFF:20"
         --picture "--count 0,140,320,150=283250:20000"
         -- --show XRChatPopup --params "{}")
endif()
