// The lower engine's frame and its voice/bus graph: voices created from play
// commands (or waiting for their source), connected to the mix buses of the
// devices their game object is heard through, pulled once per frame through
// their chain and mixed; buses processed from the leaves to the root and
// handed to their devices.
#include <new>
#include <string.h>

#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndGrowArray.h"
#include "sound/core/SndLowerEngineSeam.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPositionStore.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "sound/hierarchy/SndBus.h"
#include "sound/hierarchy/SndListener.h"
#include "sound/hierarchy/SndPanning.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndMixBus.h"
#include "sound/lower/SndOutputDevices.h"
#include "sound/lower/SndSourceNode.h"
#include "sound/lower/SndVoiceContext.h"

namespace {

struct VoiceList {
  CSndVoiceContext* head;
  CSndVoiceContext* tail;
  uint32_t count;

  void Append(CSndVoiceContext* v) {
    v->next = nullptr;
    if (tail) tail->next = v;
    else head = v;
    tail = v;
    ++count;
  }
  void InsertBefore(CSndVoiceContext* prev, CSndVoiceContext* v) {  // prev null: at the head
    v->next = prev ? prev->next : head;
    if (prev) prev->next = v;
    else head = v;
    if (!v->next) tail = v;
    ++count;
  }
  void Unlink(CSndVoiceContext* prev, CSndVoiceContext* v) {
    if (prev) prev->next = v->next;
    else head = v->next;
    if (tail == v) tail = prev;
    v->next = nullptr;
    --count;
  }
  bool Remove(CSndVoiceContext* v) {
    CSndVoiceContext* prev = nullptr;
    for (CSndVoiceContext* x = head; x; prev = x, x = x->next)
      if (x == v) {
        Unlink(prev, v);
        return true;
      }
    return false;
  }
  CSndVoiceContext* Find(const CSndPBI* pbi, bool alsoNextSource) const {
    for (CSndVoiceContext* v = head; v; v = v->next) {
      if (v->Instance() == pbi) return v;
      if (alsoNextSource && v->NextSource() && v->NextInstance() && v->NextInstance()->pPBI == pbi) return v;
    }
    return nullptr;
  }
};

constexpr uint32_t kDeviceRootBusID = 0xFFFFFFFFu;

struct LowerEngine {
  VoiceList voices;
  VoiceList pending;
  CSndMixBus** buses;  // parents before children
  uint32_t busCount, busCapacity;
  SndChannelConfig mainConfig;
  uint32_t lastStarvationFrame;
  bool starvationSeen;
};
LowerEngine g_le = {};
SndVoiceCommandList g_commands;
// Never destroyed: a process may exit with the engine still running (the
// game's shared bridge is never terminated), and the engine thread can be
// starting or stopping the timer thread while static destructors run.
alignas(CSndDeviceTimer) unsigned char g_timerStorage[sizeof(CSndDeviceTimer)];
CSndDeviceTimer& g_timer = *new (g_timerStorage) CSndDeviceTimer(SndLowerEngine());

uint32_t FrameSize() { return SndEngineSamplesPerFrame(); }
SndPoolId Pool() { return SND::LowerEnginePoolId(); }

bool StoppedAtOnce(const CSndPBI* pbi) { return pbi && pbi->stoppedAtOnce && pbi->stopOffset == -1; }

void FreeVoice(CSndVoiceContext* v) { SndDelete(Pool(), v); }

// --- buses -------------------------------------------------------------------------------

bool AppendBus(CSndMixBus* b) {
  if (!SndGrowArray(g_le.buses, g_le.busCount, g_le.busCapacity, 8, Pool())) return false;
  g_le.buses[g_le.busCount++] = b;
  return true;
}

// Disconnected from its parent and destroyed.
void RemoveBusAt(uint32_t i) {
  CSndMixBus* b = g_le.buses[i];
  if (CSndMixBus* parent = b->Parent()) parent->DisconnectChild(b);
  // A child that outlives it (engine term) forgets it.
  for (uint32_t j = 0; j < g_le.busCount; ++j)
    if (g_le.buses[j]->Parent() == b) g_le.buses[j]->SetParent(nullptr, g_le.buses[j]->ParentConfig());
  CSndMixBus::Destroy(b);
  memmove(g_le.buses + i, g_le.buses + i + 1, (g_le.busCount - i - 1) * sizeof(CSndMixBus*));
  --g_le.busCount;
}

CSndMixBus* FindBus(uint32_t id, uint32_t type, uint32_t key) {
  for (uint32_t i = 0; i < g_le.busCount; ++i) {
    CSndMixBus* b = g_le.buses[i];
    if (b->BusID() == id && b->DeviceType() == type && b->DeviceKey() == key && b->State() != SND_MIXBUS_RETIRED)
      return b;
  }
  return nullptr;
}

// The nearest bus at or above `bus` that mixes on its own.
CSndBusNode* MixingBusFrom(CSndBusNode* bus) {
  for (; bus; bus = bus->parentBus)
    if (bus->IsMixingBus()) return bus;
  return nullptr;
}

SndChannelConfig DeviceConfig(uint32_t type, uint32_t key) {
  CSndOutputDevice* d = SndFindOutputDevice(type, key);
  return d && d->channelConfig ? d->channelConfig : SND_CHANNEL_CONFIG_STEREO;
}

// A bus node's mix bus on a device (node null: the device's root bus), a
// child of `parent`; appended to the array. Null on failure.
CSndMixBus* MakeBus(CSndBusNode* node, uint32_t type, uint32_t key, CSndMixBus* parent) {
  const SndBusContextOps& ops = SndBusCtx();
  const SndChannelConfig own = node ? ops.getChannelConfig(node) : 0;
  const SndChannelConfig config = SndChannelCount(own) ? own : parent ? parent->ChannelConfig() : DeviceConfig(type, key);
  const SndChannelConfig parentConfig = parent ? parent->ChannelConfig() : DeviceConfig(type, key);
  CSndMixBus* b = CSndMixBus::Create(node && ops.isMetered(node));
  if (!b) return nullptr;
  if (b->Init(nullptr, config, parentConfig, SndEngineSampleRate(), node, type, key, parent) != SND_Success ||
      !AppendBus(b)) {
    CSndMixBus::Destroy(b);
    return nullptr;
  }
  if (!node) b->SetBusID(kDeviceRootBusID);
  if (parent) parent->ConnectChild(b);
  return b;
}

CSndMixBus* MixBus(CSndBusNode* node, uint32_t type, uint32_t key) {
  if (CSndMixBus* b = FindBus(node->ID(), type, key)) return b;
  CSndMixBus* parent = nullptr;
  if (CSndBusNode* parentNode = SndBusCtx().getParentMixingBus(node)) {
    parent = MixBus(parentNode, type, key);
    if (!parent) return nullptr;
  } else if (type == SND_MAIN_DEVICE_TYPE) {
    parent = FindBus(kDeviceRootBusID, SND_MAIN_DEVICE_TYPE, 0);
  } else if (type == 8) {
    // Heard through the main output: such devices have no sink of their own.
    parent = CSndLowerEngine::GetDeviceRootBus();
    if (!parent) return nullptr;
  }
  return MakeBus(node, type, key, parent);
}

// --- voices ------------------------------------------------------------------------------

bool ConnectedTo(CSndVoiceContext* v, uint32_t type, uint32_t key) {
  for (CSndVoiceConnection* c = v->Connections(); c; c = c->next)
    if (c->deviceType == type && c->deviceKey == key) return true;
  return false;
}

// Connects the voice to every device (or only the given one) that hears one
// of the listeners of `heard` and that it is not connected to yet. False when
// a bus or a connection cannot be made. `last` receives the last bus connected.
bool ConnectVoice(CSndVoiceContext* v, uint8_t heard, const CSndOutputDevice* only, CSndMixBus** last) {
  CSndPBI* pbi = v->Instance();
  CSndBusNode* mixing = pbi ? MixingBusFrom(pbi->outputBus) : nullptr;
  for (CSndOutputDevice* d = SndGetOutputDevices(); d; d = d->pNext) {
    if (only && d != only) continue;
    if (!(d->listenerMask & heard) || ConnectedTo(v, d->type, d->id)) continue;
    const bool main = d->type == SND_MAIN_DEVICE_TYPE && d->id == 0;
    if (mixing ? ((mixing->busFlags & SND_BUS_PRIMARY_TREE) != 0) != main : !main) continue;
    CSndMixBus* bus = mixing ? MixBus(mixing, d->type, d->id) : CSndLowerEngine::GetDeviceRootBus();
    if (!bus) return false;
    if (v->AddConnection(bus, d->type, d->id, 0) != SND_Success) return false;
    *last = bus;
  }
  return true;
}

uint8_t HeardMask(const CSndVoiceContext* v) {
  const CSndPBI* pbi = v->Instance();
  return pbi && pbi->gameObj ? pbi->gameObj->listenerMask : 0;
}

// The voice's connections to one device follow the listeners it is heard
// through: dropped when the device hears none of them, made when it hears
// one. A bus that cannot be made leaves the voice unconnected there.
void FollowDevice(CSndVoiceContext* v, CSndOutputDevice* d, uint8_t heard) {
  if (!(d->listenerMask & heard)) {
    v->RemoveConnectionsTo(d->type, d->id);
    return;
  }
  CSndMixBus* last = nullptr;
  ConnectVoice(v, heard, d, &last);
}

// The voice that plays the sequence an instance continues (a non-zero
// sequence value ties instances into one sample-accurate chain) and has no
// source queued yet; null when the instance starts a voice of its own.
CSndVoiceContext* ChainHead(const CSndPBI* pbi) {
  if (!pbi->sequence) return nullptr;
  for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next) {
    const CSndPBI* playing = v->Instance();
    if (playing && playing != pbi && playing->sequence == pbi->sequence && !v->NextSource() &&
        v->State() != SND_VOICECTX_DESTROY)
      return v;
  }
  return nullptr;
}

