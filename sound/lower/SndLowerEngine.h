// The lower engine's memory: its pool (voices, buffers, plug-in memory) and
// the one engine-wide plug-in allocator over it; the voice command list
// through which playback instances start, pause, resume and seek their
// voices; and the timer that drives the audio thread while no output device
// renders.
#pragma once

#include "sound/core/SndPluginInterfaces.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/platform/SndPlatform.h"

class CSndPBI;
class CSndRegisteredObj;
class CSndVoiceContext;

class CSndMixBus;
class CSndBusNode;
struct SndVoiceCommand;
class SndVoiceCommandList;
class CSndDeviceTimer;
struct SndPipelineState;
struct SndVoiceAuxSend;
struct SndVoiceAuxSlot;

// The lower engine: the voices (one voice context per playing source), the
// voices waiting for their source, the mix buses (one per bus node and
// output device; parents before children), and the frame that pulls every
// audible voice, mixes it into its buses, processes the buses from the
// leaves to the root and hands the roots to their devices. One engine-wide
// instance; everything runs on the audio thread under the global engine lock.
class CSndLowerEngine {
 public:
  // Creates the lower-engine pool (block 64, alignment 16; size from the
  // platform settings, 16 MB when the setting is below 65 bytes): 1, 2 when
  // it already exists, 52 when it cannot be made.
  static SNDRESULT CreatePool(uint32_t size);
  static void DestroyPool();

  // 1; 2 without stream manager or memory manager, or when the main device
  // cannot be added; 52 when the pool or the command nodes cannot be had.
  static SNDRESULT Init();
  // Destroys every voice, bus and pending voice (engine term, before Term).
  static void ReleaseAll();
  static void Term();
  // One frame: starvation, render decision, voices and buses, clean-up.
  static void Perform();

  // Graph operations.
  static SNDRESULT PrepareVoice(SndVoiceCommand* cmd);
  static SNDRESULT RetryPendingVoice(CSndPBI* instance);
  static CSndVoiceContext* FindVoice(SndVoiceCommand* cmd);
  static CSndMixBus* GetMixBus(CSndBusNode* node, uint32_t deviceType, uint32_t deviceKey);
  static CSndMixBus* GetDeviceRootBus();
  // After a device was added or removed (mask 0: removed).
  static void RefreshDeviceConnections(uint32_t deviceType, uint32_t deviceKey, uint32_t listenerMask);
  // After a game object's listener mask changed: its voices connect to the
  // devices that now hear it and leave those that no longer do.
  static void UpdateGameObjectOutputs(const CSndRegisteredObj* gameObj, uint32_t maskBefore, uint32_t maskNow);
  static void AdvanceFrameOffsets(uint32_t frameSize);
  // A voice's aux sends for this frame (`sends`: up to 8, a bus ID of 0
  // ends them) written into its list: a send kept from last frame ramps from
  // its last level, one that went fades out over this frame, and every send
  // is connected (ConnectAuxSend).
  static void UpdateAuxSends(const SndVoiceAuxSend* sends, SndVoiceAuxSlot* list, bool firstFrame, uint8_t* count,
                             CSndVoiceContext* voice);
  // Connects the voice to the send's aux bus on the devices it plays on.
  static void ConnectAuxSend(CSndVoiceContext* voice, const SndVoiceAuxSlot& entry);
  // One voice's pull through its chain (source, pitch node, insert effects,
  // all-paths filter, volume stage) for the state's max frames.
  static SNDRESULT PullVoice(CSndVoiceContext* voice, SndPipelineState* state);
  static void DestroyPendingVoices();
  static void DestroyVoice(CSndVoiceContext* voice);

  static SndVoiceCommandList& Commands();
  static CSndDeviceTimer& Timer();
  // Voices attached and waiting, and the mix buses (tests, tools).
  static CSndVoiceContext* FirstVoice();
  static uint32_t VoiceCount();
  static uint32_t PendingVoiceCount();
  static uint32_t MixBusCount();
  static CSndMixBus* MixBusAt(uint32_t i);
};

// Installs the lower engine in the core (output, frame steps, timer, media
// pool), the hierarchy's voice commands and the output devices' hooks.
// Programs that run the real engine call it before SND::SoundEngine::Init.
void SndInstallLowerEngineSeams();

// --- voice commands --------------------------------------------------------------

