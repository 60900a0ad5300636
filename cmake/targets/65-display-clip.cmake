# Display engine: layout libraries, timelines, movie clips and playback, the
# asset factory and the tween actions; the library generator and viewer.
xr_library(NAME xr_display_actions DIR framework/display/actions
  DEPS xr_platform_scenegraph xr_platform_foundation)
xr_library(NAME xr_display_library DIR framework/display/library
  DEPS xr_display_actions xr_ui_util xr_platform_scenegraph xr_platform_foundation)
xr_library(NAME xr_display_clip DIR framework/display/clip
  DEPS xr_display_library xr_display_actions xr_platform_scenegraph xr_platform_foundation)

# xr-libgen writes layout libraries from a compact description; xr-libview
# builds one symbol headless, plays it and writes a PNG.
add_library(xr_libgen STATIC ${PROJECT_SOURCE_DIR}/tools/xr-libgen/LibGen.cpp)
target_include_directories(xr_libgen PUBLIC ${PROJECT_SOURCE_DIR})
xr_link(xr_libgen PUBLIC xr_platform_foundation)
add_executable(xr-libgen ${PROJECT_SOURCE_DIR}/tools/xr-libgen/main.cpp)
target_include_directories(xr-libgen PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(xr-libgen PRIVATE xr_libgen)
set_target_properties(xr-libgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

add_executable(xr-libview ${PROJECT_SOURCE_DIR}/tools/xr-libview/main.cpp)
target_include_directories(xr-libview PRIVATE ${PROJECT_SOURCE_DIR})
# The drawing and input libraries install their makers and visit hooks at
# start-up, so linking them is what makes clips draw.
xr_link(xr-libview PRIVATE xr_display_image xr_display_input xr_foldercache)
set_target_properties(xr-libview PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
if(XR_TESTS)
  set(xr_libview_fixture ${PROJECT_SOURCE_DIR}/tests/framework/display/clip/fixtures/panel.xml)
  add_test(NAME XrLibview.PlaysASymbol
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-libview> ${xr_libview_fixture} root --frames 3 --size 64x64
            --screenshot @TMP@/root.png)
  add_test(NAME XrLibview.NoSuchSymbol
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-libview> ${xr_libview_fixture} nosuch --screenshot @TMP@/none.png)
  add_test(NAME XrLibview.UnreadableLibrary
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-libview>
            ${PROJECT_SOURCE_DIR}/tests/framework/display/clip/fixtures/does-not-exist.xml root
            --screenshot @TMP@/none.png)
  # The README's demo after 15 of its 30 frames: on the panel, the red disc
  # half way up to the right, the blue one half way up to the left.
  add_test(NAME XrLibview.ShowsTheDemo
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-libview> ${PROJECT_SOURCE_DIR}/bundle/samples/demo.xml screen
            --frames 15 --screenshot @TMP@/demo.png
            --then $<TARGET_FILE:xr-pngcheck> @TMP@/demo.png --size 320x480
            --pixel 100,400=283250 --blobs 0,0,320,480=E65046:1 --count 200,100,120,100=E65046:2000
            --blobs 0,0,320,480=3C6DB9:1 --count 130,190,110,120=3C6DB9:2000)
  set_tests_properties(XrLibview.ShowsTheDemo PROPERTIES LABELS display_clip ENVIRONMENT "EGL_PLATFORM=surfaceless")
  set_tests_properties(XrLibview.PlaysASymbol PROPERTIES LABELS display_clip
    ENVIRONMENT "EGL_PLATFORM=surfaceless" PASS_REGULAR_EXPRESSION "root: frame 3 of 12")
  set_tests_properties(XrLibview.NoSuchSymbol PROPERTIES LABELS display_clip
    PASS_REGULAR_EXPRESSION "has no symbol \"nosuch\"")
  set_tests_properties(XrLibview.UnreadableLibrary PROPERTIES LABELS display_clip
    PASS_REGULAR_EXPRESSION "cannot read the library")
endif()

xr_tests(LABEL display_actions DIR tests/framework/display/actions DEPS xr_display_actions)
xr_tests(LABEL display_library DIR tests/framework/display/library DEPS xr_display_library xr_foldercache xr_libgen)
xr_tests(LABEL display_clip DIR tests/framework/display/clip DEPS xr_display_clip xr_foldercache xr_libgen)

xr_fuzz(NAME fuzz_library SOURCE fuzz/fuzz_library.cpp DEPS xr_display_clip xr_foldercache)
xr_bench(NAME bench_display_clip SOURCES bench/bench_display_clip.cpp
  DEPS xr_display_clip xr_libgen)
