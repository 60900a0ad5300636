/*
 * Turns a stereo or six-channel bus into headphone stereo, in place, by sending signals through
 * fixed virtual loudspeakers and mixing the ear signals. Each effect's Execute reads its parameter
 * object, switches its virtualiser on or off when the settings call for it, and feeds it pieces of
 * at most kMaxFrames samples. SwitchOn loads gains, speakers and equalisers from the built-in
 * presets, so it must come before Process. Reset only switches off; the next Execute that still
 * finds the effect on builds the state again. While off, the widener leaves the bus untouched, but
 * the 5.1 effect still makes a plain downmix.
 */
#include "sound/partner/3d/Snd3DVirtualizers.h"

#include <string.h>

#include "sound/partner/3d/Snd3DPlugins.h"

namespace spatial_core {

namespace {

// The widener's built-in preset.
constexpr float kWidenerInputDb = 0.0f, kWidenerDirectDb = -1.5f, kWidenerSideDb = 7.5f, kWidenerLowDb = -1.5f;
constexpr float kWidenerWidth = 0.8f;
constexpr float kCrossoverHz = 100.0f, kCrossoverQ = 0.81f;
constexpr SpEQSettings kWidenerOutputEq = {1, {{100, 0.7f, 0}, {180, 1, 0}, {700, 1, -0.7f}, {2100, 1, 0}}};

// The 5.1 virtualiser's built-in preset.
constexpr float kGlobalDb = -5.4f, kFrontDb = 17.9f, kCentreDb = 4.8f, kLowDb = -12.0f, kSurroundDb = 16.0f;
constexpr float kDirectDb = -3.0f;
constexpr bool kLevelCorrection = true;
constexpr float kSurroundWidth = 0.8f;
constexpr SpEQSelect kSurroundCorrection = {1, 1, {-3.4f, -7.5f, -4.4f, -3.5f}};
constexpr SpEQSettings kFrontEq = {1, {{200, 1, 1.1f}, {500, 1, 0}, {8400, 1, 1.5f}, {17000, 1, 1.5f}}};
constexpr SpEQSettings kRearEq = {1, {{30, 0.42f, -12}, {120, 1, -3.2f}, {250, 1, -3.2f}, {1800, 0.54f, -0.2f}}};
constexpr SpEQSettings kOutputEq = {1, {{75, 1, 0}, {200, 1, 0}, {4000, 1, 0}, {10000, 1, 0}}};
// Maps the order of m_speakers (front left, front right, centre, rear left, rear right) to the
// speaker lookup's indices, where 0 is the centre and 1/2 and 3/4 are mirrored pairs.
constexpr int32_t kSpeakerIndices[5] = {1, 2, 0, 3, 4};
constexpr float kHalfPower = 0.70710677f;  // the centre and surrounds in a plain downmix

void Scale(float* x, float g, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) x[i] *= g;
}

}  // namespace

// --- stereo widener ----------------------------------------------------------------------

SpStereoVirtualizer::SpStereoVirtualizer() {
  // These fields stay fixed for the object's life; SwitchOn adds only the selector. Index 0 is the
  // left side speaker and 1 its mirror image.
  for (int s = 0; s < 2; ++s) {
    m_settings[s].mode = SP_MODE_FULL;
    m_settings[s].kind = SP_LOOKUP_SIDE;
    m_settings[s].order = 8;
    m_settings[s].sideOrIndex = s;
  }
}

void SpStereoVirtualizer::SwitchOn() {
  // Resetting the speakers first makes the Configure calls below count as their first, so they
  // start at the preset values instead of gliding there.
  SwitchOff();
  // SwitchOff leaves the crossovers alone, so they are replaced here; otherwise samples from the
  // last time the widener was on would still be in their filters.
  for (SpCrossoverLowpass& c : m_crossover) c = SpCrossoverLowpass();
  m_output = SpParametricEQ();
  m_inputGain = DbToGain(kWidenerInputDb);
  m_directGain = DbToGain(kWidenerDirectDb);
  m_sideGain = DbToGain(kWidenerSideDb);
  m_lowGain = DbToGain(kWidenerLowDb);
  m_width = kWidenerWidth;
  for (SpCrossoverLowpass& c : m_crossover) c.Design(kCrossoverHz, 0.0f, kCrossoverQ);
  for (int s = 0; s < 2; ++s) {
    m_settings[s].selector = 0;
    // The result can be dropped: with selector 0 and side 0 or 1 the side lookup does not fail.
    m_speakers[s].Configure(1, m_settings[s]);
  }
  m_eqSelect = SpEQSelect{1, 0, {0, 0, 0, 0}};
  m_correction.Configure(m_eqSelect);
  m_output.Configure(kWidenerOutputEq);
  m_on = 1;
}

