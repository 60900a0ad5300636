# The upgrade ladder of an alliance building and the detail of one upgrade,
# where members donate cash and items and start the build.
xr_library(NAME xr_game_alliance_upgrades DIR game/alliance/upgrades
  DEPS xr_game_alliance_attack xr_game_alliance_war xr_game_store_shop xr_game_heroes xr_game_heroes_records xr_game_shell
       xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

if(XR_TESTS)
  xr_tests(LABEL alliance_upgrades DIR tests/game/alliance/upgrades
    DEPS xr_game_alliance_upgrades xr_game_alliance_attack xr_game_shell xr_foldercache xr_libgen)
endif()
