// The routines the built-in effects share: the gain ramp, the fast
// logarithm and power, the effect tail, the parameter tables, the
// parameter-block reader and the biquad bank.
#include <gtest/gtest.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "DspTestAlloc.h"
#include "sound/core/SndCurve.h"
#include "sound/plugins/dsp/DspBiquadBank.h"
#include "sound/plugins/dsp/DspConvert.h"
#include "sound/plugins/dsp/DspGain.h"
#include "sound/plugins/dsp/SndEffectTail.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

namespace {

// A stereo buffer over caller storage (16-byte aligned).
struct Buffer {
  alignas(16) float data[2 * 64];
  SndAudioBuffer b;
  // The value fills all 128 floats, also those past validFrames, so a test can see writes beyond
  // the valid part. maxFrames may be at most 64, since two channels of that many frames share
  // data.
  Buffer(uint16_t maxFrames, uint16_t validFrames, float value) {
    for (float& x : data) x = value;
    b.pData = data;
    b.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    b.uMaxFrames = maxFrames;
    b.uValidFrames = validFrames;
    b.eState = SND_DataReady;
  }
};

TEST(GainRamp, StartsAtThePreviousGainAndStopsOneStepShortOfTheNew) {
  // Frame k gets the gain k / n: for 5 frames 0, 0.2, 0.4, 0.6 and 0.8. The new gain is left for
  // the next buffer to start with, and a single frame gets the old gain alone.
  for (uint16_t n : {8, 6, 5, 1}) {
    Buffer buf(n, n, 1.0f);
    DSP::ApplyGainRamp(&buf.b, 0.0f, 1.0f);
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t k = 0; k < n; ++k) EXPECT_NEAR(buf.b.Channel(c)[k], double(k) / n, 1e-7) << n << " frame " << k;
  }
}

TEST(GainRamp, VectorFormMatchesItsScalarTwinBitForBit) {
  // Counts from 0 to 13 cover the empty buffer and every remainder after groups of four.
  for (uint16_t n = 0; n <= 13; ++n) {
    // The last gain is one float step above 0.7f. Gains that differ by so little are where the two
    // forms would part if they told a flat gain from a ramp differently.
    for (float g1 : {0.25f, 0.7f, 0.7f * 1.0000001f}) {
      Buffer a(32, n, 0.0f), b(32, n, 0.0f);
      for (int i = 0; i < 64; ++i) a.data[i] = b.data[i] = sinf(0.37f * float(i));
      DSP::ApplyGainRamp(&a.b, 0.7f, g1);
      DSP::Scalar::ApplyGainRamp(&b.b, 0.7f, g1);
      // Comparing the whole storage also catches one form writing past the n valid frames where
      // the other does not.
      EXPECT_EQ(memcmp(a.data, b.data, sizeof a.data), 0) << n << " frames to " << g1;
    }
  }
}

TEST(GainRamp, EqualGainsScaleFlatAndUnityLeavesTheBufferAlone) {
  Buffer flat(16, 12, 2.0f);
  DSP::ApplyGainRamp(&flat.b, 0.5f, 0.5f);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(flat.b.Channel(c)[k], k < 12 ? 1.0f : 2.0f);
  Buffer unity(16, 16, 0.0f);
  // A NaN compares unequal even to itself, so this sample is checked by its bits.
  const uint32_t nan = 0x7FC01234;
  memcpy(&unity.data[3], &nan, 4);
  DSP::ApplyGainRamp(&unity.b, 1.0f, 1.0f);
  EXPECT_EQ(memcmp(&unity.data[3], &nan, 4), 0);
}

