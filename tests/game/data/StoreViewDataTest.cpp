// The store side: properties and shop pages, purchases and cash collection;
// achievements, scratch cards and promotions; the premium store, market,
// crates and crate rolls; the tech lab.

#include "ViewDataTestSupport.h"

using namespace datatest;

namespace {

// Each test feeds server JSON to the code that builds view data and compares what comes out with
// expected JSON. Three ways in are used: view() gives the data of one entry, answer() the whole
// dictionary with keys such as "item_purchase:0", and deliveries() the list of what was handed
// over, in order, for actions that produce more than one thing. Expected JSON names a record's
// class with "@record" and demands a missing field with "@absent". Failures that are reported
// rather than shown turn up in delegate->errors, which grows within a test, so checks on its size
// depend on their order.
class StoreViewDataTest : public ViewDataTest {};

// A fragment without outer braces, so that a test can join it with others into one object. Items 1
// and 3 share category 1200 and differ, apart from id and name, just in "power_short", which moves
// item 3 to the upgrades. Items 2 and 4 share 1500 and differ just in the build slot that item 4
// gets below.
constexpr const char* kSaleList = R"("player_sale_items":{"denominations":[1,10],"type":"weapons","dialogue":"Hello",
    "cash_rate_hourly":120,"cash_rate_hourly_bonus":"0.5","cash_time":30,"cash_rate_no_round":2.5,
    "cash_amount":250,"max_amount":1000,"item_list":[
        {"id":1,"item_category":1200,"type":1200,"name":"shop"},
        {"id":2,"item_category":1500,"type":1500,"name":"safe"},
        {"id":3,"item_category":1200,"type":1200,"name":"mall","power_short":"+5"},
        {"id":4,"item_category":1500,"type":1500,"name":"bunker"}]})";

// Slots "a" and "b" both belong to item 4 although one id is a number and the other text, so ids
// must match across the two kinds. Slot "c" has the id of item 1 but type 999 instead of 1200: it
// checks that a slot with the right id and the wrong type starts no progress.
constexpr const char* kSlots = R"("player_build_slots":{"slots":{
    "a":{"id":4,"type":1500,"build_time":60,"quantity_left":1,"time_remaining":30,"time":5},
    "b":{"id":"4","type":1500,"build_time":90,"time_remaining":10,"time":6},
    "c":{"id":1,"type":999,"time_remaining":1}}})";

}  // namespace

// ---- properties and shop ---------------------------------------------------------------------------

