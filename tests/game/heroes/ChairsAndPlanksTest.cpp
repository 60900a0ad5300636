// The seat carousel and its chairs, the hero planks and the grid cells, as
// the roster builds them from an assign reply.
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <limits>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/library/KTLibrary.h"
#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantPlanks.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "game/shell/AppController.h"
#include "tests/game/heroes/HeroFixture.h"

namespace {

// Opens a roster, feeds it a server reply and digs out the chairs, cells and portraits that
// result. The helpers read the roster member, so it must be set before they are called, by
// openWith or by the test itself.
struct Clips : herotest::HeroFixture {
    std::shared_ptr<XRLieutenantsLayer> roster;
    // The roster opened with the assign reply's results.
    std::shared_ptr<XRLieutenantsLayer> openWith(const Value& results, const char* seat = nullptr) {
        // The screen is opened first and the reply delivered afterwards. With a seat given, the
        // carousel's own selection event is then posted to move to it; otherwise the starting
        // selection stays. Tests that read assign cells pass "1" and use heroes who have class 1.
        roster = show<XRLieutenantsLayer>(Value::dictionary());
        EXPECT_TRUE(roster);
        replyResults("lieutenantsAssign", results);
        if (seat) {
            XRNotificationCenter::postNotificationWithParams(Value("xrOnChangeSelectedCarouselItem"),
                                                             Value::dictionary({{"value", seat}}));
            settle();
        }
        return roster;
    }
    std::string wrapperText(const std::shared_ptr<KTMovieClip>& wrapper) {
        // A missing wrapper reads as an empty string, so the test fails on the text instead of on
        // a null pointer.
        return wrapper ? text(wrapper->getChildByName("txt")) : std::string();
    }
    std::string headerText(const char* name) {
        // The cast holds just while the assign scene is up, so this helper is of no use on the
        // combine tab.
        auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene());
        return text(assign->header()->named(name));
    }
    // The cell of grid entry i, populated.
    KTMovieClipPtr cell(int i) {
        auto table = std::dynamic_pointer_cast<KTTableView>(roster->scene());
        // The scene is itself the table, and the delegate is asked for the cell directly, so a
        // cell can be examined without scrolling it into view.
        return roster->tableDelegate()->KTTableViewClipAtIndex(table.get(), i);
    }
    std::shared_ptr<XRLieutenantAssignPlank> assignPlank(int i) {
        auto c = cell(i);
        // Gives null both when there is no cell and when its plank is of another kind; callers
        // assert on it before they go deeper.
        return std::dynamic_pointer_cast<XRLieutenantAssignPlank>(c ? c->getChildByName("plank") : nullptr);
    }
    // The frame linkage the plank's portrait shows, or empty.
    static std::string portraitFrame(const std::shared_ptr<XRLieutenantCommonPlank>& plank) {
        // The portrait arrives later than the plank, so each step may still be missing. An empty
        // result means no frame is attached yet; callers settle() first.
        auto portrait = std::dynamic_pointer_cast<XRLieutenantContainer>(plank->icon_holder()->findChildByName("lieutenant_holder"));
        if (!portrait || !portrait->frame_holder() || portrait->frame_holder()->subclipNames().empty()) return std::string();
        return portrait->frame_holder()->subclipNames().front();
    }
};

}  // namespace

