# The account screens: palette, small views, the screen flow and the log-in, re-login,
# logged-in and registration screens on native views.
xr_library(NAME xr_account_ui DIR account/ui
  DEPS xr_account xr_platform_views xr_platform_app xr_platform_foundation PkgConfig::ICU)
xr_tests(LABEL account_ui DIR tests/account/ui DEPS xr_account_ui xr_account xr_fakeserver)
xr_bench(NAME bench_account_ui SOURCES bench/bench_account_ui.cpp DEPS xr_account_ui)

# The account screens over the game, one client run per scene, each on its first second
# (30 frames): the panel over the game's grey and, by scene, the two light fields, the
# filled buttons as separate patches, the ticked opt-in box, the forgot-password and terms links
# in orange or grey, the re-login's heading and counter, and nothing drawn below the panel.
if(XR_TESTS)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAccountLogIn LABEL account_ui FRAMES 30
    ARGS --clean-log --picture "--size 320x480 --tolerance 10" --picture "--pixel 5,5=262626" --picture "--pixel 25,40=191919"
         --picture "--count 40,50,240,36=E7E7E8:6000" --picture "--count 40,102,240,36=E7E7E8:6000"
         --picture "--none 30,91,260,5=E7E7E8" --picture "--blobs 30,155,260,195=081F7A:4"
         --picture "--count 100,170,120,25=FFFFFF:60" --picture "--count 60,315,200,20=FDB812:150"
         --picture "--none 0,365,320,115=081F7A" --picture "--none 0,365,320,115=E7E7E8"
         -- --show-account logIn)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAccountRegistration LABEL account_ui FRAMES 30
    ARGS --clean-log --picture "--size 320x480 --tolerance 10" --picture "--pixel 25,40=191919"
         --picture "--count 40,50,240,36=E7E7E8:6000" --picture "--count 40,102,240,36=E7E7E8:6000"
         --picture "--none 30,91,260,5=E7E7E8" --picture "--count 36,166,22,22=F26520:300" --picture "--count 36,166,22,22=FFFFFF:30"
         --picture "--count 60,160,220,30=BBBBBB:80" --picture "--blobs 30,205,260,225=081F7A:4"
         --picture "--count 40,360,240,30=888A8C:40" --picture "--count 60,400,200,20=FDB812:150"
         --picture "--none 0,445,320,35=081F7A"
         -- --show-account register)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAccountLoggedIn LABEL account_ui FRAMES 30
    ARGS --clean-log --picture "--size 320x480 --tolerance 10" --picture "--count 40,45,240,40=CCCCCC:800"
         --picture "--blobs 30,135,260,60=081F7A:1" --picture "--none 30,95,260,40=E7E7E8"
         --picture "--none 0,205,320,275=081F7A" --picture "--pixel 160,420=262626"
         -- --show-account loggedIn)
  xr_client_test(NAME XrClient.AgainstTheSampleScriptShowsTheAccountRelogin LABEL account_ui FRAMES 30
    ARGS --clean-log --picture "--size 320x480 --tolerance 10" --picture "--count 40,45,240,20=CCCCCC:300"
         --picture "--count 140,85,40,40=C8C8C8:20" --picture "--count 100,175,120,20=ABABAB:10"
         --picture "--blobs 30,205,260,55=081F7A:1" --picture "--none 0,275,320,205=081F7A"
         -- --show-account relogin)
endif()
