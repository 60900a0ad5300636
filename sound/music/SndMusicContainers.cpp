// Transition rules and the two music containers as banks give them: their
// reading, rule look-ups, the playlist tree and the switch container's
// preparation of the children its prepared game-sync values reach.
#include "sound/music/SndMusicContainers.h"

#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

using sndhier::Pool;

namespace {

// Returned when a count or field runs past the end of the body, whereas a failed allocation gives
// SND_Fail or SND_InsufficientMemory.
constexpr SNDRESULT kShortBody = SND_BankReadError;

void* Alloc(size_t n) { return SND::MemoryMgr::Allocate(Pool(), n); }

// The conversion is done in 64 bits and clamped, so a huge offset saturates instead of wrapping to
// the other sign. At 48000 samples a second, 60000 ms gives 2880000 samples, and anything beyond
// about 44739 seconds ends up at INT32_MAX.
int32_t OffsetSamples(int32_t ms) {
  const int64_t s = SndMusicMsToSamplesInt(ms);
  return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
}

// The segment is a single raw block from Alloc, so it is released the same way as the two ID
// arrays. Zeroing the rule afterwards leaves no stale pointers or counts behind.
void FreeRule(SndMusicTransitionRule& r) {
  sndhier::FreeArray(r.sourceIDs);
  sndhier::FreeArray(r.destinationIDs);
  sndhier::FreeArray(r.segment);
  r = {};
}

// Binary search over the half-open range [lo, hi), so the IDs must be in ascending order. Nothing
// here sorts them: ReadIDs keeps the order of the bank. An empty list finds nothing.
bool Contains(const uint32_t* ids, uint32_t count, uint32_t id) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (ids[mid] == id) return true;
    if (ids[mid] < id) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

// The wildcard is recognised only as the first entry. As SND_RULE_ANY is the largest 32-bit value,
// an ascending list can start with it only if it holds no other ID.
bool MatchesDirectly(const uint32_t* ids, uint32_t count, uint32_t id) {
  return count && (ids[0] == SND_RULE_ANY || Contains(ids, count, id));
}

// The list names the node or one of its ancestors below the stop node: that
// node, or null. (A context without a segment names its container.)
const CSndHierarchyNode* MatchingAncestor(const uint32_t* ids, uint32_t count, const CSndHierarchyNode* node,
                                          const CSndHierarchyNode* stop) {
  // The walk starts at the node itself and excludes the stop node. If the stop node is null or not
  // an ancestor, it runs up to the root.
  for (const CSndHierarchyNode* a = node; a && a != stop; a = a->parent)
    if (Contains(ids, count, a->ID())) return a;
  return nullptr;
}

SndMusicTransitionRule g_defaultRule = {};

}  // namespace

// --- transition rules ---------------------------------------------------------------

const SndMusicTransitionRule* SndMusicGetDefaultTransitionRule() {
  // One shared rule is refilled with the same values on each call. Its ID lists are not heap
  // memory, so it must never be handed to FreeRule or stored in a node's rule array.
  SndMusicTransitionRule& r = g_defaultRule;
  static uint32_t any[2] = {SND_RULE_ANY, SND_RULE_ANY};
  // The ID lists are static: nothing to allocate, nothing that can fail.
  r.sourceIDs = &any[0];
  r.sourceCount = r.sourceCapacity = 1;
  r.destinationIDs = &any[1];
  r.destinationCount = r.destinationCapacity = 1;
  r.source = {0, 0, 0, 0, uint8_t(SND_SYNC_EXIT_CUE | SND_SOURCE_PLAY_POST_EXIT)};
  r.destination = {0, 0, 0, 0, 0, SND_ENTRY_CUE};
  r.segment = nullptr;
  return &r;
}

CSndMusicTransitionNode::~CSndMusicTransitionNode() { FreeRules(); }

// Leaves the node in its empty state, so that the rules can be read again and the destructor can
// run later without releasing anything twice.
void CSndMusicTransitionNode::FreeRules() {
  for (uint32_t i = 0; i < ruleCount; ++i) FreeRule(rules[i]);
  sndhier::FreeArray(rules);
  rules = nullptr;
  ruleCount = ruleCapacity = 0;
}

