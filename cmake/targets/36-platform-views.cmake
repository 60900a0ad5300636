# Native views beside the GL view: the view tree, frame animations, images,
# labels, buttons, text fields and text views, the host's keyboard, touch
# routing and composition over the GL frame, interface files, and the web
# view with its page reader (libxml2's HTML reader).
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
xr_library(NAME xr_platform_views DIR platform/views
  DEPS xr_platform_app xr_platform_net xr_platform_scenegraph xr_platform_graphics xr_platform_foundation
       PkgConfig::PANGOCAIRO)
# Private: only the page reader includes its headers, and only the text
# input the case tables.
target_link_libraries(xr_platform_views PRIVATE PkgConfig::LIBXML2 PkgConfig::ICU)
xr_tests(LABEL views DIR tests/platform/views DEPS xr_platform_views xr_fakeserver)
xr_fuzz(NAME fuzz_web_page SOURCE fuzz/fuzz_web_page.cpp DEPS xr_platform_views)
