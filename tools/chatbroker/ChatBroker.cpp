/*
 * Runs mosquitto as a child process and tells callers how to reach it. start() makes the folder
 * and certificates once, writes the broker's files, then has launch() pick a port, spawn the
 * program and wait first for its log line, then for a TLS handshake. A reader thread collects the
 * broker's stderr in Output, which launch() waits on and quotes in its error. Failure and
 * destruction go through stop(), which must end the process before the reader can be joined.
 */
#include "tools/chatbroker/ChatBroker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

extern char** environ;

namespace xrtest {

namespace fs = std::filesystem;

namespace {

// Each digit carries 4 random bits, so the 32 digits asked for by the constructor make a 128-bit
// password.
std::string randomHex(int digits) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string out;
    for (int i = 0; i < digits; ++i) out += "0123456789abcdef"[digit(device)];
    return out;
}

// A failed open makes the insertion do nothing and the flush report failure, so one result covers
// open, write and flush.
bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Null cipher and passphrase give an unencrypted key, which the broker can load without asking for
// one. The bytes belong to the BIO, so they are copied out before it is freed. Empty on failure.
std::string keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    return out;
}

// Starts a program with these arguments (no shell); its standard error goes
// to `errFd` when given. The process id, or -1. The child starts with no
// signal blocked (a caller waiting for its termination signals blocks them)
// and ends with the thread that started it, so a test that dies leaves no
// broker behind.
pid_t spawn(const std::vector<std::string>& args, int errFd = -1) {
    // Built before fork(), since allocating in the child is not allowed between fork and exec in a
    // threaded process. execve() searches no PATH, so the first argument has to be a full path, as
    // findProgram() returns.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork() until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl() took effect would send no signal; the child then has
    // another parent and quits by itself.
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    // The duplicate on 2 does not inherit close-on-exec, so it survives execve() while the pipe's
    // original ends do not.
    if (errFd >= 0) ::dup2(errFd, 2);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
}

// Binds to port 0, which lets the kernel choose a free port, reads the number back and releases
// it. 0 means failure.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace

// The broker's log, read from its standard error on a thread of its own so
// that the broker never blocks on a full pipe.
struct ChatBroker::Output {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    // Set on end of file or a read error; end of file means that no process holds the pipe's write
    // end any more.
    bool ended = false;
    std::thread reader;

    explicit Output(int fd) {
        reader = std::thread([this, fd] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                std::lock_guard lock(mutex);
                if (n <= 0) {
                    ended = true;
                    changed.notify_all();
                    break;
                }
                text.append(buffer, static_cast<size_t>(n));
                changed.notify_all();
            }
            ::close(fd);
        });
    }
    // Waits for the reader to see end of file, so the broker must already be gone; otherwise this
    // join blocks.
    ~Output() {
        if (reader.joinable()) reader.join();
    }
};

ChatBroker::ChatBroker(std::string subscribeKey)
    : subscribeKey_(std::move(subscribeKey)), publisherPassword_(randomHex(32)) {}

// The broker goes first because it uses the files. The error_code overload keeps a failed removal
// from throwing out of the destructor.
ChatBroker::~ChatBroker() {
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

std::string ChatBroker::findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/usr/bin:/sbin:/bin";
    size_t start = 0;
    // With `<=` the loop still ends: the last entry sets end to size(), and start becomes size() +
    // 1. Empty entries, as in "/a::/b", are skipped.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

std::string ChatBroker::address() const { return host() + ":" + std::to_string(port_); }

std::string ChatBroker::caFile() const { return (fs::path(folder_) / "ca.pem").string(); }

bool ChatBroker::running() const { return pid_ > 0; }

bool ChatBroker::start(std::string* error, double seconds) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    if (running()) return true;
    if (findProgram("mosquitto").empty()) return fail("mosquitto is not installed");
    if (findProgram("mosquitto_passwd").empty()) return fail("mosquitto_passwd is not installed");
    // Made once per object: a restart keeps the folder and the authority, so a client that already
    // loaded ca.pem still trusts the new broker.
    if (folder_.empty()) {
        std::string pattern = (fs::temp_directory_path() / "xr-chatbroker-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return fail("cannot make a temporary folder: " + std::string(std::strerror(errno)));
        folder_ = pattern;
        authority_ = TestCertificate::generateAuthority("xr chat broker CA");
        leaf_ = TestCertificate::generateSignedBy(authority_);
    }
    if (!writeFiles(error)) {
        stop();
        return false;
    }
    // A port free a moment ago can be taken before the broker binds it: try again.
    std::string why;
    // Each attempt picks a port anew and has its own `seconds`; `why` keeps the last attempt's
    // reason.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(&why, seconds)) return true;
    }
    return fail(why);
}

