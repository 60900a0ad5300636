// The command processor: the lock-free command ring written by game threads,
// the pending and paused action lists, and the engine thread that drains the
// ring and renders frames.
#pragma once

#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndTransition.h"
#include "sound/platform/SndPlatform.h"

class CSndActionItem;
class CSndPBI;
class CSndRegisteredObj;

// Record types.
enum : uint16_t {
  SND_CMD_END_OF_BATCH = 0,
  SND_CMD_POST_EVENT = 1,
  SND_CMD_SET_RTPC = 2,
  SND_CMD_SET_RTPC_WITH_TRANSITION = 3,
  SND_CMD_RESET_RTPC = 5,
  SND_CMD_RESET_RTPC_WITH_TRANSITION = 6,
  SND_CMD_CHANGE_STATE = 7,
  SND_CMD_SET_SWITCH = 8,
  SND_CMD_POST_TO_OBSERVERS = 10,
  SND_CMD_ADD_GAME_OBJECT = 11,
  SND_CMD_REMOVE_GAME_OBJECT = 12,
  SND_CMD_SET_POSITIONS = 13,
  SND_CMD_SET_LISTENERS = 14,
  SND_CMD_LISTENER_POSITION = 16,
  SND_CMD_LISTENER_SPEAKER_OFFSETS = 17,
  SND_CMD_AUX_SENDS = 18,
  SND_CMD_OUTPUT_BUS_VOLUME = 19,
  SND_CMD_OBSTRUCTION = 20,
  SND_CMD_OUTPUT_DEVICE_VOLUME = 21,
  SND_CMD_DYNSEQ_TARGET = 22,
  SND_CMD_DYNSEQ_OPERATION = 23,
  SND_CMD_BANK_UNLOADED = 24,
  SND_CMD_STOP_ALL = 25,
  SND_CMD_LISTENER_MASKS = 26,
  SND_CMD_OUTPUT_DEVICE = 27,
  SND_CMD_STOP_PLAYING_ID = 28,
  SND_CMD_EVENT_ACTION = 29,
  SND_CMD_PIN_EVENT = 30,
  SND_CMD_SCALING_FACTOR = 31,
  SND_CMD_MULTI_POSITIONS = 32,
  SND_CMD_LISTENER_SCALING = 33,
  SND_CMD_EVENT_SEEK = 34,
  SND_CMD_PLUGIN_SOURCE = 35,
  SND_CMD_OUTPUT_CAPTURE = 36,
  SND_CMD_OUTPUT_CAPTURE_MARKER = 37,
  SND_CMD_NODE_EFFECT = 38,
  SND_CMD_BUS_MIXER = 39,
  SND_CMD_OUTPUT_DEVICE_WORD = 40,
  SND_CMD_SPEAKER_ANGLES = 41,
  SND_CMD_BUS_CALLBACK = 42,
  SND_CMD_SET_SEED = 44,
  SND_CMD_MUTE_FLAGGED_BUSES = 45,
  SND_CMD_WRAP = 46,
  SND_CMD_CANCELLED = 47,
};

// Record header: u16 size (with the header, a multiple of 4), u16 type. It is
// published as one 32-bit word, last, when the record is complete.
constexpr uint32_t SND_CMD_HEADER_SIZE = 4;
constexpr uint32_t SND_CMD_WRAP_RECORD = 0x002E0004u;

// One action waiting for its frame (or paused). It is a user of the fades
// of a continuation it holds, which steer it when they end.
class CSndPendingAction : public CSndFadeTarget {
 public:
  CSndPendingAction(CSndRegisteredObj* gameObj);
  void OnFadeEvent(uint32_t kind, float value, bool finished) override;
  virtual ~CSndPendingAction();

  CSndActionItem* action;
  uint32_t dueFrame;
  uint32_t sampleOffset;
  uint32_t pausedAt;
  uint32_t reserved[3];
  SndExternalSourceArray* externals;
  SndPlayingID playingID;
  uint32_t pauseCount;
  SndPlayingID playingIdArg;
  CSndRegisteredObj* gameObj;
};

struct SndPendingNode {
  SndPendingNode* next;
  uint32_t key;
  CSndPendingAction* action;
};

// Pooled singly linked list ordered by key (first in, first out among equals).
struct SndPendingList {
  SndPendingNode* head;
  SndPendingNode* tail;
  SndPendingNode* freeList;
  uint32_t preallocated;  // 32
  int32_t maximum;        // -1: unbounded
  uint32_t count;
  SndPendingNode* block;  // the preallocated nodes
};

struct CSndEngineThread {
  SndSemaphore sem;
  // Signalled once the thread has started the output: the engine's start
  // returns with its output running.
  SndSemaphore outputStarted;
  volatile uint8_t stop;
  SndThread thread;
  // Set by the first wake since the thread last woke: later wakes before it
  // runs need no signal of their own, the frame it is about to run serves
  // them all.
  uint8_t wakePending;  // atomic accesses
};

