// The codec layer over libavformat and libavcodec: the MPEG-4 demuxer reads
// the movie box through the caller's reader (no packet is read at open);
// packets are then read straight from the reader at the offsets of the
// demuxer's sample index. Priming and remainder come from the audio track's
// edit list (read here, since the demuxer is told to ignore it so that its
// index stays the plain sample table) or from the encoder-delay field.

#include "platform/audiocodec/AudioCodec.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace audio {
namespace {

constexpr int kIOBufferBytes = 8192;
// 64 MiB. A larger movie box is not loaded for the edit list, and the file then has no packet
// table.
constexpr uint64_t kMaxMovieBoxBytes = 64u << 20;
// MPEG-4 audio object types that mark HE-AAC; open compares them with the top five bits of the
// cookie.
constexpr uint32_t kAudioObjectSBR = 5;
constexpr uint32_t kAudioObjectPS = 29;

// Each byte is widened before the shift: a plain uint8_t would be promoted to int, and a top byte
// of 128 or more shifted by 24 would not fit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// --- the caller's reader as the demuxer's I/O -----------------------------------------

struct Reader {
    void* client = nullptr;
    ReadProc read = nullptr;
    int64_t size = 0;
    // The demuxer's position, moved by ioRead and ioSeek only. Reads of packets and of the edit
    // list pass their own offsets and leave it alone.
    int64_t pos = 0;

    // Exactly `count` bytes at `at`, or false.
    bool readAt(int64_t at, uint32_t count, void* out) const {
        // The sum is made in 64 bits so it cannot wrap, and a short read counts as a failure just
        // like an error.
        if (at < 0 || at + int64_t(count) > size) return false;
        uint32_t got = 0;
        return read(client, at, count, out, &got) == kCodecOK && got == count;
    }
};

int ioRead(void* opaque, uint8_t* buf, int n) {
    auto* r = static_cast<Reader*>(opaque);
    if (r->pos >= r->size) return AVERROR_EOF;
    // The request is cut at the end of the data: with size 10000 and pos 8192, a request for 8192
    // bytes becomes 1808.
    const uint32_t want = uint32_t(std::min<int64_t>(n, r->size - r->pos));
    uint32_t got = 0;
    // Getting nothing before the end is reported as an I/O error, because libavformat expects a
    // positive count or a negative code here.
    if (r->read(r->client, r->pos, want, buf, &got) != kCodecOK || got == 0) return AVERROR(EIO);
    got = std::min(got, want);
    r->pos += got;
    return int(got);
}

int64_t ioSeek(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(opaque);
    // libavformat may ask for the size through the seek callback; that must not move the position.
    if (whence & AVSEEK_SIZE) return r->size;
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = r->pos + offset; break;
        case SEEK_END: to = r->size + offset; break;
        default: return -1;
    }
    // A target past the end is accepted, and the next ioRead answers end of file.
    if (to < 0) return -1;
    r->pos = to;
    return to;
}

// --- the edit list ---------------------------------------------------------------------------

struct Box {
    uint32_t type;
    // Points into the buffer being parsed and owns nothing, so a Box must not outlive that buffer.
    // The size beside it leaves out the header.
    const uint8_t* body;
    uint64_t size;
};

