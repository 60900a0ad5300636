// The detail of one upgrade: the donation list and what each choice sends,
// the replies that refill the page, the build, the top level's page and
// the donors.

#include "game/alliance/upgrades/XREmpireUpgradeExpandedLayer.h"
#include "game/alliance/upgrades/XREmpireUpgradeLayer.h"
#include "platform/foundation/Clock.h"
#include "tests/game/alliance/upgrades/UpgradeFixture.h"

using namespace upgradetest;
using featuretest::with;

namespace {

// Iron Wall's next level as the server sends it while donations are
// collected: its requirements met but for the missing entries listed, $500k
// of $2M given, three tiers to give.
Value collecting(const Value& missing, featuretest::Fields levelFields = {}, featuretest::Fields fields = {}) {
    Value level = nextLevel({{"requirements", Value::dictionary({{"met", true}, {"missing", missing}})}});
    Value upgrade = serverUpgrade(featuretest::with(level, levelFields), fields);
    upgrade.setObjectForKey(Value("multiselect_options"), Value::array({Value(1000), Value(5000), Value(20000)}));
    return upgrade;
}

// A donor as the server lists it among an upgrade's contributors.
Value donor(int id, long long given) {
    return Value::dictionary({{"id", std::to_string(id)}, {"name", "d" + std::to_string(id)}, {"level", 9},
                              {"contribution", given}, {"rank_idx", Value::null()}});
}

struct UpgradeDetailTest : UpgradeTest {
    // The detail as xr-client opens it: the ladder from the server's entry
    // with this one upgrade, its row tapped, and the upgrade the ladder
    // hands the shell (no reply names this screen) shown by the shell's own
    // code.
    std::shared_ptr<XREmpireUpgradeExpandedLayer> open(const Value& upgrade, long long rank = 1) {
        if (!openLadder(upgrade, rank)) return nullptr;
        return tapRow();
    }
    std::shared_ptr<XREmpireUpgradeLayer> openLadder(const Value& upgrade, long long rank = 1) {
        ladderScreen = show<XREmpireUpgradeLayer>(ladder(Value::array({upgrade}), rank));
        seconds(0.5);   // the rows come in one by one
        return ladderScreen;
    }
    std::shared_ptr<XREmpireUpgradeExpandedLayer> tapRow() {
        click(at(ladderScreen->mV(), "holder|upgrade_name_0|plank"));
        auto screen = openAskedScene<XREmpireUpgradeExpandedLayer>();
        settle();
        return screen;
    }
    std::shared_ptr<XREmpireUpgradeLayer> ladderScreen;
    // Opens the donation list and returns its options.
    std::vector<std::string> donate(const std::shared_ptr<XREmpireUpgradeExpandedLayer>& s) {
        click(at(menuOf(s), "donate_btn"));
        const auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        std::vector<std::string> out;
        if (lists.empty()) return out;
        listData = lists.back().args.at(4);
        for (size_t i = 0; i < lists.back().args.at(0).count(); ++i) out.push_back(lists.back().args.at(0).at(i).stringValue());
        return out;
    }
    // Chooses a label of the list opened last, as the list reports it.
    void choose(const std::shared_ptr<XREmpireUpgradeExpandedLayer>& s, const std::string& label) {
        const auto lists = delegate->callsNamed("baseLayer:showSelectionList:withTitle:currentSelection:delegate:userData:");
        if (!lists.empty()) listData = lists.back().args.at(4);
        ASSERT_FALSE(listData.isAbsent()) << "no list offered";
        s->selectionListDoneWithOptionsUserData(Value(), Value(label), listData);
        settle();
    }
    Value listData;
};

TEST_F(UpgradeDetailTest, TheDonationListOffersMissingItemsThenCashAndSendsTheChoice) {
    const Value requirements = Value::array(
        {item("Bolt", 3, 1), Value::dictionary({{"name", "Keep level 2"}, {"met", true}}), item("Rivet", 2, 0), item("Nail", 1, 1)});
    auto screen = open(collecting(requirements));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentSubnavLinkage(), "subnav_donate");
    delegate->calls.clear();   // the ladder's row tap
    EXPECT_EQ(donate(screen), (std::vector<std::string>{"Bolt", "Rivet", "$1,000", "$5,000", "$20,000", "Cancel"}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});

