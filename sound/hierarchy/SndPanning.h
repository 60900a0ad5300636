// Speaker panning: the quarter-period pan table, output devices with their
// speaker angles and per-layout speaker tables, the gains of a direction
// (with spread and focus), the 2D positional matrix and channel conversion;
// and the data of a bus input connection that those gains are written to.
#pragma once

#include "sound/core/SndAudioBuffer.h"
#include "sound/core/SndTypes.h"

// sin^2(i x pi/256), i = 0..128.
extern float SndPanTable[129];
void SndBuildPanTable();

constexpr uint32_t SND_MAX_SPEAKER_ANGLES = 4;
constexpr uint32_t SND_MAIN_DEVICE_TYPE = 16;

// Gains {towards the speaker before, towards the speaker after} for every
// direction step 0..256 (pi/256 each) on one side, for one speaker mask.
struct SndSpeakerPanTable {
  SndSpeakerPanTable* next;
  uint32_t mask;
  float gains[257][2];
};

// An output device as the panning sees it.
struct SndOutputDevice {
  uint32_t type;
  uint32_t id;
  uint8_t listenerMask;
  uint32_t panningWord;  // 1: the pan table; else the speaker tables
  uint32_t angles[SND_MAX_SPEAKER_ANGLES];  // units of pi/256
  uint32_t angleCount;
  float reciprocalMinGap;
  SndSpeakerPanTable* tables;
};

// Default angles, listener mask 1, panning word 1, no tables.
SNDRESULT SndOutputDeviceInit(SndOutputDevice* d, uint32_t type, uint32_t id);
void SndOutputDeviceTerm(SndOutputDevice* d);
// Sets the angles (degrees): 2 for angles that do not convert.
SNDRESULT SndOutputDeviceSetSpeakerAngles(SndOutputDevice* d, const float* degrees, uint32_t count);
SndSpeakerPanTable* SndOutputDeviceFindPanTable(const SndOutputDevice* d, uint32_t mask);
// The device's table for a speaker mask, built when missing (2 on failure).
SNDRESULT SndOutputDeviceAddPanTable(SndOutputDevice* d, uint32_t mask, SndSpeakerPanTable** out);

SNDRESULT SndConvertSpeakerAngles(const float* degrees, uint32_t count, uint32_t* units, uint32_t* minGap);
void SndSpeakerAnglesToDegrees(const uint32_t* units, uint32_t count, float* degrees);
void SndGetDefaultSpeakerAngles(float out[2]);
void SndBuildSpeakerPanTable(uint32_t mask, const uint32_t* angles, SndSpeakerPanTable* out);

// Per-speaker gains of a direction (out has the output's channel count).
SNDRESULT SndComputePanGainsFromDevice(SndOutputDevice* d, float azimuth, SndChannelConfig out, float* gains);
// Rows per input channel (stride SndMatrixStride(output)), spread over the
// circle (0-100) and focus (0-100); the device's table must exist.
void SndComputePanGains(float azimuth, float spread, float focus, float* matrix, uint32_t inputChannels,
                        SndChannelConfig out, const SndOutputDevice* d);
void SndComputeSpeakerPanningMatrix(float x, float y, float centre, bool panner, SndChannelConfig in,
                                    SndChannelConfig out, float* matrix);
void SndComputeChannelConversionMatrix(SndChannelConfig in, SndChannelConfig out, float* matrix);
// Floats per matrix row: the output channels rounded up to a multiple of 4.
inline uint32_t SndMatrixStride(SndChannelConfig out) { return (SndChannelCount(out) + 3) & ~3u; }

// A voice's connection to one mix bus of one output device: what the 3D
// and 2D gains write (the lower engine owns the rest).
struct CSndBusInputConnection {
  float volume, previousVolume;
  float* matrix;          // current: input rows x stride
  float* previousMatrix;  // as last applied
  uint32_t matrixFloats;
  SndChannelConfig inputConfig, outputConfig;
  uint32_t deviceType, deviceKey;
  uint8_t aux;    // 0 dry, 1 game-defined send, 2 user-defined send (bit 2 kept apart)
  uint8_t flags;  // bit 0 pans, bit 2 recompute the matrix
  float lowPassAllPaths, highPassAllPaths, lowPassDry, highPassDry;
};