TEST_F(Clips, TheCarouselBuildsOneChairPerSeatAndStartsOnTheLeaderOrTheFirstHero) {
    openWith(assignResults(Value::array({serverHero(1, {"1"})}), 5));
    auto carousel = roster->carousel();
    ASSERT_TRUE(carousel);
    ASSERT_EQ(carousel->itemArray().count(), 5u);
    std::vector<int> locked;
    // The first three of the five chairs are open and the last two locked.
    for (const Value& item : *carousel->itemArray().asArray()) locked.push_back(item["chair_locked"].intValue());
    EXPECT_EQ(locked, (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(carousel->getSelectedIndex(), 1u) << "no seated hero";
    // The carousel counts from 0 and seats from 1, so index 1 is seat "2".
    EXPECT_EQ(roster->selectedSeat(), "2");

    const Value a = hero(1, {"1"}), b = hero(2, {"2"});
    // The third argument names the leader's seat, which wins over an earlier filled one: seat 5
    // gives index 4 although seat 2 is taken. Without a leader the first filled seat counts, so
    // seat 2 gives 1, and with no hero at all the start is index 1 too.
    EXPECT_EQ(XRLieutenantChairsScroll::initialIndex(chairs(5, {{"2", a}, {"5", b}}, "5")), 4u);
    EXPECT_EQ(XRLieutenantChairsScroll::initialIndex(chairs(5, {{"2", a}, {"5", b}})), 1u);
    EXPECT_EQ(XRLieutenantChairsScroll::initialIndex(chairs(5)), 1u);

    const Value five = XRLieutenantChairsScroll::positionsForSeats(5);
    // The columns are x, y, scale and opacity. The selected chair stands in front at full size,
    // and the others mirror each other around it: the second and fifth at x 95 and -95, the third
    // and fourth at 42 and -42, smaller the further back they are.
    const float expected[5][4] = {{0, -60, 1.0f, 255}, {95, -15, 0.8f, 255}, {42, 30, 0.6f, 255}, {-42, 30, 0.6f, 255}, {-95, -15, 0.8f, 255}};
    ASSERT_EQ(five.count(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(five[i]["x"].floatValue(), expected[i][0]);
        EXPECT_FLOAT_EQ(five[i]["y"].floatValue(), expected[i][1]);
        EXPECT_FLOAT_EQ(five[i]["scale"].floatValue(), expected[i][2]);
        EXPECT_EQ(five[i]["opacity"].intValue(), static_cast<int>(expected[i][3]));
    }
    // Other seat counts must still yield one position for each seat.
    EXPECT_EQ(XRLieutenantChairsScroll::positionsForSeats(2).count(), 2u);
    EXPECT_EQ(XRLieutenantChairsScroll::positionsForSeats(7).count(), 7u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Clips, AChairShowsItsSeatsClassNameAndTheHeaderItsEquipment) {
    // The map goes from seat to hero id, so hero 1 sits in seat 4, which is the chair at index 3.
    openWith(assignResults(Value::array({serverHero(1, {"3", "1"})}), 5, {{"4", 1}}, 5));
    auto chair = roster->carousel()->chairAt(3);
    ASSERT_TRUE(chair);
    // A filled seat shows the first of its hero's classes, here 3 out of 3 and 1. The empty seat 1
    // shows class 1.
    EXPECT_EQ(XRLieutenantChair::shownClass(roster->seatedLieutenants()["4"], 4), Value("3"));
    EXPECT_EQ(XRLieutenantChair::shownClass(roster->seatedLieutenants()["1"], 1), Value("1"));
    // The upper line is the seat's own name and the lower one the hero's, so seating a hero of
    // class 3 does not change "BACK UP 1".
    EXPECT_EQ(wrapperText(chair->name_txt_holder()), "BACK UP 1");
    EXPECT_EQ(wrapperText(chair->subname_txt_holder()), "HERO 1");
    EXPECT_EQ(wrapperText(roster->carousel()->chairAt(1)->name_txt_holder()), "BRAWLER");
    // The counts in their colour, not the colour markup as text.
    EXPECT_EQ(headerText("tech_txt"), "12 Tech");
    EXPECT_EQ(headerText("gear_txt"), "6 Gear");
    auto header = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene())->header();
    // The colour is read back from the drawn word as red, green and blue, which shows that the
    // markup was applied as well as removed from the text.
    EXPECT_EQ(colourOfWord(header->named("gear_txt"), "6"), (std::array<int, 3>{0xAC, 0xC6, 0xCD}));
    EXPECT_EQ(headerText("equip_title_txt"), "Equipment:");
}

TEST_F(Clips, AChangedHeroFadesOutSwapsAtTheMidpointAndEndsOnTheSelection) {
    // A fixed seed keeps any random choice the same from run to run, as the checks below depend on
    // exact frame counts.
    seedRandom(3);
    const Value heroes = Value::array({serverHero(1, {"1"}), serverHero(2, {"1"})});
    openWith(assignResults(heroes, 3, {{"1", 1}}));
    // The chair has to finish entering before the next replies arrive; the assertion below
    // confirms that 20 frames were enough.
    frames(20);
    auto carousel = roster->carousel();
    auto chair = carousel->chairAt(0);
    ASSERT_TRUE(chair);
    ASSERT_GE(chair->currentFrame(), chair->getFrameIndexFromLabel("enter_complete"));

    // The same hero again draws at once, without a fade.
    replyResults("assign_lieutenant", assignResults(heroes, 3, {{"1", 1}}));
    // The fade begins at the label fadeOutSelect, so a frame before it means that no fade was
    // started.
    EXPECT_LT(chair->currentFrame(), chair->getFrameIndexFromLabel("fadeOutSelect"));
    EXPECT_EQ(wrapperText(chair->subname_txt_holder()), "HERO 1");

    // Another hero: the old one stays until the midpoint.
    replyResults("assign_lieutenant", assignResults(heroes, 3, {{"1", 2}}));
    EXPECT_GE(chair->currentFrame(), chair->getFrameIndexFromLabel("fadeOutSelect"));
    EXPECT_EQ(wrapperText(chair->subname_txt_holder()), "HERO 1");
    // Both glows are on during the fade; once it is over, just the filled one may remain.
    EXPECT_TRUE(chair->empty_glow()->isVisible() && chair->filled_glow()->isVisible());
    chair->setSelectState(true);   // recorded during the fade, honoured at its end
    // After 16 frames the chair is past the midpoint, so the new name is in place, but it has not
    // reached fadeComplete.
    frames(16);
    EXPECT_LT(chair->currentFrame(), chair->getFrameIndexFromLabel("fadeComplete"));
    EXPECT_EQ(wrapperText(chair->subname_txt_holder()), "HERO 2");
    frames(30);
    const int selected = chair->getFrameIndexFromLabel("selected");
    // The selected stretch of the timeline runs from "selected" up to fadeOutSelect. Landing in it
    // shows that the state set during the fade was kept and applied at the end.
    EXPECT_GE(chair->currentFrame(), selected);
    EXPECT_LT(chair->currentFrame(), chair->getFrameIndexFromLabel("fadeOutSelect"));
    EXPECT_FALSE(chair->empty_glow()->isVisible());
    EXPECT_TRUE(chair->filled_glow()->isVisible());
}

TEST_F(Clips, PortraitChoicesStarsFactionsAndBonuses) {
    // The linkage number is the star plus one, capped at 9: star 3 gives star_4, while star 11
    // would give 12 and so becomes star_9. An absent, null or negative star yields no linkage, and
    // zero is a real star, not a missing one.
    const struct {
        Value star;
        const char* linkage;
    } stars[] = {{Value(0), "star_1"}, {Value(3), "star_4"}, {Value(11), "star_9"}, {Value(12), "star_9"},
                 {Value(), ""}, {Value::null(), ""}, {Value(-1), ""}};
    for (const auto& c : stars) EXPECT_EQ(XRLieutenantContainer::starLinkage(c.star), c.linkage) << c.star.description();

    const struct {
        Value symbol;
        const char* icon;
    } factions[] = {{Value(0), "common_graphics/icon_mafia.png"}, {Value(2), "common_graphics/icon_syndicate.png"},
                    {Value(7), "common_graphics/icon_street.png"}, {Value(9), "common_graphics/icon_street.png"}};
    for (const auto& c : factions) EXPECT_EQ(XRLieutenantContainerExpanded::factionImage(c.symbol), c.icon);

    // A gain gets an explicit plus sign, a loss keeps its own minus, and zero shows nothing.
    EXPECT_EQ(XRLieutenantAssignPlank::bonusText(Value(12)), "(+12)");
    EXPECT_EQ(XRLieutenantAssignPlank::bonusText(Value(-5)), "(-5)");
    EXPECT_EQ(XRLieutenantAssignPlank::bonusText(Value(0)), "");

    const Value both = Value::dictionary({{"image_small_filename", "s.png"}, {"image_filename", "l.png"}});
    EXPECT_EQ(XRLieutenantContainer::pictureFor(both), Value("s.png"));
    // An empty small picture counts as missing and falls through to the large one.
    EXPECT_EQ(XRLieutenantContainer::pictureFor(Value::dictionary({{"image_small_filename", ""}, {"image_filename", "l.png"}})),
              Value("l.png"));
    Value hidden = both.copy();
    hidden.setObjectForKey(Value("invisible"), Value(true));
    // The invisible flag wins over both pictures. A hero with no picture at all and no flag gets
    // an absent value instead of the unknown portrait.
    EXPECT_EQ(XRLieutenantContainer::pictureFor(hidden), Value(XRLieutenantContainer::kUnknownPortrait));
    EXPECT_TRUE(XRLieutenantContainer::pictureFor(Value::dictionary()).isAbsent());
}

// The heroes read a reply's numbers within 2^62 either way, so that the next
// star or level of any hero is still a number; a hero beyond every range
// has the most stars and a level that did not wrap round.
TEST_F(Clips, HeroNumbersFromAReplyStayWithinRange) {
    constexpr int64_t kLimit = int64_t(1) << 62;
    // The numbers go through the JSON parser so that they arrive in the forms a server reply gives
    // them, including text, null and a value at the very top of the 64-bit range, to which adding
    // one would overflow.
    const Value reply = json(R"({"zero": 0, "negative": -3, "fractional": 2.7, "negativeFraction": -2.7, "huge": 1e300,
                                 "hugeNegative": -1e300, "text": "12", "longText": "99999999999999999999999",
                                 "largest": 9223372036854775807, "null": null})");
    const struct {
        Value value;
        // Fractions are cut towards zero, so -2.7 becomes -2. Text is read as a number and held to
        // the same limit, and null, a missing key and NaN all count as 0.
        int64_t number;
    } cases[] = {{reply["zero"], 0},         {reply["negative"], -3},         {reply["fractional"], 2},
                 {reply["negativeFraction"], -2}, {reply["huge"], kLimit},  {reply["hugeNegative"], -kLimit},
                 {reply["text"], 12},        {reply["longText"], kLimit},     {reply["largest"], kLimit},
                 {reply["null"], 0},         {reply["missing"], 0},           {Value(std::nan("")), 0},
                 {Value(std::numeric_limits<double>::infinity()), kLimit}};
    for (const auto& c : cases) EXPECT_EQ(heroes::number(c.value), c.number) << c.value.description();

    const Value beyond = serverHero(1, {"1"}, 1, 1, Value(1),
                                    Value::dictionary({{"star", 1e300}, {"stars", 1e300}, {"level", 1e300}, {"lvl_max", 1e300}}));
    openWith(assignResults(Value::array({beyond}), 3), "1");
    auto plank = assignPlank(0);
    ASSERT_TRUE(plank);
    const std::string level = text(plank->contents()->level_txt());
    // rfind with position 0 can match at the start alone, so this tests for the prefix.
    EXPECT_EQ(level.rfind("LV ", 0), 0u) << level;
    // A level that overflowed when the next one was worked out would come out negative, and the
    // minus sign would give it away.
    EXPECT_EQ(level.find('-'), std::string::npos) << level;
    EXPECT_EQ(XRLieutenantContainer::starLinkage(reply["huge"]), "star_9");
}

TEST_F(Clips, GridCellsSitOnTheirRowsAndStopOnTheirFrameWhenReused) {
    Value many = Value::array();
    for (int i = 1; i <= 7; ++i) many.append(serverHero(i, {"1"}));
    openWith(assignResults(many, 3), "1");
    // From here on the list holds the roster's own hero records, which the delegates take, in
    // place of the raw server ones.
    many = roster->lieutenants();
    auto c4 = cell(4);
    ASSERT_TRUE(c4);
    EXPECT_FLOAT_EQ(c4->position().x, 110);
    EXPECT_FLOAT_EQ(c4->position().y, -487);
    EXPECT_EQ(roster->tableDelegate()->getId(), AssignTableDelegate::kId);

    // Two delegates are built by hand over the same heroes, since the roster has just the assign
    // one in use at this point.
    auto assign = std::make_shared<AssignTableDelegate>();
    assign->initWithPlanksAndLayer(many, roster);
    auto combine = std::make_shared<CombineTableDelegate>();
    combine->initWithPlanksAndLayer(many, roster);
    EXPECT_EQ(assign->stopFrame(), 9);
    EXPECT_EQ(combine->stopFrame(), 11);
    EXPECT_EQ(combine->assetName(), "lieutenant_plank_2");
    // The combine grid's cell 4 on a phone.
    auto table = std::dynamic_pointer_cast<KTTableView>(roster->scene());
    // The combine delegate is installed in the table before its cell is requested. Index 4 lands
    // on the same x as in the assign grid but on another y.
    table->setTableViewDelegate(std::static_pointer_cast<KTTableViewDelegate>(combine));
    auto combineCell = combine->KTTableViewClipAtIndex(table.get(), 4);
    ASSERT_TRUE(combineCell);
    EXPECT_FLOAT_EQ(combineCell->position().x, 110);
    EXPECT_FLOAT_EQ(combineCell->position().y, -235);
    // Preparing a cell for reuse must leave it on its delegate's stop frame, 11 for the combine
    // grid.
    combine->KTTableViewPrepareClipForReuse(table.get(), combineCell);
    EXPECT_EQ(combineCell->currentFrame(), 11);
}

// The four heroes fill cells 0 to 3 in the order owned, for sale, required, hidden. The last two
// are both unowned and not for sale, and differ by whether the requirement has any text.
TEST_F(Clips, AssignPlanksShowOwnershipLevelsLocksAndBonuses) {
    const Value ownedHero =
        serverHero(1, {"1", "2"}, 40, 30, Value(1),
                   Value::dictionary({{"level", 4}, {"lvl_max", 2}, {"item_augment_attack", 12}, {"item_augment_defense", -5}}));
    const Value forSale = serverHero(2, {"1"}, 1, 1, Value(0), Value::dictionary({{"can_buy", 1}}));
    const Value required = serverHero(3, {"1"}, 1, 1, Value(0), Value::dictionary({{"can_buy", 0}, {"required", "Reach level 20"}}));
    const Value hidden = serverHero(4, {"1"}, 1, 1, Value(0), Value::dictionary({{"can_buy", 0}, {"required", ""}}));
    openWith(assignResults(Value::array({ownedHero}), 3, {}, 3, Value::array({forSale}), Value::array({required, hidden})), "1");
    auto p0 = assignPlank(0);
    ASSERT_TRUE(p0);
    auto c0 = p0->contents();
    // Levels count from 0 and are shown from 1, and the level may not pass the maximum: level 4
    // would read 5, but the maximum of 2 reads 3, so the plank says 3/3.
    EXPECT_EQ(text(c0->level_txt()), "LV 3/3");
    EXPECT_EQ(text(c0->bonus_attack_txt()), "(+12)");
    EXPECT_EQ(text(c0->bonus_defense_txt()), "(-5)");
    EXPECT_EQ(text(c0->attack_txt()), "40");
    EXPECT_TRUE(c0->assign_btn()->isVisible());
    EXPECT_FALSE(p0->purchase_btn()->isVisible());
    EXPECT_FALSE(c0->cost_txt()->isVisible());
    // On an owned hero's plank the assign button reads VIEW.
    EXPECT_EQ(text(c0->assign_btn()->getChildByNameSequence("btn|txt")), "VIEW");

    auto p1 = assignPlank(1);
    EXPECT_TRUE(p1->purchase_btn()->isVisible());
    EXPECT_FALSE(p1->purchase_btn()->grayscale());
    EXPECT_FALSE(p1->locked()->isVisible());
    EXPECT_EQ(text(p1->contents()->cost_txt()), "$2,500");
    EXPECT_EQ(text(p1->contents()->level_txt()), "LV 1/10");

    auto p2 = assignPlank(2);
    EXPECT_TRUE(p2->locked()->isVisible());
    EXPECT_EQ(text(p2->locked()->getChildByName("info_txt")), "Reach level 20");
    EXPECT_TRUE(p2->purchase_btn()->isVisible());
    // A hero with a stated requirement keeps the purchase button, but grey, and his plank is
    // darkened behind the lock plate.
    EXPECT_TRUE(p2->purchase_btn()->grayscale());
    EXPECT_EQ(p2->contents()->color().r, 100);

    auto p3 = assignPlank(3);
    // With an empty requirement there is nothing to tell the player, so the purchase button goes
    // as well.
    EXPECT_FALSE(p3->purchase_btn()->isVisible());
    EXPECT_EQ(text(p3->locked()->getChildByName("info_txt")), "");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(Clips, CombinePlanksGreyASingleCopy) {
    auto screen = show<XRLieutenantsLayer>(Value::dictionary({{"start_tab", "combine"}}));
    ASSERT_TRUE(screen);
    // This test does not go through openWith, so the member that cell() reads has to be set by
    // hand.
    roster = screen;
    auto stack = [](Value info, int amount) {
        // The stacks of one hero are keyed by a string, here "0", and each holds the hero's
        // details, the number of copies and the star.
        return Value::dictionary({{"0", Value::dictionary({{"info", info}, {"amount", amount}, {"stars", 0}, {"ids", Value::array()}})}});
    };
    replyResults("lieutenantsCombine",
                 Value::dictionary({{"player_items",
                                     Value::dictionary({{"combine_count", 0},
                                                        {"item_list",
                                                         Value::dictionary({{"4", stack(Value::dictionary({{"id", 4}, {"name", "Ace"}}), 1)},
                                                                            {"5", stack(Value::dictionary({{"id", 5}, {"name", "Bo"}, {"locked", 1}}), 3)}})}})}}));
    auto single = std::dynamic_pointer_cast<XRLieutenantCombinePlank>(cell(1)->getChildByName("plank"));
    ASSERT_TRUE(single);   // the single copy sorts last
    // One copy is not enough to combine, so the button is there but grey, and the count tells the
    // player why.
    EXPECT_TRUE(single->combine_btn()->grayscale());
    EXPECT_EQ(single->combine_btn()->colorOffset().r, 50);
    EXPECT_EQ(text(single->info_txt()), "Owned: 1");
    EXPECT_FALSE(single->max_star_txt()->isVisible());
    auto locked = std::dynamic_pointer_cast<XRLieutenantCombinePlank>(cell(0)->getChildByName("plank"));
    // Hero 5 has three copies, but his locked flag decides: the locked button replaces the usual
    // one and the star text appears.
    EXPECT_TRUE(locked->locked_combine_btn()->isVisible());
    EXPECT_FALSE(locked->combine_btn()->isVisible());
    EXPECT_EQ(text(locked->max_star_txt()), "MAX STAR LEVEL");
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*cell(0), "ON_CLICK", "moreNeeded:withParams:"));
}

TEST_F(Clips, ARecycledPlankShowsOnlyItsLatestHeroesPortrait) {
    // The two heroes differ in rarity, which picks the portrait's frame, so the frame's name tells
    // whose portrait is on show.
    openWith(assignResults(Value::array({serverHero(1, {"1"}, 1, 1, Value(1), Value::dictionary({{"rarity", "epic"}})),
                                         serverHero(2, {"1"}, 1, 1, Value(1), Value::dictionary({{"rarity", "uncommon"}}))}),
                           3),
             "1");
    const Value list = roster->lieutenants();
    auto plank = assignPlank(0)->contents();
    settle();
    EXPECT_EQ(portraitFrame(plank), "frame_epic");

    auto shown = std::dynamic_pointer_cast<KTMovieClip>(plank->icon_holder()->findChildByName("lieutenant_holder"));
    ASSERT_TRUE(shown);
    // The row is reused for hero 2 while hero 1's portrait is still on its way.
    plank->populateWithDictionaryAndLoader(list[1], roster);
    // A second container from the same library stands in for hero 1's late delivery; the library
    // can be taken from the portrait already shown.
    auto stale = KTMovieClip::movieWithLibraryAndLinkName<XRLieutenantContainer>(shown->library(), "lieutenant");
    // Generation 1 belongs to the plank's first filling. It has been filled again since, so this
    // delivery must be dropped, and the settle() below lets hero 2's own portrait arrive.
    plank->lieutenantHolderComplete(Value::dictionary(
        {{"mv", Value(ObjectPtr(stale))}, {"params", Value::dictionary({{"lt", list[0]}, {"loader", Value(ObjectPtr(roster))}, {"generation", 1}})}}));
    settle();
    EXPECT_EQ(portraitFrame(plank), "frame_uncommon");
    // The same late delivery once more, now with hero 2's portrait in place, so that both orders
    // of arrival are covered.
    plank->lieutenantHolderComplete(Value::dictionary(
        {{"mv", Value(ObjectPtr(stale))}, {"params", Value::dictionary({{"lt", list[0]}, {"loader", Value(ObjectPtr(roster))}, {"generation", 1}})}}));
    EXPECT_EQ(portraitFrame(plank), "frame_uncommon");
}

// Offline the graphics address is "offline:/graphics/", a URL with a scheme
// but no "//": a hero names its portrait library by it, and the plank takes
// that address as it stands rather than putting the graphics address in
// front of it again.
TEST_F(Clips, AHeroPortraitLoadsUnderTheOfflineGraphicsAddress) {
    const std::string offline = AppController::kOfflineGraphicsUrl;
    // The address is captured by value because the library keeps the function and calls it later.
    KTLibrary::setGraphicsURLSource([offline] { return offline; });
    // The addresses are set before the roster opens, since the heroes' portrait file names are
    // built from them when the reply is read.
    XRDefines::setStringsFromLoginDict(Value::dictionary({{"akamai_server_url", offline}, {"akamai_server_url_short", offline}}));
    openWith(assignResults(Value::array({serverHero(1, {"1"}, 1, 1, Value(1), Value::dictionary({{"rarity", "epic"}}))}), 3), "1");
    // The graphics address must appear once, followed by the library's own path.
    EXPECT_EQ(roster->lieutenants()[0]["holder_filename"], Value(offline + "lieutenant_portraits/lieutenant.xml"));
    auto plank = assignPlank(0)->contents();
    settle();
    // The frame can appear only after the portrait library has loaded, so this proves that the
    // address was usable as well as well formed.
    EXPECT_EQ(portraitFrame(plank), "frame_epic");
}
