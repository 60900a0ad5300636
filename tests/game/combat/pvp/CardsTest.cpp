// The two sides' cards (forces laid out by type, counts, portraits, ranks)
// and the result card's texts and colours.

#include <gtest/gtest.h>

#include "game/combat/pvp/XRBattleLayer.h"
#include "tests/game/combat/pvp/PvpFixture.h"

using namespace pvptest;

namespace {

// The star value counts from zero: 0 is shown as one star and 2 as three. Fields in more replace
// the defaults, which lets a test null a picture or change the rarity.
Value hero(const std::string& name, int star, Fields more = {}) {
    return dictionaryOf(more, Value::dictionary({{"name", name}, {"stars", star}, {"image", "placeholder/disc_red.png"},
                                                 {"image_large", "placeholder/disc_blue.png"}, {"rarity", "rare"}}));
}
// Items are epic unless more says otherwise, and they hold no amount. The count stands beside the
// item in its entry, as in {item("Laser"), 3}.
Value item(const std::string& name, Fields more = {}) {
    return dictionaryOf(more, Value::dictionary({{"name", name}, {"image", "placeholder/disc_red.png"}, {"rarity", "epic"}}));
}

// Keeps the screen in a member because opponent() hands back only the card. The tests can then go
// on clicking and reading a card whose screen is still owned.
struct CardsTest : PvpTest {
    std::shared_ptr<XRBattleLayer> screen;

