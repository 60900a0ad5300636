# Screen toolkit services: dictionary-backed records, formatting and parsing,
# settings flags, framework strings, device facts and alerts.
xr_library(NAME xr_ui_data DIR framework/ui/data PCH
  DEPS xr_platform_foundation)
xr_library(NAME xr_ui_util DIR framework/ui/util PCH
  DEPS xr_ui_data xr_platform_views xr_platform_app xr_platform_scenegraph xr_platform_graphics xr_platform_foundation
       xr_platform_security PkgConfig::ICU PkgConfig::OPENSSL)
# Screens stand on the display engine: their scenes draw and take touches
# through it.
xr_library(NAME xr_ui_screens DIR framework/ui/screens PCH
  DEPS xr_display_input xr_display_image xr_display_render xr_display_clip
       xr_ui_util xr_ui_data xr_platform_app xr_platform_foundation)

xr_tests(LABEL ui_data DIR tests/framework/ui/data DEPS xr_ui_data)
xr_tests(LABEL ui_util DIR tests/framework/ui/util DEPS xr_ui_util)
xr_tests(LABEL ui_screens DIR tests/framework/ui/screens DEPS xr_ui_screens xr_display_image xr_foldercache xr_libgen)

xr_fuzz(NAME fuzz_ui_values SOURCE fuzz/fuzz_ui_values.cpp DEPS xr_ui_util)
xr_bench(NAME bench_ui_records SOURCES bench/bench_ui_records.cpp DEPS xr_ui_data)
xr_bench(NAME bench_ui_screens SOURCES bench/bench_ui_screens.cpp DEPS xr_ui_screens)
