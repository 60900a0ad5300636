/*
 * Turns the packed effect bodies of a bank into items that hold a parameter object and lists of
 * media, bindings and base values. A registered reader creates the item in its table, then the
 * body reader fills it section by section through the same setters that serve run-time edits.
 * Playback code looks an item up by ID and works from the record embedded in it, which mirrors the
 * media list by raw pointer and must be synced whenever that list changes. Running instances
 * subscribe to the bindings on their own; later binding edits reach them only when made with
 * notify.
 */
#include "sound/hierarchy/SndEffectItems.h"

#include "sound/core/SndBankItems.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndModulatorRegistry.h"
#include "sound/hierarchy/SndVoice.h"

namespace {

CSndIndexTable* TableAt(uint32_t t) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[t] : nullptr;
}

// The item is named to the lower engine by the address of its embedded record. With no mix
// operations installed nothing is visited, and an edit changes the item alone.
void WalkInstances(const CSndEffectItemBase* item, SndEffectInstanceVisitor fn, void* cookie) {
  const SndBusMixOps* ops = SndGetBusMixOps();
  if (ops && ops->forEachEffectInstance) ops->forEachEffectInstance(&item->record, fn, cookie);
}

void Free(void* p) { SND::MemoryMgr::Release(SND::DefaultPoolId(), p); }

// The bank's parameter objects live as long as their items, which the
// banks release after the lower engine and its pool have gone: they take
// their blocks from the default pool. Running instances clone them with the
// plug-in allocator.
class CSndItemParamsAlloc : public SND::ISndPluginMemAlloc {
 public:
  // A request for 0 bytes is served as 16.
  void* Malloc(size_t size) override {
    return SND::MemoryMgr::AllocateAligned(SND::DefaultPoolId(), size ? size : 16, 16);
  }
  // Blocks from Malloc are aligned ones, so they must go back through ReleaseAligned and not
  // through the file's own Free helper, which this name hides inside the class.
  void Free(void* p) override {
    if (p) SND::MemoryMgr::ReleaseAligned(SND::DefaultPoolId(), p);
  }
};

// The record copies the pointer and the count, so it goes stale as soon as the list moves or gets
// longer.
void SyncRecord(CSndEffectItemBase* item) {
  item->record.pMediaBindings = item->media;
  item->record.uMediaBindingCount = item->mediaCount;
}

// Keeps one entry per index, the last one winning: (0, 100), (1, 200), (0, 300) leaves 0 bound to
// 300 and 1 to 200. Overwriting in place needs no sync, because the record points at the same
// entries.
void SetMedia(CSndEffectItemBase* item, uint32_t index, SndUniqueID mediaID) {
  for (uint32_t i = 0; i < item->mediaCount; ++i)
    if (item->media[i].index == index) {
      item->media[i].mediaID = mediaID;
      return;
    }
  if (!SndGrowArray(item->media, item->mediaCount, item->mediaCapacity)) return;
  item->media[item->mediaCount++] = {index, mediaID};
  SyncRecord(item);
}

void Subscribe(const SndEffectRtpcBinding& b, CSndRtpcEffectParams* target, const SndRTPCKey& filter) {
  if (!g_snd.rtpc) return;
  g_snd.rtpc->SubscribeTarget(target, b.driverID, b.driverType, b.accumulation, b.paramID, b.curveID, b.scaling,
                              b.points, b.pointCount, filter, SND_RTPC_SUB_EFFECT_PARAMS);
}

// Travels through the walk's untyped cookie and lives on the caller's stack, so visitors must not
// keep it. The added binding is null for a removal.
struct BindingChange {
  const SndEffectRtpcBinding* added;
  uint8_t paramID;
  uint32_t curveID;
};

void SubscribeInstance(CSndRtpcEffectParams* target, const SndRTPCKey& key, void* cookie) {
  Subscribe(*static_cast<const BindingChange*>(cookie)->added, target, SndEffectInstanceFilter(key));
}

// Works from the two IDs alone, since the stored binding and its points are already gone when this
// runs.
void UnbindInstance(CSndRtpcEffectParams* target, const SndRTPCKey&, void* cookie) {
  auto* c = static_cast<const BindingChange*>(cookie);
  if (g_snd.rtpc) g_snd.rtpc->RemoveBinding(target, c->paramID, c->curveID);
}

// Compacts the list in place and keeps its order. Removing (4, 8) from (3, 7), (4, 8), (5, 9)
// moves the last entry to slot 1 and leaves a count of 2. The copy hands over ownership of the
// points; slots past the count may hold old pointers and must not be freed.
void RemoveBindings(CSndEffectItemBase* item, uint8_t paramID, uint32_t curveID) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < item->bindingCount; ++i) {
    SndEffectRtpcBinding& b = item->bindings[i];
    if (b.paramID == paramID && b.curveID == curveID) {
      Free(b.points);
      continue;
    }
    item->bindings[kept++] = b;
  }
  item->bindingCount = kept;
}

