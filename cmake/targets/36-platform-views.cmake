# Native views beside the GL view: the view tree, frame animations, images,
# labels, buttons, text fields and text views, the host's keyboard, touch
# routing and composition over the GL frame, interface files.
xr_library(NAME xr_platform_views DIR platform/views
  DEPS xr_platform_app xr_platform_scenegraph xr_platform_graphics xr_platform_foundation PkgConfig::PANGOCAIRO)
xr_tests(LABEL views DIR tests/platform/views DEPS xr_platform_views)
