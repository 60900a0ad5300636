#include "sound/bridge/XRSoundBridge.h"

#include <cstdlib>
#include <stdio.h>
#include <string.h>

#include <new>

#include "sound/music/SndMusicEngine.h"
#include "sound/bridge/SndPluginStandIns.h"
#include "sound/bridge/XRSoundMappings.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPluginRegistry.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/core/SndStreamMgrInstance.h"
#include "platform/audio/OutputUnit.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/lower/SndLowerEngine.h"
#include "sound/lower/SndSinks.h"
#include "sound/platform/SndNotificationCenter.h"
#include "sound/stream/SndFilePackage.h"
#include "sound/stream/SndStreamMgr.h"

namespace {

// The singleton and the I/O object live in static storage: no allocation
// outside the engine's pools.
alignas(XRSoundBridge) unsigned char g_bridgeStorage[sizeof(XRSoundBridge)];
alignas(CSndFilePackageLowLevelIOBlocking) unsigned char g_ioStorage[sizeof(CSndFilePackageLowLevelIOBlocking)];
XRSoundBridge* g_shared = nullptr;
XRSoundBridge* g_started = nullptr;  // the bridge whose start-up steps ran, started or not
bool g_initialized = false;
char g_resourcePath[1024] = ".";
char g_message[500] = "";

constexpr uint32_t kMemoryPools = 20;
constexpr uint32_t kStreamPoolSize = 64 * 1024;
constexpr uint32_t kDefaultPoolSize = 2097152;
constexpr uint32_t kLowerEnginePoolSize = 1048576;

bool MusicPlaying() {
  CSndScopedLock hold(SndGlobalLock());
  return SndMusicPlayer::FirstTopLevelContext() != nullptr;
}

// Rendering to the pull unit, nothing asks the engine for frames unless the
// host pulls, yet the music ends only in frames and its Term waits for that
// end: the bridge pulls the frames itself, into a scratch buffer.
void EndPulledMusic() {
  audio::PullUnit* unit = SndGetOutputPullUnit();
  if (!unit || !SND::SoundEngine::IsReady() || !SND::MusicEngine::IsReady() || !MusicPlaying()) return;
  constexpr int kFrames = 256, kMaxChannels = 8, kMaxPulls = 4096;
  static float scratch[kFrames * kMaxChannels];
  if (unit->format().channels < 1 || unit->format().channels > kMaxChannels) return;
  SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
  SND::SoundEngine::SubmitCommands();
  for (int i = 0; i < kMaxPulls && MusicPlaying(); ++i) unit->pull(scratch, kFrames);
}

}  // namespace

void XRSoundBridge::setResourcePath(const char* path) {
  snprintf(g_resourcePath, sizeof g_resourcePath, "%s", path ? path : ".");
}

const char* XRSoundBridge::startupMessage() { return g_message; }

void XRSoundBridge::initialize() {
  if (g_initialized) return;
  g_initialized = true;
  g_message[0] = 0;
  auto* b = new (g_bridgeStorage) XRSoundBridge();
  g_started = b;
  // On failure the steps already done stay in place (sharedBridge answers
  // null); releaseShared, at the latest at exit, takes them down.
  g_shared = b->init() ? b : nullptr;
  // The engine's threads stop before the process's statics go: one left
  // running would lock and render over objects being destroyed. Registered
  // after the start-up steps, so it runs before what they made is destroyed.
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit([] { releaseShared(); }) == 0;
}

XRSoundBridge* XRSoundBridge::sharedBridge() {
  initialize();
  return g_shared;
}

void XRSoundBridge::releaseShared() {
  if (g_started) {
    g_started->dealloc();
    g_started->~XRSoundBridge();
  }
  g_started = nullptr;
  g_shared = nullptr;
  g_initialized = false;
}

XRSoundBridge::XRSoundBridge() : m_pLowLevelIO(nullptr), m_lastPlayingID(0) { g_szBasePath[0] = 0; }

XRSoundBridge::~XRSoundBridge() {}

