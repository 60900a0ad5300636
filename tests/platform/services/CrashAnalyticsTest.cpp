/*
 * Swaps a recording service in and out of the process-wide crash analytics slot and checks which
 * one receives each user name.
 */
#include <gtest/gtest.h>

#include "platform/services/CrashAnalytics.h"

namespace {

class Recording : public svc::CrashAnalytics {
public:
    std::vector<std::string> names;
    void setUserName(const std::string& name) override { names.push_back(name); }
};

TEST(CrashAnalytics, TheInstalledServiceHearsTheNameUntilTheLocalOneIsRestored) {
    auto recording = std::make_shared<Recording>();
    svc::CrashAnalytics::setCurrent(recording);
    svc::CrashAnalytics::current().setUserName("Ava");
    // Null brings back the local service. The test's own pointer keeps the recording alive, so its
    // names can still be read afterwards.
    svc::CrashAnalytics::setCurrent(nullptr);
    svc::CrashAnalytics::current().setUserName("Bo");
    EXPECT_EQ(recording->names, std::vector<std::string>{"Ava"});
    auto* local = dynamic_cast<svc::LocalCrashAnalytics*>(&svc::CrashAnalytics::current());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->userName(), "Bo");
}

}  // namespace
