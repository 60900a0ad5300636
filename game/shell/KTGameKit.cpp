/*
 * Hands achievements and scores to the platform's game centre, holding them back until
 * authentication has finished. gameKit() picks a subclass and starts authentication, whose handler
 * calls authenticationFinished(); that sets status_ to 1, sends what was queued if there is a
 * player, and posts the login notification either way. Scores gather in pendingScores_ and leave
 * when the batch timer fires, authentication finishes, the game centre's screen opens or the app
 * goes to the background. A mutex guards the shared instance and its made flag, not the instance's
 * own fields.
 */
#include "game/shell/KTGameKit.h"

#include <mutex>

#include "framework/ui/util/KTSharedLibStrings.h"
#include "game/data/KTEncoding.h"
#include "platform/app/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/scenegraph/Director.h"
#include "platform/security/Digest.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KTGameKit>& sharedInstance() {
    static std::shared_ptr<KTGameKit> instance;
    return instance;
}
// Kept apart from the pointer because null is a valid outcome: without a game centre the flag is
// true and the instance null, so later calls don't ask the service again.
bool& sharedMade() {
    static bool made = false;
    return made;
}

// Code 103, set when no explicit login can be offered, takes the default branch and has empty
// texts, so callers must go by the number.
Error gameKitError(int code) {
    switch (code) {
        case 101:
            return Error(kKTErrorDomain, 101,
                         "userIdHash unavailable at this time.  Wait for KT_GAME_KIT_NOTIFICATION_LOGIN_COMPLETE "
                         "notification",
                         "Still logging into gamekit");
        case 102:
            return Error(kKTErrorDomain, 102, "The player has not been authenticated", "Not logged in to Game Center");
        default:
            return Error(kKTErrorDomain, code, "", "");
    }
}

void logReportError(const char* what, const std::optional<Error>& error) {
    if (error) XR_LOG_ERROR("%@ error: %@", std::string(what), error->description());
}

}  // namespace

std::shared_ptr<KTGameKit> KTGameKit::gameKit() {
    std::shared_ptr<KTGameKit> made;
    {
        std::lock_guard lock(sharedMutex());
        if (sharedMade()) return sharedInstance();
        sharedMade() = true;
        svc::GameCenter& center = svc::GameCenter::current();
        if (!center.available()) return nullptr;
        if (center.supportsBatchReports()) {
            made = std::make_shared<KTGameKit6>();
        } else {
            made = std::make_shared<KTGameKit5>();
        }
        sharedInstance() = made;
    }
    // Runs after the lock is released: authentication ends in a notification whose observers may
    // call gameKit(), and one thread can't lock a std::mutex twice.
    made->setupAuthentication();
    return made;
}

void KTGameKit::resetShared() {
    std::lock_guard lock(sharedMutex());
    sharedInstance().reset();
    sharedMade() = false;
}

KTGameKit::~KTGameKit() {
    if (scorePostTimer_ != 0) RunLoop::main().cancel(scorePostTimer_);
}

void KTGameKit::submitAchievement(const Value& identifier) {
    svc::Achievement achievement{identifier.stringValue(), 100.0};
    // Status 0 means authentication is still running. Once it is 1, achievements are sent at once
    // and no longer queued.
    if (status_ == 0) {
        pendingAchievements_.push_back(achievement);
        return;
    }
    if (!center().authenticated()) return;  // finished without a player: lost
    center().reportAchievements({achievement},
                                [](const std::optional<Error>& e) { logReportError("reportAchievement", e); });
}

void KTGameKit::updateScoreOnLeaderboard(int64_t value, const std::string& leaderboard) {
    // One entry per leaderboard: 300 and then 500 for the same board leave a single score of 500
    // to send.
    pendingScores_[leaderboard] = svc::Score{leaderboard, value, 0};
    // The first score starts the timer and later ones don't extend it: scores at 0 s, 4 s and 9 s
    // go out together at 10 s.
    if (pendingScorePost_) return;
    pendingScorePost_ = true;
    std::weak_ptr<KTGameKit> weak = sharedSelfAs<KTGameKit>();
    scorePostTimer_ = RunLoop::main().after(kScoreBatchSeconds, [weak] {
        if (auto self = weak.lock()) {
            self->scorePostTimer_ = 0;
            self->postPendingScores();
        }
    });
}

void KTGameKit::postPendingScores() {
    // The flag drops even when nothing can be sent, so the next score starts a new timer. Unsent
    // scores stay in the map for authenticationFinished() to post.
    pendingScorePost_ = false;
    if (status_ != 1 || !center().authenticated()) return;
    reportPendingScores();
    pendingScores_.clear();
}

// gameKit() makes only KTGameKit5 and KTGameKit6, which override these three; a further subclass
// must do the same.
void KTGameKit::reportPendingScores() { unrecognized("reportPendingScores"); }
void KTGameKit::setupAuthentication() { unrecognized("setupAuthentication"); }
bool KTGameKit::explicitLoginWithError(Error*) { unrecognized("explicitLogin:withError:"); }
void KTGameKit::reportQueuedAchievements() {}

std::optional<std::vector<uint8_t>> KTGameKit::userIdHash(Error* error) {
    if (status_ == 1 && center().authenticated()) return calculateUserIdHash();
    if (error) *error = gameKitError(status_ == 1 ? 102 : 101);
    return std::nullopt;
}

