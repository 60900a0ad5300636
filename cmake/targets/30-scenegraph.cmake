find_package(ZLIB REQUIRED)
xr_library(NAME xr_platform_scenegraph DIR platform/scenegraph
  DEPS xr_platform_foundation xr_platform_graphics ZLIB::ZLIB)
xr_tests(LABEL scenegraph DIR tests/platform/scenegraph DEPS xr_platform_scenegraph)
xr_bench(NAME bench_scenegraph SOURCES bench/bench_scenegraph.cpp DEPS xr_platform_scenegraph)
xr_fuzz(NAME fuzz_sg_definitions SOURCE fuzz/fuzz_sg_definitions.cpp DEPS xr_platform_scenegraph)