SNDRESULT AttachVoice(CSndVoiceContext* v) {
  CSndMixBus* last = nullptr;
  if ((v->Audible() && v->BuildPipeline() != SND_Success) || !ConnectVoice(v, HeardMask(v), nullptr, &last)) {
    v->TermWithCode(1);
    FreeVoice(v);
    return SND_Fail;
  }
  // Voices feeding the same bus stay next to each other.
  CSndVoiceContext* prev = nullptr;
  CSndVoiceContext* x = g_le.voices.head;
  for (; x; prev = x, x = x->next)
    if (!x->Connections() || (last && x->Connections()->bus == last)) break;
  if (x) g_le.voices.InsertBefore(prev, v);
  else g_le.voices.Append(v);
  return SND_Success;
}

bool Produced(SNDRESULT r) { return r == SND_DataReady || r == SND_NoMoreData; }

// Answers of "data ready" without a frame that one pull takes before the
// source counts as starved for the frame.
constexpr uint32_t kEmptyAnswersBeforeStarving = 8;

// The pitch node's output, asking the source as often as it needs input.
SNDRESULT PullPitch(CSndVoiceContext* v, SndPipelineState* st, uint16_t frameSize) {
  CSndPitchNode& pitch = v->PitchNode();
  pitch.PullOutput(st);
  uint32_t emptyAnswers = 0;
  while (st->eResult == SND_DataNeeded) {
    CSndSrcNodeBase* source = v->Source();
    if (!source) return st->eResult = SND_Fail;
    st->buffer.ResetDescriptor();
    st->buffer.uMaxFrames = frameSize;
    source->GetBuffer(st);
    // A source that keeps giving nothing while saying it has data (a
    // plug-in with nothing to play) starves, as one that says so does,
    // instead of being asked for ever under the engine's lock.
    if (st->eResult == SND_DataReady && !st->buffer.uValidFrames &&
        ++emptyAnswers >= kEmptyAnswersBeforeStarving)
      st->eResult = SND_NoDataReady;
    if (st->eResult == SND_NoDataReady) {
      v->NotifyStarvation();
      return st->eResult;
    }
    if (!Produced(st->eResult)) return st->eResult;
    pitch.ProcessInput(st);
  }
  return st->eResult;
}

