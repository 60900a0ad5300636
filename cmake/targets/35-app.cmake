xr_library(NAME xr_platform_app DIR platform/app
  DEPS xr_platform_scenegraph xr_platform_graphics xr_platform_foundation PkgConfig::SDL2 Threads::Threads)
xr_tests(LABEL app DIR tests/platform/app DEPS xr_platform_app)
