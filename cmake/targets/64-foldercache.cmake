# A cache provider over a local folder, for the tools and the display tests
# that read their fixtures from disk instead of through the asset cache.
xr_library(NAME xr_foldercache DIR tools/foldercache
  DEPS xr_display_library xr_platform_foundation)
