// Decision trees and dialogue events.
#include "sound/hierarchy/SndDecisionTree.h"

#include <string.h>

#include "sound/core/SndBankReader.h"
#include "sound/core/SndRandom.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

// Resolves a list of argument values to an audio node by walking a flat array of tree nodes, one
// level per value. SndDecisionTreeSetData copies the array in, and SndDecisionTreeResolve picks a
// leaf by best match or by weight and then draws against the probabilities. Each step down goes
// through ChildrenOf, which rejects ranges outside the array, and the walks end by level count, so
// bad indices cannot make them endless. Dialogue events wrap one tree each and are found by ID
// through the object index.
struct Children {
  const SndDecisionTreeNode* first;
  uint32_t count;
};

// The children of an inner node; none when the range leaves the array.
Children ChildrenOf(const SndDecisionTree* t, const SndDecisionTreeNode& n) {
  // A value of 0x00030005 means three children from index 5, which needs an array of at least 8
  // nodes.
  uint32_t first = n.FirstChild(), count = n.ChildCount();
  if (!count || uint64_t(first) + count > t->nodeCount) return {nullptr, 0};
  return {t->nodes + first, count};
}

const SndDecisionTreeNode* FindKey(const Children& c, uint32_t key) {
  // Searches the half-open range from lo to hi and relies on the keys being sorted as unsigned
  // numbers.
  uint32_t lo = 0, hi = c.count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (c.first[mid].key == key) return &c.first[mid];
    if (c.first[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Best match from `node` at `level`: the exact key first, then, when that
// branch finds nothing, the any-value child.
const SndDecisionTreeNode* BestMatch(const SndDecisionTree* t, const SndDecisionTreeNode& node, const uint32_t* values,
                                     uint32_t level, uint32_t count) {
  // Needs level below count, since values[level] is read without a check; Resolve handles a count
  // of 0 itself.
  Children c = ChildrenOf(t, node);
  if (!c.count) return nullptr;
  const bool last = level + 1 == count;
  if (const SndDecisionTreeNode* exact = FindKey(c, values[level])) {
    if (last) return exact;
    // For values {5, 7}, a branch 5 without a match for 7 does not end the search: the any-value
    // branch is tried with 7 next.
    if (const SndDecisionTreeNode* leaf = BestMatch(t, *exact, values, level + 1, count)) return leaf;
  }
  // Sorting puts key 0 first, so one look is enough. A value of 0 has already met this child as
  // its exact match and need not walk it again.
  if (c.first[0].key == 0 && values[level] != 0) {
    if (last) return &c.first[0];
    return BestMatch(t, c.first[0], values, level + 1, count);
  }
  return nullptr;
}

// Every leaf reachable through the exact child and the any-value child, the
// exact branch first. The visitor returns true to stop the walk.
template <class F>
bool ForEachMatch(const SndDecisionTree* t, const SndDecisionTreeNode& node, const uint32_t* values, uint32_t level,
                  uint32_t count, F& visit) {
  Children c = ChildrenOf(t, node);
  if (!c.count) return false;
  const bool last = level + 1 == count;
  // The second slot stays empty for a value of 0, whose exact child is the any-value child, so no
  // leaf is visited twice. Two branches per level give up to 8 leaves for three arguments.
  const SndDecisionTreeNode* branches[2] = {FindKey(c, values[level]),
                                            c.first[0].key == 0 && values[level] != 0 ? &c.first[0] : nullptr};
  if (branches[0] == branches[1]) branches[1] = nullptr;
  for (const SndDecisionTreeNode* b : branches) {
    if (!b) continue;
    if (last ? visit(*b) : ForEachMatch(t, *b, values, level + 1, count, visit)) return true;
  }
  return false;
}

// Walks the matches once to count them and once more to reach the chosen one, which avoids storing
// a list. Leaves of weight 100 shut out the others and share the draw evenly; without any, the
// weights decide; if all weights are 0, each match is equally likely.
const SndDecisionTreeNode* WeightedMatch(const SndDecisionTree* t, const uint32_t* values, uint32_t count) {
  uint32_t total = 0, full = 0, weightSum = 0;
  auto tally = [&](const SndDecisionTreeNode& n) {
    ++total;
    if (n.weight == 100) ++full;
    weightSum += n.weight;
    return false;
  };
  ForEachMatch(t, t->nodes[0], values, 0, count, tally);
  // Leaving before the draw means that a failed match does not advance the random generator.
  if (!total) return nullptr;
  const uint32_t r = SndRandom15();
  // The chosen candidate is found by walking the matches again.
  const SndDecisionTreeNode* chosen = nullptr;
  if (full) {
    uint32_t k = r % full;
    auto pick = [&](const SndDecisionTreeNode& n) {
      if (n.weight != 100) return false;
      if (k-- == 0) chosen = &n;
      return chosen != nullptr;
    };
    ForEachMatch(t, t->nodes[0], values, 0, count, pick);
  } else if (weightSum) {
    // With weights 30 and 50 and a remainder of 45, the first leaf is passed and leaves 15, and
    // the second is chosen since 50 is above 15. A leaf of weight 0 can never be chosen.
    uint32_t left = r % weightSum;
    auto pick = [&](const SndDecisionTreeNode& n) {
      if (n.weight > left) chosen = &n;
      else left -= n.weight;
      return chosen != nullptr;
    };
    ForEachMatch(t, t->nodes[0], values, 0, count, pick);
  } else {
    uint32_t k = r % total;
    auto pick = [&](const SndDecisionTreeNode& n) {
      if (k-- == 0) chosen = &n;
      return chosen != nullptr;
    };
    ForEachMatch(t, t->nodes[0], values, 0, count, pick);
  }
  return chosen;
}

// The first pairs of a depth-1 tree: the root's children.
Children SingleLevel(const SndDecisionTree* t) {
  // The node count is tested before the root is read, as an empty tree has no array.
  if (t->depth != 1 || !t->nodeCount) return {nullptr, 0};
  return ChildrenOf(t, t->nodes[0]);
}

CSndIndexTable* DialogueTable() {
  CSndObjectIndex* idx = SndGetObjectIndex();
  return idx ? &idx->tables[SND_TABLE_DIALOGUE_EVENTS] : nullptr;
}

}  // namespace

// Overwrites the fields without freeing, so it is only for a tree that owns no nodes yet.
void SndDecisionTreeInit(SndDecisionTree* tree) { *tree = {0, nullptr, 0, 100, 0}; }

void SndDecisionTreeFree(SndDecisionTree* tree) {
  FreeArray(tree->nodes);
  tree->nodes = nullptr;
  tree->nodeCount = 0;
}

SNDRESULT SndDecisionTreeSetData(SndDecisionTree* tree, const void* bytes, uint32_t size, uint32_t depth) {
  // The old nodes go first, so the bytes must not point into them, and a failed allocation leaves
  // an empty tree that resolves to 0.
  SndDecisionTreeFree(tree);
  tree->depth = depth;
  // An incomplete node at the end is ignored: 40 bytes give 3 nodes.
  const uint32_t count = size / sizeof(SndDecisionTreeNode);
  if (!count) return SND_Success;
  auto* nodes = static_cast<SndDecisionTreeNode*>(
      SND::MemoryMgr::Allocate(Pool(), size_t(count) * sizeof(SndDecisionTreeNode)));
  if (!nodes) return SND_InsufficientMemory;
  memcpy(nodes, bytes, size_t(count) * sizeof(SndDecisionTreeNode));
  tree->nodes = nodes;
  tree->nodeCount = count;
  return SND_Success;
}

SndUniqueID SndDecisionTreeResolve(const SndDecisionTree* tree, const uint32_t* values, uint32_t count) {
  if (count != tree->depth || !tree->nodeCount) return 0;
  const SndDecisionTreeNode* leaf;
  // Without arguments the root is itself the leaf.
  if (count == 0) leaf = &tree->nodes[0];
  else if (tree->mode == 0) leaf = BestMatch(tree, tree->nodes[0], values, 0, count);
  else leaf = WeightedMatch(tree, values, count);
  if (!leaf) return 0;
  // Two full probabilities need no draw, so the generator is left alone.
  if (tree->probability >= 100 && leaf->probability >= 100) return leaf->value;
  const uint32_t q = SndRandom15() * 10000u / 32767u;
  // The product is a share of 10000: 80 and 50 give 4000, or 40 percent. A draw of 10000 scales to
  // 3051 and passes, while one of 13107 scales to 4000 and fails.
  const auto chance = uint16_t(uint32_t(tree->probability) * leaf->probability);
  return q < chance ? leaf->value : 0;
}

SNDRESULT SndDecisionTreeCollectSingleLevel(const SndDecisionTree* tree, SndDecisionMap* map) {
  if (tree->depth != 1) return 0;
  Children c = SingleLevel(tree);
  for (uint32_t i = 0; i < c.count; ++i) {
    const SndDecisionTreeNode& n = c.first[i];
    uint32_t j = 0;
    while (j < map->count && map->entries[j].key != n.key) ++j;
    if (j == map->count) {
      // Pairs added before a failed growth stay in the map.
      if (map->count == map->capacity && !Grow(map->entries, map->capacity, 1)) return SND_InsufficientMemory;
      map->entries[map->count++].key = n.key;
    }
    // The last of several equal keys wins here, whereas the single-level look-up returns the
    // first.
    map->entries[j].node = n.value;
  }
  return SND_Success;
}

SndUniqueID SndDecisionTreeLookupSingleLevel(const SndDecisionTree* tree, uint32_t key) {
  Children c = SingleLevel(tree);
  // A plain scan that does not rely on sorted keys; key 0 is compared literally and not taken as
  // any value.
  for (uint32_t i = 0; i < c.count; ++i)
    if (c.first[i].key == key) return c.first[i].value;
  return 0;
}

void SndDecisionMapFree(SndDecisionMap* map) {
  FreeArray(map->entries);
  *map = {};
}

SndUniqueID SndDecisionMapFind(const SndDecisionMap* map, uint32_t key) {
  for (uint32_t i = 0; i < map->count; ++i)
    if (map->entries[i].key == key) return map->entries[i].node;
  return 0;
}

// ---------------------------------------------------------------------------
// Dialogue events

CSndDialogueEventItem::CSndDialogueEventItem(SndUniqueID id) : CSndIndexedObject(id) { SndDecisionTreeInit(&tree); }

CSndDialogueEventItem::~CSndDialogueEventItem() { SndDecisionTreeFree(&tree); }

int32_t CSndDialogueEventItem::AddRef() { return SndIndexedAddRef(DialogueTable(), this); }
int32_t CSndDialogueEventItem::Release() { return SndIndexedRelease(DialogueTable(), this); }

CSndDialogueEventItem* SndDialogueEventCreate(SndUniqueID id) {
  CSndIndexTable* t = DialogueTable();
  if (!t) return nullptr;
  auto* item = SndNew<CSndDialogueEventItem>(Pool(), id);
  // An item with ID 0 is returned but not registered, so it cannot be found by ID.
  if (item && id) t->Insert(item);
  return item;
}

SNDRESULT SndDialogueEventReadBody(CSndDialogueEventItem* item, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body, size);
  c.U32();  // ID
  const uint8_t probability = c.U8();
  const uint32_t depth = c.U32();
  // Checked before the multiplication below, which a huge depth would overflow.
  if (!c.Reserve(depth, 5)) return SND_BankReadError;
  c.Bytes(depth * 5);  // the arguments' groups are not kept
  const uint32_t treeSize = c.U32();
  const uint8_t mode = c.U8();
  const uint8_t* nodes = c.Bytes(treeSize);
  // Nothing in the item has changed up to here, so a body that cannot be read leaves its former
  // tree in use.
  if (c.overrun || (treeSize && !nodes)) return SND_BankReadError;
  item->tree.probability = probability;
  item->tree.mode = mode;
  return SndDecisionTreeSetData(&item->tree, nodes, treeSize, depth);
}

SndUniqueID SndDialogueEventResolve(SndUniqueID eventID, const uint32_t* values, uint32_t count) {
  CSndIndexTable* t = DialogueTable();
  CSndIndexedObject* o = t ? t->FindAndRetain(eventID) : nullptr;
  if (!o) return 0;
  // The retained reference keeps the tree alive during the walk; the result is a bare ID without a
  // reference.
  SndUniqueID node = SndDecisionTreeResolve(&static_cast<CSndDialogueEventItem*>(o)->tree, values, count);
  o->Release();
  return node;
}
