# The account screens: palette, small views, the screen flow and the log-in, re-login,
# logged-in and registration screens on native views.
xr_library(NAME xr_account_ui DIR account/ui
  DEPS xr_account xr_platform_views xr_platform_app xr_platform_foundation PkgConfig::ICU)
xr_tests(LABEL account_ui DIR tests/account/ui DEPS xr_account_ui xr_account xr_fakeserver)
xr_bench(NAME bench_account_ui SOURCES bench/bench_account_ui.cpp DEPS xr_account_ui)