    struct Case {
        const char* label;
        const char* action;
        long long amount;   // 0: none sent
    };
    const Case cases[] = {{"$1,000", "empire_upgrade_donate", 1000},
                          {"$20,000", "empire_upgrade_donate", 20000},
                          {"Rivet", "empire_upgrade_donate_item", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dataFactory->submitted.clear();
        delegate->calls.clear();
        choose(screen, c.label);
        ASSERT_EQ(dataFactory->submitted.size(), 1u);
        EXPECT_EQ(dataFactory->submitted[0].first, c.action);
        const Value sent = dataFactory->submitted[0].second;
        EXPECT_EQ(sent["power_id"].stringValue(), "44");
        EXPECT_EQ(sent["tower_formation_id"].stringValue(), "3");
        EXPECT_EQ(sent.hasKey("amount"), c.amount != 0);
        if (c.amount) EXPECT_EQ(sent["amount"].longValue(), c.amount);
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"chaching"});
    }
    dataFactory->submitted.clear();
    delegate->calls.clear();
    choose(screen, "Cancel");
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
}

TEST_F(UpgradeDetailTest, WithoutMissingItemsTheFirstEntryIsTheFirstTier) {
    auto screen = open(collecting(Value::array({item("Nail", 1, 1)})));
    ASSERT_TRUE(screen);
    const auto options = donate(screen);
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front(), "$1,000");
    choose(screen, "$1,000");
    ASSERT_EQ(dataFactory->submitted.size(), 1u);
    EXPECT_EQ(dataFactory->submitted[0].second["amount"].longValue(), 1000);
}

TEST_F(UpgradeDetailTest, NothingLeftToCollectFillsTheDonationBar) {
    // A required amount that is not positive leaves nothing to give: the
    // bar is full rather than scaled by a division by zero.
    struct Case {
        const char* what;
        double required, current;
        bool full;
    };
    const Case cases[] = {
        {"a quarter", 2000000, 500000, false},
        {"nothing required", 0, 0, true},
        {"a negative requirement", -5, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Still collecting: an item is short.
        auto screen = open(collecting(Value::array({item("Bolt", 3, 1)}), {{"cost", c.required}},
                                      {{"donation_level", c.current}}));
        ASSERT_TRUE(screen);
        seconds(1);   // the fill slides into place
        auto panel = screen->infoPanel();
        EXPECT_TRUE(shownAt(panel, "donation_progress"));
        // A full fill stands under the cap at x 96; a quarter at 24.
        const float x = at(panel, "donation_progress|bar")->position().x;
        if (c.full) EXPECT_NEAR(x, 96, 0.5);
        else EXPECT_NEAR(x, 24, 0.5) << "a quarter of 96";
    }
}

TEST_F(UpgradeDetailTest, AReplyKeepsTheScrollAndWhatItOmits) {
    auto screen = open(collecting(Value::array()));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(lastHeight().second);
    // The donation's reply as the server sends it: the upgrade with $1.5M
    // given, and so no formation id nor tiers in its level.
    reply("empire_upgrade_donate", serverUpgrade(nextLevel(), {{"donation_level", 1500000}}));
    EXPECT_FALSE(lastHeight().second);
    EXPECT_EQ(textAt(screen->infoPanel(), "donation_info_txt"), "CASH NEEDED: $500k");
    EXPECT_EQ(donate(screen).size(), 4u);
    choose(screen, "$5,000");
    ASSERT_EQ(dataFactory->submitted.size(), 1u);
    EXPECT_EQ(dataFactory->submitted[0].second["tower_formation_id"].stringValue(), "3");
    EXPECT_EQ(dataFactory->submitted[0].second["amount"].longValue(), 5000);
}

TEST_F(UpgradeDetailTest, AMemberAllowedToBuildStartsTheBuild) {
    // Ready: its requirements met and the $2M given; a player of rank 1 may build.
    const Value ready = serverUpgrade(nextLevel(), {{"donation_level", 2000000}});
    auto screen = open(ready, 1);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->currentSubnavLinkage(), "subnav_purchase");
    auto purchase = at(menuOf(screen), "purchase_btn");
    ASSERT_TRUE(purchase);
    EXPECT_FALSE(purchase->getChildByName("purchase_locked"));
    EXPECT_EQ(textAt(purchase, "btn|txt"), "PURCHASE");
    EXPECT_EQ(textAt(screen->infoPanel(), "name_txt"), "READY TO BUILD IRON WALL");
    click(purchase);
    ASSERT_EQ(dataFactory->submitted.size(), 1u);
    EXPECT_EQ(dataFactory->submitted[0].first, "empire_upgrade_build");
    EXPECT_EQ(dataFactory->submitted[0].second["power_id"].stringValue(), "44");

    // A player of rank 0 may not.
    auto other = open(ready, 0);
    ASSERT_TRUE(other);
    auto lockedButton = at(menuOf(other), "purchase_btn");
    ASSERT_TRUE(lockedButton);
    EXPECT_TRUE(lockedButton->getChildByName("purchase_locked"));
    click(lockedButton);
    EXPECT_EQ(dataFactory->submitted.size(), 1u);
}

