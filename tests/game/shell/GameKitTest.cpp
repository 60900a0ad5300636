// The game-centre wrapper: queued and batched scores, achievements before and
// after authentication, the player hash, and the two generations.

#include "ShellFixture.h"

using namespace shelltest;

namespace {

class GameKitTest : public ShellTest {
protected:
    // The service has to be current before gameKit() is called, since the wrapper's generation
    // depends on it: batch true gives a KTGameKit6, false a KTGameKit5.
    std::shared_ptr<KTGameKit> start(std::optional<std::string> player, bool batch = true) {
        svc::GameCenter::setCurrent(std::make_shared<svc::LocalGameCenter>(std::move(player), batch));
        return KTGameKit::gameKit();
    }
    static std::vector<std::string> reports() { return svc::ServiceLog::callsOf("game-center"); }
};

}  // namespace

TEST_F(GameKitTest, ScoresWithinTenSecondsGoOutOnceTheLatestPerLeaderboard) {
    auto kit = start(std::string("G:1"));
    loop.runUntilIdle();  // authenticated
    svc::ServiceLog::clear();
    kit->updateScoreOnLeaderboard(10, "jobs_leaderboard");
    loop.advance(4.0);
    kit->updateScoreOnLeaderboard(20, "jobs_leaderboard");
    kit->updateScoreOnLeaderboard(5, "achievement_leaderboard");
    // 4.0 s and 5.9 s make 9.9 s since the first score, so nothing is out yet; the next 0.2 s
    // passes ten. The wait counts from the first queued score and is not restarted by later ones.
    loop.advance(5.9);
    EXPECT_TRUE(reports().empty());
    loop.advance(0.2);
    // On the jobs leaderboard 20 has replaced 10, and the boards come out in name order although
    // the jobs score was queued first.
    EXPECT_EQ(reports(), (std::vector<std::string>{"score achievement_leaderboard 5", "score jobs_leaderboard 20"}));
    loop.advance(30.0);
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(GameKitTest, GoingToTheBackgroundSendsQueuedScoresAtOnce) {
    auto kit = start(std::string("G:1"));
    loop.runUntilIdle();
    svc::ServiceLog::clear();
    kit->updateScoreOnLeaderboard(7, "jobs_leaderboard");
    kit->applicationDidEnterBackground();
    EXPECT_EQ(reports(), std::vector<std::string>{"score jobs_leaderboard 7"});
    // The pending post has to go with the flush. If it survived, it would fire ten seconds after
    // the first score, which is 7 s after the second one below, and send the 8 too early.
    EXPECT_FALSE(kit->pendingScorePost());
    // A later score is posted ten seconds after it was queued, not earlier.
    loop.advance(3.0);
    kit->updateScoreOnLeaderboard(8, "jobs_leaderboard");
    loop.advance(9.9);
    EXPECT_EQ(reports().size(), 1u);
    loop.advance(0.2);
    EXPECT_EQ(reports().back(), "score jobs_leaderboard 8");
}

TEST_F(GameKitTest, TheHashAndAchievementsFollowAuthentication) {
    auto kit = start(std::string("G:1"));
    Error error;
    EXPECT_FALSE(kit->userIdHash(&error));
    // 101 stands for a player who is not authenticated yet, as the loop has not run; 102 in the
    // next test means that authentication ended without a player.
    EXPECT_EQ(error.code(), 101);
    // Submitted before authentication, so it waits in the queue; running the loop authenticates
    // the player and sends it.
    kit->submitAchievement(Value("first_job"));
    EXPECT_EQ(kit->pendingAchievementCount(), 1u);
    loop.runUntilIdle();
    EXPECT_EQ(kit->gameKitStatus(), 1);
    EXPECT_EQ(kit->userIdHash(), std::optional<std::vector<uint8_t>>(sec::sha256(std::string_view("G:1"))));
    EXPECT_EQ(kit->pendingAchievementCount(), 0u);
    EXPECT_EQ(reports().back(), "achievement first_job 100");
}

TEST_F(GameKitTest, WithoutAPlayerTheHashFailsAndOnlyTheNewerGenerationOffersALogin) {
    auto kit = start(std::nullopt);
    loop.runUntilIdle();
    Error error;
    EXPECT_FALSE(kit->userIdHash(&error));
    EXPECT_EQ(error.code(), 102);
    EXPECT_TRUE(kit->isKindOf<KTGameKit6>());
    EXPECT_TRUE(kit->explicitLoginWithError(&error));
    EXPECT_EQ(reports().back(), "login-screen");
    EXPECT_TRUE(sg::Director::shared().isPaused());
    // The login screen closes: the game runs on.
    loop.runUntilIdle();
    EXPECT_FALSE(sg::Director::shared().isPaused());
    // The director is shared with the other tests, so it is set running even if the check above
    // failed.
    sg::Director::shared().resume();

    // The wrapper is a shared instance; it has to be dropped before another service can lead to
    // the older generation.
    KTGameKit::resetShared();
    auto older = start(std::nullopt, false);
    loop.runUntilIdle();
    EXPECT_TRUE(older->isKindOf<KTGameKit5>());
    EXPECT_FALSE(older->explicitLoginWithError(&error));
    EXPECT_EQ(error.code(), 103);
}

// The game centre's screen opens again once the player has closed it: the
// service reports the close, and the wrapper forgets the screen.
TEST_F(GameKitTest, TheGameCentreScreenOpensAgainAfterThePlayerClosedIt) {
    auto kit = start(std::string("G:1"));
    loop.runUntilIdle();  // authenticated
    svc::ServiceLog::clear();
    kit->showGameCenter();
    kit->showGameCenter();  // still showing: nothing
    EXPECT_EQ(reports(), std::vector<std::string>{"show"});
    loop.runUntilIdle();    // the player closes it
    EXPECT_EQ(reports(), (std::vector<std::string>{"show", "dismiss"}));
    kit->showGameCenter();
    loop.runUntilIdle();
    EXPECT_EQ(reports(), (std::vector<std::string>{"show", "dismiss", "show", "dismiss"}));
}