// The child boxes of `body`, each handed to `fn` until it answers false.
template <class Fn>
void forEachBox(const uint8_t* body, uint64_t size, Fn fn) {
    uint64_t at = 0;
    while (at + 8 <= size) {
        uint64_t boxSize = be32(body + at);
        const uint32_t type = be32(body + at + 4);
        uint64_t header = 8;
        // A size of 1 means that a 64-bit size follows the type, and a size of 0 means that the
        // box runs to the end of its parent.
        if (boxSize == 1) {
            if (at + 16 > size) return;
            boxSize = be64(body + at + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // Compared with what is left rather than by adding to at, since a 64-bit size from the
        // file could wrap the sum. The lower bound makes each step move forward.
        if (boxSize < header || boxSize > size - at) return;
        if (!fn(Box{type, body + at + header, boxSize - header})) return;
        at += boxSize;
    }
}

// The timescale of a movie or media header box.
uint32_t headerTimescale(const Box& b) {
    // Zero stands for an unreadable header, and readPriming then ignores the edit list.
    if (b.size < 24) return 0;
    const bool v1 = b.body[0] == 1;
    if (v1 && b.size < 32) return 0;
    // Version and flags take 4 bytes, then come two times of 4 bytes each (4 + 8 = 12) or, in
    // version 1, of 8 bytes each (4 + 16 = 20).
    return be32(b.body + (v1 ? 20 : 12));
}

// The first usable edit of the sound track. Its two times count in different units, so both
// timescales are needed before they can be compared.
struct EditList {
    bool found = false;
    int64_t mediaTime = 0;          // media timescale
    uint64_t segmentDuration = 0;   // movie timescale
    uint32_t movieTimescale = 0;
    uint32_t mediaTimescale = 0;
};

// Gathers the track into a local copy first, because the handler that tells whether it is sound
// may come after the edit list. Later sound tracks are ignored once one with a usable edit has
// been kept.
void readTrack(const Box& trak, EditList* out) {
    bool sound = false;
    EditList e;
    forEachBox(trak.body, trak.size, [&](const Box& b) {
        if (b.type == fourCC("mdia")) {
            forEachBox(b.body, b.size, [&](const Box& m) {
                // The handler type follows version, flags and a reserved word, 4 bytes each for
                // the first pair and the word, hence offset 8 and at least 12 bytes.
                if (m.type == fourCC("hdlr") && m.size >= 12) sound = be32(m.body + 8) == fourCC("soun");
                if (m.type == fourCC("mdhd")) e.mediaTimescale = headerTimescale(m);
                return true;
            });
        } else if (b.type == fourCC("edts")) {
            forEachBox(b.body, b.size, [&](const Box& l) {
                if (l.type != fourCC("elst") || l.size < 8) return true;
                const bool v1 = l.body[0] == 1;
                const uint32_t count = be32(l.body + 4);
                const uint64_t entry = v1 ? 20 : 12;
                // The count comes from the file, so each entry must also fit in the box: two
                // version 0 entries need 8 + 2 * 12 = 32 bytes.
                for (uint64_t i = 0; i < count && 8 + (i + 1) * entry <= l.size; ++i) {
                    const uint8_t* p = l.body + 8 + i * entry;
                    // The 32-bit form passes through int32_t, so that 0xFFFFFFFF becomes -1 and is
                    // seen as an empty edit instead of a huge time.
                    const int64_t time = v1 ? int64_t(be64(p + 8)) : int64_t(int32_t(be32(p + 4)));
                    if (time < 0) continue;  // an empty edit
                    e.found = true;
                    e.mediaTime = time;
                    e.segmentDuration = v1 ? be64(p) : be32(p);
                    break;
                }
                return false;
            });
        }
        return true;
    });
    if (sound && !out->found) {
        // The movie timescale was set by findEditList and is missing from the local copy, so it is
        // carried across the assignment.
        const uint32_t movie = out->movieTimescale;
        *out = e;
        out->movieTimescale = movie;
    }
}

// Steps over the top-level boxes reading only their headers, so large media data before the movie
// box is not loaded. A failure returns a list with found still false, which costs the packet table
// but does not fail the open.
EditList findEditList(const Reader& r) {
    EditList out;
    int64_t at = 0;
    uint8_t h[16];
    while (at + 8 <= r.size) {
        if (!r.readAt(at, 8, h)) return out;
        uint64_t size = be32(h);
        uint64_t header = 8;
        if (size == 1) {
            if (!r.readAt(at, 16, h)) return out;
            size = be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(r.size - at);
        }
        if (size < header || size > uint64_t(r.size - at)) return out;
        if (be32(h + 4) == fourCC("moov")) {
            // Checked before allocating; the limit also keeps the size within the 32-bit count
            // that readAt takes.
            if (size - header > kMaxMovieBoxBytes) return out;
            std::vector<uint8_t> moov(size - header);
            if (!r.readAt(at + int64_t(header), uint32_t(moov.size()), moov.data())) return out;
            forEachBox(moov.data(), moov.size(), [&](const Box& b) {
                // Either order of movie header and tracks works: a later header still fills in the
                // timescale, and readTrack preserves an earlier one.
                if (b.type == fourCC("mvhd")) out.movieTimescale = headerTimescale(b);
                if (b.type == fourCC("trak")) readTrack(b, &out);
                return true;
            });
            return out;
        }
        at += int64_t(size);
    }
    return out;
}

// --- the file ---------------------------------------------------------------------------------

struct IndexEntry {
    // The place of an entry in the vector is its packet number; pos is its byte offset in the
    // file.
    int64_t pos;
    uint32_t size;
};

class LibavAudioFile final : public AudioFile {
public:
    // The demuxer is closed before the I/O context it reads through. The buffer is freed by way of
    // io_, since libavformat may have replaced the one allocated in open, and avio_context_free
    // does not free it.
    ~LibavAudioFile() override {
        if (ctx_) avformat_close_input(&ctx_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    // May stop at any step with members partly set; the destructor releases whatever exists, so
    // the caller only has to delete the object.
    CodecStatus open(void* client, ReadProc read, SizeProc size) {
        reader_.client = client;
        reader_.read = read;
        reader_.size = size(client);
        if (reader_.size <= 0) return kCodecInvalidFile;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferBytes));
        if (!buffer) return kCodecNoMemory;
        // The context keeps the address of reader_, so this object must stay where it is while the
        // file is open.
        io_ = avio_alloc_context(buffer, kIOBufferBytes, 0, &reader_, &ioRead, nullptr, &ioSeek);
        if (!io_) {
            // No context owns the buffer yet, so the destructor could not free it.
            av_free(buffer);
            return kCodecNoMemory;
        }
        ctx_ = avformat_alloc_context();
        if (!ctx_) return kCodecNoMemory;
        ctx_->pb = io_;
        ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "ignore_editlist", "1", 0);
        // Naming the demuxer skips probing; data that is not MPEG-4 fails here.
        const int opened = avformat_open_input(&ctx_, nullptr, av_find_input_format("mp4"), &options);
        av_dict_free(&options);
        if (opened < 0) {
            ctx_ = nullptr;  // freed by the failed open
            return kCodecInvalidFile;
        }
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            if (ctx_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                stream_ = ctx_->streams[i];
                break;
            }
        }
        if (!stream_) return kCodecInvalidFile;
        const AVCodecParameters* par = stream_->codecpar;
        if (par->codec_id != AV_CODEC_ID_AAC) return kCodecUnsupportedFormat;
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) return kCodecInvalidFile;
        const int count = avformat_index_get_entries_count(stream_);
        if (count <= 0) return kCodecInvalidFile;
        index_.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(stream_, i);
            // One entry that reaches past the end refuses the whole file, so readPackets can use
            // the offsets without checking them again.
            if (!e || e->pos < 0 || e->size <= 0 || e->pos + e->size > reader_.size) return kCodecInvalidFile;
            index_.push_back({e->pos, uint32_t(e->size)});
            maxPacket_ = std::max(maxPacket_, uint32_t(e->size));
        }
        if (par->extradata_size > 0) cookie_.assign(par->extradata, par->extradata + par->extradata_size);
        // The object type is the top five bits of the first cookie byte: 0x12 gives 2, plain AAC,
        // and 0x2B gives 5, which is high efficiency.
        const uint32_t objectType = cookie_.empty() ? 0 : uint32_t(cookie_[0] >> 3);
        highEfficiency_ = objectType == kAudioObjectSBR || objectType == kAudioObjectPS;
        format_.sampleRate = par->sample_rate;
        format_.formatID = kFormatAAC;
        // HE-AAC doubles the 1024 frames of its core, so a packet yields 2048 at the output rate.
        format_.framesPerPacket = highEfficiency_ ? 2048 : (par->frame_size > 0 ? uint32_t(par->frame_size) : 1024);
        format_.channelsPerFrame = uint32_t(par->ch_layout.nb_channels);
        // Comes last because it needs the packet count, the frames per packet and the sample rate.
        readPriming();
        return kCodecOK;
    }

    CodecStatus dataFormat(AudioStreamFormat* out) override {
        *out = format_;
        return kCodecOK;
    }
    CodecStatus packetCount(uint64_t* out) override {
        *out = index_.size();
        return kCodecOK;
    }
    CodecStatus packetTable(PacketTableInfo* out) override {
        if (!hasTable_) return kCodecNoPacketTable;
        *out = table_;
        return kCodecOK;
    }
    CodecStatus maximumPacketSize(uint32_t* out) override {
        *out = maxPacket_;
        return kCodecOK;
    }
    CodecStatus magicCookieSize(uint32_t* out) override {
        *out = uint32_t(cookie_.size());
        return kCodecOK;
    }
    CodecStatus magicCookie(void* out, uint32_t* ioSize) override {
        // On entry ioSize is the room in out; when that is too small nothing is written.
        if (*ioSize < cookie_.size()) return kCodecBadPropertySize;
        if (!cookie_.empty()) memcpy(out, cookie_.data(), cookie_.size());
        *ioSize = uint32_t(cookie_.size());
        return kCodecOK;
    }
    CodecStatus channelLayoutSize(uint32_t* out) override {
        *out = sizeof(ChannelLayout);
        return kCodecOK;
    }
    CodecStatus channelLayout(ChannelLayout* out) override {
        *out = ChannelLayout{};
        const uint32_t n = format_.channelsPerFrame;
        out->tag = n == 1 ? kLayoutTagMono : n == 2 ? kLayoutTagStereo : layoutTagForCount(n);
        return kCodecOK;
    }
    CodecStatus formatList(FormatListItem* out, uint32_t* ioCount) override {
        // HE-AAC is listed twice, first at its full rate and then as its plain AAC core. A 44100
        // Hz file with 2048 frames a packet gives a second entry of 22050 Hz and 1024 frames.
        const uint32_t entries = highEfficiency_ ? 2 : 1;
        if (*ioCount < entries) return kCodecBadPropertySize;
        uint32_t i = 0;
        if (highEfficiency_) {
            out[i] = FormatListItem{format_, 0};
            out[i++].format.formatID = kFormatHEAAC;
        }
        out[i] = FormatListItem{format_, 0};
        if (highEfficiency_) {
            out[i].format.sampleRate = format_.sampleRate / 2;
            out[i].format.framesPerPacket = 1024;
        }
        *ioCount = entries;
        return kCodecOK;
    }

    CodecStatus readPackets(int64_t startPacket, uint32_t* ioPackets, void* buffer, uint32_t* ioBytes,
                            PacketDescription* descriptions) override {
        // The limits are saved before the counts are zeroed, so every early return reports no
        // packets and no bytes.
        const uint32_t room = *ioBytes;
        uint32_t wanted = *ioPackets;
        *ioPackets = 0;
        *ioBytes = 0;
        if (startPacket < 0) return kCodecInvalidFile;
        // Starting at or past the last packet is the normal end of the file, not an error.
        if (uint64_t(startPacket) >= index_.size()) return kCodecOK;
        wanted = uint32_t(std::min<uint64_t>(wanted, index_.size() - uint64_t(startPacket)));
        uint32_t packets = 0, bytes = 0;
        // Takes whole packets only. Sizes of 300, 400 and 500 with room for 1000 give two packets
        // and 700 bytes.
        while (packets < wanted && bytes + index_[size_t(startPacket) + packets].size <= room)
            bytes += index_[size_t(startPacket) + packets++].size;
        // Packets were wanted but even the first does not fit, so the caller needs a larger
        // buffer.
        if (!packets) return wanted ? kCodecBufferTooSmall : kCodecOK;
        // One read per run of packets that lie end to end in the file.
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t written = 0;
        for (uint32_t i = 0; i < packets;) {
            const IndexEntry& first = index_[size_t(startPacket) + i];
            uint32_t run = first.size, j = i + 1;
            // Packets of 300 bytes at 1000 and 400 bytes at 1300 become one read of 700; a third
            // at 9000 starts a new run.
            while (j < packets && index_[size_t(startPacket) + j].pos == first.pos + run)
                run += index_[size_t(startPacket) + j++].size;
            uint32_t got = 0;
            reader_.read(reader_.client, first.pos, run, out + written, &got);
            if (got < run) return kCodecOK;  // the data is not there: nothing read
            written += run;
            i = j;
        }
        uint32_t offset = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            // Offsets count from the start of the output buffer, where packets lie end to end even
            // if the file has gaps between them.
            descriptions[i] = PacketDescription{offset, 0, index_[size_t(startPacket) + i].size};
            offset += index_[size_t(startPacket) + i].size;
        }
        *ioPackets = packets;
        *ioBytes = written;
        return kCodecOK;
    }

    CodecStatus packetPosition(int64_t packet, int64_t* position, uint32_t* bytes) override {
        if (packet < 0 || uint64_t(packet) >= index_.size()) return kCodecInvalidFile;
        *position = index_[size_t(packet)].pos;
        *bytes = index_[size_t(packet)].size;
        return kCodecOK;
    }

