// Basic types of the sound engine: result codes, object IDs, pool IDs.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Result of every engine operation.
typedef int32_t SNDRESULT;

enum : SNDRESULT {
  SND_NotImplemented = 0,
  SND_Success = 1,
  SND_Fail = 2,
  SND_PartialSuccess = 3,
  SND_NotCompatible = 4,
  SND_AlreadyExists = 5,
  SND_InvalidFile = 7,
  SND_DataOverflow = 8,
  SND_TooMany = 9,
  SND_InvalidID = 14,
  SND_IDNotFound = 15,
  SND_ElementNotFound = 16,
  SND_NoMoreData = 17,
  SND_InvalidStateGroup = 20,
  SND_ChildAlreadyHasAParent = 21,
  SND_InvalidLanguage = 22,
  SND_CannotAddItselfAsAChild = 23,
  SND_NotInList = 29,
  SND_InvalidParameter = 31,
  SND_ElementAlreadyInList = 35,
  SND_PathNotFound = 36,
  SND_PathNoVertices = 37,
  SND_BelowThreshold = 41,
  SND_DataNeeded = 43,
  SND_DataReady = 45,
  SND_NoDataReady = 46,
  SND_InsufficientMemory = 52,
  SND_StillPending = 53,
  SND_BankNotLoaded = 54,
  SND_BankReadError = 56,
  SND_DuplicateChild = 57,
  SND_NotReadyYet = 63,
  SND_WrongBankVersion = 64,
  SND_FileNotFound = 66,
  SND_BankAlreadyLoaded = 69,
  SND_MemoryMgrNotInitialized = 74,
  SND_StreamMgrNotInitialized = 75,
  SND_PlaybackLimitReached = 80,
  SND_MidiEventFiltered = 82,
};

// 32-bit object ID; 0 is none. For game objects 0xFFFFFFFF means every game
// object (the global scope). IDs with bit 31 set are made by the engine itself.
typedef uint32_t SndUniqueID;
typedef uint32_t SndGameObjectID;
typedef uint32_t SndPlayingID;
constexpr SndUniqueID SND_INVALID_UNIQUE_ID = 0;
constexpr SndGameObjectID SND_INVALID_GAME_OBJECT = 0xFFFFFFFFu;
constexpr SndPlayingID SND_INVALID_PLAYING_ID = 0;

// Index of a memory pool of the engine's memory manager; -1 means none.
typedef int32_t SndPoolId;
constexpr SndPoolId SND_INVALID_POOL_ID = -1;

// Float to integer, saturating at the type's limits, NaN giving 0: values
// read from banks may hold anything, and a plain conversion out of range is
// undefined.
inline int32_t SndFloatToI32(double v) {
  if (!(v == v)) return 0;
  return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : int32_t(v);
}
inline uint32_t SndFloatToU32(double v) {
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : uint32_t(v);
}
inline uint16_t SndFloatToU16(double v) {
  if (!(v > 0.0)) return 0;
  return v >= 65535.0 ? UINT16_MAX : uint16_t(v);
}
inline int64_t SndFloatToI64(double v) {
  if (!(v == v)) return 0;
  return v <= -9223372036854775808.0 ? INT64_MIN : v >= 9223372036854775807.0 ? INT64_MAX : int64_t(v);
}
