// A game-server reply from its bytes to the dictionary the data factory hands
// its delegate (percent decoding, JSON, dispatch through the parser table,
// duplicate-key filing), against simdjson's bare parse of the same bytes.
// Both sides run alternately in each iteration and are timed in thread CPU
// time, so a loaded machine weighs on them alike; "Time" is ours alone.
// "ratio_to_simdjson" is our time over the bare parse's. BM_ReplyToDelegate
// (100 entries through three small parsers) also reports
// "dispatch_over_parse": the time the reply takes beyond parseJson of its
// decoded text (decoding, numbering, translation, the parser table), over
// that parse's own time, parseJson timed in the same iterations.
// BM_GameReplyToDelegate, BM_AssignRosterToView, BM_CrateScreenToView and
// BM_NewsFeedToView do the same for the game factory's own parsers (a chat
// log of 200 messages, a hero roster of 300, a crate of 200 drops, a news
// feed of 500 items).
#include "bench/ThreadCpuTime.h"
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRJsonResponder.h"
#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Json.h"

namespace benchdata {

class BenchFactory : public KTServerDataFactory {
    XR_OBJECT(BenchFactory, KTServerDataFactory)

public:
    BenchFactory() {
        Value table = Value::dictionary();
        // The keys are the "action" names that makeReply writes, and the selector texts must be
        // spelled as in the handler list below the class, which ties them to the methods.
        table.setObjectForKey(Value("do_job"), dictionaryWithSelector("parseJob:"));
        table.setObjectForKey(Value("playerData"), dictionaryWithSelector("parsePlayer:"));
        table.setObjectForKey(Value("hero"), dictionaryWithSelector("parseHero:"));
        setParsers(table);
    }
    std::string getGenericIdentifier() override { return "XRGenericPopup"; }

    // The reply carries the reward as the text "1500", and longForKey reads it as a number, so the
    // conversion is part of the measured work. The id and the title are passed on as they came.
    Value parseJob(const Value& data) {
        return Value::dictionary({{Value("job_id"), data["job_id"]},
                                  {Value("reward"), Value(data.longForKey("reward"))},
                                  {Value("title"), data["title"]}});
    }
    // Here "cash" arrives as a number and "energy" as text such as "42", so the two numeric reads
    // start from different kinds of value.
    Value parsePlayer(const Value& data) {
        return Value::dictionary({{Value("cash"), Value(data.longForKey("cash"))},
                                  {Value("energy"), Value(data.intForKey("energy"))},
                                  {Value("name"), data["name"]}});
    }
    // Files the server's fields under shorter names, for example "general_rarity" as "rarity". The
    // nested "stats" dictionary is handed on without being taken apart.
    Value parseHero(const Value& data) {
        return Value::dictionary({{Value("id"), data["hero_id"]},
                                  {Value("rarity"), data["general_rarity"]},
                                  {Value("stars"), Value(data.intForKey("general_stars"))},
                                  {Value("image"), data["general"]},
                                  {Value("stats"), data["stats"]}});
    }
};

// Stands in for a screen as the factory's delegate: it keeps the reply it receives and ignores
// loading, error and foreground calls. A failed reply thus shows up as a wrong count in the
// benchmark's closing check.
class Sink : public KTDataFactoryDelegate {
public:
    // Overwritten by each reply received, so the checks after a timing loop look at the result of
    // the latest one.
    Value last;
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& reply) override { last = reply; }
    void dataFactoryError(KTDataFactoryProtocol*, const Error&) override {}
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {}
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {}
};

}  // namespace benchdata

XR_HANDLERS(benchdata::BenchFactory,
            XR_HANDLER("parseJob:", parseJob),
            XR_HANDLER("parsePlayer:", parsePlayer),
            XR_HANDLER("parseHero:", parseHero));

