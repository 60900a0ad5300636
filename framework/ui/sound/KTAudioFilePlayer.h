#pragma once
// The file player of the effects and music player: a sound file (CAF, MP3,
// or anything libsndfile reads) decoded once into memory and played with a
// volume and a loop count. Every player is mixed into one stream of the
// audio platform layer, opened when the first player plays (the sound
// device, else a silent unit). A player that is destroyed falls silent.
//
// Players are made and driven on the main thread; the mixer takes their
// changes under its lock. "Finished" and interruption calls reach the
// delegate on the main run loop.

#include <memory>
#include <string>

#include "platform/audio/OutputUnit.h"
#include "platform/foundation/Object.h"

class KTAudioFilePlayer;

// What a player tells its delegate (main thread).
class KTAudioPlayerDelegate {
public:
    virtual ~KTAudioPlayerDelegate() = default;
    // The player reached its end (after its loops) and stopped.
    virtual void audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<KTAudioFilePlayer>& player,
                                                         bool flag) = 0;
    // Playback was interrupted (the player is paused).
    virtual void audioPlayerBeginInterruption(const std::shared_ptr<KTAudioFilePlayer>& player) = 0;
    virtual void audioPlayerEndInterruptionWithOptions(const std::shared_ptr<KTAudioFilePlayer>&, unsigned) {}
    virtual void audioPlayerEndInterruptionWithFlags(const std::shared_ptr<KTAudioFilePlayer>&, unsigned) {}
};

struct KTAudioVoice;

class KTAudioFilePlayer : public Object {
    XR_OBJECT(KTAudioFilePlayer, Object)
public:
    ~KTAudioFilePlayer() override;
    // A player for a sound file; null with the reason when the file cannot be
    // read. Decoded files are shared while any player holds them.
    static std::shared_ptr<KTAudioFilePlayer> playerWithContentsOfURL(const std::string& path,
                                                                      std::string* error = nullptr);

    // 0 to 1 (clamped).
    float volume() const;
    void setVolume(float volume);
    // Repeats after the first play; -1 loops until stopped.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);
    // Starts (or resumes) playing; false when no stream could be opened.
    bool play();
    // Pauses where it is.
    void pause();
    // Stops and rewinds.
    void stop();
    bool isPlaying() const;
    double duration() const;
    const std::string& url() const { return url_; }

    // Not owned; an Object that answers KTAudioPlayerDelegate.
    void setDelegate(std::weak_ptr<Object> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<Object> delegate() const { return delegate_.lock(); }

    // The application's audio was taken away: every playing player pauses
    // and its delegate hears of it.
    static void beginInterruption();
    // What the mixer posts to the main run loop for the delegate.
    void deliverFinished();
    void deliverInterruption();

    // ---- the shared stream -------------------------------------------------------------
    // For tests and headless runs: mix into a pull unit (opened now) instead
    // of the device; the pulling thread then renders the mix.
    static audio::PullUnit* usePullUnit(const audio::StreamFormat& format = {});
    // Closes the stream and forgets every voice (tests).
    static void resetMixer();

private:
    std::string url_;
    std::shared_ptr<KTAudioVoice> voice_;
    std::weak_ptr<Object> delegate_;
};
using KTAudioFilePlayerPtr = std::shared_ptr<KTAudioFilePlayer>;