// The Part's arithmetic, written out independently.
float ModelPow10(float y, float k) {
  // 1065353216 is 0x3F800000, the bits of 1.0f, so y * k moves the exponent and mantissa fields
  // directly. y = 0 gives m = 1 and p = 1, and the polynomial adds up to 0.32518977 + 0.020805772
  // + 0.65304345 = 0.999039. The sum must fit uint32_t, so this model may only be called for
  // results within the float range.
  const float t = y * k + 1065353216.0f;
  const uint32_t b = uint32_t(t);
  uint32_t mb = (b & 0x7FFFFF) | 0x3F800000, pb = b & 0xFF800000;
  float m, p;
  memcpy(&m, &mb, 4);
  memcpy(&p, &pb, 4);
  return p * (m * (m * 0.32518977f + 0.020805772f) + 0.65304345f);
}
// Splits x into 2^e * m with m in [1, 2), then adds e * ln 2 to the first two terms of the series
// for ln m in z. For x = 0.5, e is -1, m is 1 and z is 0, which gives -0.6931472. Zero, negative
// and non-finite inputs are not treated apart.
float ModelLn(float x) {
  uint32_t bits;
  memcpy(&bits, &x, 4);
  uint32_t mb = (bits & 0x7FFFFF) | 0x3F800000;
  float m;
  memcpy(&m, &mb, 4);
  const float z = (m - 1.0f) / (m + 1.0f);
  return float(int((bits >> 23) & 0xFF) - 127) * 0.6931472f + 2.0f * z * (1.0f + z * z * 0.33333334f);
}

// For FastPow10 the wanted values are those of the approximation, not of the exact function: -20
// dB gives 0.100229 instead of 0.1, and the tolerance is tight enough to tell the two apart.
TEST(FastMath, KnownValues) {
  const struct {
    float got;
    double want;
    double tolerance;
  } cases[] = {
      {DSP::FastPow10(0.0f, DSP::kPow10Db), 0.999039, 1e-6},
      {DSP::FastPow10(-6.0206f, DSP::kPow10Db), 0.499519, 1e-6},
      {DSP::FastPow10(-20.0f, DSP::kPow10Db), 0.100229, 1e-6},
      {DSP::FastPow10(-1.0f, DSP::kPow10Decimal), 0.100229, 1e-6},
      {DSP::FastLn(1.0f), 0.0, 0.0},
      {DSP::kLnToDb * DSP::FastLn(0.5f), -6.0206, 1e-4},
      {DSP::kLnToPowerDb * DSP::FastLn(0.5f), -3.0103, 1e-4},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance);
  EXPECT_EQ(DSP::FastPow10(-20.0f, DSP::kPow10Db), DSP::FastPow10(-1.0f, DSP::kPow10Decimal));
}

TEST(FastMath, ReproducesTheBitPatternsAndStaysDefinedOutsideTheRange) {
  for (float y = -36.0f; y < 38.0f; y += 0.173f) {
    // Exact equality pins down the order of operations as well as the constants; reordering them
    // can change the last bit and fail here.
    EXPECT_EQ(DSP::FastPow10(y, DSP::kPow10Decimal), ModelPow10(y, DSP::kPow10Decimal)) << y;
    EXPECT_EQ(DSP::FastPow10(y * 20.0f, DSP::kPow10Db), ModelPow10(y * 20.0f, DSP::kPow10Db)) << y;
  }
  for (float x = 1e-30f; x < 1e30f; x *= 3.7f) EXPECT_EQ(DSP::FastLn(x), ModelLn(x)) << x;
  // The engine's own dB conversions are the same arithmetic.
  EXPECT_EQ(SndFastLinearToDb(0.3f), DSP::kLnToDb * DSP::FastLn(0.3f));
  EXPECT_EQ(SndFastDbToLinear(-7.5f), DSP::FastPow10(-7.5f, DSP::kPow10Db));
  // -741 dB is 10 to the power of -741 / 20 = -37.05.
  EXPECT_EQ(SndFastDbToLinear(-741.0f), 0.0f);  // exponent below -37
  // Beyond the float range: 0 below (not an overflowed integer), infinity above.
  EXPECT_EQ(DSP::FastPow10(-100.0f, DSP::kPow10Decimal), 0.0f);
  EXPECT_EQ(DSP::FastPow10(NAN, DSP::kPow10Decimal), 0.0f);
  EXPECT_TRUE(isinf(DSP::FastPow10(50.0f, DSP::kPow10Decimal)));
  // Zero has no exponent bits set, so the formula gives -127 * 0.6931472, about -88.03, instead of
  // minus infinity.
  EXPECT_NEAR(DSP::FastLn(0.0f), -88.0, 0.1);
}

// --- tail ----------------------------------------------------------------------

