# The upgrade ladder of an alliance building and the detail of one upgrade,
# where members donate cash and items and start the build.
xr_library(NAME xr_game_alliance_upgrades DIR game/alliance/upgrades
  DEPS xr_game_alliance_attack xr_game_alliance_war xr_game_store_shop xr_game_heroes xr_game_heroes_records xr_game_shell
       xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_upgrades DIR tests/game/alliance/upgrades
    DEPS xr_game_alliance_upgrades xr_game_alliance_attack xr_game_shell xr_foldercache xr_libgen)
endif()

# The upgrade ladder in xr-client against the sample script: three rows with
# their icons on their planks, the cash still needed and the locked row's
# requirement.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheUpgradeLadder LABEL alliance_upgrades
    ARGS --expect login --expect XREmpireUpgradeLayer --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--blobs 0,170,35,180=468CF0:3"
         --picture "--count 16,190,300,200=283250:40000" --picture "--count 40,310,130,10=FFFFFF:50"
         --picture "--count 40,228,100,10=FFFFFF:15"
         -- --show XREmpireUpgradeLayer --params "{\"tower_formation_id\":\"3\",\"empire_id\":\"12\"}")
endif()