// Records the playback layer carries out: the dynamic-sequence target and
// operations, stream pins, source plug-ins played directly and effect
// changes of nodes and buses (`execute` false: the record is discarded at
// termination and only lets go of what it holds).
typedef void (*SndPlaybackRecordFn)(uint16_t type, const uint8_t* body, bool execute);
void SndSetPlaybackRecordHook(SndPlaybackRecordFn fn);

// Custom record handler for types above 47 (which the engine otherwise
// skips); gets the record header's address.
typedef void (*SndCommandHandler)(void* cookie, const uint8_t* record);

class CSndCommandProcessor {
 public:
  uint8_t* volatile readPos;
  uint8_t* volatile writePos;
  uint8_t* ringStart;
  uint8_t* ringLimit;
  uint32_t ringSize;
  volatile uint8_t writerWaiting;
  SndPendingList pending;
  SndPendingList paused;
  volatile uint32_t frameCounter;
  volatile uint32_t submittedBatches;
  volatile uint32_t processedBatches;
  CSndEngineThread engineThread;
  SndMutex drainLock;
  SndCondition drainCond;
  uint8_t drained;
  uint64_t lastRenderTime;
  uint32_t wakeupsWithoutFrame;
  volatile int32_t writersInFlight;
  // Held by a writer while it reserves (atomic accesses).
  uint32_t reserveLock;
  // A reserved record the drain found not yet written, inside a submitted
  // batch: its writer wakes the engine when it commits it.
  uint8_t* stalledAt;  // atomic accesses

  // Set while the current drain runs because a writer waits for room.
  bool drainForRoom;
  // Unload records are written under this lock until the engine's
  // termination closes the ring to them.
  SndMutex unloadLock;
  uint8_t unloadsClosed;
  SndCommandHandler customHandler;
  void* customCookie;
};

// Construction/destruction of the fields that need it.
void SndCommandProcessorConstruct(CSndCommandProcessor* p);
void SndCommandProcessorDestruct(CSndCommandProcessor* p);
SNDRESULT SndCommandProcessorInit(CSndCommandProcessor* p, uint32_t ringSize);
void SndCommandProcessorTerm(CSndCommandProcessor* p);
void SndCommandProcessorStopThread(CSndCommandProcessor* p);

// Reserves a record of size bytes (header included); null only when the
// record can never fit. The writer counts as in flight until it commits.
uint8_t* SndCommandRingReserve(CSndCommandProcessor* p, uint32_t size);
// Publishes the header (release) and ends the reservation.
void SndCommandRingCommit(CSndCommandProcessor* p, uint8_t* record, uint16_t type, uint32_t size);
SNDRESULT SndCommandRingSubmitBatch(CSndCommandProcessor* p);
// The calling thread's waits for room in a full ring so far: how many
// reservations waited, and for how long in all (nanoseconds of the system's
// monotonic clock). Lets a writer tell the waits from the reservation itself.
struct SndRingWaits {
  uint64_t count;
  uint64_t nanoseconds;
};
SndRingWaits SndCommandRingWriterWaits();
// Writes and submits the unload record (type 24) of a bank record. False,
// with nothing written, once the ring is closed to unloads: the caller then
// finishes the unload itself.
bool SndCommandRingPostUnload(CSndCommandProcessor* p, void* bankRecord, SNDRESULT* submitResult);
// Termination, once the engine thread has stopped and before the bank thread
// does: closes the ring to unloads and discards every record still in it,
// finishing unloads (bank record released, unload callback delivered), so
// that no waiter on an unload is left behind.
void SndCommandProcessorFinishQueued(CSndCommandProcessor* p);
// The engine thread's drain (caller holds the global engine lock).
SNDRESULT SndProcessQueuedCommands(CSndCommandProcessor* p);

// Engine thread.
SNDRESULT SndStartEngineThread(CSndCommandProcessor* p);
void SndEngineThreadWake(CSndEngineThread* t);
void SndEngineThreadStop(CSndEngineThread* t);
bool SndIsEngineThread();
void SndEngineFrame(CSndCommandProcessor* p);

// Pending actions.
void SndPendingActionConstruct(CSndPendingAction* pa, CSndRegisteredObj* gameObj);
void SndScheduleAction(CSndCommandProcessor* p, CSndPendingAction* pa);
// Schedules an action that waits paused (`pauses` resumes before it runs
// again) when it is due a frame or more from now.
void SndScheduleActionPaused(CSndCommandProcessor* p, CSndPendingAction* pa, uint32_t pauses);
void SndRunDuePendingActions(CSndCommandProcessor* p);
void SndDiscardPendingAction(CSndPendingAction* pa);
void SndPausePendingAction(CSndCommandProcessor* p, CSndPendingAction* pa);
void SndPauseDelayed(CSndCommandProcessor* p, CSndPendingAction* pa, uint32_t count);
void SndResumePausedAction(CSndCommandProcessor* p, CSndPendingAction* pa);
void SndPausePlayingIdActions(CSndCommandProcessor* p, SndPlayingID id);
void SndResumePlayingIdActions(CSndCommandProcessor* p, SndPlayingID id);
void SndCancelPlayingIdActions(CSndCommandProcessor* p, SndPlayingID id);
void SndCancelPendingInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id);
void SndPauseInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id);
// Paused instances of the action (and playing ID, 0 any) resume one level.
void SndResumeInstancesOfActionByKey(CSndCommandProcessor* p, SndUniqueID actionID, SndPlayingID id);
// Cancels pending and paused actions of a game object (null: all) and playing ID (0: all).
void SndCancelPendingActionsForObject(CSndCommandProcessor* p, CSndRegisteredObj* gameObj, SndPlayingID id);