TEST_F(StoreViewDataTest, PropertiesGroupsAndHeader) {
    // The later slot of item 4 wins and, having no "quantity_left", takes away
    // the earlier slot's: no units to build, no build time.
    const Value got = view("XRPropertiesLayer", std::string("{") + kSaleList + "," + kSlots +
                                                    R"(,"property_under_construction":{"img":"c.png"}})");
    // The slot moves bunker out of the safehouses into the group in progress, while shop stays an
    // income property without progress. The build time is the quantity left times "build_time", so
    // the missing quantity makes it 0 and not 90. The header scale is 250 / 1000 = 0.25. The
    // overload scale and the hint are the defaults, since the input has neither "overload_scale"
    // nor "hint_text". The text "0.5" for the bonus is expected as "0", unlike the numeric 1.5 in
    // the table below.
    EXPECT_TRUE(viewMatches(got, R"({
        "inProgressProperties":[{"@record":"XRPropertyItem","name":"bunker","denominations":[1,10],
            "building_progress":{"@record":"XRProgressInfo","time_total_number":0.0}}],
        "safehouseProperties":[{"@record":"XRPropertyItem","name":"safe","building_progress":"@absent"}],
        "upgradeProperties":[{"@record":"XRPropertyItem","name":"mall"}],
        "incomeProperties":[{"@record":"XRPropertyItem","name":"shop","building_progress":"@absent"}],
        "header":{"income_txt":"120","bonus_income_txt":"0","info_txt":"Hello","cash_time":30,"cash_rate":2.5,
                  "collect":250,"max":1000,"progress_scale":0.25,"overload_scale":0.1},
        "constructionImage":"c.png",
        "agentHintText":"Buy new properties and upgrade them. Come back to collect revenues."})"));

    // The progress scale stops at 1: the second row would otherwise give 1500 / 1000 = 1.5. The
    // overload scale is 0.1 unless the server sends one, even when the reserve is exactly full. A
    // numeric bonus keeps its fraction as text, and a whole one is written without a decimal
    // point.
    struct Case {
        const char* name;
        const char* sale;
        double progress;
        Value overload;
        const char* bonus;
    } cases[] = {
        {"full", R"("cash_amount":1000,"max_amount":1000,"cash_rate_hourly_bonus":2)", 1.0, Value(0.1), "2"},
        {"over full", R"("cash_amount":1500,"max_amount":1000,"overload_scale":0.3,"cash_rate_hourly_bonus":1.5)", 1.0,
         Value(0.3), "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value header = view("XRPropertiesLayer", std::string(R"({"player_sale_items":{)") + c.sale +
                                                           R"(},"hint_text":"Hint","player_build_slots":{}})");
        EXPECT_EQ(header["header"]["progress_scale"], Value(c.progress));
        EXPECT_EQ(header["header"]["overload_scale"], c.overload);
        EXPECT_EQ(header["header"]["bonus_income_txt"], Value(c.bonus));
        EXPECT_EQ(header["agentHintText"], Value("Hint"));
        // Without "property_under_construction" the key is still there and holds empty text, so a
        // reader of the view gets a string in both cases.
        EXPECT_EQ(header["constructionImage"], Value(""));
    }
}

TEST_F(StoreViewDataTest, ShopPages) {
    // TYPE is a placeholder that withType() fills in. The numeric dialogue has to come out as the
    // text "7", and the name with an umlaut checks that upper case works beyond ASCII. The slots
    // lie directly under "player_build_slots" here, while kSlots wraps them in "slots"; both
    // shapes must be read.
    const std::string page = std::string(R"({"player_sale_items":{"type":"TYPE","dialogue":7,"denominations":[5],
        "item_list":[{"id":1,"item_category":500,"name":"pistol"},{"id":2,"item_category":500,"name":"ärger"}]},
        "player_build_slots":{"a":{"id":1,"type":500,"time_remaining":5,"build_time":5,"quantity_left":1}}})");
    // Works on a copy, so the page can be reused for the next row. The search is case-sensitive
    // and therefore passes over the "type" keys. The placeholder must stay in the page: if find()
    // came back with npos, replace() would throw.
    auto withType = [&](const char* type) {
        std::string json = page;
        json.replace(json.find("TYPE"), 4, type);
        return json;
    };
    // The tabs name their page themselves, while XRShopLayer has to pick it from the "type" of the
    // sale list. Both items keep category 500 in every row, so the record class is shown to follow
    // the page and not the item: weapons give XRWeaponItem, gear and tech share XRGearItem.
    struct Case {
        const char* identifier;
        const char* type;
        const char* key;
        const char* record;
    } cases[] = {
        {"shopWeaponsSubpageTab", "weapons", "weapons", "XRWeaponItem"},
        {"shopGearSubpageTab", "gear", "gear", "XRGearItem"},
        {"shopTechSubpageTab", "tech", "tech", "XRGearItem"},
        {"XRShopLayer", "weapons", "weapons", "XRWeaponItem"},
        {"XRShopLayer", "tech", "tech", "XRGearItem"},
        {"XRShopLayer", "gear", "gear", "XRGearItem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.type);
        // The one slot has id 1 and type 500, so the pistol gets a progress record and the second
        // item, equal in category but without a slot, must have none.
        const std::string expected = std::string(R"({"info_txt":"7",")") + c.key + R"(":[
            {"@record":")" + c.record + R"(","name":"PISTOL","denominations":[5],"building_progress":{"@record":"XRProgressInfo"}},
            {"@record":")" + c.record + R"(","name":"ÄRGER","building_progress":"@absent"}]})";
        EXPECT_TRUE(viewMatches(view(c.identifier, withType(c.type)), expected));
    }
    // An unknown page type gives the factory's own empty dictionary. The check is for the same
    // object, which a newly made empty dictionary would fail.
    EXPECT_TRUE(view("XRShopLayer", withType("boots")).sameReference(factory->emptyDictionary()));
}

