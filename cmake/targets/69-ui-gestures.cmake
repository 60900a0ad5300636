# Gestures: the recognizers clips carry (tap, long press, pan, pinch, press
# down) and the gesture manager the shell scene owns, which feeds them the
# touches and arbitrates between them.
xr_library(NAME xr_ui_gestures DIR framework/ui/gestures
  DEPS xr_display_input xr_display_clip xr_ui_util xr_platform_scenegraph xr_platform_foundation)
# The shell scene owns the gesture manager.
xr_link(xr_ui_screens PUBLIC xr_ui_gestures)

xr_tests(LABEL ui_gestures DIR tests/framework/ui/gestures DEPS xr_ui_gestures xr_display_input xr_display_image)
xr_bench(NAME bench_ui_gestures SOURCES bench/bench_ui_gestures.cpp DEPS xr_ui_gestures xr_display_input)
