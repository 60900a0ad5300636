// The process's audio session as the engine uses it: set up at every
// lower-engine start from the platform settings (category, mixing with other
// applications, preferred rate and buffer duration), deactivated at every
// stop, and the interruptions it reports handed to the game's callback and to
// the engine objects that listen (compressed-audio sources).
#pragma once

#include "sound/core/SndPlatformSettings.h"
#include "sound/platform/SndPlatform.h"

// An engine object that wants to hear of interruptions; it embeds this as a
// base and carries its own link. The session does not own it.
class CSndInterruptionListener {
 public:
  virtual ~CSndInterruptionListener() {}
  // state: 1 an interruption begins, 0 it ends.
  virtual void OnInterruption(uint32_t state) = 0;
  CSndInterruptionListener* pNextListener = nullptr;
};

class CSndAudioSessionHelper {
 public:
  static CSndAudioSessionHelper& Instance();

  // Audio thread (source creation and destruction), no lock: newest first.
  void AddInterruptionListener(CSndInterruptionListener* listener);
  // Unlinks the first entry that is this object; absent ones are ignored.
  void RemoveInterruptionListener(CSndInterruptionListener* listener);

  // Sets the session up for the settings and the frame size: 1, or 2 at the
  // first step that fails (earlier steps stay done).
  SNDRESULT SetUp(const SndPlatformSettings& settings, uint32_t frameSize);
  // Forgets the listeners (untold) and deactivates the session.
  void Deactivate();

  // Tells the game's callback, then every listener (state 1 begins, 0 ends);
  // 53 while another interruption is being handled, 2 when the callback
  // answered 2 (the listeners are then not told), else 1.
  SNDRESULT HandleInterruption(uint32_t state);

  CSndInterruptionListener* Listeners() const { return m_listeners; }

 private:
  CSndAudioSessionHelper();
  ~CSndAudioSessionHelper();

  CSndInterruptionListener* m_listeners = nullptr;
  SndInterruptionCallback m_callback = nullptr;
  void* m_callbackCookie = nullptr;
  SndMutex m_callbackLock;  // recursive
  volatile uint8_t m_busy = 0;
};

// Lower-engine start and stop: the session set-up with the engine's
// settings (its result does not stop the start), and the deactivation.
SNDRESULT SndAudioSessionSetUp();
void SndAudioSessionTerm();
