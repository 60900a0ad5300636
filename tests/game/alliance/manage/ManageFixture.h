#pragma once
// The management popups' fixture: the libraries of
// tests/game/alliance/manage/layouts, a settings delegate that records its
// calls, and readers of what the popups sent and asked for.

#include <string>
#include <utility>
#include <vector>

#include "framework/display/library/KTCacheProvider.h"
#include "game/alliance/manage/XREmpireManageSupport.h"
#include "game/shell/XREmpireSettingsPopupDelegate.h"
#include "tests/support/FeatureFixture.h"
#include "tools/foldercache/KTFolderCacheProvider.h"

namespace managetest {

// The shell's side of the settings popup: each call by name with its parameters.
class RecordingSettingsDelegate : public Object, public XREmpireSettingsPopupDelegate {
    XR_OBJECT(managetest::RecordingSettingsDelegate, Object)
public:
    std::vector<std::pair<std::string, Value>> calls;
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, params] : calls) out.push_back(name);
        return out;
    }
    void empireSettingsPopupSelectedItemWithParams(const LayerPtr&, const Value& row) override { note("selectedItem", row); }
    void empireSettingsPopupSelectedPendingRequestsWithParams(const LayerPtr&, const Value& row) override {
        note("pendingRequests", row);
    }
    void empireSettingsPopupSelectedOpenRecruitmentWithParams(const LayerPtr&, const Value& row) override {
        note("openRecruitment", row);
    }
    void empireSettingsPopupSelectedChangeBannerWithParams(const LayerPtr&, const Value& row) override {
        note("changeBanner", row);
    }
    void empireSettingsPopupManageMembers(const LayerPtr&, const Value& row) override { note("manageMembers", row); }
    void empireSettingsPopupQuitEmpire(const LayerPtr&) override { note("quitEmpire", Value()); }
    void empireSettingsPopupPostNews(const LayerPtr&, const Value& params) override { note("postNews", params); }
    void empireSettingsPopupSetDescription(const LayerPtr&, const Value& params) override { note("setDescription", params); }
    void empireSettingsPopupInvitePlayers(const LayerPtr&, const Value& params) override { note("invitePlayers", params); }
    void empireSettingsPopupPlayerHasQuitEmpire(const LayerPtr&) override { note("playerHasQuitEmpire", Value()); }
    void empireSettingsPopupRefreshEmpire(const LayerPtr&) override { note("refreshEmpire", Value()); }

private:
    void note(const char* name, const Value& params) { calls.emplace_back(name, params); }
};

struct ManageTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/manage/layouts");
        useLibraries("tests/game/alliance/home/layouts");
        auto provider = std::make_shared<KTFolderCacheProvider>();
        provider->setRoot(root.string());
        KTCacheFactory::setCacheProvider(provider);
    }

    // The popups the shell was asked to open locally, with their dictionaries.
    std::vector<std::pair<std::string, Value>> localPopups() const {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& c : delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:"))
            out.emplace_back(c.args.at(0).stringValue(), c.args.at(1));
        return out;
    }
    // A reply's envelope through the game's data factory and parser table,
    // every entry on to the data maps; false when the reply does not parse.
    bool deliverReply(const Value& envelope) { return replyEnvelope(envelope); }
    bool closed() const { return delegate->called("basePopupClose:withAnimation:end:") || delegate->called("basePopupClose:"); }
    void expectNoMisses() { EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses()); }
};

}  // namespace managetest
