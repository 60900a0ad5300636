// Hierarchy items of banks: which index table each item type goes to, and
// the item reader that finds or creates the object of one item body.
#pragma once

#include "sound/core/SndAction.h"
#include "sound/core/SndObjectIndex.h"

class CSndBankLoader;
class CSndBankRecord;

// Index table of a hierarchy item type read by the core, or -1 for types it
// does not read (music items, skipped and unknown types).
int32_t SndBankItemTable(uint8_t type);

// Finds the item's object by the ID at the start of the body (one more
// reference) or creates and reads it, then appends it to the bank's item
// list. 1, or the failure of the item.
SNDRESULT SndBankReadItem(CSndBankLoader* mgr, CSndBankRecord* bank, uint8_t type, const uint8_t* body,
                          uint32_t size);

// Reader of the hierarchy items whose classes live above the core (sounds,
// grouping nodes, buses): creates, reads and registers the object of a body
// whose ID is not loaded yet. Null with *result set on failure.
typedef CSndIndexedObject* (*SndHierarchyItemReader)(SndUniqueID id, const uint8_t* body, uint32_t size,
                                                     SNDRESULT* result);
void SndSetHierarchyItemReader(uint8_t type, SndHierarchyItemReader reader);
// Reader of a body whose object is loaded already (by another bank): what
// such a body may still add to the object (a sound's source and the
// rendered flags of its effects). 1, or the failure that fails the item.
typedef SNDRESULT (*SndHierarchyItemRereader)(CSndIndexedObject* existing, const uint8_t* body, uint32_t size);
void SndSetHierarchyItemRereader(uint8_t type, SndHierarchyItemRereader reader);

// The source record at the start of sound bodies and music-track sources.
struct SndSourceDescriptionRecord {
  uint32_t pluginID;  // bits 0-3 kind, 4-15 company, 16-31 plug-in or codec number
  uint8_t streamType; // 0 in memory, 1 streamed, 2 streamed with its start in memory
  uint32_t sourceID;
  uint32_t fileID;
  uint32_t fileOffset;
  uint32_t inMemorySize;
  uint8_t sourceBits;
  uint32_t paramSize;        // plug-in kinds 2 and 5
  const uint8_t* params;     // inside the body (kinds 2 and 5), else null
  uint16_t flags;            // bit 0, 1, 9, 11 and, for codecs, the source type in bits 2-6
};

// Reads the record at `cursor` and advances it, lowering `remaining`.
// 1; 2 for a plug-in kind other than 0, 1, 2, 5 or a codec with a stream
// type above 2; 56 when the record runs past the remaining bytes.
SNDRESULT SndReadSourceDescription(const uint8_t*& cursor, uint32_t& remaining, SndSourceDescriptionRecord* out);

// An object that no reader handles yet: kept by ID in its table so that
// references, preparation and unloading work; its body is not interpreted.
class CSndBankOpaqueItem : public CSndIndexedObject {
 public:
  CSndBankOpaqueItem(SndUniqueID id, uint8_t type, uint8_t table) : CSndIndexedObject(id), type_(type), table_(table) {}
  int32_t AddRef() override;
  int32_t Release() override;
  uint32_t QueryKind() const override { return type_; }
  uint8_t ItemType() const { return type_; }

 private:
  uint8_t type_;
  uint8_t table_;
};

// An action whose class does not exist yet: it is listed in its event and
// does nothing when the event runs.
class CSndBankOpaqueAction : public CSndActionItem {
 public:
  CSndBankOpaqueAction(uint16_t type, SndUniqueID id) : CSndActionItem(type, id) {}
  SNDRESULT Execute(CSndPendingAction*) override { return SND_Success; }
  uint32_t QueryKind() const override { return kOpaqueKind; }
  static constexpr uint32_t kOpaqueKind = 0x4F504151;
};
