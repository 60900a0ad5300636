// The effects and music player on the pull unit: effects found or
// remembered missing, looped effects stopped and replaced, music muted,
// volumes measured in the mix, fades on the test clock, intros.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/ui/sound/KTSoundPlayer.h"
#include "platform/audio/Session.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Plays short generated sine files through the player and judges it by the samples that come out,
// by its table of effect players and by its music and intro players. Most tests mix into a pull
// unit, so audio moves on when pull() is called, while fades and end-of-file calls move on when
// the test loop runs; a test about a sound's end needs both, in that order. The two device tests
// drop the pull unit, choose an SDL driver through the environment before the first play, and wait
// in real time for what was written.
constexpr int kRate = 48000;

// A mono sine of `seconds` at `amplitude`, written by libsndfile.
void writeSine(const std::string& path, int format, double seconds, float amplitude, double hz) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns from the enclosing function, which must therefore return void. It leaves
    // this helper, not the test that called it.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += static_cast<double>(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Members are destroyed in reverse order, so the temporary paths, declared first, outlast the loop
// and the player that use them.
struct SoundPlayer : ::testing::Test {
    TemporaryPaths paths;
    TestRunLoop loop;
    // Not deleted here. It belongs to the mixer set up by usePullUnit and must not be used after
    // resetMixer.
    audio::PullUnit* unit = nullptr;
    std::shared_ptr<KTSoundPlayer> player;

    void SetUp() override {
        const int caf = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
        const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        writeSine(Paths::bundleFile("Audio/sfx/beep.caf"), caf, 0.1, 0.8f, 1000);
        writeSine(Paths::bundleFile("Audio/music/theme.mp3"), mp3, 1.0, 0.5f, 440);
        writeSine(Paths::bundleFile("Audio/music/other.mp3"), mp3, 1.0, 0.5f, 660);
        writeSine(Paths::bundleFile("Audio/music/third.mp3"), mp3, 1.0, 0.5f, 880);
        writeSine(Paths::bundleFile("Audio/music/intro.mp3"), mp3, 0.2, 0.5f, 330);
        unit = KTAudioFilePlayer::usePullUnit({kRate, 2, 480});
        player = make<KTSoundPlayer>();
        // A new player has volume 0, so without these two calls the level checks would measure
        // silence.
        player->setMusicVolume(100);
        player->setSoundEffectVolume(100);
    }
    // The player goes first, then the loop runs whatever calls are still queued, and the mixer is
    // reset last, so nothing queued carries over into the next test.
    void TearDown() override {
        player.reset();
        loop.runUntilIdle();
        KTAudioFilePlayer::resetMixer();
    }
    // Converts seconds to frames: 0.05 s is 2400 frames. Pulling moves the audio on but runs no
    // loop callbacks.
    std::vector<float> pull(double seconds) { return unit->pull(static_cast<int>(seconds * kRate)); }
};

}  // namespace

TEST_F(SoundPlayer, AMissingEffectIsRememberedAndNotSearchedAgain) {
    player->playSound("nope");
    EXPECT_TRUE(player->players().empty());
    EXPECT_EQ(player->invalidUrls().count("nope"), 1u);
    EXPECT_EQ(rms(pull(0.05)), 0);
    // The file arriving later does not help: the name is known missing.
    writeSine(Paths::bundleFile("Audio/sfx/nope.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_16, 0.1, 0.8f, 1000);
    EXPECT_FALSE(player->soundAvailable("nope"));
    EXPECT_TRUE(player->soundAvailable("beep"));
    EXPECT_FALSE(player->soundAvailable(""));
    EXPECT_FALSE(player->musicAvailable("../Audio/music/theme"));  // never outside the bundle
}

// The sound device through SDL's disk driver (the mix written to a file
// at the device's pace) or a driver that is not there.
class SoundDevice : public SoundPlayer {
protected:
    void SetUp() override {
        SoundPlayer::SetUp();
        KTAudioFilePlayer::resetMixer();  // no pull unit: the next play opens the device
        raw = paths.root() + "/device.raw";
        // The driver looks this path up when the device opens, so it has to be set before the
        // first play.
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    }
    // The base teardown resets the mixer while the variables still stand. They are then removed so
    // that later tests in the same process do not inherit the driver.
    void TearDown() override {
        SoundPlayer::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // The loudest sample the device has written once `seconds` of stereo
    // float frames reached it (real time, bounded).
    float loudestWritten(double seconds) {
        // Two channels of 4-byte floats: 0.3 s is 14400 frames, or 115200 bytes.
        const auto bytes = static_cast<std::uintmax_t>(seconds * kRate * 2 * sizeof(float));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        // While the file does not exist, file_size returns the largest value and sets ec, so the
        // size test alone would end the wait at once. The check of ec comes second because the
        // call on the left sets it.
        while (std::filesystem::file_size(raw, ec) < bytes || ec) {
            // On timeout the result is -1, a level no sample can have, so the caller's comparison
            // fails instead of the test hanging.
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::yield();
        }
        std::ifstream in(raw, std::ios::binary);
        std::vector<float> samples(bytes / sizeof(float));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(bytes));
        float loudest = 0;
        for (float v : samples) loudest = std::max(loudest, std::fabs(v));
        return loudest;
    }
    std::string raw;
};

TEST_F(SoundDevice, TheMixerPlaysOnTheDeviceItOpened) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    player->playLoopedSound("beep");
    ASSERT_EQ(player->players().count("beep"), 1u);
    // The effect lasts 0.1 s, so it has to loop to fill the 0.3 s awaited. This is a peak, hence
    // 0.8 and not 0.8 / √2.
    EXPECT_NEAR(loudestWritten(0.3), 0.8f, 0.05f);
    player->stopSound("beep");
}

TEST_F(SoundDevice, WithoutADeviceTheEffectsPlaySilently) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    player->playLoopedSound("beep");
    ASSERT_EQ(player->players().count("beep"), 1u);
    // The player is still registered and reports playing, so callers need no special path for a
    // machine without sound.
    EXPECT_TRUE(player->players().at("beep")->isPlaying());
    player->stopSound("beep");
    EXPECT_TRUE(player->players().empty());
    EXPECT_FALSE(std::filesystem::exists(raw));
}

