# The live chat connection: the game's one publish/subscribe client, its
# joined channel and the lines and presence counts it hands to the data
# factory. A library of its own so that its tests, which run the client's
# threads against a real broker, build without the chat screens and the game.
xr_library(NAME xr_game_social_chat_connection DIR game/social/chat/connection
  DEPS xr_game_data xr_platform_services xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_chat_connection DIR tests/game/social/chat/connection
    DEPS xr_game_social_chat_connection xr_chatbroker)
endif()
# Live chat traffic into the data factory: the fuzz target links what it
# calls, so the fuzzers' coverage stays out of the chat screens and the shell.
xr_fuzz(NAME fuzz_chat_payload SOURCE fuzz/fuzz_chat_payload.cpp
  DEPS xr_game_social_chat_connection xr_game_heroes_records xr_game_data)
