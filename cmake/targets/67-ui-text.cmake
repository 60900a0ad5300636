# Text: style records, labels with the tag markup and attributed text, and
# timers. Installs the asset factory's label maker at start-up.
xr_library(NAME xr_ui_text DIR framework/ui/text
  DEPS xr_display_render xr_display_clip xr_ui_util xr_platform_app xr_platform_scenegraph
       xr_platform_graphics xr_platform_foundation)
# Text elements of xr-libview's libraries draw as labels.
xr_link(xr-libview PRIVATE xr_ui_text)

xr_tests(LABEL ui_text DIR tests/framework/ui/text DEPS xr_ui_text xr_display_image xr_libgen)
