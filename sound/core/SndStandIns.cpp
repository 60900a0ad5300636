/*
 * Stores environment curves, offers a sink that paces the engine thread without real audio output,
 * and starts and stops the playback layer together with the output. The sink is a table of
 * functions that share one lock-guarded state: a count of granted frames and three rising request
 * numbers. A caller adds grants and a request number and wakes the engine thread, whose wake-up
 * functions note the number at the start and publish it at the end, which releases the caller. In
 * paced mode a separate thread adds the grants instead, and nobody waits for them.
 */
#include "sound/core/SndStandIns.h"

#include <string.h>
#include <time.h>

#include "sound/core/SndCommandProcessor.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/core/SndPlaybackLayer.h"

namespace {
// An empty curve and a failed allocation both give null, so `failed` is what tells them apart.
SndCurvePoint* CopyPoints(const SndCurvePoint* points, uint32_t count, bool* failed) {
  *failed = false;
  if (!count) return nullptr;
  auto* p = static_cast<SndCurvePoint*>(SND::MemoryMgr::Allocate(SND::DefaultPoolId(), count * sizeof(SndCurvePoint)));
  if (!p) {
    *failed = true;
    return nullptr;
  }
  memcpy(p, points, count * sizeof(SndCurvePoint));
  return p;
}
}  // namespace

void CSndEnvironmentCurves::Term() {
  for (Curve& c : curves) {
    if (c.points) SND::MemoryMgr::Release(SND::DefaultPoolId(), c.points);
    c = Curve();
  }
}

// Valid indices are 0 to 5. The new points are copied before the old ones are released, so a
// failed copy leaves the previous curve in use. The caller keeps its own array.
SNDRESULT CSndEnvironmentCurves::SetCurve(uint32_t index, bool enabled, uint8_t scaling, const SndCurvePoint* points,
                                          uint32_t count) {
  if (index >= 6) return SND_InvalidParameter;
  bool failed;
  SndCurvePoint* copy = CopyPoints(points, count, &failed);
  if (failed) return SND_InsufficientMemory;
  Curve& c = curves[index];
  if (c.points) SND::MemoryMgr::Release(SND::DefaultPoolId(), c.points);
  c.enabled = enabled;
  c.scaling = scaling;
  c.points = copy;
  c.count = count;
  // The volume curve of each kind (obstruction 0, occlusion 3) gives gains.
  if (index % 3 == 0) {
    // `v` borrows the stored copy, not the caller's points, and the scaling it ends up with is
    // written back to the curve.
    SndCurve v = {c.points, c.count, c.scaling};
    SndNormaliseVolumeCurve(&v);
    c.scaling = uint8_t(v.scaling);
  }
  ++setCount;
  return SND_Success;
}

