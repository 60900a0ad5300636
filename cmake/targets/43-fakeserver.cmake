# The local HTTPS servers (cpp-httplib, built by Debian with OpenSSL): the test
# server, certificates with their own authority, and the fake game server that
# the tests and xr-fakeserver run.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
xr_library(NAME xr_fakeserver DIR tools/fakeserver
  DEPS xr_platform_security xr_platform_foundation PkgConfig::HTTPLIB PkgConfig::OPENSSL Threads::Threads)

add_executable(xr-fakeserver ${PROJECT_SOURCE_DIR}/tools/xr-fakeserver/main.cpp)
target_include_directories(xr-fakeserver PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(xr-fakeserver PRIVATE xr_fakeserver)
set_target_properties(xr-fakeserver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
