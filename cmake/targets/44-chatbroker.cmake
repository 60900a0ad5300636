# The local chat broker (Debian's mosquitto with TLS, a password file and an
# access list) that the tests and xr-chatbroker start.
xr_library(NAME xr_chatbroker DIR tools/chatbroker
  DEPS xr_fakeserver xr_platform_security PkgConfig::OPENSSL PkgConfig::MOSQUITTO Threads::Threads)

add_executable(xr-chatbroker ${PROJECT_SOURCE_DIR}/tools/xr-chatbroker/main.cpp)
target_include_directories(xr-chatbroker PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(xr-chatbroker PRIVATE xr_chatbroker)
set_target_properties(xr-chatbroker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

if(XR_TESTS)
  # The chat service's client against a real broker.
  xr_tests(LABEL chatbroker DIR tests/tools/chatbroker DEPS xr_chatbroker xr_platform_services)
endif()
