// Continuous chains: the list of levels a continuous play runs through, the
// forks that multi-play containers make of it, and the continuation of a
// chain when one item ends.
#include <math.h>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/hierarchy/SndHierarchyUtil.h"

namespace {

using namespace sndhier;

void ClearItem(SndContinuousItem& item) {
  if (item.selection) item.selection->Destroy();
  if (item.parent) SndContinuousChainRelease(item.parent);
  if (item.node) item.node->Release();
  item = {};
}

// Index of a chain in a node's sorted array, or where it would go.
uint32_t ChainSlot(const CSndMultiPlayNode* n, const CSndContinuousChain* c, bool* found) {
  uint32_t lo = 0, hi = n->chainCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (n->chains[mid].chain == c) {
      *found = true;
      return mid;
    }
    if (n->chains[mid].chain < c) lo = mid + 1;
    else hi = mid;
  }
  *found = false;
  return lo;
}

// One more use of a chain by the node (a new entry takes its own reference).
SNDRESULT CountUse(CSndMultiPlayNode* n, CSndContinuousChain* c) {
  bool found;
  uint32_t i = ChainSlot(n, c, &found);
  if (!found) {
    if (n->chainCount == n->chainCapacity && !Grow(n->chains, n->chainCapacity, 1)) return SND_Fail;
    memmove(n->chains + i + 1, n->chains + i, (n->chainCount - i) * sizeof *n->chains);
    n->chains[i] = {c, 0};
    ++n->chainCount;
    SndContinuousChainAddRef(c);
  }
  ++n->chains[i].uses;
  return SND_Success;
}

