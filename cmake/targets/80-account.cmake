# The account SDK: settings, signed REST client, tracking session and backend services.
xr_library(NAME xr_account DIR account
  DEPS xr_platform_app xr_platform_net xr_platform_security xr_platform_foundation PkgConfig::ICU)
xr_tests(LABEL account DIR tests/account DEPS xr_account xr_fakeserver)
xr_bench(NAME bench_account SOURCES bench/bench_account.cpp DEPS xr_account)
