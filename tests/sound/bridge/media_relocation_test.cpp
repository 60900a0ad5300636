// A bank goes away while a voice plays media read from it: when another
// loaded bank holds the same media the voice goes on there, sample for
// sample; otherwise it stops. The bank that goes has a pool of its own,
// freed with it, so a voice still reading the old copy reads freed memory.
#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sound/core/SndBankMgr.h"
#include "tests/sound/bridge/BridgeTestSupport.h"
#include "tools/sndcontent/SndBankWriter.h"
#include "tools/sndcontent/SndContent.h"
#include "tools/sndcontent/SndMediaWriter.h"

namespace media_relocation_test {

namespace {

using bridgetest::kFrame;
using sndcontent::hashName32;

constexpr uint32_t kMedia = 9100;
// A second at 44.1 kHz, resampled to the output's 48 kHz: the pitch node
// holds part of each buffer the source hands out into the next frame.
constexpr uint32_t kMediaRate = 44100;
constexpr uint32_t kMediaFrames = 44100;
constexpr int kFramesBeforeUnload = 9;

// What the sounds' bank holds under the media's ID.
enum class Copy { None, Same, Shorter };

struct Case {
  const char* name;
  sndcontent::MediaFormat format;
  Copy copy;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MediaRelocation : public bridgetest::PulledBridgeTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PulledBridgeTest::SetUp();
    if (HasFatalFailure()) return;
    // The media bank first: the voice takes the media from it.
    LoadBank("Media.bnk");
    LoadBank("Sounds.bnk");
  }

  // "Media.bnk": the media alone. "Sounds.bnk": the sound, its play event
  // "play" and, by the case, a copy of the media or other media (the first
  // half of it) under the same ID.
  void WriteBanks() override {
    sndcontent::MediaDesc d;
    d.format = GetParam().format;
    d.sampleRate = kMediaRate;
    const std::vector<int16_t> samples = sndcontent::sineSamples(441.0f, kMediaRate, kMediaFrames, 1);
    const std::vector<uint8_t> media = sndcontent::makeMedia(d, samples);
    sndcontent::BankWriter m(hashName32("Media"));
    m.addMedia(kMedia, media);
    ASSERT_NO_FATAL_FAILURE(WriteBank("Media.bnk", m.build()));

    sndcontent::BankWriter s(hashName32("Sounds"));
    if (GetParam().copy == Copy::Same) s.addMedia(kMedia, media);
    if (GetParam().copy == Copy::Shorter)
      s.addMedia(kMedia,
                 sndcontent::makeMedia(d, std::vector<int16_t>(samples.begin(), samples.begin() + kMediaFrames / 2)));
    sndcontent::SoundSource source;
    source.mediaId = kMedia;
    source.size = uint32_t(media.size());
    source.format = GetParam().format;
    bridgetest::AddDirectSound(s, "moved", source, "play");
    ASSERT_NO_FATAL_FAILURE(WriteBank("Sounds.bnk", s.build()));
  }

  void Post() {
    ASSERT_NE(SND::SoundEngine::TriggerEvent(hashName32("play"), XRSoundBridge::kGameObject, SND_CB_END_OF_EVENT,
                                             &OnCallback, this, 0, nullptr, 0),
              0u);
    SND::SoundEngine::SubmitCommands();
  }
  static void OnCallback(uint32_t type, SndCallbackInfo* info) {
    if (type == SND_CB_END_OF_EVENT) ++static_cast<MediaRelocation*>(info->pCookie)->ends;
  }

  // Frames pulled until the voice is gone and the output has played out
  // what it rendered.
  void PullToEnd(std::vector<float>* out) {
    for (int i = 0; i < 200 && Voices(); ++i) Pull(1, out);
    Pull(8, out);
  }

  // The bank ID the only voice reads its media from (0: none).
  static uint32_t VoiceMediaBank() {
    CSndScopedLock hold(SndGlobalLock());
    const CSndPBI* v = SndFirstVoice();
    return v && v->mediaBank ? v->mediaBank->bankID : 0;
  }

