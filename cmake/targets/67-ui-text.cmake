# Text: style records, labels with the tag markup and attributed text, and
# timers. Installs the asset factory's label maker at start-up.
xr_library(NAME xr_ui_text DIR framework/ui/text
  DEPS xr_display_render xr_display_clip xr_display_actions xr_ui_util xr_platform_views xr_platform_app xr_platform_scenegraph
       xr_platform_graphics xr_platform_foundation)
# Text elements of xr-libview's libraries draw as labels.
xr_link(xr-libview PRIVATE xr_ui_text)

xr_tests(LABEL ui_text DIR tests/framework/ui/text DEPS xr_ui_text xr_display_image xr_display_input)
if(XR_TESTS)
  add_test(NAME XrLibview.ShowsTextFieldsAsLabels
    COMMAND ${XR_TEST_RUN} $<TARGET_FILE:xr-libview> ${PROJECT_SOURCE_DIR}/tests/framework/ui/text/fixtures/labels.xml
            root --size 160x80 --screenshot @TMP@/labels.png)
  set_tests_properties(XrLibview.ShowsTextFieldsAsLabels PROPERTIES LABELS ui_text
    ENVIRONMENT "EGL_PLATFORM=surfaceless;XR_FONTS_DIR=${PROJECT_SOURCE_DIR}/bundle/fonts"
    PASS_REGULAR_EXPRESSION "label \"Hello\" drawn\nlabel \"<b>Bold</b> and <color:#FF0000>red</color>\" drawn")
endif()
xr_bench(NAME bench_ui_text SOURCES bench/bench_ui_text.cpp DEPS xr_ui_text)
xr_fuzz(NAME fuzz_ui_markup SOURCE fuzz/fuzz_ui_markup.cpp DEPS xr_ui_text)
xr_bench(NAME bench_views SOURCES bench/bench_views.cpp DEPS xr_ui_text PkgConfig::LIBXML2)
