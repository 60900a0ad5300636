// What a plug-in reads of its voice through the emitter information when
// the voice has no playback instance, or an instance not yet bound to a
// playback (no game object behind it).
#include <gtest/gtest.h>

#include "sound/core/SndGameObjects.h"

#include "sound/lower/SndEmitterInfo.h"

namespace {

// The emitter as a voice presents it, answering for whichever instance it
// holds at the moment.
class HeldInstanceEmitter final : public CSndInstanceEmitterInfo {
 public:
  CSndVoiceInstance* held = nullptr;

 protected:
  CSndVoiceInstance* EmitterInstance() override { return held; }
};

TEST(EmitterInfo, WithoutAnInstanceEveryQueryAnswersNone) {
  HeldInstanceEmitter emitter;
  SndEmitterListenerPair pair{};
  SndSoundPosition position{};
  SndListenerPosition listener{};
  EXPECT_EQ(emitter.GetPlayingID(), SndPlayingID(0));
  EXPECT_EQ(emitter.GetGameObjectID(), SND_INVALID_GAME_OBJECT);
  EXPECT_EQ(emitter.GetNumEmitterListenerPairs(), 0u);
  EXPECT_EQ(emitter.GetEmitterListenerPair(0, &pair), SND_Fail);
  EXPECT_EQ(emitter.GetNumPositions(), 0u);
  EXPECT_EQ(emitter.GetPosition(0, &position), SND_Fail);
  EXPECT_EQ(emitter.GetMultiPositionType(), 0u);
  EXPECT_EQ(emitter.GetGameObjectScaling(), 1.0f);
  EXPECT_EQ(emitter.GetListenerMask(), 0u);
  EXPECT_EQ(emitter.GetListenerData(1, &listener), SND_Fail);
  EXPECT_EQ(emitter.GetPriority(), 0.0f);
}

TEST(EmitterInfo, AnInstanceWithoutPlaybackAnswersItsOwnIdAndPriority) {
  CSndVoiceInstance instance;
  instance.playingID = 42;
  instance.fPriority = 70.0f;
  HeldInstanceEmitter emitter;
  emitter.held = &instance;
  EXPECT_EQ(emitter.GetPlayingID(), SndPlayingID(42));
  EXPECT_EQ(emitter.GetPriority(), 70.0f);
  EXPECT_EQ(emitter.GetGameObjectID(), SND_INVALID_GAME_OBJECT);
  // Once the voice lets the instance go, it reports no playing ID again.
  emitter.held = nullptr;
  EXPECT_EQ(emitter.GetPlayingID(), SndPlayingID(0));
}

}  // namespace
