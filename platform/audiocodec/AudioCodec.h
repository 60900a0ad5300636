#pragma once
// The compressed-audio platform layer: an audio file object that parses
// MPEG-4 audio read through the caller's byte reader, and a decoder queue
// that turns its packets into 16-bit interleaved frames on demand (offline
// rendering). The engine's AAC sources reach both through CodecLayer, so a
// test can put a scripted layer in its place. DefaultCodecLayer() is backed
// by libavformat (demuxing) and libavcodec (AAC decoding).
//
// Plain C++ without exceptions or the client runtime. Results are 0 or a
// four-character code. Nothing here trims frames by itself: trims come with
// each enqueued buffer, and priming is only reported.

#include <cstdint>

#include "platform/audio/FourCC.h"

namespace audio {

using CodecStatus = int32_t;

constexpr CodecStatus kCodecOK = 0;
constexpr CodecStatus kCodecNoPacketTable = static_cast<CodecStatus>(fourCC("chk?"));  // the file gives no priming
constexpr CodecStatus kCodecInvalidFile = static_cast<CodecStatus>(fourCC("dta?"));
constexpr CodecStatus kCodecUnsupportedFormat = static_cast<CodecStatus>(fourCC("fmt?"));
constexpr CodecStatus kCodecUnknownProperty = static_cast<CodecStatus>(fourCC("pty?"));
constexpr CodecStatus kCodecBadPropertySize = static_cast<CodecStatus>(fourCC("!siz"));
constexpr CodecStatus kCodecReadFailed = static_cast<CodecStatus>(fourCC("rd? "));
constexpr CodecStatus kCodecDecodeFailed = static_cast<CodecStatus>(fourCC("dec?"));
constexpr CodecStatus kCodecNotStarted = static_cast<CodecStatus>(fourCC("nstr"));
constexpr CodecStatus kCodecBufferTooSmall = static_cast<CodecStatus>(fourCC("bsz?"));
constexpr CodecStatus kCodecHardwareInUse = static_cast<CodecStatus>(fourCC("hwiu"));  // never answered here
constexpr CodecStatus kCodecNoMemory = static_cast<CodecStatus>(fourCC("mem?"));

// Format identifiers.
constexpr uint32_t kFormatAAC = fourCC("aac ");
constexpr uint32_t kFormatHEAAC = fourCC("aach");
constexpr uint32_t kFormatLinearPCM = fourCC("lpcm");
// File type the sources open with.
constexpr uint32_t kFileTypeMPEG4 = fourCC("mp4f");
// Linear PCM format flags.
constexpr uint32_t kFormatFlagSignedInteger = 0x4;
constexpr uint32_t kFormatFlagPacked = 0x8;

struct AudioStreamFormat {
    double sampleRate = 0.0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;  // 0: packets of varying size
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};

// Frames of the whole packet sequence: valid + priming + remainder.
struct PacketTableInfo {
    int64_t validFrames = 0;
    int32_t primingFrames = 0;
    int32_t remainderFrames = 0;
};

struct PacketDescription {
    int64_t startOffset = 0;  // in the buffer the packets were read into
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};

// Channel layout tags: (layout << 16) | channel count. A tag built from the
// count alone says only how many channels there are.
constexpr uint32_t kLayoutTagUseBitmap = 0x10000;
constexpr uint32_t layoutTagForCount(uint32_t channels) { return (147u << 16) | channels; }
constexpr uint32_t kLayoutTagMono = (100u << 16) | 1;
constexpr uint32_t kLayoutTagStereo = (101u << 16) | 2;
// Left, right, centre, LFE, left surround, right surround.
constexpr uint32_t kLayoutTag51Ordered = (121u << 16) | 6;

struct ChannelLayout {
    uint32_t tag = 0;
    uint32_t bitmap = 0;
    uint32_t descriptionCount = 0;
    uint32_t reserved[5] = {};  // a layout record is 32 bytes
};

// One entry of a file's format list: the formats a decoder may produce from
// it, the richest first (HE-AAC before the AAC it carries).
struct FormatListItem {
    AudioStreamFormat format;
    uint32_t channelLayoutTag = 0;
};

// Reads `count` bytes at `position` of the file into `buffer` and says how
// many it delivered. Fewer than asked (0 included) means the data is not
// there; what that means for the read is the caller's (the status answered
// is always kCodecOK for the engine's readers).
using ReadProc = CodecStatus (*)(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actual);
// The file's size in bytes.
using SizeProc = int64_t (*)(void* client);

class AudioFile {
public:
    virtual ~AudioFile() = default;
    virtual CodecStatus dataFormat(AudioStreamFormat* out) = 0;
    virtual CodecStatus packetCount(uint64_t* out) = 0;
    // kCodecNoPacketTable when the file says nothing of priming.
    virtual CodecStatus packetTable(PacketTableInfo* out) = 0;
    virtual CodecStatus maximumPacketSize(uint32_t* out) = 0;
    // The codec configuration: its size first, then the bytes (`*ioSize` in:
    // room, out: written).
    virtual CodecStatus magicCookieSize(uint32_t* out) = 0;
    virtual CodecStatus magicCookie(void* out, uint32_t* ioSize) = 0;
    // 32 when the file has a layout, else 0.
    virtual CodecStatus channelLayoutSize(uint32_t* out) = 0;
    virtual CodecStatus channelLayout(ChannelLayout* out) = 0;
    // `*ioCount` in: room, out: entries written.
    virtual CodecStatus formatList(FormatListItem* out, uint32_t* ioCount) = 0;
    // Reads up to `*ioPackets` packets from `startPacket` into `buffer`
    // (`*ioBytes` room) with their descriptions. On return the counts say
    // what was read: 0 packets at or past the last packet, or when the
    // reader delivered less than a packet needs.
    virtual CodecStatus readPackets(int64_t startPacket, uint32_t* ioPackets, void* buffer, uint32_t* ioBytes,
                                    PacketDescription* descriptions) = 0;
    // Where packet `packet` lies: its first byte in the reader's positions
    // and its size. kCodecInvalidFile for a packet the file does not have.
    virtual CodecStatus packetPosition(int64_t packet, int64_t* position, uint32_t* bytes) = 0;
};

class DecoderQueue {
public:
    // Called from inside offlineRender when the queue is done with an
    // enqueued buffer: the moment to enqueue the next one.
    using BufferCallback = void (*)(void* client);

