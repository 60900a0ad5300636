# The tower screens: the older tower-war screen with its lists, menus and
# countdowns, and the building clips and info panels the war battlefield
# and the tower battles show (shield, the nuke silo's rocket).
xr_library(NAME xr_game_alliance_tower DIR game/alliance/tower ALONE XREmpireBattleBuildings.cpp XREmpireBattleNewTowerLayer.cpp XREmpireBattleTowerLayer.cpp XREmpireBattleTowerPlayer.cpp XREmpireBattleTowerWarLayer.cpp DEPS xr_game_alliance_war xr_game_combat_boss xr_game_shell xr_ui_widgets xr_ui_text xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_war DIR tests/game/alliance/war
    DEPS xr_game_alliance_war xr_game_alliance_tower xr_game_shell xr_foldercache xr_libgen)
  xr_tests(LABEL alliance_tower DIR tests/game/alliance/tower
    DEPS xr_game_alliance_tower xr_game_alliance_war xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()

xr_bench(NAME bench_alliance_tower SOURCES bench/bench_alliance_tower.cpp DEPS xr_game_alliance_tower xr_libgen)

# The tower roster and the building options popup in xr-client against the
# sample script: the roster's two defenders' cards, its three free-slot cards
# with their texts and the back button; the officer's options popup (answered
# by the client itself) with its four buttons and their captions on its panel.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheTowerRoster LABEL alliance_tower
    ARGS --expect login --expect XREmpireBattleTowerLayer --refuse XRHomeLayer --clean-log
         --picture "--tolerance 20" --picture "--size 320x480" --picture "--blobs 40,110,230,130=468CF0:2"
         --picture "--count 0,375,160,35=C8C8C8:50" --picture "--count 205,205,80,35=C8C8C8:20"
         --picture "--count 50,260,200,130=141928:15000" --picture "--blobs 0,420,320,40=E65046:1"
         -- --show XREmpireBattleTowerLayer --params "{\"tower_formation_id\":\"3\",\"empire_id\":\"12\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheBuildingOptions LABEL alliance_tower
    ARGS --expect login --refuse XREmpireBattleBuildingOptionsPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 115,125,65,140=E65046:4"
         --picture "--count 160,20,160,160=283250:20000" --picture "--count 85,125,60,140=FFFFFF:15"
         -- --show XREmpireBattleBuildingOptionsPopup
            --params "{\"isOfficer\":true,\"data\":{\"building\":{\"formation_id\":\"3\",\"type_id\":\"hospital\"}},\"slotNumber\":4,\"empire_id\":\"12\"}")

  # The tower-war screen hands the tower over to the tower battle screen,
  # which asks for the attack options as it builds the tower: the core's
  # button and shield text at the top, a floor's slot and its divider; the
  # bottom bar along the window's foot: the chat strip, the health bar and
  # the back button above it; the refresh and the second back button at the
  # right under the top edge.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheTowerBattle LABEL alliance_tower FRAMES 200
    ARGS --expect login --expect XREmpireBattleTowerWarLayer --expect empireBattleAttackOptionsData --refuse XRHomeLayer
         --picture "--tolerance 20" --picture "--size 320x480" --picture "--blobs 5,105,40,35=E65046:1"
         --picture "--count 44,77,111,140=283250:13000" --picture "--count 160,236,160,20=283250:1500"
         --picture "--count 0,452,320,24=283250:5000" --picture "--count 20,398,100,18=283250:800"
         --picture "--blobs 280,335,40,45=E65046:1" --picture "--blobs 290,24,30,56=E65046:2"
         -- --show XREmpireBattleTowerWarLayer --params "{\"tower_formation_id\": \"3\", \"empire_id\": \"12\"}")
  # The finisher popup, answered by the client itself with three moves: its
  # box with the title at its top left and the close button at its top
  # right, and the three moves' cards in a row below, nothing red among them.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFinisher LABEL alliance_tower FRAMES 200
    ARGS --expect login --refuse XREmpireBattleExecutionPopup --refuse XRHomeLayer --clean-log
         --picture "--tolerance 20" --picture "--size 320x480" --picture "--blobs 260,115,50,50=E65046:1"
         --picture "--blobs 20,210,280,80=468CF0:3" --picture "--count 10,136,150,18=FFFFFF:40"
         --picture "--count 20,290,280,30=283250:6000" --picture "--none 0,200,320,100=E65046"
         -- --show XREmpireBattleExecutionPopup
            --params "{\"target_id\":\"p1\",\"executions\":[{\"name\":\"Quick\",\"skill_id\":9,\"type\":\"Execution\"},{\"name\":\"Slow\",\"skill_id\":5,\"type\":\"Execution\",\"locked\":true},{\"name\":\"Last\",\"skill_id\":3,\"type\":\"Execution\"}]}")
  # The attack choice popup centred in the window: its header strip with the
  # close button at its right end, the three rows' panels below it, each
  # row's arrows, icon and button on its own panel, nothing of it at the
  # window's top or below its last row.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAttackChoice LABEL alliance_tower
    ARGS --expect login --expect XREmpireBattleAttackSelectPopup --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 20,112,240,34=283250:7000"
         --picture "--count 282,112,24,22=E65046:300" --picture "--none 0,0,320,100=283250"
         --picture "--count 20,160,280,55=283250:9000" --picture "--count 20,234,280,55=283250:9000"
         --picture "--count 20,308,280,55=283250:9000" --picture "--blobs 0,150,320,225=E65046:8"
         --picture "--none 0,376,320,104=283250"
         -- --show XREmpireBattleAttackSelectPopup)
