// The fake server's sample script (tools/xr-fakeserver/sample) against the
// game's parser table: every request a screen can send has an envelope there,
// each identifier of the table without one says why, and every envelope is
// one the data factory parses.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FakeGameServer.h"
#include "ViewDataTestSupport.h"
#include "tests/support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

fs::path sampleFolder() { return xrtest::sourceTree() / "tools/xr-fakeserver/sample"; }

// The request a file answers: "ACTION.json", "ACTION.N.json" and
// "ACTION@KEY=VALUE.json" answer ACTION.
std::string requestOfFile(const fs::path& file) {
    xrtest::FakeGameServer::ScriptFileName name;
    std::string error;
    EXPECT_TRUE(xrtest::FakeGameServer::parseScriptFileName(file.filename().string(), &name, &error)) << error;
    return name.action;
}

// Every envelope file of the script, by the request it answers.
std::map<std::string, std::vector<fs::path>> envelopeFiles() {
    std::map<std::string, std::vector<fs::path>> files;
    for (const auto& entry : fs::directory_iterator(sampleFolder()))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files[requestOfFile(entry.path())].push_back(entry.path());
    return files;
}

// The file's text with the placeholders filled as xr-fakeserver fills them.
std::string envelopeText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto replace = [&](const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replace("{base}", "https://server.test/");
    replace("{graphics}", "https://server.test/m2/graphics/");
    replace("\"{now}\"", "1765600000");
    return text;
}

constexpr const char* kInOtherReplies =
    "an entry the server puts into the reply to another request (a popup, a result, a refresh); never asked for";
constexpr const char* kStartUp =
    "sent by the start-up, the login or the data layer itself, not by a screen; answered in the data layer's tests";
constexpr const char* kIntro = "the intro's, which the sample's player has finished: the newplayer script answers it";
constexpr const char* kNoScreen = "no screen of this client sends it";

struct LeftOut {
    const char* identifier;
    const char* reason;
};

// The identifiers of the table that the script leaves out, with the reason.
const LeftOut kLeftOut[] = {
    {"NUVO_response", kStartUp},
    {"XRCurrentBetaVersion", kStartUp},
    {"fail_debug", kStartUp},
    {"get_audio_settings", kStartUp},
    {"is_registered", kStartUp},
    {"logout", kStartUp},
    {"must_update", kStartUp},
    {"setLang", kStartUp},
    {"track_mat", kStartUp},

    {"XRIntroLayer", kIntro},
    {"intro_choose_class", kIntro},
    {"intro_choose_name", kIntro},

    {"boss_fight_accept_call_to_action", kNoScreen},
    {"chatBossFPSEventData", kNoScreen},
    {"chatRoomData", kNoScreen},
    {"chest_purchase", kNoScreen},
    {"empireManageDataRefresh", kNoScreen},
    {"holodeck_collect", kNoScreen},
    {"send_fps_boss_chat", kNoScreen},
    {"show_community_boss_classes", kNoScreen},
    {"tutorial_tip", kNoScreen},
    {"upgrade_class_power", kNoScreen},

    {"KTUserFlow", kInOtherReplies},
    {"XRCrateSinglePopup", kInOtherReplies},
    {"XRCrateTriplePopup", kInOtherReplies},
    {"XREmpireDecidePopup", kInOtherReplies},
    {"XRExecutionFailurePopup", kInOtherReplies},
    {"XRExecutionSuccessPopup", kInOtherReplies},
    {"XRGenericPopupQueued", kInOtherReplies},
    {"XRGenericServerPopup", kInOtherReplies},
    {"XRLieutenantChoosePopup", kInOtherReplies},
    {"XRLieutenantCombinePopup", kInOtherReplies},
    {"XRLieutenantFusePopup", kInOtherReplies},
    {"XRPropertyPurchasePopup", kInOtherReplies},
    {"XRTutorialPopup", kInOtherReplies},
    {"achievement_unlocked", kInOtherReplies},
    {"attack_community_boss", kInOtherReplies},
    {"attack_event_boss", kInOtherReplies},
    {"bossFightAttackData", kInOtherReplies},
    {"bossFightAttackResult", kInOtherReplies},
    {"bossFightMakePublic", kInOtherReplies},
    {"boss_chat", kInOtherReplies},
    {"boss_event_collect_popup", kInOtherReplies},
    {"boss_fight_ally_execute_fail", kInOtherReplies},
    {"boss_fight_ally_hit", kInOtherReplies},
    {"boss_fight_attack_cta_help", kInOtherReplies},
    {"boss_fight_attack_dead", kInOtherReplies},
    {"boss_fight_attack_execute_fail", kInOtherReplies},
    {"boss_fight_attack_execute_success", kInOtherReplies},
    {"boss_fight_attack_failure", kInOtherReplies},
    {"boss_fight_attack_regular_hit", kInOtherReplies},
    {"boss_fight_attack_small_crit", kInOtherReplies},
    {"boss_fight_attack_small_damage", kInOtherReplies},
    {"boss_fight_attack_success", kInOtherReplies},
    {"boss_fight_bonus_cta", kInOtherReplies},
    {"boss_fight_bonus_cta_required", kInOtherReplies},
    {"boss_fight_bonus_lieutenant", kInOtherReplies},
    {"boss_fps_chat", kInOtherReplies},
    {"boss_fps_delayed_reward_popup", kInOtherReplies},
    {"boss_fps_event_chat", kInOtherReplies},
    {"boss_popup_message", kInOtherReplies},
    {"collect_community_boss", kInOtherReplies},
    {"collect_event_boss", kInOtherReplies},
    {"do_alchemy", kInOtherReplies},
    {"emptyRewardData", kInOtherReplies},
    {"fail_message", kInOtherReplies},
    {"fail_message_singleton", kInOtherReplies},
    {"force_reload_boss", kInOtherReplies},
    {"got_new_lieutenants", kInOtherReplies},
    {"highlight_jobs", kInOtherReplies},
    {"level_up", kInOtherReplies},
    {"lieutenantsCombined", kInOtherReplies},
    {"no_reward", kInOtherReplies},
    {"oracle_purchase_generic", kInOtherReplies},
    {"oracle_purchase_item", kInOtherReplies},
    {"out_of_ammo", kInOtherReplies},
    {"out_of_energy", kInOtherReplies},
    {"out_of_favor", kInOtherReplies},
    {"out_of_health", kInOtherReplies},
    {"out_of_money", kInOtherReplies},
    {"out_of_stamina", kInOtherReplies},
    {"out_of_tokens", kInOtherReplies},
    {"playerData", kInOtherReplies},
    {"popup", kInOtherReplies},
    {"popup_queue", kInOtherReplies},
    {"popup_slide_in", kInOtherReplies},
    {"popup_unlock", kInOtherReplies},
    {"preview_channels", kInOtherReplies},
    {"sound_response", kInOtherReplies},
    {"starter_goal_completed", kInOtherReplies},
    {"uncache_all", kInOtherReplies},
    {"uncache_img", kInOtherReplies},
    {"update_player_money", kInOtherReplies},
    {"webview_alert", kInOtherReplies},
};

