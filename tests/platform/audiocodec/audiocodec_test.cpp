// The codec layer over libavformat and libavcodec, on MPEG-4 files of the
// encoder tool: the file's properties (priming from the edit list, packet
// index, configuration), packet reads through the caller's reader, and the
// decoder queue's trims, buffer callbacks, flush and stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ToneMeasure.h"
#include "platform/audiocodec/AudioCodec.h"
#include "tools/sndencode/SndEncode.h"

using namespace audio;

namespace {

// The same tone in each channel, at half of full scale; the level check below relies on that 0.5.
std::vector<float> Sine(double freq, uint32_t rate, uint32_t frames, uint16_t channels) {
  return sndencode::toneSamples(std::vector<float>(channels, float(freq)), rate, frames, 0.5f);
}

// The file in memory, served to the layer; optionally refuses reads past
// `limit` bytes (data not there yet).
struct Memory {
  std::vector<uint8_t> bytes;
  int64_t limit = INT64_MAX;
  int reads = 0;
  // A read is served whole or not at all. Past the end or past the limit it answers success with 0
  // bytes, so the caller has to look at the count and not just at the status.
  static CodecStatus Read(void* c, int64_t pos, uint32_t count, void* out, uint32_t* actual) {
    auto* m = static_cast<Memory*>(c);
    ++m->reads;
    *actual = 0;
    if (pos < 0 || pos + count > int64_t(m->bytes.size()) || pos + count > m->limit) return kCodecOK;
    memcpy(out, m->bytes.data() + pos, count);
    *actual = count;
    return kCodecOK;
  }
  static int64_t Size(void* c) { return int64_t(static_cast<Memory*>(c)->bytes.size()); }
};

// Closes the file when it goes out of scope. The file reads through a pointer to a Memory, so the
// tests declare the Memory first and it is destroyed last.
struct Opened {
  AudioFile* file = nullptr;
  AudioStreamFormat format;
  uint64_t packets = 0;
  PacketTableInfo table;
  uint32_t maxPacket = 0;
  std::vector<uint8_t> cookie;
  ~Opened() {
    if (file) defaultCodecLayer().closeAudioFile(file);
  }
};

// Fills an out parameter because the ASSERT macros need a function returning void.
void Open(Memory& m, Opened* o) {
  ASSERT_EQ(defaultCodecLayer().openAudioFile(&m, &Memory::Read, &Memory::Size, kFileTypeMPEG4, &o->file), kCodecOK);
  ASSERT_EQ(o->file->dataFormat(&o->format), kCodecOK);
  ASSERT_EQ(o->file->packetCount(&o->packets), kCodecOK);
  ASSERT_EQ(o->file->packetTable(&o->table), kCodecOK);
  ASSERT_EQ(o->file->maximumPacketSize(&o->maxPacket), kCodecOK);
  // The size is asked for first to make room for the cookie, then passed in again as the capacity.
  uint32_t size = 0;
  ASSERT_EQ(o->file->magicCookieSize(&size), kCodecOK);
  o->cookie.resize(size);
  ASSERT_EQ(o->file->magicCookie(o->cookie.data(), &size), kCodecOK);
}

// Every packet decoded through a queue, `per` packets a buffer, with the
// priming trimmed from the first and the remainder from the last.
struct Render {
  std::vector<int16_t> samples;
  // Counts calls made by the queue; the first Refill, made by hand, is not among them.
  int callbacks = 0;
};

// The queue pulls its input: whenever it is done with a buffer it calls back, and Refill reads the
// next packets and enqueues them. The loop at the end draws out PCM until the queue has no more.
Render DecodeAll(Opened& o, uint32_t per) {
  Render out;
  struct Feed {
    Opened* o;
    uint32_t per;
    // Index of the next packet to read; it moves on by the number actually read, which may be less
    // than asked for at the end of the file.
    int64_t next = 0;
    DecoderQueue* queue = nullptr;
    Render* out;
    std::vector<uint8_t> buffer;
    std::vector<PacketDescription> descs;
    void Refill() {
      // With no packets left, the flush makes the decoder give out what it still holds.
      if (next >= int64_t(o->packets)) {
        queue->flush();
        return;
      }
      // Both are capacities going in and actual amounts coming out.
      uint32_t packets = per, bytes = uint32_t(buffer.size());
      ASSERT_EQ(o->file->readPackets(next, &packets, buffer.data(), &bytes, descs.data()), kCodecOK);
      ASSERT_GT(packets, 0u);
      const uint32_t fpp = o->format.framesPerPacket;
      // Only the buffer with packet 0 loses the priming. With 1024 priming frames and 1024 frames
      // a packet, that is the whole first packet.
      const uint32_t leading = next == 0 ? uint32_t(o->table.primingFrames) : 0;
      // Tested with the count actually read, so a short last buffer is recognised too. If one
      // second at 44100 Hz fills 45 packets, they hold 46080 frames, and 46080 - 1024 - 44100 =
      // 956 are trimmed here.
      const uint32_t trailing = next + packets == int64_t(o->packets) ? uint32_t(o->table.remainderFrames) : 0;
      ASSERT_EQ(queue->enqueue(buffer.data(), bytes, descs.data(), packets, leading, trailing), kCodecOK);
      next += packets;
      (void)fpp;
    }
  } feed{&o, per, 0, nullptr, &out, std::vector<uint8_t>(per * o.maxPacket), std::vector<PacketDescription>(per)};
  // The lambda captures nothing, so that it converts to a plain function pointer; its state comes
  // through the argument.
  auto callback = [](void* c) {
    auto* f = static_cast<Feed*>(c);
    ++f->out->callbacks;
    f->Refill();
  };
  DecoderQueue* q = nullptr;
  EXPECT_EQ(defaultCodecLayer().newDecoderQueue(o.format, callback, &feed, &q), kCodecOK);
  if (!q) return out;
  // The queue is created with the address of feed, so feed learns of the queue afterwards, and
  // must do so before the first Refill.
  feed.queue = q;
  EXPECT_EQ(q->setMagicCookie(o.cookie.data(), uint32_t(o.cookie.size())), kCodecOK);
  // Interleaved 16-bit samples: 2 bytes for each channel, so a stereo frame, which is also a
  // packet, takes 4 bytes.
  AudioStreamFormat pcm{o.format.sampleRate, kFormatLinearPCM, kFormatFlagSignedInteger | kFormatFlagPacked,
                   2 * o.format.channelsPerFrame, 1, 2 * o.format.channelsPerFrame, o.format.channelsPerFrame, 16};
  EXPECT_EQ(q->setOfflineRenderFormat(pcm, ChannelLayout{}), kCodecOK);
  EXPECT_EQ(q->start(), kCodecOK);
  // Callbacks follow from buffers, so the first buffer has to be enqueued by hand.
  feed.Refill();
  std::vector<int16_t> chunk(512 * o.format.channelsPerFrame);
  // The bound ends the test even if the queue never runs dry; normally a render of 0 bytes ends
  // the loop.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t bytes = 0;
    EXPECT_EQ(q->offlineRender(960.0, chunk.data(), 512, &bytes), kCodecOK);
    if (!bytes) break;
    // Bytes become samples of 2 bytes each; the last chunk may be shorter than 512 frames.
    out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + bytes / 2);
  }
  defaultCodecLayer().disposeDecoderQueue(q);
  return out;
}