namespace {

// One main result and 99 common entries, shaped like the server's.
std::string makeReply() {
    std::string out =
        R"({"action":"do_job","results":{"job_id":"j-17","reward":"1500","title":"Clear the docks"},"results_common":[)";
    for (int i = 0; i < 99; ++i) {
        if (i) out += ',';
        // Of the 99 entries, 33 are "playerData" (i = 0, 3, ... 96) and 66 are "hero". With the
        // "do_job" main result, all three parsers run and the delegate should get 100 entries.
        if (i % 3 == 0) {
            out += R"({"action":"playerData","cash":)" + std::to_string(100000 + i) +
                   R"(,"energy":"42","name":"Player%20)" + std::to_string(i) + R"("})";
        } else {
            out += R"({"action":"hero","hero_id":)" + std::to_string(5000 + i) +
                   R"(,"general_rarity":"epic","general_stars":3,"general":"heroes/h)" + std::to_string(i) +
                   R"(.png","stats":{"attack":)" + std::to_string(i % 50) + R"(,"defense":)" + std::to_string(i % 40) +
                   R"(,"tags":["brawler","event"]}})";
        }
    }
    out += "]}";
    return out;
}

// The reply's text as the responder reads it (its "%20" decoded).
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a '%' among the last two characters is copied
        // as it stands. For "Player%207" the digits "20" become a space, `i` moves past them, and
        // the result is "Player 7". The two characters have to be hex digits, because std::stoi
        // throws when it finds no number.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void BM_SimdjsonBareParse(benchmark::State& state) {
    const std::string text = makeReply();
    // simdjson may read a little beyond the end of its input, and padded_string holds a copy with
    // the spare bytes for that. The copy is made before the loop, so it is not timed.
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Runs the reply from its bytes to the factory's delegate once per
// iteration, beside `bareRepeat` bare parses of the same bytes by simdjson
// (and, with a decoded text, one parseJson of it), each side timed in
// thread CPU time. Reports our time per reply as the iteration time, and
// "ratio_to_simdjson"; answers our time and parseJson's per reply.
struct SideBySide {
    double ours = 0;
    // Close to zero when no decoded text was given, since then just two clock readings and a test
    // lie between the marks.
    double parse = 0;
};

// `sink` must already be the delegate of the factory passed as `target`. This function does not
// connect them; it just reads `sink.last` after the reply has been processed.
SideBySide replyToDelegate(benchmark::State& state, const std::string& text, const KTJsonTarget& target,
                           benchdata::Sink& sink, int bareRepeat, const std::string* decoded = nullptr) {
    auto transport = XRJsonResponder::shared();
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    benchmark::DoNotOptimize(parser.parse(padded));  // room for the document, once
    double bare = 0, ours = 0, parse = 0;
    for (auto _ : state) {
        // Four readings bound three stretches of work: t0 to t1 the bare parses, t1 to t2 the
        // optional parseJson, t2 to t3 our reply. New work placed between two marks is charged to
        // that stretch.
        const double t0 = threadCpuSeconds();
        for (int i = 0; i < bareRepeat; ++i) {
            auto doc = parser.parse(padded);
            benchmark::DoNotOptimize(doc);
        }
        const double t1 = threadCpuSeconds();
        if (decoded) {
            Value v = parseJson(*decoded);
            benchmark::DoNotOptimize(v);
        }
        const double t2 = threadCpuSeconds();
        // Gets the original text with its percent escapes, not `decoded`, so the decoding falls
        // within our time.
        transport->ProcessJsonWithTarget(text, target);
        benchmark::DoNotOptimize(sink.last);
        const double t3 = threadCpuSeconds();
        bare += t1 - t0;
        parse += t2 - t1;
        ours += t3 - t2;
        // Hands the benchmark library our stretch alone. This takes effect for benchmarks
        // registered with UseManualTime, so callers of this function need that flag.
        state.SetIterationTime(t3 - t2);
    }
    const double n = static_cast<double>(state.iterations());
    SideBySide out{ours / n, parse / n};
    // `bare` sums several parses per iteration, so it is divided by both counts: 1000 iterations
    // with a repeat of 8 divide it by 8000. The result is the time of one parse, comparable with
    // `out.ours`, which is per reply.
    bare /= n * bareRepeat;
    state.counters["ratio_to_simdjson"] = bare > 0 ? out.ours / bare : 0;
    // Counts the text once per iteration although simdjson parses it several more times, because
    // the manual time covers our single pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    return out;
}