void SpStereoVirtualizer::SwitchOff() {
  for (SpBinauralSource& s : m_speakers) s.Reset();
  m_correction.Disable();
  m_output.Disable();
  m_on = 0;
}

// Splits off the low band, derives a side signal from the rest and renders it through the two side
// speakers, then sums direct, low and rendered signals into the input buffers. The low band never
// goes through the speakers.
void SpStereoVirtualizer::Process(float* left, float* right, uint32_t count) {
  Scale(left, m_inputGain, count);
  Scale(right, m_inputGain, count);
  m_crossover[0].Split(left, m_low.left, count);
  m_crossover[1].Split(right, m_low.right, count);
  // Has to precede the direct gain below, so that the side signal's level depends on m_sideGain
  // and not on m_directGain as well.
  SpSideExtractor::Process(m_side.left, m_side.right, left, right, m_width, count);
  Scale(left, m_directGain, count);
  Scale(right, m_directGain, count);
  Scale(m_low.left, m_lowGain, count);
  Scale(m_low.right, m_lowGain, count);
  Scale(m_side.left, m_sideGain, count);
  Scale(m_side.right, m_sideGain, count);
  m_speakers[0].Process(m_renderLeft.left, m_renderLeft.right, m_side.left, count);
  m_speakers[1].Process(m_renderRight.left, m_renderRight.right, m_side.right, count);
  // From here m_renderLeft holds both speakers' output for the two ears, and the correction runs
  // once on the sum instead of once per speaker.
  AddStereo(m_renderLeft.left, m_renderLeft.right, m_renderRight.left, m_renderRight.right, count);
  m_correction.Process(m_renderLeft.left, m_renderLeft.right, count);
  AddStereo(left, right, m_low.left, m_low.right, count);
  AddStereo(left, right, m_renderLeft.left, m_renderLeft.right, count);
  // The output equaliser comes last because it shapes the whole sum, low band and direct signal
  // included.
  m_output.Process(left, right, count);
}

// --- 5.1 virtualiser ----------------------------------------------------------------------

SpSurroundVirtualizer::SpSurroundVirtualizer(const spatial_memory::MANAGER& m) : m_room(m) {
  for (int s = 0; s < 5; ++s) {
    m_settings[s].mode = SP_MODE_FULL;
    m_settings[s].kind = SP_LOOKUP_SPEAKER;
    m_settings[s].order = 8;
    m_settings[s].sideOrIndex = kSpeakerIndices[s];
  }
}

// Execute also calls this while the virtualiser is on, whenever a setting changes. Unlike the
// widener's SwitchOn it resets nothing first, so the preset and the new room settings are applied
// over the running state.
void SpSurroundVirtualizer::SwitchOn(const SpRoomSettings& room) {
  // Level correction lowers the front by 0.7079, LFE and surrounds by 0.5 and the direct path by
  // 0.35395, which is half of 0.7079. The centre has no factor. The front, for example, takes -5.4
  // + 17.9 = 12.5 dB and then the 0.7079.
  const float front = kLevelCorrection ? 0.7079f : 1.0f, half = kLevelCorrection ? 0.5f : 1.0f,
              direct = kLevelCorrection ? 0.35395f : 1.0f;
  frontGain = DbToGain(kGlobalDb + kFrontDb) * front;
  centreGain = DbToGain(kGlobalDb + kCentreDb);
  lowGain = DbToGain(kGlobalDb + kLowDb) * half;
  surroundGain = DbToGain(kGlobalDb + kSurroundDb) * half;
  directGain = DbToGain(kDirectDb) * direct;
  m_width = kSurroundWidth;
  for (int s = 0; s < 5; ++s) {
    m_settings[s].selector = 0;
    m_speakers[s].Configure(1, m_settings[s]);
  }
  m_frontCorrection.Configure(kSurroundCorrection);
  m_rearCorrection.Configure(kSurroundCorrection);
  m_frontEq.Configure(kFrontEq);
  m_rearEq.Configure(kRearEq);
  m_outputEq.Configure(kOutputEq);
  m_room.Configure(room);
  m_on = 1;
}

