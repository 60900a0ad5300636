#pragma once
// A chat broker on 127.0.0.1 for tests and local runs: Debian's mosquitto
// with TLS (a leaf for 127.0.0.1 signed by an authority made at start), a
// password file and an access list, all in a temporary folder of its own.
//
// Accounts: the subscribe key (user and password alike) reads "chat/#" and
// writes only its own presence entries, "chat/+/presence/<client id>"; the
// publisher account writes the channels' lines, "chat/+/msg".

#include <memory>
#include <string>

#include "tools/fakeserver/TestCertificate.h"

namespace xrtest {

class ChatBroker {
public:
    // The client's built-in subscribe key.
    static constexpr const char* kDefaultSubscribeKey = "e71b9d04-5a2c-1a7f-8f6a-2b4c9d7e1f05";
    static constexpr const char* kPublisherUser = "publisher";

    explicit ChatBroker(std::string subscribeKey = kDefaultSubscribeKey);
    ~ChatBroker();   // stops the broker and removes the folder
    ChatBroker(const ChatBroker&) = delete;
    ChatBroker& operator=(const ChatBroker&) = delete;

    // The path of a program from PATH or the system folders; empty when missing.
    static std::string findProgram(const std::string& name);

    // Writes the files, starts the broker on a free port and waits until TLS
    // answers (at most `seconds`). False with the reason when it cannot.
    bool start(std::string* error, double seconds = 20);
    void stop();
    bool running() const;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    std::string address() const;   // "127.0.0.1:PORT"
    std::string caFile() const;     // the authority's PEM file
    const std::string& folder() const { return folder_; }
    const std::string& subscribeKey() const { return subscribeKey_; }
    const std::string& publisherPassword() const { return publisherPassword_; }
    const TestCertificate& authority() const { return authority_; }

private:
    bool writeFiles(std::string* error);
    bool launch(std::string* error, double seconds);
    bool tlsAnswers() const;

    std::string subscribeKey_;
    std::string publisherPassword_;
    std::string folder_;
    TestCertificate authority_;
    TestCertificate leaf_;
    int port_ = 0;
    int pid_ = -1;
    struct Output;
    std::unique_ptr<Output> output_;
};

}  // namespace xrtest
