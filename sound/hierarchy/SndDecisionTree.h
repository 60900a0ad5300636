// Decision trees: the argument paths of dialogue events and of music switch
// containers. Levels match the arguments, keys are argument values (0 = any
// value) and leaves name audio nodes with a weight and a probability.
//
// Layout: node 0 is the root; an inner node's children are consecutive in
// the array from its first-child index, sorted by key (unsigned), so that a
// key-0 child comes first. A child range that leaves the array counts as no
// children. Trees of depth 1 are read through the same layout by the
// single-level lookups (the root's children are the {key, node} pairs).
#pragma once

#include "sound/core/SndObjectIndex.h"
#include "sound/core/SndTypes.h"

// One tree node, 12 bytes, as in banks.
struct SndDecisionTreeNode {
  uint32_t key;
  // Leaf: audio node ID. Inner node: first-child index (low 16 bits) and
  // child count (high 16 bits).
  uint32_t value;
  uint16_t weight;       // 0-100
  uint16_t probability;  // 0-100
  uint16_t FirstChild() const { return uint16_t(value & 0xFFFF); }
  uint16_t ChildCount() const { return uint16_t(value >> 16); }
};
static_assert(sizeof(SndDecisionTreeNode) == 12, "tree nodes are 12 bytes");

struct SndDecisionTree {
  uint32_t depth;
  SndDecisionTreeNode* nodes;  // owned copy (default pool), or null
  uint32_t nodeCount;
  uint16_t probability;
  uint8_t mode;  // 0 best match, otherwise weighted random among all matches
};

// {key -> audio node} pairs of a depth-1 tree, grown by one entry.
struct SndDecisionMap {
  struct Entry {
    uint32_t key;
    SndUniqueID node;
  };
  Entry* entries;
  uint32_t count, capacity;
};

void SndDecisionTreeInit(SndDecisionTree* tree);
void SndDecisionTreeFree(SndDecisionTree* tree);
// Copies `size` bytes of nodes (whole 12-byte nodes). 1; 52 when the copy
// cannot be allocated (the tree then has no nodes).
SNDRESULT SndDecisionTreeSetData(SndDecisionTree* tree, const void* bytes, uint32_t size, uint32_t depth);
// The audio node for the argument values, or 0 (depth mismatch, no match,
// or a lost probability draw). Draws use the engine's generator.
SndUniqueID SndDecisionTreeResolve(const SndDecisionTree* tree, const uint32_t* values, uint32_t count);
// Inserts or overwrites every pair of a depth-1 tree in the map. 1; 0 when
// the depth is not 1; 52 when the map cannot grow.
SNDRESULT SndDecisionTreeCollectSingleLevel(const SndDecisionTree* tree, SndDecisionMap* map);
// The audio node of the first pair with that key; 0 when absent or when the
// depth is not 1.
SndUniqueID SndDecisionTreeLookupSingleLevel(const SndDecisionTree* tree, uint32_t key);
void SndDecisionMapFree(SndDecisionMap* map);
// The node of a key in a collected map, 0 when absent.
SndUniqueID SndDecisionMapFind(const SndDecisionMap* map, uint32_t key);

// A dialogue event (bank item type 15): a decision tree over its arguments.
class CSndDialogueEventItem final : public CSndIndexedObject {
 public:
  explicit CSndDialogueEventItem(SndUniqueID id);
  ~CSndDialogueEventItem() override;
  int32_t AddRef() override;
  int32_t Release() override;
  uint32_t QueryKind() const override { return 15; }

  SndDecisionTree tree;
};
// Creates and registers the item in the dialogue-event table; null on
// failure.
CSndDialogueEventItem* SndDialogueEventCreate(SndUniqueID id);
// Reads the body after its item header (ID first). 56 for a count that does
// not fit in the body (checked before anything is allocated), else the
// result of SndDecisionTreeSetData.
SNDRESULT SndDialogueEventReadBody(CSndDialogueEventItem* item, const uint8_t* body, uint32_t size);
// Resolves a loaded dialogue event by ID; 0 when it is not loaded.
SndUniqueID SndDialogueEventResolve(SndUniqueID eventID, const uint32_t* values, uint32_t count);