void SpSurroundVirtualizer::SwitchOff() {
  // After a reset the next Configure counts as the first again, so a later SwitchOn starts without
  // old filter or delay state.
  for (SpBinauralSource& s : m_speakers) s.Reset();
  m_frontCorrection.Disable();
  m_rearCorrection.Disable();
  m_frontEq.Disable();
  m_rearEq.Disable();
  m_outputEq.Disable();
  m_room.Reset();
  m_on = 0;
}

// Renders the front side signal, centre and surrounds through five speakers, equalises front and
// rear separately, then adds the room and the LFE. n must not exceed kMaxFrames, the length of the
// member buffers.
void SpSurroundVirtualizer::Process(float* const ch[6], float* outLeft, float* outRight, uint32_t n) {
  const size_t bytes = n * sizeof(float);
  // All six inputs are copied before anything is written, which lets the outputs be the same
  // buffers as channels 0 and 1, as Execute passes them.
  memcpy(m_front.left, ch[0], bytes);
  memcpy(m_front.right, ch[1], bytes);
  memcpy(m_centre, ch[2], bytes);
  memcpy(m_lfe, ch[3], bytes);
  memcpy(m_surround.left, ch[4], bytes);
  memcpy(m_surround.right, ch[5], bytes);
  Scale(m_front.left, frontGain, n);
  Scale(m_front.right, frontGain, n);
  Scale(m_centre, centreGain, n);
  Scale(m_lfe, lowGain, n);
  Scale(m_surround.left, surroundGain, n);
  Scale(m_surround.right, surroundGain, n);
  SpSideExtractor::Process(m_side.left, m_side.right, m_front.left, m_front.right, m_width, n);
  // Applied on top of frontGain, so the direct front signal carries the product of both gains. The
  // side signal was taken before this and carries frontGain alone.
  Scale(m_front.left, directGain, n);
  Scale(m_front.right, directGain, n);
  SpStereoScratch& frontLeft = m_renders[0];
  SpStereoScratch& frontRight = m_renders[1];
  SpStereoScratch& centre = m_renders[2];
  SpStereoScratch& rearLeft = m_renders[3];
  SpStereoScratch& rearRight = m_renders[4];
  m_speakers[0].Process(frontLeft.left, frontLeft.right, m_side.left, n);
  m_speakers[1].Process(frontRight.left, frontRight.right, m_side.right, n);
  m_speakers[2].Process(centre.left, centre.right, m_centre, n);
  m_speakers[3].Process(rearLeft.left, rearLeft.right, m_surround.left, n);
  m_speakers[4].Process(rearRight.left, rearRight.right, m_surround.right, n);
  AddStereo(frontLeft.left, frontLeft.right, frontRight.left, frontRight.right, n);
  AddStereo(rearLeft.left, rearLeft.right, rearRight.left, rearRight.right, n);
  m_frontCorrection.Process(frontLeft.left, frontLeft.right, n);
  m_rearCorrection.Process(rearLeft.left, rearLeft.right, n);
  // The direct front joins after the front correction but before the front equaliser: it is meant
  // to be shaped by the second only, so these steps cannot be swapped freely.
  AddStereo(frontLeft.left, frontLeft.right, m_front.left, m_front.right, n);
  m_frontEq.Process(frontLeft.left, frontLeft.right, n);
  m_rearEq.Process(rearLeft.left, rearLeft.right, n);
  for (uint32_t i = 0; i < n; ++i) {
    outLeft[i] = frontLeft.left[i] + centre.left[i] + rearLeft.left[i];
    outRight[i] = frontLeft.right[i] + centre.right[i] + rearLeft.right[i];
  }
  m_room.Process(outLeft, outRight, n);
  for (uint32_t i = 0; i < n; ++i) {
    // The LFE is added after the room, so it gets no reverb or distance attenuation, yet before
    // the output equaliser. Each ear receives half of it, on top of lowGain.
    outLeft[i] += 0.5f * m_lfe[i];
    outRight[i] += 0.5f * m_lfe[i];
  }
  m_outputEq.Process(outLeft, outRight, n);
}

}  // namespace spatial_core

