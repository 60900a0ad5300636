// Clips find the shell scene above them (the outermost one, remembered)
// and register their gesture recognizers with its gesture manager.
#include <gtest/gtest.h>

#include "platform/foundation/Handlers.h"
#include "tests/support/ScreenFixture.h"

class WatchingRecognizer : public Object {
    XR_OBJECT(WatchingRecognizer, Object)
public:
    std::weak_ptr<Object> node;
    void setNode(const Value& n) { node = n.asObject(); }
};
XR_HANDLERS(WatchingRecognizer, XR_HANDLER("setNode:", setNode));

namespace {
struct ClipScenes : ScreenFixture {};
}  // namespace

TEST_F(ClipScenes, AClipFindsTheOutermostShellSceneAndRemembersIt) {
    auto lonely = std::make_shared<KTMovieClip>();
    EXPECT_EQ(lonely->dataFactoryScene(), nullptr);
    shell->mV()->addChildWithName(lonely, "lonely");  // looked for again, found now
    EXPECT_EQ(lonely->dataFactoryScene(), shell);

    auto inner = std::make_shared<screentest::TestShell>();
    shell->mV()->addChildWithName(inner, "inner");
    auto clip = std::make_shared<KTMovieClip>();
    inner->addChild(clip);
    EXPECT_EQ(clip->dataFactoryScene(), shell);
    shell->mV()->removeChildByName("inner");
    EXPECT_EQ(clip->dataFactoryScene(), shell);  // remembered
    auto fresh = std::make_shared<KTMovieClip>();
    inner->addChild(fresh);
    EXPECT_EQ(fresh->dataFactoryScene(), inner);
}

TEST_F(ClipScenes, GestureRecognizersRegisterWithTheShell) {
    auto clip = std::make_shared<KTMovieClip>();
    shell->mV()->addChildWithName(clip, "swipeable");
    auto recognizer = std::make_shared<WatchingRecognizer>();
    size_t before = shell->gestureManager()->registrations();
    clip->addGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->node.lock(), clip);
    EXPECT_EQ(clip->gestureRecognizers(), (std::vector<ObjectPtr>{recognizer}));
    EXPECT_EQ(shell->gestureManager()->registrations(), before + 1);
    clip->removeGestureRecognizer(recognizer);
    EXPECT_TRUE(clip->gestureRecognizers().empty());
    EXPECT_EQ(shell->gestureManager()->registrations(), before);
}
