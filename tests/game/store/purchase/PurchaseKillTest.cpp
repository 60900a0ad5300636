// A paid purchase survives the buyer's death at every point between the
// store and the game server: each row kills the buyer there, starts it again
// over the same folders, and checks that the pack was credited exactly once
// and that neither the redeem queue nor the store's journal keeps anything.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Digest.h"
#include "platform/services/Store.h"
#include "tools/fakeserver/FakeGameServer.h"

// Runs the buyer as a separate process against a fake game server held by the test, so that it can
// really die by SIGKILL. In each row a first buyer purchases a pack and is killed, then a second
// one starts over the same root and has to finish the work. All that passes between the two is
// what lies in files under that root and what the server remembers. Once the second buyer has
// exited, the test reads the server's ledger, the stored queue and the store's journal.
extern char** environ;

namespace {

using xrtest::IapReplyMode;
using xrtest::ServerMode;

// The buyer program: the build puts it in the tools folder beside this test
// program (a path found at run time, so the test's objects name no folder).
std::string buyerProgram() {
    char exe[4096];
    // readlink() adds no terminating zero, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // posix_spawn() does not search PATH, so this bare name is looked up in the working folder.
    if (n <= 0) return "xr-purchase-buyer";
    exe[n] = 0;
    return (std::filesystem::path(exe).parent_path() / "tools" / "xr-purchase-buyer").string();
}

// A running child and the end of the pipe that feeds its standard input. finish() must be called
// once for each, to reap the one and close the other.
struct Buyer {
    pid_t pid = -1;
    int input = -1;
};

class PurchaseKillTest : public ::testing::Test {
protected:
    std::string writeScript(const std::string& name, const std::string& json) {
        const std::string path = paths.root() + "/" + name;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before a buyer is given its path.
        std::ofstream(path) << json;
        return path;
    }

    Buyer start(const std::string& script, const std::string& buy) {
        std::vector<std::string> args = {buyerProgram(), "--root", root, "--script", script,
                                         "--url", server.baseUrl(), "--pin", sec::toHex(server.certificateSha1())};
        // Without a product the buyer only takes up what an earlier run left behind.
        if (!buy.empty()) {
            args.push_back("--buy");
            args.push_back(buy);
        }
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // If the child kept its own copy of the write end, its input would never come to an end,
        // even after the test closed the pipe.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        Buyer b;
        EXPECT_EQ(posix_spawn(&b.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        b.input = fds[1];
        return b;
    }
    static void tell(const Buyer& b, const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(b.input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The buyer's wait status.
    static int finish(Buyer& b) {
        // Waits before it closes the pipe, so a buyer that is still reading must have been told to
        // quit or been killed first; otherwise both sides wait.
        int status = 0;
        ::waitpid(b.pid, &status, 0);
        ::close(b.input);
        return status;
    }
    static void kill(Buyer& b) {
        ::kill(b.pid, SIGKILL);
        // Reaping also makes sure the process is gone before the next buyer opens the same
        // folders.
        finish(b);
    }

    TemporaryPaths paths;
    xrtest::FakeGameServer server;
    // Built from paths, which therefore has to be declared first. All rows share this root.
    std::string root = paths.root() + "/buyer";
};

}  // namespace

TEST_F(PurchaseKillTest, EveryPurchaseIsCreditedOnceWhereverTheBuyerDies) {
    // Itself: the script makes the buyer end by SIGKILL at the named point. WhenHeld: the test
    // kills it once the server has its request.
    enum class Kill { Itself, WhenHeld };
    struct Row {
        const char* name;
        const char* script;
        Kill kill;
        IapReplyMode iap;
        ServerMode http;
        // Whether the second buyer must be told to come to the foreground before it quits. The two
        // rows that die before the store's finish is over do without it.
        bool needsForeground;
    } rows[] = {
        {"before delivery", R"({"kill_at": "before_delivery"})", Kill::Itself, IapReplyMode::Normal, ServerMode::Normal, false},
        {"at finish", R"({"kill_at": "at_finish"})", Kill::Itself, IapReplyMode::Normal, ServerMode::Normal, false},
        {"after finish", R"({"kill_at": "after_finish"})", Kill::Itself, IapReplyMode::Normal, ServerMode::Normal, true},
        {"credited, reply held", "{}", Kill::WhenHeld, IapReplyMode::HoldAfterCredit, ServerMode::Normal, true},
        {"credited, connection dropped", "{}", Kill::WhenHeld, IapReplyMode::Normal, ServerMode::DropMidBody, true},
    };
    const std::string plain = writeScript("plain.json", "{}");
    size_t credited = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The server keeps the requests of earlier rows, so this row's request is number asked +
        // 1.
        const size_t asked = server.iapRequests().size();
        server.setIapReplyMode(row.iap);
        server.setMode(row.http);
        Buyer first = start(writeScript(std::string(row.name) + ".json", row.script), "pack.1");
        if (row.kill == Kill::Itself) {
            const int status = finish(first);
            // A normal exit would mean that the scripted point was never reached and the row
            // tested nothing.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(server.waitForIapRequests(asked + 1));
            kill(first);
        }
        // The second buyer must meet a server that answers normally, so both modes are reset and
        // the held reply let go before it starts.
        server.setMode(ServerMode::Normal);
        server.setIapReplyMode(IapReplyMode::Normal);
        server.releaseIap();

        Buyer second = start(plain, "");
        if (row.needsForeground) tell(second, "foreground");
        tell(second, "quit");
        const int status = finish(second);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the queue was left with entries: " << status;

        ++credited;
        const auto ledger = server.iapLedger();
        // One more entry per row, three after the third: a lost purchase or one credited under a
        // new id would break the count. The check below it covers a repeated credit of the same
        // id.
        ASSERT_EQ(ledger.size(), credited);
        EXPECT_EQ(server.iapCreditsOf(ledger.back().transactionId), 1u);
        EXPECT_EQ(ledger.back().productId, "pack.1");
        // Read afresh from the files, after the buyer has exited, so this is what a further launch
        // would find.
        UserDefaults defaults(root + "/config/defaults.plist");
        EXPECT_EQ(defaults.objectForKey("XR_PENDING_IAPS").count(), 0u);
        svc::LocalStore store(Value::dictionary(), root + "/Documents/store-journal.json");
        EXPECT_TRUE(store.unfinishedTransactions().empty());
    }
    EXPECT_TRUE(server.problems().empty()) << ::testing::PrintToString(server.problems());
}
