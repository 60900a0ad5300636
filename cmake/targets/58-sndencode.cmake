# The encoders of the engine's compressed media (tools/sndencode): codec-4
# media from the reference Vorbis encoder library, converted to the engine's
# container, and the codebook library the engine keeps. Tests, benchmarks,
# snd-bankgen and the fuzz corpus use it; the engine links none of it.
xr_library(NAME xr_sndencode DIR tools/sndencode DEPS xr_sound_sources PkgConfig::VORBIS PkgConfig::LIBAV)
xr_tests(LABEL audiocodec DIR tests/platform/audiocodec DEPS xr_platform_audiocodec xr_sndencode)