bool ChatBroker::writeFiles(std::string* error) {
    const fs::path dir(folder_);
    const std::string passwd = (dir / "passwd").string();
    // The password file starts empty because mosquitto_passwd without -c adds to an existing file;
    // truncating it also drops a former run's entries.
    bool ok = writeFile(dir / "ca.pem", authority_.pem()) && writeFile(dir / "leaf.pem", leaf_.pem()) &&
              writeFile(dir / "leaf.key", keyPem(leaf_.key())) && writeFile(passwd, "");
    // Topic lines belong to the user line above them, while a pattern line holds for every
    // account. For client id "abc", %c turns the pattern into chat/+/presence/abc.
    ok = ok && writeFile(dir / "acl",
                         "# Clients write nothing but their own presence entries.\n"
                         "pattern write chat/+/presence/%c\n\n"
                         "user " + subscribeKey_ + "\n"
                         "topic read chat/#\n\n"
                         "user " + std::string(kPublisherUser) + "\n"
                         "topic write chat/+/msg\n");
    if (!ok) {
        if (error) *error = "cannot write the broker's files in " + folder_;
        return false;
    }
    fs::permissions(dir / "leaf.key", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(passwd, fs::perms::owner_read | fs::perms::owner_write);
    const std::string tool = findProgram("mosquitto_passwd");
    for (const auto& [user, password] : {std::pair{subscribeKey_, subscribeKey_},
                                         std::pair{std::string(kPublisherUser), publisherPassword_}}) {
        const pid_t pid = spawn({tool, "-b", passwd, user, password});
        int status = 0;
        // One tool at a time, as both runs rewrite the same file. A failed exec shows up here too,
        // as exit status 127.
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (error) *error = "mosquitto_passwd failed for " + user;
            return false;
        }
    }
    return true;
}

bool ChatBroker::launch(std::string* error, double seconds) {
    port_ = freePort();
    if (port_ == 0) {
        *error = "no free port on 127.0.0.1";
        return false;
    }
    const fs::path dir(folder_);
    const passwd* me = ::getpwuid(::getuid());
    // The log has to reach stderr, which is the pipe, because the wait below searches it for "
    // running".
    std::string config = "per_listener_settings false\n"
                         "allow_anonymous false\n"
                         "persistence false\n"
                         "log_dest stderr\n"
                         "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                         "password_file " + (dir / "passwd").string() + "\n"
                         "acl_file " + (dir / "acl").string() + "\n"
                         "listener " + std::to_string(port_) + " 127.0.0.1\n"
                         "cafile " + (dir / "ca.pem").string() + "\n"
                         "certfile " + (dir / "leaf.pem").string() + "\n"
                         "keyfile " + (dir / "leaf.key").string() + "\n";
    // Started by root, the broker would change to its own user and lose its files.
    if (me && me->pw_name) config = "user " + std::string(me->pw_name) + "\n" + config;
    const fs::path configFile = dir / "mosquitto.conf";
    if (!writeFile(configFile, config)) {
        *error = "cannot write " + configFile.string();
        return false;
    }
    // Close-on-exec keeps the ends out of other children: a stray copy of the write end would hold
    // back end of file and hang the join in ~Output.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = "no pipe";
        return false;
    }
    // The parent closes its write end right after, for the same reason. A positive id proves only
    // the fork; if exec fails, the child exits and the log ends.
    pid_ = spawn({findProgram("mosquitto"), "-c", configFile.string()}, fds[1]);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        *error = "cannot start mosquitto";
        return false;
    }
    output_ = std::make_unique<Output>(fds[0]);
    // The broker says it runs once its listener is open, or ends.
    bool up;
    {
        // The block releases the mutex before stop() runs, as the reader needs it to finish and
        // stop() joins the reader.
        std::unique_lock lock(output_->mutex);
        up = output_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return output_->ended || output_->text.find(" running") != std::string::npos;
        });
        // The wait also succeeds when the log ends, so a broker that printed its line and died is
        // still a failure.
        up = up && !output_->ended;
        if (!up) *error = "mosquitto did not start: " + output_->text;
    }
    if (up && !tlsAnswers()) {
        *error = "mosquitto does not answer TLS on " + address();
        up = false;
    }
    if (!up) stop();
    return up;
}

bool ChatBroker::tlsAnswers() const {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return false;
    SSL_CTX_load_verify_locations(ctx, caFile().c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    bool ok = false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // The leaf must be valid for this address too, besides being signed by the authority.
        SSL_set1_host(ssl, "127.0.0.1");
        ok = SSL_connect(ssl) == 1 && SSL_get_verify_result(ssl) == X509_V_OK;
        if (ok) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

void ChatBroker::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child, so no zombie stays behind; a signal that interrupts the wait only
        // repeats it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Cleared so that a later stop() cannot signal a process that has since received the same
        // id.
        pid_ = -1;
    }
    output_.reset();   // the pipe ends with the broker
}

}  // namespace xrtest