class SampleScriptTest : public datatest::ViewDataTest {};

}  // namespace

// A row answered locally never reaches the server, and a row without a parser
// is answered by the plain envelope (nothing in it is read); every other
// identifier has its envelope in the script or is left out with its reason.
TEST_F(SampleScriptTest, AnswersEveryIdentifierOfTheParserTableOrSaysWhyNot) {
    const auto files = envelopeFiles();
    const Value table = factory->parsers();
    std::map<std::string, std::string> leftOut;
    for (const LeftOut& l : kLeftOut) {
        EXPECT_TRUE(leftOut.emplace(l.identifier, l.reason).second) << l.identifier << " is listed twice";
        EXPECT_TRUE(table.hasKey(l.identifier)) << l.identifier << " is left out but is no identifier of the table";
    }
    std::vector<std::string> unanswered, needless;
    for (const Value& key : table.asDictionary()->allKeys()) {
        const std::string id = key.asText();
        const Value row = table[id];
        if (row["nilDictionary"].boolValue() || row.count() == 0) continue;
        const bool answered = files.count(id) > 0;
        const bool excused = leftOut.count(id) > 0;
        if (!answered && !excused) unanswered.push_back(id);
        if (answered && excused) needless.push_back(id);
    }
    EXPECT_TRUE(unanswered.empty()) << "no envelope and no reason: " << ::testing::PrintToString(unanswered);
    EXPECT_TRUE(needless.empty()) << "left out, yet the script answers: " << ::testing::PrintToString(needless);
}

// The main results whose parser gives no entry by design: the reply only
// feeds a store of the data layer, the chooser files it under nothing, or
// the request only tells the server something (the push token).
const std::set<std::string> kNoMainEntry = {"boss_featured", "faqData", "got_device_token", "quickTipsData"};
// The common results whose parser gives no entry by design: it acts at once
// (tracks the install, queues images to drop from the cache, applies the
// guided flow and fetches its pictures ahead).
const std::set<std::string> kNoCommonEntry = {"KTUserFlow", "track_mat", "uncache_all", "uncache_img"};

