# The audio platform layer: the process's audio session and output units
# (the sound device over SDL2, a pull unit and a null unit for headless
# runs). Plain C++ without the client runtime; the sound engine's sinks and
# the effects and music player each open their own stream on it.
xr_library(NAME xr_platform_audio DIR platform/audio DEPS PkgConfig::SDL2 Threads::Threads)
xr_tests(LABEL audio DIR tests/platform/audio DEPS xr_platform_audio)