void TermParams(SND::ISndPluginParams* params) {
  if (params) params->Term(SndEffectItemAllocator());
}

// Shared tail of both readers. On success the result is left as the caller set it; on failure the
// half-filled item, which may already be in its table, is given up through Release.
CSndIndexedObject* ReadEffect(CSndEffectItemBase* item, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  if (!item) {
    *result = SND_InsufficientMemory;
    return nullptr;
  }
  const SNDRESULT r = SndEffectItemReadBody(item, body, size);
  if (r != SND_Success) {
    *result = r;
    item->Release();
    return nullptr;
  }
  return item;
}

CSndIndexedObject* ReadShareSet(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadEffect(SndEffectShareSetCreate(id), body, size, result);
}

CSndIndexedObject* ReadCustomEffect(SndUniqueID id, const uint8_t* body, uint32_t size, SNDRESULT* result) {
  return ReadEffect(SndCustomEffectCreate(id), body, size, result);
}

// The table is checked before anything is allocated. An item with ID 0 is created but not
// inserted, so no lookup by ID finds it.
template <class T>
T* CreateIn(uint32_t table, SndUniqueID id) {
  CSndIndexTable* t = TableAt(table);
  if (!t) return nullptr;
  T* item = SndNew<T>(SND::DefaultPoolId(), id);
  if (!item) return nullptr;
  if (id) t->Insert(item);
  return item;
}

}  // namespace

SND::ISndPluginMemAlloc* SndEffectItemAllocator() {
  static CSndItemParamsAlloc allocator;
  return &allocator;
}

// The record points back at the item that contains it, so an item must stay at its address for its
// whole life.
CSndEffectItemBase::CSndEffectItemBase(SndUniqueID id) : CSndIndexedObject(id) {
  record.uPluginKey = SND_NO_PLUGIN_KEY;
  record.effectID = id;
  record.item = this;
}

CSndEffectItemBase::~CSndEffectItemBase() {
  for (uint32_t i = 0; i < bindingCount; ++i) Free(bindings[i].points);
  Free(bindings);
  Free(trailing);
  Free(media);
  TermParams(record.pParams);
}

// Each class passes its own table, which is why the base leaves these two to the derived classes.
int32_t CSndEffectShareSetItem::AddRef() { return SndIndexedAddRef(TableAt(SND_TABLE_EFFECT_SHARESETS), this); }
int32_t CSndEffectShareSetItem::Release() { return SndIndexedRelease(TableAt(SND_TABLE_EFFECT_SHARESETS), this); }
int32_t CSndCustomEffectItem::AddRef() { return SndIndexedAddRef(TableAt(SND_TABLE_CUSTOM_EFFECTS), this); }
int32_t CSndCustomEffectItem::Release() { return SndIndexedRelease(TableAt(SND_TABLE_CUSTOM_EFFECTS), this); }

CSndEffectShareSetItem* SndEffectShareSetCreate(SndUniqueID id) {
  return CreateIn<CSndEffectShareSetItem>(SND_TABLE_EFFECT_SHARESETS, id);
}

CSndCustomEffectItem* SndCustomEffectCreate(SndUniqueID id) {
  return CreateIn<CSndCustomEffectItem>(SND_TABLE_CUSTOM_EFFECTS, id);
}