const SndMusicTransitionRule* CSndMusicTransitionNode::FindTransitionRule(uint32_t sourceID,
                                                                          uint32_t destinationID) const {
  if (!ruleCount) return nullptr;
  // Searching from the end makes later rules override earlier ones. With rule 0 any to any, rule 1
  // from 10 to any and rule 2 from 10 to 20, the pair 10, 20 gets rule 2, the pair 10, 30 gets
  // rule 1 and the pair 5, 20 gets rule 0.
  for (uint32_t i = ruleCount; i-- > 0;) {
    const SndMusicTransitionRule& r = rules[i];
    if (MatchesDirectly(r.sourceIDs, r.sourceCount, sourceID) &&
        MatchesDirectly(r.destinationIDs, r.destinationCount, destinationID))
      return &r;
  }
  // Rule 0 is the fallback even when its own lists do not match, so callers cannot take the result
  // as proof of a match.
  return &rules[0];
}

const SndMusicTransitionRule* CSndMusicTransitionNode::FindTransitionRuleForNodes(
    const CSndHierarchyNode* stop, uint32_t sourceID, const CSndHierarchyNode* sourceNode, uint32_t destinationID,
    const CSndHierarchyNode* destinationNode, bool* viaPlaylist) const {
  if (!ruleCount) return nullptr;
  for (uint32_t i = ruleCount; i-- > 0;) {
    const SndMusicTransitionRule& r = rules[i];
    if (!r.sourceCount || !r.destinationCount) continue;
    // The source side must match first, by its ID or through an ancestor, before the destination
    // is looked at. The rule's index still decides: a late rule that matches through an ancestor
    // beats an earlier one that names the ID itself.
    if (!MatchesDirectly(r.sourceIDs, r.sourceCount, sourceID) &&
        !MatchingAncestor(r.sourceIDs, r.sourceCount, sourceNode, stop))
      continue;
    // A direct match, wildcard included, is tried before the ancestors, so it reports false even
    // if a playlist container above the destination is also listed.
    if (MatchesDirectly(r.destinationIDs, r.destinationCount, destinationID)) {
      if (viaPlaylist) *viaPlaylist = false;
      return &r;
    }
    const CSndHierarchyNode* a = MatchingAncestor(r.destinationIDs, r.destinationCount, destinationNode, stop);
    if (!a) continue;
    // The nearest listed ancestor decides the flag; a playlist further up that is listed too does
    // not count.
    if (viaPlaylist) *viaPlaylist = a->NodeType() == SND_NODE_MUSIC_PLAYLIST;
    return &r;
  }
  return &rules[0];
}

const SndMusicTransitionRule* CSndMusicTransitionNode::RuleOrDefault(uint32_t sourceID,
                                                                     uint32_t destinationID) const {
  const SndMusicTransitionRule* r = FindTransitionRule(sourceID, destinationID);
  // The default is used only for a node without any rules, because the lookup otherwise falls back
  // to rule 0.
  return r ? r : SndMusicGetDefaultTransitionRule();
}

// All or nothing: either the node's own media and the segment of each rule that has one are
// prepared, or nothing stays prepared.
SNDRESULT CSndMusicTransitionNode::PrepareOwnMedia() {
  SNDRESULT r = CSndMusicNodeBase::PrepareOwnMedia();
  if (r != SND_Success) return r;
  for (uint32_t i = 0; i < ruleCount; ++i) {
    if (!rules[i].segment) continue;
    r = SndPrepareNodeByID(rules[i].segment->segmentID);
    if (r == SND_Success) continue;
    // Undoes only the rules before the failing one. If rule 3 fails, rules 2, 1 and 0 are
    // released, then the base media. The loop reuses i, which is fine because the function returns
    // right after.
    while (i-- > 0)
      if (rules[i].segment) SndUnprepareNodeByID(rules[i].segment->segmentID);
    CSndMusicNodeBase::UnprepareOwnMedia();
    return r;
  }
  return SND_Success;
}

// Must visit the same rules as PrepareOwnMedia to keep the counts balanced, so the rules may not
// be replaced while the media is prepared.
void CSndMusicTransitionNode::UnprepareOwnMedia() {
  for (uint32_t i = 0; i < ruleCount; ++i)
    if (rules[i].segment) SndUnprepareNodeByID(rules[i].segment->segmentID);
  CSndMusicNodeBase::UnprepareOwnMedia();
}

