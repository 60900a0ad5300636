// The hero upgrade screen's tabs, level, class and powers pages, and the
// power screen, driven through their replies.
#include <gmock/gmock.h>

#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRHeroUpgradeLayer.h"
#include "game/heroes/XRLieutenantGrowthPopups.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Drives the hero upgrade screen and the power screen by handing them replies and reading back the
// clips, texts and requests that result. A test opens a screen, checks what it asked for, delivers
// a reply wrapped under the request's name, then clicks and looks at the next request. The helpers
// build those replies around one hero, so the numbers in a test trace back to the values set here.
// The recorded delegate calls pile up during a test, which is why they are cleared before a step
// whose calls are counted.
struct Upgrade : herotest::HeroFixture {
    static constexpr int kHero = 42;

    std::shared_ptr<XRHeroUpgradeLayer> open(const Value& params) {
        auto screen = showView<XRHeroUpgradeLayer>(params);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is
        // reported here and the null pointer still goes back to the test.
        EXPECT_TRUE(screen);
        return screen;
    }
    static Value params(const char* tab) { return Value::dictionary({{"lieutenant_id", kHero}, {"tab", tab}}); }

    // Attack 100 and defense 80 are the base for the gains on the level page, where the next stats
    // 112 and 88 show as +12 and +8.
    static Value ace(int level, int levelMax, std::vector<std::string> classes = {"1", "2"}) {
        return hero(kHero, std::move(classes), 100, 80, Value(1),
                    Value::dictionary({{"name", "Ace"}, {"level", level}, {"levelMax", levelMax},
                                       {"powerText", "Hits hard"}}));
    }
    // The price is fixed at 40 Zerite and 5000 cash, so a caller gets a locked or an open plank
    // through the two amounts held. The next stats are totals, not gains.
    static Value levelView(int level, int levelMax, int zerite, int cash) {
        return Value::dictionary({{"hero_level_up",
                                   Value::dictionary({{"lieutenantInfo", ace(level, levelMax)},
                                                      {"stats_next", Value::dictionary({{"attack", 112}, {"defense", 88},
                                                                                        {"zerite_needed", 40}, {"cash_needed", 5000}})},
                                                      {"zeritecount", zerite},
                                                      {"cash", cash}})}});
    }
    // count is what the player holds and cost what the rank needs, so (2, 5) reads as 2/5 on the
    // page.
    static Value requirement(int count, int cost) {
        return Value::dictionary({{"count", count}, {"cost", cost},
                                  {"item", Value::dictionary({{"name", "Gear"}, {"image", "placeholder/panel.png"}})}});
    }
    // Here the stats of the next rank are gains and are shown as they stand, +6 and +4, unlike the
    // totals in the level reply. An absent rankMax leaves class_rank_max out of the reply, and the
    // class page then shows 9 as the maximum.
    static Value classView(std::vector<Value> requirements, int cash, const Value& rankMax = Value()) {
        Value payload = Value::dictionary({{"class_levelup_requirements", Value::array(std::move(requirements))},
                                           {"cash", cash},
                                           {"cash_requirement", 1000},
                                           {"next_class_rank_stats", Value::dictionary({{"attack", 6}, {"defense", 4}})},
                                           {"lieutenantInfo", ace(5, 10)},
                                           {"class_rank", 3}});
        if (!rankMax.isAbsent()) payload.setObjectForKey(Value("class_rank_max"), rankMax);
        return Value::dictionary({{"hero_class_rank_up", payload}});
    }
    // A power: its current level (absent: not learned) and next (absent: fully upgraded).
    static Value power(int id, const char* cls, const char* type, const char* name, int level, bool hasNext,
                       const Value& nextExtra = Value::dictionary()) {
        // Levels in the data start at 0 and the screens show them one higher, so level 2 reads LVL
        // 3. The long description carries the raw level, which lets a test tell the current entry
        // from the next one.
        const auto info = [&](int lvl) {
            return Value::dictionary({{"class", cls}, {"type", type}, {"skill_id", id}, {"name", name}, {"level", lvl},
                                      {"desc", std::string(name) + " desc"}, {"img", "placeholder/disc_blue.png"},
                                      {"long_desc", std::string(name) + " at " + std::to_string(lvl)}});
        };
        Value entry = Value::dictionary();
        // Level -1 leaves out the current entry, and the next entry then has level 0.
        if (level >= 0) entry.setObjectForKey(Value("current"), info(level));
        if (hasNext) {
            Value next = info(level + 1);
            next.setObjectForKey(Value("cc_cost"), 50);
            // Requirements and credit prices belong to the level being bought, so the extra keys
            // go on the next entry and not on the current one.
            if (auto extra = nextExtra.asDictionary())
                for (size_t i = 0; i < extra->count(); ++i) next.setObjectForKey(extra->keyAt(i), extra->valueAt(i));
            entry.setObjectForKey(Value("next"), next);
        }
        return entry;
    }
    // The default of 40 coins is below the 50 that a next level costs, so an unlearned power shows
    // its price in red. reward_pts is handed to the power screen as favorPoints.
    static Value powersView(std::vector<Value> skills, int coins = 40, int rank = 3) {
        return Value::dictionary({{"get_hero_class_powers",
                                   Value::dictionary({{"lieutenantInfo", ace(5, 10)}, {"class_rank", rank},
                                                      {"coins", coins}, {"reward_pts", 7},
                                                      {"skills", Value::array(std::move(skills))}})}});
    }
    // Names in the path are joined with "|"; a child that is not a movie clip comes back as null.
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTLayerBase>& screen, std::string_view path) {
        return std::dynamic_pointer_cast<KTMovieClip>(screen->mV()->getChildByNameSequence(path));
    }
    static sg::Color3B colorAt(const std::shared_ptr<KTLayerBase>& screen, std::string_view path) {
        auto label = std::dynamic_pointer_cast<KTLabel>(screen->mV()->getChildByNameSequence(path));
        // No test here expects the colour 1, 2, 3, so a missing label fails the comparison.
        return label ? label->textColor() : sg::Color3B{1, 2, 3};
    }
    // Reads false for a null clip and for an unset hook, as well as for a clip without a listener.
    bool hasClickListener(const std::shared_ptr<KTMovieClip>& clip) const {
        return clip && KTMovieClip::hooks().hasClickListener && KTMovieClip::hooks().hasClickListener(*clip);
    }
    // Where the root's timeline stands: the label whose span holds the frame.
    std::string rootLabel(const std::shared_ptr<KTLayerBase>& screen) const {
        const int frame = screen->mV()->currentFrame();
        std::string found;
        // The last label that starts at or before the current frame wins, so the list has to stay
        // in timeline order. A frame before all of them gives an empty string.
        for (const char* label : {"open", "switch", "open_switch"})
            if (frame >= screen->mV()->getFrameIndexFromLabel(label)) found = label;
        return found;
    }
};

}  // namespace