private:
    // Splits the frames of all packets into priming, valid and remainder, which add up to the
    // total. Without a usable edit the table stays unset and packetTable says so.
    void readPriming() {
        const int64_t frames = int64_t(index_.size()) * format_.framesPerPacket;
        int64_t priming = -1, valid = -1;
        const EditList e = findEditList(reader_);
        if (e.found && e.movieTimescale && e.mediaTimescale) {
            priming = e.mediaTime;
            // Converts movie units to media units, rounding to the nearest: 5000 at timescale 1000
            // with media at 44100 gives (5000 * 44100 + 500) / 1000 = 220500.
            valid = int64_t((e.segmentDuration * e.mediaTimescale + e.movieTimescale / 2) / e.movieTimescale);
        }
        // The sample rate of the media may be half the output's (HE-AAC).
        if (priming < 0 || valid < 0) return;
        // The edit then counts core frames while packets count output frames: a media time of 1024
        // at 22050 is 2048 frames at 44100.
        if (highEfficiency_ && e.found && e.mediaTimescale * 2 == uint32_t(format_.sampleRate)) {
            priming *= 2;
            valid *= 2;
        }
        // Keeps the remainder from going negative. Ten packets of 1024 hold 10240 frames, so
        // priming 2112 with 8200 valid is cut to 8128 valid and remainder 0.
        if (priming + valid > frames) valid = std::max<int64_t>(0, frames - priming);
        // Priming longer than the whole file makes no sensible split, so no table is offered.
        hasTable_ = priming <= frames;
        table_.primingFrames = int32_t(priming);
        table_.validFrames = valid;
        table_.remainderFrames = int32_t(frames - priming - valid);
    }

    Reader reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* ctx_ = nullptr;
    AVStream* stream_ = nullptr;
    std::vector<IndexEntry> index_;
    std::vector<uint8_t> cookie_;
    AudioStreamFormat format_;
    PacketTableInfo table_;
    uint32_t maxPacket_ = 0;
    bool hasTable_ = false;
    bool highEfficiency_ = false;
};

