// Panning services a mix bus offers its mixer plug-in: the speaker-table and
// 2D rules run against the bus's output device, channel conversion between
// layouts, and the three-dimensional speaker layout (the speakers'
// directions triangulated, with a virtual speaker straight below the
// listener) over which a direction is panned by vector-based gains.
#pragma once

#include "sound/core/SndPluginInterfaces.h"
#include "sound/hierarchy/SndPanning.h"

// One speaker as a plug-in describes it: the first value is not used.
struct SndSpeakerRecord {
  float fUnused;
  float fAzimuth;    // radians
  float fElevation;  // radians
};

// Three speakers and the bounding box of their angle pairs.
struct SndSpeakerTriangle {
  uint32_t a, b, c;
  float fMinAzimuth, fMinElevation, fMaxAzimuth, fMaxElevation;
};

struct SndSpeakerTriangleArray {
  SndSpeakerTriangle* pItems = nullptr;  // lower-engine pool
  uint32_t uCount = 0;
  uint32_t uCapacity = 0;
};

// Built once when a mixer initialises; never touched per frame.
struct SndSpeakerLayout3D {
  uint32_t uSpeakerCount;  // the given speakers plus the virtual one (last)
  SndSpeakerTriangleArray trianglesA;  // over (azimuth, elevation)
  SndSpeakerTriangleArray trianglesB;  // over the rotated angle system
  float* pVectors;  // speakerCount x 3, unit vectors
  float* pAnglesA;  // speakerCount x 2
  float* pAnglesB;  // speakerCount x 2
};

// Builds the layout through the caller's allocator: 1, or 2 (out null) when
// the layout object cannot be allocated.
SNDRESULT SndCreateSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, const SndSpeakerRecord* speakers,
                                   uint32_t count, SndSpeakerLayout3D** outLayout);
// Gains of a direction over the layout's triangles into `outputs` gains
// (only the given speakers below `outputs` are written): always 1.
SNDRESULT SndPanToSpeakerLayout3D(const SndSpeakerLayout3D* layout, float azimuth, float elevation,
                                  uint32_t outputs, float* outGains);
SNDRESULT SndReleaseSpeakerLayout3D(SND::ISndPluginMemAlloc* allocator, SndSpeakerLayout3D* layout);

// Appends to `out` every counter-clockwise triangle of the points (pairs of
// azimuth, elevation) whose circumcircle holds no other point. Triangles
// that cannot be stored are dropped.
void SndTriangulateSpeakerLayout(const float* anglePairs, uint32_t count, SndSpeakerTriangleArray* out);
void SndReleaseSpeakerTriangles(SndSpeakerTriangleArray* a);

// A standard configuration with exactly one of back-left and side-left has
// its back and side pairs replaced by the side pair; others are unchanged.
SndChannelConfig SndNormaliseSurroundPair(SndChannelConfig config);
SNDRESULT SndComputeChannelConversion(SndChannelConfig in, SndChannelConfig out, float spread, float* outMatrix);
// x in [-1, 1] (left to right); y and the centre value do not change the result.
SNDRESULT SndComputePanning2D(float x, float y, float centre, SndChannelConfig in, SndChannelConfig out,
                              float* outMatrix);

// Services against one output device (2 without a device).
SNDRESULT SndComputeSpeakerGainsOnDevice(SndOutputDevice* device, float azimuth, float spread, float focus,
                                         uint32_t inputs, SndChannelConfig out, float* outGains);
SNDRESULT SndComputeSpeakerVolumesOnDevice(SndOutputDevice* device, float azimuth, SndChannelConfig out,
                                           float* outGains);