// Reads in file order: ID, plug-in key, parameter block, media, bindings, base values. A failure
// returns at once and leaves the item with what was stored so far, so the caller has to drop it.
SNDRESULT SndEffectItemReadBody(CSndEffectItemBase* item, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body, size);
  c.U32();  // the ID, known already
  const uint32_t key = c.U32();
  const uint32_t paramSize = c.U32();
  const uint8_t* block = c.Bytes(paramSize);
  // Checked before the key and block are used, as a short body would give neither reliably.
  if (c.overrun) return SND_BankReadError;

  if (key != SND_NO_PLUGIN_KEY) {
    SND::ISndPluginParams* params = nullptr;
    SndPluginRegistryCreateParams(SndEffectItemAllocator(), key, &params);
    // A key nobody registered, or a plug-in without parameters: nothing is
    // stored and the rest of the body still counts.
    if (params) {
      const SNDRESULT r = params->Init(SndEffectItemAllocator(), block, paramSize);
      if (r != SND_Success) {
        // The item does not own the object until SndEffectSetPlugin, so a failed Init has to be
        // cleaned up here.
        TermParams(params);
        return r;
      }
      SndEffectSetPlugin(item, key, params);
    }
  }

  const uint8_t mediaCount = c.U8();
  // Each entry takes 5 bytes, a one-byte index and a four-byte ID, so 3 media need 15 bytes left
  // in the body.
  if (!c.Reserve(mediaCount, 5)) return SND_BankReadError;
  if (mediaCount && item->mediaCapacity < mediaCount) {
    uint32_t capacity = item->mediaCapacity;
    // A failure here leaves the list growing one by one below.
    SndGrowArray(item->media, item->mediaCount, capacity, mediaCount - item->mediaCapacity);
    item->mediaCapacity = capacity;
    // Growing may have moved the list, so the record needs the new address even though the count
    // is unchanged.
    SyncRecord(item);
  }
  for (uint32_t i = 0; i < mediaCount; ++i) {
    const uint8_t index = c.U8();
    const uint32_t mediaID = c.U32();
    SetMedia(item, index, mediaID);
  }

  const uint16_t bindingCount = c.U16();
  // Bindings vary in length with their points, so each one is checked as it is read instead of all
  // together up front.
  for (uint32_t i = 0; i < bindingCount; ++i) {
    SndEffectRtpcBinding b;
    if (!SndReadBankBinding(c, &b)) return SND_BankReadError;
    SndEffectAddBinding(item, b, false);
    // SndEffectAddBinding stored its own copy of the points, so the temporary one ends here.
    SndFreeBankBinding(&b);
  }
  if (c.overrun) return SND_BankReadError;

  const uint16_t trailingCount = c.U16();
  if (!c.Reserve(trailingCount, 5)) return SND_BankReadError;
  for (uint32_t i = 0; i < trailingCount; ++i) {
    // The key is read in its own statement because C++ does not fix the order in which call
    // arguments are evaluated.
    const uint8_t k = c.U8();
    SndEffectSetTrailingValue(item, k, c.F32());
  }
  return c.overrun ? SND_BankReadError : SND_Success;
}

// The fixed part takes 14 bytes and each point 12, so a binding with 3 points takes 50. A false
// answer comes before any allocation and leaves the output untouched, so there is nothing to free.
bool SndReadBankBinding(SndBankCursor& c, SndEffectRtpcBinding* out) {
  SndEffectRtpcBinding b = {};
  b.driverID = c.U32();
  b.driverType = c.U8();
  b.accumulation = c.U8();
  b.paramID = c.U8();
  b.curveID = c.U32();
  b.scaling = c.U8();
  const uint16_t count = c.U16();
  if (c.overrun || !c.Reserve(count, 12)) return false;
  // The cursor moves past the points even if their copy cannot be allocated, so the next binding
  // still starts at the right byte.
  const uint8_t* raw = c.Bytes(count * 12u);
  // The bank's points are read through an aligned copy.
  if (count)
    b.points = static_cast<SndCurvePoint*>(
        SND::MemoryMgr::Allocate(SND::DefaultPoolId(), count * sizeof(SndCurvePoint)));
  if (b.points) {
    SndBankCursor pc(raw, count * 12u);
    // A braced list is evaluated left to right, which keeps the three reads in file order.
    for (uint32_t k = 0; k < count; ++k) b.points[k] = {pc.F32(), pc.F32(), pc.U32()};
    b.pointCount = count;
  }
  *out = b;
  return true;
}

void SndFreeBankBinding(SndEffectRtpcBinding* b) {
  Free(b->points);
  b->points = nullptr;
  b->pointCount = 0;
}

// The old object is terminated first, so the new one must not be the object the item already
// holds. Running instances are not told.
void SndEffectSetPlugin(CSndEffectItemBase* item, uint32_t pluginKey, SND::ISndPluginParams* params) {
  TermParams(item->record.pParams);
  item->record.pParams = params;
  item->record.uPluginKey = pluginKey;
}

// The binding passed in must not be an element of the item's own list: the removal frees its
// points and growth may move the list.
void SndEffectAddBinding(CSndEffectItemBase* item, const SndEffectRtpcBinding& binding, bool notify) {
  SndEffectRemoveBinding(item, binding.paramID, binding.curveID, notify);
  if (!SndGrowArray(item->bindings, item->bindingCount, item->bindingCapacity, 2)) return;
  SndEffectRtpcBinding b = binding;
  // Cleared first so that a failed allocation cannot leave the item sharing the caller's points.
  b.points = nullptr;
  if (binding.pointCount && binding.points) {
    const size_t bytes = binding.pointCount * sizeof(SndCurvePoint);
    b.points = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), bytes));
    if (b.points) memcpy(b.points, binding.points, bytes);
  }
  if (!b.points) b.pointCount = 0;
  item->bindings[item->bindingCount++] = b;
  if (notify) {
    // Instances subscribe from the stored entry, so they are given the item's points and not the
    // caller's.
    BindingChange change = {&item->bindings[item->bindingCount - 1], b.paramID, b.curveID};
    WalkInstances(item, SubscribeInstance, &change);
  }
}

