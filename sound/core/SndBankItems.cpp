/*
 * Turns one item body of a bank into an indexed object and hands it to that bank's item list.
 * SndBankReadItem looks the ID up in the table for the item's type: an object found gains a
 * reference and may be reread, and a missing one is made by a built-in branch, by the reader
 * registered for the type, or as an opaque placeholder. The reference gained or created passes to
 * the bank's list. Readers for a type have to be registered before a bank holding that type is
 * read.
 */
#include "sound/core/SndBankItems.h"

#include "sound/core/SndBankMgr.h"
#include "sound/core/SndBankReader.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndStates.h"

namespace {

// Builds the value byte by byte, so p needs no alignment: bytes 01 02 00 00 give 0x201.
inline uint32_t Rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

CSndIndexTable* TableAt(uint32_t t) {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[t] : nullptr;
}

bool IsBus(uint8_t type) { return type == 8; }

SndHierarchyItemReader g_itemReaders[32];
SndHierarchyItemRereader g_itemRereaders[32];

}  // namespace

void SndSetHierarchyItemReader(uint8_t type, SndHierarchyItemReader reader) {
  if (type < 32) g_itemReaders[type] = reader;
}

void SndSetHierarchyItemRereader(uint8_t type, SndHierarchyItemRereader reader) {
  if (type < 32) g_itemRereaders[type] = reader;
}

SNDRESULT SndReadSourceDescription(const uint8_t*& cursor, uint32_t& remaining, SndSourceDescriptionRecord* out) {
  SndBankCursor c(cursor, remaining);
  // Decoding goes into a local record, so on failure out, cursor and remaining keep their values.
  SndSourceDescriptionRecord d = {};
  d.pluginID = c.U32();
  uint32_t kind = d.pluginID & 0xF;
  d.streamType = c.U8();
  if (c.overrun) return SND_BankReadError;
  if (kind != 0 && kind != 1 && kind != 2 && kind != 5) return SND_Fail;
  if (kind == 1 && d.streamType > 2) return SND_Fail;
  d.sourceID = c.U32();
  d.fileID = c.U32();
  // Stream type 2 stores no offset; reading one would shift all the fields after it.
  d.fileOffset = d.streamType == 2 ? 0 : c.U32();
  d.inMemorySize = c.U32();
  d.sourceBits = c.U8();
  if (kind == 2 || kind == 5) {
    d.paramSize = c.U32();
    d.params = c.Bytes(d.paramSize);
  }
  if (c.overrun) return SND_BankReadError;
  // With sourceBits 0x0B and stream type 1 this gives 0x001 + 0x002 + 0x200 + 0x800 = 0xA03; a
  // codec then adds 1 << 2, making 0xA07.
  d.flags = uint16_t((d.sourceBits & 1) | (d.streamType == 1 ? 2 : 0) | ((d.sourceBits & 2) ? 0x200 : 0) |
                     ((d.sourceBits & 8) ? 0x800 : 0));
  if (kind == 1) d.flags |= uint16_t((d.streamType == 0 ? 3 : 1) << 2);
  *out = d;
  cursor = c.p;
  remaining = c.left;
  return SND_Success;
}

int32_t CSndBankOpaqueItem::AddRef() { return SndIndexedAddRef(TableAt(table_), this); }
int32_t CSndBankOpaqueItem::Release() { return SndIndexedRelease(TableAt(table_), this); }

int32_t SndBankItemTable(uint8_t type) {
  switch (type) {
    case 1: return SND_TABLE_STATES;
    case 2: case 5: case 6: case 7: case 9: return SND_TABLE_NODES;
    case 3: return SND_TABLE_ACTIONS;
    case 4: return SND_TABLE_EVENTS;
    case 8: case 20: return SND_TABLE_BUSES;
    case 14: return SND_TABLE_ATTENUATIONS;
    case 15: return SND_TABLE_DIALOGUE_EVENTS;
    case 18: return SND_TABLE_EFFECT_SHARESETS;
    case 19: return SND_TABLE_CUSTOM_EFFECTS;
    case 21: case 22: return SND_TABLE_MODULATORS;
    default: return -1;
  }
}