namespace {

// An ID list: count then IDs. 1, kShortBody or 2 without memory.
SNDRESULT ReadIDs(SndBankCursor& c, uint32_t** ids, uint32_t* count, uint32_t* capacity) {
  const uint32_t n = c.U32();
  // The count is checked against the body before it sizes an allocation, so a damaged count is
  // rejected here.
  if (c.overrun || !c.Reserve(n, 4)) return kShortBody;
  // An empty list leaves the pointer null and the count 0, and a rule with such a list matches
  // nothing.
  if (!n) return SND_Success;
  *ids = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * n));
  if (!*ids) return SND_Fail;
  *capacity = n;
  for (uint32_t i = 0; i < n; ++i) (*ids)[(*count)++] = c.U32();
  return SND_Success;
}

// Takes 12 bytes in this order. The fade length stays in milliseconds while the offset is
// converted to samples.
void ReadFade(SndBankCursor& c, SndMusicFade* f) {
  f->ms = int32_t(c.U32());
  f->curve = int32_t(c.U32());
  f->offset = OffsetSamples(int32_t(c.U32()));
}

}  // namespace

SNDRESULT SndMusicTransitionNodeReadRules(CSndMusicTransitionNode* n, SndBankCursor& c) {
  SNDRESULT r = SndMusicNodeReadCommon(n, c);
  if (r != SND_Success) return r;
  // Any earlier rules go before the new ones are read, so reading a body again replaces them
  // instead of adding to them.
  n->FreeRules();
  const uint32_t count = c.U32();
  // A rule takes at least 59 bytes.
  if (c.overrun || !c.Reserve(count, 59)) return kShortBody;
  if (!count) return SND_Success;
  n->rules = static_cast<SndMusicTransitionRule*>(Alloc(sizeof(SndMusicTransitionRule) * count));
  if (!n->rules) return SND_Fail;
  n->ruleCapacity = count;
  for (uint32_t i = 0; i < count; ++i) {
    // The rule is counted and zeroed before its fields are read. On an early return the node
    // therefore owns the half-read rule, and FreeRules finds either valid or null pointers in it.
    SndMusicTransitionRule& rule = n->rules[n->ruleCount++];
    rule = {};
    r = ReadIDs(c, &rule.sourceIDs, &rule.sourceCount, &rule.sourceCapacity);
    if (r == SND_Success) r = ReadIDs(c, &rule.destinationIDs, &rule.destinationCount, &rule.destinationCapacity);
    if (r != SND_Success) return r;
    SndMusicFade out;
    ReadFade(c, &out);
    rule.source.fadeOutMs = out.ms;
    rule.source.fadeOutCurve = out.curve;
    rule.source.fadeOutOffset = out.offset;
    const uint32_t sync = c.U32();
    rule.source.cueFilter = c.U32();
    const uint8_t postExit = c.U8();
    // The sync type keeps the low five bits and the post-exit flag goes into bit 5: sync type 3
    // with the post-exit set gives 0x23.
    rule.source.flags = uint8_t((sync & 0x1F) | (postExit ? SND_SOURCE_PLAY_POST_EXIT : 0));
    SndMusicFade in;
    ReadFade(c, &in);
    rule.destination.fadeInMs = in.ms;
    rule.destination.fadeInCurve = in.curve;
    rule.destination.fadeInOffset = in.offset;
    rule.destination.cueFilter = c.U32();
    rule.destination.jumpToItem = c.U32();
    const uint16_t entry = c.U16();
    const uint8_t preEntry = c.U8();
    const uint8_t matchCue = c.U8();
    // Only the low three bits of the entry value are kept; the two bytes after it become flags in
    // the same byte.
    rule.destination.flags = uint8_t((entry & 7) | (preEntry ? SND_DEST_PLAY_PRE_ENTRY : 0) |
                                     (matchCue ? SND_DEST_MATCH_SOURCE_CUE : 0));
    const uint8_t hasSegment = c.U8();
    // One check covers the fixed fields read above. It has to come before hasSegment is trusted to
    // decide whether more data follows.
    if (c.overrun) return kShortBody;
    if (!hasSegment) continue;
    // The segment part has a fixed size: 4 bytes of ID, two fades of 12 and two flag bytes make
    // 30. Checking it up front means the reads below need no check of their own.
    if (!c.Has(30)) return kShortBody;
    auto* t = static_cast<SndMusicTransitionSegment*>(Alloc(sizeof(SndMusicTransitionSegment)));
    if (!t) return SND_Fail;
    // Attached to the rule before it is filled, so that from here on FreeRules releases it.
    rule.segment = t;
    t->segmentID = c.U32();
    ReadFade(c, &t->fadeIn);
    ReadFade(c, &t->fadeOut);
    const uint8_t tPre = c.U8();
    const uint8_t tPost = c.U8();
    t->flags = uint8_t((tPre ? 1 : 0) | (tPost ? 2 : 0));
  }
  return SND_Success;
}

