file(GLOB xr_client_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/xr-client/*.cpp)
add_executable(xr-client ${xr_client_sources})
target_include_directories(xr-client PRIVATE ${PROJECT_SOURCE_DIR})
# The item records (built by class name, so linked for their registrations)
# bring the data layer and the application host with them.
xr_link(xr-client PRIVATE xr_game_heroes_records)
set_target_properties(xr-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/apps)
