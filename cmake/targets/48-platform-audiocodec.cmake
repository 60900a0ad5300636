# The compressed-audio platform layer: an MPEG-4 audio file read through the
# caller's byte reader (libavformat) and an AAC decoder queue rendering
# 16-bit frames (libavcodec). Plain C++ without the client runtime; the
# engine's AAC sources use it.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
xr_library(NAME xr_platform_audiocodec DIR platform/audiocodec DEPS PkgConfig::LIBAV)
# Its tests encode their fixtures with tools/sndencode (58-sndencode.cmake).
