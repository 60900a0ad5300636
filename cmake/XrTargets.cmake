# Every library declares itself, its tests, fuzz targets and benchmarks in a
# fragment of its own under cmake/targets/, so folders can be added without
# touching a shared list. Targets may name each other in any order.
file(GLOB xr_target_fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/targets/*.cmake)
list(SORT xr_target_fragments)
foreach(fragment IN LISTS xr_target_fragments)
  include(${fragment})
endforeach()
xr_link_whole_archives()

# The list of fuzz targets, for ./dev to run.
get_property(xr_fuzz_targets GLOBAL PROPERTY XR_FUZZ_TARGETS)
file(WRITE ${PROJECT_BINARY_DIR}/fuzz-targets.txt "")
foreach(t IN LISTS xr_fuzz_targets)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-targets.txt "${t}\n")
endforeach()
