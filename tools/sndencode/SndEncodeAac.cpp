// Codec-10 media: AAC-LC from libavcodec's encoder in an MPEG-4 file that
// libavformat writes into memory, the movie box then moved before the media
// data with the chunk offsets it holds shifted to match.

#include <cmath>
#include <cstring>

#include "tools/sndencode/SndEncode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace sndencode {

namespace {

// Turns interleaved float samples into AAC inside a memory-held MP4, and back. Going out, Encoder
// feeds libavcodec frame by frame, libavformat writes the packets through the sink callbacks into
// a byte vector, movieFirst puts the movie box ahead of the media data, and aacMedia adds a format
// record. Coming back, demuxAac pulls the packets and the decoder configuration out of such a file
// and decodeAacPackets makes 16-bit samples of them. Failures travel upward as an empty vector or
// false.
constexpr uint16_t kAacFormatTag = 0xAAC0;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void setBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// --- the MPEG-4 file in memory -----------------------------------------------------------

struct Sink {
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
};

// Write callback for libavformat. The vector grows only when a write passes its end, so a write
// after a seek back, as when the muxer fills in a box size, overwrites bytes in place and keeps
// what follows.
int sinkWrite(void* opaque, uint8_t* buf, int n) {
  auto* s = static_cast<Sink*>(opaque);
  if (size_t(s->pos) + size_t(n) > s->bytes.size()) s->bytes.resize(size_t(s->pos) + size_t(n));
  memcpy(s->bytes.data() + s->pos, buf, size_t(n));
  s->pos += n;
  return n;
}

int64_t sinkSeek(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<Sink*>(opaque);
  if (whence & AVSEEK_SIZE) return int64_t(s->bytes.size());
  const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_SET ? 0
                       : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? s->pos
                                                              : int64_t(s->bytes.size());
  if (base + offset < 0) return -1;
  s->pos = base + offset;
  return s->pos;
}

struct Source {
  // Borrowed: the vector must outlive the Source and stay unchanged while libavformat reads from
  // it.
  const std::vector<uint8_t>* bytes;
  int64_t pos = 0;
};

int sourceRead(void* opaque, uint8_t* buf, int n) {
  auto* s = static_cast<Source*>(opaque);
  const int64_t left = int64_t(s->bytes->size()) - s->pos;
  if (left <= 0) return AVERROR_EOF;
  const int take = int(left < n ? left : n);
  memcpy(buf, s->bytes->data() + s->pos, size_t(take));
  s->pos += take;
  return take;
}

int64_t sourceSeek(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<Source*>(opaque);
  if (whence & AVSEEK_SIZE) return int64_t(s->bytes->size());
  const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_SET ? 0
                       : (whence & ~AVSEEK_FORCE) == SEEK_CUR ? s->pos
                                                              : int64_t(s->bytes->size());
  if (base + offset < 0) return -1;
  s->pos = base + offset;
  return s->pos;
}

// Adds `delta` to every chunk offset inside the boxes of [at, end).
void shiftChunkOffsets(std::vector<uint8_t>& b, size_t at, size_t end, uint32_t delta) {
  while (at + 8 <= end) {
    const uint32_t size = be32(&b[at]);
    const uint32_t type = be32(&b[at + 4]);
    // A size of 0 would keep the loop in place forever, and one reaching past end would lead
    // outside the range, so the walk stops at either.
    if (size < 8 || at + size > end) return;
    const auto is = [&](const char* t) { return type == be32(reinterpret_cast<const uint8_t*>(t)); };
    if (is("trak") || is("mdia") || is("minf") || is("stbl")) {
      shiftChunkOffsets(b, at + 8, at + size, delta);
    } else if (is("stco") && size >= 16) {
      // stco holds its header, 4 bytes of version and flags, the count at 12 and 32-bit offsets
      // from 16 on. The loop also checks the box size, so a count too large for the box cannot
      // lead past it.
      const uint32_t count = be32(&b[at + 12]);
      for (uint32_t i = 0; i < count && at + 16 + 4 * (i + 1) <= at + size; ++i) {
        uint8_t* e = &b[at + 16 + 4 * i];
        setBe32(e, be32(e) + delta);
      }
    }
    at += size;
  }
}

// The file with its movie box before the media data.
std::vector<uint8_t> movieFirst(const std::vector<uint8_t>& file) {
  size_t at = 0, mdat = SIZE_MAX, moov = SIZE_MAX, moovSize = 0;
  while (at + 8 <= file.size()) {
    const uint32_t size = be32(&file[at]);
    if (size < 8 || at + size > file.size()) return {};
    const uint32_t type = be32(&file[at + 4]);
    if (type == be32(reinterpret_cast<const uint8_t*>("mdat")) && mdat == SIZE_MAX) mdat = at;
    if (type == be32(reinterpret_cast<const uint8_t*>("moov"))) {
      moov = at;
      moovSize = size;
    }
    at += size;
  }
  if (moov == SIZE_MAX || mdat == SIZE_MAX) return {};
  if (moov < mdat) return file;
  std::vector<uint8_t> box(file.begin() + long(moov), file.begin() + long(moov + moovSize));
  // Inserting the movie box pushes the media back by exactly the box's size. With mdat at 32, and
  // moov at 1032 and 700 bytes long, mdat ends up at 732 and a chunk offset of 40 becomes 740. The
  // walk starts at 8 to step over moov's own header.
  shiftChunkOffsets(box, 8, box.size(), uint32_t(moovSize));
  std::vector<uint8_t> out(file.begin(), file.begin() + long(mdat));
  out.insert(out.end(), box.begin(), box.end());
  out.insert(out.end(), file.begin() + long(mdat), file.begin() + long(moov));
  out.insert(out.end(), file.begin() + long(moov + moovSize), file.end());
  return out;
}

// Holds the libav objects for one encode. run allocates them into members that only the destructor
// frees, so its early returns need no cleanup for them, and an object is good for one run.
class Encoder {
 public:
  ~Encoder() {
    if (frame_) av_frame_free(&frame_);
    if (packet_) av_packet_free(&packet_);
    if (codec_) avcodec_free_context(&codec_);
    if (out_) avformat_free_context(out_);
    // The context may have swapped the buffer it was given for another, so the one to free is the
    // one it holds now. It goes last because out_ points to it.
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }

  bool run(const AacSettings& s, const std::vector<float>& samples) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac || !s.channels || samples.size() % s.channels) return false;
    if (avformat_alloc_output_context2(&out_, nullptr, "mp4", nullptr) < 0) return false;
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, 65536, 1, &sink_, nullptr, &sinkWrite, &sinkSeek);
    // The buffer belongs to io_ only once the context exists; until then it has to be freed here.
    if (!io_) {
      av_free(buffer);
      return false;
    }
    out_->pb = io_;
    out_->flags |= AVFMT_FLAG_CUSTOM_IO;
    codec_ = avcodec_alloc_context3(aac);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_) return false;
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = int(s.sampleRate);
    codec_->bit_rate = s.bitRate;
    codec_->time_base = AVRational{1, int(s.sampleRate)};
    av_channel_layout_default(&codec_->ch_layout, s.channels);
    // MP4 keeps the decoder configuration in its header, not in the packets. The flag has to be
    // set before avcodec_open2, and the parameters are copied after it, when the configuration
    // exists.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec_, aac, nullptr) < 0) return false;
    stream_ = avformat_new_stream(out_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) return false;
    stream_->time_base = codec_->time_base;
    // Edit list durations in sample frames, so that the valid frames are exact.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "movie_timescale", s.sampleRate, 0);
    const int header = avformat_write_header(out_, &options);
    av_dict_free(&options);
    if (header < 0) return false;

    const size_t frames = samples.size() / s.channels;
    const int step = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    for (size_t at = 0; at < frames; at += size_t(step)) {
      // Only the last frame may be shorter: with a step of 1024, 2500 sample frames go in as 1024,
      // 1024 and 452.
      const int n = int(frames - at < size_t(step) ? frames - at : size_t(step));
      frame_->nb_samples = n;
      frame_->format = codec_->sample_fmt;
      frame_->sample_rate = codec_->sample_rate;
      if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0) return false;
      if (av_frame_get_buffer(frame_, 0) < 0) return false;
      for (uint16_t c = 0; c < s.channels; ++c) {
        auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
        // From interleaved to one plane per channel: in stereo, with at 1024, i 2 and c 1, the
        // sample is number 1026 * 2 + 1 = 2053.
        for (int i = 0; i < n; ++i) plane[i] = samples[(at + size_t(i)) * s.channels + c];
      }
      frame_->pts = int64_t(at);
      const bool sent = avcodec_send_frame(codec_, frame_) >= 0;
      av_frame_unref(frame_);
      if (!sent || !drain()) return false;
    }
    // A null frame tells the encoder that input is over, so this drain collects the packets it
    // still held back.
    if (avcodec_send_frame(codec_, nullptr) < 0 || !drain()) return false;
    // The movie box is written here, after the media data, which is why movieFirst has work to do.
    if (av_write_trailer(out_) < 0) return false;
    avio_flush(io_);
    return true;
  }

  std::vector<uint8_t> bytes() const { return sink_.bytes; }

 private:
  bool drain() {
    int r;
    while ((r = avcodec_receive_packet(codec_, packet_)) >= 0) {
      // The muxer may have picked another time base for the stream while writing the header, so
      // the timestamps are converted.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      const bool written = av_interleaved_write_frame(out_, packet_) >= 0;
      av_packet_unref(packet_);
      if (!written) return false;
    }
    // EAGAIN means the encoder wants more input and EOF that it is fully flushed; other codes are
    // real errors.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
  }

  Sink sink_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* out_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// Scales to 16 bits and clamps, since 1.0 gives 32768, one more than int16_t holds, and becomes