struct SndVoiceCommand {
  SndVoiceCommand* next;
  CSndPBI* instance;
  uint32_t stamp;  // play group: every voice started by one event shares it
  // Bits 0-7 the type (SND_VOICECMD_*: 0 play, 1 play paused, 2 pause,
  // 3 resume, 4 stop looping, 5 seek), bit 8 resolved (the instance's voice
  // is known and ready).
  uint16_t word;

  uint8_t Type() const { return uint8_t(word & 0xFF); }
  bool IsPlay() const { return Type() <= 1; }
  bool Resolved() const { return (word & 0x100) != 0; }
  void SetResolved() { word = uint16_t(word | 0x100); }
};

// What the command list asks of the voices behind the commands. The lower
// engine answers for its voice contexts; tests answer with scripted voices.
class CSndVoiceCommandHost {
 public:
  // The instance already owns a voice context (attached or pending).
  virtual bool HasVoice(CSndPBI* instance) = 0;
  // Marked stopped at once and without a stop offset: it will never play.
  virtual bool IsStoppedAtOnce(CSndPBI* instance) = 0;
  // Tells the instance its voice ended (code 1: it never played).
  virtual void ReportVoiceEnded(CSndPBI* instance, uint32_t code) = 0;
  // Creates and attaches the voice of a play command: 1 keeps the command
  // (attached, then resolved; or pending until its source is ready), any
  // other result drops it.
  virtual SNDRESULT PrepareVoice(SndVoiceCommand* cmd) = 0;
  // Asks a pending voice's source again: 63 not ready, 1 attached, 2 failed
  // (the voice is gone).
  virtual SNDRESULT RetryPendingVoice(CSndPBI* instance) = 0;
  // Destroys the pending voice of an instance that was stopped before its
  // source became ready; the instance learns that its voice ended (code 1).
  virtual void CancelPendingVoice(CSndPBI* instance) = 0;
  // The voice of the instance (resolved commands).
  virtual CSndVoiceContext* InstanceVoice(CSndPBI* instance) = 0;
  // The voice a command of type 2 and up acts on; marks the command resolved
  // once that voice has started; null when none exists.
  virtual CSndVoiceContext* FindVoice(SndVoiceCommand* cmd) = 0;
  // Runs the command on the voice.
  virtual void RunCommand(CSndVoiceContext* voice, SndVoiceCommand* cmd) = 0;

 protected:
  ~CSndVoiceCommandHost() = default;
};

// The queued voice commands, executed once per engine frame before the
// lower engine renders. Commands of one play group start together: the
// group waits whole while any of its voices is not ready. Audio thread only.
class SndVoiceCommandList {
 public:
  static constexpr uint32_t kBlockNodes = 512;

  // Allocates the preallocated block from the lower-engine pool: 1, or 52.
  SNDRESULT Init();
  void Term();

  // Queues a command with the current group stamp: 1, or 2 when no node can
  // be had (the block is used up and the limit reached, or the pool is out).
  SNDRESULT Add(uint8_t type, CSndPBI* instance);
  // Drops every command of the instance.
  void RemovePBI(CSndPBI* instance);
  // Prepares voices (when play commands came in), then executes.
  void Process(CSndVoiceCommandHost* host);
  // Creates the voices of new play commands; clears the voices-to-prepare flag.
  void PrepareVoices(CSndVoiceCommandHost* host);
  void Execute(CSndVoiceCommandHost* host);

  // The play group closes (after a posted event, an executed pending action,
  // a continuation play): commands queued afterwards form the next group.
  void CloseGroup() { ++stamp; }

  SndVoiceCommand* Head() const { return head; }
  uint32_t Count() const { return count; }
  bool VoicesToPrepare() const { return voicesToPrepare; }
  void SetLimit(uint32_t limit) { maxCommands = limit; }

 private:
  bool FromBlock(const SndVoiceCommand* c) const { return c >= block && c < block + blockNodes; }
  void Unlink(SndVoiceCommand* prev, SndVoiceCommand* c);
  void FreeNode(SndVoiceCommand* c);

  SndVoiceCommand* head = nullptr;
  SndVoiceCommand* tail = nullptr;
  SndVoiceCommand* freeList = nullptr;
  SndVoiceCommand* block = nullptr;
  uint32_t blockNodes = 0;
  uint32_t maxCommands = 0xFFFFFFFF;
  uint32_t count = 0;
  uint32_t stamp = 0;
  bool voicesToPrepare = false;
};