SNDRESULT SndBankReadItem(CSndBankLoader* mgr, CSndBankRecord* bank, uint8_t type, const uint8_t* body,
                          uint32_t size) {
  int32_t tableIndex = SndBankItemTable(type);
  CSndIndexTable* table = tableIndex >= 0 ? TableAt(uint32_t(tableIndex)) : nullptr;
  if (!table) return SND_Fail;
  if (size < 4) return SND_BankReadError;
  SndUniqueID id = Rd32(body);

  CSndIndexedObject* obj = nullptr;
  if (id) {
    // The table lock spans the search and the AddRef, so another holder of the lock cannot unlink
    // the object between them.
    CSndScopedLock hold(&table->lock);
    obj = table->Find(id);
    if (obj) obj->AddRef();
  }
  if (obj && type < 32 && g_itemRereaders[type]) {
    CSndBankEngineLockHold engine(mgr);
    SNDRESULT r = g_itemRereaders[type](obj, body, size);
    if (r != SND_Success) {
      // The reference taken by the lookup goes back, since the bank's list will not own it.
      obj->Release();
      return r;
    }
  }
  if (obj && type == 3) {
    // A play action names the bank it plays from: read it again until a
    // bank has given it.
    auto* a = static_cast<CSndActionItem*>(obj);
    if (a->eActionType == 0x0403 && !(a->flags & 0x20) && !a->QueryKind()) {
      CSndBankEngineLockHold engine(mgr);
      SNDRESULT r = SndActionSetInitialValues(a, body, size);
      if (r != SND_Success) {
        a->Release();
        return r;
      }
    }
  }
  if (!obj) {
    CSndBankEngineLockHold engine(mgr);
    SndPoolId pool = SND::DefaultPoolId();
    if (type == 4) {
      CSndEventItem* ev = SndEventItemCreate(id);
      if (!ev) return SND_Fail;
      SNDRESULT r = SndEventItemSetActions(ev, body, size);
      if (r != SND_Success) {
        ev->Release();
        return r;
      }
      // An object without an ID is never listed: nothing could find it, and
      // its release would not unlink it.
      if (id) SndEventItemRegister(ev);
      obj = ev;
    } else if (type == 3) {
      // The type follows the ID: bytes 03 04 give 0x0403, whose high byte 4 is the code checked
      // below. A body too short for it gives 0.
      uint16_t actionType = size >= 6 ? uint16_t(body[4] | body[5] << 8) : 0;
      // A code outside the table of actions is no action: the item fails.
      if (!SndActionCodeInTable(uint8_t(actionType >> 8))) return SND_Fail;
      CSndActionItem* a = SndCreateActionFromBank(actionType, id);
      if (a) {
        SNDRESULT r = SndActionSetInitialValues(a, body, size);
        if (r != SND_Success) {
          a->Release();
          return r;
        }
      } else {
        // No class was created for this action type, so a placeholder that does nothing keeps the
        // ID known.
        a = SndNew<CSndBankOpaqueAction>(pool, actionType, id);
        if (!a) return SND_Fail;
        SndActionRegister(a);
      }
      obj = a;
    } else if (type == 1) {
      CSndStateItem* st = SndStateItemCreate(id);
      if (!st) return SND_Fail;
      SNDRESULT r = SndStateItemReadBody(st, body, size);
      if (r != SND_Success) {
        st->Release();
        return r;
      }
      obj = st;
    } else if (type < 32 && g_itemReaders[type]) {
      SNDRESULT r = SND_Fail;
      obj = g_itemReaders[type](id, body, size, &r);
      if (!obj) return r;
    } else {
      auto* o = SndNew<CSndBankOpaqueItem>(pool, id, type, uint8_t(tableIndex));
      if (!o) return SND_Fail;
      if (id) table->Insert(o);
      obj = o;
    }
  }
  if (IsBus(type)) mgr->masterBusDefined = true;
  // Without room in the list the bank cannot own the reference, so it is dropped here; the item
  // still counts as read.
  if (!mgr->ItemListAppend(bank, obj)) obj->Release();
  return SND_Success;
}