TEST(AudioCodec, FileReportsItsPropertiesAndDecodesToTheSourceLength) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    double freq;
  } cases[] = {{1, 44100, 1000.0}, {2, 48000, 440.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const uint32_t frames = c.rate;  // one second
    Memory m;
    m.bytes = sndencode::encodeAacMp4({c.channels, c.rate, 128000}, Sine(c.freq, c.rate, frames, c.channels));
    ASSERT_FALSE(m.bytes.empty());
    Opened o;
    Open(m, &o);
    EXPECT_EQ(o.format.formatID, kFormatAAC);
    EXPECT_EQ(o.format.sampleRate, double(c.rate));
    EXPECT_EQ(o.format.channelsPerFrame, c.channels);
    EXPECT_EQ(o.format.framesPerPacket, 1024u);
    EXPECT_EQ(o.table.validFrames, int64_t(frames));
    EXPECT_EQ(o.table.primingFrames, 1024);
    // Packets are whole, so the frames they hold must be exactly the audible ones plus both trims.
    EXPECT_EQ(int64_t(o.packets) * 1024, o.table.validFrames + o.table.primingFrames + o.table.remainderFrames);
    EXPECT_GT(o.maxPacket, 0u);
    EXPECT_FALSE(o.cookie.empty());
    // The room in the list going in, the number of entries filled coming out.
    uint32_t count = 4;
    FormatListItem list[4];
    ASSERT_EQ(o.file->formatList(list, &count), kCodecOK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].format.formatID, kFormatAAC);

    const Render r = DecodeAll(o, 3);
    ASSERT_EQ(r.samples.size(), size_t(frames) * c.channels);
    EXPECT_GT(r.callbacks, 0);
    // A tenth of a second is left out at either end, so the tone's start and stop do not affect
    // the measures.
    EXPECT_NEAR(tonetest::Frequency(r.samples, c.channels, c.rate, c.rate / 10, frames - c.rate / 10), c.freq, 0.5);
    // The RMS of a sine is its peak divided by the square root of 2: 0.5 gives about 0.354, or
    // -9.03 dB.
    const double expected = 20 * std::log10(0.5 / std::sqrt(2.0));
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      EXPECT_NEAR(tonetest::LevelDb(r.samples, c.channels, ch, c.rate / 10, frames - c.rate / 10), expected, 0.2);
  }
}