// --- playlist tree --------------------------------------------------------------------

CSndPlaylistGroup::~CSndPlaylistGroup() { Clear(); }

void CSndPlaylistGroup::Clear() {
  // Depth first without recursion: descend into the last child while it
  // is a group with children; destroy what has none left.
  CSndPlaylistGroup* g = this;
  while (g) {
    if (g->childCount) {
      CSndPlaylistItem* last = g->children[g->childCount - 1];
      // IsLeaf is asked before the cast, as a leaf has no child count.
      if (!last->IsLeaf() && static_cast<CSndPlaylistGroup*>(last)->childCount) {
        g = static_cast<CSndPlaylistGroup*>(last);
        continue;
      }
      // The last child is a leaf or a group without children here, so its destructor does not go
      // any deeper. The count drops first, so the array never counts a destroyed item.
      --g->childCount;
      SndDelete(Pool(), last);
      continue;
    }
    sndhier::FreeArray(g->children);
    g->children = nullptr;
    g->childCapacity = 0;
    if (g->stepState) g->stepState->Destroy();
    g->stepState = nullptr;
    // The climb relies on correct parent links. It stops at the group Clear was called on, which
    // may itself have a parent. Back in the parent, the emptied group is the last child and is
    // then destroyed.
    g = g == this ? nullptr : g->parent;
  }
}

// Takes ownership only on success; on false the caller still has to destroy the child. The child's
// parent link is left to the caller.
bool CSndPlaylistGroup::Append(CSndPlaylistItem* child) {
  if (childCount == childCapacity && !sndhier::Grow(children, childCapacity, 16)) return false;
  children[childCount++] = child;
  return true;
}

CSndMusicPlaylistNode::~CSndMusicPlaylistNode() { root.Clear(); }