TEST_F(Upgrade, TabsAskForTheirDataPlayTheirFramesAndComeBack) {
    auto screen = open(params("level"));
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("HERO UPGRADE"));
    // The first entry is spelled as a std::pair to fix the element type, which could not be
    // deduced from bare braces alone.
    for (const auto& [button, caption] : {std::pair{"tab_1_btn", "LEVEL"}, {"tab_2_btn", "CLASS"}, {"tab_3_btn", "POWERS"}}) {
        EXPECT_EQ(textAt(screen->mV(), std::string(button) + "|btn|txt"), caption);
        EXPECT_EQ(textAt(screen->mV(), std::string(button) + "_on|btn|txt"), caption);
    }
    const Value menus = screen->secondaryMenus();
    ASSERT_EQ(menus.count(), 1u);
    auto back = std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject());
    EXPECT_EQ(textAt(back, "back_btn|btn|txt"), "BACK");
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"hero_level_up"});
    // level_up 0 asks for the data; the upgrade buttons send 1 to buy.
    EXPECT_EQ(lastRequestParams("hero_level_up"), Value::dictionary({{"lieutenant_id", kHero}, {"level_up", 0}}));
    // The chosen tab hides its plain button and shows the "_on" clip in its place.
    EXPECT_FALSE(screen->mV()->getChildByName("tab_1_btn")->isVisible());
    EXPECT_TRUE(screen->mV()->getChildByName("tab_1_btn_on")->isVisible());

    // The first tab opens when its data is shown.
    deliverView("hero_level_up", levelView(5, 10, 30, 9000));
    EXPECT_EQ(rootLabel(screen), "open");

    // A change of tab plays "switch" at once and "open_switch" with the data.
    delegate->calls.clear();
    click(screen->mV()->getChildByName("tab_2_btn"));
    EXPECT_EQ(rootLabel(screen), "switch");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_EQ(lastRequestParams("hero_class_rank_up"), Value::dictionary({{"lieutenant_id", kHero}, {"level_up", 0}}));
    deliverView("hero_class_rank_up", classView({requirement(5, 5)}, 5000));
    EXPECT_EQ(rootLabel(screen), "open_switch");
    // The parameters for coming back name the tab now shown, not the level tab that the screen was
    // opened with.
    EXPECT_EQ(screen->layerGetBackParams(), Value::dictionary({{"lieutenant_id", kHero}, {"tab", "class"}}));

    // LEVEL twice: two requests, one switch.
    delegate->calls.clear();
    click(screen->mV()->getChildByName("tab_1_btn"));
    screen->setLevel();
    // The second request is neither dropped nor merged with the first. No reply is delivered in
    // between, so the root still stands in "switch" afterwards.
    EXPECT_EQ(delegate->sceneRequests(), (std::vector<std::string>{"hero_level_up", "hero_level_up"}));
    EXPECT_EQ(delegate->callsNamed("baseLayerPlayGenericClick:").size(), 2u);
    EXPECT_EQ(rootLabel(screen), "switch");

    // Back goes through the shell.
    delegate->calls.clear();
    EXPECT_TRUE(hasClickListener(back));
    // The handler is called directly, after the check that a listener is set, so this step covers
    // the way to the shell and not the click itself.
    screen->subNavBackClicked();
    EXPECT_TRUE(delegate->called("baseLayerBack:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Upgrade, OpeningChoosesThePowersTabUnlessLevelOrClassIsNamed) {
    const struct {
        Value tab;
        const char* request;
    } cases[] = {{Value(), "get_hero_class_powers"}, {Value("bogus"), "get_hero_class_powers"},
                 {Value("class"), "hero_class_rank_up"}};
    for (const auto& c : cases) {
        delegate->calls.clear();
        Value p = Value::dictionary({{"lieutenant_id", kHero}});
        // An absent tab leaves the key out altogether, which is a different input from the unknown
        // name "bogus".
        if (!c.tab.isAbsent()) p.setObjectForKey(Value("tab"), c.tab);
        open(p);
        EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{c.request}) << c.tab.description();
        // The powers request carries the hero's id alone, without the level_up key that the level
        // and class requests send.
        if (std::string(c.request) == "get_hero_class_powers")
            EXPECT_EQ(lastRequestParams(c.request), Value::dictionary({{"lieutenant_id", kHero}}));
    }

    // Data handed in draws at once, without a request.
    delegate->calls.clear();
    Value p = params("powers");
    // tabData takes a whole reply, still wrapped under its request name, which is also the form
    // the power screen hands back.
    p.setObjectForKey(Value("tabData"), powersView({power(1, "0", "Skill", "Blast", 1, true)}));
    auto screen = open(p);
    EXPECT_TRUE(delegate->sceneRequests().empty());
    EXPECT_EQ(textAt(screen->mV(), "menu|powersPage|content_holder|active_0|content|power_0|title_txt"), "Blast");
    EXPECT_EQ(rootLabel(screen), "open");
}

