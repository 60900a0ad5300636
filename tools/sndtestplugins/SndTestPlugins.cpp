/*
 * Provides small effects and a sine source that make a plug-in host's behaviour visible to tests.
 * Creators build each object in the host's memory; Init hands it its parameter object and the
 * format, Execute changes buffers and their state in ways easy to predict, and Term destroys and
 * frees it. Effects write their calls to the text log behind Log(), while the tone source keeps
 * numbers behind Tones(); both are single objects shared by all instances. RegisterTestPlugins
 * makes the set available under the keys built by Key and ToneSourceKey.
 */
#include "tools/sndtestplugins/SndTestPlugins.h"

#include <math.h>
#include <string.h>

#include <new>

namespace sndtestplugins {

namespace {

// Builds a T in memory from the host's allocator, and gives null when that returns none. What it
// makes is released through Destroy with an allocator, not with delete.
template <class T>
T* Make(SND::ISndPluginMemAlloc* a) {
  void* p = a->Malloc(sizeof(T));
  return p ? new (p) T() : nullptr;
}

// Runs the destructor, then frees the object's own memory, so a Term that calls this must return
// without touching a member again.
template <class T>
SNDRESULT Destroy(T* self, SND::ISndPluginMemAlloc* a) {
  self->~T();
  a->Free(self);
  return SND_Success;
}

// The shared behaviour of every test effect: logging and the parameters.
template <class Base>
class TestEffect : public Base {
 public:
  explicit TestEffect(const char* name, uint8_t inPlace) : m_name(name), m_inPlace(inPlace) {}
  SNDRESULT Reset() override {
    Log().Add(m_name + ".Reset");
    return SND_Success;
  }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    Log().Add(m_name + ".GetInfo");
    *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, m_inPlace, 0, {0, 0}};
    return SND_Success;
  }
  // params must be null or a CSndTestPluginParams, as the cast does not check. m_format keeps the
  // format as offered; AdjustFormat then writes the effect's own changes into the caller's copy.
  SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext* context, SND::ISndPluginParams* params,
                 SndAudioFormat* format) override {
    Log().Add(m_name + ".Init");
    m_params = static_cast<CSndTestPluginParams*>(params);
    m_context = context;
    m_format = *format;
    AdjustFormat(format);
    return SND_Success;
  }

 protected:
  virtual void AdjustFormat(SndAudioFormat*) {}
  float Gain() const { return m_params ? m_params->gain : 1.0f; }
  std::string m_name;
  uint8_t m_inPlace;
  CSndTestPluginParams* m_params = nullptr;
  SND::ISndPluginEffectContext* m_context = nullptr;
  SndAudioFormat m_format{};
};

class GainEffect : public TestEffect<SND::ISndPluginInPlaceEffect> {
 public:
  GainEffect() : TestEffect("Gain", 1) {}
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("Gain.Term");
    return Destroy(this, a);
  }
  void Execute(SndAudioBuffer* io) override {
    Log().Add("Gain.Execute(" + std::to_string(io->eState) + ")");
    for (uint32_t c = 0; c < io->NumChannels(); ++c)
      for (uint32_t f = 0; f < io->uValidFrames; ++f) io->Channel(c)[f] *= Gain();
  }
  SNDRESULT SkipFrames(uint32_t frames) override {
    Log().Add("Gain.SkipFrames(" + std::to_string(frames) + ")");
    return SND_DataReady;
  }
};

// Plays `tail frames` of a decaying copy of the last input sample after the
// input ends, then reports 17.
class TailEffect : public TestEffect<SND::ISndPluginInPlaceEffect> {
 public:
  TailEffect() : TestEffect("Tail", 1) {}
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("Tail.Term");
    return Destroy(this, a);
  }
  SNDRESULT Reset() override {
    m_tailLeft = -1;
    return TestEffect::Reset();
  }
  void Execute(SndAudioBuffer* io) override {
    Log().Add("Tail.Execute(" + std::to_string(io->eState) + ")");
    if (io->eState != SND_NoMoreData) return;
    // The tail starts at the first call that carries the end of input; a fraction in tailFrames is
    // cut off. Once it has run down to 0 it does not start again until Reset puts back -1.
    if (m_tailLeft < 0) m_tailLeft = m_params ? int32_t(m_params->tailFrames) : 0;
    const uint32_t start = io->uValidFrames;
    const uint32_t room = io->uMaxFrames - start;
    // With tailFrames 600, a 512-frame buffer and 100 valid frames, 412 tail frames fit and 188
    // remain, so the state becomes SND_DataReady to be called again. A next call with 0 valid
    // frames writes the 188 and leaves SND_NoMoreData.
    const uint32_t n = uint32_t(m_tailLeft) < room ? uint32_t(m_tailLeft) : room;
    io->ZeroPadToMaxFrames();
    for (uint32_t c = 0; c < io->NumChannels(); ++c)
      for (uint32_t f = 0; f < n; ++f) io->Channel(c)[start + f] = 0.5f;  // the "echo"
    m_tailLeft -= int32_t(n);
    if (m_tailLeft > 0) {
      io->eState = SND_DataReady;
    } else {
      io->uValidFrames = uint16_t(start + n);
      io->eState = SND_NoMoreData;
    }
  }
  SNDRESULT SkipFrames(uint32_t) override { return SND_DataReady; }

 private:
  // -1: no tail begun; otherwise the tail frames still to write.
  int32_t m_tailLeft = -1;
};

