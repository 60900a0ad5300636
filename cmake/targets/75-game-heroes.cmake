# The hero screens: the roster with its seat carousel and chairs, the hero
# planks and grids, pick best and seating, the fusion tab, the hero card popup,
# the hero selection list, the hero and power upgrade screens and the choose,
# confirm, fuse, combine and level-up popups.
xr_library(NAME xr_game_heroes DIR game/heroes
  DEPS xr_game_heroes_records xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL heroes DIR tests/game/heroes DEPS xr_game_heroes xr_game_shell xr_game_heroes_records xr_foldercache xr_libgen)
endif()
xr_bench(NAME bench_heroes SOURCES bench/bench_heroes.cpp DEPS xr_game_heroes)

# xr-client against the sample script: the roster asks for its assign tab and
# draws its tabs below the top bar, the seat carousel (the selected chair's
# glow in the middle, below the tabs) and the seat header's buttons, from
# libraries that load cleanly.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheRoster LABEL heroes
    ARGS --expect login --expect lieutenantsAssign --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 140,232,40,40=468CF0:300"
         --picture "--count 10,130,300,20=283250:3000"
         --picture "--count 26,322,32,32=283250:200" --picture "--count 266,322,32,32=283250:200"
         -- --show XRLieutenantsLayer --params "{}")
  # The hero card a boss event's reward row opens: centred, its close button
  # (red) in its top right corner and the biography button inside the window.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHeroCard LABEL heroes
    ARGS --expect login --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 270,20,40,40=E85050:300"
         --picture "--count 200,430,110,20=FFFFFF:20" --picture "--count 10,440,300,15=283250:2000"
         -- --show XRLieutenantAssignPopup
         --params "{\"canAssign\":false,\"canSelectSkins\":false,\"lieutenant\":{\"name\":\"Dragon Slayer\",\"id\":4}}")
endif()

# The hero growth screens in xr-client against the sample script: the powers
# tab's first row and section bar with the empty gap below the row, the level
# tab's upgrade row, the fusion tab's add button (a disc at its plank's top right
# corner, its middle over the plank) and the player level-up.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHeroPowers LABEL heroes FRAMES 450
    ARGS --expect login --expect get_hero_class_powers --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 30,270,180,50=283250:1500"
         --picture "--count 40,238,200,10=468CF0:400" --picture "--none 30,330,250,12=283250"
         -- --show XRHeroUpgradeLayer --params "{\"lieutenant_id\":101,\"tab\":\"powers\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheHeroLevelTab LABEL heroes FRAMES 450
    ARGS --expect login --expect hero_level_up --refuse XRHomeLayer --clean-log
         --picture "--size 320x480" --picture "--count 40,240,150,30=283250:1000"
         -- --show XRHeroUpgradeLayer --params "{\"lieutenant_id\":101,\"tab\":\"level\"}")
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheFusionTab LABEL heroes FRAMES 450
    ARGS --expect login --refuse XRHomeLayer --refuse lieutenantsAssign --clean-log
         --picture "--size 320x480" --picture "--count 196,182,22,22=468CF0:400"
         -- --show XRLieutenantsLayer --params "{\"start_tab\":\"fusion\"}")
  # The level-up closes by itself at the end of its animation: an earlier picture.
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsThePlayerLevelUp LABEL heroes FRAMES 200
    ARGS --expect login --expect XRLevelUpPopup --clean-log
         --picture "--size 320x480" --picture "--count 30,355,250,20=FFFFFF:60"
         -- --show XRLevelUpPopup --params "{}")
endif()