void SndEffectRemoveBinding(CSndEffectItemBase* item, uint8_t paramID, uint32_t curveID, bool notify) {
  RemoveBindings(item, paramID, curveID);
  if (notify) {
    BindingChange change = {nullptr, paramID, curveID};
    WalkInstances(item, UnbindInstance, &change);
  }
}

void SndEffectSetTrailingValue(CSndEffectItemBase* item, uint32_t key, float value) {
  for (uint32_t i = 0; i < item->trailingCount; ++i)
    if (item->trailing[i].key == key) {
      item->trailing[i].value = value;
      return;
    }
  if (!SndGrowArray(item->trailing, item->trailingCount, item->trailingCapacity, 2)) return;
  item->trailing[item->trailingCount++] = {key, value};
}

// Parameters are stored in 8 bits, so an argument above 255 matches nothing and gives 0.
uint32_t SndEffectFindRtpcBinding(const CSndEffectItemBase* item, uint32_t paramID) {
  for (uint32_t i = 0; i < item->bindingCount; ++i)
    if (item->bindings[i].paramID == paramID) return item->bindings[i].accumulation;
  return 0;
}

float SndEffectGetTrailingValue(const CSndEffectItemBase* item, uint32_t key) {
  for (uint32_t i = 0; i < item->trailingCount; ++i)
    if (item->trailing[i].key == key) return item->trailing[i].value;
  return 0.0f;
}

// Only the voice pointer is cleared; the other members of the key pass through unchanged.
SndRTPCKey SndEffectInstanceFilter(const SndRTPCKey& voiceKey) {
  SndRTPCKey filter = voiceKey;
  filter.pbi = nullptr;
  return filter;
}

void SndEffectSubscribeRtpcs(const CSndEffectItemBase* item, CSndRtpcEffectParams* target,
                             const SndRTPCKey& filter) {
  for (uint32_t i = 0; i < item->bindingCount; ++i) Subscribe(item->bindings[i], target, filter);
}

// Triggers by target and not by binding: with two modulator bindings out of three there is still
// one call, and with none the answer is success without a trigger.
SNDRESULT SndEffectSubscribeModulators(const CSndEffectItemBase* item, CSndRtpcEffectParams* target,
                                       const SndRTPCKey& key) {
  bool driven = false;
  for (uint32_t i = 0; i < item->bindingCount; ++i)
    driven = driven || item->bindings[i].driverType == SND_RTPC_DRIVER_MODULATOR;
  if (!driven) return SND_Success;
  SndModulatorTrigger t = {};
  if (key.pbi) {
    // A voice's effect: its contexts live with the voice, as its own do.
    key.pbi->FillModulatorTrigger(t);
  } else {
    // Without a voice the trigger is built from the key, which has no MIDI status or velocity to
    // give; those two bytes stay 0.
    t.gameObj = key.gameObj;
    t.midiEvent[1] = key.midiChannel;
    t.midiEvent[2] = key.midiNote;
    t.midiTarget = key.midiTargetID;
    t.playingID = key.playingID;
  }
  // Set after the voice has filled the trigger, so that the effect's parameters are the target
  // whatever was filled in.
  t.target = target;
  t.targetKind = SND_RTPC_SUB_EFFECT_PARAMS;
  t.flags = 1;
  return SndModulatorRegistryTrigger(t, key.pbi ? &key.pbi->modulatorData : nullptr);
}

const SndVoiceEffectRecord* SndEffectItemRecord(SndUniqueID id) {
  if (!id) return nullptr;
  static const uint32_t kTables[2] = {SND_TABLE_CUSTOM_EFFECTS, SND_TABLE_EFFECT_SHARESETS};
  for (uint32_t t : kTables) {
    CSndIndexTable* table = TableAt(t);
    // Both tables belong to the same index, so if one is missing the other is too.
    if (!table) return nullptr;
    CSndScopedLock hold(&table->lock);
    // The cast relies on these two tables holding nothing but effect items. The table's lock
    // covers the search only, not the later use of the record.
    if (auto* item = static_cast<CSndEffectItemBase*>(table->Find(id))) return &item->record;
  }
  return nullptr;
}

// Both types share one body layout; the readers differ only in the class and table of the item
// they create.
void SndEffectItemsRegister() {
  SndSetHierarchyItemReader(18, ReadShareSet);
  SndSetHierarchyItemReader(19, ReadCustomEffect);
}