TEST(EffectTail, CountsTheFramesEachBufferLacks) {
  // The tail of 441 frames shrinks by what each buffer lacks. 1024 - 1000 = 24 leaves 417 and a
  // full buffer leaves all 441, but 1024 - 300 = 724 covers the tail at once, so only that case
  // keeps SND_NoMoreData.
  const struct {
    uint16_t valid;
    uint32_t remainingAfter;
    SNDRESULT stateAfter;
  } cases[] = {{300, 0, SND_NoMoreData}, {1000, 417, SND_DataReady}, {1024, 441, SND_DataReady}};
  for (const auto& c : cases) {
    std::vector<float> data(2048, 1.0f);
    SndAudioBuffer b;
    b.pData = data.data();
    b.channelConfig = SND_CHANNEL_CONFIG_STEREO;
    b.uMaxFrames = 1024;
    b.uValidFrames = c.valid;
    b.eState = SND_NoMoreData;
    SndEffectTail tail;
    tail.Handle(&b, 441);
    EXPECT_EQ(tail.remaining, c.remainingAfter) << c.valid;
    EXPECT_EQ(b.eState, c.stateAfter) << c.valid;
    EXPECT_EQ(b.uValidFrames, 1024);
    // With 1024 valid frames this index is already the first frame of the second channel; nothing
    // was padded, so it still holds 1.
    EXPECT_EQ(data[c.valid], c.valid < 1024 ? 0.0f : 1.0f);
    EXPECT_EQ(data[1024 + 1023], c.valid < 1024 ? 0.0f : 1.0f);
    if (c.stateAfter != SND_DataReady) continue;
    // The next empty buffer consumes what is left and ends the tail.
    b.uValidFrames = 0;
    b.eState = SND_NoMoreData;
    // The 1024 missing frames exceed the 417 or 441 left, so the count must stop at 0.
    tail.Handle(&b, 441);
    EXPECT_EQ(tail.remaining, 0u);
    EXPECT_EQ(b.eState, SND_NoMoreData);
    EXPECT_EQ(b.uValidFrames, 1024);
  }
}

TEST(EffectTail, InputKeepsItIdleALongerLengthExtendsItAndAnEndedTailStaysEmpty) {
  std::vector<float> data(2 * 64, 0.0f);
  SndAudioBuffer b;
  b.pData = data.data();
  b.channelConfig = SND_CHANNEL_CONFIG_STEREO;
  b.uMaxFrames = 64;
  // Handle rewrites the valid count and the state, so both are set afresh before each call.
  auto handle = [&](SndEffectTail& t, uint16_t valid, SNDRESULT state, uint32_t length) {
    b.uValidFrames = valid;
    b.eState = state;
    t.Handle(&b, length);
  };
  SndEffectTail tail;
  handle(tail, 64, SND_DataReady, 100);
  EXPECT_EQ(tail.remaining, SndEffectTail::kIdle);
  EXPECT_EQ(b.eState, SND_DataReady);
  handle(tail, 0, SND_NoMoreData, 100);  // starts: 100, 64 of them now
  EXPECT_EQ(tail.remaining, 36u);
  // 36 + (200 - 100) - 64 = 72: only the growth of the length is added, not the whole new length.
  handle(tail, 0, SND_NoMoreData, 200);  // longer: +100
  EXPECT_EQ(tail.remaining, 72u);
  handle(tail, 0, SND_NoMoreData, 50);   // shorter: no change
  EXPECT_EQ(tail.remaining, 8u);
  EXPECT_EQ(b.eState, SND_DataReady);
  // The longest length so far is still 200, not the 50 of the last call. Were it 50, another 150
  // frames would be added here and the tail would not end.
  handle(tail, 0, SND_NoMoreData, 200);
  EXPECT_EQ(tail.remaining, 0u);
  EXPECT_EQ(b.eState, SND_NoMoreData);
  handle(tail, 0, SND_NoMoreData, 200);  // over: the buffer stays empty
  EXPECT_EQ(b.uValidFrames, 0);
  EXPECT_EQ(b.eState, SND_NoMoreData);
  handle(tail, 64, SND_DataReady, 200);  // input again: idle
  EXPECT_EQ(tail.remaining, SndEffectTail::kIdle);
}

// --- parameter tables and blocks --------------------------------------------------