// --- the decoder queue ----------------------------------------------------------------------

struct QueuedBuffer {
    // A copy of the caller's data, so that its memory can be reused once enqueue returns. The
    // packet offsets count from the start of these bytes.
    std::vector<uint8_t> bytes;
    std::vector<PacketDescription> packets;
    uint32_t next = 0;          // the next packet to decode
    uint32_t leadingLeft = 0;   // frames still to drop from the start
    // Frames to drop from the end of the buffer. It is not counted down; appendFrame works out the
    // share of each decoded frame.
    uint32_t trailingTrim = 0;
};

int16_t toSample(float v) {
    const float s = std::nearbyint(v * 32768.0f);
    // Clamped while still a float, because casting a value outside the int16_t range is undefined:
    // 1.0 scales to 32768 and becomes 32767.
    return int16_t(s >= 32767.0f ? 32767.0f : s <= -32768.0f ? -32768.0f : s);
}

// Decodes on the thread that calls offlineRender: enqueue stores packets, and rendering decodes
// them one at a time into decoded_ and copies from there. It takes no lock, so calls from several
// threads must be kept apart by the caller.
class LibavDecoderQueue final : public DecoderQueue {
public:
    LibavDecoderQueue(const AudioStreamFormat& format, BufferCallback callback, void* client)
        : format_(format), callback_(callback), client_(client) {}
    ~LibavDecoderQueue() override { closeDecoder(); }

