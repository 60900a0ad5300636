/*
 * Steps voices through a frame loop and real mixing arithmetic, so that tests can read back what
 * each bus received. Play makes a context and either attaches it or queues it as pending; Frame
 * retries the queue, updates parameters and gains, pulls and mixes the playing voices, and last
 * frees those that reached the destroy state. The voice code reaches the buses through a table of
 * free functions, which cast the opaque bus pointer back to a RecordingBus. The device lookup goes
 * through one global pointer, so only one harness can be live at a time.
 */
#include "tests/sound/voicectx/VoiceHarness.h"

#include <math.h>

#include <algorithm>

#include "sound/core/SndCurve.h"
#include "sound/core/SndEngineGlobals.h"
#include "sound/core/SndMemoryMgr.h"
#include "sound/hierarchy/SndVoice.h"
#include "sound/lower/SndLowerEngine.h"

namespace vctxtest {
namespace {

// FindDevice gets no context argument and finds the harness here; the constructor sets it and the
// destructor clears it.
VoiceHarness* g_harness = nullptr;

float BusGain(const CSndMixBus* b) { return RecordingBus::From(b)->linearGain; }
CSndMixBus* BusParent(const CSndMixBus* b) {
  RecordingBus* p = RecordingBus::From(b)->parent;
  return p ? p->AsMixBus() : nullptr;
}
bool BusMeter(const CSndMixBus* b, SndMeteredBusValues* out) {
  RecordingBus* r = RecordingBus::From(b);
  if (!r->metered) return false;
  *out = r->meter;
  out->accumulatedDb = r->accumulatedDb;
  return true;
}
void BusPeak(CSndMixBus* b, float level) {
  RecordingBus* r = RecordingBus::From(b);
  r->peakDb = std::max(r->peakDb, level);
}
SndChannelConfig BusConfig(const CSndMixBus* b) { return RecordingBus::From(b)->config; }
uint32_t BusID(const CSndMixBus* b) { return RecordingBus::From(b)->id; }
void BusConnect(CSndMixBus* b, CSndVoiceConnection*) { ++RecordingBus::From(b)->inputs; }
void BusDisconnect(CSndMixBus* b, CSndVoiceConnection*) { --RecordingBus::From(b)->inputs; }
SndOutputDevice* FindDevice(uint32_t type, uint32_t key) {
  if (!g_harness || type != SND_MAIN_DEVICE_TYPE || key != 0) return nullptr;
  return &g_harness->mainDevice;
}

// Filled by position, so the entries must keep the field order of SndVoiceBusOps.
const SndVoiceBusOps kRecordingBuses = {BusGain,   BusParent, BusMeter,      BusPeak,   BusConfig,
                                        BusID,     BusConnect, BusDisconnect, FindDevice};

// The last buffer of a media still carries samples, so SND_NoMoreData counts as produced too.
bool Produced(SNDRESULT r) { return r == SND_DataReady || r == SND_NoMoreData; }

}  // namespace

float RecordingBus::Peak(size_t f, uint32_t c) const {
  if (f >= frames.size() || frames[f].empty()) return 0.0f;
  // Channels lie one after the other: a stereo frame of 2048 floats has n = 1024, and sample 5 of
  // channel 1 is at index 1029.
  const size_t n = frames[f].size() / SndChannelCount(config);
  float p = 0.0f;
  for (size_t i = 0; i < n; ++i) p = std::max(p, fabsf(frames[f][c * n + i]));
  return p;
}

float RecordingBus::Sample(size_t f, uint32_t c, uint32_t i) const {
  if (f >= frames.size() || frames[f].empty()) return 0.0f;
  const size_t n = frames[f].size() / SndChannelCount(config);
  return frames[f][c * n + i];
}

VoiceHarness::VoiceHarness() : frameSize(SndEngineSamplesPerFrame()), outputRate(SndEngineSampleRate()) {
  g_harness = this;
  SndSetVoiceBusOps(&kRecordingBuses);
  SndOutputDeviceInit(&mainDevice, SND_MAIN_DEVICE_TYPE, 0);
  mainDevice.listenerMask = 0xFF;
}

// The contexts go before the device and the bus operations they are connected through; the buses
// are members and outlive this body.
VoiceHarness::~VoiceHarness() {
  for (CSndVoiceContext* v : voices) Destroy(v);
  for (CSndVoiceContext* v : pending) Destroy(v);
  SndOutputDeviceTerm(&mainDevice);
  SndSetVoiceBusOps(nullptr);
  g_harness = nullptr;
}

RecordingBus* VoiceHarness::AddBus(uint32_t id, RecordingBus* parent) {
  buses.push_back(std::make_unique<RecordingBus>());
  RecordingBus* b = buses.back().get();
  b->id = id;
  b->parent = parent;
  if (parent) ++parent->inputs;
  return b;
}

void VoiceHarness::Destroy(CSndVoiceContext* v) { SndDelete(SND::LowerEnginePoolId(), v); }

SNDRESULT VoiceHarness::Play(CSndPBI* pbi, RecordingBus* bus, int32_t frameOffset) {
  auto* v = SndNew<CSndVoiceContext>(SND::LowerEnginePoolId(), outputRate);
  if (!v) {
    // No context exists yet that could end the instance, so it is ended here directly.
    pbi->DetachSourceAndNotifyEnd(1);
    return SND_Fail;
  }
  SndLoadVoiceInstance(&v->Params(), pbi);
  v->Params().iFrameOffset = frameOffset;
  // Runs once the record is filled, so it can override any field, and before the source is created
  // from that record.
  if (prepareInstance) prepareInstance(&v->Params());
  CSndSrcNodeBase* source = SndCreateVoiceSource(&v->Params());
  if (!source) {
    Destroy(v);
    return SND_Fail;
  }
  const SNDRESULT res = v->SetSource(source, true);
  // The context waits with its bus at the same index of pendingBus. The caller sees success
  // although nothing is attached yet.
  if (res == SND_NotReadyYet) {
    pending.push_back(v);
    pendingBus.push_back(bus);
    return SND_Success;
  }
  if (res != SND_Success) {
    Destroy(v);
    return res;
  }
  return Attach(v, bus);
}

// Takes over v: on success it belongs to voices, on failure it is already destroyed and must not
// be touched. A voice that is not audible is attached without building its chain.
SNDRESULT VoiceHarness::Attach(CSndVoiceContext* v, RecordingBus* bus) {
  if (v->Audible() && v->BuildPipeline() != SND_Success) {
    v->TermWithCode(1);
    Destroy(v);
    return SND_Fail;
  }
  if (v->AddConnection(bus->AsMixBus(), SND_MAIN_DEVICE_TYPE, 0, 0) != SND_Success) {
    v->TermWithCode(1);
    Destroy(v);
    return SND_Fail;
  }
  voices.push_back(v);
  v->Play();
  return SND_Success;
}

void VoiceHarness::Frame() {
  // The queued commands: pending voices are asked again.
  for (size_t i = 0; i < pending.size();) {
    CSndVoiceContext* v = pending[i];
    const SNDRESULT res = v->CheckPendingStart();
    if (res == SND_NotReadyYet) {
      ++i;
      continue;
    }
    RecordingBus* bus = pendingBus[i];
    // Both lists drop the same index to stay paired, and i stays put because the next entry has
    // moved into it. A voice attached here is already handled by the rest of this frame.
    pending.erase(pending.begin() + long(i));
    pendingBus.erase(pendingBus.begin() + long(i));
    if (res == SND_Success) {
      Attach(v, bus);
    } else {
      v->TermWithCode(1);
      Destroy(v);
    }
  }
  // Waiting voices count their start offsets down.
  for (CSndVoiceContext* v : pending) v->Params().iFrameOffset -= int32_t(frameSize);

  for (CSndVoiceContext* v : voices)
    if (v->State() == SND_VOICECTX_PLAYING) v->UpdateVoiceParams();
  // Parents must come before their children, since a child adds to the sum its parent got in this
  // same pass; AddBus ensures it by taking an existing parent. A child at -6 dB under a parent at
  // 0 dB ends at -6 dB.
  for (auto& b : buses) {
    b->accumulatedDb = (b->parent ? b->parent->accumulatedDb : 0.0f) + b->ownDb;
    b->linearGain = SndFastDbToLinear(b->accumulatedDb);
    // A new entry stays empty until a voice is mixed into it, and Peak and Sample read it as 0.
    if (keepAllFrames || b->frames.empty())
      b->frames.emplace_back();
    else
      std::fill(b->frames.back().begin(), b->frames.back().end(), 0.0f);
  }
  // Comes after the bus pass, so the bus gains it can ask for are those of this frame.
  for (CSndVoiceContext* v : voices)
    if (v->State() == SND_VOICECTX_PLAYING) v->ComputeConnectionGains();

  for (CSndVoiceContext* v : voices) {
    SndPipelineState st;
    st.buffer.uMaxFrames = uint16_t(frameSize);
    st.pVoice = v;
    bool pulled = false;
    if (v->State() == SND_VOICECTX_PLAYING && v->PrepareFrame(&st)) {
      pulled = true;
      Pull(v, &st);
      v->RecordPosition(&st);
      // Reported while the buffer is still held and before EndOfFrame may switch the voice to its
      // next source.
      if (Produced(st.eResult) && g_snd.playingIds) SndPlayingIdNotifyBufferMarkers(g_snd.playingIds, &st.buffer);
      if (st.eResult == SND_NoDataReady) {
        v->MarkLevelNotComputed();
      } else {
        if (Produced(st.eResult)) Mix(v, st);
        v->ReleasePipelineBuffers();
      }
    }
    // Follows whichever voice is first in the list now, and also notes the frames in which it was
    // not pulled.
    if (v == voices.front() && keepAllFrames) history.push_back({frame, pulled, st.eResult, st.buffer.uValidFrames});
    EndOfFrame(v, st);
  }
  // Removal waits until the loops above are done, so they walk an unchanged list.
  for (size_t i = 0; i < voices.size();) {
    if (voices[i]->State() == SND_VOICECTX_DESTROY) {
      voices[i]->Term();
      Destroy(voices[i]);
      voices.erase(voices.begin() + long(i));
    } else {
      ++i;
    }
  }
  ++frame;
}

SNDRESULT VoiceHarness::Pull(CSndVoiceContext* v, SndPipelineState* st) { return CSndLowerEngine::PullVoice(v, st); }

void VoiceHarness::Mix(CSndVoiceContext* v, const SndPipelineState& st) {
  const SndPipelineBuffer& in = st.buffer;
  const uint32_t n = in.uValidFrames;
  if (!in.pData || !n) return;
  bool dryFiltered = false;
  // Aux connections must read the samples before the dry-path filter changes the buffer that in
  // refers to. The filter runs once however many dry connections there are, and not at all without
  // a mixed one.
  for (int pass = 0; pass < 2; ++pass) {  // aux connections first, then dry
    for (CSndVoiceConnection* c = v->Connections(); c; c = c->next) {
      if ((c->kind == 0) != (pass == 1) || !c->Mixed() || !c->matrix) continue;
      if (pass == 1 && !dryFiltered) {
        v->DryPathFilter().Execute(const_cast<SndPipelineState*>(&st));
        dryFiltered = true;
      }
      RecordingBus* bus = RecordingBus::From(c->bus);
      const uint32_t outs = SndChannelCount(bus->config);
      const uint32_t stride = SndMatrixStride(bus->config);
      std::vector<float>& out = bus->frames.back();
      // Channels are spaced by the full frame size, not by n, so a short buffer leaves the rest of
      // the frame as it was.
      if (out.empty()) out.assign(size_t(outs) * frameSize, 0.0f);
      for (uint32_t i = 0; i < in.NumChannels(); ++i) {
        const float* src = in.Channel(i);
        for (uint32_t o = 0; o < outs; ++o) {
          // The gain moves in a straight line from the previous matrix to the current one over the
          // valid frames: from 1 to 0 over 1024 frames, sample 512 gets 0.5 and the last one
          // 1/1024.
          const float g0 = c->previousMatrix[i * stride + o], g1 = c->matrix[i * stride + o];
          for (uint32_t f = 0; f < n; ++f)
            out[size_t(o) * frameSize + f] += src[f] * (g0 + (g1 - g0) * float(f) / float(n));
        }
      }
    }
  }
}

void VoiceHarness::EndOfFrame(CSndVoiceContext* v, SndPipelineState& st) {
  CSndPBI* pbi = v->Instance();
  // A stop at once waits while stopOffset holds a sample position, that is, anything but -1.
  const bool stopWanted = st.bEndOfMedia || (pbi && pbi->stoppedAtOnce && pbi->stopOffset == -1);
  if (v->State() == SND_VOICECTX_DESTROY) return;
  // Media that ran out hands over to a queued next source; without one, or if the switch or the
  // new chain fails, the voice stops. A wanted stop takes precedence over the queued source.
  if (st.eResult == SND_NoMoreData && !stopWanted) {
    if (v->NextSource()) {
      if (v->SwitchToNextSource() == SND_Success && v->BuildPipeline() == SND_Success) return;
    }
    v->Stop();  // the media ended
    return;
  }
  // Starved frames and frames without a pull end here too, so the voice lives on; a pause asked
  // for by the instance takes effect only after the frame was played.
  if (!stopWanted && st.eResult != SND_Fail) {
    if (v->State() == SND_VOICECTX_PLAYING && pbi && pbi->paused) v->Pause();
    return;
  }
  v->Stop();
}

}  // namespace vctxtest
