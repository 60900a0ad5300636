#pragma once
// The platform's game centre: the local player, achievement and leaderboard
// reports, its own screen and its login screen. The local implementation has
// a player when the user-defaults key "gameCenterLocalPlayer" names one (else
// none); it authenticates at once on the main run loop, records every report
// (ServiceLog, "game-center") and can turn batch reports off, so that the
// one-by-one generation of the wrapper runs. Its screen, which it has not,
// is closed as soon as it is shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace svc {

struct Achievement {
    std::string identifier;
    double percentComplete = 0;
};

struct Score {
    std::string leaderboard;
    int64_t value = 0;
    uint64_t context = 0;
};

class GameCenter {
public:
    using Completion = std::function<void(const std::optional<Error>& error)>;

    virtual ~GameCenter();
    // Whether this system has a game centre at all.
    virtual bool available() const = 0;
    // Whether reports of several achievements or scores go in one call.
    virtual bool supportsBatchReports() const = 0;
    // Starts authentication; handler(hasLoginScreen) runs on the main run loop each time
    // an attempt finishes (possibly again later).
    virtual void authenticate(std::function<void(bool hasLoginScreen)> handler) = 0;
    virtual bool authenticated() const = 0;
    // The authenticated player's id, else none.
    virtual std::optional<std::string> playerId() const = 0;
    virtual void reportAchievements(const std::vector<Achievement>& achievements, Completion done) = 0;
    virtual void reportScores(const std::vector<Score>& scores, Completion done) = 0;
    // Shows the game centre's own screen; finished runs on the main run loop
    // when the player has closed it.
    virtual void showGameCenter(std::function<void()> finished) = 0;
    virtual void dismissGameCenter() = 0;
    virtual void presentLoginScreen() = 0;

    static GameCenter& current();
    static void setCurrent(std::shared_ptr<GameCenter> service);
};

// The local game centre, kept reachable for tests and hosts that set it up.
class LocalGameCenter : public GameCenter {
public:
    // playerId: none for no player; batch: whether batch reports exist.
    explicit LocalGameCenter(std::optional<std::string> playerId, bool batch = true);
    // The player named by the user defaults, batch reports on.
    LocalGameCenter();

    bool available() const override { return true; }
    bool supportsBatchReports() const override { return batch_; }
    void authenticate(std::function<void(bool hasLoginScreen)> handler) override;
    bool authenticated() const override { return authenticated_; }
    std::optional<std::string> playerId() const override { return authenticated_ ? player_ : std::nullopt; }
    void reportAchievements(const std::vector<Achievement>& achievements, Completion done) override;
    void reportScores(const std::vector<Score>& scores, Completion done) override;
    void showGameCenter(std::function<void()> finished) override;
    void dismissGameCenter() override;
    void presentLoginScreen() override;

private:
    std::optional<std::string> player_;
    bool batch_ = true;
    bool authenticated_ = false;
    std::function<void(bool hasLoginScreen)> handler_;
};

}  // namespace svc
