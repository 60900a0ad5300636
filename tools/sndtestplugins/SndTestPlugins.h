// Recording test plug-ins for the lower engine's tests: an in-place gain, an
// out-of-place mono-to-stereo, an out-of-place 2:1 rate reducer, an
// in-place effect with a tail, one that refuses voices and one whose Init
// fails, and a tone source. Every effect call is written to one shared log.
#pragma once

#include <string>
#include <vector>

#include "sound/core/SndPluginInterfaces.h"

namespace sndtestplugins {

// Plug-in keys (company 64, type effect).
enum : uint32_t {
  kCompany = 64,
  kGainID = 1,
  kMonoToStereoID = 2,
  kHalfRateID = 3,
  kTailID = 4,
  kVoiceRefusedID = 5,  // its information sets the second flag
  kFailInitID = 6,      // its Init fails
};
uint32_t Key(uint32_t pluginID);

// A test tone source (company 64, type source, ID 1): an endless sine on
// every channel of its layout, phase kept in double precision.
enum : uint32_t { kToneSourceID = 1 };
uint32_t ToneSourceKey();

// "Gain.Init", "Tail.Execute(17)", ... in call order.
struct CallLog {
  std::vector<std::string> calls;
  void Add(const std::string& call) { calls.push_back(call); }
  void Clear() { calls.clear(); }
  int Count(const std::string& call) const;
  std::string Joined() const;  // space-separated
};
CallLog& Log();

// Parameter 0: gain (float, default 1); parameter 1: tail frames (float,
// default 0). The bank block is the two floats, little-endian.
class CSndTestPluginParams : public SND::ISndPluginParams {
 public:
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const void* block, uint32_t size) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float gain = 1.0f;
  float tailFrames = 0.0f;
};

// The tone's parameters (IDs 0-4 in this order); the bank block is the five
// fields, little-endian (frequency and level as floats).
class CSndTestToneParams : public SND::ISndPluginParams {
 public:
  SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, const void* block, uint32_t size) override;
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
  SNDRESULT SetParamBlock(const void* block, uint32_t size) override;

  float frequency = 1000.0f;
  float levelDb = -6.0f;
  uint32_t channelConfig = 0x4101;
  uint32_t skips = 1;       // 0: SkipFrames answers 0 (not supported)
  uint32_t sampleRate = 0;  // 0: the rate the host offers
};
std::vector<uint8_t> ToneBlock(float frequency, float levelDb, uint32_t channelConfig = 0x4101, bool skips = true,
                               uint32_t sampleRate = 0);
// The tone's frames handed out and skipped, and the frame of its last Seek
// (-1 none), since the last ResetToneCounters.
struct ToneCounters {
  uint64_t executed = 0;
  uint64_t skipped = 0;
  int64_t lastSeek = -1;
  int live = 0;  // tones made and not yet terminated
  uint32_t mediaSize = 0;  // of the media of index 0 its last Init found
};
ToneCounters& Tones();

// Registers the plug-ins and their parameters with the plug-in registry.
SNDRESULT RegisterTestPlugins();
// Creators, also usable without the registry.
void* CreateGain(SND::ISndPluginMemAlloc* a);
void* CreateMonoToStereo(SND::ISndPluginMemAlloc* a);
void* CreateHalfRate(SND::ISndPluginMemAlloc* a);
void* CreateTail(SND::ISndPluginMemAlloc* a);
void* CreateVoiceRefused(SND::ISndPluginMemAlloc* a);
void* CreateFailInit(SND::ISndPluginMemAlloc* a);
SND::ISndPluginParams* CreateParams(SND::ISndPluginMemAlloc* a);
void* CreateToneSource(SND::ISndPluginMemAlloc* a);
SND::ISndPluginParams* CreateToneParams(SND::ISndPluginMemAlloc* a);

}  // namespace sndtestplugins