TEST(AudioCodec, QueueDecodesTheSamePacketsAsTheDecoderStraightThrough) {
  const std::vector<uint8_t> mp4 = sndencode::encodeAacMp4({2, 48000, 128000}, Sine(300, 48000, 20000, 2));
  sndencode::AacPackets packets;
  ASSERT_TRUE(sndencode::demuxAac(mp4, &packets));
  std::vector<int16_t> reference;
  ASSERT_TRUE(sndencode::decodeAacPackets(packets, &reference));
  Memory m;
  m.bytes = mp4;
  Opened o;
  Open(m, &o);
  ASSERT_EQ(o.packets, packets.packets.size());
  const Render r = DecodeAll(o, 2);
  // The reference still contains the priming. It is counted in samples here, so 1024 stereo frames
  // are 2048 samples to skip.
  const size_t priming = size_t(o.table.primingFrames) * 2;
  // Checked before the comparison, which would also succeed on an empty or shortened result.
  ASSERT_EQ(r.samples.size(), size_t(20000) * 2);
  EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), reference.begin() + long(priming)));
}

TEST(AudioCodec, ReadsFailSoftlyWhenTheReaderHasNoData) {
  Memory m;
  m.bytes = sndencode::encodeAacMp4({1, 48000, 128000}, Sine(440, 48000, 10000, 1));
  Opened o;
  Open(m, &o);
  // Set only after opening, which needs to read the file itself.
  m.limit = 0;
  std::vector<uint8_t> buffer(3 * o.maxPacket);
  PacketDescription d[3];
  uint32_t packets = 3, bytes = uint32_t(buffer.size());
  EXPECT_EQ(o.file->readPackets(0, &packets, buffer.data(), &bytes, d), kCodecOK);
  EXPECT_EQ(packets, 0u);
  m.limit = INT64_MAX;
  packets = 3;
  bytes = uint32_t(buffer.size());
  // Three packets asked for from the last one on: the count is cut to 1. Starting one further,
  // below, gives 0 packets and still success.
  EXPECT_EQ(o.file->readPackets(int64_t(o.packets) - 1, &packets, buffer.data(), &bytes, d), kCodecOK);
  EXPECT_EQ(packets, 1u);
  packets = 3;
  bytes = uint32_t(buffer.size());
  EXPECT_EQ(o.file->readPackets(int64_t(o.packets), &packets, buffer.data(), &bytes, d), kCodecOK);
  EXPECT_EQ(packets, 0u);
}