CSndMusicPlaylistNode* SndMusicPlaylistCreate(SndUniqueID id) {
  auto* n = SndNew<CSndMusicPlaylistNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

namespace {

constexpr uint32_t kPlaylistItemSize = 30;
// Selection states count children in 16 bits (signed for sequences).
constexpr uint32_t kMaxPlaylistChildren = 0x7FFF;

// One playlist item as stored. A nonzero segmentID makes it a leaf, otherwise it is a group whose
// childCount children follow it.
struct RawItem {
  uint32_t segmentID, itemID, childCount, mode;
  uint16_t loopCount;
  int16_t loopMin, loopMax;
  uint32_t weight;
  uint16_t avoidRepeat;
  uint8_t shuffle;
};

RawItem ReadRawItem(SndBankCursor& c) {
  RawItem r;
  r.segmentID = c.U32();
  r.itemID = c.U32();
  r.childCount = c.U32();
  r.mode = c.U32();
  r.loopCount = c.U16();
  r.loopMin = int16_t(c.U16());
  r.loopMax = int16_t(c.U16());
  r.weight = c.U32();
  r.avoidRepeat = c.U16();
  // This byte is read and dropped to keep the cursor in step; without it, shuffle would be taken
  // from the wrong byte.
  c.U8();
  r.shuffle = c.U8();
  return r;
}

void CopyCommon(CSndPlaylistItem* item, const RawItem& r) {
  item->itemID = r.itemID;
  item->loopCount = int16_t(r.loopCount);
  item->loopMin = r.loopMin;
  item->loopMax = r.loopMax;
  item->weight = r.weight;
}

void CopyGroup(CSndPlaylistGroup* g, const RawItem& r) {
  CopyCommon(g, r);
  g->avoidRepeat = r.avoidRepeat;
  g->mode = r.mode;
  g->shuffle = r.shuffle ? 1 : 0;
  // Not taken from the item: BuildTree sets it once a child with a weight other than the default
  // is added.
  g->weighted = 0;
}

// Builds the children of the root from the items after it, depth first
// with an explicit stack of {group, children still to read}.
SNDRESULT BuildTree(CSndPlaylistGroup* root, uint32_t rootChildren, SndBankCursor& c, uint32_t itemsLeft) {
  struct Level {
    CSndPlaylistGroup* group;
    uint32_t left;
  };
  // Each pushed group uses up one item and the root takes the extra slot, so the stack can never
  // overflow and references into it stay valid.
  auto* stack = static_cast<Level*>(Alloc(sizeof(Level) * (size_t(itemsLeft) + 1)));
  if (!stack) return SND_Fail;
  uint32_t depth = 0;
  stack[depth++] = {root, rootChildren};
  SNDRESULT result = SND_Success;
  while (depth) {
    Level& top = stack[depth - 1];
    // A finished level is popped only here, so a group that was pushed as the last child of its
    // parent is still read in full before the parent is popped. For a root with 2 children and the
    // items G (1 child), A, B, the leaf A goes into G, G is popped, and B goes into the root.
    if (!top.left) {
      --depth;
      continue;
    }
    // A child count beyond the items that follow.
    if (!itemsLeft) {
      result = SND_Fail;
      break;
    }
    --itemsLeft;
    --top.left;
    const RawItem r = ReadRawItem(c);
    // The child count of a leaf is ignored, so only groups are held to the limit.
    if (!r.segmentID && r.childCount > kMaxPlaylistChildren) {
      result = SND_Fail;
      break;
    }
    CSndPlaylistGroup* g = top.group;
    CSndPlaylistItem* item;
    if (r.segmentID) {
      auto* leaf = SndNew<CSndPlaylistLeaf>(Pool());
      if (!leaf) {
        result = SND_Fail;
        break;
      }
      CopyCommon(leaf, r);
      leaf->segmentID = r.segmentID;
      item = leaf;
    } else {
      auto* group = SndNew<CSndPlaylistGroup>(Pool());
      if (!group) {
        result = SND_Fail;
        break;
      }
      CopyGroup(group, r);
      item = group;
    }
    item->parent = g;
    if (!g->Append(item)) {
      // The item is not in the tree yet and would leak. Items appended before it stay in the tree
      // after a failure and are freed with the root.
      SndDelete(Pool(), item);
      result = SND_Fail;
      break;
    }
    if (r.weight != SND_PLAYLIST_DEFAULT_WEIGHT) g->weighted = 1;
    if (r.segmentID) {
      // Marks the groups above a leaf up to the root. It can stop at the first one already marked,
      // because marking always runs to the top and so its ancestors are marked too.
      for (CSndPlaylistGroup* a = g; a && !a->containsSegment; a = a->parent) a->containsSegment = 1;
    } else if (r.childCount) {
      stack[depth++] = {static_cast<CSndPlaylistGroup*>(item), r.childCount};
    }
  }
  sndhier::FreeArray(stack);
  return result;
}

}  // namespace

SNDRESULT SndMusicPlaylistReadBody(CSndMusicPlaylistNode* n, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body, size);
  SNDRESULT r = SndMusicTransitionNodeReadRules(n, c);
  if (r != SND_Success) return r;
  const uint32_t count = c.U32();
  if (c.overrun || !c.Reserve(count, kPlaylistItemSize)) return kShortBody;
  if (!count) return SND_Success;
  // Append adds behind existing children, so the old tree has to go before the new one is built.
  n->root.Clear();
  // The first item describes the root itself and is always treated as a group; its segmentID is
  // not looked at.
  const RawItem top = ReadRawItem(c);
  CopyGroup(&n->root, top);
  n->root.parent = nullptr;
  n->root.containsSegment = 0;
  if (!top.childCount) return SND_Success;
  if (top.childCount > kMaxPlaylistChildren) return SND_Fail;
  // The root has used one of the items. Items left over once the child counts are met are not
  // read.
  return BuildTree(&n->root, top.childCount, c, count - 1);
}

// --- switch container ------------------------------------------------------------------

CSndMusicSwitchNode::CSndMusicSwitchNode(SndUniqueID id) : CSndMusicTransitionNode(id) {
  SndDecisionTreeInit(&tree);
}

CSndMusicSwitchNode::~CSndMusicSwitchNode() {
  // The subscription refers to this node and is looked up by the first argument, so it has to end
  // before the argument arrays are freed.
  if (preparedCount && g_snd.states && argumentCount)
    g_snd.states->UnsubscribePreparer(this, argumentGroups[0], argumentTypes[0]);
  sndhier::FreeArray(argumentGroups);
  sndhier::FreeArray(argumentTypes);
  SndDecisionTreeFree(&tree);
}

