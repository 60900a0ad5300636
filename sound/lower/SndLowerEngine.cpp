/*
 * Creates and deletes the lower engine's memory pool, whose ID is kept through the SND accessors.
 * A set ID makes CreatePool refuse, and DestroyPool does nothing without one.
 */
#include "sound/lower/SndLowerEngine.h"

#include "sound/core/SndMemoryMgr.h"

SNDRESULT CSndLowerEngine::CreatePool(uint32_t size) {
  if (SND::LowerEnginePoolId() != SND_INVALID_POOL_ID) return SND_Fail;
  if (size < 65) size = 0x1000000;
  const SndPoolId pool = SND::MemoryMgr::NewPool(nullptr, size, 64, SND_POOL_ATTR_MALLOC, 16);
  if (pool == SND_INVALID_POOL_ID) return SND_InsufficientMemory;
  SND::MemoryMgr::AnnotatePool(pool, "Lower Engine");
  SND::SetLowerEnginePoolId(pool);
  return SND_Success;
}

void CSndLowerEngine::DestroyPool() {
  const SndPoolId pool = SND::LowerEnginePoolId();
  if (pool == SND_INVALID_POOL_ID) return;
  SND::MemoryMgr::DeletePool(pool);
  // Clearing the ID lets CreatePool succeed again.
  SND::SetLowerEnginePoolId(SND_INVALID_POOL_ID);
}