std::vector<uint8_t> KTGameKit::calculateUserIdHash() const {
    return sec::sha256(std::string_view(center().playerId().value_or(std::string())));
}

void KTGameKit::reportAuthenticationComplete() {
    NotificationCenter::defaultCenter().post(kLoginCompleteNotification, Value(), Value(shared_from_this()));
}

void KTGameKit::authenticationFinished() {
    // Comes first because postPendingScores() sends nothing at another status. The notification
    // goes last, so its observers see the finished state in userIdHash().
    status_ = 1;
    if (center().authenticated()) {
        reportQueuedAchievements();
        postPendingScores();
    }
    reportAuthenticationComplete();
}

void KTGameKit::showGameCenter() {
    if (status_ != 1) return;
    if (center().authenticated()) {
        if (showingGameCenter_) return;
        reportPendingScores();
        pendingScores_.clear();
        // Set before the screen is requested, because gameCenterViewControllerDidFinish() ignores
        // a finish while the flag is false.
        showingGameCenter_ = true;
        std::weak_ptr<KTGameKit> weak = sharedSelfAs<KTGameKit>();
        center().showGameCenter([weak] {
            if (auto kit = weak.lock()) kit->gameCenterViewControllerDidFinish();
        });
        return;
    }
    // Without a player the login screen is tried first; the alert follows when the subclass can't
    // present one.
    if (explicitLoginWithError(nullptr)) return;
    auto strings = KTSharedLibStrings::sharedLibStrings();
    app::AlertView::create(strings->localizedStringForKey("sharedlib_game_center_log_in_required").value_or(""),
                           strings->localizedStringForKey("sharedlib_game_center_please_log_in").value_or(""), {},
                           strings->localizedStringForKey("sharedlib_ok").value_or(""))
        ->show();
}

void KTGameKit::gameCenterViewControllerDidFinish() {
    if (!showingGameCenter_) return;
    showingGameCenter_ = false;
    center().dismissGameCenter();
}

void KTGameKit::applicationDidEnterBackground() {
    // Sends the batch early instead of waiting for the timer. Without a player the scores stay in
    // the map, but timer and flag are still reset.
    if (!pendingScorePost_) return;
    if (status_ == 1 && center().authenticated()) {
        reportPendingScores();
        pendingScores_.clear();
    }
    if (scorePostTimer_ != 0) RunLoop::main().cancel(scorePostTimer_);
    scorePostTimer_ = 0;
    pendingScorePost_ = false;
}

// ---- KTGameKit6: batches and an explicit login screen ---------------------------------------

void KTGameKit6::setupAuthentication() {
    std::weak_ptr<KTGameKit6> weak = sharedSelfAs<KTGameKit6>();
    center().authenticate([weak](bool hasLoginScreen) {
        auto self = weak.lock();
        if (!self) return;
        // Undoes the pause that explicitLoginWithError() makes before presenting the login screen.
        if (sg::Director::shared().isPaused()) sg::Director::shared().resume();
        self->loginController_ = hasLoginScreen;
        self->authenticationFinished();
    });
}

void KTGameKit6::reportQueuedAchievements() {
    if (pendingAchievements_.empty()) return;
    std::weak_ptr<KTGameKit6> weak = sharedSelfAs<KTGameKit6>();
    center().reportAchievements(pendingAchievements_, [weak](const std::optional<Error>& e) {
        logReportError("reportAchievements", e);
        // status_ is already 1 here and submitAchievement() no longer queues, so this can't drop a
        // newer entry.
        if (auto self = weak.lock()) self->pendingAchievements_.clear();
    });
}

void KTGameKit6::reportPendingScores() {
    std::vector<svc::Score> scores;
    for (const auto& [board, score] : pendingScores_) scores.push_back(score);
    if (scores.empty()) return;
    center().reportScores(scores, [](const std::optional<Error>& e) { logReportError("reportScoresWithCompletionHandler", e); });
}

bool KTGameKit6::explicitLoginWithError(Error* error) {
    if (!loginController_) {
        if (error) *error = gameKitError(103);
        return false;
    }
    sg::Director::shared().pause();
    center().presentLoginScreen();
    return true;
}

// ---- KTGameKit5: one by one, no explicit login ------------------------------------------------

void KTGameKit5::setupAuthentication() {
    std::weak_ptr<KTGameKit5> weak = sharedSelfAs<KTGameKit5>();
    center().authenticate([weak](bool) {
        if (auto self = weak.lock()) self->authenticationFinished();
    });
}

void KTGameKit5::reportPendingScores() {
    for (const auto& [board, score] : pendingScores_) {
        center().reportScores({score},
                              [](const std::optional<Error>& e) { logReportError("reportScoreWithCompletionHandler", e); });
    }
}

void KTGameKit5::reportQueuedAchievements() {
    for (const auto& achievement : pendingAchievements_) {
        center().reportAchievements({achievement},
                                    [](const std::optional<Error>& e) { logReportError("reportAchievement", e); });
    }
    pendingAchievements_.clear();
}

bool KTGameKit5::explicitLoginWithError(Error* error) {
    if (error) *error = gameKitError(103);
    return false;
}
