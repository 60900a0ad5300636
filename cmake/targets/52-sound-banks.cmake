# Banks (reader, manager, bank thread) and the plug-in registry live in
# sound/core; the game's sound bridge in sound/bridge. The bank writer is
# part of xr_sndcontent (tools/sndcontent); snd-bankgen is its front end and
# snd-play a command-line host over the bridge.
set(XR_SOUND_BANKS_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_bridge DIR sound/bridge DEPS xr_sound_music xr_sound_sources xr_sound_stream xr_sound_hierarchy
  xr_sound_core xr_sound_plugins_dynamics xr_sound_plugins_reverb xr_sound_plugins_time xr_sound_plugins_sources
  xr_sound_partner_limiter xr_sound_partner_multistage xr_sound_partner_3d OPTIONS ${XR_SOUND_BANKS_OPTIONS})

xr_tests(LABEL sound_banks DIR tests/sound/banks DEPS xr_sound_stream xr_sound_core xr_sndcontent
  OPTIONS ${XR_SOUND_BANKS_OPTIONS})
xr_tests(LABEL sound_bridge DIR tests/sound/bridge DEPS xr_sound_bridge xr_sndcontent xr_sndtestplugins
  OPTIONS ${XR_SOUND_BANKS_OPTIONS})

add_executable(snd-bankgen ${PROJECT_SOURCE_DIR}/tools/snd-bankgen/main.cpp)
target_include_directories(snd-bankgen PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(snd-bankgen PRIVATE xr_sndcontent xr_sndencode)
set_target_properties(snd-bankgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

add_executable(snd-play ${PROJECT_SOURCE_DIR}/apps/snd-play/main.cpp)
target_include_directories(snd-play PRIVATE ${PROJECT_SOURCE_DIR})
xr_link(snd-play PRIVATE xr_sound_bridge)
target_compile_options(snd-play PRIVATE ${XR_SOUND_BANKS_OPTIONS})
set_target_properties(snd-play PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/apps)

xr_fuzz(NAME fuzz_bank SOURCE fuzz/fuzz_bank.cpp DEPS xr_sound_music xr_sound_stream xr_sound_hierarchy xr_sound_core
  OPTIONS ${XR_SOUND_BANKS_OPTIONS})
# Playback of any bank beside the example banks, through the bridge.
xr_fuzz(NAME fuzz_bank_play SOURCE fuzz/fuzz_bank_play.cpp DEPS xr_sound_bridge xr_sndcontent
  OPTIONS ${XR_SOUND_BANKS_OPTIONS})
xr_bench(NAME bench_sound_banks SOURCES bench/bench_sound_banks.cpp
  DEPS xr_sound_stream xr_sound_core xr_sndcontent OPTIONS ${XR_SOUND_BANKS_OPTIONS})

# snd-play end to end over the example content and malformed banks.
if(XR_TESTS)
  add_test(NAME snd_play_example
    COMMAND ${XR_TEST_RUN} bash ${PROJECT_SOURCE_DIR}/tests/sound/bridge/snd_play_test.sh
            $<TARGET_FILE:snd-bankgen> $<TARGET_FILE:snd-play>)
  set_tests_properties(snd_play_example PROPERTIES LABELS sound_bridge TIMEOUT 1800)
endif()