TEST_F(StoreViewDataTest, PurchaseAndCashCollect) {
    // One answer makes two deliveries, and their order matters: the popup first, then the entry
    // with the new build items. The popup takes "image" and "item_name" under other names, while
    // the entry keeps the message as it came. The second slot has no "time_remaining" and still
    // becomes a build item.
    const auto bought = deliveries("item_purchase", R"({"action":"item_purchase","results":{
        "buy_success_message":{"msg":"Bought","image":"p.png","item_name":"Mall"},
        "player_build_slots":{"a":{"id":1,"type":1200,"time_remaining":5},"b":{"id":2,"type":1200}}}})");
    ASSERT_EQ(bought.size(), 2u);
    EXPECT_TRUE(viewMatches(bought[0], R"({"XRPropertyPurchasePopup":{"imageName":"p.png","propertyName":"Mall"}})"));
    EXPECT_TRUE(viewMatches(bought[1], R"({"item_purchase:0":{"message":{"msg":"Bought","image":"p.png","item_name":"Mall"},
        "build_items":[{"@record":"XRPropertyItem","item_id":1},{"@record":"XRPropertyItem","item_id":2}]}})"));

    // Without a success message the popup is dropped, and the entry has no "message" key. The
    // empty slot dictionary still gives "build_items" as an empty list.
    const auto silent = deliveries("item_purchase", R"({"action":"item_purchase","results":{"player_build_slots":{}}})");
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_TRUE(viewMatches(silent[0], R"({"item_purchase:0":{"build_items":[]}})"));

    // The three answers cover success with a message, success without one, and failure. On success
    // a missing "msg" leaves "message" out instead of giving empty text. On failure the server's
    // own "msg" and the "cash_time" are both ignored, and a fixed apology stands alone.
    EXPECT_TRUE(viewMatches(view("collect_cash_reserve", R"({"collect_cash_reserve":{"success":true,"msg":"Collected","cash_time":100}})"),
                            R"({"message":"Collected","cash_time":100})"));
    EXPECT_TRUE(viewMatches(view("collect_cash_reserve", R"({"collect_cash_reserve":{"success":true,"cash_time":100}})"),
                            R"({"cash_time":100})"));
    EXPECT_TRUE(viewMatches(view("collect_cash_reserve", R"({"collect_cash_reserve":{"success":false,"msg":"x","cash_time":100}})"),
                            R"({"message":"Oh oh! Something went wrong. Please try again later."})"));
}

// ---- achievements, scratchers, promotions ------------------------------------------------------------

