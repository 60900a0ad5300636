# A player's profile: the STATS tab with its sections and rows, the wall with
# its posts and comments, the duel, war, ally, chat, block, message and pack
# requests of its rows.
xr_library(NAME xr_game_social_profile DIR game/social/profile ALONE XRProfileLayer.cpp DEPS xr_game_heroes_progression xr_game_heroes xr_game_store_promotions xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets
       xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL social_profile DIR tests/game/social/profile
    DEPS xr_game_social_profile xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()

# The own profile in xr-client against the sample script: the tabs above the
# header, the name on its panel and the first section's title on its divider.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheProfile LABEL social_profile FRAMES 300
    ARGS --expect login --expect profileStats --clean-log
         --picture "--size 320x480" --picture "--count 40,130,60,16=FFD24A:2" --picture "--count 30,128,130,10=283250:800"
         --picture "--count 200,130,60,16=FFFFFF:10" --picture "--count 80,158,40,16=FFFFFF:20"
         --picture "--count 120,155,180,40=283250:3000" --picture "--count 10,288,40,14=FFD24A:3"
         --picture "--count 60,284,240,20=283250:2000"
         -- --show XRProfileLayer --params "{\"target_pid\": \"0\"}")
  # The profile card of another player: its backing behind the texts and the
  # action buttons' captions clear of their backings.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheProfileCard LABEL social_profile FRAMES 300
    ARGS --expect login --expect XRProfilePopup --clean-log
         --picture "--size 320x480" --picture "--tolerance 20" --picture "--count 40,150,270,250=283250:40000"
         --picture "--count 30,330,280,50=FFFFFF:120"
         -- --show XRProfilePopup --params "{\"id\": \"2\"}")
endif()