class MonoToStereoEffect : public TestEffect<SND::ISndPluginOutOfPlaceEffect> {
 public:
  MonoToStereoEffect() : TestEffect("MonoToStereo", 0) {}
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("MonoToStereo.Term");
    return Destroy(this, a);
  }
  void AdjustFormat(SndAudioFormat* f) override {
    f->channelConfig = SND_CHANNEL_CONFIG_STEREO;
    // 32 bits a sample in the low six bits, and above them the 8 bytes of one frame, two channels
    // of 4 bytes each.
    f->uBitsAndAlign = uint16_t(32 | (8 << 6));
  }
  void Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) override {
    Log().Add("MonoToStereo.Execute(" + std::to_string(in->eState) + ")");
    // Output is appended after what the buffer already holds. With 300 input frames and 400 of 512
    // output frames filled, 112 are converted, 188 stay in the input and the output is full.
    const uint32_t room = out->uMaxFrames - out->uValidFrames;
    const uint32_t n = in->uValidFrames < room ? in->uValidFrames : room;
    for (uint32_t f = 0; f < n; ++f) {
      const float v = in->pData ? in->Channel(0)[inOffset + f] * Gain() : 0.0f;
      out->Channel(0)[out->uValidFrames + f] = v;
      out->Channel(1)[out->uValidFrames + f] = -v;  // tells the channels apart
    }
    in->uValidFrames = uint16_t(in->uValidFrames - n);
    out->uValidFrames = uint16_t(out->uValidFrames + n);
    // The end is passed on only when the input is used up, or the frames still waiting would be
    // lost.
    if (in->eState == SND_NoMoreData && !in->uValidFrames)
      out->eState = SND_NoMoreData;
    else
      out->eState = out->uValidFrames == out->uMaxFrames ? SND_DataReady : SND_DataNeeded;
  }
  SNDRESULT SkipFrames(uint32_t* frames) override {
    Log().Add("MonoToStereo.SkipFrames(" + std::to_string(*frames) + ")");
    return SND_DataReady;
  }
};

// Every two input frames become their mean: half the rate, same layout.
class HalfRateEffect : public TestEffect<SND::ISndPluginOutOfPlaceEffect> {
 public:
  HalfRateEffect() : TestEffect("HalfRate", 0) {}
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add("HalfRate.Term");
    return Destroy(this, a);
  }
  void Execute(SndAudioBuffer* in, uint32_t inOffset, SndAudioBuffer* out) override {
    Log().Add("HalfRate.Execute(" + std::to_string(in->eState) + ")");
    const uint32_t room = out->uMaxFrames - out->uValidFrames;
    // An odd frame has no partner yet and stays in the input for the next call.
    uint32_t pairs = in->uValidFrames / 2;
    if (pairs > room) pairs = room;
    for (uint32_t c = 0; c < out->NumChannels(); ++c) {
      const float* s = in->Channel(c) + inOffset;
      float* d = out->Channel(c) + out->uValidFrames;
      for (uint32_t f = 0; f < pairs; ++f) d[f] = 0.5f * (s[2 * f] + s[2 * f + 1]) * Gain();
    }
    uint32_t used = 2 * pairs;
    // At the end no partner will come: of 101 frames, 50 pairs use 100, and unless the last is
    // counted as used too, the input never gets to 0 and the end is never passed on.
    if (in->uValidFrames - used == 1 && in->eState == SND_NoMoreData) used += 1;  // a last odd frame is dropped
    in->uValidFrames = uint16_t(in->uValidFrames - used);
    out->uValidFrames = uint16_t(out->uValidFrames + pairs);
    if (in->eState == SND_NoMoreData && !in->uValidFrames)
      out->eState = SND_NoMoreData;
    else
      out->eState = out->uValidFrames == out->uMaxFrames ? SND_DataReady : SND_DataNeeded;
  }
  // Turns a count of output frames into the input frames needed for them, 256 into 512.
  SNDRESULT SkipFrames(uint32_t* frames) override {
    Log().Add("HalfRate.SkipFrames(" + std::to_string(*frames) + ")");
    *frames *= 2;
    return SND_DataReady;
  }
};

}  // namespace