CSndMusicSwitchNode* SndMusicSwitchCreate(SndUniqueID id) {
  auto* n = SndNew<CSndMusicSwitchNode>(Pool(), id);
  if (n) SndNodeRegisterInIndex(n);
  return n;
}

SNDRESULT SndMusicSwitchReadBody(CSndMusicSwitchNode* n, const uint8_t* body, uint32_t size) {
  SndBankCursor c(body, size);
  SNDRESULT r = SndMusicTransitionNodeReadRules(n, c);
  if (r != SND_Success) return r;
  n->continuePlaying = c.U8() ? 1 : 0;
  const uint32_t count = c.U32();
  // Each argument takes 5 bytes, a 4-byte group and a 1-byte type. They are stored as two arrays,
  // all groups first: with 2 arguments, 8 bytes of groups and then 2 bytes of types.
  if (c.overrun || !c.Reserve(count, 5)) return kShortBody;
  sndhier::FreeArray(n->argumentGroups);
  sndhier::FreeArray(n->argumentTypes);
  n->argumentGroups = nullptr;
  n->argumentTypes = nullptr;
  n->argumentCount = 0;
  if (count) {
    n->argumentGroups = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * count));
    n->argumentTypes = static_cast<uint8_t*>(Alloc(count));
    if (!n->argumentGroups || !n->argumentTypes) return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) n->argumentGroups[i] = c.U32();
    for (uint32_t i = 0; i < count; ++i) n->argumentTypes[i] = c.U8();
    // Set only once both arrays are filled. After a failed allocation the count stays 0, so
    // nothing indexes a missing array.
    n->argumentCount = count;
  }
  const uint32_t treeSize = c.U32();
  // The mode byte sits between the size of the tree and its data, so it must be read before Bytes
  // is called.
  n->tree.mode = c.U8();
  const uint8_t* data = c.overrun ? nullptr : c.Bytes(treeSize);
  if (!data) return kShortBody;
  return SndDecisionTreeSetData(&n->tree, data, treeSize, count);
}

SNDRESULT CSndMusicSwitchNode::SetFloatProperty(uint8_t id, float value, float rangeMin, float rangeMax) {
  // The tree keeps its own copy of the mode for Resolve; the base class still gets the property as
  // well.
  if (id == kTreeModeProperty) tree.mode = uint8_t(SndFloatToI32(value));
  return CSndMusicTransitionNode::SetFloatProperty(id, value, rangeMin, rangeMax);
}

SNDRESULT CSndMusicSwitchNode::SetIntProperty(uint8_t id, int32_t value, int32_t rangeMin, int32_t rangeMax) {
  if (id == kTreeModeProperty) tree.mode = uint8_t(value);
  return CSndMusicTransitionNode::SetIntProperty(id, value, rangeMin, rangeMax);
}

void CSndMusicSwitchNode::CollectSources(SndSourceCollector& c) {
  uint32_t values[16];
  // The values are gathered in a fixed array on the stack, so a container with more arguments than
  // it holds collects no sources.
  if (argumentCount > 16) return;
  SndRTPCKey key;
  key.gameObj = c.gameObj;
  for (uint32_t i = 0; i < argumentCount; ++i) {
    // Each group is reported before a child is resolved, so the collector learns of it even if the
    // current values lead nowhere.
    SndSourceCollectorAddGroup(&c, argumentTypes[i], argumentGroups[i]);
    // A changedGroup of 0 means that no change is being looked at. Otherwise the new value
    // replaces the current one, which gives the child the change would lead to.
    if (c.changedGroup && c.changedGroup == argumentGroups[i]) {
      values[i] = c.newValue;
    } else if (argumentTypes[i] == SND_GROUP_STATE) {
      values[i] = g_snd.states ? g_snd.states->GetCurrent(argumentGroups[i]) : 0;
    } else {
      values[i] = g_snd.switches ? g_snd.switches->GetSwitch(argumentGroups[i], key) : 0;
    }
  }
  const SndUniqueID id = Resolve(values);
  if (!id) return;
  if (CSndHierarchyNode* child = sndhier::FindNode<CSndHierarchyNode>(id, false)) {
    child->CollectSources(c);
    // Gives back the reference taken by FindNode, once the child and what lies below it have been
    // collected.
    child->Release();
  }
}

