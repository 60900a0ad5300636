# The real-time chat: the live connection over a publish/subscribe client and
# the chat popup with its tabs, headers, rows and sending.
xr_library(NAME xr_game_social_chat DIR game/social/chat ALONE XRChatRows.cpp DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_services
       xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_chat DIR tests/game/social/chat
    DEPS xr_game_social_chat xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen xr_chatbroker)
endif()
xr_fuzz(NAME fuzz_chat_payload SOURCE fuzz/fuzz_chat_payload.cpp DEPS xr_game_social_chat xr_game_heroes_records xr_game_data)
