#pragma once
// The management popups' fixture: the libraries of
// tests/game/alliance/manage/layouts, a settings delegate that records its
// calls, and readers of what the popups sent and asked for.

#include <string>
#include <utility>
#include <vector>

#include "framework/display/library/KTCacheProvider.h"
#include "game/alliance/manage/XREmpireBannerPopups.h"
#include "game/alliance/manage/XREmpireManageSupport.h"
#include "game/alliance/manage/XREmpireMemberPopups.h"
#include "game/alliance/manage/XREmpireSettingsPopup.h"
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

// A join request as the server lists it: "player I", level 20 - I, id 500 + I.
inline Value serverRequest(int i) {
    return Value::dictionary(
        {{"name", "player " + std::to_string(i)}, {"player_level", 20 - i}, {"player_id", 500 + i}, {"symbol", "s"}});
}

// The decide popup as xr-client opens it: the pending requests popup from
// the server's list of n requests, request i's card tapped, and the row the
// card hands the shell opened by the shell's own popup code. Null when any
// step fails.
inline std::shared_ptr<XREmpireDecidePopup> openDecide(featuretest::FeatureFixture& f, int n, int i) {
    Value requests = Value::array();
    for (int r = 0; r < n; ++r) requests.append(serverRequest(r));
    auto pending = f.show<XREmpirePendingRequestsPopup>(Value::dictionary({{"requests", requests}}));
    if (!pending) return nullptr;
    f.seconds(1);
    // The cards stand by level, highest first: request i is card i.
    const auto& cards = pending->holder()->children();
    auto plank = i < static_cast<int>(cards.size()) ? f.at(cards[i], "plank") : nullptr;
    if (!plank) {
        ADD_FAILURE() << "no card of request " << i;
        return nullptr;
    }
    f.click(plank);
    return f.openAskedPopup<XREmpireDecidePopup>();
}

// The open recruitment popup as xr-client opens it: the settings popup from
// the server's entry (an officer, recruitment open or not), its OPEN
// RECRUITMENT row tapped, and the row it hands the shell's settings side
// opened by the shell's own popup code, as that side does.
inline std::shared_ptr<XREmpireOpenRecruitmentSettingPopup> openRecruitment(featuretest::FeatureFixture& f, bool open) {
    Value entry = f.sample("XREmpireSettingsPopup.json")["results"]["XREmpireSettingsPopup"].copy();
    entry.setObjectForKey(Value("open_recruitment"), Value(open));
    entry.setObjectForKey(Value("player_empire_rank"), Value(2));
    auto settings = f.show<XREmpireSettingsPopup>(entry);
    if (!settings) return nullptr;
    auto side = make<RecordingSettingsDelegate>();
    settings->setPopupDelegate(side);
    auto holder = f.at(settings->contents(), "holder");
    for (const auto& child : holder ? holder->children() : std::vector<sg::NodePtr>{}) {
        auto plank = f.at(child, "plank");
        if (f.textAt(plank, "info_txt") != "OPEN RECRUITMENT") continue;
        f.click(plank);
        if (side->calls.empty()) break;
        f.delegate->buildsScreens = true;
        f.shell->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XREmpireOpenRecruitmentSettingPopup",
                                                              side->calls.back().second);
        f.delegate->buildsScreens = false;
        f.settle();
        return f.opened<XREmpireOpenRecruitmentSettingPopup>();
    }
    ADD_FAILURE() << "the settings popup handed on no open recruitment row";
    return nullptr;
}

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