// The output of insert slot `slot` (below slot 0: of the pitch node).
SNDRESULT PullStage(CSndVoiceContext* v, SndPipelineState* st, int slot, uint16_t frameSize) {
  while (slot >= 0 && !v->Effect(uint32_t(slot))) --slot;
  if (slot < 0) return PullPitch(v, st, frameSize);
  CSndInsertEffectNode* e = v->Effect(uint32_t(slot));
  e->PullOutput(st);
  while (st->eResult == SND_DataNeeded) {
    const SNDRESULT below = PullStage(v, st, slot - 1, frameSize);
    if (!Produced(below)) return below;
    e->ProcessInput(st);
  }
  return st->eResult;
}

void RunVoice(CSndVoiceContext* v, SndPipelineState* st) {
  if (!Produced(CSndLowerEngine::PullVoice(v, st))) return;
  v->RecordPosition(st);
  if (!Produced(st->eResult)) return;
  // The markers of what is heard in this frame reach the game now.
  if (g_snd.playingIds) SndPlayingIdNotifyBufferMarkers(g_snd.playingIds, &st->buffer);
  // Aux connections first, then the dry ones behind the dry-path filter.
  bool dryFiltered = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (CSndVoiceConnection* c = v->Connections(); c; c = c->next) {
      if ((c->kind == 0) != (pass == 1) || !c->Mixed() || !c->matrix) continue;
      if (pass == 1 && !dryFiltered) {
        v->DryPathFilter().Execute(st);
        dryFiltered = true;
      }
      // A send's gains carry its levels: a removed send fades out.
      float g0, g1;
      v->MixGains(c, &g0, &g1);
      c->bus->MixVoice(st, c, g0, g1);
    }
  }
}