// Each packet's place in the file is where a read of that packet takes its
// bytes from; the packets of one track lie end to end.
TEST(AudioCodec, PacketPositionsAreWhereReadsFindThePackets) {
  Memory m;
  m.bytes = sndencode::encodeAacMp4({2, 48000, 128000}, Sine(440, 48000, 12000, 2));
  Opened o;
  Open(m, &o);
  ASSERT_GT(o.packets, 3u);
  std::vector<uint8_t> buffer(o.maxPacket);
  // Stays negative until the first packet is seen, as that one has no neighbour to touch.
  int64_t previousEnd = -1;
  for (int64_t k = 0; k < int64_t(o.packets); ++k) {
    int64_t position = -1;
    uint32_t size = 0;
    ASSERT_EQ(o.file->packetPosition(k, &position, &size), kCodecOK) << k;
    ASSERT_GT(size, 0u) << k;
    ASSERT_LE(position + size, int64_t(m.bytes.size())) << k;
    if (previousEnd >= 0) EXPECT_EQ(position, previousEnd) << k;
    previousEnd = position + size;
    PacketDescription d;
    uint32_t packets = 1, bytes = uint32_t(buffer.size());
    ASSERT_EQ(o.file->readPackets(k, &packets, buffer.data(), &bytes, &d), kCodecOK);
    ASSERT_EQ(packets, 1u);
    // The size reported for the packet and the bytes read for it must agree before the contents
    // are compared.
    ASSERT_EQ(bytes, size) << k;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + size, m.bytes.begin() + position)) << k;
  }
  int64_t position = 0;
  uint32_t size = 0;
  // Unlike a read, asking for the position of a packet just past the end is an error.
  EXPECT_EQ(o.file->packetPosition(int64_t(o.packets), &position, &size), kCodecInvalidFile);
  EXPECT_EQ(o.file->packetPosition(-1, &position, &size), kCodecInvalidFile);
}

TEST(AudioCodec, MalformedFilesAreRefused) {
  const std::vector<uint8_t> good = sndencode::encodeAacMp4({1, 48000, 128000}, Sine(440, 48000, 5000, 1));
  std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(4096, 0),
      std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 3)),
  };
  // Nothing at all, zeros only, and a real file cut to its first third. In each case the caller's
  // file pointer must stay null as well.
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    Memory m;
    m.bytes = bad[i];
    AudioFile* f = nullptr;
    EXPECT_NE(defaultCodecLayer().openAudioFile(&m, &Memory::Read, &Memory::Size, kFileTypeMPEG4, &f), kCodecOK);
    EXPECT_EQ(f, nullptr);
  }
}

}  // namespace

