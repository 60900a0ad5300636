/*
 * Decodes sound files whole into memory and sums the playing ones into one output stream,
 * resampling and looping as it goes. A player controls a voice, and the mixer keeps a list of
 * playing voices that the stream's render callback walks. Both sides change voice state under the
 * mixer's mutex; opening and replacing the stream has a lock of its own. play() opens the stream
 * on demand, so it comes back after a close. The end of a sound and interruptions are posted to
 * the main run loop with a weak reference, so a player that has gone is skipped.
 */
#include "framework/ui/sound/KTAudioFilePlayer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"

namespace {

// Not changed once decode() has returned it, and never with zero frames: mixVoice() divides by the
// frame count when it wraps a loop.
struct KTAudioBuffer {
    std::vector<float> samples;  // interleaved
    int channels = 1;
    int sampleRate = 48000;
    int64_t frames = 0;
};
using BufferPtr = std::shared_ptr<const KTAudioBuffer>;

BufferPtr decode(const std::string& path, std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        return nullptr;
    }
    auto buffer = std::make_shared<KTAudioBuffer>();
    buffer->channels = std::max(info.channels, 1);
    buffer->sampleRate = info.samplerate > 0 ? info.samplerate : 48000;
    // Frames are read in blocks: a count in the header is not trusted.
    std::vector<float> block(4096 * static_cast<size_t>(buffer->channels));
    for (;;) {
        // Counts frames, not samples: 1000 stereo frames append 2000 floats. A read error ends the
        // loop like the end of the file, so the frames before it are kept.
        sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        buffer->samples.insert(buffer->samples.end(), block.begin(),
                               block.begin() + static_cast<long>(got) * buffer->channels);
    }
    sf_close(file);
    buffer->frames = static_cast<int64_t>(buffer->samples.size()) / buffer->channels;
    if (buffer->frames == 0) {
        if (error) *error = "no audio frames";
        return nullptr;
    }
    return buffer;
}

// Decoded files shared by the players that hold them.
BufferPtr sharedBuffer(const std::string& path, std::string* error) {
    // Held during the decode too, so two callers asking for the same new path decode it once.
    static std::mutex mutex;
    // Weak entries let a buffer go with its last voice; a later request finds the entry expired
    // and decodes again.
    static std::map<std::string, std::weak_ptr<const KTAudioBuffer>> buffers;
    std::lock_guard lock(mutex);
    if (auto it = buffers.find(path); it != buffers.end())
        if (auto b = it->second.lock()) return b;
    BufferPtr b = decode(path, error);
    if (b) buffers[path] = b;
    return b;
}

}  // namespace

// Shared by its player and the mixer's list. The link back to the player is weak, so being in the
// list doesn't keep a player alive.
struct KTAudioVoice {
    BufferPtr buffer;
    std::weak_ptr<KTAudioFilePlayer> owner;
    double position = 0;  // in frames of the file
    float volume = 1;
    int loops = 0;
    // Repeats still to come after the current pass; -1 repeats without end. With loops = 2 the
    // file is heard three times.
    int loopsLeft = 0;
    bool playing = false;
};

namespace {

// Every playing voice summed into one stream.
class Mixer {
public:
    static Mixer& shared() {
        static Mixer mixer;
        return mixer;
    }

    // Guards the list and the changing fields of the voices. add() and remove() expect the caller
    // to hold it; it isn't recursive, so they must not lock it themselves.
    std::mutex mutex;
    std::vector<std::shared_ptr<KTAudioVoice>> voices;

    // Opens the stream when it is not open: the device, else a silent unit.
    bool ensureOpen() {
        std::lock_guard lock(unitMutex_);
        if (unit_) return true;
        if (!stopAdded_) {
            // The device's audio thread ends with the process's shared
            // services, before main returns; a later play opens it again.
            stopAdded_ = true;
            addSharedServiceStop([this] {
                {
                    // Released before close(), which locks the same mutex.
                    std::lock_guard lock(unitMutex_);
                    stopAdded_ = false;
                }
                close();
            });
        }
        std::string error;
        unit_ = audio::openDeviceUnit(format_, &Mixer::render, this, &error);
        if (!unit_) {
            XR_LOG("sound player: %@; playing silently", error);
            unit_ = std::make_unique<audio::NullUnit>(format_, &Mixer::render, this);
        }
        return unit_->start();
    }
    // close() comes first because it takes the lock itself and resets the format. The mixer owns
    // the returned unit: the pointer dies at the next close() or usePull().
    audio::PullUnit* usePull(const audio::StreamFormat& format) {
        close();
        std::lock_guard lock(unitMutex_);
        format_ = format;
        auto pull = std::make_unique<audio::PullUnit>(format_, &Mixer::render, this);
        auto* raw = pull.get();
        unit_ = std::move(pull);
        unit_->start();
        return raw;
    }
    void close() {
        // Moved out so that the unit is stopped with neither lock held: render needs the voice
        // mutex, and a stop that waits for a running render would hang. Voices dropped here keep
        // their position and report no finish.
        std::unique_ptr<audio::OutputUnit> unit;
        {
            std::lock_guard lock(unitMutex_);
            unit = std::move(unit_);
            format_ = audio::StreamFormat{};
        }
        if (unit) unit->stop();
        unit.reset();
        std::lock_guard lock(mutex);
        for (auto& v : voices) v->playing = false;
        voices.clear();
    }