// Passes over the pending and paused actions by node. A node is named by its
// key {ID, bus flag}; whether an action's target lies under a node (the target
// itself, or an ancestor through parent and then override-bus links) is asked
// of the hierarchy through a hook; without one only the target itself counts.
struct SndObjectKey;
struct SndExceptionList;
typedef bool (*SndNodeUnderFn)(SndUniqueID target, bool targetIsBus, const SndObjectKey* node);
// True when the target or one of its ancestors is in the list.
typedef bool (*SndNodeExceptedFn)(SndUniqueID target, bool targetIsBus, const SndExceptionList* list);
void SndSetNodeHierarchyHooks(SndNodeUnderFn under, SndNodeExceptedFn excepted);

// What the hierarchy does for records 25 (stop all playback of a game object,
// null for all) and 28 (stop a playing ID): its stop reaches the master
// buses. The waiting actions are cancelled by the record either way.
typedef void (*SndStopAllFn)(CSndRegisteredObj* gameObj);
typedef void (*SndStopPlayingIdFn)(SndPlayingID id, int32_t durationMs, uint32_t curve);
void SndSetPlaybackStopHooks(SndStopAllFn stopAll, SndStopPlayingIdFn stopPlayingId);

// The output capture that the capture records reach on the engine thread
// (start with a file name, stop, add a marker); the lower engine installs it.
// Without it the records only give their text back to the default pool.
struct SndOutputCaptureHooks {
  void (*start)(const char* fileName);
  void (*stop)();
  void (*addMarker)(const char* text);
};
void SndSetOutputCaptureHooks(const SndOutputCaptureHooks* hooks);

// The output devices that records 21, 27, 40 and 41 reach on the engine
// thread; the lower engine installs them. Without them the records only give
// their memory back.
struct SndOutputDeviceCommandHooks {
  void (*setVolume)(uint32_t type, uint32_t key, float volume);
  void (*add)(uint32_t type, uint32_t key, uint32_t listenerMask, uint32_t spare);
  void (*remove)(uint32_t type, uint32_t key);
  void (*setPanningRule)(uint32_t type, uint32_t key, uint32_t rule);
  void (*setSpeakerAngles)(uint32_t type, uint32_t key, const float* degrees, uint32_t count, float height);
};
void SndSetOutputDeviceCommandHooks(const SndOutputDeviceCommandHooks* hooks);

void SndCancelPendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* gameObj,
                                    SndPlayingID id);
void SndCancelPendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* gameObj, const SndExceptionList* list,
                                   SndPlayingID id);
void SndPausePendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* gameObj,
                                   bool includeResumes, SndPlayingID id);
void SndPausePendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* gameObj, const SndExceptionList* list,
                                  bool includeResumes, SndPlayingID id);
void SndResumePendingActionsForNode(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* gameObj,
                                    bool master, SndPlayingID id);
void SndResumePendingActionsExcept(CSndCommandProcessor* p, CSndRegisteredObj* gameObj, const SndExceptionList* list,
                                   bool master, SndPlayingID id);
void SndPausePendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action);
void SndResumePendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action);
// Stopping the loops of a node: pending plays under it are cancelled, and
// continuations (pending or paused) are cancelled unless their chain
// re-selects a target.
void SndStopLoopingPendingActions(CSndCommandProcessor* p, const SndObjectKey* node, CSndRegisteredObj* gameObj,
                                  SndPlayingID id);
// Mode 2 or 3 (others do nothing): pending instances of the action whose
// target lies under the node (null: any) are discarded, with mode 2 only
// when their chain cannot re-select a target; paused ones when it cannot.
void SndCancelPendingInstancesOfAction(CSndCommandProcessor* p, const CSndActionItem* action,
                                       const SndObjectKey* node, uint32_t mode);
// The instance is going away: no continuation fades it out any more.
void SndRefreshPendingContinuations(CSndCommandProcessor* p, const CSndPBI* instance);
// Discards every pending (resp. paused) action whose target lies under the node.
void SndPurgePendingActionsUnderNode(CSndCommandProcessor* p, const SndObjectKey* node);
void SndPurgePausedActionsUnderNode(CSndCommandProcessor* p, const SndObjectKey* node);

// The engine's command processor (null while the engine is down).
CSndCommandProcessor* SndGetCommandProcessor();