void EndOfFrame(CSndVoiceContext* v, const SndPipelineState& st) {
  if (v->State() == SND_VOICECTX_DESTROY) return;
  CSndPBI* pbi = v->Instance();
  const bool stopWanted = st.bEndOfMedia || StoppedAtOnce(pbi);
  if (st.eResult == SND_NoMoreData && !stopWanted) {
    // The media ended: a queued source of the chain takes over, else it stops.
    if (v->NextSource() && v->SwitchToNextSource() == SND_Success && v->BuildPipeline() == SND_Success) return;
    v->Stop();
    return;
  }
  if (!stopWanted && st.eResult != SND_Fail) {
    if (v->State() == SND_VOICECTX_PLAYING && pbi && pbi->paused) v->Pause();
    return;
  }
  v->Stop();
}

void PerformVoicesAndBuses(bool render) {
  const uint32_t frameSize = FrameSize();
  // Positions reported in this frame carry this frame's time.
  if (g_snd.positions && g_snd.positions->PositionCount()) g_snd.positions->RefreshTimeStamp();
  CSndLowerEngine::AdvanceFrameOffsets(frameSize);

  for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next)
    if (v->State() == SND_VOICECTX_PLAYING) v->UpdateVoiceParams();
  for (uint32_t i = 0; i < g_le.busCount; ++i) {
    CSndMixBus* b = g_le.buses[i];
    b->SetAccumulatedDb(b->Parent() ? b->Parent()->AccumulatedDb() : 0.0f);
  }
  for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next)
    if (v->State() == SND_VOICECTX_PLAYING) v->ComputeConnectionGains();
  for (uint32_t i = g_le.busCount; i-- > 0;)
    if (g_le.buses[i]->IsMetered()) g_le.buses[i]->UpdateMeterDrivenValue();

  CSndVoiceContext* prev = nullptr;
  for (CSndVoiceContext* v = g_le.voices.head; v;) {
    CSndVoiceContext* next = v->next;
    SndPipelineState st;
    st.buffer.uMaxFrames = uint16_t(frameSize);
    st.pVoice = v;
    if (v->State() == SND_VOICECTX_PLAYING && v->PrepareFrame(&st) && render) {
      RunVoice(v, &st);
      if (st.eResult == SND_NoDataReady) {
        v->MarkLevelNotComputed();
      } else {
        v->ReleasePipelineBuffers();
      }
    }
    EndOfFrame(v, st);
    if (v->State() == SND_VOICECTX_DESTROY) {
      g_le.voices.Unlink(prev, v);
      CSndLowerEngine::DestroyVoice(v);
    } else {
      prev = v;
    }
    v = next;
  }

  if (render) {
    for (uint32_t i = g_le.busCount; i-- > 0;) {
      CSndMixBus* b = g_le.buses[i];
      SndPipelineBuffer* out = nullptr;
      b->ProcessFrame(&out);
      if (b->Parent()) {
        b->Parent()->MixBusInput(out, b);
      } else if (out->uValidFrames) {
        if (CSndOutputDevice* d = SndFindOutputDevice(b->DeviceType(), b->DeviceKey())) SndOutputDevicePassBuffer(d, out);
      }
      b->ResetBuffer();
    }
  }
  SndOutputDevicesFrameEnd();
}

// --- the command list's view of the voices ---------------------------------------------------