// 32767; -1.0 gives -32768 and 0.5 gives 16384.
int16_t toSample(float v) {
  const float s = std::nearbyint(v * 32768.0f);
  return int16_t(s >= 32767.0f ? 32767.0f : s <= -32768.0f ? -32768.0f : s);
}

}  // namespace

std::vector<uint8_t> encodeAacMp4(const AacSettings& settings, const std::vector<float>& samples) {
  Encoder e;
  if (!e.run(settings, samples)) return {};
  return movieFirst(e.bytes());
}

std::vector<uint8_t> aacMedia(const AacSettings& s, const std::vector<uint8_t>& mp4, std::optional<Codec4Loop> loop) {
  // The extensible layout's first 24 bytes: what the engine reads of a
  // format record (the tag first); the rest of the format is the file's.
  std::vector<uint8_t> fmt(24, 0);
  // Stores the low bytes of v, least significant first. At 128000 bit/s the field at 8 receives
  // 16000 bytes a second; the 6 at 16 counts the bytes after the first 18; the field at 20 is the
  // speaker mask.
  auto set = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) fmt[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  set(0, kAacFormatTag, 2);
  set(2, s.channels, 2);
  set(4, s.sampleRate, 4);
  set(8, s.bitRate / 8, 4);
  set(12, 0, 2);   // packets vary in size
  set(14, 16, 2);  // what the decoder hands out
  set(16, 6, 2);
  set(20, s.channels == 1 ? 4 : s.channels == 2 ? 3 : 0, 4);
  return waveMedia(fmt, loop, mp4);
}

std::vector<uint8_t> encodeAac(const AacSettings& settings, const std::vector<float>& samples,
                               std::optional<Codec4Loop> loop) {
  const std::vector<uint8_t> mp4 = encodeAacMp4(settings, samples);
  if (mp4.empty()) return {};
  return aacMedia(settings, mp4, loop);
}

