# The sound engine's sources: the media header parser and the built-in PCM
# and ADPCM media (format checks, in-memory layout, ADPCM decoding), the
# streamed source base and the PCM and ADPCM sources with their factory, the
# codec-4 sources and the AAC sources over platform/audiocodec.
set(XR_SOUND_SOURCES_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_sources DIR sound/sources ALONE SndPcmAdpcmSources.cpp DEPS xr_sound_lower xr_sound_stream xr_platform_audiocodec
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})

xr_tests(LABEL sound_sources DIR tests/sound/sources DEPS xr_sound_sources xr_sndcontent xr_sndencode
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
xr_fuzz(NAME fuzz_media_header SOURCE fuzz/fuzz_media_header.cpp DEPS xr_sound_sources
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
xr_fuzz(NAME fuzz_codec4 SOURCE fuzz/fuzz_codec4.cpp DEPS xr_sound_sources OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
xr_fuzz(NAME fuzz_aac_media SOURCE fuzz/fuzz_aac_media.cpp DEPS xr_sound_sources OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
xr_bench(NAME bench_sound_sources SOURCES bench/bench_sound_sources.cpp DEPS xr_sound_sources xr_sndencode
  OPTIONS ${XR_SOUND_SOURCES_OPTIONS})