    // Read only when the decoder is opened, so it has to be set before the first successful start.
    CodecStatus setMagicCookie(const void* cookie, uint32_t size) override {
        const auto* p = static_cast<const uint8_t*>(cookie);
        cookie_.assign(p, p + size);
        return kCodecOK;
    }
    // Accepted without effect; openDecoder takes the default layout for the channel count.
    CodecStatus setChannelLayout(const ChannelLayout&) override { return kCodecOK; }
    CodecStatus setSoftwareCodecOnly() override { return kCodecOK; }
    // Only checks the request and stores nothing. For stereo, frames and packets must both be 4
    // bytes.
    CodecStatus setOfflineRenderFormat(const AudioStreamFormat& format, const ChannelLayout&) override {
        // Only what the queue renders: 16-bit signed packed interleaved frames
        // of the file's channels, one frame a packet.
        const uint32_t frameBytes = 2 * format_.channelsPerFrame;
        if (format.formatID != kFormatLinearPCM || format.bitsPerChannel != 16 ||
            format.channelsPerFrame != format_.channelsPerFrame || format.bytesPerFrame != frameBytes ||
            format.bytesPerPacket != frameBytes || format.framesPerPacket != 1 ||
            !(format.formatFlags & kFormatFlagSignedInteger))
            return kCodecUnsupportedFormat;
        return kCodecOK;
    }