// --- parameter objects ----------------------------------------------------------------------

namespace {

// Switches are any float (on when not 0), the percentages within 0-100.
constexpr SndParamRange kSwitchRanges[] = {SndAnyFloatRange(0, 0.0)};
// Listed in id order, 0 to 4; the cases in SetParam and the indices in SetParamBlock have to agree
// with it.
constexpr SndParamRange kRoomSimRanges[] = {
    SndAnyFloatRange(0, 0.0), SndAnyFloatRange(1, 0.0), SndPercentRange(2, 0.0),
    SndPercentRange(3, 0.0),  SndAnyFloatRange(4, 0.0),
};

}  // namespace

const SndParamTable CSnd3DSwitchParams::kTable = SndParamTableOf(kSwitchRanges);
const SndParamTable CSndRoomSimParams::kTable = SndParamTableOf(kRoomSimRanges);

SNDRESULT CSnd3DSwitchParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  return SndParamValue(kTable, id, value, size).FloatSwitch(&on);
}

SNDRESULT CSnd3DSwitchParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader(block, size, kTable).U8(0, &on);
  return SND_Success;
}

SNDRESULT CSndRoomSimParams::SetParam(uint16_t id, const void* value, uint32_t size) {
  const SndParamValue v(kTable, id, value, size);
  switch (id) {
    case 0: return v.FloatSwitch(&values.on);
    case 1: return v.FloatSwitch(&values.roomOn);
    case 2: return v.Float(&values.distance);
    case 3: return v.Float(&values.room);
    case 4: return v.FloatSwitch(&values.roomSim);
    default: return SND_InvalidParameter;
  }
}

// A block carries the switches as bytes, while SetParam takes them as floats. The first argument
// of each read is the parameter id, not a byte offset.
SNDRESULT CSndRoomSimParams::SetParamBlock(const void* block, uint32_t size) {
  SndParamBlockReader r(block, size, kTable);
  r.U8(0, &values.on);
  r.U8(1, &values.roomOn);
  r.F32(2, &values.distance);
  r.F32(3, &values.room);
  r.U8(4, &values.roomSim);
  return SND_Success;
}

// --- stereo widener effect ---------------------------------------------------------------------

SNDRESULT CSnd3DSwitchEffect::Reset() {
  m_dsp.SwitchOff();
  return SND_Success;
}

SNDRESULT CSnd3DSwitchEffect::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext*,
                                   SND::ISndPluginParams* params, SndAudioFormat* format) {
  // Accepts exactly front left and front right, since Execute reads channels 0 and 1 and no
  // others.
  if (SndChannelMask(format->channelConfig) != 0x3) return kSnd3DUnsupportedChannels;
  m_params = static_cast<CSnd3DSwitchParams*>(params);
  return SND_Success;
}

void CSnd3DSwitchEffect::Execute(SndAudioBuffer* io) {
  if (io->eState == SND_NoMoreData && io->uValidFrames == 0) return;
  const bool on = m_params->on != 0;
  // Acts only on a change of the switch. Calling SwitchOn for every block would clear the filters
  // each time and break up the sound.
  if (on && !m_dsp.On())
    m_dsp.SwitchOn();
  else if (!on && m_dsp.On())
    m_dsp.SwitchOff();
  if (!m_dsp.On()) return;
  float* left = io->Channel(0);
  float* right = io->Channel(1);
  for (uint32_t offset = 0; offset < io->uValidFrames; offset += spatial_core::kMaxFrames) {
    const uint32_t n = io->uValidFrames - offset < spatial_core::kMaxFrames ? io->uValidFrames - offset
                                                                           : spatial_core::kMaxFrames;
    m_dsp.Process(left + offset, right + offset, n);
  }
}

// --- 5.1 virtualiser effect ----------------------------------------------------------------------

CSndRoomSimEffect::CSndRoomSimEffect(SND::ISndPluginMemAlloc* allocator)
    : m_dsp(spatial_memory::PluginManager(allocator)) {}