uint32_t Key(uint32_t pluginID) { return SndPluginKey(SND_PLUGIN_TYPE_EFFECT, kCompany, pluginID); }

CallLog& Log() {
  static CallLog log;
  return log;
}

int CallLog::Count(const std::string& call) const {
  int n = 0;
  // Compares whole strings, arguments included: "Gain.Execute" does not count "Gain.Execute(17)".
  for (const auto& c : calls) n += c == call;
  return n;
}

std::string CallLog::Joined() const {
  std::string s;
  for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
  return s;
}

SNDRESULT CSndTestPluginParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  if (!value || size < sizeof(float)) return SND_InvalidParameter;
  float v;
  memcpy(&v, value, sizeof v);
  switch (paramID) {
    case 0: gain = v; return SND_Success;
    case 1: tailFrames = v; return SND_Success;
    default: return SND_InvalidParameter;
  }
}

SND::ISndPluginParams* CSndTestPluginParams::Clone(SND::ISndPluginMemAlloc* a) {
  CSndTestPluginParams* p = Make<CSndTestPluginParams>(a);
  if (p) *p = *this;
  return p;
}

SNDRESULT CSndTestPluginParams::Init(SND::ISndPluginMemAlloc*, const void* block, uint32_t size) {
  // No block means defaults, written out so that an Init on a used object resets it as well.
  if (!size) {
    gain = 1.0f;
    tailFrames = 0.0f;
    return SND_Success;
  }
  return SetParamBlock(block, size);
}

SNDRESULT CSndTestPluginParams::Term(SND::ISndPluginMemAlloc* a) { return Destroy(this, a); }

SNDRESULT CSndTestPluginParams::SetParamBlock(const void* block, uint32_t size) {
  if (!block || size < 8) return SND_InvalidParameter;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  // Assembled byte by byte, so the result depends on neither host byte order nor alignment: 00 00
  // 00 3F gives 0x3F000000, which is 0.5.
  uint32_t g = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  uint32_t t = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  memcpy(&gain, &g, 4);
  memcpy(&tailFrames, &t, 4);
  return SND_Success;
}

namespace {

// An in-place effect that only logs; the two below differ in what they
// answer when a voice makes them.
class InertEffect : public TestEffect<SND::ISndPluginInPlaceEffect> {
 public:
  explicit InertEffect(const char* name) : TestEffect(name, 1) {}
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    Log().Add(m_name + ".Term");
    return Destroy(this, a);
  }
  void Execute(SndAudioBuffer*) override { Log().Add(m_name + ".Execute"); }
  SNDRESULT SkipFrames(uint32_t) override { return SND_DataReady; }
};

// Says in its information that it never runs in a voice (second flag).
class VoiceRefusedEffect : public InertEffect {
 public:
  VoiceRefusedEffect() : InertEffect("Refused") {}
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    Log().Add("Refused.GetInfo");
    *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, 1, 1, {0, 0}};
    return SND_Success;
  }
};

// Fails its Init.
class FailInitEffect : public InertEffect {
 public:
  FailInitEffect() : InertEffect("FailInit") {}
  SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext*, SND::ISndPluginParams*,
                 SndAudioFormat*) override {
    Log().Add("FailInit.Init");
    return SND_Fail;
  }
};

}  // namespace