void BM_ReplyToDelegate(benchmark::State& state) {
    const std::string text = makeReply();
    const std::string decoded = percentDecoded(text);
    auto factory = make<benchdata::BenchFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    // The delegate has to be in place before the timed replies, or nothing would reach the sink
    // that the check below reads.
    factory->assignDelegate(sink);
    const SideBySide t = replyToDelegate(state, text, factory, *sink, 8, &decoded);
    // One main result and 99 common entries. Most share an action name, so a count of 100 also
    // shows that no duplicate replaced an earlier entry.
    if (sink->last.count() != 100) state.SkipWithError("the reply did not give 100 entries");
    // The part of our time beyond the parse, relative to the parse: 500 µs for the reply and 200
    // µs for parseJson give 1.5. Zero is reported if no parse time was measured.
    state.counters["dispatch_over_parse"] = t.parse > 0 ? (t.ours - t.parse) / t.parse : 0;
}

// The game factory's case: a 200 KB reply (a chat log of 200 messages as the
// main result, "playerData" and five common entries) through the game's
// table and parsers.
std::string makeGameReply() {
    std::string out = R"({"action":"chatMainData","results":{"unread_messages":{"num_unread":3},"chatMainData":{)"
                      R"("channel":"world_1","max_chars":140,"standard":"chat_bg","chat_log":[)";
    // This filler goes into all 200 messages and makes up 144,000 bytes, the bulk of the reply.
    // Its length decides how far plain text outweighs structure in the measurement.
    const std::string words(720, 'w');
    for (int i = 0; i < 200; ++i) {
        if (i) out += ',';
        out += R"({"name":"Player )" + std::to_string(i) + R"(","msg":"message )" + std::to_string(i) + " " + words +
               R"(","time":)" + std::to_string(1704067200 - i * 37) + R"(,"player_id":)" + std::to_string(9000 + i) +
               R"(,"guild_name":"Wolves","general":"heroes/h)" + std::to_string(i % 40) +
               R"(.png","general_large":"heroes/h)" + std::to_string(i % 40) +
               R"(_l.png","general_rarity":"epic","general_stars":)" + std::to_string(i % 5) +
               R"(,"channel_name":"world_1","hash":"h)" + std::to_string(i) + R"("})";
    }
    // The opening brackets close the chat log, "chatMainData" and "results" in that order, before
    // the common entries begin. An entry added here changes the count of seven that
    // BM_GameReplyToDelegate checks.
    out += R"(]}},"results_common":[{"action":"playerData","player_name":"Ava","seed":1000,"gold":123456,)"
           R"("player_favor_points":12,"baseEnergy":10,"currentEnergy":4,"maxEnergy":12,"energy_ticker":30,)"
           R"("energy_fill_time":60,"baseStamina":5,"currentStamina":5,"maxStamina":5,"stam_ticker":0,)"
           R"("stam_fill_time":120,"baseHealth":100,"currentHealth":80,"maxHealth":100,"health_ticker":10,)"
           R"("health_fill_time":90,"exp":1100,"expNext":2500,"prior_stats":{"lup":1000,"exp":900},)"
           R"("leveling_percent_progress":0.4,"equipped_general":[{"img":"hero.png","stars":4}],)"
           R"("loadout_generals":[{"img":"a.png","rarity":"rare","stars":3,"selected":true},)"
           R"({"img":"b.png","rarity":"epic","stars":5}],"color_mappings":{"world":{"name":"#ff0"}},)"
           R"("chat_preview":[{"mapping_key":"world","color_key":"name","msg":"hi"}]},)"
           R"({"action":"is_registered","is_registered":{"registered":true,"name_max":16,"start_heroes":[1,2,3]}},)"
           R"({"action":"get_audio_settings","get_audio_settings":{"data":{"music":0.5,"sfx":1}}},)"
           R"({"action":"XRGenericPopup","msg":"Welcome back","title":"Hi","img":"popup.png"},)"
           R"({"action":"preview_channels","preview_channels":{"available_channels":["world"],)"
           R"("selected_channel":"world","allow_empire":true,"allow_chatrooms":true}},)"
           R"({"action":"setLang","lang":"en"}]})";
    return out;
}

void BM_GameReplyToDelegate(benchmark::State& state) {
    const std::string text = makeGameReply();
    auto factory = make<XRServerDataFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    factory->assignDelegate(sink);
    replyToDelegate(state, text, factory, *sink, 4);
    // Results are filed under the action name and a number, hence "chatMainData:0" for the first
    // one. Seven is the main result plus six common entries, and the 200 messages sent as
    // "chat_log" are expected under "chats".
    if (sink->last.count() != 7 || sink->last["chatMainData:0"]["chats"].count() != 200)
        state.SkipWithError("the reply did not give its seven entries");
}

