# Widgets of the screen toolkit: plank tables (and the carousel, wheel,
# scrollers and sliders as they come). They stand on the screens: tables
# make and animate their planks through the owning screen.
xr_library(NAME xr_ui_widgets DIR framework/ui/widgets ALONE KTRotaryClip.cpp DEPS xr_ui_screens xr_display_input xr_display_clip xr_platform_foundation)

xr_tests(LABEL ui_widgets DIR tests/framework/ui/widgets DEPS xr_ui_widgets xr_foldercache xr_libgen)
xr_bench(NAME bench_ui_widgets SOURCES bench/bench_ui_widgets.cpp DEPS xr_ui_widgets)
