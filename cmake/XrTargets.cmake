# Every library declares itself, its tests, fuzz targets and benchmarks in a
# fragment of its own under cmake/targets/, so folders can be added without
# touching a shared list. Targets may name each other in any order.
file(GLOB xr_target_fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/targets/*.cmake)
list(SORT xr_target_fragments)
foreach(fragment IN LISTS xr_target_fragments)
  include(${fragment})
endforeach()
xr_link_whole_archives()

# Every program of a sanitizer build starts from the project's sanitizer
# options (cmake/sanitizer-options.cpp).
if(XR_SANITIZE)
  add_library(xr_sanitizer_options OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizer-options.cpp)
  get_property(xr_all_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS xr_all_targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:xr_sanitizer_options>)
    endif()
  endforeach()
endif()
xr_fuzz_coverage()
xr_header_check()

# Mesa's software renderer draws in the thread that asks, without threads of
# its own: a test's frames are small, and its rasterising threads, woken for
# every frame, cost about as much CPU as the drawing itself (the pictures are
# the same). Its shader cache is in the build folder, shared by the programs
# and runs, never in the user's home.
if(XR_TESTS)
  get_property(xr_all_tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS xr_all_tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT LP_NUM_THREADS=0
      "MESA_SHADER_CACHE_DIR=${PROJECT_BINARY_DIR}/mesa_shader_cache")
  endforeach()
endif()

# What every test needs of its environment, so that `ctest` in the build
# folder runs it as ./dev does: Mesa's surfaceless platform (the pictures are
# drawn without a display) and, in a sanitizer build, the project's options
# and suppressions (the leaks and races of third-party libraries, the font
# library's among them). They go before whatever the caller's environment
# already holds: a sanitizer takes the last of a repeated option, so the
# caller's own still win. ./dev exports the same for what it runs itself.
if(XR_TESTS)
  set(xr_test_environment "EGL_PLATFORM=set:surfaceless")
  if(XR_SANITIZE)
    list(APPEND xr_test_environment
      "ASAN_OPTIONS=string_prepend:detect_leaks=1:abort_on_error=0:strict_string_checks=1:"
      "LSAN_OPTIONS=string_prepend:suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0:"
      "UBSAN_OPTIONS=string_prepend:halt_on_error=1:print_stacktrace=1:")
  endif()
  if(XR_TSAN)
    list(APPEND xr_test_environment
      "TSAN_OPTIONS=string_prepend:halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp:")
  endif()
  get_property(xr_all_tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS xr_all_tests)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${xr_test_environment})
  endforeach()
endif()

# The list of fuzz targets, for ./dev to run.
get_property(xr_fuzz_targets GLOBAL PROPERTY XR_FUZZ_TARGETS)
file(WRITE ${PROJECT_BINARY_DIR}/fuzz-targets.txt "")
foreach(t IN LISTS xr_fuzz_targets)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-targets.txt "${t}\n")
endforeach()

# Under ThreadSanitizer only the libraries that start threads or share data
# with them are tested: the foundation (queues, run loop, notifications), the
# application host, net, audio and the AAC decoder, the platform services
# (publish/subscribe chat, the social network's and short messages'
# workers), the asset cache and the library loader (their database and
# parsing threads), the effects and music player, the chat client, the
# social-network and short-message wrappers (their answers come on the
# services' workers), the chat broker, the account SDK and the whole sound
# engine. The screens, widgets and feature areas run on the main loop alone
# and reach those threads only through the libraries above, whose own tests
# cover the hand-over; the client programs (xr-client against the sample script) would
# rebuild the whole game for no thread of their own, so none of them runs
# here. The sanitizer build without ThreadSanitizer runs everything.
if(XR_TSAN)
  get_property(xr_all_tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS xr_all_tests)
    get_test_property(${t} LABELS labels)
    if(NOT labels MATCHES "^(${XR_TSAN_LABELS})$")
      set_tests_properties(${t} PROPERTIES DISABLED ON)
    endif()
  endforeach()
endif()
