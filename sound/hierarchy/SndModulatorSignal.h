// The signals of running modulators, one audio frame at a time: the LFO's
// oscillator (a fixed-rate phase accumulator, a polynomial sine, four
// other waveforms through a one-pole smoother) and the envelope's stages
// (delay, two-slope attack, decay, sustain, release), at control rate (one
// value per frame) or at audio rate (one value per sample).
#pragma once

#include <stdint.h>

// Release point of an envelope that waits for its voice.
constexpr uint32_t SND_MODULATOR_NO_RELEASE = 2147483647u;
// The oscillator runs at this rate whatever the engine's.
constexpr float SND_LFO_RATE = 48000.0f;

enum SndLfoWaveform : int32_t {
  SND_LFO_SINE = 0,
  SND_LFO_TRIANGLE = 1,
  SND_LFO_SQUARE = 2,
  SND_LFO_SAW_UP = 3,
  SND_LFO_SAW_DOWN = 4,
};

struct SndLfoOscillator {
  float previous;   // the smoother's last output
  float gain;
  float coefficient;
  float phase;      // radians for the sine, 0-1 for the others
  float increment;  // per sample, in the phase's unit
  int32_t waveform;
};

// The LFO's parameters for one running instance, then its oscillator.
struct SndLfoParams {
  float depth;        // 0-1
  uint32_t attack;    // samples to full depth
  float initialPhase; // degrees
  int32_t waveform;
  float frequency;    // hertz
  float smoothing;    // 0-1
  float pulseWidth;   // 0-1
  SndLfoOscillator osc;
};

// The envelope's parameters for one running instance.
struct SndEnvelopeParams {
  float startLevel;   // where a restarted envelope continues from
  uint32_t attack;    // samples
  float attackCurve;  // level reached at half the attack, 0-1
  float sustainLevel; // 0-1
  uint32_t decay;     // samples
  uint32_t release;   // samples
};

// What one frame of a modulator gives: its value (the frame's last), its
// peak, the lowest value it takes in the frame (a curve whose gain falls as
// the output rises is loudest there) and, for an envelope, whether it
// reached its end.
struct SndModulatorFrame {
  float value;
  float peak;
  float low;
  bool finished;
};

// sin(x) for x in [0, 2 pi) by an odd polynomial per quarter.
float SndLfoSine(float x);
// Sets up increment and smoother; a change between the sine and another
// waveform rescales the phase to the new unit.
void SndLfoSetup(SndLfoOscillator* osc, float rate, int32_t waveform, float frequency, float smoothing);
// The start phase from the initial phase in degrees.
void SndLfoSetStartPhase(SndLfoOscillator* osc, float initialPhaseDegrees);
// n samples, the depth ramping from startDepth to endDepth (each sample
// first advances phase and depth). A waveform outside 0-4 writes zeros.
void SndLfoGenerate(SndLfoOscillator* osc, float* out, uint32_t n, float endDepth, float startDepth,
                    float pulseWidth);
// One frame of an LFO whose age (samples since its start) already counts
// this frame. With `audio` the frame's samples are written there.
SndModulatorFrame SndLfoFrame(SndLfoParams* lfo, uint32_t age, uint32_t frameSize, float* audio);

// One frame of an envelope: age counts this frame, the start offset and
// release point are its context's, previous is the last frame's output.
// With `audio` every sample is written there, on lengths rounded to 4.
SndModulatorFrame SndEnvelopeFrame(const SndEnvelopeParams& env, uint32_t age, uint32_t startOffset,
                                   uint32_t releasePoint, float previous, uint32_t frameSize, float* audio);
