#include "tools/sndencode/SndEncode.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <map>

#include "sound/sources/SndVorbisCodebookLibrary.h"
#include "sound/sources/SndVorbisSetup.h"

namespace sndencode {

namespace {

// --- bits, least significant first -------------------------------------------------

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
  uint32_t read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= bits_) {
        eof_ = true;
        return 0;
      }
      v |= uint32_t((data_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
      ++pos_;
    }
    return v;
  }
  bool eof() const { return eof_; }
  size_t left() const { return bits_ - pos_; }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
  bool eof_ = false;
};

class BitWriter {
 public:
  void write(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++pos_) {
      if ((pos_ & 7) == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((v >> i) & 1) << (pos_ & 7));
    }
  }
  std::vector<uint8_t> bytes;

 private:
  size_t pos_ = 0;
};

int ilog(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void set16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

uint32_t fnv1a(const std::vector<uint8_t>& b) {
  uint32_t h = 2166136261u;
  for (uint8_t c : b) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// --- the encoder's setup header ---------------------------------------------------------

struct Book {
  uint32_t dims = 0, entries = 0;
  bool ordered = false, sparse = false;
  std::vector<uint8_t> lengths;
  uint32_t lookupType = 0;
  uint32_t minimum = 0, delta = 0, valueBits = 0;
  bool sequence = false;
  std::vector<uint32_t> values;
};

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

bool readBook(BitReader& r, Book* b, std::string* error) {
  if (r.read(24) != 0x564342) return fail(error, "a codebook without its sync pattern");
  b->dims = r.read(16);
  b->entries = r.read(24);
  b->ordered = r.read(1);
  b->lengths.assign(b->entries, 0);
  if (b->ordered) {
    uint32_t length = r.read(5) + 1;
    for (uint32_t at = 0; at < b->entries && !r.eof(); ++length) {
      const uint32_t n = r.read(ilog(b->entries - at));
      if (n > b->entries - at) return fail(error, "a codebook with more lengths than entries");
      for (uint32_t i = 0; i < n; ++i) b->lengths[at + i] = uint8_t(length);
      at += n;
    }
  } else {
    b->sparse = r.read(1);
    for (uint32_t i = 0; i < b->entries && !r.eof(); ++i) {
      if (b->sparse && !r.read(1)) continue;
      b->lengths[i] = uint8_t(r.read(5) + 1);
    }
  }
  b->lookupType = r.read(4);
  if (b->lookupType == 1 || b->lookupType == 2) {
    b->minimum = r.read(32);
    b->delta = r.read(32);
    b->valueBits = r.read(4) + 1;
    b->sequence = r.read(1);
    const uint32_t count =
        b->lookupType == 1 ? SndVorbisLookupValues(b->entries, b->dims) : b->entries * b->dims;
    for (uint32_t i = 0; i < count && !r.eof(); ++i) b->values.push_back(r.read(int(b->valueBits)));
  } else if (b->lookupType != 0) {
    return fail(error, "a codebook of an unknown lookup type");
  }
  return r.eof() ? fail(error, "the setup ends inside a codebook") : true;
}

// The compact packed form of a codebook, or false when the container cannot
// hold it.
bool packBook(const Book& b, std::vector<uint8_t>* out, std::string* error) {
  if (b.dims == 0 || b.dims > 15) return fail(error, "a codebook of more than 15 dimensions");
  if (b.entries == 0 || b.entries > 16383) return fail(error, "a codebook of more than 16383 entries");
  if (b.lookupType == 2) return fail(error, "a codebook of lookup type 2");
  if (b.sequence) return fail(error, "a codebook with the sequence flag");
  BitWriter w;
  w.write(b.dims, 4);
  w.write(b.entries, 14);
  w.write(b.ordered, 1);
  if (b.ordered) {
    uint32_t length = b.lengths[0];
    w.write(length - 1, 5);
    for (uint32_t at = 0; at < b.entries; ++length) {
      uint32_t n = 0;
      while (at + n < b.entries && b.lengths[at + n] == length) ++n;
      w.write(n, ilog(b.entries - at));
      at += n;
    }
  } else {
    uint32_t maxLength = 1;
    bool unused = false;
    for (uint8_t l : b.lengths) {
      maxLength = l > maxLength ? l : maxLength;
      unused |= l == 0;
    }
    const int lengthBits = ilog(maxLength - 1);
    const bool sparse = b.sparse || unused;
    w.write(uint32_t(lengthBits), 3);
    w.write(sparse, 1);
    for (uint8_t l : b.lengths) {
      if (sparse) w.write(l != 0, 1);
      if (l) w.write(l - 1u, lengthBits);
    }
  }
  w.write(b.lookupType == 1, 1);
  if (b.lookupType == 1) {
    w.write(b.minimum, 32);
    w.write(b.delta, 32);
    w.write(b.valueBits - 1, 4);
    w.write(0, 1);
    for (uint32_t v : b.values) w.write(v, int(b.valueBits));
  }
  if (w.bytes.size() > SND_VORBIS_PACKED_BOOK_LIMIT) return fail(error, "a codebook too large to pack");
  *out = std::move(w.bytes);
  return true;
}

bool readHeaderStart(BitReader& r, uint32_t type) {
  if (r.read(8) != type) return false;
  for (const char c : std::string("vorbis"))
    if (r.read(8) != uint32_t(uint8_t(c))) return false;
  return true;
}

// The codebooks of a setup header, packed.
bool setupBooks(const std::vector<uint8_t>& setup, std::vector<std::vector<uint8_t>>* packed, std::string* error) {
  BitReader r(setup.data(), setup.size());
  if (!readHeaderStart(r, 5)) return fail(error, "not a setup header");
  const uint32_t count = r.read(8) + 1;
  for (uint32_t i = 0; i < count; ++i) {
    Book b;
    std::vector<uint8_t> p;
    if (!readBook(r, &b, error) || !packBook(b, &p, error)) return false;
    packed->push_back(std::move(p));
  }
  return true;
}

int libraryIndex(const std::vector<uint8_t>& packed) {
  for (uint32_t i = 0; i < kSndVorbisCodebookCount; ++i) {
    const uint8_t* data;
    uint32_t size;
    SndVorbisLibraryBook(i, &data, &size);
    if (size == packed.size() && std::memcmp(data, packed.data(), size) == 0) return int(i);
  }
  return -1;
}

struct Copier {
  BitReader& r;
  BitWriter& w;
  uint32_t operator()(int n) {
    const uint32_t v = r.read(n);
    w.write(v, n);
    return v;
  }
};

// The compact setup of an encoder's setup header; the modes' block flags.
bool compactSetup(const std::vector<uint8_t>& setup, uint32_t channels, std::vector<uint8_t>* out,
                  std::vector<uint8_t>* modeBlockFlags, std::string* error) {
  std::vector<std::vector<uint8_t>> packed;
  if (!setupBooks(setup, &packed, error)) return false;
  BitReader r(setup.data(), setup.size());
  readHeaderStart(r, 5);
  BitWriter w;
  Copier copy{r, w};
  w.write(uint32_t(packed.size() - 1), 8);
  r.read(8);
  for (const auto& p : packed) {
    const int index = libraryIndex(p);
    if (index < 0) return fail(error, "a codebook that is not in the engine's codebook library");
    w.write(uint32_t(index), 10);
    Book skipped;
    readBook(r, &skipped, nullptr);
  }
  const uint32_t times = r.read(6) + 1;
  for (uint32_t i = 0; i < times; ++i)
    if (r.read(16) != 0) return fail(error, "a time-domain transform");
  const uint32_t floors = copy(6) + 1;
  for (uint32_t i = 0; i < floors; ++i) {
    const uint32_t type = r.read(16);
    if (type == 0) return fail(error, "a floor of type 0");
    if (type != 1) return fail(error, "a floor of an unknown type");
    const uint32_t partitions = copy(5);
    std::vector<uint32_t> classOf(partitions);
    int maxClass = -1;
    for (uint32_t p = 0; p < partitions; ++p) {
      classOf[p] = copy(4);
      maxClass = int(classOf[p]) > maxClass ? int(classOf[p]) : maxClass;
    }
    std::vector<uint32_t> dims(size_t(maxClass + 1));
    for (int c = 0; c <= maxClass; ++c) {
      dims[size_t(c)] = copy(3) + 1;
      const uint32_t sub = copy(2);
      if (sub) copy(8);
      for (uint32_t j = 0; j < (1u << sub); ++j) copy(8);
    }
    copy(2);
    const int rangeBits = int(copy(4));
    for (uint32_t p = 0; p < partitions; ++p)
      for (uint32_t j = 0; j < dims[classOf[p]]; ++j) copy(rangeBits);
  }
  const uint32_t residues = copy(6) + 1;
  for (uint32_t i = 0; i < residues; ++i) {
    const uint32_t type = r.read(16);
    if (type > 2) return fail(error, "a residue of an unknown type");
    w.write(type, 2);
    copy(24);
    copy(24);
    copy(24);
    const uint32_t classifications = copy(6) + 1;
    copy(8);
    std::vector<uint32_t> cascade(classifications);
    for (uint32_t c = 0; c < classifications; ++c) {
      cascade[c] = copy(3);
      if (copy(1)) cascade[c] |= copy(5) << 3;
    }
    for (uint32_t c = 0; c < classifications; ++c)
      for (int pass = 0; pass < 8; ++pass)
        if (cascade[c] & (1u << pass)) copy(8);
  }
  const uint32_t mappings = copy(6) + 1;
  for (uint32_t i = 0; i < mappings; ++i) {
    if (r.read(16) != 0) return fail(error, "a mapping of an unknown type");
    const uint32_t submaps = copy(1) ? copy(4) + 1 : 1;
    if (copy(1)) {
      const uint32_t steps = copy(8) + 1;
      for (uint32_t s = 0; s < 2 * steps; ++s) copy(ilog(channels - 1));
    }
    copy(2);
    if (submaps > 1)
      for (uint32_t c = 0; c < channels; ++c) copy(4);
    for (uint32_t s = 0; s < submaps; ++s) {
      copy(8);
      copy(8);
      copy(8);
    }
  }
  const uint32_t modes = r.read(6) + 1;
  if (modes > 2) return fail(error, "more than two modes");
  w.write(modes - 1, 6);
  modeBlockFlags->clear();
  for (uint32_t i = 0; i < modes; ++i) {
    const uint32_t flag = r.read(1);
    r.read(16);
    r.read(16);
    w.write(flag, 1);
    w.write(r.read(8), 8);
    modeBlockFlags->push_back(uint8_t(flag));
  }
  if (r.eof()) return fail(error, "the setup header ends early");
  *out = std::move(w.bytes);
  return true;
}

// --- Ogg -------------------------------------------------------------------------------------

struct Packet {
  std::vector<uint8_t> bytes;
  int64_t granule;
  bool lastOnPage;
  bool endOfStream;
};

std::vector<Packet> oggPackets(const std::vector<uint8_t>& ogg) {
  std::vector<Packet> out;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, long(ogg.size()));
  std::memcpy(buffer, ogg.data(), ogg.size());
  ogg_sync_wrote(&sync, long(ogg.size()));
  ogg_stream_state stream;
  bool started = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_stream_pagein(&stream, &page) != 0) break;
    ogg_packet packet;
    std::vector<Packet> onPage;
    while (ogg_stream_packetout(&stream, &packet) == 1)
      onPage.push_back({std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes), packet.granulepos, false,
                        packet.e_o_s != 0});
    if (!onPage.empty()) onPage.back().lastOnPage = true;
    for (auto& p : onPage) out.push_back(std::move(p));
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return out;
}

