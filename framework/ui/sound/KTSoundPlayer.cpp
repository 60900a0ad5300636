/*
 * Turns a sound or music name into a playing file player and keeps that player alive. The name is
 * looked up as a bundle path, which is cached or noted as missing, and the path becomes a player
 * with the volume of its kind and this object as delegate. Effects are held by name in players_,
 * music in introPlayer_ and loopPlayer_; dropping the last reference silences a player. Finish and
 * interruption calls come back through the delegate and release effects. A music change hands the
 * old and new players to a fade operation, whose steps run on the main run loop.
 */
#include "framework/ui/sound/KTSoundPlayer.h"

#include <algorithm>
#include <filesystem>

#include "platform/audio/Session.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace {
const char* const kEffects = "Audio/sfx/";
const char* const kMusic = "Audio/music/";
}  // namespace

// ---- fades ------------------------------------------------------------------------------

void KTFadeOperation::init(KTAudioFilePlayerPtr fadeOut, KTAudioFilePlayerPtr play, float duration) {
    fadeOut_ = std::move(fadeOut);
    play_ = std::move(play);
    remainingExecutions_ = 10;
    // A duration of 1 gives steps 0.1 seconds apart, and a starting volume of 0.8 gives a delta of
    // 0.08. The delta is fixed here, so the ten steps are equal and end near zero.
    afterDelay_ = duration / 10;
    delta_ = fadeOut_ ? fadeOut_->volume() / 10 : 0;
}

void KTFadeOperation::main() {
    // The captured pointer keeps the operation alive until the step has run. The operation ends in
    // step(), through finish(), not when main() returns.
    auto self = sharedSelfAs<KTFadeOperation>();
    RunLoop::main().post([self] { self->step(); });
}

void KTFadeOperation::step() {
    // A cancelled fade ends at its next step, without stopping the old player or starting the new
    // one. It must still call finish(), or the queue would go on waiting for it.
    if (isCancelled()) {
        remainingExecutions_ = 0;
        finish();
        return;
    }
    // Runs that find 10 down to 1 left lower the volume and schedule the next; the run that finds
    // 0 changes the music.
    if (remainingExecutions_ != 0) {
        if (fadeOut_) fadeOut_->setVolume(fadeOut_->volume() - delta_);
        auto self = sharedSelfAs<KTFadeOperation>();
        RunLoop::main().after(afterDelay_, [self] { self->step(); });
    } else {
        if (fadeOut_) fadeOut_->stop();
        if (play_) play_->play();
        finish();
    }
    --remainingExecutions_;
}

// ---- the player --------------------------------------------------------------------------

KTSoundPlayer::KTSoundPlayer() : fadeQueue_(std::make_unique<OperationQueue>("KTSoundPlayer fades", 1)) {}

namespace {
std::string& playerClassName() {
    static std::string name = "KTSoundPlayer";
    return name;
}
}  // namespace

const std::string& KTSoundPlayer::soundPlayerClass() { return playerClassName(); }
void KTSoundPlayer::setSoundPlayerClass(std::string name) { playerClassName() = std::move(name); }

std::shared_ptr<KTSoundPlayer> KTSoundPlayer::player() {
    // The class name is read once, on the first call, so setSoundPlayerClass must come before it.
    // A name that yields no KTSoundPlayer falls back to this class, and a category error is only
    // logged.
    static std::shared_ptr<KTSoundPlayer> shared = [] {
        auto made = std::dynamic_pointer_cast<KTSoundPlayer>(Object::createByName(soundPlayerClass()));
        if (!made) made = make<KTSoundPlayer>();
        // Effects and music mix with whatever else the device plays.
        uint32_t category = audio::kCategoryAmbient;
        int32_t status = audio::Session::shared().setProperty(audio::kPropertyCategory, sizeof category, &category);
        if (status != audio::kNoError) XR_LOG("Category error: %@", static_cast<int64_t>(status));
        return made;
    }();
    return shared;
}

void KTSoundPlayer::playSoundWithLoops(const std::string& name, int loops) {
    auto p = playerForSound(name);
    if (!p) return;
    p->setNumberOfLoops(loops);
    // Holding the player here keeps the effect audible after this call. Playing the same name
    // again replaces the entry, which cuts the earlier sound off unless something else holds it.
    players_[name] = p;
    p->play();
}

void KTSoundPlayer::stopSound(const std::string& name) {
    auto it = players_.find(name);
    if (it == players_.end()) return;
    if (it->second) it->second->stop();
    players_.erase(it);
}

void KTSoundPlayer::replaceMusic(const std::string& name) {
    auto next = playerForMusic(name);
    if (next) next->setNumberOfLoops(-1);
    if (loopPlayer_) {
        // The operation keeps its own reference to the old player, because loopPlayer_ moves on to
        // the next one at once. A null next, from muting or a missing file, still fades the old
        // music out.
        fadeQueue_->addOperation(make<KTFadeOperation>(loopPlayer_, next, 1.0f));
    } else if (next) {
        next->play();
    }
    loopPlayer_ = next;
}