TEST_F(Upgrade, TheLevelTabOffersTheLevelWhenZeriteAndCashSuffice) {
    auto screen = open(params("level"));
    const char* row = "menu|levelPage|content_holder|level_up_plank";
    // 30 Zerite is below the 40 needed, so the plank is locked although 9000 cash covers the price
    // of 5000.
    deliverView("hero_level_up", levelView(5, 10, 30, 9000));
    auto plank = at(screen, row);
    ASSERT_TRUE(plank);
    EXPECT_EQ(plank->linkageName(), "plank_upgrade_locked");
    EXPECT_EQ(textAt(plank, "title_txt"), "HERO LEVEL 5");
    EXPECT_EQ(textAt(plank, "info_txt"), "<color:#FFFFFF>HERO LEVEL 6:</color> +12 ATK, +8 DEF");
    EXPECT_EQ(textAt(plank, "cost_txt"), "5000");
    EXPECT_EQ(textAt(plank, "cost_2_txt"), "40");
    EXPECT_EQ(textAt(screen->mV(), "menu|levelPage|value_txt"), "30");
    EXPECT_EQ(textAt(screen->mV(), "menu|levelPage|atk_txt"), "100");
    EXPECT_EQ(lastScrollHeight(), 309);
    EXPECT_FALSE(hasClickListener(at(screen, std::string(row) + "|upgrade_btn")));

    // Enough Zerite, too little cash: still locked.
    deliverView("hero_level_up", levelView(5, 10, 40, 4999));
    EXPECT_EQ(at(screen, row)->linkageName(), "plank_upgrade_locked");

    // Holding exactly the price is enough, 40 of 40 and 5000 of 5000, while one cash less was
    // still locked just above.
    deliverView("hero_level_up", levelView(5, 10, 40, 5000));
    // The reply put a plank of another linkage under the same name, so the clip has to be looked
    // up again; the earlier pointer would still show the old plank.
    plank = at(screen, row);
    EXPECT_EQ(plank->linkageName(), "plank_upgrade");
    EXPECT_EQ(textAt(plank, "upgrade_btn|btn|txt"), "LEVEL UP");
    delegate->calls.clear();
    click(plank->getChildByName("upgrade_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"hero_rank_up"});
    EXPECT_EQ(lastRequestParams("hero_level_up"), Value::dictionary({{"lieutenant_id", kHero}, {"level_up", 1}}));

    // Level 10 of 10 puts a message in the plank's place even though Zerite and cash would
    // suffice, and the page gets 80 shorter, from 309 to 229.
    deliverView("hero_level_up", levelView(10, 10, 40, 5000));
    EXPECT_EQ(at(screen, row)->linkageName(), "plank_message");
    EXPECT_EQ(textAt(screen->mV(), std::string(row) + "|txt"), "MAX HERO LEVEL REACHED!");
    EXPECT_EQ(lastScrollHeight(), 229);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Upgrade, TheClassTabLaysOutItsRequirementsAndTheRankUpRow) {
    auto screen = open(params("class"));
    const std::string holder = "menu|classPage|content_holder";
    // Items fill three columns 106 apart, and their rows go down in steps of 68 into negative y.
    // The rank-up row sits at -68 times the number of item rows, and the height is 309 plus 68 per
    // item row. Four items need two rows, which gives -136 and 309 + 136 = 445.
    const struct {
        size_t requirements;
        std::vector<sg::Point> items;
        float rowY, height;
    } layouts[] = {
        {1, {{1, 0}}, -68, 377},
        {3, {{1, 0}, {107, 0}, {213, 0}}, -68, 377},
        {4, {{1, 0}, {107, 0}, {213, 0}, {1, -68}}, -136, 445},
        {5, {{1, 0}, {107, 0}, {213, 0}, {1, -68}, {107, -68}}, -136, 445},
    };
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.requirements);
        // All layouts go to the same screen, so a reply also has to replace the items of the one
        // before. The checks after the loop read the last layout: five requirements met, and 5000
        // cash for a price of 1000.
        deliverView("hero_class_rank_up", classView(std::vector<Value>(c.requirements, requirement(5, 5)), 5000));
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(at(screen, holder + "|item_" + std::to_string(i))->position(), c.items[i]) << i;
        EXPECT_EQ(at(screen, holder + "|rank_up_plank")->position(), (sg::Point{0, c.rowY}));
        EXPECT_EQ(lastScrollHeight(), c.height);
    }
    auto row = at(screen, holder + "|rank_up_plank");
    EXPECT_EQ(row->linkageName(), "plank_level_up");
    EXPECT_EQ(textAt(row, "require_txt"), "READY!");
    EXPECT_EQ(textAt(row, "title_txt"), "CLASS RANK");
    EXPECT_EQ(textAt(row, "info_txt"), "<color:#FFFFFF>CLASS RANK 4:</color> +6 ATK, +4 DEF");
    EXPECT_EQ(textAt(row, "upgrade_btn|btn|txt"), "RANK UP");
    EXPECT_EQ(textAt(screen->mV(), holder + "|item_0|cost_txt"), "5/5");
    EXPECT_EQ(textAt(screen->mV(), "menu|classPage|rank_txt"), "CLASS RANK 3/9");
    EXPECT_EQ(textAt(screen->mV(), "menu|classPage|bonus_txt"), "Hits hard");
    delegate->calls.clear();
    click(row->getChildByName("upgrade_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"hero_rank_up"});
    EXPECT_EQ(lastRequestParams("hero_class_rank_up"), Value::dictionary({{"lieutenant_id", kHero}, {"level_up", 1}}));

    // A missing item, then short cash (its cost in red).
    deliverView("hero_class_rank_up", classView({requirement(2, 5)}, 5000));
    // The amount held is the part that turns red, 2 of the 5 needed. Cash is sufficient here, so
    // the missing item alone locks the row.
    row = at(screen, holder + "|rank_up_plank");
    EXPECT_EQ(row->linkageName(), "plank_level_up_locked");
    EXPECT_EQ(textAt(screen->mV(), holder + "|item_0|cost_txt"), "<color:#FF0000>2</color>/5");
    EXPECT_EQ(textAt(row, "require_txt"), "MISSING ITEMS");
    EXPECT_FALSE(hasClickListener(at(screen, holder + "|rank_up_plank|upgrade_btn")));
    // 999 is one below the price of 1000. The items are complete, so the text names cash as what
    // is missing.
    deliverView("hero_class_rank_up", classView({requirement(5, 5)}, 999));
    EXPECT_EQ(textAt(screen->mV(), holder + "|rank_up_plank|require_txt"), "NEED CASH!");
    EXPECT_EQ(colorAt(screen, holder + "|rank_up_plank|cost_txt"), (sg::Color3B{255, 0, 0}));

    // A maximum equal to the current rank, 3, swaps the rank-up row for a message although items
    // and cash would allow a purchase.
    deliverView("hero_class_rank_up", classView({requirement(5, 5)}, 5000, Value(3)));
    EXPECT_EQ(textAt(screen->mV(), holder + "|rank_up_plank|txt"), "MAX CLASS RANK REACHED!");
    EXPECT_EQ(lastScrollHeight(), 229);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Upgrade, ThePowersTabBuildsASectionPerClassAndType) {
    auto screen = open(params("powers"));
    // The seven powers cover learned, unlearned, finished and blocked entries. Blast has id 77 but
    // stands fifth in the list, so a lookup by id and one by position give different results.
    deliverView("get_hero_class_powers",
            powersView({power(1, "0", "Skill", "Rally", 2, true), power(2, "0", "Skill", "Guard", 4, false),
                        power(3, "0", "Passive", "Grit", -1, true),
                        power(4, "1", "Skill", "Snipe", -1, true, Value::dictionary({{"required_level", 4}})),
                        power(77, "1", "Skill", "Blast", 1, true),
                        power(5, "1", "Passive", "Focus", 0, true,
                              Value::dictionary({{"required_skill", Value::dictionary({{"77", 2}})}})),
                        power(6, "2", "Skill", "Smash", 0, true)}));
    const std::string holderPath = "menu|powersPage|content_holder";
    auto holder = std::dynamic_pointer_cast<KTExpandableListHolder>(at(screen, holderPath));
    ASSERT_TRUE(holder);
    std::vector<std::string> sections;
    for (const auto& item : holder->items()) sections.push_back(item->getName());
    // Active comes before passive within a class. Class 2 has no passive section because the reply
    // lists no such power.
    EXPECT_EQ(sections, (std::vector<std::string>{"active_0", "passive_0", "active_1", "passive_1", "active_2"}));
    // Sections of class 0 are titled with the hero's name in capitals, while the active one of
    // class 1 takes the name of the class.
    EXPECT_EQ(textAt(screen->mV(), holderPath + "|active_0|top|title_txt"), "ACTIVE ACE SKILLS");
    EXPECT_EQ(textAt(screen->mV(), holderPath + "|passive_0|top|title_txt"), "PASSIVE ACE SKILLS");
    EXPECT_EQ(textAt(screen->mV(), holderPath + "|active_1|top|title_txt"), XRDefines::getNameForClass(Value("1")));
    EXPECT_EQ(textAt(screen->mV(), "menu|powersPage|rank_txt"), "CLASS RANK 3/10");
    // A section's content is 15 high plus 68 per power, so the two powers of this section make
    // 151.
    EXPECT_EQ(holder->items()[0]->contentHeight, 15 + 68 * 2);
    EXPECT_EQ(holder->scrollHeightOffset(), 45 - holder->position().y);

    const std::string section = holderPath + "|active_0|content|";
    auto rally = at(screen, section + "power_0");
    EXPECT_EQ(rally->position(), (sg::Point{8, 0}));
    EXPECT_FLOAT_EQ(rally->scaleX(), 0.95f);
    EXPECT_EQ(textAt(rally, "lvl_txt"), "LVL 3");
    // Rally is already learned, so its row invites a tap although 40 coins are below its cost of
    // 50; the price itself appears on an unlearned row such as Grit.
    EXPECT_EQ(textAt(rally, "cost_lbl_txt"), "Tap to Upgrade");
    EXPECT_FALSE(rally->getChildByName("requirement_holder")->isVisible());
    auto guard = at(screen, section + "power_1");
    EXPECT_EQ(guard->position(), (sg::Point{8, -68}));
    EXPECT_EQ(textAt(guard, "cost_lbl_txt"), "Fully Upgraded!");
    EXPECT_EQ(colorAt(screen, section + "power_1|cost_lbl_txt"), (sg::Color3B{0, 248, 3}));

    // Row names count through the whole skills list of the reply, not through the section: Grit is
    // alone in its section but is still power_2.
    auto grit = at(screen, holderPath + "|passive_0|content|power_2");
    // Without a current entry the row has no level text, shows its price in place of the tap hint
    // and greys out the icon holder. The price is red because 40 coins do not cover 50.
    EXPECT_EQ(textAt(grit, "lvl_txt"), "");
    EXPECT_EQ(textAt(grit, "cost_lbl_txt"), "Cost:");
    EXPECT_EQ(textAt(grit, "cost_txt"), "50");
    EXPECT_EQ(colorAt(screen, holderPath + "|passive_0|content|power_2|cost_txt"), (sg::Color3B{255, 0, 0}));
    EXPECT_TRUE(at(screen, holderPath + "|passive_0|content|power_2|holder")->grayscale());
    // Snipe asks for rank 4 and the reply gives rank 3, so the requirement is shown.
    EXPECT_EQ(textAt(screen->mV(), holderPath + "|active_1|content|power_3|requirement_holder|requirement_txt"),
              "Class Rank 4");
    // The requirement names a skill id, 77, which is turned into the name Blast. Its level 2 is
    // shown one higher, as 3, and is not met because Blast stands at level 1.
    EXPECT_EQ(textAt(screen->mV(), holderPath + "|passive_1|content|power_5|requirement_holder|requirement_txt"),
              "Requires Blast 3");

    // A tap opens the power screen with the row's parameters, the whole reply among them.
    const float before = lastScrollHeight();
    delegate->calls.clear();
    click(at(screen, holderPath + "|active_1|content|power_3"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"select_hero"});
    // The power screen is opened by a scene request under its layer name, so its opening
    // parameters can be read back like those of a data request.
    const Value row = lastRequestParams("XRHeroUpgradePowerLayer");
    EXPECT_EQ(row["lieutenant_id"], Value(kHero));
    // Snipe is not learned, so there is no current entry to hand on, and the skill id has to come
    // from the next one.
    EXPECT_TRUE(row["skillDict"].isAbsent());
    EXPECT_EQ(row["skillDictNext"]["skill_id"], Value(4));
    EXPECT_EQ(row["classCoins"], Value(40));
    EXPECT_EQ(row["favorPoints"], Value(7));
    EXPECT_EQ(row["requireText"], Value("Class Rank 4"));
    // The power screen needs the whole reply and not just the tapped row, because it hands a full
    // reply back to the powers tab on return.
    EXPECT_EQ(row["returnData"]["get_hero_class_powers"]["skills"].count(), 7u);

    // Folding a section reports the new height without going to the top.
    delegate->calls.clear();
    // Folding takes the section's whole content, 15 + 68 * 2 = 151, off the height noted before
    // the tap.
    holder->items()[0]->topClicked();
    auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0].args[0].floatValue(), before - (15 + 68 * 2));
    EXPECT_EQ(heights[0].args[1], Value(false));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Upgrade, PromotionContentsNameTheHeroOrDropTheStatIconAtTheEnd) {
    library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popups.txt"));
    // With lt given, the text is built from the hero's name in capitals and its level; the popups
    // after this one pass their own texts.
    auto promoted = showView<XRLieutenantUpPopup>(Value::dictionary({{"lt", ace(7, 10)}}));
    ASSERT_TRUE(promoted);
    EXPECT_EQ(textAt(promoted->mV(), "popup|name_txt_wrapper|txt"), "ACE IS PROMOTED TO LEVEL 7!");

    auto plain = showView<XRLieutenantUpPopup>(Value::dictionary({{"name_txt", "Captain"}, {"info_txt", "Well done"}}));
    ASSERT_TRUE(plain);
    auto contents = at(plain, "popup");
    auto stat = contents->getChildByName("icon_stat");
    auto info = contents->getChildByName("info_txt_wrapper");
    EXPECT_EQ(textAt(contents, "name_txt_wrapper|txt"), "Captain");
    EXPECT_EQ(textAt(contents, "info_txt_wrapper|txt"), "Well done");
    // The height is noted now because info points to the live clip, which moves once the popup has
    // played to its end.
    const float infoY = info->position().y;
    EXPECT_TRUE(stat->isVisible());
    // Starting two frames short of the frame count and running three reaches the end without
    // depending on how long the clip is.
    contents->gotoAndPlay(Value(contents->frameCount() - 2));
    frames(3);
    EXPECT_FALSE(stat->isVisible());
    // The text takes over the x of the hidden icon and keeps its own y.
    EXPECT_EQ(info->position(), (sg::Point{stat->position().x, infoY}));

    auto withPoints = showView<XRLieutenantUpPopup>(Value::dictionary({{"name_txt", "Captain"}, {"skill_pts", 3}}));
    auto kept = at(withPoints, "popup");
    // The same run to the end leaves the icon in place when skill_pts is given.
    kept->gotoAndPlay(Value(kept->frameCount() - 2));
    frames(3);
    EXPECT_TRUE(kept->getChildByName("icon_stat")->isVisible());
}