// --- codec-4 media ---------------------------------------------------------------------------

// A chunk with its pad byte after an odd payload, unless it ends the file
// (the media then ends where its data does).
std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& payload, bool last = false) {
  std::vector<uint8_t> b(id, id + 4);
  put32(b, uint32_t(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if ((payload.size() & 1) && !last) b.push_back(0);
  return b;
}

std::vector<uint8_t> samplerChunk(uint32_t start, uint32_t end) {
  std::vector<uint8_t> b(28, 0);
  put32(b, 1);  // one loop
  put32(b, 0);  // no sampler data
  put32(b, 0);  // cue point
  put32(b, 0);  // forward loop
  put32(b, start);
  put32(b, end);
  put32(b, 0);
  put32(b, 0);
  return b;
}

// How many bytes the engine's parser needs for the decoded setup.
bool measureSetup(const std::vector<uint8_t>& setup, uint32_t channels, uint32_t shortExp, uint32_t longExp,
                  uint32_t* size) {
  uint32_t blockSize = 64 * 1024;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::vector<uint64_t> block(blockSize / 8 + 1);
    uint32_t used = 0;
    const int32_t r = SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), channels, shortExp, longExp,
                                          block.data(), blockSize, &used);
    if (r == 1) {
      // The least block it fits in.
      if (used < blockSize && SndVorbisSetupParse(setup.data(), uint32_t(setup.size()), channels, shortExp, longExp,
                                                  block.data(), used, &used) != 1)
        return false;
      *size = used;
      return true;
    }
    if (used <= blockSize) return false;
    blockSize = used > 2 * blockSize ? used : 2 * blockSize;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> encodeOgg(const Codec4Settings& s, const std::vector<float>& samples) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, s.channels, long(s.sampleRate), s.quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x5E4D);
  auto drain = [&](bool flush) {
    ogg_page og;
    while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.insert(out.end(), og.header, og.header + og.header_len);
      out.insert(out.end(), og.body, og.body + og.body_len);
    }
  };
  ogg_packet header[3];
  vorbis_analysis_headerout(&vd, &vc, &header[0], &header[1], &header[2]);
  for (auto& h : header) ogg_stream_packetin(&os, &h);
  drain(true);
  const uint32_t frames = uint32_t(samples.size() / s.channels);
  const uint32_t chunkFrames = 1024;
  auto pump = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        drain(false);
      }
    }
  };
  for (uint32_t at = 0; at < frames; at += chunkFrames) {
    const uint32_t n = frames - at < chunkFrames ? frames - at : chunkFrames;
    float** buffer = vorbis_analysis_buffer(&vd, int(n));
    for (uint32_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < s.channels; ++c) buffer[c][f] = samples[size_t(at + f) * s.channels + c];
    vorbis_analysis_wrote(&vd, int(n));
    pump();
  }
  vorbis_analysis_wrote(&vd, 0);
  pump();
  drain(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

bool oggToCodec4(const std::vector<uint8_t>& ogg, const Codec4Options& options, std::vector<uint8_t>* media,
                 std::string* error) {
  const std::vector<Packet> packets = oggPackets(ogg);
  if (packets.size() < 4) return fail(error, "not an Ogg stream of the encoder with audio");
  BitReader ident(packets[0].bytes.data(), packets[0].bytes.size());
  if (!readHeaderStart(ident, 1) || packets[0].bytes.size() < 30) return fail(error, "no identification header");
  ident.read(32);  // version
  const uint32_t channels = ident.read(8);
  const uint32_t rate = ident.read(32);
  ident.read(32);
  ident.read(32);
  ident.read(32);
  const uint32_t shortExp = ident.read(4), longExp = ident.read(4);
  if (!channels || channels > 255 || !rate) return fail(error, "an identification header without channels or rate");

  std::vector<uint8_t> setup, blockFlags;
  if (!compactSetup(packets[2].bytes, channels, &setup, &blockFlags, error)) return false;
  const int modeBits = ilog(uint32_t(blockFlags.size() - 1));

  // Audio packets without their packet-type bit, and where each one's
  // output ends.
  std::vector<std::vector<uint8_t>> audio;
  std::vector<uint32_t> blockSize;
  std::vector<int64_t> granule;
  bool lastPage = false;
  for (size_t i = 3; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    BitReader r(p.bytes.data(), p.bytes.size());
    if (r.read(1) != 0) return fail(error, "a header packet among the audio packets");
    const uint32_t mode = r.read(modeBits);
    if (r.eof() || mode >= blockFlags.size()) return fail(error, "an audio packet without its mode");
    BitWriter w;
    w.write(mode, 1);
    while (r.left()) {
      const int n = r.left() < 32 ? int(r.left()) : 32;
      w.write(r.read(n), n);
    }
    if (w.bytes.size() > 0xFFFE) return fail(error, "an audio packet over 65534 bytes");
    audio.push_back(std::move(w.bytes));
    blockSize.push_back(blockFlags[mode] ? 1u << longExp : 1u << shortExp);
    granule.push_back(p.lastOnPage ? p.granule : -1);
    lastPage = p.endOfStream;
  }
  (void)lastPage;
  const size_t count = audio.size();
  if (count < 2) return fail(error, "fewer than two audio packets");
  // ends[i]: frames decoded up to the end of packet i (0 for the first).
  std::vector<int64_t> ends(count, 0);
  for (size_t i = 1; i < count; ++i) ends[i] = ends[i - 1] + blockSize[i - 1] / 4 + blockSize[i] / 4;
  for (size_t i = 0; i + 1 < count; ++i)
    if (granule[i] >= 0) {
      if (granule[i] != ends[i]) return fail(error, "a stream whose start drops frames");
      break;
    }
  const int64_t total = granule[count - 1];
  if (total <= 0 || total > ends[count - 1] || ends[count - 1] - total > 0xFFFF)
    return fail(error, "a stream whose last granule position does not fit its packets");
  const uint32_t totalFrames = uint32_t(total);
  const uint32_t lastTrim = uint32_t(ends[count - 1] - total);

  // Where each packet starts, counted from the end of the seek table.
  std::vector<uint32_t> offset(count + 1);
  offset[0] = uint32_t(2 + setup.size());
  uint16_t maxPacket = 0;
  for (size_t i = 0; i < count; ++i) {
    offset[i + 1] = offset[i] + 2 + uint32_t(audio[i].size());
    maxPacket = audio[i].size() > maxPacket ? uint16_t(audio[i].size()) : maxPacket;
  }

  // Seek points: a restart at packet k primes with it and plays from ends[k].
  std::vector<std::pair<uint32_t, uint32_t>> table;  // {frames, bytes}
  {
    int64_t lastFrame = 0;
    uint32_t lastByte = 0;
    for (size_t k = 1; k + 1 < count; ++k) {
      const bool due = ends[k] - lastFrame >= int64_t(options.seekInterval);
      const bool nextTooFar = ends[k + 1] - lastFrame > 0xFFFF || offset[k + 1] - lastByte > 0xFFFF;
      if (!due && !nextTooFar) continue;
      if (ends[k] - lastFrame > 0xFFFF || offset[k] - lastByte > 0xFFFF)
        return fail(error, "packets too far apart for the seek table");
      table.emplace_back(uint32_t(ends[k] - lastFrame), offset[k] - lastByte);
      lastFrame = ends[k];
      lastByte = offset[k];
    }
  }
  const uint32_t tableBytes = uint32_t(table.size() * 4);

  // The loop region as packet offsets: the pass restarts at the last packet
  // whose output begins at or before the loop start, and ends with the
  // first packet whose output reaches past the loop end.
  uint32_t loopStartOffset = offset[0], loopEndOffset = offset[count];
  uint32_t loopDrop = 0, loopTrim = lastTrim;
  if (options.loop) {
    const Codec4Loop loop = *options.loop;
    if (loop.start > loop.end || loop.end >= totalFrames) return fail(error, "a loop region outside the frames");
    size_t k = 0;
    while (k + 2 < count && ends[k + 1] <= int64_t(loop.start)) ++k;
    size_t m = 1;
    while (m + 1 < count && ends[m] < int64_t(loop.end) + 1) ++m;
    if (loop.start - ends[k] > 0xFFFF || ends[m] - (int64_t(loop.end) + 1) > 0xFFFF)
      return fail(error, "a loop region whose drop or trim does not fit");
    loopStartOffset = offset[k];
    loopEndOffset = offset[m + 1];
    loopDrop = uint32_t(loop.start - ends[k]);
    loopTrim = uint32_t(ends[m] - (int64_t(loop.end) + 1));
  }

  uint32_t setupSize = 0;
  if (!measureSetup(setup, channels, shortExp, longExp, &setupSize))
    return fail(error, "a setup the engine's parser refuses");

  std::vector<uint8_t> data;
  for (auto [frames, bytes] : table) {
    put16(data, frames);
    put16(data, bytes);
  }
  put16(data, uint32_t(setup.size()));
  data.insert(data.end(), setup.begin(), setup.end());
  for (const auto& a : audio) {
    put16(data, uint32_t(a.size()));
    data.insert(data.end(), a.begin(), a.end());
  }

  std::vector<uint8_t> fmt(66, 0);
  set16(fmt, 0, 0xFFFF);
  set16(fmt, 2, channels);
  set32(fmt, 4, rate);
  set32(fmt, 8, uint32_t(uint64_t(data.size()) * rate / totalFrames));
  set16(fmt, 12, channels * 2);
  set16(fmt, 14, 16);
  set16(fmt, 16, 48);
  set32(fmt, 20, channels == 1 ? 4 : channels == 2 ? 3 : 0);
  set32(fmt, 24, totalFrames);
  set32(fmt, 28, loopStartOffset);
  set32(fmt, 32, loopEndOffset);
  set16(fmt, 36, loopDrop);
  set16(fmt, 38, loopTrim);
  set32(fmt, 40, tableBytes);
  set32(fmt, 44, tableBytes + offset[0]);
  set16(fmt, 48, maxPacket);
  set16(fmt, 50, lastTrim);
  set32(fmt, 52, setupSize);
  set32(fmt, 60, fnv1a(setup));
  fmt[64] = uint8_t(shortExp);
  fmt[65] = uint8_t(longExp);

  *media = waveMedia(fmt, options.loop, data);
  return true;
}

std::vector<uint8_t> waveMedia(const std::vector<uint8_t>& format, std::optional<Codec4Loop> loop,
                               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  auto append = [&](const std::vector<uint8_t>& c) { body.insert(body.end(), c.begin(), c.end()); };
  append(chunk("fmt ", format));
  if (loop) append(chunk("smpl", samplerChunk(loop->start, loop->end)));
  append(chunk("data", data, true));
  std::vector<uint8_t> media = {'R', 'I', 'F', 'F'};
  put32(media, uint32_t(body.size()));
  media.insert(media.end(), body.begin(), body.end());
  return media;
}

std::vector<uint8_t> encodeCodec4(const Codec4Settings& settings, const std::vector<float>& samples,
                                  const Codec4Options& options) {
  std::vector<uint8_t> media;
  if (!oggToCodec4(encodeOgg(settings, samples), options, &media, nullptr)) media.clear();
  return media;
}

bool decodeOggReference(const std::vector<uint8_t>& ogg, std::vector<int16_t>* samples, uint16_t* channels) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } src{&ogg, 0};
  ov_callbacks cb{};
  cb.read_func = [](void* ptr, size_t size, size_t n, void* ds) -> size_t {
    auto* s = static_cast<Source*>(ds);
    const size_t want = size * n, left = s->bytes->size() - s->at;
    const size_t take = want < left ? want : left;
    std::memcpy(ptr, s->bytes->data() + s->at, take);
    s->at += take;
    return size ? take / size : 0;
  };
  cb.seek_func = [](void* ds, ogg_int64_t offset, int whence) -> int {
    auto* s = static_cast<Source*>(ds);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->at) : int64_t(s->bytes->size());
    const int64_t to = base + offset;
    if (to < 0 || to > int64_t(s->bytes->size())) return -1;
    s->at = size_t(to);
    return 0;
  };
  cb.tell_func = [](void* ds) -> long { return long(static_cast<Source*>(ds)->at); };
  OggVorbis_File vf;
  if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) return false;
  *channels = uint16_t(ov_info(&vf, -1)->channels);
  samples->clear();
  char buffer[8192];
  int section = 0;
  for (;;) {
    const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (n < 0) {
      ov_clear(&vf);
      return false;
    }
    if (n == 0) break;
    const size_t at = samples->size();
    samples->resize(at + size_t(n) / 2);
    std::memcpy(samples->data() + at, buffer, size_t(n));
  }
  ov_clear(&vf);
  return true;
}

