# Display engine, drawing and input: the visit pass with culling and
# scissor clipping, masks, colour transforms and the shader programs, the GL
# view host (render); sprites, textures, the texture container and
# sprite-sheet manifests (image); clip touch dispatch, listeners and
# buttons (input).
xr_library(NAME xr_display_render DIR framework/display/render
  DEPS xr_display_clip xr_ui_util xr_platform_views xr_platform_app xr_platform_scenegraph xr_platform_graphics xr_platform_foundation)
xr_library(NAME xr_display_image DIR framework/display/image
  DEPS xr_display_render xr_display_clip xr_display_library xr_platform_scenegraph xr_platform_foundation)
xr_library(NAME xr_display_input DIR framework/display/input
  DEPS xr_display_image xr_display_render xr_display_clip xr_platform_scenegraph xr_platform_foundation)

xr_tests(LABEL display_render DIR tests/framework/display/render
  DEPS xr_display_image xr_display_input xr_foldercache xr_libgen)
xr_tests(LABEL display_image DIR tests/framework/display/image
  DEPS xr_display_image xr_display_input xr_foldercache xr_libgen)
xr_tests(LABEL display_input DIR tests/framework/display/input DEPS xr_display_input xr_display_image xr_foldercache xr_libgen)

xr_fuzz(NAME fuzz_spritesheet SOURCE fuzz/fuzz_spritesheet.cpp DEPS xr_display_image)
xr_fuzz(NAME fuzz_pvr SOURCE fuzz/fuzz_pvr.cpp DEPS xr_display_image)
xr_bench(NAME bench_display_render SOURCES bench/bench_display_render.cpp
  DEPS xr_display_image xr_display_input xr_libgen)