// A table with each kind of entry the plug-ins list.
constexpr SndParamRange kTestRanges[] = {
    {1, SND_PARAM_FLOAT, 0.0, 10.0, 5.0},
    {2, SND_PARAM_WORD, 0.0, 100.0, 7.0},
    {3, SND_PARAM_FLOAT, -36.0, 0.0, -1.0, true},  // outside takes the default
    SndGainDbRange(4, -6.0),
    {5, SND_PARAM_BLOCK, -2.0, 0x1000, 0.0},
    SndByteRange(6, 1),
    SndAnyFloatRange(7, 3.0),
};
// An entry gives the ID, type, least value, greatest value and default. The flag on entry 3 turns
// -40 into the default -1 instead of the bound -36. The tests below depend on these exact numbers.
constexpr SndParamTable kTestTable = SndParamTableOf(kTestRanges);

TEST(ParamTable, NotANumberTakesTheDefaultAndBoundsHold) {
  const struct {
    uint16_t id;
    double in, out;
  } cases[] = {{1, NAN, 5.0},     {1, -1.0, 0.0},  {1, 1e30, 10.0},     {1, INFINITY, 10.0}, {1, 2.5, 2.5},
               {3, NAN, -1.0},    {3, -40.0, -1.0}, {3, 0.5, -1.0},     {3, -36.0, -36.0},   {4, -INFINITY, -INFINITY},
               {4, 200.0, 96.0},  {4, NAN, -6.0},  {7, INFINITY, FLT_MAX}, {7, -2.0, -2.0}};
  // The entries differ on infinities: 4 lets minus infinity through, which is silence in dB, while
  // 7 cuts plus infinity to FLT_MAX.
  for (const auto& c : cases) EXPECT_EQ(SndBoundParam(*kTestTable.Find(c.id), c.in), c.out) << c.id << " " << c.in;
  // Words saturate at their type's range.
  EXPECT_EQ(SndBoundParam(*kTestTable.Find(2), uint32_t(4000000000u)), 100u);
  EXPECT_EQ(SndBoundParam(*kTestTable.Find(7), int16_t(-5)), -5);
  EXPECT_EQ(SndBoundParam(*kTestTable.Find(6), uint8_t(255)), 255);
  EXPECT_EQ(kTestTable.FindSettable(5), nullptr);  // a field of the block only
  EXPECT_EQ(kTestTable.Find(9), nullptr);
}

TEST(ParamBlockReader, ReadsUnalignedBoundedFieldsAndKeepsThoseBeyondTheEnd) {
  const uint8_t block[] = {0x01, 0x00, 0x00, 0xC0, 0x7F,  // u8 1, then f32 NaN at offset 1
                           0xFE, 0xFF,                    // i16 -2
                           0x34, 0x12, 0x78};             // u16 0x1234, then 1 byte of a u32
  // The fields start at bytes 0, 1, 5, 7 and 9 of 10 without padding, so no read may rely on
  // alignment. Values are little-endian: 00 00 C0 7F is 0x7FC00000, a NaN.
  SndParamBlockReader r(block, sizeof block, kTestTable);
  uint8_t u8 = 0;
  float f = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 77;
  EXPECT_TRUE(r.U8(6, &u8));
  EXPECT_TRUE(r.F32(1, &f));
  EXPECT_TRUE(r.I16(5, &i16));
  EXPECT_TRUE(r.U16(5, &u16));
  // Four bytes are needed and one is left, so the read reports false and u32 keeps its 77.
  EXPECT_FALSE(r.U32(2, &u32));
  EXPECT_EQ(u8, 1);
  EXPECT_EQ(f, 5.0f);  // not a number: the default
  EXPECT_EQ(i16, -2);
  // 0x1234 is 4660, above the 4096 that entry 5 allows.
  EXPECT_EQ(u16, 0x1000);  // the greatest
  EXPECT_EQ(u32, 77u);
  // Nothing at all from a null block or past its end.
  SndParamBlockReader none(nullptr, 100, kTestTable);
  EXPECT_FALSE(none.F32(1, &f));
  EXPECT_EQ(f, 5.0f);
  // A field of a parameter the table does not list is passed over: it keeps
  // its value, and the next field is read at its own offset.
  const float two[] = {8.0f, 9.0f};
  SndParamBlockReader unlisted(two, sizeof two, kTestTable);
  float first = -3.0f, second = 0.0f;
  // The refused read still moves on by four bytes; if it did not, second would become 8 instead of
  // 9.
  EXPECT_FALSE(unlisted.F32(9, &first));
  EXPECT_TRUE(unlisted.F32(1, &second));
  EXPECT_EQ(first, -3.0f);
  EXPECT_EQ(second, 9.0f);
  // dB fields are bounded before they are converted.
  const float loud = 500.0f;
  SndParamBlockReader db(&loud, 4, kTestTable);
  // 500 is first cut to 96 dB, a factor of about 63096. Converted without the bound it would be 10
  // to the power of 25.
  EXPECT_TRUE(db.DbAsLinear(4, &f));
  EXPECT_FLOAT_EQ(f, powf(10.0f, 96.0f / 20.0f));
}