// The hero screen's assign tab: a roster of 300 heroes (owned ones with their
// inventory entries and powers, purchasable and locked ones) and the seats of
// the inner circle, from the reply's bytes to the view the delegate gets.
std::string makeAssignReply() {
    std::string owned, purchasable, other, inventory, generals;
    for (int i = 0; i < 300; ++i) {
        static const char* kRarities[] = {"epic", "rare", "uncommon", "common", "legendary"};
        const std::string id = std::to_string(1000 + i);
        std::string hero = R"({"id":)" + id + R"(,"name":"hero )" + std::to_string(i) + R"(","rarity":")" +
                           kRarities[i % 5] + R"(","image_large":"heroes/h)" + std::to_string(i % 40) +
                           R"(_l.png","image":"heroes/h)" + std::to_string(i % 40) + R"(.png","img_full":"heroes/h)" +
                           std::to_string(i % 40) + R"(_f.png","level":)" + std::to_string(1 + i % 50) +
                           R"(,"stars":)" + std::to_string(1 + i % 5) + R"(,"can_buy":)" + (i % 3 ? "1" : "0") +
                           R"(,"lvl_max":60,"faction":"mafia","classes":[1,2],"power":{"desc":"+5 attack"},)"
                           R"("description":"A hero of the city","amount":1})";
        // The index picks the group: 0 to 199 are owned, 200 to 249 purchasable and 250 to 299
        // other. The 300 heroes are thus split without overlap, and their ids run from 1000 to
        // 1299.
        if (i < 200) {
            if (!owned.empty()) owned += ',';
            owned += hero;
            if (!inventory.empty()) inventory += ',';
            // The key ends in the hero's id, which links the entry to its owned hero. For i = 3 it
            // is "150_1003", with amount 1 and stars 4.
            inventory += R"("150_)" + id + R"(":{"amount":)" + std::to_string(1 + i % 3) + R"(,"stars":)" +
                         std::to_string(1 + i % 5) + R"(,"lvl_max":60,"item_augment_attack":)" + std::to_string(i % 30) +
                         R"(,"item_augment_defense":)" + std::to_string(i % 20) +
                         R"(,"power_items":[{"type":500,"name":"Gun","attack":5,"defense":1},{"type":700,"name":"Hat"}]})";
        } else if (i < 250) {
            if (!purchasable.empty()) purchasable += ',';
            purchasable += hero;
        } else {
            if (!other.empty()) other += ',';
            // Drops the closing brace of the finished hero so that "required" can be added inside
            // the same object, then closes it again. This relies on the hero text ending in
            // exactly one brace.
            other += hero.substr(0, hero.size() - 1) + R"(,"required":")" + (i % 2 ? "Level 20" : "") + R"("})";
        }
    }
    for (int seat = 1; seat <= 8; ++seat) {
        if (seat > 1) generals += ',';
        // Seats 1 to 8 take the heroes 1007, 1014, ... 1056. These ids fall within the owned range
        // of 1000 to 1199, so the seated heroes are found in the roster.
        generals += R"({"id":)" + std::to_string(1000 + seat * 7) + R"(,"seat_position":")" + std::to_string(seat) + R"("})";
    }
    std::string chairs;
    for (int seat = 1; seat <= 8; ++seat) {
        if (seat > 1) chairs += ',';
        // Chairs form a dictionary keyed by the seat number as text, whereas the seated heroes
        // above are a list whose entries carry that number in "seat_position".
        chairs += R"(")" + std::to_string(seat) + R"(":{"name":"Seat )" + std::to_string(seat) + R"("})";
    }
    return R"({"action":"lieutenantsAssign","results":{"load_inner_circle":{"chairs_constants":{)" + chairs +
           R"(},"generals":[)" + generals + R"(],"leader_seat":1,"generals_unlocked":8,"equipment":{"slots":3},)"
           R"("unlocked_loadouts":2,"total_loadouts":3,"loadout_slot":1},"player_assign_items":{"combine_count":4,)"
           R"("item_list":{)" + inventory + R"(}},"lieutenantsAssign":{"owned_lieutenants":[)" + owned +
           R"(],"purchasable_lieutenants":[)" + purchasable + R"(],"other_lieutenants":[)" + other +
           R"(]},"assignment_result":{"show_shout_bubble":true,"seat_id":"3","msg":"Ready!"}}})";
}

