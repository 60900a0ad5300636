// The gains a voice sends through one bus input connection: the volumes of
// its rays (distance curves, cone, obstruction and occlusion), the 3D
// speaker matrix built from them, and the 2D panning of voices without 3D.
#pragma once

#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndRays.h"

class CSndPBI;

// The output device a connection feeds, by type and key (null: none). The
// lower engine installs its look-up; until then connections find none.
typedef SndOutputDevice* (*SndOutputDeviceLookupFn)(uint32_t type, uint32_t key);
void SndSetOutputDeviceLookup(SndOutputDeviceLookupFn fn);
SndOutputDevice* SndLookupOutputDevice(uint32_t type, uint32_t key);

// Frees the per-ray scratch the matrices are built in (engine stop).
void SndSpeakerMatrixTerm();

// Mode 1: game-defined positioning, with the game object's obstruction and
// occlusion; other modes: user-defined.
void SndComputeRayVolumes(uint32_t mode, CSndPBI* voice, SndRayVolumeData* rays, uint32_t count);

// The matrix, volume and filter values of one connection of a 3D voice;
// `level` is the voice volume the voice context hands in.
void SndComputeSpeakerMatrix3D(CSndPBI* voice, const SndRayVolumeData* rays, uint32_t count, SndChannelConfig in,
                               float level, CSndBusInputConnection* connection);

// The same for a voice without 3D: its left-right pan through the 2D
// positional matrix, recomputed only when the pan changed (or asked to).
void SndApplySpeakerPanning2D(CSndPBI* voice, CSndRegisteredObj* gameObj, SndChannelConfig in, float level,
                              bool recompute, CSndBusInputConnection* connection);

// Hands a connection's channel configurations and current matrix to the
// speaker-matrix notification of the voice's playing ID (delivered only when
// its event asked for it); the game may change the matrix.
void SndPostSpeakerMatrixCallback(SndPlayingID playingID, float volume, CSndBusInputConnection* connection);