    CodecStatus start() override {
        // The decoder survives stop(), so a restart reuses it.
        if (!codec_) {
            const CodecStatus s = openDecoder();
            if (s != kCodecOK) {
                // Nothing half made stays behind: the queue is as if never
                // started, and a later start tries again.
                closeDecoder();
                return s;
            }
        }
        started_ = true;
        return kCodecOK;
    }

    CodecStatus enqueue(const void* data, uint32_t bytes, const PacketDescription* descriptions, uint32_t packets,
                        uint32_t leadingTrim, uint32_t trailingTrim) override {
        if (!packets) return kCodecOK;
        for (uint32_t i = 0; i < packets; ++i) {
            const PacketDescription& d = descriptions[i];
            // Added in 64 bits so that a large offset and size cannot wrap. decodeNext copies by
            // these values without testing them again.
            if (d.startOffset < 0 || uint64_t(d.startOffset) + d.dataByteSize > bytes) return kCodecInvalidFile;
        }
        QueuedBuffer b;
        const auto* p = static_cast<const uint8_t*>(data);
        b.bytes.assign(p, p + bytes);
        b.packets.assign(descriptions, descriptions + packets);
        b.leadingLeft = leadingTrim;
        b.trailingTrim = trailingTrim;
        queue_.push_back(std::move(b));
        return kCodecOK;
    }

    CodecStatus flush() override {
        // Packets already queued are still decoded, but finished buffers no longer trigger the
        // callback until stop() clears the flag.
        flushed_ = true;
        return kCodecOK;
    }

    CodecStatus offlineRender(double, void* out, uint32_t frames, uint32_t* outBytes) override {
        *outBytes = 0;
        if (!frames) return kCodecOK;
        if (!started_) return kCodecNotStarted;
        const uint32_t channels = format_.channelsPerFrame;
        auto* dst = static_cast<int16_t*>(out);
        uint32_t produced = 0;
        while (produced < frames) {
            // decodedRead_ counts samples, not frames: 2048 stereo samples with 500 read leave 774
            // frames.
            const size_t ready = (decoded_.size() - decodedRead_) / channels;
            if (ready) {
                const uint32_t n = uint32_t(std::min<size_t>(ready, frames - produced));
                memcpy(dst + size_t(produced) * channels, decoded_.data() + decodedRead_,
                       size_t(n) * channels * sizeof(int16_t));
                decodedRead_ += size_t(n) * channels;
                produced += n;
                continue;
            }
            // Reached only when the decoded samples are used up; the read position must go back to
            // 0 along with them.
            decoded_.clear();
            decodedRead_ = 0;
            // An empty queue is not an error: the call succeeds with fewer bytes than asked for.
            if (queue_.empty()) break;
            // A packet may yield no frames, through decoder delay or trimming, and the loop then
            // simply takes the next one.
            const CodecStatus s = decodeNext();
            if (s != kCodecOK) {
                *outBytes = produced * channels * 2;
                return s;
            }
        }
        *outBytes = produced * channels * 2;
        return kCodecOK;
    }