namespace {

struct Sink {
  SndMutex lock;
  SndCondition cond;
  // Frames the engine thread may still render; each rendered frame takes one off.
  uint32_t granted;
  // If a request raises this to 5, the next wake-up copies 5 to seenSeq when it begins and to
  // doneSeq when it ends, and the caller waiting for 5 returns.
  uint64_t requestSeq;
  uint64_t seenSeq;  // engine thread only
  uint64_t doneSeq;
  SndThread paced;
  volatile uint8_t pacedStop;
  Sink() : granted(0), requestSeq(0), seenSeq(0), doneSeq(0), paced{}, pacedStop(0) {
    SndMutexInit(&lock);
    SndConditionInit(&cond);
  }
  ~Sink() {
    SndConditionDestroy(&cond);
    SndMutexDestroy(&lock);
  }
};
// Never destroyed: the engine thread may still wake waiters while the process
// exits (a tool that gives up after a failed start-up returns from main with
// the engine running), and a destroyed condition must not be broadcast on.
Sink& g_sink = *new Sink;

const SndPlaybackLayer* g_layer = nullptr;

void* PacedMain(void*) {
  while (!SndAtomicLoadU8(&g_sink.pacedStop)) {
    uint32_t ms = SndLowerEngine()->frameDurationMs ? SndLowerEngine()->frameDurationMs : 21;
    // Splits milliseconds into seconds and nanoseconds, as nanosleep needs the second part below
    // one second: 1500 ms gives 1 s and 500000000 ns.
    timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    SndMutexLock(&g_sink.lock);
    // At most 4 frames pile up here, so an engine thread that falls behind does not have to catch
    // up on a long backlog.
    if (g_sink.granted < 4) ++g_sink.granted;
    SndMutexUnlock(&g_sink.lock);
    if (CSndCommandProcessor* p = SndGetCommandProcessor()) SndEngineThreadWake(&p->engineThread);
  }
  return nullptr;
}

uint32_t Granted() {
  SndMutexLock(&g_sink.lock);
  uint32_t n = g_sink.granted;
  SndMutexUnlock(&g_sink.lock);
  return n;
}

SNDRESULT TestOutputInit() {
  SndLowerEngineState* lower = SndLowerEngine();
  *lower = SndLowerEngineState();
  lower->sampleRate = SndEngineSampleRate();
  lower->samplesPerFrame = SndEngineSamplesPerFrame();
  lower->frameDurationMs = SndFrameDurationMs();
  SndMutexLock(&g_sink.lock);
  // Only the grants restart at zero. The request numbers keep rising across restarts, so a
  // comparison with an earlier number stays valid.
  g_sink.granted = 0;
  SndMutexUnlock(&g_sink.lock);
  return SND_Success;
}

void TestOutputTerm() {
  // The paced thread reads the lower engine's state, so it is joined before that state is changed.
  SndTestSinkStopPaced();
  SndLowerEngineState* lower = SndLowerEngine();
  lower->timerMode = lower->timerRunning = lower->deviceSinkSwapped = false;
}

bool TestFreeBuffers(uint32_t* n) {
  *n = Granted();
  return true;
}

bool TestIdle() {
  const SndLowerEngineState* lower = SndLowerEngine();
  // With the device sink swapped out, the sink counts as idle once no granted frame is left.
  return lower->sinkIdle || (lower->deviceSinkSwapped && Granted() == 0);
}

void TestPerformFrame() {
  SndMutexLock(&g_sink.lock);
  // The test keeps the unsigned count from wrapping when a frame is rendered without a grant.
  if (g_sink.granted) --g_sink.granted;
  SndMutexUnlock(&g_sink.lock);
  ++SndLowerEngine()->framesRendered;
}

void TestWakeBegin() {
  SndMutexLock(&g_sink.lock);
  // Taken at the start of the wake-up: a request that arrives while frames are being rendered has
  // a higher number and waits for a later wake-up.
  g_sink.seenSeq = g_sink.requestSeq;
  SndMutexUnlock(&g_sink.lock);
}

void TestWakeDone() {
  SndMutexLock(&g_sink.lock);
  g_sink.doneSeq = g_sink.seenSeq;
  SndConditionBroadcast(&g_sink.cond);
  SndMutexUnlock(&g_sink.lock);
}

void TestUseTimer(bool hardwareTimedOut) {
  SndLowerEngineState* lower = SndLowerEngine();
  lower->timerRunning = true;
  if (hardwareTimedOut) {
    // The timer paces the frames and a no-device sink stands in for the
    // device's until the device asks again.
    lower->deviceSinkSwapped = true;
  } else {
    lower->timerRequested = false;
    lower->timerMode = true;
  }
}

void TestRestoreDevice() {
  SndLowerEngineState* lower = SndLowerEngine();
  lower->timerRunning = false;
  lower->deviceSinkSwapped = false;
}

SndPoolId TestMediaPool() { return SND::DefaultPoolId(); }

const SndLowerEngineSeam kTestSink = {
    &TestOutputInit, &TestOutputTerm, &TestFreeBuffers, &TestIdle,   nullptr,           &TestPerformFrame,
    &TestWakeBegin,  &TestWakeDone,   &TestUseTimer,    &TestRestoreDevice, nullptr, &TestMediaPool, nullptr,
    nullptr,
};

}  // namespace

const SndLowerEngineSeam* SndTestSinkSeam() { return &kTestSink; }

void SndTestSinkRenderFrames(uint32_t n) {
  CSndCommandProcessor* p = SndGetCommandProcessor();
  // Without a running engine thread no wake-up would ever publish the request number, and the wait
  // below would not end.
  if (!p || !SndThreadRunning(&p->engineThread.thread)) return;
  SndMutexLock(&g_sink.lock);
  g_sink.granted += n;
  uint64_t mine = ++g_sink.requestSeq;
  SndMutexUnlock(&g_sink.lock);
  SndEngineThreadWake(&p->engineThread);
  SndMutexLock(&g_sink.lock);
  while (g_sink.doneSeq < mine) SndConditionWait(&g_sink.cond, &g_sink.lock);
  SndMutexUnlock(&g_sink.lock);
}

bool SndTestSinkStartPaced() {
  if (g_sink.paced.running) return true;
  // Cleared before the thread starts, since a flag left over from an earlier stop would end the
  // new thread at once.
  SndAtomicStoreU8(&g_sink.pacedStop, 0);
  return SndThreadStart(&g_sink.paced, PacedMain, nullptr, &g_snd.platform.threadEngine);
}

void SndTestSinkStopPaced() {
  if (!g_sink.paced.running) return;
  SndAtomicStoreU8(&g_sink.pacedStop, 1);
  // The thread looks at the flag only between sleeps, so the join can take about one frame
  // duration.
  SndThreadJoin(&g_sink.paced);
}

void SndInstallPlaybackLayer(const SndPlaybackLayer* layer) { g_layer = layer; }
const SndPlaybackLayer* SndGetPlaybackLayer() { return g_layer; }

// The layer starts before the output, and if it fails the output is not started. Having no layer
// installed is not an error. SndPlaybackLayerTerm goes in the opposite order.
SNDRESULT SndPlaybackLayerInit() {
  if (g_layer && g_layer->init) {
    SNDRESULT r = g_layer->init();
    if (r != SND_Success) return r;
  }
  return SndPlatformOutputInit();
}

void SndPlaybackLayerTerm() {
  SndPlatformOutputTerm();
  if (g_layer && g_layer->term) g_layer->term();
}