std::vector<Codec4Settings> codebookLibrarySettings() {
  std::vector<Codec4Settings> out;
  for (float quality : {0.0f, 0.4f, 0.7f})
    for (uint32_t rate : {22050u, 44100u, 48000u})
      for (uint16_t channels : {1, 2}) out.push_back({channels, rate, quality});
  return out;
}

bool makeCodebookLibrary(std::vector<std::vector<uint8_t>>* books, std::string* error) {
  books->clear();
  std::map<std::vector<uint8_t>, size_t> seen;
  for (const Codec4Settings& s : codebookLibrarySettings()) {
    const std::vector<uint8_t> ogg = encodeOgg(s, std::vector<float>(s.channels * 4096u, 0.0f));
    const std::vector<Packet> packets = oggPackets(ogg);
    if (packets.size() < 3) return fail(error, "the encoder wrote no setup");
    std::vector<std::vector<uint8_t>> packed;
    if (!setupBooks(packets[2].bytes, &packed, error)) return false;
    for (auto& p : packed) {
      if (seen.count(p)) continue;
      seen[p] = books->size();
      books->push_back(std::move(p));
    }
  }
  if (books->size() > SND_VORBIS_LIBRARY_CAPACITY)
    return fail(error, "more codebooks than the library can index: " + std::to_string(books->size()));
  return true;
}