namespace {

// The queue renders 16-bit interleaved frames of the file's channels and
// refuses to promise any other layout.
TEST(AudioCodec, QueueRefusesRenderFormatsItDoesNotProduce) {
  AudioStreamFormat aac;
  aac.sampleRate = 48000;
  aac.formatID = kFormatAAC;
  aac.framesPerPacket = 1024;
  aac.channelsPerFrame = 2;
  DecoderQueue* q = nullptr;
  // No callback is needed, since nothing is enqueued or rendered here.
  ASSERT_EQ(defaultCodecLayer().newDecoderQueue(aac, nullptr, nullptr, &q), kCodecOK);
  const AudioStreamFormat good{48000, kFormatLinearPCM, kFormatFlagSignedInteger | kFormatFlagPacked, 4, 1, 4, 2, 16};
  EXPECT_EQ(q->setOfflineRenderFormat(good, ChannelLayout{}), kCodecOK);
  struct Case {
    const char* what;
    // Each change starts from a copy of the accepted format and spoils one property, so the
    // refusal can be put down to that property.
    void (*change)(AudioStreamFormat&);
  } cases[] = {
      {"not linear PCM", [](AudioStreamFormat& f) { f.formatID = kFormatAAC; }},
      {"24 bits", [](AudioStreamFormat& f) { f.bitsPerChannel = 24; }},
      {"one channel", [](AudioStreamFormat& f) { f.channelsPerFrame = 1; }},
      {"bytes per frame", [](AudioStreamFormat& f) { f.bytesPerFrame = f.bytesPerPacket = 6; }},
      {"frames per packet", [](AudioStreamFormat& f) { f.framesPerPacket = 2; }},
      {"unsigned", [](AudioStreamFormat& f) { f.formatFlags = kFormatFlagPacked; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioStreamFormat f = good;
    c.change(f);
    EXPECT_EQ(q->setOfflineRenderFormat(f, ChannelLayout{}), kCodecUnsupportedFormat);
  }
  defaultCodecLayer().disposeDecoderQueue(q);
}

}  // namespace

namespace {

// A queue whose decoder never opened (never started, or given a
// configuration the decoder refuses) stops, renders nothing and goes away
// safely, however often it is asked.
TEST(AudioCodec, QueueWhoseDecoderNeverOpenedStopsAndRendersNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> cookie;
    bool start;
  } cases[] = {
      {"never started", {0x11, 0x90}, false},
      {"object type the decoder refuses", {0x00, 0x00}, true},
      {"not a configuration", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
  };
  AudioStreamFormat aac;
  aac.sampleRate = 48000;
  aac.formatID = kFormatAAC;
  aac.framesPerPacket = 1024;
  aac.channelsPerFrame = 2;
  const AudioStreamFormat pcm{48000, kFormatLinearPCM, kFormatFlagSignedInteger | kFormatFlagPacked, 4, 1, 4, 2, 16};
  // Filler for the enqueue calls; with no decoder open, its contents are not decoded.
  const std::vector<uint8_t> packet(64, 0x21);
  const PacketDescription description{0, 0, uint32_t(packet.size())};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int callbacks = 0;
    DecoderQueue* q = nullptr;
    ASSERT_EQ(defaultCodecLayer().newDecoderQueue(aac, [](void* n) { ++*static_cast<int*>(n); }, &callbacks, &q),
              kCodecOK);
    EXPECT_EQ(q->setMagicCookie(c.cookie.data(), uint32_t(c.cookie.size())), kCodecOK);
    EXPECT_EQ(q->setOfflineRenderFormat(pcm, ChannelLayout{}), kCodecOK);
    // The second round repeats everything on the same queue, to show that stop and flush leave it
    // answering as before.
    for (int round = 0; round < 2; ++round) {
      if (c.start) EXPECT_NE(q->start(), kCodecOK);
      // Enqueueing reports success even with no decoder open, both before and after a stop.
      EXPECT_EQ(q->enqueue(packet.data(), uint32_t(packet.size()), &description, 1, 0, 0), kCodecOK);
      EXPECT_EQ(q->stop(), kCodecOK);
      EXPECT_EQ(q->enqueue(packet.data(), uint32_t(packet.size()), &description, 1, 0, 0), kCodecOK);
      EXPECT_EQ(q->flush(), kCodecOK);
      int16_t out[2 * 256];
      // Starts at 1 so that the 0 afterwards proves the failed render set it.
      uint32_t bytes = 1;
      EXPECT_EQ(q->offlineRender(0.0, out, 256, &bytes), kCodecNotStarted);
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(q->stop(), kCodecOK);
    }
    // No buffer was ever handed back, so a caller that refills from the callback would not be
    // asked for more.
    EXPECT_EQ(callbacks, 0);
    defaultCodecLayer().disposeDecoderQueue(q);
  }
}

}  // namespace
