/*
 * Turns a planar render callback into interleaved float output, either for an SDL device or for an
 * owner that pulls frames itself. Both routes meet in renderInterleaved, which runs the callback
 * on a scratch buffer sized once in the constructor. A device unit must be opened before it is
 * started, and from then on SDL's thread does the rendering. Input runs the other way: pushInput
 * lends its samples to the input callback, which copies them out through renderInput before the
 * push returns.
 */
#include "platform/audio/OutputUnit.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace audio {

OutputUnit::OutputUnit(const StreamFormat& format, RenderCallback callback, void* cookie)
    : format_(format), callback_(callback), cookie_(cookie) {
    // Both values are raised to at least 1 before anything is sized from them; a chunk size of 0
    // would keep renderInterleaved looping without progress.
    format_.channels = std::max(format_.channels, 1);
    format_.framesPerBuffer = std::max(format_.framesPerBuffer, 1);
    planar_.resize(static_cast<size_t>(format_.channels) * static_cast<size_t>(format_.framesPerBuffer));
    // Channels lie one after another in planar_, so with 1024 frames channel 1 starts at sample
    // 1024. The pointers stay valid because planar_ is not resized afterwards.
    for (int c = 0; c < format_.channels; ++c)
        channelPointers_.push_back(planar_.data() + static_cast<size_t>(c) * format_.framesPerBuffer);
}

void OutputUnit::setInputCallback(InputCallback callback, void* cookie) {
    inputCallback_ = callback;
    inputCookie_ = cookie;
}

int32_t OutputUnit::renderInput(float* out, int frames) {
    // Outside pushInput input_ is null, so the caller gets pure silence. With 480 frames pushed
    // and 512 asked for, 480 are copied and 32 zeroed.
    const int have = input_ ? std::min(frames, inputFrames_) : 0;
    if (have > 0) std::memcpy(out, input_, sizeof(float) * static_cast<size_t>(have));
    if (frames > have) std::memset(out + have, 0, sizeof(float) * static_cast<size_t>(frames - have));
    return 0;
}

int32_t PullUnit::pushInput(const float* samples, int frames) {
    if (!inputCallback_) return -1;
    input_ = samples;
    inputFrames_ = frames;
    const int32_t answer = inputCallback_(inputCookie_, frames);
    // The samples are only borrowed for the callback; clearing the pointer keeps a late
    // renderInput from reading memory the caller may have released.
    input_ = nullptr;
    inputFrames_ = 0;
    return answer;
}

void OutputUnit::renderInterleaved(float* out, int frames) {
    const int channels = format_.channels;
    while (frames > 0) {
        // With 1024 frames per buffer, a request for 2500 is rendered as 1024, 1024 and 452.
        int n = std::min(frames, format_.framesPerBuffer);
        // Cleared for each chunk, so a channel the callback leaves untouched is silent instead of
        // repeating the previous chunk.
        std::fill(planar_.begin(), planar_.end(), 0.f);
        if (callback_) callback_(cookie_, channelPointers_.data(), channels, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) out[i * channels + c] = channelPointers_[c][i];
        out += static_cast<size_t>(n) * channels;
        frames -= n;
    }
}

// ---- device -----------------------------------------------------------------------------

namespace {

class DeviceUnit : public OutputUnit {
public:
    DeviceUnit(const StreamFormat& format, RenderCallback callback, void* cookie)
        : OutputUnit(format, callback, cookie) {}
    ~DeviceUnit() override {
        // The device goes first, so that fill no longer runs when the base class releases the
        // buffers it renders into.
        if (device_) SDL_CloseAudioDevice(device_);
        if (initialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Kind kind() const override { return Kind::Device; }

    bool open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error) *error = std::string("no audio: ") + SDL_GetError();
            return false;
        }
        initialized_ = true;
        SDL_AudioSpec want{}, have{};
        want.freq = format_.sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(format_.channels);
        want.samples = static_cast<Uint16>(std::min(format_.framesPerBuffer, 8192));
        want.callback = &DeviceUnit::fill;
        want.userdata = this;
        // No format changes are allowed, so SDL converts where the hardware differs and fill can
        // rely on the requested layout. The device opens paused until start().
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            if (error) *error = std::string("no audio device: ") + SDL_GetError();
            return false;
        }
        return true;
    }
    bool start() override {
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }
    void stop() override { SDL_PauseAudioDevice(device_, 1); }
    bool running() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING; }

private:
    static void fill(void* userdata, Uint8* stream, int length) {
        auto* self = static_cast<DeviceUnit*>(userdata);
        // SDL gives the length in bytes: 8192 bytes of stereo floats are 1024 frames.
        int frames = length / static_cast<int>(sizeof(float) * self->format_.channels);
        self->renderInterleaved(reinterpret_cast<float*>(stream), frames);
    }

    SDL_AudioDeviceID device_ = 0;
    bool initialized_ = false;
};

}  // namespace

std::unique_ptr<OutputUnit> openDeviceUnit(const StreamFormat& format, RenderCallback callback, void* cookie,
                                           std::string* error) {
    auto unit = std::make_unique<DeviceUnit>(format, callback, cookie);
    if (!unit->open(error)) return nullptr;
    return unit;
}

// ---- headless units ---------------------------------------------------------------------

bool HeadlessUnit::start() {
    std::lock_guard lock(mutex_);
    running_ = true;
    return true;
}

void HeadlessUnit::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool HeadlessUnit::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

OutputUnit::Kind PullUnit::kind() const { return Kind::Pull; }
OutputUnit::Kind NullUnit::kind() const { return Kind::Null; }

void PullUnit::pull(float* interleaved, int frames) {
    if (frames <= 0) return;
    if (!running()) {
        std::memset(interleaved, 0, sizeof(float) * static_cast<size_t>(frames) * format_.channels);
        return;
    }
    renderInterleaved(interleaved, frames);
    // Locked only after the callback has returned, since beginWakeup takes the same mutex from
    // inside it.
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return wakeups_ == 0; });
}

std::vector<float> PullUnit::pull(int frames) {
    std::vector<float> out(static_cast<size_t>(std::max(frames, 0)) * format_.channels);
    pull(out.data(), frames);
    return out;
}

void PullUnit::beginWakeup() {
    std::lock_guard lock(mutex_);
    ++wakeups_;
}

void PullUnit::endWakeup() {
    {
        std::lock_guard lock(mutex_);
        // A surplus end is ignored; a negative count would leave pull waiting for a zero.
        if (wakeups_ > 0) --wakeups_;
    }
    woken_.notify_all();
}

}  // namespace audio