    CodecStatus stop() override {
        queue_.clear();
        decoded_.clear();
        decodedRead_ = 0;
        flushed_ = false;
        started_ = false;
        // Drops the state carried over from earlier packets, so the next start does not blend old
        // audio into the new.
        if (codec_) avcodec_flush_buffers(codec_);
        return kCodecOK;
    }

private:
    // The decoder context is kept only once it has opened: every other call
    // may meet a queue whose decoder never did.
    void closeDecoder() {
        // The libav free functions also null the pointer, which lets start() see that no decoder
        // exists and makes a second call harmless.
        if (frame_) av_frame_free(&frame_);
        if (packet_) av_packet_free(&packet_);
        if (codec_) avcodec_free_context(&codec_);
    }

    CodecStatus openDecoder() {
        const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!aac) return kCodecUnsupportedFormat;
        codec_ = avcodec_alloc_context3(aac);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // Tested together, since start() calls closeDecoder on failure and that frees whichever of
        // the three were made.
        if (!codec_ || !frame_ || !packet_) return kCodecNoMemory;
        codec_->sample_rate = int(format_.sampleRate);
        av_channel_layout_default(&codec_->ch_layout, int(format_.channelsPerFrame));
        if (!cookie_.empty()) {
            // libavcodec requires zeroed padding after the extradata and frees it with the
            // context, so it has to come from its own allocator.
            codec_->extradata = static_cast<uint8_t*>(av_mallocz(cookie_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!codec_->extradata) return kCodecNoMemory;
            memcpy(codec_->extradata, cookie_.data(), cookie_.size());
            codec_->extradata_size = int(cookie_.size());
        }
        if (avcodec_open2(codec_, aac, nullptr) < 0) return kCodecUnsupportedFormat;
        return kCodecOK;
    }

    // Decodes the head buffer's next packet into `decoded_` (trims applied);
    // a used-up buffer leaves the queue and its owner is told.
    CodecStatus decodeNext() {
        // This reference ends with the erase below; nothing may use it after that.
        QueuedBuffer& b = queue_.front();
        const PacketDescription& d = b.packets[b.next];
        if (av_new_packet(packet_, int(d.dataByteSize)) < 0) return kCodecNoMemory;
        memcpy(packet_->data, b.bytes.data() + d.startOffset, d.dataByteSize);
        int r = avcodec_send_packet(codec_, packet_);
        // The decoder holds its own reference to the data, so the packet can be emptied at once
        // for reuse.
        av_packet_unref(packet_);
        if (r < 0) return kCodecDecodeFailed;
        const uint32_t channels = format_.channelsPerFrame;
        while ((r = avcodec_receive_frame(codec_, frame_)) >= 0) {
            // The output is laid out for the declared channel count; a frame with another count
            // would break the interleaving.
            if (frame_->ch_layout.nb_channels != int(channels)) {
                av_frame_unref(frame_);
                return kCodecDecodeFailed;
            }
            appendFrame(b);
            av_frame_unref(frame_);
        }
        // EAGAIN is the usual way out of the loop: the decoder wants another packet.
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return kCodecDecodeFailed;
        // Advanced only after the frames are appended, because appendFrame uses next to count the
        // packets still to come.
        ++b.next;
        if (b.next == b.packets.size()) {
            queue_.erase(queue_.begin());
            // Told after the buffer has left the queue, so the callback may enqueue another one
            // from inside.
            if (!flushed_ && callback_) callback_(client_);
        }
        return kCodecOK;
    }

