xr_library(NAME xr_platform_net DIR platform/net
  DEPS xr_platform_foundation xr_platform_security PkgConfig::CURL PkgConfig::OPENSSL Threads::Threads)

xr_tests(LABEL net DIR tests/platform/net DEPS xr_platform_net xr_fakeserver)