TEST_F(StoreViewDataTest, PassThroughsAndCopies) {
    // The rows show several kinds of entry. Some pass the whole results on, such as
    // XRDailyPromoLayer; some take the dictionary stored under their own identifier, such as
    // claim_scratcher; others pick fields, so starter_goal_completed drops "x". Missing data is
    // not treated alike: scratch_again then gives an empty dictionary, but XRPromoPopup gives no
    // entry. XRSocialSharePopup without its picture and links also loses the tracking context and
    // keeps just the message.
    struct Case {
        const char* identifier;
        const char* results;
        const char* view;  // nullptr: no entry
    } cases[] = {
        {"XRScratcherLayer", R"({"cards":[1]})", R"({"cards":[1]})"},
        {"XRDailyPromoLayer", R"({"day":2})", R"({"day":2})"},
        {"scratch_again", R"({"scratch_again":{"prize":5}})", R"({"prize":5})"},
        {"scratch_again", R"({"other":1})", R"({})"},
        {"claim_scratcher", R"({"claim_scratcher":{"won":1}})", R"({"won":1})"},
        {"XRAchievementLayer", R"({"XRAchievementLayer":{"list":[]}})", R"({"list":[]})"},
        {"get_achievement_data", R"({"get_achievement_data":{"a":1}})", R"({"a":1})"},
        {"achievement_unlocked", R"({})", R"({})"},
        {"claim_achievement", R"({"claim_achievement":{"c":1}})", R"({"c":1})"},
        {"XRStarterAchievementLayer", R"({"XRStarterAchievementLayer":{"s":1}})", R"({"s":1})"},
        {"get_starter_achievement_data", R"({"get_starter_achievement_data":{"d":1}})", R"({"d":1})"},
        {"claim_starter_achievement", R"({"claim_starter_achievement":{"e":1}})", R"({"e":1})"},
        {"starter_goal_completed", R"({"name":"First steps","x":1})", R"({"name":"First steps"})"},
        {"use_energy_pack", R"({"energy":5})", R"({"energy":5})"},
        {"use_stamina_pack", R"({"stamina":5})", R"({"stamina":5})"},
        {"XRPromoPopup", R"({"XRPromoPopup":{"img":"p.png"}})", R"({"img":"p.png"})"},
        {"XRPromoPopup", R"({"other":1})", nullptr},
        {"XRStoryPopup", R"({"story":"s"})", R"({"story":"s"})"},
        {"change_open_recruitment", R"({"open":true})", R"({"open":true})"},
        {"XRFacebookAskFriendsPopup", R"({"friends":[1]})", R"({})"},
        {"XRFacebookSuccessPopup", R"({"ok":1})", R"({})"},
        {"check_fb_promo", R"({"check_fb_promo":{"facebookIds":["a","b"]}})", R"({"acceptedRequests":["a","b"]})"},
        {"check_fb_promo", R"({"check_fb_promo":{}})", R"({})"},
        {"XRSocialSharePopup", R"({"msg":"m","img":"i","tracking_context":"t","fb_share_link":"l","fb_share_pic_url":"u"})",
         R"({"msg":"m","img":"i","tracking_context":"t","fb_share_link":"l","fb_share_pic_url":"u"})"},
        {"XRSocialSharePopup", R"({"msg":"m","tracking_context":"t"})", R"({"msg":"m"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.results);
        // The identifier serves as the action and, with ":0" added, as the key of the entry in the
        // answer.
        const Value got = answer(c.identifier, std::string(R"({"action":")") + c.identifier + R"(","results":)" + c.results + "}");
        if (!c.view) {
            // Asks for the key itself, because an entry holding an empty dictionary would be a
            // different result.
            EXPECT_FALSE(got.hasKey(std::string(c.identifier) + ":0"));
            continue;
        }
        EXPECT_TRUE(viewMatches(got[std::string(c.identifier) + ":0"], c.view));
    }
    // None of the rows may report an error, including those with missing data. This has to be
    // checked before the failing goal below, which adds the one error counted there.
    EXPECT_TRUE(delegate->errors.empty());
    // A copy is the entry's own dictionary no longer.
    const Value results = parseJson(R"({"claim_scratcher":{"won":1}})");
    // Compares identity, not contents: the copy is equal to the original, so an ordinary
    // comparison could not tell whether changes to the view would reach the server data.
    EXPECT_FALSE(factory->getClaimScratcherDictionary(results).sameReference(results["claim_scratcher"]));

    // Without a name the goal is an error and not an empty view: the whole answer is absent and
    // one error is reported.
    EXPECT_TRUE(answer("starter_goal_completed", R"({"action":"starter_goal_completed","results":{}})").isAbsent());
    EXPECT_EQ(delegate->errors.size(), 1u);
}

TEST_F(StoreViewDataTest, ScratchOddsAndCratePopupChoice) {
    // Prizes are numbered from 1, and the count starts again in each group: "c" gets 3 as the
    // third of its group, and "d" gets 1 as the first of the next.
    const char* odds = R"({"XRScratchOddsPopup":{"title":"Odds","scratcher_groups":[
        {"name":"big","prizes":[{"p":"a"},{"p":"b"},{"p":"c"}]},{"name":"small","prizes":[{"p":"d"}]}]}})";
    EXPECT_TRUE(viewMatches(view("XRScratchOddsPopup", odds), R"({"title":"Odds","scratcher_groups":[
        {"name":"big","prizes":[{"p":"a","index":1},{"p":"b","index":2},{"p":"c","index":3}]},
        {"name":"small","prizes":[{"p":"d","index":1}]}]})"));
    // The result of the call is dropped on purpose, since the input is what matters here.
    // Comparing it with a fresh parse of the same text shows that the index numbers went onto
    // copies and not into the server's prizes.
    const Value results = parseJson(odds);
    factory->getScratchOddsPopup(results);
    EXPECT_EQ(results, parseJson(odds));
    EXPECT_TRUE(viewMatches(view("XRScratchOddsPopup", R"({"XRScratchOddsPopup":{"scratcher_groups":[]}})"), R"({})"));

    // The "rolls" column is raw JSON, so the quoted 1 reaches the factory as text. One roll, as
    // number or text, picks the single popup; the other values, null included, fall to the triple
    // one.
    struct Case {
        const char* rolls;
        const char* popup;
    } cases[] = {{"1", "XRCrateSinglePopup"}, {"\"1\"", "XRCrateSinglePopup"}, {"2", "XRCrateTriplePopup"},
                 {"3", "XRCrateTriplePopup"}, {"null", "XRCrateTriplePopup"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rolls);
        const Value envelope = parseJson(std::string(R"({"action":"chest_purchase","results":{"chest_roll_result":{"rolls":)") +
                                         c.rolls + "}}}");
        EXPECT_EQ(factory->translateActionWithData(Value("chest_purchase"), envelope), Value(c.popup));
    }
    // With no roll result at all the choice is the same as for a null count.
    EXPECT_EQ(factory->translateActionWithData(Value("chest_purchase"), parseJson(R"({"results":{}})")),
              Value("XRCrateTriplePopup"));
    // The roll popups take their data from the purchase entries: the chosen row gives no entry of its own.
    const Value rolled = answer("chest_purchase", R"({"action":"chest_purchase","results":{"chest_roll_result":{"rolls":1}},
        "results_common":[{"action":"chest_single_purchase","chest_roll_result":{"reward":{"id":1},"rolls":1},
                           "chest_single_purchase":{"favor":5,"info":"i","vouchers":0}}]})");
    // The single key proves two things: the popup chosen through the outer roll adds nothing, and
    // the entry under "results_common" is answered under its own action. Its data merges the roll
    // result with the purchase dictionary.
    EXPECT_TRUE(viewMatches(rolled, R"({"chest_single_purchase:0":{"reward":{"id":1},"rolls":1,"favor":5,"info":"i","vouchers":0}})"));
}