// A tree of depth 1 depends on one argument, so each prepared value maps straight to a child.
// Deeper trees use the ordinary preparation of the base class.
bool CSndMusicSwitchNode::UsesGameSyncPreparation() const {
  return g_snd.settings.bEnableGameSyncPreparation && tree.depth == 1;
}

SNDRESULT CSndMusicSwitchNode::PrepareChildren(bool prepare) {
  SndDecisionMap map = {};
  SNDRESULT r = SndDecisionTreeCollectSingleLevel(&tree, &map);
  if (r != SND_Success) {
    SndDecisionMapFree(&map);
    // A result of 0 is not treated as an error: there are no entries to work on and the caller
    // carries on.
    return r == 0 ? SND_Success : r;
  }
  const uint32_t group = argumentCount ? argumentGroups[0] : 0;
  const uint32_t type = argumentCount ? argumentTypes[0] : 0;
  // Key 0 is the default path and counts as reached whatever is prepared. Other keys ask
  // g_snd.states, so callers must make sure it is not null.
  auto reached = [&](uint32_t key) { return key == 0 || g_snd.states->IsPrepared(type, group, key); };
  r = SND_Success;
  for (uint32_t i = 0; i < map.count; ++i) {
    if (!reached(map.entries[i].key)) continue;
    if (!prepare) {
      SndUnprepareNodeByID(map.entries[i].node);
      continue;
    }
    r = SndPrepareNodeByID(map.entries[i].node);
    if (r == SND_Success) continue;
    // Releases the reached children before the failing one and skips entries that were never
    // prepared. The error stays in r and is returned after the map is freed.
    while (i-- > 0)
      if (reached(map.entries[i].key)) SndUnprepareNodeByID(map.entries[i].node);
    break;
  }
  SndDecisionMapFree(&map);
  return r;
}

SNDRESULT CSndMusicSwitchNode::PrepareMedia() {
  if (!UsesGameSyncPreparation()) return CSndMusicTransitionNode::PrepareMedia();
  // Later calls only count; the media is prepared by the first one, and each call needs its own
  // UnprepareMedia.
  if (preparedCount) {
    ++preparedCount;
    return SND_Success;
  }
  SNDRESULT r = PrepareOwnMedia();
  if (r != SND_Success) return r;
  if (!g_snd.states) {
    UnprepareOwnMedia();
    return SND_InsufficientMemory;
  }
  r = PrepareChildren(true);
  if (r != SND_Success) {
    UnprepareOwnMedia();
    return r;
  }
  // Set before subscribing for two reasons: PrepareSwitchChild ignores values while the count is
  // 0, and UnprepareMedia below needs a count of 1 to undo everything.
  preparedCount = 1;
  r = g_snd.states->SubscribePreparer(this, argumentCount ? argumentGroups[0] : 0,
                                      argumentCount ? argumentTypes[0] : 0);
  if (r != SND_Success) UnprepareMedia();
  return r;
}

void CSndMusicSwitchNode::UnprepareMedia() {
  if (!UsesGameSyncPreparation()) {
    CSndMusicTransitionNode::UnprepareMedia();
    return;
  }
  // An unmatched call does nothing, and only the call that brings the count to 0 goes on: from 2
  // it drops to 1 and returns, from 1 it releases.
  if (!preparedCount || --preparedCount) return;
  if (g_snd.states) {
    // The reached children are worked out afresh from the values prepared now. This matches what
    // is held because PrepareSwitchChild has followed the changes since PrepareMedia.
    PrepareChildren(false);
    g_snd.states->UnsubscribePreparer(this, argumentCount ? argumentGroups[0] : 0,
                                      argumentCount ? argumentTypes[0] : 0);
  }
  UnprepareOwnMedia();
}

SNDRESULT CSndMusicSwitchNode::PrepareSwitchChild(uint32_t switchValue, bool prepare) {
  // While the container is not prepared, a changed value needs no action: PrepareMedia will look
  // at the prepared values itself.
  if (!preparedCount || tree.depth != 1) return SND_Success;
  const SndUniqueID child = SndDecisionTreeLookupSingleLevel(&tree, switchValue);
  // A value that leads to no child is not an error.
  if (!child) return SND_Success;
  if (prepare) return SndPrepareNodeByID(child);
  SndUnprepareNodeByID(child);
  return SND_Success;
}
