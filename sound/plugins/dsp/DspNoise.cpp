/*
 * Produces blocks of white, pink, brown or tilted noise and removes DC from a block in place.
 * Generate fills the block through White, then shapes it with state that carries over into the
 * next block. For a shaped type SetType has to come first, since it loads the coefficients as well
 * as clearing that state.
 */
#include "sound/plugins/dsp/DspNoise.h"

#include "sound/core/SndRandom.h"

namespace DSP {

void DCBlocker::Process(float* x, uint32_t frames) {
  float px = x1, py = y1;
  for (uint32_t i = 0; i < frames; ++i) {
    const float in = x[i];
    py = r * py + (in - px);
    px = in;
    x[i] = py;
  }
  Keep(px, py);
}

void DCBlocker::ProcessWithGain(float* x, uint32_t frames, float gain) {
  float px = x1, py = y1;
  for (uint32_t i = 0; i < frames; ++i) {
    const float in = x[i] * gain;
    py = r * py + (in - px);
    px = in;
    x[i] = py;
  }
  Keep(px, py);
}

void Noise::DrawSeed() { m_seed = SndRandom15(); }

void Noise::SetType(uint32_t type, uint32_t sampleRate) {
  m_type = type;
  switch (type) {
    case NOISE_PINK:
      m_counter = 0;
      m_sum = 0.0f;
      for (float& row : m_rows) row = 0.0f;
      m_dc = DCBlocker{};
      // 2 pi times 40 Hz over the rate: at 48000 Hz the pole is 1 - 0.005236 = 0.994764.
      m_dc.r = 1.0f - 251.32742f / float(sampleRate);  // 40 Hz corner
      break;
    case NOISE_BROWN:
      m_gain = 0.049999952f;
      m_coef = -0.995f;
      m_prev = 0.0f;
      break;
    case NOISE_TILTED:
      m_tilt.SetCoefficients(0.63741463f, -1.1480863f, 0.51157457f, -1.2719209f, 0.29918557f);
      m_tilt.Reset();
      break;
    default:
      break;
  }
}

void Noise::White(float* out, uint32_t frames) {
  uint32_t s = m_seed;
  for (uint32_t i = 0; i < frames; ++i) {
    s = s * 214013u + 2531011u;
    // Reading the state as signed centres the noise between -0.5 and 0.5.
    out[i] = float(int32_t(s)) * 2.3283064e-10f;  // 2^-32
  }
  m_seed = s;
}

void Noise::Generate(float* out, uint32_t frames) {
  switch (m_type) {
    case NOISE_PINK: {
      float* rowsIn = out + frames;
      White(out, 2 * frames);
      for (uint32_t i = 0; i < frames; ++i) {
        const uint16_t next = uint16_t(m_counter + 1);
        // Isolates the lowest set bit of the new count, so row 0 changes on every second sample
        // and row 1 on every fourth. Going from 3 to 4 gives row 2; the wrap from 65535 to 0
        // leaves no bit and takes row 15.
        const uint16_t lowest = uint16_t(next & ~m_counter);
        m_counter = next;
        const uint32_t r = lowest ? uint32_t(__builtin_ctz(lowest)) : 15;
        m_sum = m_sum - m_rows[r] + rowsIn[i];
        m_rows[r] = rowsIn[i];
        out[i] = (m_sum + out[i]) * 0.14705883f;
      }
      m_dc.Process(out, frames);
      break;
    }
    case NOISE_BROWN: {
      White(out, frames);
      float y = m_prev;
      for (uint32_t i = 0; i < frames; ++i) {
        y = m_gain * out[i] - m_coef * y;
        out[i] = y;
      }
      m_prev = y;
      break;
    }
    case NOISE_TILTED:
      White(out, frames);
      m_tilt.ProcessBuffer(out, frames);
      break;
    default:
      White(out, frames);
      break;
  }
}

}  // namespace DSP