std::string codebookLibrarySource(const std::vector<std::vector<uint8_t>>& books) {
  std::string s =
      "// Written by snd-bankgen --codebook-library; do not edit.\n"
      "#include \"sound/sources/SndVorbisCodebookLibrary.h\"\n\n";
  s += "const uint32_t kSndVorbisCodebookCount = " + std::to_string(books.size()) + ";\n\n";
  s += "const uint32_t kSndVorbisCodebookOffsets[" + std::to_string(books.size() + 1) + "] = {";
  uint32_t at = 0;
  for (size_t i = 0; i <= books.size(); ++i) {
    s += (i % 10 ? " " : "\n    ") + std::to_string(at) + ",";
    if (i < books.size()) at += uint32_t(books[i].size());
  }
  s += "\n};\n\n";
  s += "const uint8_t kSndVorbisCodebookData[" + std::to_string(at ? at : 1) + "] = {";
  size_t n = 0;
  char hex[8];
  for (const auto& b : books)
    for (uint8_t v : b) {
      std::snprintf(hex, sizeof hex, "0x%02x,", v);
      s += (n++ % 16 ? " " : "\n    ") + std::string(hex);
    }
  if (!at) s += "0";
  s += "\n};\n";
  return s;
}

std::vector<float> toneSamples(const std::vector<float>& freqs, uint32_t rate, uint32_t frames, float amplitude) {
  std::vector<float> out(size_t(frames) * freqs.size());
  for (uint32_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < freqs.size(); ++c)
      out[f * freqs.size() + c] = amplitude * float(std::sin(2.0 * M_PI * freqs[c] * f / rate));
  return out;
}

ExampleCodec4Media exampleCodec4Media() {
  ExampleCodec4Media m;
  const uint32_t rate = 48000;
  m.tone = encodeCodec4({2, rate, 0.4f}, toneSamples({261.63f, 392.0f}, rate, rate / 2));
  m.stream = encodeCodec4({1, rate, 0.4f}, toneSamples({440.0f}, rate, rate));
  return m;
}

}  // namespace sndencode
