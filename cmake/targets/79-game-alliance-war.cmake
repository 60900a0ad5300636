# The alliance war battlefield: its screen with phases, countdowns, attack
# tokens, the scrolling field of buildings with effects and nukes, the header,
# bottom bars and MVP boards, the location choice and the rewards popup. The
# field builds building clips by class name (their library comes later), so
# its tests stand with that library's fragment.
xr_library(NAME xr_game_alliance_war DIR game/alliance/war ALONE XRBattlefieldWarClips.cpp XREmpireBattleTimePopup.cpp XREmpireBattleWarLayer.cpp DEPS xr_game_heroes xr_game_shell xr_game_data xr_ui_widgets xr_ui_text xr_ui_screens xr_platform_foundation)

xr_bench(NAME bench_alliance_war SOURCES bench/bench_alliance_war.cpp DEPS xr_game_alliance_war xr_libgen)