bool demuxAac(const std::vector<uint8_t>& mp4, AacPackets* out) {
  Source src{&mp4};
  auto* buffer = static_cast<uint8_t*>(av_malloc(8192));
  if (!buffer) return false;
  AVIOContext* io = avio_alloc_context(buffer, 8192, 0, &src, &sourceRead, nullptr, &sourceSeek);
  if (!io) {
    av_free(buffer);
    return false;
  }
  AVFormatContext* ctx = avformat_alloc_context();
  bool ok = false;
  if (ctx) {
    ctx->pb = io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Without this the demuxer applies the edit list and may drop or trim packets at the ends; the
    // caller is to get them as stored.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const int opened = avformat_open_input(&ctx, nullptr, av_find_input_format("mp4"), &options);
    av_dict_free(&options);
    if (opened >= 0) {
      const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
      if (index >= 0) {
        const AVCodecParameters* par = ctx->streams[index]->codecpar;
        out->config.assign(par->extradata, par->extradata + par->extradata_size);
        out->sampleRate = uint32_t(par->sample_rate);
        out->channels = uint16_t(par->ch_layout.nb_channels);
        out->packets.clear();
        AVPacket* p = av_packet_alloc();
        while (p && av_read_frame(ctx, p) >= 0) {
          if (p->stream_index == index) out->packets.emplace_back(p->data, p->data + p->size);
          av_packet_unref(p);
        }
        av_packet_free(&p);
        ok = !out->packets.empty();
      }
      avformat_close_input(&ctx);
    } else {
      // avformat_open_input has already freed the context when it fails, so it must not be freed
      // again below.
      ctx = nullptr;
    }
  }
  if (ctx) avformat_free_context(ctx);
  // Custom I/O is not closed with the format context, so the buffer and its context are freed
  // here, whether or not opening worked.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return ok;
}

bool decodeAacPackets(const AacPackets& in, std::vector<int16_t>* samples) {
  const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!aac || !in.channels) return false;
  AVCodecContext* codec = avcodec_alloc_context3(aac);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = codec && frame && packet;
  if (ok) {
    codec->sample_rate = int(in.sampleRate);
    av_channel_layout_default(&codec->ch_layout, in.channels);
    // libavcodec may read past the end of extradata, so it wants zeroed padding behind it. The
    // memory has to come from the av_malloc family because avcodec_free_context frees it.
    codec->extradata = static_cast<uint8_t*>(av_mallocz(in.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    ok = codec->extradata != nullptr;
    if (ok) {
      if (!in.config.empty()) memcpy(codec->extradata, in.config.data(), in.config.size());
      codec->extradata_size = int(in.config.size());
      ok = avcodec_open2(codec, aac, nullptr) >= 0;
    }
  }
  samples->clear();
  for (size_t i = 0; ok && i < in.packets.size(); ++i) {
    const std::vector<uint8_t>& p = in.packets[i];
    ok = av_new_packet(packet, int(p.size())) >= 0;
    if (!ok) break;
    memcpy(packet->data, p.data(), p.size());
    ok = avcodec_send_packet(codec, packet) >= 0;
    av_packet_unref(packet);
    while (ok && avcodec_receive_frame(codec, frame) >= 0) {
      const size_t at = samples->size();
      const int ch = frame->ch_layout.nb_channels;
      // The output is interleaved: a stereo frame of 1024 adds 2048 values, and channel c of
      // sample frame f lands at f * 2 + c.
      samples->resize(at + size_t(frame->nb_samples) * size_t(ch));
      for (int f = 0; f < frame->nb_samples; ++f)
        for (int c = 0; c < ch; ++c)
          (*samples)[at + size_t(f * ch + c)] = toSample(reinterpret_cast<const float*>(frame->extended_data[c])[f]);
      av_frame_unref(frame);
    }
  }
  if (frame) av_frame_free(&frame);
  if (packet) av_packet_free(&packet);
  if (codec) avcodec_free_context(&codec);
  return ok;
}

ExampleAacMedia exampleAacMedia() {
  ExampleAacMedia m;
  const uint32_t rate = 48000;
  m.tone = encodeAac({2, rate, 128000}, toneSamples({329.63f, 493.88f}, rate, rate / 2));
  m.stream = encodeAac({1, rate, 128000}, toneSamples({523.25f}, rate, rate));
  return m;
}

}  // namespace sndencode