// ---- premium store -----------------------------------------------------------------------------------

TEST_F(StoreViewDataTest, MarketOffersAndStore) {
    // Two options are lieutenants, marked once with the number 1 and once with the text "1", and
    // two are assets, one without the mark and one with 0. The lieutenants stand first and last,
    // so the numbering of the assets cannot simply follow the list position.
    const std::string offers = R"("player_oracle_sale_items":{"owned_favor":55,"buy_options":[
        {"is_general":1,"name":"hal","favor":20,"buy_id":8,"power":"+1","itemId":43},
        {"name":"axe","item_type":"12","item_sub_type":"3","itemId":5,"limitedMax":null,"items_left":2},
        {"name":"bow","item_type":"7","itemId":6,"is_general":0},
        {"is_general":"1","name":"gus","favor":30,"buy_id":9,"power":"+5","itemId":44,"limitedMax":3,"items_left":null}]})";
    // These values check conversions: the cash offer comes as text, the dollar price as a number
    // that must be shown as text, and the bottom promotion is null and must not appear in the
    // view.
    const std::string market = R"("oracleMarket":{"scratcher_data":{"scratcher_img":"s.png","scratcher_one_text_img":"1.png",
        "scratcher_ten_text_img":"10.png"},"promo_top":{"img":"top.png"},"promo_bottom":null},
        "player_scaled_offers":{"cash":"20"},"favor_points_denominations":{"amounts":[{"title":"10 favor","dollar":0.99}]})";
    // There is one place for a lieutenant, and the later one holds it, so "gus" is expected and
    // "hal" is gone. The assets are numbered by themselves, as 1 and 2. For an asset "item_type"
    // becomes the category and "item_sub_type" the type: axe has category 12 and type 3, while bow
    // has no sub type and so no type. A null is kept in an asset but left out of the lieutenant
    // record.
    const char* buyOptions = R"({
        "offer_lieutenant":{"@record":"XRLieutenantItem","name":"GUS","is_general":true,"favor":30,"buy_id":9,
                            "power":"+5","item_id":44,"limited_max":3,"items_left":"@absent"},
        "offer_asset_1":{"name":"AXE","item_type":"3","item_category":"12","itemId":5,"limitedMax":null,"items_left":2,
                         "item_id":5},
        "offer_asset_2":{"name":"BOW","item_category":"7","itemId":6,"is_general":0,"item_id":6}})";
    // The buy ids do not run along with the offer numbers: offer_4 has id 5, offer_5 has 6 and
    // offer_6 has 4. A loop that numbers them in step would fail here. "head" is the favor the
    // player owns, 55, and the cash value "20" is set into the text of offer_3.
    const std::string marketView = std::string(R"({"offer_1":{"buy_id":"1"},"offer_2":{"buy_id":"2"},
        "offer_3":{"text":"A $20 OFFER","buy_id":"3"},"offer_4":{"buy_id":"5"},"offer_5":{"buy_id":"6"},
        "offer_6":{"buy_id":"4"},"scratchers":{
            "scratcher_1":{"buy_id":"33","scratcher_img":"s.png","scratcher_text_img":"1.png"},
            "scratcher_10":{"buy_id":"34","scratcher_img":"s.png","scratcher_text_img":"10.png"}},
        "buyOptions":)") + buyOptions + R"(,"head":55,"planks":[{"@record":"XRFavorPackItem","info":"10 favor","price":"0.99"}],
        "promo_top":{"img":"top.png"}})";

    // The same expectation is used again for the store screen, where the market must appear
    // unchanged under "oracleMarket".
    EXPECT_TRUE(viewMatches(view("oracleMarket", "{" + offers + "," + market + "}"), marketView));
    // The store screen carries the market, not the crate links beside it.
    EXPECT_TRUE(viewMatches(view("XROracleLayer", "{" + offers + "," + market +
                                                      R"(,"XROracleLayer":{"title":"Store"},"oracleCrateDynamic":{"list":[]}})"),
                            R"({"title":"Store","oracleMarket":)" + marketView + "}"));

    // Without scaled offers only the offers and the player's favor.
    EXPECT_TRUE(viewMatches(view("oracleMarket", "{" + offers + "}"),
                            std::string(R"({"buyOptions":)") + buyOptions + R"(,"head":55})"));
    // An empty option list still gives the "buyOptions" key. "head" stays out, because the sale
    // data has no "owned_favor".
    EXPECT_TRUE(viewMatches(view("oracleMarket", R"({"player_oracle_sale_items":{"buy_options":[]}})"), R"({"buyOptions":{}})"));
    // A scaled market without the player's favor ends before it.
    const Value noFavor = view("oracleMarket", R"({"player_scaled_offers":{"cash":5},"player_oracle_sale_items":{}})");
    // Checks single keys, because the scaled offers put other entries into this view that are not
    // the point here.
    EXPECT_TRUE(noFavor.hasKey("buyOptions"));
    EXPECT_FALSE(noFavor.hasKey("head"));
    EXPECT_FALSE(noFavor.hasKey("planks"));

    // The first crate has both pictures, and "img_notext" wins over "img". The second has just
    // "img", which then serves as the link picture, and its missing title becomes empty text.
    const char* links = R"({"oracleCrateDynamic":{"list":[{"id":1,"img":"a.png","img_notext":"an.png","title":"T"},
        {"id":2,"img":"b.png"}]}})";
    const char* linksView = R"({"crates":[{"id":1,"link_image":"an.png","title":"T"},{"id":2,"link_image":"b.png","title":""}]})";
    EXPECT_TRUE(viewMatches(view("oracleCrateDynamic", links), linksView));
    // With neither market data nor a layer title in the results, the store screen does carry the
    // crate links. This is the counterpart of the market case above, where they are left out.
    EXPECT_TRUE(viewMatches(view("XROracleLayer", links), std::string(R"({"oracleCrateDynamic":)") + linksView + "}"));
}

