#include "platform/services/GameCenter.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ServiceLog.h"

namespace svc {

namespace {

ServiceSlot<GameCenter>& slot() {
    static ServiceSlot<GameCenter> s(std::make_shared<LocalGameCenter>());
    return s;
}

std::optional<std::string> playerFromDefaults() {
    std::string player = UserDefaults::standard().stringForKey("gameCenterLocalPlayer");
    if (player.empty()) return std::nullopt;
    return player;
}

}  // namespace

GameCenter::~GameCenter() = default;
GameCenter& GameCenter::current() { return slot().current(); }
void GameCenter::setCurrent(std::shared_ptr<GameCenter> service) { slot().set(std::move(service)); }

LocalGameCenter::LocalGameCenter(std::optional<std::string> playerId, bool batch)
    : player_(std::move(playerId)), batch_(batch) {}

LocalGameCenter::LocalGameCenter() : LocalGameCenter(playerFromDefaults()) {}

void LocalGameCenter::authenticate(std::function<void(bool hasLoginScreen)> handler) {
    ServiceLog::record("game-center", player_ ? "authenticate " + *player_ : std::string("authenticate none"));
    handler_ = handler;
    RunLoop::main().post([this, handler = std::move(handler)] {
        authenticated_ = player_.has_value();
        // Without a player the platform would offer its login screen.
        if (handler) handler(!authenticated_);
    });
}

void LocalGameCenter::reportAchievements(const std::vector<Achievement>& achievements, Completion done) {
    for (const auto& a : achievements) {
        ServiceLog::record("game-center", "achievement " + a.identifier + " " + std::to_string(int(a.percentComplete)));
    }
    if (done) RunLoop::main().post([done] { done(std::nullopt); });
}

void LocalGameCenter::reportScores(const std::vector<Score>& scores, Completion done) {
    for (const auto& s : scores) {
        ServiceLog::record("game-center", "score " + s.leaderboard + " " + std::to_string(s.value));
    }
    if (done) RunLoop::main().post([done] { done(std::nullopt); });
}

// There is no screen to show here: the player has closed it at once.
void LocalGameCenter::showGameCenter(std::function<void()> finished) {
    ServiceLog::record("game-center", "show");
    if (finished) RunLoop::main().post(std::move(finished));
}
void LocalGameCenter::dismissGameCenter() { ServiceLog::record("game-center", "dismiss"); }
// There is no screen to show here: it is dismissed at once, and the
// authentication handler hears of it again as it would when the player closes
// the platform's screen (whoever paused the game for it resumes it there).
void LocalGameCenter::presentLoginScreen() {
    ServiceLog::record("game-center", "login-screen");
    if (!handler_) return;
    RunLoop::main().post([this, handler = handler_] {
        authenticated_ = player_.has_value();
        handler(!authenticated_);
    });
}

}  // namespace svc