namespace {

// Opens the power screen straight from built parameters, without going through the powers tab. The
// keys match those that a tapped row was checked to send, so a change to them there has to be made
// here too.
struct PowerScreen : Upgrade {
    // The parameters a power row hands on.
    static Value rowParams(const Value& entry, int coins, int favor, const std::string& requirement,
                           const Value& returnData = Value::dictionary()) {
        Value p = Value::dictionary({{"lieutenant_id", kHero}, {"classCoins", coins}, {"favorPoints", favor},
                                     {"returnData", returnData}, {"requireText", requirement}});
        // A missing entry leaves its key out, so an unlearned power has no skillDict and a
        // finished one has no skillDictNext.
        if (entry.hasKey("current")) p.setObjectForKey(Value("skillDict"), entry["current"]);
        if (entry.hasKey("next")) p.setObjectForKey(Value("skillDictNext"), entry["next"]);
        return p;
    }
    std::shared_ptr<XRHeroUpgradePowerLayer> openPower(const Value& p) {
        auto screen = showView<XRHeroUpgradePowerLayer>(p);
        EXPECT_TRUE(screen);
        return screen;
    }
};

}  // namespace

TEST_F(PowerScreen, ThePageOffersWhatThePlayerCanPay) {
    // These keys end up on the next entry and bring in the credit row; without them an upgradable
    // power gets the class coin row alone.
    const Value credits = Value::dictionary({{"fp_available", true}, {"fp_cost", 5}});
    // The next level costs 50 class coins, so 40 locks the row and 50 is just enough; likewise 5
    // credits meet the price of 5 and 4 do not. The first two cases hold plenty of both, which
    // shows that a finished power or an unmet requirement hides the rows whatever the player could
    // pay.
    const struct {
        const char* name;
        Value entry;
        int coins, favor;
        std::string requirement;
        std::string status;           // "" = hidden
        std::vector<std::string> rows; // linkage of class coin row, then credit row
    } cases[] = {
        {"fully upgraded", power(9, "1", "Skill", "Blast", 4, false), 100, 10, "", "Fully Upgraded!", {}},
        {"a requirement", power(9, "1", "Skill", "Blast", 1, true), 100, 10, "Class Rank 4", "Class Rank 4", {}},
        {"coins short", power(9, "1", "Skill", "Blast", 1, true), 40, 10, "", "", {"plank_upgrade_locked"}},
        {"credits offered", power(9, "1", "Skill", "Blast", 1, true, credits), 50, 5, "", "",
         {"plank_upgrade", "plank_upgrade"}},
        {"credits short", power(9, "1", "Skill", "Blast", -1, true, credits), 50, 4, "", "",
         {"plank_upgrade", "plank_upgrade_locked"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls.clear();
        auto screen = openPower(rowParams(c.entry, c.coins, c.favor, c.requirement));
        EXPECT_EQ(lastScrollHeight(), 367);
        auto status = screen->mV()->getChildByName("full_upgrade_txt");
        EXPECT_EQ(status->isVisible(), !c.status.empty());
        if (!c.status.empty()) EXPECT_EQ(text(status), c.status);
        auto holder = at(screen, "content_holder");
        std::vector<std::string> rows;
        // The rows are collected in this fixed order and an absent one is skipped, so the expected
        // list shows both which rows exist and whether they are locked.
        for (const char* name : {"class_coin_plank", "favor_point_plank"})
            if (auto row = std::dynamic_pointer_cast<KTMovieClip>(holder->findChildByName(name))) rows.push_back(row->linkageName());
        EXPECT_EQ(rows, c.rows);
        // The name has to come from either entry: the first case has no next one and the last has
        // no current one.
        EXPECT_EQ(textAt(screen->mV(), "name_txt"), "Blast");
        EXPECT_EQ(textAt(screen->mV(), "value_txt"), std::to_string(c.coins));
    }
    EXPECT_EQ(colorAt(showView<XRHeroUpgradePowerLayer>(rowParams(cases[0].entry, 1, 1, "")), "full_upgrade_txt"),
              (sg::Color3B{0, 254, 4}));
    auto requirement = showView<XRHeroUpgradePowerLayer>(rowParams(cases[1].entry, 1, 1, "Class Rank 4"));
    EXPECT_EQ(colorAt(requirement, "full_upgrade_txt"), (sg::Color3B{254, 0, 4}));

    auto credit = at(showView<XRHeroUpgradePowerLayer>(rowParams(cases[3].entry, 50, 5, "")), "content_holder|favor_point_plank");
    EXPECT_EQ(credit->position(), (sg::Point{0, -106}));
    EXPECT_EQ(textAt(credit, "title_txt"), "USE POWER CREDITS");
    EXPECT_EQ(textAt(credit, "cost_lbl_txt"), "POWER CREDITS");
    EXPECT_EQ(textAt(credit, "cost_2_txt"), "5");
    // The credit row describes the level to be bought. The power is at 1, so the next is 2 in the
    // data and LVL 3 on the screen.
    EXPECT_EQ(textAt(credit, "info_txt"),
              "<color:#FFFFFF>LVL 3:</color> <color:#0099FF>Blast at 2</color>");
    // With no current entry the bonus line shows LVL 0 and a fixed hint, not the description of
    // the next level.
    auto unlearned = showView<XRHeroUpgradePowerLayer>(rowParams(cases[4].entry, 50, 5, ""));
    EXPECT_EQ(textAt(unlearned->mV(), "bonus_txt"),
              "<color:#FFFFFF>LVL 0:</color> <color:#0099FF>Upgrade to unlock this power</color>");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PowerScreen, BuyingRefillsThePageAndBackShowsTheStoredPowers) {
    const Value credits = Value::dictionary({{"fp_available", true}, {"fp_cost", 5}});
    // 60 coins and 7 credits cover the prices of 50 and 5, so both rows can be bought. The same
    // reply goes in as returnData, the way the powers tab hands it on.
    const Value first = powersView({power(9, "1", "Skill", "Blast", 1, true, credits)}, 60);
    auto screen = openPower(rowParams(first["get_hero_class_powers"]["skills"].at(0), 60, 7, "", first));

    // No reply comes between the two clicks, so the credit row must still work after the coin
    // purchase was sent. The two requests differ in payment_type alone.
    for (const auto& [row, payment] : {std::pair{"class_coin_plank", "class_coins"}, {"favor_point_plank", "favor_points"}}) {
        dataFactory->clear();
        delegate->calls.clear();
        click(screen->mV()->getChildByNameSequence(std::string("content_holder|") + row + "|upgrade_btn"));
        // Purchases from this screen are submitted to the data factory. The assertion has to stop
        // the test on a mismatch, because the next line reads the first element.
        ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"get_hero_class_powers"});
        EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"payment_type", payment},
                                                                       {"class_power_id", 9},
                                                                       {"lieutenant_id", kHero},
                                                                       {"level_up", 1}}));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"upgrade_hero_skill"});
    }

    // The reply listing the power shows its new level.
    const Value upgraded = powersView({power(9, "1", "Skill", "Blast", 2, true)}, 10);
    deliverView("get_hero_class_powers", upgraded);
    EXPECT_EQ(textAt(screen->mV(), "bonus_txt"), "<color:#FFFFFF>LVL 3:</color> <color:#0099FF>Blast at 2</color>");
    EXPECT_EQ(textAt(screen->mV(), "value_txt"), "10");
    EXPECT_EQ(screen->tabData(), upgraded);
    EXPECT_FALSE(delegate->called("baseLayerBack:"));

    // Back asks for the powers tab with the stored reply and keeps the shell's own back.
    delegate->calls.clear();
    EXPECT_TRUE(screen->pressBackCustom());
    // Going back is a scene request for the upgrade screen, and its parameters have the form that
    // open() takes, so they are used again below as they stand.
    const Value back = lastRequestParams("XRHeroUpgradeLayer");
    EXPECT_EQ(back, Value::dictionary({{"tab", "powers"}, {"lieutenant_id", kHero}, {"tabData", upgraded}}));

    // A reply without the power goes back.
    deliverView("get_hero_class_powers", powersView({power(10, "1", "Skill", "Other", 2, true)}));
    EXPECT_TRUE(delegate->called("baseLayerBack:"));

    // The upgrade screen draws the stored powers without asking.
    delegate->calls.clear();
    // These parameters were read before the last reply, so they still hold Blast at level 2, which
    // the row shows as LVL 3.
    auto upgradeScreen = open(back);
    EXPECT_TRUE(delegate->sceneRequests().empty());
    EXPECT_EQ(textAt(upgradeScreen->mV(), "menu|powersPage|content_holder|active_1|content|power_0|lvl_txt"), "LVL 3");
}
