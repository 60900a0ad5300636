# The engine's mixer, through the bridge, beside OpenAL Soft's loopback
# rendering (a benchmark-only package, found by 59-sound-partner-3d).
if(XR_BENCH)
  xr_bench(NAME bench_sound_openal_mix SOURCES bench/bench_sound_openal_mix.cpp
    DEPS xr_sound_bridge xr_sndcontent PkgConfig::XR_OPENAL OPTIONS ${XR_SOUND_BANKS_OPTIONS})
endif()
