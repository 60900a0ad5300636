# Display engine, 3D models: the model file reader, model data and its
# cache, the model node with its lighting, and the 3D actions; the model
# writer for tests, fuzzing, benchmarks and the sample bundle.
xr_library(NAME xr_display_model3d DIR framework/display/model3d
  DEPS xr_display_image xr_display_render xr_display_clip xr_display_library xr_platform_scenegraph
       xr_platform_graphics xr_platform_foundation)

add_library(xr_modelgen STATIC ${PROJECT_SOURCE_DIR}/tools/xr-modelgen/ModelGen.cpp)
target_include_directories(xr_modelgen PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(xr-modelgen ${PROJECT_SOURCE_DIR}/tools/xr-modelgen/main.cpp)
target_include_directories(xr-modelgen PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(xr-modelgen PRIVATE xr_modelgen)
set_target_properties(xr-modelgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

xr_tests(LABEL display_model3d DIR tests/framework/display/model3d
  DEPS xr_display_model3d xr_display_input xr_display_cache xr_fakeserver xr_foldercache xr_libgen xr_modelgen)
xr_fuzz(NAME fuzz_model3d SOURCE fuzz/fuzz_model3d.cpp DEPS xr_display_model3d xr_modelgen)
xr_bench(NAME bench_display_media SOURCES bench/bench_display_media.cpp
  DEPS xr_display_model3d xr_display_image xr_ui_util xr_modelgen)
# xr-libview shows the models of the libraries it plays.
xr_link(xr-libview PRIVATE xr_display_model3d)