TEST(ParamBlockReader, CountsOnlyWholeRecords) {
  const uint8_t block[30] = {};
  SndParamBlockReader r(block, sizeof block, kTestTable);
  uint32_t count;
  // Only the position matters here: the four bytes read leave 26, and 26 / 8 makes three whole
  // records.
  r.U32(2, &count);
  EXPECT_EQ(r.WholeRecords(8, 100), 3u);  // 26 bytes left
  EXPECT_EQ(r.WholeRecords(8, 2), 2u);
  // A record size of 0 has to answer 0 and must not be divided by.
  EXPECT_EQ(r.WholeRecords(0, 2), 0u);
  // 40 is more than the 26 bytes left; the skip has to end with nothing to read, not with a
  // wrapped remainder.
  r.Skip(40);
  EXPECT_EQ(r.WholeRecords(1, 100), 0u);
}

TEST(ParamValue, BoundsThenConvertsOrAnswers31) {
  const float v = 6.9f, nan = NAN, huge = 1e30f;
  uint32_t type = 0;
  int32_t itype = 0;
  // on starts at 9 so that the 1 expected below can only come from the call.
  uint8_t on = 9, byte = 0;
  float gain = 0;
  EXPECT_EQ(SndParamValue(kTestTable, 1, &v, 4).TruncatedUInt(&type), SND_Success);
  EXPECT_EQ(type, 6u);
  // Bounding comes before truncation: 1e30 is cut to 10, so the conversion does not meet a float
  // too large for uint32_t.
  EXPECT_EQ(SndParamValue(kTestTable, 1, &huge, 4).TruncatedUInt(&type), SND_Success);
  EXPECT_EQ(type, 10u);
  EXPECT_EQ(SndParamValue(kTestTable, 7, &v, 4).FloatSwitch(&on), SND_Success);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(SndParamValue(kTestTable, 6, &v, 1).FirstByte(&byte), SND_Success);
  EXPECT_EQ(SndParamValue(kTestTable, 4, &v, 4).DbAsLinear(&gain), SND_Success);
  EXPECT_NEAR(gain, pow(10.0, 6.9 / 20), 1e-6);
  // A NaN takes the default of entry 4, -6 dB, which converts to about 0.501.
  EXPECT_EQ(SndParamValue(kTestTable, 4, &nan, 4).DbAsLinear(&gain), SND_Success);
  EXPECT_NEAR(gain, pow(10.0, -6.0 / 20), 1e-6);
  EXPECT_EQ(SndParamValue(kTestTable, 1, nullptr, 4).Float(&gain), SND_InvalidParameter);
  EXPECT_EQ(SndParamValue(kTestTable, 1, &v, 3).TruncatedInt(&itype), SND_InvalidParameter);
  // Neither an ID the table does not list nor a field of the block only.
  EXPECT_FALSE(SndParamValue(kTestTable, 9, &v, 4).Known());
  EXPECT_EQ(SndParamValue(kTestTable, 9, &v, 4).Float(&gain), SND_InvalidParameter);
  EXPECT_EQ(SndParamValue(kTestTable, 5, &v, 4).TruncatedInt(&itype), SND_InvalidParameter);
  // v truncates to 6, which entry 5 would allow, so the 0 shows that the refused calls left their
  // output alone.
  EXPECT_EQ(itype, 0);
}

