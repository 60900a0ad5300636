// The detail of one upgrade: the donation list and what each choice sends,
// the replies that refill the page, the build, the top level's page and
// the donors.

#include "game/alliance/upgrades/XREmpireUpgradeExpandedLayer.h"
#include "platform/foundation/Clock.h"
#include "tests/game/alliance/upgrades/UpgradeFixture.h"

using namespace upgradetest;

namespace {

Value collecting(const Value& requirements) {
    Value next = level(1);
    next.setObjectForKey(Value("requirements"), requirements);
    next.setObjectForKey(Value("donationTiers"), Value::array({Value(1000), Value(5000), Value(20000)}));
    return upgrade(next);
}

Value donor(int id, long long given) {
    return Value::dictionary({{"player_id", std::to_string(id)}, {"name", "d" + std::to_string(id)}, {"lvl_txt", "LV9"},
                              {"contribution", given}, {"rank_idx", Value::null()}});
}

struct UpgradeDetailTest : UpgradeTest {
    // The ladder opens this screen through the shell with the upgrade it
    // shows (no reply names it): the page goes straight to the data map.
    std::shared_ptr<XREmpireUpgradeExpandedLayer> open(const Value& page) {
        auto screen = showView<XREmpireUpgradeExpandedLayer>(page);
        settle();
        return screen;
    }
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
        Value next = level(1);
        next.setObjectForKey(Value("requiredCash"), Value(c.required));
        next.setObjectForKey(Value("currentCash"), Value(c.current));
        auto screen = open(upgrade(next));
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
    Value ready = level(2);
    ready.setObjectForKey(Value("canBuild"), Value(true));
    auto screen = open(upgrade(ready));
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

    Value locked = level(2);
    auto other = open(upgrade(locked));
    ASSERT_TRUE(other);
    auto lockedButton = at(menuOf(other), "purchase_btn");
    ASSERT_TRUE(lockedButton);
    EXPECT_TRUE(lockedButton->getChildByName("purchase_locked"));
    click(lockedButton);
    EXPECT_EQ(dataFactory->submitted.size(), 1u);
}

TEST_F(UpgradeDetailTest, TheTopLevelShowsOnlyItsMaximumAndBack) {
    auto screen = open(upgrade(Value(), level(4, 6)));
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
    Value locked = level(0, 0);
    locked.setObjectForKey(Value("requirements"),
                           Value::array({Value::dictionary({{"name", "Keep level 2"}, {"met", true}}), item("Bolt", 3, 1)}));
    auto screen = open(upgrade(locked, level(0, 0)));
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
    Value next = level(1);
    next.setObjectForKey(Value("contributors"), Value::array({donor(7, 90000), donor(8, 5000), donor(9, 1000)}));
    auto screen = open(upgrade(next));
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
    Value building = level(3);
    building.setObjectForKey(Value("building_progress"),
                             Value::dictionary({{"time_stamp", secondsSince1970() - 2}, {"time_total_number", 5}}));
    auto screen = open(upgrade(building));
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

    // A build already over starts no countdown.
    building.setObjectForKey(Value("building_progress"),
                             Value::dictionary({{"time_stamp", secondsSince1970() - 9}, {"time_total_number", 5}}));
    auto over = open(upgrade(building));
    ASSERT_TRUE(over);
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
        Value next = level(1);
        Value list = Value::array({donor(7, 90000), donor(8, 5000), donor(9, 1000)});
        if (donors == 2) list = Value::array({donor(7, 90000), donor(8, 5000)});
        next.setObjectForKey(Value("contributors"), list);
        auto screen = open(upgrade(next));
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
