// Codec-4 media for the tests: fixtures from the reference encoder, a view of
// a media file's fields, a whole-media decode straight through the decoder,
// and compact setups and packets written bit by bit.
#pragma once

#include <math.h>

#include <vector>

#include "SourcesTestSupport.h"
#include "sound/sources/SndMediaHeaderParser.h"
#include "sound/sources/SndVorbisDecoder.h"
#include "tools/sndencode/SndEncode.h"

namespace sourcestest {

// Bits written least significant first.
struct Bits {
  Bytes bytes;
  size_t pos = 0;
  Bits& Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++pos) {
      if ((pos & 7) == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((v >> i) & 1) << (pos & 7));
    }
    return *this;
  }
};

// Where a codec-4 file keeps its parts.
struct Codec4View {
  SndVorbisStreamParams params;
  uint32_t fmtOffset = 0;   // of the format record in the file
  uint32_t dataOffset = 0;  // of the data in the file
  uint32_t dataSize = 0;
  const uint8_t* data = nullptr;
  const uint8_t* setup = nullptr;  // the setup packet (after its length)
  uint32_t setupSize = 0;
};

inline bool ViewCodec4(const Bytes& media, Codec4View* v) {
  SndMediaChunkRef fmt;
  uint32_t ls, le;
  if (CSndMediaHeaderParser::Parse(media.data(), uint32_t(media.size()), &fmt, nullptr, &ls, &le, &v->dataSize,
                                   &v->dataOffset, nullptr, nullptr) != SND_Success)
    return false;
  SndMediaFormat f;
  if (SndVorbisReadFormat(fmt, &f, &v->params) != SND_Success) return false;
  v->fmtOffset = uint32_t(fmt.pData - media.data());
  v->data = media.data() + v->dataOffset;
  const uint32_t at = v->params.seekTableSize;
  v->setupSize = SndReadLE16(v->data + at);
  v->setup = v->data + at + 2;
  return true;
}

// Float sines, interleaved, one frequency per channel.
inline std::vector<float> SineFloats(const std::vector<float>& freqs, uint32_t rate, uint32_t frames,
                                     float amplitude = 0.5f) {
  std::vector<float> out(size_t(frames) * freqs.size());
  for (uint32_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < freqs.size(); ++c)
      out[f * freqs.size() + c] = amplitude * float(sin(2.0 * M_PI * freqs[c] * f / rate));
  return out;
}
// A rising sweep from f0 to f1 Hz.
inline std::vector<float> SweepFloats(float f0, float f1, uint32_t rate, uint32_t frames, uint16_t channels) {
  std::vector<float> out(size_t(frames) * channels);
  double phase = 0;
  for (uint32_t f = 0; f < frames; ++f) {
    const double freq = f0 + (f1 - f0) * f / frames;
    phase += 2.0 * M_PI * freq / rate;
    for (uint16_t c = 0; c < channels; ++c) out[size_t(f) * channels + c] = 0.5f * float(sin(phase));
  }
  return out;
}

// The whole media through the decoder, `chunk` frames per call: the samples
// and the last result.
inline std::vector<int16_t> DecodeWhole(const Bytes& media, uint32_t chunk = 4096, SNDRESULT* last = nullptr) {
  std::vector<int16_t> out;
  Codec4View v;
  if (!ViewCodec4(media, &v)) return out;
  const SndVorbisSetup* setup = SndVorbisSetupCacheAcquire(v.params, v.setup, v.setupSize);
  if (!setup) return out;
  SndVorbisDecoderState st;
  st.setup = setup;
  if (SndVorbisDecoderInit(&st, v.params.channels) == 1) {
    SndVorbisDecoderReset(&st, 0, v.params.lastTrim);
    std::vector<int16_t> buffer(size_t(chunk) * v.params.channels);
    uint32_t at = v.params.firstPacketOffset;
    for (;;) {
      st.framesWanted = chunk;
      st.bytesOffered = v.dataSize - at;
      st.isLastData = true;
      SndVorbisDecode(&st, v.params.maxPacketSize, v.data + at, buffer.data());
      at += st.bytesConsumed;
      out.insert(out.end(), buffer.begin(), buffer.begin() + st.framesProduced * v.params.channels);
      if (st.result != SND_DataReady) break;
    }
    if (last) *last = st.result;
    SndVorbisDecoderTerm(&st);
  }
  SndVorbisSetupCacheRelease(v.params);
  return out;
}

// One channel of interleaved samples.
inline std::vector<double> Channel(const std::vector<int16_t>& s, uint16_t channels, uint16_t c) {
  std::vector<double> out;
  for (size_t i = c; i < s.size(); i += channels) out.push_back(s[i]);
  return out;
}
inline double Rms(const std::vector<double>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += v[i] * v[i];
  return to > from ? sqrt(sum / double(to - from)) : 0.0;
}
// Frequency from the rising zero crossings between `from` and `to`.
inline double ZeroCrossingHz(const std::vector<double>& v, size_t from, size_t to, uint32_t rate) {
  double first = -1, lastCross = -1;
  int count = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      const double t = double(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
      if (first < 0) first = t;
      lastCross = t;
      ++count;
    }
  return count > 1 ? (count - 1) * rate / (lastCross - first) : 0.0;
}

}  // namespace sourcestest