TEST(Convert, SelectorsSaturateAsTheDeviceConvertsThem) {
  const struct {
    float v;
    int32_t i;
    uint32_t u;
  } cases[] = {{6.9f, 6, 6},
               {-1.5f, -1, 0},
               {NAN, 0, 0},
               {1e20f, INT32_MAX, UINT32_MAX},
               {-1e20f, INT32_MIN, 0},
               {3e9f, INT32_MAX, 3000000000u}};
  for (const auto& c : cases) {
    // C++ defines no result for converting a float outside the range of the integer type, so both
    // functions need limits of their own. 3e9 fits only the unsigned type, and NaN gives 0 in
    // both.
    EXPECT_EQ(DSP::SaturateToInt32(c.v), c.i) << c.v;
    EXPECT_EQ(DSP::SaturateToUInt32(c.v), c.u) << c.v;
  }
  // 0.01f lies slightly below 0.01, but its product with 48000 rounds to exactly 480 in float, so
  // truncation does not lose a frame.
  EXPECT_EQ(DSP::SecondsToFrames(0.01f, 48000.0f), 480u);
  EXPECT_EQ(DSP::SecondsToFrames(-1.0f, 48000.0f), 0u);
  EXPECT_EQ(DSP::SecondsToFrames(NAN, 48000.0f), 0u);
  EXPECT_EQ(DSP::SecondsToFrames(1e30f, 48000.0f), UINT32_MAX);
  EXPECT_EQ(DSP::TimeCoefficient(0.0f, 48000.0f), 0.0f);
}

TEST(PluginMemory, ObjectsAndArraysComeFromTheAllocator) {
  dsptest::HeapAlloc alloc;
  struct Thing {
    explicit Thing(int v) : value(v) {}
    int value;
  };
  Thing* t = SndPluginNew<Thing>(&alloc, 5);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->value, 5);
  float* a = SndPluginAllocArray<float>(&alloc, 10);
  EXPECT_EQ(SndPluginAllocArray<float>(&alloc, 0), nullptr);
  // This many floats of 4 bytes do not fit a 64-bit size; the request must be refused, not made
  // with a wrapped size.
  EXPECT_EQ(SndPluginAllocArray<float>(&alloc, UINT64_MAX / 2), nullptr);
  SndPluginDelete(&alloc, t);
  // The call also sets the caller's pointer to null, which guards against using or freeing the
  // array again.
  SndPluginFreeArray(&alloc, a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(alloc.live, 0);
  alloc.fail = true;
  EXPECT_EQ(SndPluginNew<Thing>(&alloc, 1), nullptr);
}

// --- biquad bank ---------------------------------------------------------------------

TEST(BiquadDesign, QBelowTheLimitIsDesignedAtTheLimit) {
  // Zero, negative and NaN values of Q must all give the coefficients designed for 0.01, for each
  // of the three types.
  for (uint32_t type : {DSP::BIQUAD_PEAKING, DSP::BIQUAD_BAND_PASS, DSP::BIQUAD_NOTCH}) {
    DSP::BiquadCoefficients limit{}, zero{}, negative{}, nan{};
    limit.Design(type, 48000, 1000, 6, 0.01f);
    zero.Design(type, 48000, 1000, 6, 0.0f);
    negative.Design(type, 48000, 1000, 6, -3.0f);
    nan.Design(type, 48000, 1000, 6, NAN);
    for (const DSP::BiquadCoefficients* c : {&zero, &negative, &nan}) {
      EXPECT_EQ(c->b0, limit.b0) << type;
      EXPECT_EQ(c->negA2, limit.negA2) << type;
      // The second feedback coefficient is, up to its sign, the product of the two poles, so its
      // magnitude has to be below 1 for the filter to decay.
      EXPECT_TRUE(isfinite(c->b0) && fabsf(c->negA2) < 1.0f) << type;
    }
  }
}

TEST(BiquadDesign, AZeroDecibelShelfIsAnIdentityWhoseSkipKeepsTheHistory) {
  DSP::BiquadCoefficients shelf{}, peak{}, boosted{};
  shelf.DesignWithGainFactor(DSP::BIQUAD_LOW_SHELF, 48000, 120, 1.0f, 5);
  peak.DesignWithGainFactor(DSP::BIQUAD_PEAKING, 48000, 2000, 1.0f, 5);
  boosted.DesignWithGainFactor(DSP::BIQUAD_PEAKING, 48000, 2000, 1.2f, 5);
  EXPECT_TRUE(shelf.IsIdentity());
  EXPECT_TRUE(peak.IsIdentity());
  EXPECT_FALSE(boosted.IsIdentity());
  const float x[5] = {1, 2, 3, 4, 5};
  DSP::BiquadState s{9, 8, 7, 6};
  // An identity filter outputs its input, so both histories must end at the last two samples, 5
  // and 4. A filter that stops being an identity then continues from the right past.
  DSP::BiquadCoefficients::SkipIdentity(x, 5, &s);
  EXPECT_EQ(s.x1, 5.0f);
  EXPECT_EQ(s.x2, 4.0f);
  EXPECT_EQ(s.y1, 5.0f);
  EXPECT_EQ(s.y2, 4.0f);
  // A single sample has no predecessor in the block: x1 becomes 1 and the old 5 moves to x2.
  DSP::BiquadCoefficients::SkipIdentity(x, 1, &s);
  EXPECT_EQ(s.x1, 1.0f);
  EXPECT_EQ(s.x2, 5.0f);
  EXPECT_EQ(s.y2, 5.0f);
}

