# The boss fights: the first-person fight screen with its loading barrier,
# the tilting target holder, tiers and targets with panning and parallax,
# the attack panel and its requests, the HUD clips, the class choice, and
# what both fights show of their results (hits, result popups and their
# queue, bars, leaderboard and log, the battlefield clip, the information
# and reward popups); the older fight's screen with its bars, battlefield and
# attack popup, the finisher, the boss list, the summon popup and the boss
# event screen.
xr_library(NAME xr_game_combat_boss DIR game/combat/boss
  DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_services xr_platform_foundation)

xr_bench(NAME bench_game_combat_boss SOURCES bench/bench_game_combat_boss.cpp DEPS xr_game_combat_boss xr_libgen)

if(XR_TESTS)
  xr_tests(LABEL combat_boss DIR tests/game/combat/boss DEPS xr_game_combat_boss xr_game_combat_pvp xr_game_shell xr_foldercache xr_libgen)
endif()

# The fight and the class choice in xr-client against the sample script: the
# fight's background with its three targets (red, blue, red), no pan arrow
# left showing, and under them the leaderboard's three rows with their
# texts and rank and class pictures; the class choice's backdrop with its
# four cards' portraits and the close button.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossFight LABEL combat_boss
    ARGS --expect login --expect XRBossFPSFightLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,195,320,145=283250:25000"
         --picture "--blobs 0,195,320,40=E65046:2" --picture "--blobs 0,195,320,40=468CF0:1"
         --picture "--none 296,195,24,145=E65046"
         --picture "--blobs 10,282,60,50=468CF0:6" --picture "--count 10,282,300,50=FFFFFF:60"
         -- --show XRBossFPSFightLayer --params "{\"boss_key\":\"b1\",\"owner_id\":\"7\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheClassChoice LABEL combat_boss
    ARGS --expect login --expect XRChooseClassPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 0,0,320,480=283250:100000"
         --picture "--blobs 0,60,320,200=E65046:4" --picture "--blobs 260,300,60,60=E65046:1"
         --picture "--count 10,130,300,140=FFFFFF:40"
         -- --show XRChooseClassPopup --params "{}")
  # The boss information popup: its switch texts with an empty gap between
  # them, the public switch, and the first reward rows' red and blue icons,
  # none running into the shell's bottom bar.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossInformation LABEL combat_boss
    ARGS --expect login --expect XRBossFightInfoPopup --clean-log
         --picture "--size 320x480" --picture "--count 20,60,200,16=FFFFFF:40"
         --picture "--count 20,170,200,16=FFFFFF:40" --picture "--none 20,102,220,12=FFFFFF"
         --picture "--count 250,55,70,25=283250:200" --picture "--blobs 0,240,120,140=E65046:1"
         --picture "--blobs 0,300,120,80=468CF0:1" --picture "--none 0,440,320,40=E65046"
         -- --show XRBossFightInfoPopup --params "{\"owner_id\":\"7\",\"boss_key\":\"b1\"}")
  # The reward popup: its backing inside the screen, the two hero rows
  # stacked in the pane from its top-left, each with its portrait.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheRewardPopup LABEL combat_boss
    ARGS --expect login --expect XRRewardPopup --clean-log
         --picture "--size 320x480" --picture "--count 20,300,140,80=E6E3D4:9000"
         --picture "--count 30,140,120,160=3A393E:8000" --picture "--none 290,140,30,160=3A393E"
         --picture "--blobs 30,140,80,80=468CF0:1" --picture "--blobs 30,220,80,80=E65046:1"
         -- --show XRRewardPopup --params "{}")
endif()
