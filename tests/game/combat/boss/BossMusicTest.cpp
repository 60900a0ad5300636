// The music a boss fight brings, as a player hears it: xr-client against the
// sample script, the sound bridge started on banks written for the test
// (each music a looping tone of its own pitch, each transition effect a
// short tone) and rendered through the pull unit, so the test hears what the
// engine plays after the shell installs the fight and after it leaves it.

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "platform/audio/OutputUnit.h"
#include "sound/bridge/XRSoundBridge.h"
#include "sound/core/SndSoundEngine.h"
#include "sound/lower/SndSinks.h"
#include "tests/support/ShellScenario.h"
#include "tests/support/SndSignal.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

// The home screen, which this program does not link.
using shelltest::FixtureScreen;
class XRHomeLayer : public FixtureScreen {
    XR_OBJECT(XRHomeLayer, FixtureScreen)
};

namespace {

// The events the bridge posts for the game's music names.
constexpr uint32_t kBattleLoopEvent = 0x644C094Eu;  // "vantor_battle_loop"
constexpr uint32_t kTenseLoopEvent = 0x84CEEE2Bu;   // "vantor_tense_loop"

constexpr float kBattleHz = 300.0f;
constexpr float kTenseHz = 500.0f;
constexpr float kFlyInHz = 1200.0f;   // "enter_fight_boss_flyin", the fight's transition
constexpr float kChooseHz = 2000.0f;  // "choose_attack_window", the way back
constexpr uint32_t kRate = 48000;

std::vector<uint8_t> toneWav(float hz, float seconds) {
    return sndcontent::makeWavPcm16(kRate, 1, sndcontent::sineSamples(hz, kRate, uint32_t(seconds * kRate), 1, 0.4f));
}

// The game's global bank with its music: each loop an endless tone whose
// event stops the other loop before it plays, each effect a tenth of a second.
std::vector<uint8_t> musicBank() {
    using sndcontent::hashName32;
    sndcontent::BankWriter bank(hashName32("Global_Audio"));
    sndcontent::NodeBody direct;
    direct.overrideBus = hashName32("Master Audio Bus");
    direct.positioningBits = 1 | 2;
    sndcontent::NodeBody looping = direct;
    looping.properties.push_back(sndcontent::propI(58, 0));  // loops forever
    constexpr uint32_t kBattleSound = 7001, kTenseSound = 7002, kFlyInSound = 7003, kChooseSound = 7004;
    const struct {
        uint32_t sound;
        float hz, seconds;
        const sndcontent::NodeBody& body;
    } sounds[] = {{kBattleSound, kBattleHz, 0.5f, looping},
                  {kTenseSound, kTenseHz, 0.5f, looping},
                  {kFlyInSound, kFlyInHz, 0.1f, direct},
                  {kChooseSound, kChooseHz, 0.1f, direct}};
    for (const auto& s : sounds) {
        std::vector<uint8_t> wav = toneWav(s.hz, s.seconds);
        const uint32_t size = uint32_t(wav.size());
        bank.addMedia(s.sound, std::move(wav));
        bank.addSound(s.sound, s.sound, size, s.body);
        bank.addAction(s.sound + 100, sndcontent::kActionPlay, s.sound);
    }
    constexpr uint16_t kStopEverywhere = 0x0102;
    bank.addAction(kBattleSound + 200, kStopEverywhere, kBattleSound);
    bank.addAction(kTenseSound + 200, kStopEverywhere, kTenseSound);
    bank.addEvent(kBattleLoopEvent, {kTenseSound + 200, kBattleSound + 100});
    bank.addEvent(kTenseLoopEvent, {kBattleSound + 200, kTenseSound + 100});
    bank.addEvent(hashName32("play_enter_fight_boss_flyin"), {kFlyInSound + 100});
    bank.addEvent(hashName32("play_choose_attack_window"), {kChooseSound + 100});
    return bank.build();
}

struct BossMusicTest : xrtest::ShellScenario {
    void SetUp() override {
        ShellScenario::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "xr-boss-music-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(sndcontent::writeExampleBanks(dir, &error)) << error;
        ASSERT_TRUE(sndcontent::writeFile(dir + "/Audio/iOS/Global_Audio.bnk", musicBank()));
        // Started before the launch, the bridge is the one the client finds
        // (a start an earlier test tried, on other banks, is taken down first).
        XRSoundBridge::releaseShared();
        SndSetOutputUnitKind(SndOutputUnitKind::Pull);
        XRSoundBridge::setResourcePath(dir.c_str());
        ASSERT_NE(XRSoundBridge::sharedBridge(), nullptr) << XRSoundBridge::startupMessage();
    }
    void TearDown() override {
        if (XRSoundBridge::sharedBridge()) {
            SND::SoundEngine::StopAllPlayback(SND_INVALID_GAME_OBJECT);
            SND::SoundEngine::SubmitCommands();
            hear(0.2);
        }
        XRSoundBridge::releaseShared();
        SndSetOutputUnitKind(SndOutputUnitKind::Device);
        if (!dir.empty()) std::filesystem::remove_all(dir);
        ShellScenario::TearDown();
    }