TEST_F(StoreViewDataTest, CrateScreenDrops) {
    // The keys "1" to "4" stand for epic, rare, uncommon and common in the view. Level "2" has a
    // drop chance but no "rarity_text", which is enough to make "rare" an empty dictionary. The
    // item of type 12345 is unknown and must vanish from the drops without disturbing the two
    // before it.
    const char* crate = R"({"XRCrateLayer":{"crate_id":3,"bg_imgs":["x.png"],"crate_vouchers":2,"title":"Box","chest_data":{
        "1":{"rarity_text":"Epic!","percent_drop":5,"items":[
            {"is_general":true,"item_type":200,"item_id":77,"image":"big.png","image_small":"small.png","hasItem":1,
             "power":"+9","name":"Zed"},
            {"item_type":500,"hasItem":0,"name":"Rifle","id":5},
            {"item_type":12345,"name":"Unknown"}]},
        "2":{"percent_drop":10,"items":[]},
        "3":{"rarity_text":"Uncommon","percent_drop":30,"items":[]},
        "4":{"rarity_text":"Common","percent_drop":55,"items":[{"item_type":700,"name":"Hat","hasItem":2}]}}}})";
    // Several fields change their names: "percent_drop" becomes "chance", "hasItem" becomes
    // "owned" and "crate_vouchers" becomes "vouchers". The rarity put on each drop is the key of
    // its group, "epic", and not the display text "Epic!". The class of a drop follows its item
    // type: 500 gives a weapon, 700 gear, and the lieutenant an XRInventoryItem whose name lands
    // in "info".
    EXPECT_TRUE(viewMatches(view("XRCrateLayer", crate), R"({
        "epic":{"rarity_text":"Epic!","chance":5,"drops":[
            {"@record":"XRInventoryItem","info":"Zed","image_filename":"big.png","image_small_filename":"small.png",
             "owned":1,"item_id":77,"rarity":"epic","power":"+9"},
            {"@record":"XRWeaponItem","name":"Rifle","owned":0,"item_type":500,"rarity":"epic"}]},
        "rare":{},
        "uncommon":{"rarity_text":"Uncommon","chance":30,"drops":[]},
        "common":{"rarity_text":"Common","chance":55,"drops":[{"@record":"XRGearItem","name":"Hat","owned":2,"rarity":"common"}]},
        "crate_id":3,"bg_imgs":["x.png"],"vouchers":2,"title":"Box"})"));
    // The rarity goes on copies.
    const Value results = parseJson(crate);
    factory->getCrateLayerDataDictionary(results);
    EXPECT_FALSE(results["XRCrateLayer"]["chest_data"]["1"]["items"][0].hasKey("rarity"));

    // A crate without its first rarity ends there.
    EXPECT_TRUE(viewMatches(view("XRCrateLayer", R"({"XRCrateLayer":{"crate_id":3,"chest_data":{}}})"),
                            R"({"epic":{},"rare":{},"uncommon":{},"common":{},"crate_id":3})"));
    // Asked for by its own name, the roll popup gives no entry either, even with results present.
    EXPECT_TRUE(answer("XRCrateSinglePopup", R"({"action":"XRCrateSinglePopup","results":{"a":1}})").count() == 0);
}

