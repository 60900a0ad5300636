file(GLOB xr_client_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/xr-client/*.cpp)
add_executable(xr-client ${xr_client_sources})
target_include_directories(xr-client PRIVATE ${PROJECT_SOURCE_DIR})
# The screens (for --show CLASS), the display libraries and the item records
# (built by class name, so linked for their registrations); they bring the
# data layer and the application host with them.
xr_link(xr-client PRIVATE xr_ui_screens xr_ui_text xr_display_image xr_display_input xr_game_heroes_records xr_foldercache
  xr_display_cache)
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
  set_tests_properties(XrClient.ShowsAScreenByClassName PROPERTIES LABELS ui_screens
    ENVIRONMENT "EGL_PLATFORM=surfaceless" PASS_REGULAR_EXPRESSION "wrote .*xr-client-show.png")
  set_tests_properties(XrClient.ShowRefusesAnUnknownClass PROPERTIES LABELS ui_screens
    PASS_REGULAR_EXPRESSION "no screen class named NoSuchScreen")
  set_tests_properties(XrClient.ShowRefusesAClassThatIsNoScreen PROPERTIES LABELS ui_screens WILL_FAIL TRUE)
  # The sample library through the asset cache, from the shipped database.
  add_test(NAME XrClient.ShowsTheSampleLibraryThroughTheCache
    COMMAND xr-client --headless --frames 30 --screenshot ${PROJECT_BINARY_DIR}/xr-client-cache.png)
  set_tests_properties(XrClient.ShowsTheSampleLibraryThroughTheCache PROPERTIES LABELS display_cache
    ENVIRONMENT "EGL_PLATFORM=surfaceless;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/xr-client-data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/xr-client-config"
    PASS_REGULAR_EXPRESSION "wrote .*xr-client-cache.png"
    FAIL_REGULAR_EXPRESSION "shows no|cache: .* failed|no local file")
endif()