    // The left channel of what the engine plays over the next seconds.
    std::vector<float> hear(double seconds) {
        std::vector<float> left;
        audio::PullUnit* unit = SndGetOutputPullUnit();
        if (!unit) {
            ADD_FAILURE() << "no pull unit";
            return left;
        }
        const int channels = unit->format().channels;
        while (left.size() < size_t(seconds * kRate)) {
            const std::vector<float> frames = unit->pull(1024);
            for (size_t i = 0; i + channels <= frames.size(); i += channels) left.push_back(frames[i]);
        }
        return left;
    }

    std::string dir;
};

TEST_F(BossMusicTest, TheFightPlaysItsBattleLoopAndLeavingItBringsBackTheTenseLoop) {
    using sndsignal::Magnitude;
    enterShell();
    hear(0.5);

    // The effect starts within the first quarter second; the loop is measured after it.
    constexpr size_t kEffectEnds = 12000;
    ask("XRBossFPSFightLayer", Value::dictionary({{"boss_key", "b1"}, {"owner_id", "7"}}));
    ASSERT_TRUE(shell()->getCurrentScene()->isKindOf("XRBossFPSFightLayer"));
    const std::vector<float> fight = hear(0.5);
    const double battle = Magnitude(fight, kBattleHz, kRate, kEffectEnds);
    EXPECT_GT(battle, 0.01) << "the battle loop plays";
    EXPECT_LT(Magnitude(fight, kTenseHz, kRate, kEffectEnds), battle / 20) << "the tense loop has stopped";
    EXPECT_GT(Magnitude(fight, kFlyInHz, kRate, 0, kEffectEnds), battle / 5) << "the fly-in plays as the fight opens";
    EXPECT_LT(Magnitude(fight, kChooseHz, kRate, 0, kEffectEnds), battle / 20);

    // The player goes home from the fight.
    ask("XRHomeLayer");
    ASSERT_TRUE(shell()->getCurrentScene()->isKindOf("XRHomeLayer"));
    const std::vector<float> home = hear(0.5);
    const double tense = Magnitude(home, kTenseHz, kRate, kEffectEnds);
    EXPECT_GT(tense, 0.01) << "the tense loop is back";
    EXPECT_LT(Magnitude(home, kBattleHz, kRate, kEffectEnds), tense / 20) << "the battle loop has stopped";
    EXPECT_GT(Magnitude(home, kChooseHz, kRate, 0, kEffectEnds), tense / 5) << "the way back plays its effect";
    EXPECT_LT(Magnitude(home, kFlyInHz, kRate, 0, kEffectEnds), tense / 20);
}

}  // namespace
