xr_library(NAME xr_platform_security DIR platform/security DEPS PkgConfig::OPENSSL)
xr_tests(LABEL security DIR tests/platform/security DEPS xr_platform_security)
xr_fuzz(NAME fuzz_base64 SOURCE fuzz/fuzz_base64.cpp DEPS xr_platform_security)