// Each envelope of a request that reaches the server goes through the
// factory's dispatch as the transport hands it over: it parses, no parser
// reports the reply as incomplete, and every entry of it (the main result and
// each common one) reaches the screens. A parser that finds nothing where it
// reads drops its entry, and no screen hears of the reply.
TEST_F(SampleScriptTest, EveryEnvelopeParses) {
    const Value table = factory->parsers();
    size_t parsed = 0;
    for (const auto& [request, paths] : envelopeFiles()) {
        if (table[request]["nilDictionary"].boolValue()) continue;  // answered by the client itself
        for (const fs::path& path : paths) {
            SCOPED_TRACE(path.filename().string());
            delegate->errors.clear();
            const auto before = delegate->received.size();
            transport->setReply(request, envelopeText(path));
            factory->submitUserActionWithParams(Value(request), Value());
            loop.runUntilIdle();
            EXPECT_TRUE(delegate->errors.empty()) << delegate->errors.front().description();

            const Value envelope = parseJson(envelopeText(path));
            const Value action = envelope["action"];
            const bool mainEntry = action.isText() && table[action.asText()].count() > 0 &&
                                   !kNoMainEntry.count(action.asText());
            size_t sent = mainEntry ? 1 : 0;
            if (auto common = envelope["results_common"].asArray())
                for (const Value& element : *common) sent += kNoCommonEntry.count(element["action"].stringValue()) ? 0 : 1;
            // Popups go over first, by their name; the reply's entries go
            // last, each numbered ("make_leader:0").
            size_t delivered = 0;
            std::vector<std::string> names;
            if (delegate->received.size() > before)
                if (auto entries = delegate->received.back().asDictionary())
                    for (const Value& key : entries->allKeys()) {
                        names.push_back(key.asText());
                        if (key.asText().find(':') != std::string::npos) ++delivered;
                    }
            EXPECT_EQ(delivered, sent) << "delivered " << ::testing::PrintToString(names);
            ++parsed;
        }
    }
    EXPECT_GT(parsed, 200u);
}

// The roster's heroes carry the highest level both ways the client reads it:
// "lvl_max" (the assign view's "maxLevel", one more) and "level_max" (the hero
// record's own), so the hero screens know how far a hero can grow.
TEST_F(SampleScriptTest, TheRostersHeroesKnowTheirHighestLevel) {
    const Value view = answer("lieutenantsAssign", envelopeText(sampleFolder() / "lieutenantsAssign.json"))["lieutenantsAssign:0"];
    ASSERT_TRUE(view["lieutenants"].isArray()) << view.description();
    size_t owned = 0;
    for (const Value& hero : *view["lieutenants"].asArray()) {
        if (hero["owned"].isAbsent()) continue;
        SCOPED_TRACE(hero["name"].description());
        ++owned;
        EXPECT_GT(hero["levelMax"].longValue(), 0);
        EXPECT_EQ(hero["levelMax"].longValue(), hero["maxLevel"].longValue());
    }
    EXPECT_GT(owned, 0u);
}

// A bar popup's refill button asks the server, whose reply offers the refill
// for favor points; the offer's button sends the recharge, whose reply fills
// the bar and takes the price off the favor points.
TEST_F(SampleScriptTest, ARefillOfferedAndTakenFillsTheBar) {
    struct Refill {
        const char* request;
        const char* recharge;
        const char* bar;
    };
    for (const Refill& r : {Refill{"energy_refill_requestpopup", "recharge_energy", "energyData"},
                            Refill{"stamina_refill_requestpopup", "recharge_stamina", "staminaData"}}) {
        SCOPED_TRACE(r.request);
        const Value offer = answer(r.request, envelopeText(sampleFolder() / (std::string(r.request) + ".json")))["XROutOfResourcesPopup:0"];
        EXPECT_TRUE(offer["canRecharge"].boolValue()) << offer.description();
        EXPECT_EQ(offer["rechargeAction"].stringValue(), r.recharge);
        const long price = offer["value"].longValue();
        EXPECT_GT(price, 0);

        const Value before = answer("refreshPersistentData", envelopeText(sampleFolder() / "refreshPersistentData.json"))["playerData:0"];
        const Value after = answer(r.recharge, envelopeText(sampleFolder() / (std::string(r.recharge) + ".json")))["playerData:0"];
        ASSERT_TRUE(after[r.bar].isDictionary()) << after.description();
        EXPECT_LT(before[r.bar]["currentValue"].longValue(), before[r.bar]["maxValue"].longValue());
        EXPECT_EQ(after[r.bar]["currentValue"].longValue(), after[r.bar]["maxValue"].longValue());
        EXPECT_EQ(after["favorData"]["currentValue"].longValue(), before["favorData"]["currentValue"].longValue() - price);
    }
}

// Replies to requests whose answer the client takes from the common results
// (a popup, the player's data) or that carry nothing for a screen go through
// the dispatch without an error.
TEST_F(SampleScriptTest, RepliesToLocallyAnsweredAndParserlessRequestsParse) {
    for (const char* request : {"update_settings", "account_resend_retrieval_code", "character_retrieve_game_kit"}) {
        SCOPED_TRACE(request);
        delegate->errors.clear();
        const Value got = answer(request, envelopeText(sampleFolder() / (std::string(request) + ".json")));
        EXPECT_TRUE(delegate->errors.empty()) << delegate->errors.front().description();
        if (std::string(request) != "update_settings")
            EXPECT_FALSE(got["XRGenericPopup:0"]["message"].stringValue().empty()) << got.description();
    }
}