namespace {

uint32_t Rd32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

class ToneSource : public SND::ISndPluginSource {
 public:
  // Counted up here and down in Term, so live returns to its old value only if each tone made was
  // terminated.
  ToneSource() { ++Tones().live; }
  SNDRESULT Term(SND::ISndPluginMemAlloc* a) override {
    --Tones().live;
    return Destroy(this, a);
  }
  SNDRESULT Reset() override {
    m_phase = 0.0;
    return SND_Success;
  }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    *out = SndPluginInfo{SND_PLUGIN_TYPE_SOURCE, 0, 0, {0, 0}};
    return SND_Success;
  }
  SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndPluginSourceContext* context, SND::ISndPluginParams* params,
                 SndAudioFormat* format) override {
    m_params = static_cast<CSndTestToneParams*>(params);
    // Unlike the effects, the source cannot do without parameters, since its pitch, level and
    // layout come from them.
    if (!m_params) return SND_Fail;
    const uint8_t* media = nullptr;
    uint32_t size = 0;
    // Zero unless the context, the call and the pointer are all good, so a value from an earlier
    // Init does not linger.
    Tones().mediaSize = context && context->GetMedia(0, &media, &size) == SND_Success && media ? size : 0;
    m_rate = m_params->sampleRate ? m_params->sampleRate : format->uSampleRate;
    const uint32_t config = m_params->channelConfig;
    // The low byte of the layout is its channel count: 0x4101 has one, so a frame takes 4 bytes.
    format->Set(m_rate, config, 32, 4 * (config & 0xFF), SND_SAMPLE_TYPE_FLOAT, SND_INTERLEAVE_NON_INTERLEAVED);
    return SND_Success;
  }
  float GetDurationMs() override { return 0.0f; }
  float GetEnvelope() override { return Amplitude(); }
  SNDRESULT StopLooping() override { return SND_Success; }
  SNDRESULT Seek(uint32_t frame) override {
    Tones().lastSeek = frame;
    // A seek is absolute, so the phase is counted from frame 0, whatever was played before.
    m_phase = 0.0;
    Advance(frame);
    return SND_Success;
  }
  // Moves the phase as if the frames had been played, so the tone goes on without a jump. When
  // skipping is off, neither phase nor counter moves.
  SNDRESULT SkipFrames(uint32_t* ioFrames) override {
    if (!m_params->skips) return SND_NotImplemented;
    Tones().skipped += *ioFrames;
    Advance(*ioFrames);
    return SND_DataReady;
  }
  void Execute(SndAudioBuffer* out) override {
    // A 1000 Hz tone at 48000 frames a second moves 2 pi / 48 a frame. Each angle is computed from
    // the phase at the buffer's start, not by adding up steps, so rounding does not build up
    // inside a buffer.
    const double step = 2.0 * M_PI * double(m_params->frequency) / double(m_rate);
    const float a = Amplitude();
    for (uint32_t f = 0; f < out->uMaxFrames; ++f) {
      const float v = a * float(sin(m_phase + step * f));
      for (uint32_t c = 0; c < out->NumChannels(); ++c) out->Channel(c)[f] = v;
    }
    Tones().executed += out->uMaxFrames;
    Advance(out->uMaxFrames);
    out->uValidFrames = out->uMaxFrames;
    out->eState = SND_DataReady;
  }

 private:
  // The default of -6 dB gives about 0.501.
  float Amplitude() const { return powf(10.0f, m_params->levelDb / 20.0f); }
  void Advance(uint64_t frames) {
    // Wrapped to one turn to keep the double small and precise over long runs. At 1000 Hz and
    // 48000, 60 frames are 1.25 turns and move the phase on by a quarter turn.
    m_phase = fmod(m_phase + 2.0 * M_PI * double(m_params->frequency) * double(frames) / double(m_rate), 2.0 * M_PI);
  }
  CSndTestToneParams* m_params = nullptr;
  uint32_t m_rate = 48000;
  double m_phase = 0.0;
};

}  // namespace

uint32_t ToneSourceKey() { return SndPluginKey(SND_PLUGIN_TYPE_SOURCE, kCompany, kToneSourceID); }

ToneCounters& Tones() {
  static ToneCounters counters;
  return counters;
}

// A tone reads frequency, level and skips on each use, but channel layout and sample rate only in
// Init, so a change to those two waits for the next Init.
SNDRESULT CSndTestToneParams::SetParam(uint16_t paramID, const void* value, uint32_t size) {
  if (!value || size < 4) return SND_InvalidParameter;
  switch (paramID) {
    case 0: memcpy(&frequency, value, 4); return SND_Success;
    case 1: memcpy(&levelDb, value, 4); return SND_Success;
    case 2: memcpy(&channelConfig, value, 4); return SND_Success;
    case 3: memcpy(&skips, value, 4); return SND_Success;
    case 4: memcpy(&sampleRate, value, 4); return SND_Success;
    default: return SND_InvalidParameter;
  }
}

