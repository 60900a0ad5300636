xr_library(NAME xr_platform_net DIR platform/net
  DEPS xr_platform_foundation xr_platform_security PkgConfig::CURL PkgConfig::OPENSSL Threads::Threads)

if(XR_TESTS)
  # The local HTTPS server of the network tests (cpp-httplib, built by Debian with OpenSSL).
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  xr_library(NAME xr_test_support DIR tests/support
    DEPS xr_platform_security PkgConfig::HTTPLIB PkgConfig::OPENSSL Threads::Threads)
endif()
xr_tests(LABEL net DIR tests/platform/net DEPS xr_platform_net xr_test_support)
