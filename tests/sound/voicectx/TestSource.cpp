/*
 * Gives the voice-context tests a source driven by one shared script and logged in one shared
 * record. A source copies the script when it is constructed, so a test changes it after
 * InstallTestSources, which resets both, and before the voice is played. The record adds up over
 * the sources made since that reset.
 */
#include "tests/sound/voicectx/TestSource.h"

#include <new>

#include "sound/core/SndEngineGlobals.h"

namespace vctxtest {
namespace {

TestSourceScript g_script;
TestSourceRecord g_record;

class TestSource : public CSndSrcBaseEx {
 public:
  TestSource(CSndVoiceInstance* instance, const TestSourceScript& s) : CSndSrcBaseEx(instance), m_script(s) {
    if (s.waitsForFirstBuffers) m_flags |= kWaitForPrebuffering;
  }

  SNDRESULT StartSource() override {
    ++g_record.starts;
    // Counted per source: with notReadyStarts = 2 the first two calls answer not ready and the
    // third goes on.
    if (m_notReady < m_script.notReadyStarts) {
      ++m_notReady;
      return SND_NotReadyYet;
    }
    if (m_script.startResult != SND_Success) return m_script.startResult;
    ++g_record.started;
    const uint32_t rate = m_script.sampleRate ? m_script.sampleRate : SndEngineSampleRate();
    PublishFormat(rate, SND_CHANNEL_CONFIG_MONO_CENTER, uint16_t(2 * 64 + 16));
    m_totalFrames = m_script.totalFrames;
    m_loopStart = 0;
    // The loop end is the last frame itself, not one past it: 4096 frames loop over 0 to 4095.
    m_loopEnd = m_totalFrames - 1;
    if (m_script.loopForever) m_loopsRemaining = 0;
    m_data.resize(m_totalFrames);
    // Values run from 1 to 8192 and never reach 0, so a played frame cannot pass for silence.
    for (uint32_t p = 0; p < m_totalFrames; ++p) m_data[p] = int16_t(p % 8192 + 1);
    m_flags &= uint8_t(~kWaitForPrebuffering);
    if (!m_script.envelope.empty()) SetEnvelope(m_script.envelope.data(), uint32_t(m_script.envelope.size()));
    if (!m_script.markers.empty() && m_markers.Init(uint32_t(m_script.markers.size())) == SND_Success)
      for (uint32_t i = 0; i < m_markers.uCount; ++i) m_markers.pMarkers[i] = {i + 1, m_script.markers[i], nullptr};
    return SND_Success;
  }
  SNDRESULT StopSource() override {
    ++g_record.stops;
    return CSndSrcBaseEx::StopSource();
  }
  void GetBuffer(SndPipelineState* state) override {
    // A starved fill leaves the position and the log alone, so the first real fill still begins
    // where the source stood.
    if (m_starved < m_script.starvedFills) {
      ++m_starved;
      state->buffer.uValidFrames = 0;
      state->eResult = SND_NoDataReady;
      return;
    }
    const uint32_t n = FramesAllowed(state->buffer.uMaxFrames);
    if (n) g_record.fills.push_back(m_position);
    SubmitBuffer(state, m_data.data() + m_position, n, m_position);
  }
  SNDRESULT SkipFrames(uint32_t* ioFrames) override {
    // Logged before the base class skips, so this is where the skip began.
    g_record.skips.push_back(m_position);
    return CSndSrcBaseEx::SkipFrames(ioFrames);
  }
  SNDRESULT ExecuteSeek() override {
    m_position = ComputeSeekTarget();
    ClearSeekRequest();
    // A target at or past the end fails, with the request already cleared.
    return m_position < m_totalFrames ? SND_Success : SND_Fail;
  }

 private:
  TestSourceScript m_script;
  std::vector<int16_t> m_data;
  uint32_t m_notReady = 0;
  uint32_t m_starved = 0;
};

CSndSrcNodeBase* MakeTestSource(CSndVoiceInstance* instance) {
  void* p = SndAllocVoiceSource(sizeof(TestSource));
  return p ? new (p) TestSource(instance, g_script) : nullptr;
}

}  // namespace

TestSourceScript& SourceScript() { return g_script; }
TestSourceRecord& SourceLog() { return g_record; }

void InstallTestSources() {
  g_script = TestSourceScript{};
  g_record = TestSourceRecord{};
  SndSetVoiceSourceFactory(MakeTestSource);
}

void UninstallTestSources() { SndSetVoiceSourceFactory(nullptr); }

}  // namespace vctxtest