class Host final : public CSndVoiceCommandHost {
 public:
  bool HasVoice(CSndPBI* pbi) override { return g_le.voices.Find(pbi, false) || g_le.pending.Find(pbi, false); }
  bool IsStoppedAtOnce(CSndPBI* pbi) override { return StoppedAtOnce(pbi); }
  void ReportVoiceEnded(CSndPBI* pbi, uint32_t code) override { pbi->DetachSourceAndNotifyEnd(code); }
  SNDRESULT PrepareVoice(SndVoiceCommand* cmd) override { return CSndLowerEngine::PrepareVoice(cmd); }
  SNDRESULT RetryPendingVoice(CSndPBI* pbi) override { return CSndLowerEngine::RetryPendingVoice(pbi); }
  void CancelPendingVoice(CSndPBI* pbi) override {
    if (CSndVoiceContext* v = g_le.pending.Find(pbi, false)) {
      g_le.pending.Remove(v);
      v->TermWithCode(1);
      FreeVoice(v);
    } else {
      pbi->DetachSourceAndNotifyEnd(1);
    }
  }
  CSndVoiceContext* InstanceVoice(CSndPBI* pbi) override { return g_le.voices.Find(pbi, false); }
  CSndVoiceContext* FindVoice(SndVoiceCommand* cmd) override { return CSndLowerEngine::FindVoice(cmd); }
  void RunCommand(CSndVoiceContext* v, SndVoiceCommand* cmd) override {
    switch (cmd->Type()) {
      case SND_VOICECMD_PLAY: v->Play(); break;
      case SND_VOICECMD_PLAY_PAUSED:
        v->Play();
        v->Pause();
        break;
      case SND_VOICECMD_PAUSE: v->Pause(); break;
      case SND_VOICECMD_RESUME: v->Resume(); break;
      case SND_VOICECMD_STOP_LOOPING: v->StopLoopingFor(cmd->instance); break;
      case SND_VOICECMD_SEEK: v->SeekSource(); break;
      default: break;
    }
  }
};
Host g_host;

}  // namespace

// --- life cycle ----------------------------------------------------------------------------

SNDRESULT CSndLowerEngine::Init() {
  if (!SND::StreamMgr::GetInstance() || !SND::MemoryMgr::IsReady()) return SND_Fail;
  if (Pool() == SND_INVALID_POOL_ID && CreatePool(g_snd.platform.uLowerEnginePoolSize) != SND_Success)
    return SND_InsufficientMemory;
  g_le = LowerEngine();
  SndSetVoiceBusOps(&SndMixBusVoiceOps());
  // Every listener starts at its defaults, heard through the main device.
  CSndListener::ResetAll();
  if (SndCreateMainOutputDevice(&g_snd.settings.settingsMainOutput, g_snd.settings.uMainOutputMode, 255, 0) !=
      SND_Success)
    return SND_Fail;
  g_le.mainConfig = SndGetMainOutputDevice()->channelConfig;
  const SNDRESULT r = g_commands.Init();
  if (r != SND_Success) return r;
  SndBuildPanTable();
  return SND_Success;
}

void CSndLowerEngine::ReleaseAll() {
  while (CSndVoiceContext* v = g_le.voices.head) {
    g_le.voices.Unlink(nullptr, v);
    DestroyVoice(v);
  }
  while (g_le.busCount) RemoveBusAt(g_le.busCount - 1);
  DestroyPendingVoices();
}

void CSndLowerEngine::Term() {
  g_timer.Stop();
  g_commands.Term();
  if (g_le.buses) SND::MemoryMgr::Release(Pool(), g_le.buses);
  g_le = LowerEngine();
  SndDestroyAllOutputDevices();
  // The listeners' speaker buffers came from the lower-engine pool.
  if (SND::MemoryMgr::IsReady()) CSndListener::TermAll();
  SndSetVoiceBusOps(nullptr);
  if (SND::MemoryMgr::IsReady()) DestroyPool();
}

void CSndLowerEngine::Perform() {
  const uint32_t frame = SndEngineFrameCounter();
  for (CSndOutputDevice* d = SndGetOutputDevices(); d; d = d->pNext) {
    if (!d->pSink || !d->pSink->IsStarved()) continue;
    d->pSink->ResetStarved();
    if (!g_le.starvationSeen || frame >= g_le.lastStarvationFrame + 9) {
      g_le.starvationSeen = true;
      g_le.lastStarvationFrame = frame;
      break;
    }
  }
  const SndLowerEngineState* state = SndLowerEngine();
  CSndOutputSink* mainSink = SndGetMainSink();
  const bool mainIdle = mainSink && mainSink->IsIdle();
  const bool render = state->timerMode ? state->renderInTimerMode : (!mainIdle || state->renderInTimerMode);
  PerformVoicesAndBuses(render);
  // Buses that mixed nothing, have no inputs and are not kept alive go.
  for (uint32_t i = g_le.busCount; i-- > 0;) {
    CSndMixBus* b = g_le.buses[i];
    if (b->State() == SND_MIXBUS_MIXED || b->InputCount() || b->KeepAlive()) {
      b->SetKeepAlive(false);
      continue;
    }
    RemoveBusAt(i);
  }
}

