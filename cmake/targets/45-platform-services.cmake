# Platform services the client reports to (crash reporting first): an
# interface each with a local implementation.
xr_library(NAME xr_platform_services DIR platform/services ALONE GameCenter.cpp ServiceLog.cpp SocialNetwork.cpp DEPS xr_platform_security xr_platform_foundation PkgConfig::MOSQUITTO Threads::Threads)
if(XR_TESTS)
  xr_tests(LABEL services DIR tests/platform/services DEPS xr_platform_services)
endif()