// One more than the deepest path level below `below` that a continuous
// container chose, 0 when none did.
uint32_t ContinuousDepth(uint32_t mask, uint32_t below) {
  for (uint32_t i = below > 32 ? 32 : below; i-- > 0;)
    if ((mask >> i) & 1) return i + 1;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Chains and contexts

CSndContinuousChain* SndContinuousChainCreate() { return SndNew<CSndContinuousChain>(Pool()); }

void SndContinuousChainAddRef(CSndContinuousChain* c) { ++c->refCount; }

void SndContinuousChainRelease(CSndContinuousChain* c) {
  if (--c->refCount > 0) return;
  // The forks that still lead out of this chain give their use back.
  for (uint32_t i = 0; i < c->count; ++i)
    if (c->items[i].fork && c->items[i].parent)
      SndMultiPlayReleaseChainUse(static_cast<CSndMultiPlayNode*>(c->items[i].node), c->items[i].parent);
  for (uint32_t i = 0; i < c->count; ++i) ClearItem(c->items[i]);
  FreeArray(c->items);
  if (c->dynamic) c->dynamic->Release();
  SndDelete(Pool(), c);
}

SNDRESULT SndContinuousChainPush(CSndContinuousChain* c, const SndContinuousItem& item) {
  if (c->count == c->capacity && !Grow(c->items, c->capacity, 2)) return SND_Fail;
  c->items[c->count++] = item;
  return SND_Success;
}

void SndContinuousChainPop(CSndContinuousChain* c) {
  if (c->count) ClearItem(c->items[--c->count]);
}

void SndContinuousContextCopy(SndContinuousContext* dst, const SndContinuousContext* src) {
  *dst = *src;
  dst->chain = nullptr;
}

void SndContinuousContextDestroy(SndContinuousContext* ctx) {
  if (ctx->chain) SndContinuousChainRelease(ctx->chain);
  ctx->chain = nullptr;
}

// ---------------------------------------------------------------------------
// Multi-play nodes

CSndMultiPlayNode::~CSndMultiPlayNode() {
  for (uint32_t i = 0; i < chainCount; ++i) SndContinuousChainRelease(chains[i].chain);
  FreeArray(chains);
}

SNDRESULT SndMultiPlayUseChain(CSndContinuousChain** out, const SndPlayRequest& req, CSndMultiPlayNode* node) {
  *out = nullptr;
  if (!req.playKind || !req.chainContext || !req.chainContext->chain) return SND_Success;
  CSndContinuousChain* c = req.chainContext->chain;
  if (CountUse(node, c) != SND_Success) return SND_Fail;
  SndContinuousChainAddRef(c);
  *out = c;
  return SND_Success;
}

void SndMultiPlayReleaseChain(CSndMultiPlayNode* node, CSndContinuousChain* chain, CSndContinuousChain** out) {
  bool found;
  uint32_t i = ChainSlot(node, chain, &found);
  if (!found) return;
  if (node->chains[i].uses >= 2) {
    --node->chains[i].uses;
    return;
  }
  if (out && !node->KeepsChainsOnRelease()) {
    SndContinuousChainAddRef(chain);
    if (*out) SndContinuousChainRelease(*out);
    *out = chain;
  }
  memmove(node->chains + i, node->chains + i + 1, (node->chainCount - i - 1) * sizeof *node->chains);
  --node->chainCount;
  SndContinuousChainRelease(chain);
}

void SndMultiPlayReleaseChainUse(CSndMultiPlayNode* node, CSndContinuousChain* chain) {
  SndMultiPlayReleaseChain(node, chain, nullptr);
}

SNDRESULT SndMultiPlayForkChain(CSndMultiPlayNode* node, SndContinuousContext* childContext,
                                const SndPlayRequest& req, CSndContinuousChain* parentHandle) {
  auto fail = [childContext]() {
    SndContinuousContextDestroy(childContext);
    return SND_InsufficientMemory;
  };
  const CSndContinuousChain* from = req.chainContext ? req.chainContext->chain : nullptr;
  if (!from) {
    SndReportEngineError(
        "Playback failed, known issue WG-15729. Multiple simultaneous playback in multiple continuous mode currently "
        "unsupported.");
    return fail();
  }
  if (!childContext->chain && !(childContext->chain = SndContinuousChainCreate())) return fail();
  SndContinuousItem item = {};
  item.fork = true;
  item.loop = from->count ? from->items[0].loop : SndChainLoop{1, 0};
  if (CountUse(node, parentHandle) != SND_Success) return fail();
  item.node = node;
  node->AddRef();
  item.parent = parentHandle;
  SndContinuousChainAddRef(parentHandle);
  if (SndContinuousChainPush(childContext->chain, item) != SND_Success) {
    ClearItem(item);
    SndMultiPlayReleaseChainUse(node, parentHandle);
    return fail();
  }
  return SND_Success;
}

SNDRESULT SndMultiPlayContinueChain(CSndMultiPlayNode* node, SndPlayRequest& req) {
  if (!req.chainContext || !req.chainContext->chain) return SND_Fail;
  CSndContinuousChain* handed = nullptr;
  SndMultiPlayReleaseChain(node, req.chainContext->chain, &handed);
  if (!handed) return SND_Fail;
  SndContinuousContext ctx;
  SndContinuousContextCopy(&ctx, req.chainContext);
  ctx.chain = handed;
  SndPlayRequest next = req;
  next.chainContext = &ctx;
  SNDRESULT r = node->PlayNextInChain(next);
  SndContinuousContextDestroy(&ctx);
  return r == SND_PartialSuccess ? SND_Success : r;
}

// ---------------------------------------------------------------------------
// Continuation of a chain

uint32_t SndContinuousChainAdvance(CSndContinuousChain** chainSlot, CSndRegisteredObj* o, uint32_t mask,
                                   uint32_t* depth, int16_t* path, bool fromStart, SndUniqueID* next,
                                   CSndSoundTreeNode** container) {
  *next = 0;
  *container = nullptr;
  for (;;) {
    CSndContinuousChain* chain = *chainSlot;
    if (!chain || !chain->count) return 0;
    SndContinuousItem& item = chain->items[chain->count - 1];
    if (item.fork) {
      auto* multi = static_cast<CSndMultiPlayNode*>(item.node);
      // At the start of a voice a fork waits for the voice's end, unless its
      // container launches at a rate.
      if (fromStart && multi->ChainTransitionMode() != 5) return 2;
      // The fork's branch is done: its use of the chain it came from goes,
      // and on the last use that chain becomes the voice's again and goes on
      // from its own last item. The item gives its use back here, not again
      // when its chain dies (which the hand-over may cause while the node
      // is still in use).
      CSndContinuousChain* parent = item.parent;
      multi->AddRef();
      SndContinuousChainAddRef(parent);
      item.fork = false;
      CSndContinuousChain* before = *chainSlot;
      SndMultiPlayReleaseChain(multi, parent, chainSlot);
      SndContinuousChainRelease(parent);
      multi->Release();
      // Another branch still runs: this one's chain ends here.
      if (*chainSlot == before) SndContinuousChainPop(before);
      continue;
    }
    uint16_t index = 0;
    SndUniqueID id = item.node->SelectNextInChain(o, item, &index);
    if (!id) {
      *depth = *depth ? ContinuousDepth(mask, *depth - 1) : 0;
      SndContinuousChainPop(chain);
      continue;
    }
    if (*depth) path[*depth - 1] = int16_t(index);
    *next = id;
    *container = item.node;
    return 1;
  }
}

uint32_t SndContinuousDepth(uint32_t mask) { return ContinuousDepth(mask, 32); }

SNDRESULT CSndSoundTreeNode::PlayNextInChain(SndPlayRequest& req) {
  SndContinuousContext* ctx = req.chainContext;
  if (!ctx || !ctx->chain) return SND_Fail;
  uint32_t depth = ContinuousDepth(req.continuousMask, 32);
  SndUniqueID next = 0;
  CSndSoundTreeNode* container = nullptr;
  SNDRESULT result;
  if (!SndContinuousChainAdvance(&ctx->chain, req.gameObj, req.continuousMask, &depth, req.path, false, &next,
                                 &container)) {
    result = ctx->chain ? SND_Fail : SND_PartialSuccess;
  } else {
    req.pathDepth = depth;
    uint32_t samples = 10 * SndEngineSamplesPerFrame();
    uint32_t mode = container->ChainTransitionMode();
    if (mode == 3 || mode == 5) {
      uint32_t transition = SndMsToSamples(container->ChainTransitionMs(req.gameObj));
      if (transition > samples) samples = transition;
    }
    result = SndScheduleContinuationPlay(next, req, samples, false);
  }
  if (result != SND_Success && result != SND_PartialSuccess) SndContinuousContextDestroy(ctx);
  return result;
}