// --- graph ---------------------------------------------------------------------------------

SNDRESULT CSndLowerEngine::PrepareVoice(SndVoiceCommand* cmd) {
  CSndPBI* pbi = cmd->instance;
  if (CSndVoiceContext* head = ChainHead(pbi)) {
    // Queued behind the voice of its sequence: its first sample follows
    // that voice's last one in the same buffer.
    const SNDRESULT r = head->CreateNextSource(pbi);
    return r == SND_Success || r == SND_NotReadyYet ? SND_AlreadyExists : r;
  }
  auto* v = SndNew<CSndVoiceContext>(Pool(), SndEngineSampleRate());
  if (!v) {
    pbi->DetachSourceAndNotifyEnd(1);
    return SND_Fail;
  }
  SndLoadVoiceInstance(&v->Params(), pbi);
  v->Params().iFrameOffset = int32_t(pbi->sampleOffset);
  CSndSrcNodeBase* source = SndCreateVoiceSource(&v->Params());
  if (!source) {
    FreeVoice(v);  // the factory told the instance that it ended
    return SND_Fail;
  }
  const SNDRESULT r = v->SetSource(source, true);
  if (r == SND_NotReadyYet) {
    // Waits in the pending list; the command stays and holds its group.
    g_le.pending.Append(v);
    return SND_Success;
  }
  if (r != SND_Success) {
    FreeVoice(v);  // the source told the instance
    return r;
  }
  const SNDRESULT a = AttachVoice(v);
  if (a == SND_Success) cmd->SetResolved();
  return a;
}

SNDRESULT CSndLowerEngine::RetryPendingVoice(CSndPBI* pbi) {
  CSndVoiceContext* v = g_le.pending.Find(pbi, false);
  if (!v) return g_le.voices.Find(pbi, false) ? SND_Success : SND_Fail;
  const SNDRESULT r = v->CheckPendingStart();
  if (r == SND_NotReadyYet) return r;
  g_le.pending.Remove(v);
  if (r == SND_Success) return AttachVoice(v);
  v->TermWithCode(1);
  FreeVoice(v);
  return SND_Fail;
}

CSndVoiceContext* CSndLowerEngine::FindVoice(SndVoiceCommand* cmd) {
  const bool alsoNext = cmd->Type() == SND_VOICECMD_STOP_LOOPING;
  CSndVoiceContext* v = g_le.voices.Find(cmd->instance, alsoNext);
  // Then the instance's own voice: a voice still waiting for its source, or
  // one that plays the instance as its queued next source.
  if (!v && cmd->instance && cmd->instance->lowerVoice) {
    CSndVoiceContext* own = cmd->instance->lowerVoice;
    const CSndVoiceInstance* next = own->NextSource() ? own->NextInstance() : nullptr;
    if (own->Instance() == cmd->instance || (alsoNext && next && next->pPBI == cmd->instance)) v = own;
  }
  if (v && v->State() != SND_VOICECTX_CREATED) cmd->SetResolved();
  return v;
}

CSndMixBus* CSndLowerEngine::GetMixBus(CSndBusNode* node, uint32_t deviceType, uint32_t deviceKey) {
  return node ? MixBus(node, deviceType, deviceKey) : nullptr;
}

CSndMixBus* CSndLowerEngine::GetDeviceRootBus() {
  if (CSndMixBus* b = FindBus(kDeviceRootBusID, SND_MAIN_DEVICE_TYPE, 0)) return b;
  CSndMixBus* root = MakeBus(nullptr, SND_MAIN_DEVICE_TYPE, 0, nullptr);
  if (!root) return nullptr;
  // To the front: parents precede their children. The first parentless bus
  // of the main device found after it becomes its child.
  memmove(g_le.buses + 1, g_le.buses, (g_le.busCount - 1) * sizeof(CSndMixBus*));
  g_le.buses[0] = root;
  for (uint32_t i = 1; i < g_le.busCount; ++i) {
    CSndMixBus* b = g_le.buses[i];
    if (!b->Parent() && b->State() != SND_MIXBUS_RETIRED && b->DeviceType() == SND_MAIN_DEVICE_TYPE &&
        b->DeviceKey() == 0) {
      b->SetParent(root, root->ChannelConfig());
      root->ConnectChild(b);
      break;
    }
  }
  return root;
}

