# The sound engine's own platform layer and its core. Built without
# exceptions and run-time type information, and so are their tests (test
# classes derive from engine classes).
set(XR_SOUND_OPTIONS -fno-exceptions -fno-rtti)

xr_library(NAME xr_sound_platform DIR sound/platform DEPS Threads::Threads OPTIONS ${XR_SOUND_OPTIONS})
xr_library(NAME xr_sound_core DIR sound/core ALONE SndBankItems.cpp SndBankMgr.cpp SndBankThread.cpp SndCommandProcessor.cpp SndGameObjects.cpp SndModulatorSeam.cpp SndRTPCMgr.cpp SndSoundEngine.cpp SndStates.cpp SndSwitches.cpp SndTransition.cpp DEPS xr_sound_platform OPTIONS ${XR_SOUND_OPTIONS})

xr_tests(LABEL sound_platform DIR tests/sound/platform DEPS xr_sound_platform OPTIONS ${XR_SOUND_OPTIONS})
xr_tests(LABEL sound_core DIR tests/sound/core DEPS xr_sound_core OPTIONS ${XR_SOUND_OPTIONS})

xr_bench(NAME bench_sound_core SOURCES bench/bench_sound_core.cpp DEPS xr_sound_core OPTIONS ${XR_SOUND_OPTIONS})