void KTSoundPlayer::stopAll() {
    if (introPlayer_) introPlayer_->stop();
    if (loopPlayer_) loopPlayer_->stop();
    introPlayer_.reset();
    loopPlayer_.reset();
}

void KTSoundPlayer::setMusicVolume(uint32_t percent) {
    musicVolume_ = std::min<uint32_t>(percent, 100);
    float v = static_cast<float>(musicVolume_) / 100.f;
    if (introPlayer_) introPlayer_->setVolume(v);
    if (loopPlayer_) loopPlayer_->setVolume(v);
}

// Takes effect on players made from now on; effects already playing keep their volume.
void KTSoundPlayer::setSoundEffectVolume(uint32_t percent) { soundEffectVolume_ = std::min<uint32_t>(percent, 100); }

void KTSoundPlayer::setMusicMuted(bool muted) {
    musicMuted_ = muted;
    if (muted) {
        introPlayer_.reset();
        loopPlayer_.reset();
    }
}

bool KTSoundPlayer::soundAvailable(const std::string& name) {
    return assetAvailableWithPrefixWithExtension(name, kEffects, "caf");
}

bool KTSoundPlayer::musicAvailable(const std::string& name) {
    return assetAvailableWithPrefixWithExtension(name, kMusic, "mp3");
}

namespace {
// The bundle file of a resource, empty when there is none (or the name
// would leave the bundle).
std::string bundleResource(const std::string& name, const std::string& prefix, const std::string& extension) {
    std::string path = Paths::bundleFile(prefix + name + "." + extension);
    // With an error code the check does not throw, so a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
    return path;
}
}  // namespace

bool KTSoundPlayer::assetAvailableWithPrefixWithExtension(const std::string& name, const std::string& prefix,
                                                          const std::string& extension) {
    if (name.empty() || invalidUrls_.count(name)) return false;
    if (cachedUrls_.count(name)) return true;
    if (!bundleResource(name, prefix, extension).empty()) return true;
    // Only the presence of the key matters, not its value. The name is not looked up on disk
    // again, even if the file appears later.
    invalidUrls_[name] = false;
    return false;
}

std::string KTSoundPlayer::getCachedUrlWithSoundWithPrefixWithExtension(const std::string& name,
                                                                        const std::string& prefix,
                                                                        const std::string& extension) {
    if (auto it = cachedUrls_.find(name); it != cachedUrls_.end()) return it->second;
    if (name.empty() || invalidUrls_.count(name)) return {};
    std::string path = bundleResource(name, prefix, extension);
    if (path.empty()) {
        invalidUrls_[name] = false;
        return {};
    }
    cachedUrls_[name] = path;
    return path;
}

KTAudioFilePlayerPtr KTSoundPlayer::playerWithPrefixWithExtension(const std::string& name, const std::string& prefix,
                                                                  const std::string& extension) {
    std::string url = getCachedUrlWithSoundWithPrefixWithExtension(name, prefix, extension);
    if (url.empty()) return nullptr;
    std::string error;
    auto p = KTAudioFilePlayer::playerWithContentsOfURL(url, &error);
    // A file that exists but cannot be read is not noted as missing, so each request tries it and
    // logs again.
    if (!p) {
        XR_LOG_WARNING("sound %@ cannot be played: %@", url, error);
        return nullptr;
    }
    p->setDelegate(weakSelf());
    return p;
}

KTAudioFilePlayerPtr KTSoundPlayer::playerForSound(const std::string& name) {
    if (soundEffectMuted_) return nullptr;
    auto p = playerWithPrefixWithExtension(name, kEffects, "caf");
    if (p) p->setVolume(static_cast<float>(soundEffectVolume_) / 100.f);
    return p;
}

KTAudioFilePlayerPtr KTSoundPlayer::playerForMusic(const std::string& name) {
    if (musicMuted_) return nullptr;
    auto p = playerWithPrefixWithExtension(name, kMusic, "mp3");
    if (p) p->setVolume(static_cast<float>(musicVolume_) / 100.f);
    return p;
}

void KTSoundPlayer::removePlayer(const KTAudioFilePlayerPtr& player) {
    // Matches the player rather than its name, so a late call from a replaced player leaves the
    // newer one of that name in place.
    std::erase_if(players_, [&](const auto& entry) { return entry.second == player; });
}

void KTSoundPlayer::audioPlayerDidFinishPlayingSuccessfully(const KTAudioFilePlayerPtr& player, bool) {
    // The end of the intro starts the loop music, which must already be set as loopPlayer_.
    if (player && player == introPlayer_ && loopPlayer_) loopPlayer_->play();
    removePlayer(player);
}

// An interrupted effect is dropped, not kept for resuming. Music is not in players_, so its paused
// player stays held.
void KTSoundPlayer::audioPlayerBeginInterruption(const KTAudioFilePlayerPtr& player) { removePlayer(player); }