TEST_F(StoreViewDataTest, CrateRollsAndPurchases) {
    // Shared by the three roll purchases in the table and by the failing purchase further down, so
    // that the missing purchase entry is the one difference there.
    const char* roll = R"("chest_roll_result":{"reward":{"id":1},"rolls":1})";
    // The roll purchases merge the roll result with the dictionary named after the action, and
    // "title" appears just where the server sent it. A store purchase with "oracle_item_purchased"
    // also brings the new buy options. The property popup prefers "image" to "img" and shows empty
    // text for a missing name.
    struct Case {
        const char* identifier;
        std::string results;
        const char* view;
    } cases[] = {
        {"chest_single_purchase", std::string("{") + roll + R"(,"chest_single_purchase":{"favor":5,"info":"i","vouchers":0,"title":"T"}})",
         R"({"reward":{"id":1},"rolls":1,"favor":5,"info":"i","vouchers":0,"title":"T"})"},
        {"chest_single_voucher", std::string("{") + roll + R"(,"chest_single_voucher":{"favor":0,"info":"v","vouchers":1}})",
         R"({"reward":{"id":1},"rolls":1,"favor":0,"info":"v","vouchers":1})"},
        {"chest_triple_purchase", std::string("{") + roll + R"(,"chest_triple_purchase":{"favor":15,"info":"t","vouchers":2}})",
         R"({"reward":{"id":1},"rolls":1,"favor":15,"info":"t","vouchers":2})"},
        {"oracle_purchase", R"({"oracle_item_purchased":{"id":4},"player_oracle_sale_items":{"buy_options":[{"name":"x","item_type":1,"itemId":2}]}})",
         R"({"oracle_item_purchased":{"id":4},"buyOptions":{"offer_asset_1":{"name":"X","item_category":1,"itemId":2,"item_id":2}}})"},
        {"XRPropertyPurchasePopup", R"({"img":"i.png"})", R"({"imageName":"i.png","propertyName":""})"},
        {"XRPropertyPurchasePopup", R"({"image":"a.png","img":"i.png","item_name":"Mall"})",
         R"({"imageName":"a.png","propertyName":"Mall"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const Value got = answer(c.identifier, std::string(R"({"action":")") + c.identifier + R"(","results":)" + c.results + "}");
        // The entry is fetched by position below, so there must be exactly one. The assertion ends
        // the test before valueAt(0) could be used on an empty dictionary.
        ASSERT_EQ(got.count(), 1u);
        EXPECT_TRUE(viewMatches(got.asDictionary()->valueAt(0), c.view));
    }
    // Must hold before the failing purchase, because the checks after it expect exactly one error
    // and read it at index 0.
    EXPECT_TRUE(delegate->errors.empty());

    // A single purchase without its purchase entry is reported, not shown.
    const Value missing = answer("chest_single_purchase", std::string(R"({"action":"chest_single_purchase","results":{)") + roll + "}}");
    // The answer is an empty dictionary here and not absent, unlike the starter goal without a
    // name.
    EXPECT_EQ(missing, Value::dictionary());
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code(), 1004);
    EXPECT_EQ(delegate->errors[0].description(), "Missing data for crate");
    EXPECT_EQ(delegate->errors[0].reason(), "Single voucher was missing");

    // The rows fix the differences between the messages. The recharge and the name change get an
    // exclamation mark added, the others are shown as sent, and just the recharge names a sound.
    // The second row has two messages at once and shows that the money message goes before the
    // name change. Results without a known message still open the popup, with no data.
    struct Generic {
        const char* results;
        const char* view;
    } generic[] = {
        {R"({"oracle_recharge":{"msg":"Recharged"}})", R"({"message":"Recharged!","genericSound":"recharge","title":"Congratulations!"})"},
        {R"({"oracle_money":{"msg":"Cash"},"oracle_name_change":{"msg":"Name"}})", R"({"message":"Cash","title":"Congratulations!"})"},
        {R"({"oracle_name_change":{"msg":"Name"}})", R"({"message":"Name!","title":"Congratulations!"})"},
        {R"({"oracle_buy_allies":{"msg":"Allies"}})", R"({"message":"Allies","title":"Congratulations!"})"},
        {R"({"oracle_chat_tokens":{"msg":"Tokens"}})", R"({"message":"Tokens","title":"Congratulations!"})"},
        {R"({"other":1})", R"({})"},
    };
    for (const auto& g : generic) {
        SCOPED_TRACE(g.results);
        const Value got = answer("oracle_purchase", std::string(R"({"action":"oracle_purchase","results":)") + g.results + "}");
        // Without "oracle_item_purchased" the answer is keyed by the generic popup and not by the
        // purchase action, as it was in the table above.
        EXPECT_TRUE(viewMatches(got, std::string(R"({"XRGenericPopup:0":)") + g.view + "}"));
    }
}