SNDRESULT CSndRoomSimEffect::Reset() {
  m_dsp.SwitchOff();
  // Clearing the applied switch makes the next Execute see a difference whenever the effect is on,
  // so it calls SwitchOn again even if no parameter has changed.
  m_applied.on = 0;
  return SND_Success;
}

SNDRESULT CSndRoomSimEffect::Init(SND::ISndPluginMemAlloc*, SND::ISndPluginEffectContext*,
                                  SND::ISndPluginParams* params, SndAudioFormat* format) {
  // Requires front left, front right, centre, LFE, side left and side right (bits 0 to 3, 9 and
  // 10). A 5.1 layout with back speakers, 0x3F, is refused.
  if (SndChannelMask(format->channelConfig) != 0x60F) return kSnd3DUnsupportedChannels;
  m_params = static_cast<CSndRoomSimParams*>(params);
  return SND_Success;
}

void CSndRoomSimEffect::Execute(SndAudioBuffer* io) {
  if (io->eState == SND_NoMoreData && io->uValidFrames == 0) return;
  const SndRoomSimValues p = m_params->values;
  // Reconfigures only for a real difference that matters. While both old and new settings are off,
  // m_applied may lag behind; turning the effect on later still differs in the on field and
  // applies everything.
  if (!(p == m_applied) && (p.on || m_applied.on)) {
    m_applied = p;
    if (p.on) {
      spatial_core::SpRoomSettings room;
      // One switch controls both distance attenuation and reverb; roomSim only chooses which
      // reverb is used.
      room.attenuation = p.roomOn;
      room.reverb = p.roomOn;
      room.law = 1;
      room.kind = p.roomSim ? spatial_core::SP_REVERB_ROOM_SIM : spatial_core::SP_REVERB_COMBS;
      room.curve = 0;
      room.distance = p.distance;
      room.room = p.room;
      m_dsp.SwitchOn(room);
    } else {
      m_dsp.SwitchOff();
    }
  }
  float* ch[6];
  for (uint32_t c = 0; c < 6; ++c) ch[c] = io->Channel(c);
  const uint32_t valid = io->uValidFrames;
  for (uint32_t offset = 0; offset < valid; offset += spatial_core::kMaxFrames) {
    const uint32_t n = valid - offset < spatial_core::kMaxFrames ? valid - offset : spatial_core::kMaxFrames;
    float* piece[6];
    for (int c = 0; c < 6; ++c) piece[c] = ch[c] + offset;
    if (m_dsp.On()) {
      m_dsp.Process(piece, piece[0], piece[1], n);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        // Both sums are formed before either is stored. The LFE is left out, and nothing limits
        // the result: 1.0 in left, centre and side left gives about 2.41.
        const float l = piece[0][i] + spatial_core::kHalfPower * piece[2][i] + spatial_core::kHalfPower * piece[4][i];
        const float r = piece[1][i] + spatial_core::kHalfPower * piece[2][i] + spatial_core::kHalfPower * piece[5][i];
        piece[0][i] = l;
        piece[1][i] = r;
      }
    }
  }
  // The other four channels are already mixed into the pair, so they are silenced after either
  // path; left as they were, they would be heard a second time downstream.
  for (uint32_t c = 2; c < 6; ++c) memset(ch[c], 0, valid * sizeof(float));
}

// --- creators --------------------------------------------------------------------------------------

void* SndCreate3DSwitchEffect(SND::ISndPluginMemAlloc* allocator) {
  return SndCreateEffectPlugin<CSnd3DSwitchEffect>(allocator);
}
SND::ISndPluginParams* SndCreate3DSwitchParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSnd3DSwitchParams>(allocator);
}
void* SndCreateRoomSimEffect(SND::ISndPluginMemAlloc* allocator) {
  // The second allocator goes to the constructor. The cast fixes which base the returned void
  // pointer refers to, because the caller cannot adjust it afterwards.
  return static_cast<SND::ISndPluginEffect*>(SndPluginNew<CSndRoomSimEffect>(allocator, allocator));
}
SND::ISndPluginParams* SndCreateRoomSimParams(SND::ISndPluginMemAlloc* allocator) {
  return SndCreatePluginParams<CSndRoomSimParams>(allocator);
}
