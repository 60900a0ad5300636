xr_library(NAME xr_platform_foundation DIR platform/foundation
  DEPS PkgConfig::SIMDJSON PkgConfig::PLIST PkgConfig::EXPAT Threads::Threads)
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
