# The game-server data layer: signed transport with pinning, player identity,
# reply dispatch, server URLs and login globals, digests and errors.

# The bundle's information dictionary carries the project version.
configure_file(${PROJECT_SOURCE_DIR}/bundle/Info.plist.in ${PROJECT_SOURCE_DIR}/bundle/Info.plist @ONLY)

xr_library(NAME xr_game_data DIR game/data ALONE KTDeviceIdentifiers.cpp KTServerURLs.cpp KTSocialServices.cpp XRAccountEvents.cpp XREmpireHomeViewData.cpp XREmpireWarBuildingViewData.cpp XRLocalizedText.cpp DEPS xr_ui_screens xr_ui_util xr_ui_data xr_platform_services xr_platform_app xr_platform_net xr_platform_security
       xr_platform_foundation PkgConfig::ICU)

if(XR_TESTS)
  # The data layer builds item records by class name: its tests link the
  # records (which bring the data layer) so that the classes are registered.
  xr_tests(LABEL data DIR tests/game/data DEPS xr_game_heroes_records xr_fakeserver)
endif()
xr_fuzz(NAME fuzz_game_reply SOURCE fuzz/fuzz_game_reply.cpp DEPS xr_game_heroes_records xr_game_data)
xr_bench(NAME bench_game_data SOURCES bench/bench_game_data.cpp DEPS xr_game_heroes_records xr_game_data PkgConfig::SIMDJSON)