    std::shared_ptr<XRBattlePlayer> opponent(const Value& self, const Value& units, bool duel) {
        // The screen's entry as the server sends it: both sides under "battle_eq".
        Value foe = self.copy();
        // The units are set on a copy of self, so one self value can serve several calls with
        // different forces, as the duel test does.
        foe.setObjectForKey(Value("battle_units"), units);
        const Value entry = Value::dictionary({{"battle_eq", Value::dictionary({{"player", Value::dictionary({{"name", "me"}})},
                                                                                {"opponent", foe}})}});
        // The flag picks the screen class, and with it the card class: the callers cast the result
        // to XRDuelPlayer for a duel and to XRInvadePlayer otherwise.
        if (duel) screen = show<XRDuelLayer>(entry);
        else screen = show<XRInvadeLayer>(entry);
        // The opponent's side fills player_2. A screen that failed to show gives null, which the
        // callers catch with ASSERT_TRUE after their cast.
        return screen ? screen->battleInterface()->player_2() : nullptr;
    }
    static float yOf(const std::shared_ptr<KTMovieClip>& holder, const std::string& name) {
        auto node = holder->findChildByName(name);
        // A missing child yields 1, which no expected position equals since the lists run from 0
        // downwards. The check then fails with a number instead of dereferencing null.
        return node ? node->position().y : 1.f;
    }
};

TEST_F(CardsTest, AWarCardListsEachKindOfForceBelowTheLastWithCountsAndPortraits) {
    Value heroes = Value::array();
    // Twelve heroes are more than the nine portrait slots, so the list and the portraits can be
    // told apart. Only the second has a star value above 0, which gives both the singular and the
    // plural star text.
    for (int i = 0; i < 12; ++i) heroes.append(Value::array({hero("Ace " + std::to_string(i), i == 1 ? 2 : 0)}));
    // The kinds are given out of display order, and the entries come in different shapes: an item
    // alone, an item with its count, and a number before both. The kind 999 adds nothing to the
    // list, and neither does the entry without a picture.
    const Value units = Value::dictionary({
        {"1300", Value::array({Value::array({item("Vest")})})},  // no count: counts 1
        {"500", Value::array({Value::array({item("Laser"), 3}), Value::array({item("Rifle", {{"rarity", "legendary"}}), 2})})},
        {"2000", Value::array({Value::array({Value(1), item("Scope"), 1})})},
        {"200", heroes},
        {"999", Value::array({Value::array({item("Unknown"), 1})})},
        {"2100", Value::array({Value::array({Value::dictionary({{"name", "no picture"}}), 1})})},
    });
    auto card = std::dynamic_pointer_cast<XRInvadePlayer>(opponent(
        Value::dictionary({{"name", "foe"}, {"level", 12}, {"battle_rank_title", "captain"}, {"rank_idx", 4}, {"allies", 7},
                           {"health", 30}, {"max_health", 60}}),
        units, false));
    ASSERT_TRUE(card);
    auto list = card->list_holder();

    // Heroes from 0, tech 20 below their last line, weapons 20 below that, gear last.
    EXPECT_FLOAT_EQ(yOf(list, "title_HEROES"), 0.f);
    EXPECT_EQ(textAt(list, "title_HEROES|txt"), "HEROES x12");
    EXPECT_EQ(textAt(list, "entry_HEROES_0|txt"), "Ace 0 [1 Star]");
    EXPECT_EQ(textAt(list, "entry_HEROES_1|txt"), "Ace 1 [3 Stars]");
    // Entries start 14 below their title and follow every 11, so the twelfth is at -14 - 121 =
    // -135.
    EXPECT_FLOAT_EQ(yOf(list, "entry_HEROES_11"), -14.f - 11 * 11);
    // The next section starts one line of 11 and a gap of 20 below -135, at -166. This holder is
    // the tech section's picture, and its name carries its own position. The title follows 40
    // lower, at -206.
    EXPECT_FLOAT_EQ(yOf(list, "asset_holder_-166"), -166.f);
    EXPECT_FLOAT_EQ(yOf(list, "title_TECH"), -206.f);
    EXPECT_EQ(textAt(list, "title_TECH|txt"), "TECH x1");
    // The same sum again: the one tech entry is at -220, and 11 + 20 below that the weapons'
    // picture starts at -251.
    EXPECT_FLOAT_EQ(yOf(list, "asset_holder_-251"), -251.f);
    EXPECT_FLOAT_EQ(yOf(list, "title_WEAPON"), -291.f);
    // The title adds up the counts and not the entries: 3 lasers and 2 rifles make 5.
    EXPECT_EQ(textAt(list, "title_WEAPON|txt"), "WEAPON x5");
    EXPECT_EQ(textAt(list, "entry_WEAPON_0|txt"), "Laser (3)");
    EXPECT_FLOAT_EQ(yOf(list, "entry_WEAPON_0"), -305.f);
    EXPECT_FLOAT_EQ(yOf(list, "entry_WEAPON_1"), -316.f);
    EXPECT_EQ(colourAt(list, "entry_WEAPON_1|txt"), (sg::Color3B{241, 161, 57}));
    EXPECT_EQ(textAt(list, "title_GEAR|txt"), "GEAR x1");
    EXPECT_FALSE(list->findChildByName("title_BLASTER TECH")) << "an entry without a picture is left out";
    // Heroes give a title and 12 entries. Tech, weapons and gear each add a picture and a title to
    // their 1, 2 and 1 entries. The total of 23 leaves no room for the unknown kind or the entry
    // without a picture.
    EXPECT_EQ(list->childrenCount(), 13u + 3 + 4 + 3);

    auto portraits = at(card->icon_holder(), "lt_attach");
    ASSERT_TRUE(portraits);
    EXPECT_EQ(portraits->linkageName(), "lieutenant_display_9");
    // Every slot must be filled; the three heroes beyond the ninth appear in the list only.
    for (int k = 1; k <= 9; ++k) EXPECT_TRUE(hasPicture(at(portraits, "lt_" + std::to_string(k)))) << k;

    auto info = card->player_info();
    EXPECT_EQ(text(info->name_txt()), "FOE");
    EXPECT_EQ(textAt(info, "rank_txt_clip|txt"), "CAPTAIN[4]");
    EXPECT_EQ(textAt(info, "info_txt_clip|txt"), "LV 12");
    EXPECT_EQ(textAt(card, "allies_txt_clip|txt"), "7");
    EXPECT_EQ(textAt(card, "allies_txt_clip|allies_txt"), "AGENTS:");
    EXPECT_TRUE(provider->asked("battle_rank_2/rank_4.png"));
    // 30 of 60 health.
    EXPECT_FLOAT_EQ(info->health(), 0.5f);

    // The weapons' picture opens the asset popup with the whole list.
    delegate->calls.clear();
    click(at(list, "asset_holder_-251"));
    auto asked = sceneParams("XRAssetPopup");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["type"], Value("WEAPON"));
    EXPECT_EQ(asked[0]["index"], Value(0));
    ASSERT_EQ(asked[0]["items"].count(), 2u);
    EXPECT_EQ(asked[0]["items"][0]["name"], Value("Laser"));
    // The count that stood beside the item in its entry reaches the popup as a field of the item
    // itself.
    EXPECT_EQ(asked[0]["items"][0]["amount_added"], Value(3));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(CardsTest, ADuelCardOrdersItsSectionsWhetherKeyedByNumberOrText) {
    const Value self = Value::dictionary({{"name", "foe"}, {"battle_rank_title", "major"}, {"rank_idx", 5}, {"level", 3}});
    // Three shapes that must do no harm: a null large picture on the first hero, an absent entry
    // at the end of the heroes and, below, an empty entry among the weapons.
    const Value heroes = Value::array({Value::array({hero("Ace", 1, {{"image_large", Value::null()}})}),
                                       Value::array({hero("Bo", 0)}), Value()});
    const Value blaster = Value::array({Value::array({item("Zap")})});
    const Value weapons = Value::array({Value::array({item("Blade")}), Value::array()});
    const Value byText = Value::dictionary({{"500", weapons}, {"2100", blaster}, {"200", heroes}});
    // The same forces under integer keys. Both forms must give the same layout, since a lookup by
    // text alone would find nothing here.
    const Value byNumber = Value::dictionary({{Value(500), weapons}, {Value(2100), blaster}, {Value(200), heroes}});
    for (const Value& units : {byText, byNumber}) {
        auto card = std::dynamic_pointer_cast<XRDuelPlayer>(opponent(self, units, true));
        ASSERT_TRUE(card);
        auto rows = card->content_anchor();
        EXPECT_FLOAT_EQ(yOf(rows, "hero_0"), 0.f);
        EXPECT_FLOAT_EQ(yOf(rows, "hero_1"), -33.f);
        EXPECT_EQ(textAt(rows, "hero_1|hero_name_txt"), "Bo");
        // The blaster tech stands above the weapons although it was added after them and has the
        // higher code, so neither insertion order nor number decides the place.
        EXPECT_FLOAT_EQ(yOf(rows, "section_2100"), -71.f);
        EXPECT_EQ(textAt(rows, "section_2100|txt"), "BLASTER TECH");
        // Rows are numbered across the whole card: the heroes take 0 and 1, so the first item is
        // item_2. Each item lies 18 below its section title, -71 to -89 here and -172 to -190 for
        // the weapons.
        EXPECT_FLOAT_EQ(yOf(rows, "item_2"), -89.f);
        EXPECT_FLOAT_EQ(yOf(rows, "section_500"), -172.f);
        EXPECT_FLOAT_EQ(yOf(rows, "item_3"), -190.f);
        EXPECT_EQ(textAt(rows, "item_3|txt"), "Blade");
        // Two heroes, two section titles and two items. The absent hero and the empty weapon entry
        // leave no row behind.
        EXPECT_EQ(rows->childrenCount(), 6u);
        // The second hero does have a large picture, so this also shows that the portrait is not
        // taken from the next hero when the first has none.
        EXPECT_FALSE(hasPicture(card->icon_holder())) << "a null portrait keeps the laid-out one";
        EXPECT_EQ(textAt(card->player_info(), "rank_txt_clip|txt"), "MAJOR[5]");
        EXPECT_TRUE(provider->asked("battle_rank_2/rank_5.png"));
        // Ace's star value of 1 asks for the picture numbered 2, the same shift by one as in the
        // war card's text.
        EXPECT_TRUE(provider->asked("common_graphics/icon_star_2.png"));

        delegate->calls.clear();
        // The row is item_3 on the card, but the popup gets index 0, its place within the weapons.
        // The list sent along holds Blade alone, without the empty entry.
        click(at(rows, "item_3"));
        EXPECT_EQ(sceneParams("XRAssetPopup"),
                  std::vector<Value>{Value::dictionary({{"index", 0},
                                                        {"items", Value::array({item("Blade")})},
                                                        {"type", XRDuelPlayer::kAssetPopupType}})});
        // The screen is removed before the second key form is tried, so that pass reads a card
        // built from its own units.
        shell->removeChild(shell->central.get(), true);
        shell->central.reset();
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The info block on its own (as a plain card fills it: the dictionary as
// it is) shows the name, rank, level and rank picture, and its bar the
// health over its maximum.
TEST_F(CardsTest, ThePlayerInfoShowsItsBarAsHealthOverItsMaximum) {
    auto screen = show<XRInvadeLayer>(Value::dictionary());
    ASSERT_TRUE(screen);
    // Besides a plain quarter, the cases cover the edges: health above its maximum is held at a
    // full bar, and a maximum of 0 gives an empty bar instead of a division by zero.
    const struct {
        Value health, max;
        float shown;
    } cases[] = {{30, 120, 0.25f}, {90, 60, 1.f}, {0, 60, 0.f}, {30, 0, 0.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A new block for each case keeps the bar's position from carrying over from the case
        // before. The screen supplies the clip here and acts as the loader below.
        auto info = std::dynamic_pointer_cast<XRBattlePlayerInfo>(screen->getAssetForLinkName("player_info"));
        ASSERT_TRUE(info);
        info->configureWithDictionaryAndLoader(Value::dictionary({{"name", "Foe"}, {"rankName", "Major"}, {"level", 12},
                                                                  {"health", c.health}, {"max_health", c.max},
                                                                  {"rank", "battle_rank_2/rank_3.png"}}),
                                               screen);
        // Name, rank and level appear exactly as given. The upper case, the rank number in
        // brackets and the "LV" seen on the war card are therefore added before the dictionary
        // gets here.
        EXPECT_EQ(text(info->name_txt()), "Foe");
        EXPECT_EQ(textAt(info, "rank_txt_clip|txt"), "Major");
        EXPECT_EQ(textAt(info, "info_txt_clip|txt"), "12");
        EXPECT_TRUE(provider->asked("battle_rank_2/rank_3.png"));

        // The unmasked bar slides behind the cap to the share of health left.
        screen->addChild(info);
        // The bar is read only after a second on the clock, with the block attached to the screen,
        // so that its slide has ended.
        seconds(1);
        auto bar = info->progress_bar();
        const auto art = bar->getChildByName("bar");
        const float width = shell::boundsWidth(art.get());
        // Stops the test before a width of zero is used as the divisor below.
        ASSERT_GT(width, 0);
        // The distance from the art's left end to the cap is the share that is lost: at 30 of 120
        // the art has moved 0.75 of its width behind the cap and 0.25 still shows.
        EXPECT_NEAR((bar->getChildByName("cap")->position().x - art->position().x) / width, 1 - c.shown, 1e-4);
        // The highlight sits at the visible end of the bar, a quarter of the width along for the
        // same case.
        EXPECT_NEAR(bar->getChildByName("highlight")->position().x, c.shown * width, 1e-3);
        screen->removeChild(info.get(), true);
    }
}

// Brawler tech and tech have sections of their own on a duel card, between
// the blaster tech and the weapons, in that order.
TEST_F(CardsTest, ADuelCardShowsEachTechSectionInItsPlace) {
    const Value self = Value::dictionary({{"name", "foe"}, {"rankName", "major"}, {"rank", 5}, {"level", 3}});
    // The units are listed in an order different from the expected one, so a card that simply
    // followed the dictionary would fail.
    const Value units = Value::dictionary({{"500", Value::array({Value::array({item("Blade")})})},
                                           {"2000", Value::array({Value::array({item("Scope")})})},
                                           {"2200", Value::array({Value::array({item("Fist")})})},
                                           {"2100", Value::array({Value::array({item("Zap")})})}});
    auto card = std::dynamic_pointer_cast<XRDuelPlayer>(opponent(self, units, true));
    ASSERT_TRUE(card);
    auto rows = card->content_anchor();
    std::vector<std::pair<float, std::string>> sections;
    for (const char* code : {"2100", "2200", "2000", "500"}) {
        auto section = rows->findChildByName(std::string("section_") + code);
        ASSERT_TRUE(section) << code;
        // Positions run downwards into the negative, so the sign is turned to make the topmost
        // section the smallest. Sorting the pairs then orders the titles from top to bottom,
        // whatever order they were collected in.
        sections.emplace_back(-section->position().y, textAt(rows, std::string("section_") + code + "|txt"));
    }
    std::sort(sections.begin(), sections.end());
    std::vector<std::string> titles;
    for (const auto& [y, title] : sections) titles.push_back(title);
    EXPECT_EQ(titles, (std::vector<std::string>{"BLASTER TECH", "BRAWLER TECH", "TECH", "WEAPON"}));
}

TEST_F(CardsTest, TheResultCardShowsTheVerdictAndGainsInTheirColours) {
    // Legendary is the colour the war card gives a legendary item; a critical hit in the arena
    // borrows it for its verdict.
    constexpr sg::Color3B red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255}, legendary{241, 161, 57};
    struct Case {
        const char* name;
        Fields fields;
        const char* verdict;
        sg::Color3B verdictColour;
        const char* cash;
        sg::Color3B cashColour;
        const char* points;
    } cases[] = {
        {"win", {}, "GOOD SHOT!", white, "+$1,200", green, "+20 BATTLE POINTS"},
        {"defeat", {{"victory", 0}}, "DEFEAT!", red, "-$1,200", red, "20 BATTLE POINTS"},
        {"arena critical", {{"is_arena", 1}, {"isCritical", 1}}, "CRITICAL HIT!", legendary, "+$1,200", green, ""},
        {"arena plain", {{"is_arena", 1}, {"isCritical", 0}}, "GOOD SHOT!", white, "+$1,200", green, ""},
    };
    auto screen = show<XRInvadeLayer>(Value::dictionary());
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value r = dictionaryOf(c.fields, Value::dictionary({{"victory", 1}, {"cash_results", 1200}, {"xp_results", 35},
                                                            {"rank_results", 20}, {"health_results", 15},
                                                            {"damage_results", 40}, {"contribution", 6}}));
        // The two fights use different clips, so the card must be picked by the same flag that its
        // configuration reads. A missing is_arena counts as false.
        auto card = std::dynamic_pointer_cast<XRBattlePopupInterface>(
            screen->getAssetForLinkName(r["is_arena"].boolValue() ? "popup_arena" : "popup_battle"));
        ASSERT_TRUE(card);
        card->configureWithDictionaryAndLoader(r, screen);
        EXPECT_EQ(textAt(card, "goodshot|txt"), c.verdict);
        EXPECT_EQ(colourAt(card, "goodshot|txt"), c.verdictColour);
        EXPECT_EQ(textAt(card, "cash_results|txt"), c.cash);
        EXPECT_EQ(colourAt(card, "cash_results|txt"), c.cashColour);
        EXPECT_EQ(textAt(card, "xp_results|txt"), "+35 XP");
        // Health is shown as a loss in red after a win as well, so its sign and colour do not
        // follow the verdict.
        EXPECT_EQ(textAt(card, "health_results|txt"), "-15 HP");
        EXPECT_EQ(colourAt(card, "health_results|txt"), red);
        EXPECT_EQ(textAt(card, "damage_results|txt"), "40 DAMAGE");
        EXPECT_EQ(textAt(card, "rank_results|txt"), c.points);
        // The contribution is looked for on the arena card only.
        if (r["is_arena"].boolValue()) EXPECT_EQ(textAt(card, "bullet_casings_points_results|txt"), "+6");
    }
    const struct {
        int points;
        // Zero counts as a gain, with a plus and the gain colour. A negative number brings its own
        // minus, so no sign is added.
        const char* shown;
    } arenaPoints[] = {{-3, "<color:#E91E08>-3</color>"}, {0, "<color:#88ED23>+0</color>"}, {12, "<color:#88ED23>+12</color>"}};
    for (const auto& p : arenaPoints) {
        auto card = std::dynamic_pointer_cast<XRBattlePopupInterface>(screen->getAssetForLinkName("popup_arena"));
        // Only the flag and the points are given, so the card must also cope with a result that
        // lacks the verdict and the other amounts.
        card->configureWithDictionaryAndLoader(Value::dictionary({{"is_arena", 1}, {"rank_results", p.points}}), screen);
        EXPECT_EQ(textAt(card, "battle_points_results|battle_points_value|txt"), p.shown);
        // The shadow gets the same marked-up text as the value above it, so the two have to be set
        // together.
        EXPECT_EQ(textAt(card, "battle_points_results|battle_points_value|txt_shadow"), p.shown);
        EXPECT_EQ(textAt(card, "battle_points_results|battle_points_msg|txt"), "");
    }
}

}  // namespace