    void add(const std::shared_ptr<KTAudioVoice>& voice) {
        // A second play() on a playing voice must not list it twice, or it would be mixed twice
        // per block and advance at double speed.
        if (std::find(voices.begin(), voices.end(), voice) == voices.end()) voices.push_back(voice);
    }
    void remove(const KTAudioVoice* voice) {
        std::erase_if(voices, [voice](const auto& v) { return v.get() == voice; });
    }

private:
    static void render(void* cookie, float* const* channels, int channelCount, int frames) {
        static_cast<Mixer*>(cookie)->mix(channels, channelCount, frames);
    }

    void mix(float* const* out, int channelCount, int frames) {
        // Collected under the lock and posted after it is released; delegates then run on the main
        // loop, not on the audio thread.
        std::vector<std::weak_ptr<KTAudioFilePlayer>> finished;
        {
            std::lock_guard lock(mutex);
            for (auto& v : voices)
                if (mixVoice(*v, out, channelCount, frames)) finished.push_back(v->owner);
            std::erase_if(voices, [](const auto& v) { return !v->playing; });
        }
        for (auto& owner : finished)
            RunLoop::main().post([owner] {
                if (auto p = owner.lock()) p->deliverFinished();
            });
    }

    // Adds one voice; true when it reached its end and stopped.
    bool mixVoice(KTAudioVoice& v, float* const* out, int channelCount, int frames) {
        const KTAudioBuffer& b = *v.buffer;
        // File frames per output frame: a 24000 Hz file in a 48000 Hz stream advances by 0.5.
        const double step = static_cast<double>(b.sampleRate) / format_.sampleRate;
        for (int i = 0; i < frames; ++i) {
            if (v.position >= static_cast<double>(b.frames)) {
                if (v.loopsLeft == 0) {
                    v.playing = false;
                    // Rewinding makes the next play() start over with a full loop count.
                    v.position = 0;
                    return true;
                }
                if (v.loopsLeft > 0) --v.loopsLeft;
                // Keeps the overshoot so that loops stay in time: with 100 frames and a step of
                // 1.5, position 100.5 becomes 0.5.
                v.position = std::fmod(v.position, static_cast<double>(b.frames));
            }
            int64_t index = static_cast<int64_t>(v.position);
            float frac = static_cast<float>(v.position - static_cast<double>(index));
            // The last frame blends into the first when another pass follows, else into itself,
            // which avoids reading past the end.
            int64_t next = index + 1 < b.frames ? index + 1 : (v.loopsLeft != 0 ? 0 : index);
            for (int c = 0; c < channelCount; ++c) {
                // A mono file feeds each output channel; file channels beyond the output's count
                // are not heard.
                int source = std::min(c, b.channels - 1);
                float a = b.samples[static_cast<size_t>(index * b.channels + source)];
                float z = b.samples[static_cast<size_t>(next * b.channels + source)];
                // Linear interpolation, added to what the buffer already holds: between 0.2 and
                // 0.6 at fraction 0.5 it adds 0.4 times the volume.
                out[c][i] += v.volume * (a + (z - a) * frac);
            }
            v.position += step;
        }
        return false;
    }

    std::mutex unitMutex_;
    std::unique_ptr<audio::OutputUnit> unit_;
    bool stopAdded_ = false;  // guarded by unitMutex_
    audio::StreamFormat format_;
};

}  // namespace

std::shared_ptr<KTAudioFilePlayer> KTAudioFilePlayer::playerWithContentsOfURL(const std::string& path,
                                                                              std::string* error) {
    BufferPtr buffer = sharedBuffer(path, error);
    if (!buffer) return nullptr;
    auto player = std::make_shared<KTAudioFilePlayer>();
    player->url_ = path;
    player->voice_ = std::make_shared<KTAudioVoice>();
    player->voice_->buffer = std::move(buffer);
    // Set only now because a weak reference needs the shared pointer to exist.
    player->voice_->owner = player;
    return player;
}

