// The game's door to the sound engine: a process-wide singleton that brings
// the engine up in a fixed order and plays sounds by game name on one game
// object. When start-up fails the singleton is null, a message says why,
// and what was already started stays in place.
#pragma once

#include "sound/core/SndTypes.h"

class CSndFilePackageLowLevelIOBlocking;

class XRSoundBridge {
 public:
  // Creates the singleton once (start-up runs then).
  static void initialize();
  // The singleton, created on first use; null when start-up failed.
  static XRSoundBridge* sharedBridge();
  // The folder that holds the game's resources; the sound folder is
  // resourcePath + "/Audio/iOS/". Takes effect for a start-up still to come.
  static void setResourcePath(const char* path);
  // The message composed by the last failing start-up step ("" when none).
  static const char* startupMessage();
  // Shuts the engine down and drops the singleton, also after a failed start
  // (the game never does; the process does at exit).
  static void releaseShared();

  // The application's life cycle, told to the engine (its local
  // notification centre; the AAC sources rebuild their decoders after the
  // background). Works whether or not the engine runs.
  static void applicationDidBecomeActive();
  static void applicationWillResignActive();
  static void applicationDidEnterBackground();
  static void applicationWillEnterForeground();

  void postEvent(uint32_t eventID);
  void playSound(const char* name);
  void playLoopedSound(const char* name);
  void stopLoopedSound(const char* name);
  void changeToMusicAndPlaySound(const char* musicName, const char* soundName);
  void updateSFXVolume(uint32_t volume);
  void updateMusicVolume(uint32_t volume);
  void setMusicEnabled(bool enabled);
  void setSFXEnabled(bool enabled);

  // Playing ID of the last post (0: the event is not loaded).
  SndPlayingID lastPlayingID() const { return m_lastPlayingID; }
  const char* basePath() const { return g_szBasePath; }
  // The game-side file I/O hook (its stdio opens and its I/O device).
  CSndFilePackageLowLevelIOBlocking* lowLevelIO() const { return m_pLowLevelIO; }

  static constexpr SndGameObjectID kGameObject = 100;
  static constexpr uint32_t kSFXVolumeParameter = 0x5D3B9143u;
  static constexpr uint32_t kMusicVolumeParameter = 0x3C00EEEBu;

 private:
  XRSoundBridge();
  ~XRSoundBridge();
  // Start-up; false leaves the message composed.
  bool init();
  void dealloc();

  CSndFilePackageLowLevelIOBlocking* m_pLowLevelIO;
  char g_szBasePath[1024];
  SndPlayingID m_lastPlayingID;
};