TEST_F(SoundPlayer, AnEffectPlaysOnceAndIsForgottenWhenItEnds) {
    player->playSound("beep");
    ASSERT_EQ(player->players().count("beep"), 1u);
    EXPECT_NEAR(rms(pull(0.05)), 0.8 / std::sqrt(2.0), 0.02);
    // 0.15 s have now been pulled from a 0.1 s effect, so its end is passed. Its entry goes once
    // the loop has run.
    pull(0.1);
    loop.runUntilIdle();  // the finished call
    EXPECT_TRUE(player->players().empty());
    EXPECT_EQ(rms(pull(0.05)), 0);

    player->setSoundEffectMuted(true);
    player->playSound("beep");
    EXPECT_TRUE(player->players().empty());
}

TEST_F(SoundPlayer, ALoopedEffectIsReplacedByTheSameNameAndStopped) {
    player->playLoopedSound("beep");
    // A weak pointer, because a shared one would keep the replaced player alive and defeat the
    // check below.
    std::weak_ptr<KTAudioFilePlayer> first = player->players().at("beep");
    pull(0.25);  // past its end: it loops
    EXPECT_GT(rms(pull(0.05)), 0.5);
    player->playLoopedSound("beep");
    EXPECT_TRUE(first.expired());  // the replaced player went, and fell silent with it
    EXPECT_NEAR(rms(pull(0.05)), 0.8 / std::sqrt(2.0), 0.02);  // one effect, not two
    player->stopSound("beep");
    EXPECT_TRUE(player->players().empty());
    EXPECT_EQ(rms(pull(0.05)), 0);
}

TEST_F(SoundPlayer, MutedMusicLeavesNoPlayerAndUnmutingStartsNothing) {
    player->replaceMusic("theme");
    EXPECT_GT(rms(pull(0.1)), 0.2);
    player->setMusicMuted(true);  // dropped without a stop: it falls silent as it goes
    EXPECT_EQ(player->loopPlayer(), nullptr);
    EXPECT_EQ(rms(pull(0.05)), 0);
    // A request made while muted is not kept for later: unmuting below still finds no loop player.
    player->replaceMusic("theme");
    EXPECT_EQ(player->loopPlayer(), nullptr);
    player->setMusicMuted(false);
    EXPECT_EQ(player->loopPlayer(), nullptr);
    EXPECT_EQ(rms(pull(0.05)), 0);
}

TEST_F(SoundPlayer, MusicVolumeFiftyPlaysAtHalfLevel) {
    player->replaceMusic("theme");
    pull(0.1);  // past the decoder's lead-in
    // The full level is measured first and the half level compared with it, so a small loss in the
    // MP3 coding does not upset the ratio.
    double full = rms(pull(0.2));
    player->setMusicVolume(50);
    EXPECT_FLOAT_EQ(player->loopPlayer()->volume(), 0.5f);
    double half = rms(pull(0.2));
    EXPECT_NEAR(half / full, 0.5, 0.02);
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.03);
    player->setMusicVolume(400);  // a percentage, at most 100
    EXPECT_EQ(player->musicVolume(), 100u);
}

