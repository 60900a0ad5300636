#pragma once
// Audio output units: a stream of float frames whose render callback fills
// one buffer per channel.
//
//   DeviceUnit  the sound device through SDL2 (the callback runs on SDL's
//               audio thread; the channels are interleaved for the device)
//   PullUnit    no device: its owner pulls frames, running the callback on
//               the pulling thread (tests, benchmarks, headless runs)
//   NullUnit    no device and no pulling: the callback never runs
//
// Each user opens its own stream. Plain C++ without exceptions.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

struct StreamFormat {
    int sampleRate = 48000;
    int channels = 2;
    // Frames per render callback.
    int framesPerBuffer = 1024;
};

// Fills `frames` frames into channels[0 .. channelCount-1].
using RenderCallback = void (*)(void* cookie, float* const* channels, int channelCount, int frames);

// Audio input reaches its user as a list of buffers (one buffer of one
// channel here).
struct BufferList {
    struct Buffer {
        uint32_t channels;
        uint32_t dataBytes;
        void* data;
    };
    uint32_t count;
    Buffer buffers[1];
};
// Input frames arrived; the callback fetches them with renderInput and
// answers 0 when it took them.
using InputCallback = int32_t (*)(void* cookie, int frames);

class OutputUnit {
public:
    enum class Kind { Device, Pull, Null };
    virtual ~OutputUnit() = default;
    virtual Kind kind() const = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    const StreamFormat& format() const { return format_; }

    // Audio input, one channel. The sound device opens none here; a pull
    // unit's owner pushes input frames.
    void setInputCallback(InputCallback callback, void* cookie);
    // Inside the input callback: the frames that arrived, silence past them; 0.
    int32_t renderInput(float* out, int frames);

protected:
    OutputUnit(const StreamFormat& format, RenderCallback callback, void* cookie);
    // Renders frames through the callback into interleaved samples, in
    // chunks of at most framesPerBuffer.
    void renderInterleaved(float* out, int frames);

    StreamFormat format_;
    RenderCallback callback_;
    void* cookie_;
    InputCallback inputCallback_ = nullptr;
    void* inputCookie_ = nullptr;
    const float* input_ = nullptr;  // while the input callback runs
    int inputFrames_ = 0;
    std::vector<float> planar_;
    std::vector<float*> channelPointers_;
};

// The sound device; null with the reason when SDL opens none.
std::unique_ptr<OutputUnit> openDeviceUnit(const StreamFormat& format, RenderCallback callback, void* cookie,
                                           std::string* error = nullptr);

// A unit without a device: started and stopped by flag only.
class HeadlessUnit : public OutputUnit {
public:
    bool start() override;
    void stop() override;
    bool running() const override;

protected:
    using OutputUnit::OutputUnit;
    mutable std::mutex mutex_;
    bool running_ = false;
};

class PullUnit : public HeadlessUnit {
public:
    PullUnit(const StreamFormat& format, RenderCallback callback, void* cookie)
        : HeadlessUnit(format, callback, cookie) {}
    // Out of line, so that the unit's operation table comes from this
    // library whatever the compile options of the code that makes one.
    Kind kind() const override;

    // Runs the callback for `frames` frames on this thread and writes them
    // interleaved (silence while stopped), then waits until every wake-up
    // begun inside the callback has ended: the pull goes as fast as the
    // renderer, never by a timer.
    void pull(float* interleaved, int frames);
    std::vector<float> pull(int frames);
    // Called inside the callback when it wakes a thread whose work this
    // pull must wait for; that thread calls endWakeup when it is done.
    void beginWakeup();
    void endWakeup();
    // Input frames arrive: the input callback runs on this thread. Its
    // answer, or -1 when none is set.
    int32_t pushInput(const float* samples, int frames);

private:
    std::condition_variable woken_;
    int wakeups_ = 0;
};

class NullUnit : public HeadlessUnit {
public:
    NullUnit(const StreamFormat& format, RenderCallback callback, void* cookie)
        : HeadlessUnit(format, callback, cookie) {}
    Kind kind() const override;
};

}  // namespace audio