// --- timer-driven output ------------------------------------------------------------

// How the timer thread waits for the next frame: until the engine clock
// (SndEngineClockTicks) reaches the deadline or the timer stops. The default
// sleeps on the system clock; tests install a clock they advance by hand.
struct SndTimerWait {
  void (*waitUntil)(void* cookie, uint64_t deadline, const volatile uint8_t* running);
  // Ends a wait early (the timer is stopping).
  void (*interrupt)(void* cookie);
  void* cookie;
};
// Null restores the system clock's sleep.
void SndSetTimerWait(const SndTimerWait* wait);

// Timer mode: while no output device renders, a thread wakes the audio thread
// once per frame duration. The flags are the engine's (the frame's
// bookkeeping reads them).
struct SndLowerEngineState;
class CSndDeviceTimer {
 public:
  // The sinks of every output device go to no-device sinks (true) or back
  // to their own (false); 1 or a failure. Installed by the output devices.
  typedef SNDRESULT (*SwapSinksFn)(bool toNoDevice);
  // What a period's end wakes (the audio thread by default).
  typedef void (*WakeFn)(void* cookie);

  explicit CSndDeviceTimer(SndLowerEngineState* state) : state_(state) {}
  ~CSndDeviceTimer() { Stop(); }

  // Switches timer mode on or off; render = frames are rendered by elapsed
  // time (the timer thread paces them). 3 when the mode is already the
  // requested one (only the render flag changes), 2 when the thread cannot
  // start (timer mode stays on), else 1 or the sinks' failure.
  SNDRESULT Enable(bool enable, bool render);
  // Joins the thread (engine term).
  void Stop();

  void SetSwapSinks(SwapSinksFn fn) { swapSinks_ = fn; }
  void SetWake(WakeFn fn, void* cookie) {
    wake_ = fn;
    wakeCookie_ = cookie;
  }
  bool ThreadRunning() const { return thread_.running; }

 private:
  static void* ThreadMain(void* self);
  void Wake();

  SndLowerEngineState* state_;
  SwapSinksFn swapSinks_ = nullptr;
  WakeFn wake_ = nullptr;
  void* wakeCookie_ = nullptr;
  SndThread thread_ = {};
  volatile uint8_t running_ = 0;
};

// --- bus operations ----------------------------------------------------------------

// What a bus node changes on its mix buses: every mix bus of the bus ID (one
// per output device) takes it. Audio thread, under the global engine lock.
class CSndPluginParamHolder;
struct SndRTPCKey;
struct SndVoiceEffectRecord;

// The bus volume (dB) as the mix buses' own, their 2D panning read again.
void SndLowerEngineSetBusProperty5(uint32_t busID, float db);
void SndLowerEngineAddBusProperty5Offset(uint32_t busID, float offset);
// Bits 0-3 bypass the effect slots, bit 4 every effect; only where mask is set.
void SndLowerEngineSetBusEffectBypass(uint32_t busID, uint32_t bits, uint32_t mask);
// Property 11 centre percentage, 20 pan left-right, 21 pan front-back, 64
// panning enabled (value above 0).
void SndLowerEngineSetBusProperty(uint32_t busID, float value, uint32_t property);
// Slot n made again from the bus node, on every mix bus not retired.
void SndLowerEngineResetBusEffectSlot(uint32_t busID, uint32_t slot);
void SndLowerEngineBusCallbacksChanged(uint32_t busID);
// A bank's data goes away: buses whose insert effects read media it serves
// make them again; a mixer that reads from it follows its media, or is made
// again with the effects when it cannot.
class CSndBankRecord;
void SndLowerEngineReloadBusEffectsForMedia(const CSndBankRecord* bank);
// fn(holder, key, cookie) for every live instance of the effect: the insert
// slots, property-57 parameters and mixers of the mix buses, the insert
// effects of the voices and the per-voice parameters of their connections.
void SndLowerEngineForEachEffectInstance(const SndVoiceEffectRecord* effect,
                                         void (*fn)(CSndPluginParamHolder* holder, const SndRTPCKey& key,
                                                    void* cookie),
                                         void* cookie);
// The hierarchy's buses reach these (installed with the lower engine).
void SndInstallLowerEngineBusOps();