  // Unloads "Media.bnk" from another thread, pulling frames (into `out`)
  // until it is gone. Nothing is pulled before the unload is on its way, so
  // that it lands in the frame pulled next.
  void UnloadMediaBank(std::vector<float>* out) {
    CSndBankRecord* record = g_snd.bankMgr->FindLoadedBank(hashName32("Media"));
    ASSERT_NE(record, nullptr);
    std::atomic<bool> unloaded{false};
    SNDRESULT result = SND_Fail;
    std::thread unloader([&] {
      result = SND::SoundEngine::UnloadBank("Media.bnk", nullptr, nullptr);
      unloaded = true;
    });
    for (bool posted = false; !posted && !unloaded;) {
      std::this_thread::yield();
      CSndScopedLock hold(SndBankListLock());
      posted = record->flags & SND_BANKREC_UNLOAD_PENDING;
    }
    for (int i = 0; i < 200 && !unloaded; ++i) Pull(1, out);
    unloader.join();
    ASSERT_EQ(result, SND_Success);
  }

  std::atomic<int> ends{0};
};

// The voice's output from the frame of its first sound to its last sound.
std::vector<float> Sounding(const std::vector<float>& s) {
  const long start = bridgetest::FirstSoundFrame(s);
  if (start < 0) return {};
  size_t end = s.size();
  while (end > size_t(start) * 2 && s[end - 1] == 0.0f) --end;
  return std::vector<float>(s.begin() + start * 2, s.begin() + long(end));
}

// The first sample index where the two differ within `n`, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) return long(i);
  return -1;
}

TEST_P(MediaRelocation, AVoiceFollowsItsMediaToAnotherBankOrStops) {
  const uint32_t mediaBank = hashName32("Media");
  const uint32_t soundsBank = hashName32("Sounds");

  // Undisturbed, as it plays from the media bank.
  std::vector<float> whole;
  ASSERT_NO_FATAL_FAILURE(Post());
  Pull(2, &whole);
  ASSERT_EQ(VoiceMediaBank(), mediaBank) << "the voice must read the bank that goes";
  PullToEnd(&whole);
  const std::vector<float> reference = Sounding(whole);
  ASSERT_NEAR(double(reference.size()) / 2, 48000.0, 256.0) << "the whole media, once";
  ASSERT_EQ(ends.load(), 1);

  // Again, the media bank going away mid-play.
  std::vector<float> played;
  ASSERT_NO_FATAL_FAILURE(Post());
  Pull(kFramesBeforeUnload, &played);
  ASSERT_EQ(Voices(), 1u);
  ASSERT_NO_FATAL_FAILURE(UnloadMediaBank(&played));
  EXPECT_EQ(g_snd.bankMgr->FindLoadedBank(mediaBank), nullptr);

  if (GetParam().copy == Copy::Same) {
    ASSERT_EQ(Voices(), 1u) << "the voice plays on past the unload";
    EXPECT_EQ(VoiceMediaBank(), soundsBank);
    EXPECT_EQ(ends.load(), 1);
    PullToEnd(&played);
    const std::vector<float> moved = Sounding(played);
    EXPECT_EQ(moved.size(), reference.size());
    EXPECT_EQ(FirstDifference(moved, reference, reference.size()), -1);
  } else {
    Pull(8, &played);  // what was rendered before the stop plays out
    std::vector<float> after;
    Pull(4, &after);
    EXPECT_EQ(Voices(), 0u);
    EXPECT_EQ(ends.load(), 2) << "the stopped voice ends its event";
    const std::vector<float> stopped = Sounding(played);
    ASSERT_LT(stopped.size(), reference.size());
    // What played before the unload is the media as it was; then silence.
    const size_t before = size_t(kFramesBeforeUnload - 2) * kFrame * 2;
    EXPECT_EQ(FirstDifference(stopped, reference, before), -1);
    EXPECT_EQ(std::count(after.begin(), after.end(), 0.0f), long(after.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Media, MediaRelocation,
                         ::testing::Values(Case{"PcmInAnotherBank", sndcontent::MediaFormat::Pcm16, Copy::Same},
                                           Case{"AdpcmInAnotherBank", sndcontent::MediaFormat::Adpcm, Copy::Same},
                                           Case{"PcmInNoOtherBank", sndcontent::MediaFormat::Pcm16, Copy::None},
                                           Case{"AdpcmInNoOtherBank", sndcontent::MediaFormat::Adpcm, Copy::None},
                                           // Other media under the ID: the source's offsets
                                           // need not fit in it.
                                           Case{"PcmOtherMediaInAnotherBank", sndcontent::MediaFormat::Pcm16,
                                                Copy::Shorter},
                                           Case{"AdpcmOtherMediaInAnotherBank", sndcontent::MediaFormat::Adpcm,
                                                Copy::Shorter}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace media_relocation_test
