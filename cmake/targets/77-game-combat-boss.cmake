# The boss fights: the first-person fight screen with its loading barrier,
# the tilting target holder, tiers and targets with panning and parallax,
# the attack panel and its requests, the HUD clips, the class choice, and
# what both fights show of their results (hits, result popups and their
# queue, bars, leaderboard and log, the battlefield clip, the information
# and reward popups); the older fight's screen with its bars, battlefield and
# attack popup, the finisher, the boss list, the summon popup and the boss
# event screen.
xr_library(NAME xr_game_combat_boss DIR game/combat/boss ALONE XRBossSpecialEventLayer.cpp DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_services xr_platform_foundation)

xr_bench(NAME bench_game_combat_boss SOURCES bench/bench_game_combat_boss.cpp DEPS xr_game_combat_boss xr_libgen)

if(XR_TESTS)
  xr_tests(LABEL combat_boss DIR tests/game/combat/boss DEPS xr_game_combat_boss xr_game_combat_pvp xr_game_shell xr_foldercache xr_libgen
    xr_fakeserver xr_sndcontent)
endif()

# The fight and the class choice in xr-client against the sample script: the
# fight's background with its three targets (red, blue, red), no pan arrow
# left showing, and under them the leaderboard's three rows with their
# rank and class pictures and their texts (names, levels, alliances and
# points); the class choice's backdrop with its four cards' portraits and the
# close button.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossFight LABEL combat_boss
    ARGS --expect login --expect XRBossFPSFightLayer --refuse XRHomeLayer --clean-log
         --picture "--tolerance 48" --picture "--size 320x480" --picture "--count 0,195,320,145=283250:25000"
         --picture "--blobs 0,195,320,40=E65046:2" --picture "--blobs 0,195,320,40=468CF0:1"
         --picture "--none 305,195,15,145=E65046" --picture "--blobs 10,282,60,50=468CF0:6"
         --picture "--count 60,282,60,50=FFFFFF:30" --picture "--count 120,282,50,50=FFFFFF:15"
         --picture "--count 170,282,140,50=FFFFFF:80"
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

# The older fight and the boss road in xr-client against the sample script:
# the fight before joining (the ogre's first target, red over its blue
# shadow, and JOIN FIGHT on the bar); the attack popup's three rows; the
# create tab's planks with three, one and no stars lit; the blocked summon's
# three requirements in grey, its title and close button on its panel; the
# event's header plank (rank, gold icon) and its first reward tier's title
# plank; the finisher's first two rows of three moves.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheOlderBossFight LABEL combat_boss
    ARGS --expect login --expect XRBossFightLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--tolerance 60"
         --picture "--count 130,195,40,30=E65046:300" --picture "--count 130,230,40,30=468CF0:200"
         --picture "--count 155,421,40,21=FFFFFF:20"
         -- --show XRBossFightLayer --params "{\"boss_key\":\"o1\",\"owner_id\":\"7\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossAttackPopup LABEL combat_boss
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 20,190,40,130=E65046:3"
         --picture "--count 45,195,60,20=FFFFFF:20" --picture "--count 45,245,60,20=FFFFFF:20"
         -- --show XRBossFightAttackPopup --params "{\"class\":2,\"owner_id\":\"7\",\"boss_key\":\"o1\",\"selected_subboss\":{\"bossId\":\"ogre_a\",\"id\":\"sub_ogre_a\",\"can_execute\":1},\"attacks\":{\"2\":[{\"id\":\"m1\",\"type\":\"melee\",\"cost\":1},{\"id\":\"s10\",\"type\":\"skill\",\"cost\":10},{\"id\":\"x5\",\"type\":\"execution\",\"cost\":5}]},\"attack_descriptions\":[{\"attack\":\"Attack\",\"class\":\"A plain strike\"},{\"attack\":\"Slash\"},{\"attack\":\"Punch\",\"class\":\"Brawler skill\"}],\"recently_healed\":false}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossList LABEL combat_boss
    ARGS --expect login --expect bossListCreate --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 15,225,55,200=E65046:3"
         --picture "--blobs 70,262,90,30=468CF0:3" --picture "--blobs 70,336,90,30=468CF0:1"
         --picture "--blobs 70,336,90,30=828282:2" --picture "--blobs 70,404,90,14=828282:3"
         -- --show XRBossListLayer --params "{\"start_tab\":\"bossListCreate\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossSummon LABEL combat_boss
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 41,155,130,55=323232:4000"
         --picture "--count 186,155,125,55=323232:4000" --picture "--count 41,220,130,70=323232:5000"
         --picture "--none 30,140,290,160=468CF0" --picture "--count 12,104,296,40=283250:8000"
         --picture "--count 262,106,32,32=E65046:500"
         -- --show XRBossSummonPopup --params "{\"name\":\"Troll\",\"key\":\"troll\",\"lvl_range\":\"10-20\",\"summonable\":0,\"summon_gift_id\":\"g7\",\"requirements\":[{\"img\":\"placeholder/disc_blue.png\",\"owned\":2,\"amt\":5,\"info\":\"Horn\"},{\"img\":\"placeholder/disc_blue.png\",\"owned\":1,\"amt\":1,\"info\":\"Map\"},{\"img\":\"placeholder/disc_blue.png\",\"owned\":0,\"amt\":3,\"info\":\"Egg\"}]}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossEvent LABEL combat_boss
    ARGS --expect login --expect XRBossSpecialEventLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 26,335,290,18=283250:3000"
         --picture "--count 15,218,60,14=FFFFFF:20" --picture "--blobs 200,210,40,30=E65046:1"
         -- --show XRBossSpecialEventLayer --params "{}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBossFinisher LABEL combat_boss
    ARGS --expect login --expect XRBossExecutionLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 0,165,320,40=468CF0:3"
         --picture "--blobs 0,315,320,40=468CF0:3"
         -- --show XRBossExecutionLayer --params "{\"boss_key\":\"o1\",\"owner_id\":\"7\"}")
endif()
