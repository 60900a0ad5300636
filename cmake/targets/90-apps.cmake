add_executable(xr-client ${PROJECT_SOURCE_DIR}/apps/xr-client/main.cpp)
xr_link(xr-client PRIVATE xr_platform_foundation)
set_target_properties(xr-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/apps)