bool XRSoundBridge::init() {
  // 1. The sound folder below the resources.
  snprintf(g_szBasePath, sizeof g_szBasePath, "%s/Audio/iOS/", g_resourcePath);
  g_szBasePath[sizeof g_szBasePath - 1] = 0;

  // 2. Memory.
  SndMemoryMgrSettings mm = {kMemoryPools};
  SNDRESULT r = SND::MemoryMgr::Init(&mm);
  if (r != SND_Success) {
    snprintf(g_message, sizeof g_message, "SND::MemoryMgr::Init() returned SNDRESULT %d", int(r));
    return false;
  }

  // 3-4. Streaming.
  SndStreamManagerSettings sm;
  sm.memorySize = kStreamPoolSize;
  sm.language = nullptr;
  if (!SND::StreamMgr::Create(sm)) {
    snprintf(g_message, sizeof g_message, "SND::StreamMgr::Create() failed");
    return false;
  }
  SndIODeviceSettings device;
  SND::StreamMgr::GetDefaultDeviceSettings(device);

  // 5-6. Game-side file I/O with file packages, over the sound folder.
  m_pLowLevelIO = new (g_ioStorage) CSndFilePackageLowLevelIOBlocking();
  r = m_pLowLevelIO->Init(device, false);
  if (r != SND_Success) {
    snprintf(g_message, sizeof g_message, "m_lowLevelIO.Init() returned SNDRESULT %d", int(r));
    return false;
  }
  m_pLowLevelIO->AddBasePath(g_szBasePath);

  // 7. The engine.
  SndEngineSettings es;
  SND::SoundEngine::FillDefaultSettings(&es);
  es.uDefaultPoolSize = kDefaultPoolSize;
  SndPlatformSettings ps;
  SND::SoundEngine::FillDefaultPlatformSettings(&ps);
  ps.uLowerEnginePoolSize = kLowerEnginePoolSize;
  // The engine renders through the lower engine and its output devices.
  SndInstallLowerEngineSeams();
  r = SND::SoundEngine::Init(&es, &ps);
  if (r != SND_Success) {
    snprintf(g_message, sizeof g_message, "SND::SoundEngine::Init() returned SNDRESULT %d", int(r));
    return false;
  }

  // 8. Music.
  SndMusicSettings music;
  SND::MusicEngine::FillDefaultSettings(&music);
  r = SND::MusicEngine::Init(&music);
  if (r != SND_Success) {
    snprintf(g_message, sizeof g_message, "SND::MusicEngine::Init() returned SNDRESULT %d", int(r));
    return false;
  }

  // 9. Codecs and plug-ins; a failed registration does not stop start-up.
  SNDRESULT lastFailure = SND_Success;
  for (const SndBridgeRegistration& reg : kSndBridgeRegistrations) {
    if (reg.type == SND_PLUGIN_TYPE_CODEC) {
      SND::SoundEngine::RegisterCodec(reg.company, reg.id, reg.streamedSource, reg.inMemorySource);
      continue;
    }
    SndPluginCreateFunc create = reg.create ? reg.create : &SndStandInCreatePlugin;
    r = SND::SoundEngine::RegisterPlugin(reg.type, reg.company, reg.id, reg.paramsOnly ? nullptr : create,
                                         reg.createParams ? reg.createParams : &SndStandInCreateParams);
    if (r != SND_Success) lastFailure = r;
  }
  if (lastFailure != SND_Success)
    snprintf(g_message, sizeof g_message, "SND::SoundEngine::RegisterAllPlugins() returned SNDRESULT %d.",
             int(lastFailure));

  // 10-11. The banks every game session needs.
  uint32_t bankID;
  if (SND::SoundEngine::LoadBank("Init.bnk", SND_INVALID_POOL_ID, &bankID) != SND_Success) return false;
  if (SND::SoundEngine::LoadBank("Global_Audio.bnk", SND_INVALID_POOL_ID, &bankID) != SND_Success) return false;

  // 12. Everything plays on one game object.
  SND::SoundEngine::AddGameObject(kGameObject, "Human", 1);
  return true;
}

void XRSoundBridge::dealloc() {
  if (SND::SoundEngine::IsReady()) {
    SND::SoundEngine::RemoveGameObject(kGameObject);
    SND::SoundEngine::UnloadBank("Global_Audio.bnk", nullptr, nullptr);
  }
  EndPulledMusic();
  SND::MusicEngine::Term();
  if (SND::SoundEngine::IsReady()) SND::SoundEngine::Term();
  if (CSndStreamMgr* mgr = SND::StreamMgr::GetInstance()) {
    if (m_pLowLevelIO) {
      m_pLowLevelIO->Term();
      m_pLowLevelIO->~CSndFilePackageLowLevelIOBlocking();
      m_pLowLevelIO = nullptr;
    }
    mgr->Destroy();
  }
  if (SND::MemoryMgr::IsReady()) SND::MemoryMgr::Term();
}

void XRSoundBridge::applicationDidBecomeActive() {
  CSndNotificationCenter::Local().Post(SndAppDidBecomeActiveNotification);
}
void XRSoundBridge::applicationWillResignActive() {
  CSndNotificationCenter::Local().Post(SndAppWillResignActiveNotification);
}
void XRSoundBridge::applicationDidEnterBackground() {
  CSndNotificationCenter::Local().Post(SndAppDidEnterBackgroundNotification);
}
void XRSoundBridge::applicationWillEnterForeground() {
  CSndNotificationCenter::Local().Post(SndAppWillEnterForegroundNotification);
}

void XRSoundBridge::postEvent(uint32_t eventID) {
  m_lastPlayingID = SND::SoundEngine::TriggerEvent(eventID, kGameObject, 0, nullptr, nullptr, 0, nullptr, 0);
  SND::SoundEngine::SubmitCommands();
}

void XRSoundBridge::playSound(const char* name) { postEvent(XRSoundMappings::eventForSound(name)); }
void XRSoundBridge::playLoopedSound(const char* name) { playSound(name); }
// Stopping is the business of the mapped event's actions.
void XRSoundBridge::stopLoopedSound(const char* name) { playSound(name); }

void XRSoundBridge::changeToMusicAndPlaySound(const char* musicName, const char* soundName) {
  postEvent(XRSoundMappings::eventForSound(musicName));
  postEvent(XRSoundMappings::eventForSound(soundName));
}

void XRSoundBridge::updateSFXVolume(uint32_t volume) {
  SND::SoundEngine::SetRTPC(kSFXVolumeParameter, float(volume), SND_INVALID_GAME_OBJECT, 0, 4, false);
}

void XRSoundBridge::updateMusicVolume(uint32_t volume) {
  SND::SoundEngine::SetRTPC(kMusicVolumeParameter, float(volume), SND_INVALID_GAME_OBJECT, 0, 4, false);
}

void XRSoundBridge::setMusicEnabled(bool enabled) { playSound(enabled ? "music_on" : "music_off"); }
void XRSoundBridge::setSFXEnabled(bool enabled) { playSound(enabled ? "sfx_on" : "sfx_off"); }