SND::ISndPluginParams* CSndTestToneParams::Clone(SND::ISndPluginMemAlloc* a) {
  CSndTestToneParams* p = Make<CSndTestToneParams>(a);
  if (p) *p = *this;
  return p;
}

SNDRESULT CSndTestToneParams::Init(SND::ISndPluginMemAlloc*, const void* block, uint32_t size) {
  return size ? SetParamBlock(block, size) : SND_Success;
}

SNDRESULT CSndTestToneParams::Term(SND::ISndPluginMemAlloc* a) { return Destroy(this, a); }

SNDRESULT CSndTestToneParams::SetParamBlock(const void* block, uint32_t size) {
  if (!block || size < 16) return SND_InvalidParameter;
  const uint8_t* b = static_cast<const uint8_t*>(block);
  const uint32_t f = Rd32(b), l = Rd32(b + 4);
  memcpy(&frequency, &f, 4);
  memcpy(&levelDb, &l, 4);
  channelConfig = Rd32(b + 8);
  skips = Rd32(b + 12);
  // The rate is optional: a 16-byte block leaves it 0, and the tone then takes the rate of the
  // format given to its Init.
  sampleRate = size >= 20 ? Rd32(b + 16) : 0;
  return SND_Success;
}

std::vector<uint8_t> ToneBlock(float frequency, float levelDb, uint32_t channelConfig, bool skips,
                               uint32_t sampleRate) {
  std::vector<uint8_t> b(20);
  const uint32_t words[3] = {channelConfig, skips ? 1u : 0u, sampleRate};
  memcpy(b.data(), &frequency, 4);
  memcpy(b.data() + 4, &levelDb, 4);
  memcpy(b.data() + 8, words, sizeof words);
  return b;
}

void* CreateToneSource(SND::ISndPluginMemAlloc* a) {
  return static_cast<SND::ISndPluginSource*>(Make<ToneSource>(a));
}
SND::ISndPluginParams* CreateToneParams(SND::ISndPluginMemAlloc* a) { return Make<CSndTestToneParams>(a); }

// Cast to the interface before it becomes void*, so that casting back to that same interface type
// gives a valid pointer. In-place and out-of-place effects share this one base.
void* CreateGain(SND::ISndPluginMemAlloc* a) { return static_cast<SND::ISndPluginEffect*>(Make<GainEffect>(a)); }
void* CreateMonoToStereo(SND::ISndPluginMemAlloc* a) {
  return static_cast<SND::ISndPluginEffect*>(Make<MonoToStereoEffect>(a));
}
void* CreateHalfRate(SND::ISndPluginMemAlloc* a) {
  return static_cast<SND::ISndPluginEffect*>(Make<HalfRateEffect>(a));
}
void* CreateTail(SND::ISndPluginMemAlloc* a) { return static_cast<SND::ISndPluginEffect*>(Make<TailEffect>(a)); }
void* CreateVoiceRefused(SND::ISndPluginMemAlloc* a) {
  return static_cast<SND::ISndPluginEffect*>(Make<VoiceRefusedEffect>(a));
}
void* CreateFailInit(SND::ISndPluginMemAlloc* a) {
  return static_cast<SND::ISndPluginEffect*>(Make<FailInitEffect>(a));
}
SND::ISndPluginParams* CreateParams(SND::ISndPluginMemAlloc* a) { return Make<CSndTestPluginParams>(a); }

SNDRESULT RegisterTestPlugins() {
  const struct {
    uint32_t id;
    SndPluginCreateFunc create;
  } plugins[] = {{kGainID, CreateGain}, {kMonoToStereoID, CreateMonoToStereo}, {kHalfRateID, CreateHalfRate},
                 {kTailID, CreateTail}, {kVoiceRefusedID, CreateVoiceRefused}, {kFailInitID, CreateFailInit}};
  for (const auto& p : plugins) {
    // A second call passes over what is registered already and carries on with the rest.
    if (SndPluginRegistryHas(Key(p.id))) continue;
    const SNDRESULT r = CSndPluginRegistry::AddPlugin(SND_PLUGIN_TYPE_EFFECT, kCompany, p.id, p.create, CreateParams);
    // Stops at the first failure; plug-ins added before it stay registered.
    if (r != SND_Success) return r;
  }
  if (SndPluginRegistryHas(ToneSourceKey())) return SND_Success;
  return CSndPluginRegistry::AddPlugin(SND_PLUGIN_TYPE_SOURCE, kCompany, kToneSourceID, CreateToneSource,
                                       CreateToneParams);
}

}  // namespace sndtestplugins