// ---- tech lab -------------------------------------------------------------------------------------------

TEST_F(StoreViewDataTest, TechLab) {
    // Two rewards share id 7 but differ in category, so the slot of type 1300 must reach the visor
    // and not the jeep, again with its id given as text. The second slot has no quantity, to show
    // that progress exists without one.
    const Value lab = view("XRTechLabLayer", R"({"XRTechLabLayer":{"list":[
        {"id":1,"reward":{"id":7,"item_category":1300,"name":"visor"}},
        {"id":2,"reward":{"id":7,"item_category":1400,"name":"jeep"}},
        {"id":3,"reward":{"id":8,"item_category":1300,"name":"mask"}}]},
        "player_build_slots":{"slots":{
            "s":{"id":"7","type":1300,"build_time":60,"quantity_left":2,"time_remaining":30,"time":5},
            "t":{"id":8,"type":1300,"build_time":60,"time_remaining":30}}}})");
    // The total time is quantity times build time, 2 * 60 = 120. The mask has a progress record
    // because a slot matches it, but that record holds no quantity. "alchemy_id" is the id of the
    // list entry, 1, and not that of the reward, 7.
    EXPECT_TRUE(viewMatches(lab, R"({"techItems":[
        {"@record":"XRTechLabItem","name":"VISOR","alchemy_id":1,"building_progress":{"@record":"XRProgressInfo",
            "quantity":2,"time_total_number":120}},
        {"@record":"XRTechLabItem","name":"JEEP","building_progress":"@absent"},
        {"@record":"XRTechLabItem","name":"MASK","building_progress":{"@record":"XRProgressInfo","quantity":"@absent"}}],
        "sortAndFilter":{"sort":"Level","filter":"Lieutenant Items"}})"));
    // An empty lab still needs its list and the default sorting and filter, so that the screen
    // finds the same keys.
    EXPECT_TRUE(viewMatches(view("XRTechLabLayer", R"({"XRTechLabLayer":{"list":[]}})"),
                            R"({"techItems":[],"sortAndFilter":{"sort":"Level","filter":"Lieutenant Items"}})"));

    // Follows the pattern of a property purchase: the popup comes first and the build entry
    // second, but the popup is the generic one and takes its text and title from the success
    // message.
    const auto created = deliveries("tech_create_action", R"({"action":"tech_create_action","results":{
        "player_build_slots":{"a":{"id":1,"type":1200,"time_remaining":5}},"buy_success_message":{"msg":"Building!","title":"Lab"}}})");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_TRUE(viewMatches(created[0], R"({"XRGenericPopup":{"message":"Building!","title":"Lab"}})"));
    EXPECT_TRUE(viewMatches(created[1], R"({"tech_create_action:0":{"build_items":[{"@record":"XRPropertyItem","item_id":1}]}})"));
    // Without the success message just the build entry is delivered.
    EXPECT_EQ(deliveries("tech_create_action", R"({"action":"tech_create_action","results":{"player_build_slots":{}}})").size(), 1u);

    // The server's message is shown under a fixed title, since the answer brings none of its own.
    EXPECT_TRUE(viewMatches(answer("do_alchemy", R"({"action":"do_alchemy","results":{"msg":"Need 2 gears"}})"),
                            R"({"XRGenericPopup:0":{"message":"Need 2 gears","title":"MISSING INGREDIENTS"}})"));
}