TEST_F(SoundPlayer, NewPlayersStartSilentUntilAVolumeIsSet) {
    auto fresh = make<KTSoundPlayer>();
    // The fixture's own player has its volumes at 100 but plays nothing here, so the silence
    // measured is that of the fresh one.
    fresh->replaceMusic("theme");
    ASSERT_NE(fresh->loopPlayer(), nullptr);
    EXPECT_EQ(fresh->loopPlayer()->volume(), 0.f);
    EXPECT_EQ(rms(pull(0.1)), 0);
}

TEST_F(SoundPlayer, AMusicChangeFadesInTenStepsThenPlaysTheNewMusic) {
    player->replaceMusic("theme");
    // Held here because loopPlayer() returns the new music as soon as it is replaced, while the
    // old one is still fading.
    auto theme = player->loopPlayer();
    player->replaceMusic("other");
    auto other = player->loopPlayer();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->isPlaying());
    loop.runUntilIdle();  // the first step runs at once
    EXPECT_NEAR(theme->volume(), 0.9f, 1e-5);
    loop.advance(0.01);  // from here on, between two steps
    for (int k = 2; k <= 10; ++k) {
        // Step k runs at (k - 1) × 0.1 s and is checked 0.01 s later: k = 2 gives 0.8, and k = 10
        // gives 0 at 0.9 s. At volume 0 the old music still counts as playing; the next run stops
        // it and starts the new one.
        loop.advance(0.1);
        EXPECT_NEAR(theme->volume(), 1.0f - 0.1f * static_cast<float>(k), 1e-5) << k;
        EXPECT_TRUE(theme->isPlaying());
        EXPECT_FALSE(other->isPlaying());
    }
    loop.advance(0.1);  // the eleventh run, one second after the change
    EXPECT_FALSE(theme->isPlaying());
    EXPECT_TRUE(other->isPlaying());
    EXPECT_EQ(player->fadeQueue().operationCount(), 0u);
    pull(0.1);
    EXPECT_GT(rms(pull(0.1)), 0.3);
}

TEST_F(SoundPlayer, ASecondChangeDuringAFadeWaitsForIt) {
    player->replaceMusic("theme");
    player->replaceMusic("other");
    auto other = player->loopPlayer();
    loop.runUntilIdle();
    // The second change comes at 0.45 s. The first fade ends at 1.0 s, so at 1.05 s "other" is
    // playing and already fading; at 1.55 s "third" still waits, and at 2.15 s it has taken over.
    loop.advance(0.45);
    player->replaceMusic("third");
    auto third = player->loopPlayer();
    loop.advance(0.6);  // the first fade has ended: "other" plays, its own fade has begun
    EXPECT_TRUE(other->isPlaying());
    EXPECT_FALSE(third->isPlaying());
    EXPECT_LT(other->volume(), 1.0f);
    loop.advance(0.5);
    EXPECT_FALSE(third->isPlaying());
    loop.advance(0.6);
    EXPECT_FALSE(other->isPlaying());
    EXPECT_TRUE(third->isPlaying());
}

TEST_F(SoundPlayer, AnIntrosEndStartsTheLoop) {
    player->setIntroPlayer(player->playerForMusic("intro"));
    player->setLoopPlayer(player->playerForMusic("theme"));
    player->loopPlayer()->setNumberOfLoops(-1);
    player->introPlayer()->play();
    // Half of the 0.2 s intro, so the loop must not have started yet.
    pull(0.1);
    loop.runUntilIdle();
    EXPECT_FALSE(player->loopPlayer()->isPlaying());
    pull(0.3);  // the intro ends inside this pull
    loop.runUntilIdle();
    EXPECT_TRUE(player->loopPlayer()->isPlaying());
    EXPECT_FALSE(player->introPlayer()->isPlaying());
}

TEST_F(SoundPlayer, AnInterruptionPausesAndForgetsPlayingEffects) {
    player->playLoopedSound("beep");
    KTAudioFilePlayer::beginInterruption();
    // Silence comes at once, before the loop runs; the player's table is emptied by the callback
    // that follows.
    EXPECT_EQ(rms(pull(0.05)), 0);
    loop.runUntilIdle();
    EXPECT_TRUE(player->players().empty());
}

TEST(SoundPlayerClass, TheSharedPlayerMixesWithOtherAudio) {
    // Clears the session first, so that the category read below was set after this point.
    audio::Session::shared().reset();
    auto shared = KTSoundPlayer::player();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(KTSoundPlayer::player(), shared);
    // size goes in holding the byte count of category, the buffer the property is written to.
    uint32_t category = 0, size = sizeof category;
    EXPECT_EQ(audio::Session::shared().getProperty(audio::kPropertyCategory, &size, &category), audio::kNoError);
    EXPECT_EQ(category, audio::kCategoryAmbient);
}
