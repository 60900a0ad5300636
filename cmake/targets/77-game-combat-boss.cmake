# The first-person boss fight: the fight screen with its loading barrier,
# the tilting target holder, tiers and targets with panning and parallax,
# the attack panel and its requests, the HUD clips, and the class choice.
xr_library(NAME xr_game_combat_boss DIR game/combat/boss
  DEPS xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_services xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL combat_boss DIR tests/game/combat/boss DEPS xr_game_combat_boss xr_game_shell xr_foldercache xr_libgen)
endif()