KTAudioFilePlayer::~KTAudioFilePlayer() {
    if (!voice_) return;
    auto& mixer = Mixer::shared();
    std::lock_guard lock(mixer.mutex);
    // The mixer's list also holds the voice, so without removal it would sound on after its
    // player.
    voice_->playing = false;
    mixer.remove(voice_.get());
}

float KTAudioFilePlayer::volume() const {
    std::lock_guard lock(Mixer::shared().mutex);
    return voice_->volume;
}

void KTAudioFilePlayer::setVolume(float volume) {
    std::lock_guard lock(Mixer::shared().mutex);
    // clamp would let NaN through, and one such voice would spoil the whole sum.
    voice_->volume = std::isnan(volume) ? 0.f : std::clamp(volume, 0.f, 1.f);
}

int KTAudioFilePlayer::numberOfLoops() const {
    std::lock_guard lock(Mixer::shared().mutex);
    return voice_->loops;
}

void KTAudioFilePlayer::setNumberOfLoops(int loops) {
    std::lock_guard lock(Mixer::shared().mutex);
    voice_->loops = loops < 0 ? -1 : loops;
    // Applies at once, even in mid-play: the remaining count starts afresh from the new value.
    voice_->loopsLeft = voice_->loops;
}

bool KTAudioFilePlayer::play() {
    auto& mixer = Mixer::shared();
    if (!mixer.ensureOpen()) return false;
    std::lock_guard lock(mixer.mutex);
    // Reloads the count only at the start of the file; resuming after a pause keeps the repeats
    // that were left.
    if (!voice_->playing && voice_->position == 0) voice_->loopsLeft = voice_->loops;
    voice_->playing = true;
    mixer.add(voice_);
    return true;
}

void KTAudioFilePlayer::pause() {
    auto& mixer = Mixer::shared();
    std::lock_guard lock(mixer.mutex);
    voice_->playing = false;
    mixer.remove(voice_.get());
}

// Unlike pause(), rewinds and restores the loop count. The delegate gets no finish call.
void KTAudioFilePlayer::stop() {
    auto& mixer = Mixer::shared();
    std::lock_guard lock(mixer.mutex);
    voice_->playing = false;
    voice_->position = 0;
    voice_->loopsLeft = voice_->loops;
    mixer.remove(voice_.get());
}

bool KTAudioFilePlayer::isPlaying() const {
    std::lock_guard lock(Mixer::shared().mutex);
    return voice_->playing;
}

double KTAudioFilePlayer::duration() const {
    // Length of one pass in seconds, without loops: 24000 frames at 48000 Hz give 0.5. Needs no
    // lock, as the buffer stays the same.
    return static_cast<double>(voice_->buffer->frames) / voice_->buffer->sampleRate;
}

void KTAudioFilePlayer::deliverFinished() {
    // A strong reference keeps the player alive should the delegate drop it during the call.
    auto self = sharedSelfAs<KTAudioFilePlayer>();
    if (auto* d = dynamic_cast<KTAudioPlayerDelegate*>(delegate().get()))
        d->audioPlayerDidFinishPlayingSuccessfully(self, true);
}

void KTAudioFilePlayer::deliverInterruption() {
    auto self = sharedSelfAs<KTAudioFilePlayer>();
    if (auto* d = dynamic_cast<KTAudioPlayerDelegate*>(delegate().get())) d->audioPlayerBeginInterruption(self);
}

// Halts all voices but leaves the stream open and positions untouched, so a later play() resumes
// where the sound broke off.
void KTAudioFilePlayer::beginInterruption() {
    auto& mixer = Mixer::shared();
    std::vector<std::weak_ptr<KTAudioFilePlayer>> owners;
    {
        std::lock_guard lock(mixer.mutex);
        for (auto& v : mixer.voices) {
            v->playing = false;
            owners.push_back(v->owner);
        }
        mixer.voices.clear();
    }
    for (auto& owner : owners)
        RunLoop::main().post([owner] {
            if (auto p = owner.lock()) p->deliverInterruption();
        });
}

audio::PullUnit* KTAudioFilePlayer::usePullUnit(const audio::StreamFormat& format) {
    return Mixer::shared().usePull(format);
}

void KTAudioFilePlayer::resetMixer() { Mixer::shared().close(); }
