file(GLOB xr_client_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/xr-client/*.cpp)
add_executable(xr-client ${xr_client_sources})
target_include_directories(xr-client PRIVATE ${PROJECT_SOURCE_DIR})
# The shell (the launch and the login), the screens (for --show CLASS), the
# display libraries and the item records (built by class name, so linked for
# their registrations); they bring the data layer and the application host.
xr_link(xr-client PRIVATE xr_game_shell xr_ui_screens xr_ui_text xr_display_image xr_display_input
  xr_game_heroes_records xr_foldercache xr_display_cache)
# 3D models and particle clips install their asset makers when linked.
xr_link(xr-client PRIVATE xr_display_model3d)
add_dependencies(xr-client xr_bundle_database)
set_target_properties(xr-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/apps)
if(XR_TESTS)
  add_test(NAME XrClient.ShowsAScreenByClassName
    COMMAND xr-client --headless --show SampleScreen --frames 30
            --screenshot ${PROJECT_BINARY_DIR}/xr-client-show.png)
  add_test(NAME XrClient.ShowRefusesAnUnknownClass COMMAND xr-client --headless --show NoSuchScreen --frames 1)
  add_test(NAME XrClient.ShowRefusesAClassThatIsNoScreen COMMAND xr-client --headless --show KTPopupQueue --frames 1)
  # Each run that logs in keeps its settings and cache database in folders of its own.
  set_tests_properties(XrClient.ShowsAScreenByClassName PROPERTIES LABELS ui_screens
    ENVIRONMENT "EGL_PLATFORM=surfaceless;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/xr-client-show-data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/xr-client-show-config"
    PASS_REGULAR_EXPRESSION "wrote .*xr-client-show.png")
  set_tests_properties(XrClient.ShowRefusesAnUnknownClass PROPERTIES LABELS ui_screens
    PASS_REGULAR_EXPRESSION "no screen class named NoSuchScreen")
  set_tests_properties(XrClient.ShowRefusesAClassThatIsNoScreen PROPERTIES LABELS ui_screens WILL_FAIL TRUE)
  # The launch shows the splash (no server: the login fails quietly behind it).
  add_test(NAME XrClient.LaunchShowsTheSplash
    COMMAND xr-client --headless --frames 30 --screenshot ${PROJECT_BINARY_DIR}/xr-client-splash.png)
  set_tests_properties(XrClient.LaunchShowsTheSplash PROPERTIES LABELS shell
    ENVIRONMENT "EGL_PLATFORM=surfaceless;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/xr-client-data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/xr-client-config"
    PASS_REGULAR_EXPRESSION "wrote .*xr-client-splash.png"
    FAIL_REGULAR_EXPRESSION "splash image .* could not be loaded")
endif()