// The crate screen: 200 drops over the four rarities, heroes and items.
std::string makeCrateReply() {
    std::string rarities;
    for (int r = 1; r <= 4; ++r) {
        std::string items;
        for (int i = 0; i < 50; ++i) {
            if (i) items += ',';
            // The rarity number leads, so ids do not collide between groups: rarity 2 with i = 7
            // gives 207, and the ids run from 100 to 449.
            const std::string n = std::to_string(r * 100 + i);
            // In each group of 50, 13 drops are heroes (i = 0, 4, ... 48) and 37 are items. Heroes
            // carry their id as "item_id" and items as "id", so both forms are read.
            if (i % 4 == 0) {
                items += R"({"is_general":true,"item_type":200,"item_id":)" + n + R"(,"name":"Hero )" + n +
                         R"(","image":"heroes/h)" + n + R"(_l.png","image_small":"heroes/h)" + n +
                         R"(.png","hasItem":0,"power":"+)" + std::to_string(i) + R"(%","stars":3})";
            } else {
                items += R"({"item_type":)" + std::string(i % 2 ? "500" : "700") + R"(,"id":)" + n +
                         R"(,"name":"Item )" + n + R"(","image":"items/i)" + n + R"(.png","hasItem":)" +
                         std::to_string(i % 3) + R"(,"attack":)" + std::to_string(i) + R"(,"defense":)" +
                         std::to_string(i / 2) + R"(,"description":"Found in crates"})";
            }
        }
        if (r > 1) rarities += ',';
        rarities += R"(")" + std::to_string(r) + R"(":{"rarity_text":"Rarity )" + std::to_string(r) +
                    R"(","percent_drop":)" + std::to_string(r * 10) + R"(,"items":[)" + items + "]}";
    }
    return R"({"action":"XRCrateLayer","results":{"XRCrateLayer":{"crate_id":3,"bg_imgs":["a.png","b.png"],)"
           R"("crate_vouchers":2,"title":"Gold crate","chest_data":{)" + rarities + "}}}}";
}

void BM_AssignRosterToView(benchmark::State& state) {
    const std::string text = makeAssignReply();
    auto factory = make<XRServerDataFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    factory->assignDelegate(sink);
    replyToDelegate(state, text, factory, *sink, 4);
    // The reply sends three separate lists, while the view is expected to hold them in one: 200
    // owned, 50 purchasable and 50 other.
    if (sink->last["lieutenantsAssign:0"]["lieutenants"].count() != 300)
        state.SkipWithError("the roster did not give its 300 heroes");
}

void BM_CrateScreenToView(benchmark::State& state) {
    const std::string text = makeCrateReply();
    auto factory = make<XRServerDataFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    factory->assignDelegate(sink);
    replyToDelegate(state, text, factory, *sink, 4);
    const Value view = sink->last["XRCrateLayer:0"];
    size_t drops = 0;
    // The reply numbers its rarities "1" to "4", but the view files them by name. Summing over the
    // four names finds the 200 drops without depending on how they are spread.
    for (const char* rarity : {"epic", "rare", "uncommon", "common"}) drops += view[rarity]["drops"].count();
    if (drops != 200) state.SkipWithError("the crate did not give its 200 drops");
}

// The alliance's member list: 500 rows through the manage parser (hero
// records, level texts, pickers, and the sort by level, then name in the
// language's case-insensitive order); "ratio_to_std_sort" is its time over std::sort of
// the same 500 names by bytes.
Value makeMemberResults() {
    Value members = Value::dictionary();
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        members.setObjectForKey(
            Value("m" + n),
            Value::dictionary({{Value("player_name"), Value((i % 2 ? "member " : "Member ") + std::to_string((i * 7919) % 1000))},
                               {Value("player_level"), Value(1 + i % 40)},
                               {Value("player_id"), Value(5000 + i)},
                               {Value("symbol"), Value("s" + n)},
                               {Value("class"), Value(1 + i % 3)},
                               {Value("general_rarity"), Value("epic")},
                               {Value("general_stars"), Value(i % 5)},
                               {Value("rank_idx"), Value(i % 9)}}));
    }
    return Value::dictionary({{Value("XREmpireManagePopup"),
                               Value::dictionary({{Value("name"), Value("Wolves")}, {Value("members"), members}})}});
}