    virtual ~DecoderQueue() = default;
    virtual CodecStatus setMagicCookie(const void* cookie, uint32_t size) = 0;
    virtual CodecStatus setChannelLayout(const ChannelLayout& layout) = 0;
    // Software decoding only (there is no other decoder here).
    virtual CodecStatus setSoftwareCodecOnly() = 0;
    // Frames are rendered as 16-bit signed packed interleaved samples.
    virtual CodecStatus setOfflineRenderFormat(const AudioStreamFormat& format, const ChannelLayout& layout) = 0;
    virtual CodecStatus start() = 0;
    // Queues a copy of `packets` packets; `leadingTrim` frames are dropped
    // from the start of their decoded frames and `trailingTrim` from the end.
    virtual CodecStatus enqueue(const void* data, uint32_t bytes, const PacketDescription* descriptions,
                                uint32_t packets, uint32_t leadingTrim, uint32_t trailingTrim) = 0;
    // No more input: what is queued is rendered to its end.
    virtual CodecStatus flush() = 0;
    // Renders up to `frames` frames into `out` (room for `frames` frames);
    // `*outBytes` says how many bytes were written. Fewer frames than asked
    // when the input runs out. `sampleTime` is the caller's timeline; it
    // carries no meaning here.
    virtual CodecStatus offlineRender(double sampleTime, void* out, uint32_t frames, uint32_t* outBytes) = 0;
    // Drops everything queued and decoded; start() begins anew.
    virtual CodecStatus stop() = 0;
};

class CodecLayer {
public:
    virtual ~CodecLayer() = default;
    virtual CodecStatus openAudioFile(void* client, ReadProc read, SizeProc size, uint32_t fileTypeHint,
                                      AudioFile** out) = 0;
    virtual void closeAudioFile(AudioFile* file) = 0;
    virtual CodecStatus newDecoderQueue(const AudioStreamFormat& format, DecoderQueue::BufferCallback callback,
                                        void* client, DecoderQueue** out) = 0;
    virtual void disposeDecoderQueue(DecoderQueue* queue) = 0;
};

// The layer over libavformat and libavcodec.
CodecLayer& defaultCodecLayer();

}  // namespace audio