    void appendFrame(QueuedBuffer& b) {
        const uint32_t channels = format_.channelsPerFrame;
        const uint32_t n = uint32_t(frame_->nb_samples);
        // Frames of the buffer still to come after this one decide how much
        // of the trailing trim falls on it.
        const uint64_t packetsAfter = b.packets.size() - b.next - 1;
        const uint64_t after = packetsAfter * format_.framesPerPacket;
        // The leading trim carries over between packets: 2112 frames drop two packets of 1024
        // whole and 64 frames of the third.
        uint32_t from = std::min(b.leadingLeft, n);
        b.leadingLeft -= from;
        uint32_t to = n;
        // With three packets of 1024 and a trim of 1500, the first is kept whole, the second loses
        // 1500 - 1024 = 476 and keeps 548, and the last is dropped.
        if (b.trailingTrim > after) {
            const uint64_t cut = std::min<uint64_t>(b.trailingTrim - after, n);
            to = uint32_t(n - cut);
        }
        // The two trims cover the whole frame, so there is nothing to append.
        if (to <= from) return;
        const size_t base = decoded_.size();
        decoded_.resize(base + size_t(to - from) * channels);
        int16_t* dst = decoded_.data() + base;
        const auto fmt = AVSampleFormat(frame_->format);
        for (uint32_t i = from; i < to; ++i) {
            for (uint32_t c = 0; c < channels; ++c) {
                float v = 0.0f;
                // Planar formats have one pointer per channel, packed ones hold all channels
                // behind the first. Integer cases store the sample themselves and continue with
                // the next channel, bypassing toSample.
                switch (fmt) {
                    case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame_->extended_data[c])[i]; break;
                    case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame_->extended_data[0])[i * channels + c]; break;
                    case AV_SAMPLE_FMT_S16P: *dst++ = reinterpret_cast<const int16_t*>(frame_->extended_data[c])[i]; continue;
                    case AV_SAMPLE_FMT_S16: *dst++ = reinterpret_cast<const int16_t*>(frame_->extended_data[0])[i * channels + c]; continue;
                    // Keeps the upper 16 of the 32 bits.
                    case AV_SAMPLE_FMT_S32P: *dst++ = int16_t(reinterpret_cast<const int32_t*>(frame_->extended_data[c])[i] >> 16); continue;
                    // Any other sample format comes out as silence of the right length.
                    default: break;
                }
                *dst++ = toSample(v);
            }
        }
    }

    AudioStreamFormat format_;
    BufferCallback callback_;
    void* client_;
    std::vector<uint8_t> cookie_;
    std::vector<QueuedBuffer> queue_;
    // Interleaved samples after trimming, waiting to be copied out; decodedRead_ marks how far
    // offlineRender has got.
    std::vector<int16_t> decoded_;
    size_t decodedRead_ = 0;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool started_ = false;
    bool flushed_ = false;
};

// Makes the files and queues and also deletes them, so what it hands out must come back through
// closeAudioFile or disposeDecoderQueue.
class LibavCodecLayer final : public CodecLayer {
public:
    // The log level is global to libavutil, so this silences its messages for the whole process.
    LibavCodecLayer() { av_log_set_level(AV_LOG_QUIET); }

    CodecStatus openAudioFile(void* client, ReadProc read, SizeProc size, uint32_t fileTypeHint,
                              AudioFile** out) override {
        *out = nullptr;
        // Both reader functions are required, since open calls them without a test.
        if (fileTypeHint != kFileTypeMPEG4 || !read || !size) return kCodecUnsupportedFormat;
        auto* file = new (std::nothrow) LibavAudioFile();
        if (!file) return kCodecNoMemory;
        const CodecStatus s = file->open(client, read, size);
        if (s != kCodecOK) {
            // The destructor releases whatever the failed open had already set up.
            delete file;
            return s;
        }
        *out = file;
        return kCodecOK;
    }
    void closeAudioFile(AudioFile* file) override { delete file; }

    CodecStatus newDecoderQueue(const AudioStreamFormat& format, DecoderQueue::BufferCallback callback, void* client,
                                DecoderQueue** out) override {
        *out = nullptr;
        // The queue divides by the channel count when rendering, so zero must be refused here.
        // HE-AAC files pass too, as their dataFormat also carries the plain AAC id.
        if (format.formatID != kFormatAAC || format.channelsPerFrame == 0 || format.sampleRate <= 0.0)
            return kCodecUnsupportedFormat;
        *out = new (std::nothrow) LibavDecoderQueue(format, callback, client);
        return *out ? kCodecOK : kCodecNoMemory;
    }
    void disposeDecoderQueue(DecoderQueue* queue) override { delete queue; }
};

}  // namespace

CodecLayer& defaultCodecLayer() {
    // Built on the first call and shared by all callers, who must not delete it.
    static LibavCodecLayer layer;
    return layer;
}

}  // namespace audio