endif()

# The war battlefield in xr-client against the sample script, in battle: the
# header's title and, at its foot, the war countdown, the own nuke counting down from 5:00
# (short, as a countdown of minutes), the buildings of both fields and the
# four blue markers beside the boards; the home button inside the window
# at its foot, the mini chat's strip across the foot and its two tabs on it,
# and the header's home button inside the window's right edge. The nuke was
# launched at the fake server's real "now", so the countdown's seconds vary
# with how long the client took to get there: the count is met by its first
# digits ("0:0"), and its white pixels with the digits shown (6 - 11 seen)
# ask only for the text. The screen is set up some 6 s into the run and its intro
# pan takes 4.2 s more: the picture is of the settled pane, 15 s in.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheWarBattlefield LABEL alliance_war FRAMES 450
    ARGS --expect login --expect XREmpireBattleWarLayer --refuse XRHomeLayer
         --picture "--size 320x480" --picture "--count 100,5,110,16=FFFFFF:20"
         --picture "--count 98,74,44,16=FFFFFF:4" --picture "--count 28,110,62,16=FFFFFF:4"
         --picture "--none 90,108,50,18=FFFFFF" --picture "--blobs 45,125,35,200=468CF0:4"
         --picture "--count 150,150,170,240=E65046:2000"
         --picture "--count 294,408,8,18=E65046:90" --picture "--count 20,449,300,14=283250:3500"
         --picture "--count 150,433,40,12=283250:400" --picture "--count 206,433,40,12=283250:400"
         --picture "--count 296,30,9,16=E65046:60"
         -- --show XREmpireBattleWarLayer --params "{\"time_zone_offset\": 0}")
endif()

# The war's rewards popup in xr-client against the sample script: the popup's
# panel centred on the screen, the winners' name whole above its board, each
# row's two lines beside its portrait instead of under it, the portrait whole.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheWarRewards LABEL alliance_war FRAMES 300
    ARGS --expect login --expect XREmpireBattleRewardsPopup --refuse XRHomeLayer --clean-log
         --picture "--tolerance 60" --picture "--size 320x480" --picture "--count 11,200,12,150=283250:1500"
         --picture "--count 20,156,50,14=FFFFFF:35" --picture "--count 84,183,80,26=FFFFFF:35"
         --picture "--none 40,183,44,26=FFFFFF" --picture "--count 22,180,24,24=E65046:200"
         -- --show XREmpireBattleRewardsPopup --params "{}")
endif()
