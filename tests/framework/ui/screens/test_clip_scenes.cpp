// Clips find the shell scene above them (the outermost one, remembered)
// and register their gesture recognizers with its gesture manager.
#include <gtest/gtest.h>

#include "platform/foundation/Handlers.h"
#include "framework/ui/gestures/KTGestureRecognizer.h"
#include "tests/support/ScreenFixture.h"


namespace {
struct ClipScenes : ScreenFixture {};
}  // namespace

TEST_F(ClipScenes, AClipFindsTheOutermostShellSceneAndRemembersIt) {
    auto lonely = std::make_shared<KTMovieClip>();
    // A clip without a parent finds no shell. This miss is not kept, otherwise the lookup after
    // attaching would still give null.
    EXPECT_EQ(lonely->dataFactoryScene(), nullptr);
    shell->mV()->addChildWithName(lonely, "lonely");  // looked for again, found now
    EXPECT_EQ(lonely->dataFactoryScene(), shell);

    // Nests one shell inside another, so the search from the clip has to go past the nearer shell
    // and continue to the top.
    auto inner = std::make_shared<screentest::TestShell>();
    shell->mV()->addChildWithName(inner, "inner");
    auto clip = std::make_shared<KTMovieClip>();
    inner->addChild(clip);
    EXPECT_EQ(clip->dataFactoryScene(), shell);
    shell->mV()->removeChildByName("inner");
    EXPECT_EQ(clip->dataFactoryScene(), shell);  // remembered
    // Added after the inner shell was detached, so the inner shell is now the outermost one. The
    // older clip under the same parent still answers with its remembered shell.
    auto fresh = std::make_shared<KTMovieClip>();
    inner->addChild(fresh);
    EXPECT_EQ(fresh->dataFactoryScene(), inner);
}

TEST_F(ClipScenes, GestureRecognizersRegisterWithTheShell) {
    auto clip = std::make_shared<KTMovieClip>();
    shell->mV()->addChildWithName(clip, "swipeable");
    auto recognizer = std::make_shared<KTTapGestureRecognizer>();
    // Counts are compared with this starting value, so the test does not depend on what the shell
    // has already registered.
    size_t before = shell->gestureManager()->registrations();
    clip->addGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->node(), clip);
    EXPECT_EQ(clip->gestureRecognizers(), (std::vector<ObjectPtr>{recognizer}));
    EXPECT_EQ(shell->gestureManager()->registrations(), before + 1);
    clip->removeGestureRecognizer(recognizer);
    EXPECT_TRUE(clip->gestureRecognizers().empty());
    EXPECT_EQ(shell->gestureManager()->registrations(), before);

    // A clip that goes takes its recognizers with it.
    auto doomed = std::make_shared<KTMovieClip>();
    shell->mV()->addChildWithName(doomed, "doomed");
    doomed->addGestureRecognizer(std::make_shared<KTPanGestureRecognizer>());
    EXPECT_EQ(shell->gestureManager()->registrations(), before + 1);
    shell->mV()->removeChildByName("doomed");
    // Removal from the parent leaves the test's own reference. Only when that goes too can the
    // clip be destroyed and its registration end.
    doomed.reset();
    EXPECT_EQ(shell->gestureManager()->registrations(), before);
}
