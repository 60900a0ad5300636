# The asset cache: the SQLite-backed provider with its database thread and
# its file and download stages.
xr_library(NAME xr_display_cache DIR framework/display/cache
  DEPS xr_display_image xr_display_library xr_ui_util xr_platform_net xr_platform_app
       xr_platform_graphics xr_platform_foundation PkgConfig::SQLITE)
if(XR_TESTS)
  xr_tests(LABEL display_cache DIR tests/framework/display/cache
    DEPS xr_display_cache xr_fakeserver xr_libgen)
endif()

# xr-cachedb writes the shipped database; the build makes bundle/XRDatabase.sqlite
# over the sample content.
add_executable(xr-cachedb ${PROJECT_SOURCE_DIR}/tools/xr-cachedb/main.cpp)
target_include_directories(xr-cachedb PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(xr-cachedb PRIVATE xr_display_cache)
set_target_properties(xr-cachedb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
file(GLOB_RECURSE xr_bundle_samples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bundle/samples/*)
add_custom_command(OUTPUT ${PROJECT_SOURCE_DIR}/bundle/XRDatabase.sqlite
  COMMAND ${CMAKE_COMMAND} -E remove -f ${PROJECT_SOURCE_DIR}/bundle/XRDatabase.sqlite
  COMMAND xr-cachedb ${PROJECT_SOURCE_DIR}/bundle samples ${PROJECT_SOURCE_DIR}/bundle/XRDatabase.sqlite
  DEPENDS xr-cachedb ${xr_bundle_samples}
  COMMENT "Recording the sample bundle in bundle/XRDatabase.sqlite")
add_custom_target(xr_bundle_database ALL DEPENDS ${PROJECT_SOURCE_DIR}/bundle/XRDatabase.sqlite)
if(XR_TESTS)
  add_test(NAME XrCachedb.MissingFolder
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-cachedb> ${PROJECT_SOURCE_DIR}/bundle no-such-folder @TMP@/none.sqlite)
  set_tests_properties(XrCachedb.MissingFolder PROPERTIES LABELS display_cache WILL_FAIL TRUE)
endif()

xr_fuzz(NAME fuzz_cache_keys SOURCE fuzz/fuzz_cache_keys.cpp DEPS xr_display_cache)

if(XR_BENCH)
  # The download benchmark serves its files from the local HTTPS test server;
  # its peer is libcurl alone.
  xr_bench(NAME bench_display_cache SOURCES bench/bench_display_cache.cpp
    DEPS xr_display_cache xr_fakeserver PkgConfig::CURL)
endif()
