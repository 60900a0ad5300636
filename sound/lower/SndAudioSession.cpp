/*
 * Configures and activates the platform audio session and passes its interruptions to the game's
 * callback and then to a linked list of listeners. SetUp stores the callback, registers the two
 * handlers below and applies the settings before activating. An interruption enters through
 * OnInterruption under the global lock, and HandleInterruption then takes the callback lock, so
 * the order is global first, callback second. g_category links SetUp to the handler that reacts
 * when audio input comes or goes.
 */
#include "sound/lower/SndAudioSession.h"

#include "platform/audio/Session.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/lower/SndOutputDevices.h"

namespace {

// The category in force decides the input listener's reaction.
uint32_t g_category = 0;

// The global lock is held until handling ends, so the callback and the listeners run under it.
void OnInterruption(void*, uint32_t state) {
  CSndScopedLock global(SndGlobalLock());
  // Before the main output exists there is nothing to interrupt.
  if (!SndGetMainSink()) return;
  CSndAudioSessionHelper::Instance().HandleInterruption(state);
}

void OnPropertyChange(void*, uint32_t property, uint32_t size, const void* value) {
  if (property != audio::kPropertyInputAvailable || size < sizeof(uint32_t)) return;
  if (g_category != audio::kCategoryPlayAndRecord && g_category != audio::kCategoryRecord) return;
  const uint32_t present = *static_cast<const uint32_t*>(value);
  // Losing the input drops a recording category to ambient. g_category itself is not changed, so
  // the configured category can be put back when input returns.
  const uint32_t category = present ? g_category : audio::kCategoryAmbient;
  audio::Session::shared().setProperty(audio::kPropertyCategory, sizeof category, &category);
}

}  // namespace

CSndAudioSessionHelper& CSndAudioSessionHelper::Instance() {
  static CSndAudioSessionHelper session;
  return session;
}

CSndAudioSessionHelper::CSndAudioSessionHelper() { SndMutexInitRecursive(&m_callbackLock); }

CSndAudioSessionHelper::~CSndAudioSessionHelper() { SndMutexDestroy(&m_callbackLock); }

// The listener must not be in the list already: adding the current head again would link it to
// itself and the walk would never end.
void CSndAudioSessionHelper::AddInterruptionListener(CSndInterruptionListener* listener) {
  listener->pNextListener = m_listeners;
  m_listeners = listener;
}

void CSndAudioSessionHelper::RemoveInterruptionListener(CSndInterruptionListener* listener) {
  // Walks the links rather than the objects, so removing the head needs no special case.
  for (CSndInterruptionListener** at = &m_listeners; *at; at = &(*at)->pNextListener) {
    if (*at == listener) {
      *at = listener->pNextListener;
      listener->pNextListener = nullptr;
      return;
    }
  }
}

SNDRESULT CSndAudioSessionHelper::SetUp(const SndPlatformSettings& settings, uint32_t frameSize) {
  audio::Session& session = audio::Session::shared();
  {
    // Stored before the session is initialized, so an interruption reported right after that finds
    // the new callback.
    CSndScopedLock hold(&m_callbackLock);
    m_callback = settings.interruptionCallback;
    m_callbackCookie = settings.interruptionCallbackCookie;
  }
  const int32_t init = session.initialize(&OnInterruption, nullptr);
  // The session outlives an engine stop, so a later start finding it initialized is accepted.
  if (init != audio::kNoError && init != audio::kAlreadyInitialized) return SND_Fail;
  if (session.addPropertyListener(audio::kPropertyInputAvailable, &OnPropertyChange, nullptr) != audio::kNoError)
    return SND_Fail;
  uint32_t category = settings.uAudioSessionCategory;
  if (session.setProperty(audio::kPropertyCategory, sizeof category, &category) != audio::kNoError) return SND_Fail;
  // For category 0 the session is asked what it now holds, and the mixing choice below goes by
  // that answer.
  if (category == 0) {
    uint32_t size = 0;
    if (session.getPropertySize(audio::kPropertyCategory, &size) != audio::kNoError || size != sizeof category)
      return SND_Fail;
    if (session.getProperty(audio::kPropertyCategory, &size, &category) != audio::kNoError) return SND_Fail;
  }
  g_category = settings.uAudioSessionCategory;
  if (category == audio::kCategoryMedia || category == audio::kCategoryPlayAndRecord) {
    // The default (mute the others) asks not to mix.
    uint32_t mix = uint32_t(settings.bMuteOtherApps ^ 1);
    if (session.setProperty(audio::kPropertyMixWithOthers, sizeof mix, &mix) != audio::kNoError) return SND_Fail;
  }
  double rate = double(settings.uSampleRate);
  if (session.setProperty(audio::kPropertySampleRate, sizeof rate, &rate) != audio::kNoError) return SND_Fail;
  // Duration is in seconds: 1024 frames at 48000 give about 0.0213. A rate of 0 is replaced to
  // avoid dividing by zero, and a refused duration does not fail the set-up.
  float duration = float(frameSize) / float(settings.uSampleRate ? settings.uSampleRate : 48000);
  (void)session.setProperty(audio::kPropertyBufferDuration, sizeof duration, &duration);
  return session.setActive(true) == audio::kNoError ? SND_Success : SND_Fail;
}

void CSndAudioSessionHelper::Deactivate() {
  m_listeners = nullptr;
  audio::Session::shared().setActive(false);
}

SNDRESULT CSndAudioSessionHelper::HandleInterruption(uint32_t state) {
  uint8_t idle = 0;
  // Claims the flag by swapping 0 for 1 in one atomic step. A second caller returns at once
  // instead of waiting, and so does a nested call from the callback on the same thread, which a
  // recursive lock would let in.
  if (!__atomic_compare_exchange_n(&m_busy, &idle, uint8_t(1), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    return SND_StillPending;
  SNDRESULT result = SND_Success;
  if (state == audio::kEndInterruption || state == audio::kBeginInterruption) {
    // Reactivation comes before the callback and listeners are told, so they do not try to resume
    // sound ahead of it.
    if (state == audio::kEndInterruption) (void)audio::Session::shared().setActive(true);
    SNDRESULT answer = SND_Success;
    {
      CSndScopedLock hold(&m_callbackLock);
      if (m_callback) answer = m_callback(state == audio::kBeginInterruption, m_callbackCookie);
    }
    if (answer == SND_Fail) {
      // The early return has to release the flag too, or later interruptions would all be answered
      // with SND_StillPending.
      SndAtomicStoreU8(&m_busy, 0);
      return SND_Fail;
    }
  }
  // Each link is read before its listener hears: it may unlink itself.
  for (CSndInterruptionListener* l = m_listeners; l;) {
    CSndInterruptionListener* next = l->pNextListener;
    l->OnInterruption(state);
    l = next;
  }
  SndAtomicStoreU8(&m_busy, 0);
  return result;
}

SNDRESULT SndAudioSessionSetUp() {
  return CSndAudioSessionHelper::Instance().SetUp(g_snd.platform, SndEngineSamplesPerFrame());
}

void SndAudioSessionTerm() { CSndAudioSessionHelper::Instance().Deactivate(); }