TEST_F(UpgradeDetailTest, TheTopLevelShowsOnlyItsMaximumAndBack) {
    // Level 6 and no next level: complete.
    auto screen = open(serverUpgrade(Value(), {{"level", 6}}));
    ASSERT_TRUE(screen);
    auto panel = screen->infoPanel();
    EXPECT_TRUE(shownAt(panel, "max_txt"));
    EXPECT_EQ(textAt(panel, "max_txt"), "MAX LEVEL!");
    for (const char* hidden : {"icon_clock", "time_txt", "requires_txt_title", "donation_progress", "building_progress", "locked"})
        EXPECT_FALSE(shownAt(panel, hidden)) << hidden;
    EXPECT_EQ(textAt(panel, "name_txt"), "IRON WALL");
    EXPECT_EQ(screen->currentSubnavLinkage(), "subnav_back");
    EXPECT_EQ(screen->currentHeaderLinkage(), "header_expanded_progress");
    EXPECT_EQ(textAt(at(screen->mV(), "holder|header"), "status_txt"), "+5% defense");
    EXPECT_EQ(lastHeight().first, XREmpireUpgradeExpandedInfoPanel::kWithoutDonors + 168.4f);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(UpgradeDetailTest, RequirementsListWhatIsMissing) {
    // Not acquired (level 0), the next level's requirements not met.
    const Value missing = Value::array({Value::dictionary({{"name", "Keep level 2"}, {"met", true}}), item("Bolt", 3, 1)});
    auto screen = open(serverUpgrade(nextLevel({{"requirements", unmet(missing)}}), {{"level", 0}}));
    ASSERT_TRUE(screen);
    auto panel = screen->infoPanel();
    EXPECT_EQ(textAt(panel, "requirement_attach|requirement_0|txt"), "Keep level 2");
    EXPECT_EQ(at(panel, "requirement_attach|requirement_0")->linkageName(), "requirement_met_txt");
    EXPECT_EQ(textAt(panel, "requirement_attach|requirement_1|txt"), "Bolt (2)");
    EXPECT_EQ(at(panel, "requirement_attach|requirement_1")->position().y, 3 - 18);
    EXPECT_EQ(at(panel, "requirement_attach|requirement_1")->linkageName(), "requirement_txt");
    auto title = std::dynamic_pointer_cast<KTLabel>(panel->getChildByName("requires_txt_title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textColor(), (sg::Color3B{255, 0, 0}));
    EXPECT_EQ(textAt(panel, "locked|txt"), "REQUIRES KEEP LEVEL 2");
    EXPECT_EQ(textAt(panel, "time_txt"), "1:02:05");
    auto status = std::dynamic_pointer_cast<KTLabel>(at(screen->mV(), "holder|header")->getChildByName("status_txt"));
    ASSERT_TRUE(status);
    EXPECT_EQ(text(status), "NOT ACQUIRED");
    EXPECT_EQ(status->textColor(), (sg::Color3B{255, 0, 0}));
    EXPECT_FALSE(shownAt(panel, "donation_header"));
}

TEST_F(UpgradeDetailTest, DonorsStackAndOpenTheirProfiles) {
    auto screen = open(collecting(Value::array(), {},
                                  {{"contributors", Value::array({donor(7, 90000), donor(8, 5000), donor(9, 1000)})}}));
    ASSERT_TRUE(screen);
    auto panel = screen->infoPanel();
    EXPECT_TRUE(shownAt(panel, "donation_header"));
    EXPECT_EQ(textAt(panel, "donation_header|txt"), "Donations Leaders");
    const float ys[] = {0, -55, -110};
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(at(panel, "donation_attach|plank_" + std::to_string(i))->position().y, ys[i]);
    auto first = at(panel, "donation_attach|plank_0");
    EXPECT_EQ(textAt(first, "points_txt"), "$90,000");
    EXPECT_EQ(textAt(first, "position_txt"), "1");
    EXPECT_EQ(textAt(first, "name_txt"), "d7");
    EXPECT_GT(panel->getHeight(), 210);
    EXPECT_FLOAT_EQ(lastHeight().first, panel->getHeight() + 168.4f);
    click(at(panel, "donation_attach|plank_1"));
    ASSERT_EQ(dataFactory->submitted.size(), 1u);
    EXPECT_EQ(dataFactory->submitted[0].first, "XRProfilePopup");
    EXPECT_EQ(dataFactory->submitted[0].second["id"].stringValue(), "8");
}

TEST_F(UpgradeDetailTest, TheBuildCountsDownToComplete) {
    // A build of 5 s begun 2 s ago: the server names the moment it ends.
    const Value building = serverUpgrade(nextLevel({{"time", 5}}), {{"donation_level", 2000000},
                                                                     {"remaining_time", secondsSince1970() + 3}});
    auto screen = open(building);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->timer());
    auto panel = screen->infoPanel();
    EXPECT_EQ(textAt(panel, "name_txt"), "BUILDING IRON WALL");
    EXPECT_TRUE(shownAt(panel, "building_progress"));
    seconds(1.1);   // the next tick writes what is left over the build time
    const std::string left = textAt(panel, "time_txt");
    EXPECT_TRUE(left == "2s" || left == "1s") << left;
    seconds(4);
    EXPECT_EQ(textAt(panel, "time_txt"), "COMPLETE");
    EXPECT_FALSE(shownAt(panel, "icon_clock"));
    EXPECT_FALSE(shownAt(panel, "building_progress"));

    // A build already over when the row is tapped (the ladder shown while
    // it ran) starts no countdown.
    ASSERT_TRUE(openLadder(with(building, {{"remaining_time", secondsSince1970() + 3}})));
    loop->advance(9);
    auto over = tapRow();
    ASSERT_TRUE(over);
    // The ladder parsed the build while it ran: the page handed on still says so.
    EXPECT_EQ(askedFor("XREmpireUpgradeExpandedLayer", "dontUseBaseLayer:dontUseThisSceneId:withParams:")["next"]["state"],
              Value(3));
    EXPECT_FALSE(over->timer());
}

}  // namespace

// ---- the detail drawn ---------------------------------------------------------------------------

namespace {

struct UpgradeDetailDrawingTest : UpgradeDetailTest {
    UpgradeDetailDrawingTest() { drawRealPixels(); }
};

// The donors' rows are drawn one under the other, 55 apart, with the
// page showing between them; a third row only for a third donor.
TEST_F(UpgradeDetailDrawingTest, TheDonorsRowsAreDrawnUnderEachOther) {
    for (int donors : {3, 2}) {
        SCOPED_TRACE(donors);
        Value list = Value::array({donor(7, 90000), donor(8, 5000), donor(9, 1000)});
        if (donors == 2) list = Value::array({donor(7, 90000), donor(8, 5000)});
        auto screen = open(collecting(Value::array(), {}, {{"contributors", list}}));
        ASSERT_TRUE(screen);
        hangFromTop();
        const sg::Rect first = worldBounds(screen->infoPanel()->getChildByNameSequence("donation_attach|plank_0|bg"));
        ASSERT_GT(first.size.height, 20);
        // Away from the texts at the rows' left.
        const sg::Point middle{first.origin.x + first.size.width * 0.75f, first.origin.y + first.size.height / 2};
        const sg::Color3B row{40, 50, 80}, page{0, 0, 0};
        const gfx::Image image = drawn();
        for (int i = 0; i < 3; ++i) {
            const sg::Point at{middle.x, middle.y - 55.f * static_cast<float>(i)};
            EXPECT_TRUE(colourIs(pixelAt(image, at), i < donors ? row : page)) << "row " << i;
            EXPECT_TRUE(colourIs(pixelAt(image, {at.x, first.origin.y - 55.f * static_cast<float>(i) - 3}), page)) << "under row " << i;
        }
    }
}

}  // namespace