void BM_MemberListToView(benchmark::State& state) {
    const Value results = makeMemberResults();
    std::vector<std::string> names;
    // Repeats the name formula of makeMemberResults. Change both together, or the two sides no
    // longer sort the same names.
    for (int i = 0; i < 500; ++i) names.push_back((i % 2 ? "member " : "Member ") + std::to_string((i * 7919) % 1000));
    constexpr int kSortRounds = 2000;
    const double sortStart = threadCpuSeconds();
    for (int r = 0; r < kSortRounds; ++r) {
        // std::sort works in place, so a fresh copy gives each round the same unsorted input;
        // otherwise later rounds would sort a list already in order. The copying counts towards
        // the bare time.
        std::vector<std::string> copy = names;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    const double bare = (threadCpuSeconds() - sortStart) / kSortRounds;
    auto factory = make<XRServerDataFactory>();
    Value view;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        // Calls the parser directly on ready-made values, so decoding, JSON parsing and dispatch
        // are not part of this figure, unlike in the reply benchmarks.
        view = factory->getEmpireManagePopupDictionary(results);
        benchmark::DoNotOptimize(view);
    }
    // The clock is read once around the whole loop and divided by the iterations, which works
    // because the loop holds nothing but the parser's work. It gives the time of one list, to set
    // against one sort.
    const double ours = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["ratio_to_std_sort"] = bare > 0 ? ours / bare : 0;
    if (view["planks"].count() != 500) state.SkipWithError("the list did not give its 500 members");
}

// The news feed: 500 items (gifts with their heroes, invitations, wall
// notes) from the reply's bytes to the view the delegate gets.
std::string makeNewsReply() {
    std::string items;
    static const char* kTypes[] = {"gift", "guild_invite", "army_invite", "wall"};
    for (int i = 0; i < 500; ++i) {
        if (i) items += ',';
        // The four types take turns, giving 125 items of each. Times step back 611 s per item, so
        // the feed arrives newest first.
        items += R"({"id":)" + std::to_string(i) + R"(,"type":")" + kTypes[i % 4] + R"(","time":)" +
                 std::to_string(1704067200 - i * 611) + R"(,"msg":"News line )" + std::to_string(i) +
                 R"( from the front","icon":"icons/n)" + std::to_string(i % 12) + R"(.png","gen":"heroes/h)" +
                 std::to_string(i % 40) + R"(.png","rare":"epic","stars":)" + std::to_string(i % 5) +
                 R"(,"from_id":)" + std::to_string(9000 + i) + "}";
    }
    return R"({"action":"XRNewsLayer","results":{"XRNewsLayer":{"news":[)" + items +
           R"(],"sort_options":{"gift":"Gifts","army_invite":"Army","guild_invite":"Alliance","wall":"Wall"},)"
           R"("responses":{"accept":"Accept","ignore":"Ignore"},"notification_news":5,"notification_wall":2}}})";
}

void BM_NewsFeedToView(benchmark::State& state) {
    const std::string text = makeNewsReply();
    auto factory = make<XRServerDataFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    factory->assignDelegate(sink);
    replyToDelegate(state, text, factory, *sink, 4);
    // The count covers all four types together, so an item dropped for its type would make the
    // check fail.
    if (sink->last["XRNewsLayer:0"]["news"].count() != 500) state.SkipWithError("the feed did not give its 500 items");
}

}  // namespace

BENCHMARK(BM_SimdjsonBareParse);
// Benchmarks that go through replyToDelegate need UseManualTime, since their loops also hold the
// comparison parses. The bare parse and the member list have loops without such extra work and use
// the default timing.
BENCHMARK(BM_ReplyToDelegate)->UseManualTime();
BENCHMARK(BM_GameReplyToDelegate)->UseManualTime();
BENCHMARK(BM_AssignRosterToView)->UseManualTime();
BENCHMARK(BM_CrateScreenToView)->UseManualTime();
BENCHMARK(BM_MemberListToView);
BENCHMARK(BM_NewsFeedToView)->UseManualTime();
BENCHMARK_MAIN();
