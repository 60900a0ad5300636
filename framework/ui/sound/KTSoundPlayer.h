#pragma once
// The framework's effects and music player: short effects ("Audio/sfx/NAME.caf")
// and looping background music ("Audio/music/NAME.mp3") from the application
// bundle, with a volume and a mute setting for each kind, and a one-second
// fade when the music changes. The shell scene plays through it by default.
//
// Main thread only. Fades run on the player's fade queue one at a time;
// their steps are delayed calls on the main run loop.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/ui/sound/KTAudioFilePlayer.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Queues.h"

// One music change: lowers the playing music in ten steps over the
// duration, then stops it and starts the next (on the eleventh run). It
// counts as running from its start until then or its cancellation, so a
// second change waits for the first.
class KTFadeOperation : public Operation {
    XR_OBJECT(KTFadeOperation, Operation)
public:
    void init(KTAudioFilePlayerPtr fadeOut, KTAudioFilePlayerPtr play, float duration);
    bool isAsynchronous() const override { return true; }

    const KTAudioFilePlayerPtr& fadeOut() const { return fadeOut_; }
    void setFadeOut(KTAudioFilePlayerPtr p) { fadeOut_ = std::move(p); }
    const KTAudioFilePlayerPtr& play() const { return play_; }
    void setPlay(KTAudioFilePlayerPtr p) { play_ = std::move(p); }
    int remainingExecutions() const { return remainingExecutions_; }
    float afterDelay() const { return afterDelay_; }
    float delta() const { return delta_; }

protected:
    // Hands the first step to the main run loop.
    void main() override;

private:
    // One step, on the main thread.
    void step();

    int32_t remainingExecutions_ = 10;
    float afterDelay_ = 0;
    float delta_ = 0;
    KTAudioFilePlayerPtr fadeOut_;
    KTAudioFilePlayerPtr play_;
};

class KTSoundPlayer : public Object, public KTAudioPlayerDelegate {
    XR_OBJECT(KTSoundPlayer, Object)
public:
    KTSoundPlayer();
    // The one player, an instance of soundPlayerClass made on first use;
    // making it puts the audio session in the ambient category.
    static std::shared_ptr<KTSoundPlayer> player();
    // "KTSoundPlayer" unless a subclass registered by name is set.
    static const std::string& soundPlayerClass();
    static void setSoundPlayerClass(std::string name);

    // What the shell asks of its player (a subclass may answer them).
    virtual void playSound(const std::string& name) { playSoundWithLoops(name, 0); }
    virtual void playLoopedSound(const std::string& name) { playSoundWithLoops(name, -1); }
    void playSoundWithLoops(const std::string& name, int loops);
    virtual void stopSound(const std::string& name);
    // Fades the current music out over a second, then plays the new one
    // looping; with no music playing it starts at once.
    virtual void replaceMusic(const std::string& name);
    // Stops and drops the intro and loop music (effects go on).
    void stopAll();

    uint32_t musicVolume() const { return musicVolume_; }
    void setMusicVolume(uint32_t percent);
    uint32_t soundEffectVolume() const { return soundEffectVolume_; }
    void setSoundEffectVolume(uint32_t percent);
    bool musicMuted() const { return musicMuted_; }
    // Muting drops the intro and loop players without stopping them first
    // (a dropped player falls silent); unmuting starts nothing.
    void setMusicMuted(bool muted);
    bool soundEffectMuted() const { return soundEffectMuted_; }
    void setSoundEffectMuted(bool muted) { soundEffectMuted_ = muted; }

    bool soundAvailable(const std::string& name);
    bool musicAvailable(const std::string& name);
    bool assetAvailableWithPrefixWithExtension(const std::string& name, const std::string& prefix,
                                               const std::string& extension);
    // The bundle file of a name (cached), or empty (the name is then known missing).
    std::string getCachedUrlWithSoundWithPrefixWithExtension(const std::string& name, const std::string& prefix,
                                                             const std::string& extension);
    KTAudioFilePlayerPtr playerWithPrefixWithExtension(const std::string& name, const std::string& prefix,
                                                       const std::string& extension);
    KTAudioFilePlayerPtr playerForSound(const std::string& name);
    KTAudioFilePlayerPtr playerForMusic(const std::string& name);
    void removePlayer(const KTAudioFilePlayerPtr& player);

    void audioPlayerDidFinishPlayingSuccessfully(const KTAudioFilePlayerPtr& player, bool flag) override;
    void audioPlayerBeginInterruption(const KTAudioFilePlayerPtr& player) override;

    const std::map<std::string, KTAudioFilePlayerPtr>& players() const { return players_; }
    const KTAudioFilePlayerPtr& introPlayer() const { return introPlayer_; }
    void setIntroPlayer(KTAudioFilePlayerPtr p) { introPlayer_ = std::move(p); }
    const KTAudioFilePlayerPtr& loopPlayer() const { return loopPlayer_; }
    void setLoopPlayer(KTAudioFilePlayerPtr p) { loopPlayer_ = std::move(p); }
    const std::string& introMusic() const { return introMusic_; }
    void setIntroMusic(std::string name) { introMusic_ = std::move(name); }
    const std::string& loopMusic() const { return loopMusic_; }
    void setLoopMusic(std::string name) { loopMusic_ = std::move(name); }
    const std::map<std::string, std::string>& cachedUrls() const { return cachedUrls_; }
    const std::map<std::string, bool>& invalidUrls() const { return invalidUrls_; }
    OperationQueue& fadeQueue() { return *fadeQueue_; }

private:
    uint32_t musicVolume_ = 0;
    uint32_t soundEffectVolume_ = 0;
    bool musicMuted_ = false;
    bool soundEffectMuted_ = false;
    std::map<std::string, KTAudioFilePlayerPtr> players_;
    KTAudioFilePlayerPtr introPlayer_;
    KTAudioFilePlayerPtr loopPlayer_;
    std::string introMusic_, loopMusic_;
    std::map<std::string, std::string> cachedUrls_;
    std::unique_ptr<OperationQueue> fadeQueue_;
    std::map<std::string, bool> invalidUrls_;
};
