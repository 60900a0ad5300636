#pragma once
// The one door to the platform's game centre: authenticates the local player
// at start, reports achievements and leaderboard scores (queued while
// authentication runs, scores batched for 10 s), shows the game centre's
// screen, and derives the per-player hash the game server binds characters
// to. KTGameKit6 reports in batches and offers an explicit login screen;
// KTGameKit5 reports one by one and has none.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/GameCenter.h"

class KTGameKit : public Object {
    XR_OBJECT(KTGameKit, Object)
public:
    static constexpr const char* kLoginCompleteNotification = "ktgkLoginComplete";
    static constexpr double kScoreBatchSeconds = 10.0;

    // The instance (made on first use, with authentication started); null on a
    // system without a game centre.
    static std::shared_ptr<KTGameKit> gameKit();
    // Tests: the next use makes a fresh instance.
    static void resetShared();

    ~KTGameKit() override;

    void submitAchievement(const Value& identifier);
    void updateScoreOnLeaderboard(int64_t value, const std::string& leaderboard);
    void postPendingScores();
    virtual void reportPendingScores();
    virtual void setupAuthentication();
    virtual bool explicitLoginWithError(Error* error);
    // The SHA-256 of the player id (32 bytes); none with error 101 before
    // authentication finished, 102 after it finished without a player.
    std::optional<std::vector<uint8_t>> userIdHash(Error* error = nullptr);
    std::vector<uint8_t> calculateUserIdHash() const;
    void reportAuthenticationComplete();
    void showGameCenter();
    void gameCenterViewControllerDidFinish();
    void applicationDidEnterBackground();

    int gameKitStatus() const { return status_; }
    size_t pendingAchievementCount() const { return pendingAchievements_.size(); }
    size_t pendingScoreCount() const { return pendingScores_.size(); }
    bool pendingScorePost() const { return pendingScorePost_; }

protected:
    svc::GameCenter& center() const { return svc::GameCenter::current(); }
    // Authentication finished: status 1, queued achievements and scores go out.
    void authenticationFinished();
    virtual void reportQueuedAchievements();

    std::vector<svc::Achievement> pendingAchievements_;
    std::map<std::string, svc::Score> pendingScores_;
    bool pendingScorePost_ = false;
    TimerId scorePostTimer_ = 0;
    int status_ = 0;
    bool showingGameCenter_ = false;
};

class KTGameKit6 : public KTGameKit {
    XR_OBJECT(KTGameKit6, KTGameKit)
public:
    void reportPendingScores() override;
    void setupAuthentication() override;
    bool explicitLoginWithError(Error* error) override;
    bool hasLoginController() const { return loginController_; }

protected:
    void reportQueuedAchievements() override;

private:
    bool loginController_ = false;
};

class KTGameKit5 : public KTGameKit {
    XR_OBJECT(KTGameKit5, KTGameKit)
public:
    void reportPendingScores() override;
    void setupAuthentication() override;
    bool explicitLoginWithError(Error* error) override;

protected:
    void reportQueuedAchievements() override;
};
