/*
 * Maps 32-bit keys to the functions that create plug-ins, their parameter objects and codec
 * sources. Registration appends to two arrays in g_reg; the create calls find a key by linear
 * search and run the function stored with it. Init has to come before the first registration and
 * Term after the last use, since Term gives the arrays back and empties g_reg. CSndPluginMemAlloc
 * is independent of the tables and serves aligned blocks to plug-ins.
 */
#include "sound/core/SndPluginRegistry.h"

#include <string.h>

#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginInterfaces.h"

namespace {
// Chosen anew on each call, so a block goes back to the pool it came from only if the lower
// engine's pool neither appears nor goes away between Malloc and Free.
SndPoolId PluginPool() {
  const SndPoolId pool = SND::LowerEnginePoolId();
  return pool != SND_INVALID_POOL_ID ? pool : SND::DefaultPoolId();
}
}  // namespace

// A request for 0 bytes is raised to 16, so the pool is never asked for an empty block.
void* CSndPluginMemAlloc::Malloc(size_t size) {
  return SND::MemoryMgr::AllocateAligned(PluginPool(), size ? size : 16, 16);
}

void CSndPluginMemAlloc::Free(void* p) {
  if (p) SND::MemoryMgr::ReleaseAligned(PluginPool(), p);
}

CSndPluginMemAlloc* SndPluginAllocator() {
  static CSndPluginMemAlloc allocator;
  return &allocator;
}

namespace {

struct PluginEntry {
  uint32_t key;
  SndPluginCreateFunc creator;
  SndPluginParamsCreateFunc paramsCreator;
};
struct CodecEntry {
  uint32_t key;
  SndCodecSourceCreateFunc streamed;
  SndCodecSourceCreateFunc inMemory;
};

// The tables come from the default pool; registration only happens while
// the engine runs. No lock: they are filled before the engine thread reads.
struct Tables {
  PluginEntry* plugins = nullptr;
  uint32_t pluginCount = 0;
  CodecEntry* codecs = nullptr;
  uint32_t codecCount = 0;
  SndPoolId pool = SND_INVALID_POOL_ID;
};
Tables g_reg;

// The arrays have no spare room: adding a fourth entry allocates four, copies three and releases
// the old array. Pointers from FindPlugin or FindCodec therefore do not outlive the next Append to
// their table. The old array stays until the new one exists, so a failed allocation leaves the
// table as it was.
template <class E>
bool Append(E*& arr, uint32_t& count, const E& e) {
  SndPoolId pool = SND::DefaultPoolId();
  if (pool == SND_INVALID_POOL_ID) return false;
  // The first append fixes the pool; later growth and Term use that ID even if the default pool
  // changes meanwhile.
  if (g_reg.pool == SND_INVALID_POOL_ID) g_reg.pool = pool;
  auto* n = static_cast<E*>(SND::MemoryMgr::Allocate(g_reg.pool, (count + 1) * sizeof(E)));
  if (!n) return false;
  if (count) memcpy(n, arr, count * sizeof(E));
  if (arr) SND::MemoryMgr::Release(g_reg.pool, arr);
  arr = n;
  arr[count++] = e;
  return true;
}

PluginEntry* FindPlugin(uint32_t key) {
  for (uint32_t i = 0; i < g_reg.pluginCount; ++i)
    if (g_reg.plugins[i].key == key) return &g_reg.plugins[i];
  return nullptr;
}
CodecEntry* FindCodec(uint32_t key) {
  for (uint32_t i = 0; i < g_reg.codecCount; ++i)
    if (g_reg.codecs[i].key == key) return &g_reg.codecs[i];
  return nullptr;
}

}  // namespace

// A key already present is refused before the functions are looked at, so the first registration
// wins. Type 3, company 260 and ID 4 give 0x1043 + 0x40000 = 0x41043. A null creator is accepted
// here and makes SndPluginRegistryCreatePlugin fail later.
SNDRESULT CSndPluginRegistry::AddPlugin(uint32_t type, uint32_t company, uint32_t pluginID,
                                        SndPluginCreateFunc creator, SndPluginParamsCreateFunc paramsCreator) {
  uint32_t key = SndPluginKey(type, company, pluginID);
  if (FindPlugin(key)) return SND_Fail;
  if (!paramsCreator) return SND_InvalidParameter;
  return Append(g_reg.plugins, g_reg.pluginCount, PluginEntry{key, creator, paramsCreator}) ? SND_Success : SND_Fail;
}

