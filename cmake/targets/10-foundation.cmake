xr_library(NAME xr_platform_foundation DIR platform/foundation ALONE RunLoop.cpp DEPS PkgConfig::SIMDJSON PkgConfig::PLIST PkgConfig::EXPAT Threads::Threads)
xr_tests(LABEL foundation DIR tests/platform/foundation DEPS xr_platform_foundation)
xr_fuzz(NAME fuzz_json SOURCE fuzz/fuzz_json.cpp DEPS xr_platform_foundation)
xr_fuzz(NAME fuzz_plist SOURCE fuzz/fuzz_plist.cpp DEPS xr_platform_foundation)
xr_fuzz(NAME fuzz_xml SOURCE fuzz/fuzz_xml.cpp DEPS xr_platform_foundation)
# The JSON peers (header-only) are needed only by the benchmark.
if(XR_BENCH)
  find_package(RapidJSON REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
endif()
xr_bench(NAME bench_foundation SOURCES bench/bench_json.cpp
  DEPS xr_platform_foundation PkgConfig::SIMDJSON nlohmann_json::nlohmann_json)

# XR_HANDLERS on a class without its own XR_OBJECT line must not compile:
# building this target is expected to fail with the macro's message.
if(XR_TESTS)
  add_library(xr_compile_fail_handlers OBJECT EXCLUDE_FROM_ALL
    ${PROJECT_SOURCE_DIR}/tests/platform/foundation/compile_fail/handlers_without_object.cpp)
  target_include_directories(xr_compile_fail_handlers PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME Handlers.TableWithoutObjectLineDoesNotCompile
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target xr_compile_fail_handlers)
  set_tests_properties(Handlers.TableWithoutObjectLineDoesNotCompile PROPERTIES LABELS foundation
    PASS_REGULAR_EXPRESSION "XR_HANDLERS\\(ShopPopup\\): the class needs its own XR_OBJECT line")
endif()