TEST(BiquadBank, RunsEnabledBandsInOrderOnEveryChannel) {
  dsptest::HeapAlloc alloc;
  DSP::BiquadBank bank;
  ASSERT_EQ(bank.Init(&alloc, 2, 3), SND_Success);
  Buffer buf(64, 64, 0.0f);
  // Index 64 is the first frame of the second channel; the extra 1 there puts a jump in that
  // channel alone.
  for (int i = 0; i < 128; ++i) buf.data[i] = sinf(0.2f * float(i)) + (i == 64 ? 1.0f : 0.0f);
  Buffer ref = buf;
  // The copied pData still points into buf; without this line the reference filters would run on
  // the samples of buf.
  ref.b.pData = ref.data;
  // Fresh bands pass the signal.
  bank.Process(&buf.b);
  EXPECT_EQ(memcmp(buf.data, ref.data, sizeof buf.data), 0);

  bank.SetBand(0, 48000, DSP::BIQUAD_LOW_PASS, 3000, 0, 1);
  bank.SetBand(2, 48000, DSP::BIQUAD_PEAKING, 500, 6, 2);
  bank.EnableBand(1, 0);
  bank.EnableBand(2, 2);  // only exactly 1 turns a band on
  EXPECT_TRUE(bank.BandEnabled(0));
  EXPECT_FALSE(bank.BandEnabled(1));
  EXPECT_FALSE(bank.BandEnabled(2));
  bank.EnableBand(2, 1);
  // The first Process may leave samples in the filter histories, while the reference below starts
  // from zeroed states, so the bank has to do the same.
  bank.Reset();
  bank.Process(&buf.b);
  DSP::BiquadCoefficients lp{}, peak{};
  lp.Design(DSP::BIQUAD_LOW_PASS, 48000, 3000, 0, 1);
  peak.Design(DSP::BIQUAD_PEAKING, 48000, 500, 6, 2);
  // Band 0 runs before band 2, in place, with separate states for each channel. Rounding depends
  // on that order, so the bits match only if the bank keeps it.
  for (uint32_t c = 0; c < 2; ++c) {
    DSP::BiquadState s1{}, s2{};
    lp.Process(ref.b.Channel(c), 64, &s1);
    peak.Process(ref.b.Channel(c), 64, &s2);
  }
  EXPECT_EQ(memcmp(buf.data, ref.data, sizeof buf.data), 0);
  // Bands past the bank's own are not there to design or switch.
  const DSP::BiquadCoefficients before = bank.Filter(1, 0).Coefficients();
  // The bank has bands 0 to 2, so 3 is the first outside it; 32 and 40 are also too large as shift
  // counts for a 32-bit mask.
  bank.SetBand(3, 48000, DSP::BIQUAD_HIGH_PASS, 100, 0, 1);
  bank.EnableBand(32, 1);
  bank.EnableBand(40, 0);
  EXPECT_EQ(memcmp(&bank.Filter(1, 0).Coefficients(), &before, sizeof before), 0);
  bank.Term(&alloc);
  EXPECT_EQ(alloc.live, 0);
  bank.Process(&buf.b);  // nothing left to run
  bank.Term(&alloc);

  alloc.fail = true;
  DSP::BiquadBank failed;
  EXPECT_EQ(failed.Init(&alloc, 2, 3), SND_InsufficientMemory);
  // A failed Init leaves a bank that designing, processing and Term must all accept without
  // touching storage.
  failed.SetBand(0, 48000, DSP::BIQUAD_LOW_PASS, 3000, 0, 1);  // nothing to design
  failed.Process(&buf.b);
  failed.Term(&alloc);
}

}  // namespace
