file(GLOB xr_client_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/xr-client/*.cpp)
add_executable(xr-client ${xr_client_sources})
# Its bundle: the source tree's, wherever the build folder lies.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/apps/xr-client/main.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS XR_BUNDLE_DEFAULT="${PROJECT_SOURCE_DIR}/bundle")
target_include_directories(xr-client PRIVATE ${PROJECT_SOURCE_DIR})
# The shell (the launch and the login), the screens (for --show CLASS), the
# display libraries and the item records (built by class name, so linked for
# their registrations); they bring the data layer and the application host.
xr_link(xr-client PRIVATE xr_game_shell xr_ui_screens xr_ui_text xr_display_image xr_display_input
  xr_game_heroes_records xr_game_heroes xr_game_heroes_progression xr_game_missions xr_game_missions_training
  xr_game_combat_boss xr_game_combat_pvp xr_game_store_crates xr_game_store_promotions xr_game_store_shop
  xr_game_store_purchase xr_game_store_premium xr_game_alliance_home xr_game_social_home xr_game_alliance_war
  xr_game_alliance_tower xr_game_alliance_attack xr_game_alliance_upgrades xr_game_social_profile xr_game_social_news xr_game_alliance_manage xr_game_social_chat xr_account_ui
  xr_game_social_sharing
  xr_foldercache xr_display_cache)
# 3D models and particle clips install their asset makers when linked.
xr_link(xr-client PRIVATE xr_display_model3d)
add_dependencies(xr-client xr_bundle_database)
# The picture tests start the client about ninety times. Loading and
# relocating some 250 shared objects is a third of a start under the
# sanitizers, so in the test builds the client takes its libraries' objects
# instead: one more link of the program, no second compile.
set_target_properties(xr-client PROPERTIES XR_OBJECTS_IN_SHARED_BUILD ON)
set_target_properties(xr-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/apps)
if(XR_TESTS)
  set(xr_client $<TARGET_FILE:xr-client>)
  set(xr_pngcheck $<TARGET_FILE:xr-pngcheck>)
  # As the picture tests run it: the leak check's symbolizer off, a report named afterwards.
  set(xr_client_run ${PROJECT_SOURCE_DIR}/tests/support/leak-check-again.sh ${XR_TEST_RUN})
  add_test(NAME XrClient.ShowRefusesAnUnknownClass
    COMMAND ${xr_client_run} ${xr_client} --headless --show NoSuchScreen --frames 1)
  add_test(NAME XrClient.ShowRefusesAClassThatIsNoScreen
    COMMAND ${xr_client_run} ${xr_client} --headless --show KTPopupQueue --frames 1)
  set_tests_properties(XrClient.ShowRefusesAnUnknownClass PROPERTIES LABELS ui_screens
    PASS_REGULAR_EXPRESSION "no screen class named NoSuchScreen")
  set_tests_properties(XrClient.ShowRefusesAClassThatIsNoScreen PROPERTIES LABELS ui_screens WILL_FAIL TRUE)
  # The README's screenshots. The launch shows the splash (no server: the
  # login fails quietly behind it): blue above and below a light band.
  set(xr_splash_picture --size 320x480 --pixel 160,20=263A75 --pixel 160,240=EDE1C9 --pixel 160,460=0F172E)
  add_test(NAME XrClient.LaunchShowsTheSplash
    COMMAND ${xr_client_run} ${xr_client} --headless --frames 30 --screenshot @TMP@/splash.png
            --then ${xr_pngcheck} @TMP@/splash.png ${xr_splash_picture})
  # The tablet at scale 2: the portrait splash at the tablet's size in pixels.
  add_test(NAME XrClient.TabletLaunchIsTabletSized
    COMMAND ${xr_client_run} ${xr_client} --headless --device tablet --scale 2 --frames 30
            --screenshot @TMP@/tablet.png
            --then ${xr_pngcheck} @TMP@/tablet.png --size 1536x2048 --pixel 768,40=263A75 --pixel 768,1024=EDE1C9)
  # A copy of the program far from its build folder still finds the bundle.
  add_test(NAME XrClient.FindsItsBundleFromAnyFolder
    COMMAND ${xr_client_run} ${CMAKE_COMMAND} -E copy ${xr_client} @TMP@/xr-client
            --then @TMP@/xr-client --headless --frames 30 --screenshot @TMP@/splash.png
            --then ${xr_pngcheck} @TMP@/splash.png ${xr_splash_picture})
  # Offline: no server, the shell with its bars' white captions on the offline home sample.
  add_test(NAME XrClient.OfflineShowsTheShell
    COMMAND ${xr_client_run} ${xr_client} --offline --headless --frames 300 --screenshot @TMP@/offline.png
            --then ${xr_pngcheck} @TMP@/offline.png --size 320x480 --count 0,0,320,90=FFFFFF:100
            --count 0,420,320,20=FFFFFF:100)
  add_test(NAME XrClient.HelpNamesTheBundleOption COMMAND ${xr_client_run} ${xr_client} --help)
  add_test(NAME XrClient.RefusesAMissingBundle
    COMMAND ${xr_client_run} ${xr_client} --headless --frames 1 --bundle @TMP@/no-such-bundle)
  set_tests_properties(XrClient.LaunchShowsTheSplash XrClient.TabletLaunchIsTabletSized
    XrClient.FindsItsBundleFromAnyFolder XrClient.OfflineShowsTheShell PROPERTIES LABELS shell
    ENVIRONMENT "EGL_PLATFORM=surfaceless" FAIL_REGULAR_EXPRESSION "could not be loaded")
  set_tests_properties(XrClient.HelpNamesTheBundleOption PROPERTIES LABELS shell
    PASS_REGULAR_EXPRESSION "--bundle DIR +the application bundle")
  set_tests_properties(XrClient.RefusesAMissingBundle PROPERTIES LABELS shell
    PASS_REGULAR_EXPRESSION "no bundle folder at .*no-such-bundle")
endif()