SNDRESULT CSndPluginRegistry::AddCodec(uint32_t company, uint32_t codecID, SndCodecSourceCreateFunc streamed,
                                       SndCodecSourceCreateFunc inMemory) {
  // Equals SndPluginKey with type 1, because company << 4 leaves the low four bits clear: company
  // 0 and codec 4 give 0x40001.
  uint32_t key = (company << 4) + (codecID << 16) + 1;
  if (FindCodec(key)) return SND_Fail;
  if (!streamed || !inMemory) return SND_InvalidParameter;
  return Append(g_reg.codecs, g_reg.codecCount, CodecEntry{key, streamed, inMemory}) ? SND_Success : SND_Fail;
}

// Forgets the arrays without releasing them, so it must run only while the tables are empty.
SNDRESULT SndPluginRegistryInit() {
  g_reg = Tables();
  return SND_Success;
}

SNDRESULT SndPluginRegistryTerm() {
  if (g_reg.pool != SND_INVALID_POOL_ID) {
    if (g_reg.plugins) SND::MemoryMgr::Release(g_reg.pool, g_reg.plugins);
    if (g_reg.codecs) SND::MemoryMgr::Release(g_reg.pool, g_reg.codecs);
  }
  g_reg = Tables();
  return SND_Success;
}

SNDRESULT SndPluginRegistryCreatePlugin(SND::ISndPluginMemAlloc* allocator, uint32_t key, void** out) {
  *out = nullptr;
  PluginEntry* e = FindPlugin(key);
  if (!e || !e->creator) return SND_Fail;
  *out = e->creator(allocator);
  return *out ? SND_Success : SND_Fail;
}

// The creator must return the address of the object's ISndPlugin part, because the cast back from
// void* adjusts nothing. A rejected plug-in is terminated with the same allocator that made it.
SNDRESULT SndPluginRegistryCreatePluginOfType(SND::ISndPluginMemAlloc* allocator, uint32_t key, uint32_t type,
                                              SndPluginInfo* outInfo, void** out) {
  *outInfo = SndPluginInfo{};
  if (SndPluginRegistryCreatePlugin(allocator, key, out) != SND_Success) return SND_Fail;
  // Every kind's table starts with the same head, so the information can be
  // asked before the kind is known.
  auto* plugin = static_cast<SND::ISndPlugin*>(*out);
  if (plugin->GetInfo(outInfo) == SND_Success && outInfo->uType == type) return SND_Success;
  plugin->Term(allocator);
  *out = nullptr;
  return SND_Fail;
}

SNDRESULT SndPluginRegistryCreateParams(SND::ISndPluginMemAlloc* allocator, uint32_t key,
                                        SND::ISndPluginParams** out) {
  *out = nullptr;
  PluginEntry* e = FindPlugin(key);
  if (!e) return SND_Fail;
  if (!e->paramsCreator) return SND_Success;
  *out = e->paramsCreator(allocator);
  return *out ? SND_Success : SND_Fail;
}

// Stream type 1 picks the streamed function and any other value the in-memory one. Neither needs a
// null test, as AddCodec refuses an entry that lacks one of them.
void* SndPluginRegistryCreateCodecSource(CSndVoiceInstance* instance, uint32_t streamType, uint32_t codecKey) {
  CodecEntry* e = FindCodec(codecKey);
  if (!e) return nullptr;
  return streamType == 1 ? e->streamed(instance) : e->inMemory(instance);
}

uint32_t SndPluginRegistryPluginCount() { return g_reg.pluginCount; }
uint32_t SndPluginRegistryCodecCount() { return g_reg.codecCount; }
bool SndPluginRegistryHas(uint32_t key) { return FindPlugin(key) || FindCodec(key); }

namespace SND {
namespace SoundEngine {
SNDRESULT RegisterPlugin(uint32_t type, uint32_t company, uint32_t pluginID, SndPluginCreateFunc creator,
                         SndPluginParamsCreateFunc paramsCreator) {
  return CSndPluginRegistry::AddPlugin(type, company, pluginID, creator, paramsCreator);
}
SNDRESULT RegisterCodec(uint32_t company, uint32_t codecID, SndCodecSourceCreateFunc streamed,
                        SndCodecSourceCreateFunc inMemory) {
  return CSndPluginRegistry::AddCodec(company, codecID, streamed, inMemory);
}
}  // namespace SoundEngine
}  // namespace SND