void CSndLowerEngine::RefreshDeviceConnections(uint32_t type, uint32_t key, uint32_t listenerMask) {
  if (!listenerMask) {
    // The device goes: nothing may mix into its buses any more.
    for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next) v->RemoveConnectionsTo(type, key);
    return;
  }
  // A device that was added took its listeners from the main device: every
  // device's voices follow the listener masks as they now stand.
  for (CSndOutputDevice* d = SndGetOutputDevices(); d; d = d->pNext)
    for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next) FollowDevice(v, d, HeardMask(v));
}

void CSndLowerEngine::UpdateGameObjectOutputs(const CSndRegisteredObj* gameObj, uint32_t maskBefore,
                                              uint32_t maskNow) {
  for (CSndVoiceContext* v = g_le.voices.head; v; v = v->next) {
    const CSndPBI* pbi = v->Instance();
    if (!pbi || pbi->gameObj != gameObj) continue;
    for (CSndOutputDevice* d = SndGetOutputDevices(); d; d = d->pNext) {
      const bool was = (d->listenerMask & maskBefore) != 0, is = (d->listenerMask & maskNow) != 0;
      if (was != is) FollowDevice(v, d, uint8_t(maskNow));
    }
  }
}

void CSndLowerEngine::AdvanceFrameOffsets(uint32_t frameSize) {
  CSndVoiceContext* prev = nullptr;
  for (CSndVoiceContext* v = g_le.voices.head; v;) {
    CSndVoiceContext* next = v->next;
    CSndPBI* pbi = v->Instance();
    if (StoppedAtOnce(pbi)) {
      g_commands.RemovePBI(pbi);
      g_le.voices.Unlink(prev, v);
      DestroyVoice(v);
    } else {
      prev = v;
    }
    v = next;
  }
  // Attached voices count their offsets down as they prepare their frames;
  // the waiting ones here.
  for (CSndVoiceContext* v = g_le.pending.head; v; v = v->next) {
    CSndPBI* pbi = v->Instance();
    CSndVoiceInstance& params = v->Params();
    if ((pbi && pbi->paused) || params.iFrameOffset < 0) continue;
    const float speed = params.fPlaybackSpeed > 0.0f ? params.fPlaybackSpeed : 1.0f;
    params.iFrameOffset -= int32_t(speed * float(frameSize) + 0.5f);
  }
}

void CSndLowerEngine::DestroyPendingVoices() {
  while (CSndVoiceContext* v = g_le.pending.head) {
    g_le.pending.Unlink(nullptr, v);
    v->TermWithCode(1);
    FreeVoice(v);
  }
}

SNDRESULT CSndLowerEngine::PullVoice(CSndVoiceContext* v, SndPipelineState* st) {
  st->eResult = SND_DataNeeded;
  const SNDRESULT r = PullStage(v, st, 3, st->buffer.uMaxFrames);
  if (!Produced(r)) return r;
  v->AllPathsFilter().Execute(st);
  v->ApplyModulatorGains(&st->buffer);
  return st->eResult;
}

void CSndLowerEngine::DestroyVoice(CSndVoiceContext* v) {
  v->Term();
  FreeVoice(v);
}

SndVoiceCommandList& CSndLowerEngine::Commands() { return g_commands; }
CSndDeviceTimer& CSndLowerEngine::Timer() { return g_timer; }
CSndVoiceContext* CSndLowerEngine::FirstVoice() { return g_le.voices.head; }
uint32_t CSndLowerEngine::VoiceCount() { return g_le.voices.count; }
uint32_t CSndLowerEngine::PendingVoiceCount() { return g_le.pending.count; }
uint32_t CSndLowerEngine::MixBusCount() { return g_le.busCount; }
CSndMixBus* CSndLowerEngine::MixBusAt(uint32_t i) { return i < g_le.busCount ? g_le.buses[i] : nullptr; }

// Used by the seam and the voices: the host the command list runs against.
CSndVoiceCommandHost* SndLowerEngineCommandHost() { return &g_host; }
