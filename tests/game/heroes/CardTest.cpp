// The hero card popup and the hero selection list: what they show, what
// they send and what they tell the roster through the relay.
#include <gmock/gmock.h>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/heroes/XRHeroSelectionList.h"
#include "game/heroes/XRLieutenantAssignPopup.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "tests/game/heroes/HeroFixture.h"
#include "tests/support/NotingProvider.h"
#include "framework/display/library/KTCacheProvider.h"
#include "game/data/XRDefines.h"

namespace {

// Collects the relay's "xrForceAssignSeat" events.
class SeatEvents : public Object {
    XR_OBJECT(SeatEvents, Object)
public:
    // Events stay in the order they were posted and are not cleared during a test, so a test
    // indexes them by how many assignments it has made so far.
    std::vector<Value> got;
    void take(const Value& params) { got.push_back(params); }
};

// Each test gets its own collector, held by the fixture so that it lives for the whole test. The
// helpers build the opening parameters and the hero's skins, so a test states just what differs
// from an assignable hero bound for seat 5.
struct Card : herotest::HeroFixture {
    std::shared_ptr<SeatEvents> events;
    void SetUp() override {
        HeroFixture::SetUp();
        events = make<SeatEvents>();
        XRNotificationCenter::addObserverWithSelectorForKey(events, "take:", "xrForceAssignSeat");
    }
    // The same five keys open both the card and the selection list. canAssign travels as the
    // number 1 or 0, while canSelectSkins is a boolean.
    static Value openParams(const Value& h, bool canAssign = true, const std::string& seat = "5",
                            const Value& seats = Value::dictionary()) {
        return Value::dictionary({{"lieutenant", h}, {"canAssign", canAssign ? 1 : 0}, {"assignSeat", seat},
                                  {"canSelectSkins", true}, {"seatedLieutenants", seats}});
    }
    std::shared_ptr<XRLieutenantAssignPopup> card(const Value& params) {
        auto popup = show<XRLieutenantAssignPopup>(params);
        // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(popup);
        return popup;
    }
    // Skins 11 and 12 are owned and 13 is not. The worn skin is given by its id, not by its place
    // in the list.
    static Value skinned(int worn) {
        return Value::dictionary({{"skinChoices", Value::array({skin(11, true), skin(12, true), skin(13, false, false)})},
                                  {"currentSkinSelection", worn}});
    }
};

}  // namespace

// The relay is handed the selector as a string, so "take:" has to be spelled here exactly as it is
// in SetUp for events to reach take().
XR_HANDLERS(SeatEvents, XR_HANDLER("take:", take));

TEST_F(Card, TheGalleryWrapsTheSkinsAndGreysThoseNotOwned) {
    auto popup = card(openParams(hero(1, {"1"}, 10, 10, Value(1), skinned(11))));
    auto full = popup->contents()->card();
    ASSERT_TRUE(full);
    // A holder is named by its place and its skin id. Three skins give five holders, because a
    // copy of the last skin (13) stands in front and a copy of the first (11) behind, which lets
    // the gallery wrap at either end.
    EXPECT_EQ(full->segmented_scroller_holder()->subclipNames(),
              (std::vector<std::string>{"holder_0_13", "holder_1_11", "holder_2_12", "holder_3_13", "holder_4_11"}));
    const auto thirteen = full->clipsMatchingSkinWithId(Value(13));
    // Skin 13 fills places 0 and 3, and both must be grey, as either can be on show after a wrap.
    ASSERT_EQ(thirteen.size(), 2u);
    for (const auto& clip : thirteen) EXPECT_TRUE(clip->grayscale());
    for (const auto& clip : full->clipsMatchingSkinWithId(Value(11))) EXPECT_FALSE(clip->grayscale());
    EXPECT_TRUE(full->arrow_left_btn()->isVisible());
    // The worn skin 11 comes first in skinChoices and gives segment 0, although its holder is
    // number 1 behind the leading copy.
    EXPECT_EQ(popup->shownSegment(), 0u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Seven items make rows of three, three and one. Item 1 is not owned and item 2 has no picture;
// the other five are owned and have one.
TEST_F(Card, PowerItemsFillRowsOfThreeBelowTheCard) {
    Value items = Value::array();
    for (int i = 0; i < 7; ++i) {
        Value item = Value::dictionary({{"owned", i == 1 ? 0 : 1}});
        if (i != 2) item.setObjectForKey(Value("image_filename"), "placeholder/disc_red.png");
        items.append(item);
    }
    // The biography's height on a card without items is the baseline from which the push of the
    // rows is measured.
    auto bioBefore = [&] {
        auto plain = card(openParams(hero(9, {"1"})));
        return plain->contents()->card()->bio_clip()->position().y;
    }();
    auto popup = card(openParams(hero(1, {"1"}, 10, 10, Value(1), Value::dictionary({{"items_array", items}}))));
    auto full = popup->contents()->card();
    auto holder = full->items_holder();
    ASSERT_EQ(holder->subclipNames().size(), 7u);
    // A separate plank from the same library gives the row height. Its bounds have to be refreshed
    // from its children first, and min.y is negative because the artwork hangs below its origin.
    auto probe = std::dynamic_pointer_cast<KTMovieClip>(popup->getAssetForLinkName("items_plank"));
    kt::updateBoundsFromChildren(probe.get());
    const float cellHeight = -kt::getBounds(probe.get()).min.y;
    ASSERT_GT(cellHeight, 0);
    // Lower on the card means a smaller y, so the difference is positive: three rows plus a gap of
    // 7. With rows 40 high the biography would drop by 127.
    EXPECT_FLOAT_EQ(bioBefore - full->bio_clip()->position().y, 3 * cellHeight + 7);
    auto item = [&](int i) { return std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName("item_" + std::to_string(i))); };
    // Counting from 0, item 4 is in the second row (4 / 3 = 1), one cell height down.
    EXPECT_FLOAT_EQ(item(4)->position().y, -cellHeight);
    EXPECT_EQ(item(1)->color().r, 76) << "not owned: darkened";
    EXPECT_EQ(item(0)->color().r, 255);
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*item(0), "ON_CLICK", "assetClick:params:"));
    EXPECT_FALSE(KTClipEvents::hasListeners(*item(2))) << "no picture, no listener";
    // Item 2 is owned, so it keeps its full colour even though it cannot be clicked.
    EXPECT_EQ(item(2)->color().r, 255);
}

// An unowned hero who can be bought shows the purchase button and the price. All the other cases
// show the "more" button instead, and an assign button needs both an owned hero and canAssign: the
// last case allows assigning but owns no copy, so it gets none.
TEST_F(Card, TheButtonsFollowOwnershipSaleAndTheSeat) {
    const struct {
        Value owned;
        int canBuy;
        bool canAssign;
        bool assign, purchase, more, cost;
    } cases[] = {
        {Value(0), 1, true, false, true, false, true},
        {Value(2), 1, true, true, false, true, false},
        {Value(2), 0, false, false, false, true, false},
        {Value(0), 0, true, true, false, true, false},
    };
    for (const auto& c : cases) {
        auto popup = card(openParams(hero(1, {"1"}, 1, 1, c.owned, Value::dictionary({{"canBuy", c.canBuy}})), c.canAssign));
        auto body = popup->contents();
        // The label gives owned, canBuy and canAssign in that order, so the first case reads
        // 0/1/1.
        const std::string name = c.owned.description() + "/" + std::to_string(c.canBuy) + "/" + std::to_string(c.canAssign);
        EXPECT_EQ(body->assign_btn()->isVisible(), c.assign) << name;
        EXPECT_EQ(body->purchase_btn()->isVisible(), c.purchase) << name;
        EXPECT_EQ(body->more_btn()->isVisible(), c.more) << name;
        EXPECT_EQ(body->cost_txt()->isVisible(), c.cost) << name;
    }
}

// The card is opened three times from the same record, which still says skin 11 is worn, so each
// opening starts on 11. Closing on 11 sends nothing, closing on 12 sends the choice, and closing
// on the unowned 13 sends nothing more.
TEST_F(Card, ClosingSendsTheSkinChoiceOnlyForAnotherOwnedSkin) {
    const Value h = hero(1, {"1"}, 1, 1, Value(1), skinned(11));
    auto popup = card(openParams(h));
    click(popup->contents()->close());
    EXPECT_TRUE(dataFactory->submitted.empty());
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    seconds(2);  // the shell lets the card go once its close has played
    EXPECT_TRUE(shell->popups.empty());
    EXPECT_FALSE(popup->parent());

    popup = card(openParams(h));
    auto full = popup->contents()->card();
    click(full->arrow_right_btn());
    EXPECT_FALSE(full->locked()->isVisible());
    EXPECT_EQ(text(popup->contents()->name_txt()), "SKIN 12");
    click(popup->contents()->close());
    ASSERT_EQ(submittedNamed("update_lt_skin_selection").size(), 1u);
    // The skin and the inventory id are numbers, but remap_output_action is the string "1"; the
    // comparison covers the whole dictionary, so an extra key would fail it too.
    EXPECT_EQ(submittedNamed("update_lt_skin_selection")[0],
              Value::dictionary({{"skin", 12}, {"remap_output_action", "1"}, {"inv_id", 1}}));

    popup = card(openParams(h));
    full = popup->contents()->card();
    click(full->arrow_left_btn());   // wraps to the third skin, not owned
    EXPECT_TRUE(full->locked()->isVisible());
    EXPECT_EQ(text(full->locked()->info_txt()), "Win 3 fights");
    EXPECT_TRUE(full->locked()->unlock_btn()->grayscale());
    click(popup->contents()->close());
    // Submissions add up over the test, so the one counted here is still the choice of skin 12.
    EXPECT_EQ(submittedNamed("update_lt_skin_selection").size(), 1u);
}

// The skin actions name the hero by its inventory id, as the roster's reply
// gives it: the server's "id", which the hero record keeps as its item id.
TEST_F(Card, TheSkinActionsNameTheHeroOfTheRostersReply) {
    auto roster = show<XRLieutenantsLayer>(Value::dictionary());
    ASSERT_TRUE(roster && replyFromSample("lieutenantsAssign.json"));
    Value vex;
    for (const Value& h : *roster->lieutenants().asArray())
        if (h["item_id"] == Value(101)) vex = h;
    // Without a hero 101 in the sample, vex would still be the absent Value, and the test stops
    // here rather than open a card on nothing.
    ASSERT_TRUE(vex.isDictionary());

    auto popup = card(openParams(vex));
    click(popup->contents()->card()->arrow_left_btn());  // the worn skin is the second: back to the first
    click(popup->contents()->close());
    ASSERT_EQ(submittedNamed("update_lt_skin_selection").size(), 1u);
    EXPECT_EQ(submittedNamed("update_lt_skin_selection")[0],
              Value::dictionary({{"skin", 1}, {"remap_output_action", "1"}, {"inv_id", 101}}));

    popup = card(openParams(vex));
    click(popup->contents()->card()->arrow_right_btn());  // the third, not owned yet
    // The unlock request carries the skin on show, 3, and not the worn one, which is the second.
    click(popup->contents()->card()->locked()->unlock_btn());
    ASSERT_EQ(submittedNamed("unlock_lt_skin").size(), 1u);
    EXPECT_EQ(submittedNamed("unlock_lt_skin")[0], Value::dictionary({{"remap_output_action", "1"}, {"inv_id", 101}, {"skin", 3}}));
}

TEST_F(Card, AssigningAndBuyingFromTheCard) {
    const Value h = hero(1, {"1"}, 1, 1, Value(1), skinned(12));
    // Hero 1 already sits in seat 3 while the card is opened for seat 5. The event must therefore
    // name both: the seat he is to take and, as force_assign_seat, the one he holds now.
    const Value seats = chairs(5, {{"3", hero(1, {"1"})}});
    auto popup = card(openParams(h, true, "5", seats));
    click(popup->contents()->assign_btn());
    ASSERT_EQ(events->got.size(), 1u);
    EXPECT_EQ(events->got[0]["assign_seat"], Value("5"));
    EXPECT_EQ(events->got[0]["force_assign_seat"], Value("3"));
    EXPECT_EQ(events->got[0]["skin"], Value(12));
    EXPECT_TRUE(events->got[0]["assign_lt"].isDictionary());

    // A hero without skins: no gallery arrows, no plate, no skin sent.
    popup = card(openParams(hero(2, {"1"}), true, "1", seats));
    EXPECT_FALSE(popup->contents()->card()->arrow_left_btn()->isVisible());
    EXPECT_FALSE(popup->contents()->card()->locked()->isVisible());
    click(popup->contents()->assign_btn());
    ASSERT_EQ(events->got.size(), 2u);
    // Both keys must be missing altogether, not present with an empty value: hero 2 has no skins
    // and sits in no chair.
    EXPECT_FALSE(events->got[1].hasKey("skin"));
    EXPECT_FALSE(events->got[1].hasKey("force_assign_seat"));

    // The delegate's record is emptied so that the sound checked at the end can come only from
    // this last card.
    delegate->calls.clear();
    popup = card(openParams(hero(3, {"1"}, 1, 1, Value(0), Value::dictionary({{"canBuy", 1}}))));
    click(popup->contents()->purchase_btn());
    ASSERT_EQ(submittedNamed("purchase_lieutenant").size(), 1u);
    EXPECT_EQ(submittedNamed("purchase_lieutenant")[0],
              Value::dictionary({{"id", 3}, {"item_category", 150}, {"remap_output_action", "1"}, {"amount", "1"}}));
    EXPECT_THAT(delegate->sounds(), ::testing::Contains("chaching"));
}

TEST_F(Card, TheSelectionListAssignsSummarisesAndUpgrades) {
    const Value worn = Value::dictionary({{"skinChoices", Value::array({skin(11, true), skin(12, true)})}, {"currentSkinSelection", 12}});
    const Value h = hero(4, {"2", "3"}, 1, 1, Value(1), worn);
    // Seat 1 holds a record of hero 4 without the skin fields of h, so finding him there cannot
    // depend on the two records being equal.
    const Value seats = chairs(5, {{"1", hero(4, {"2", "3"})}});
    auto list = show<XRHeroSelectionList>(openParams(h, true, "4", seats));
    ASSERT_TRUE(list);
    auto root = std::dynamic_pointer_cast<XRHeroSelectionListInterface>(list->mV());
    EXPECT_EQ(text(root->header()->name_txt()), "Hero 4");
    EXPECT_EQ(text(root->header()->bonus_txt()), "");
    EXPECT_THAT(delegate->sounds(), ::testing::Contains("stamina_selection_buttons"));
    click(root->assign_btn());
    ASSERT_EQ(events->got.size(), 1u);
    EXPECT_EQ(events->got[0]["skin"], Value(12));
    EXPECT_EQ(events->got[0]["force_assign_seat"], Value("1"));
    EXPECT_EQ(events->got[0]["assign_seat"], Value("4"));

    delegate->calls.clear();
    list = show<XRHeroSelectionList>(openParams(h, false, "4", seats));
    root = std::dynamic_pointer_cast<XRHeroSelectionListInterface>(list->mV());
    EXPECT_TRUE(root->assign_btn()->grayscale());
    click(root->assign_btn());
    EXPECT_EQ(events->got.size(), 1u) << "a grey assign button does nothing";
    click(root->biography_btn());
    const auto summary = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].args[0], Value("XRLieutenantAssignPopup"));
    // Five is the number of keys openParams builds: the summary card is opened with a full set,
    // the target seat included.
    EXPECT_EQ(summary[0].args[1].count(), 5u);
    EXPECT_EQ(summary[0].args[1]["assignSeat"], Value("4"));

    delegate->calls.clear();
    list = show<XRHeroSelectionList>(openParams(h, true, "4", seats));
    root = std::dynamic_pointer_cast<XRHeroSelectionListInterface>(list->mV());
    click(root->upgrade_btn());
    const auto upgrade = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(upgrade.size(), 1u);
    EXPECT_EQ(upgrade[0].args[0], Value("XRHeroUpgradeLayer"));
    EXPECT_EQ(upgrade[0].args[1], Value::dictionary({{"tab", "powers"}, {"lieutenant_id", 4}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The selection list's header shows the hero's star rank and class icons
// (a star of -1 shows none), and CANCEL closes it on its close animation.
TEST_F(Card, TheSelectionListShowsStarAndClassIconsAndCancelCloses) {
    struct Case {
        int star;
        std::vector<std::string> classes;
        const char* starIcon;   // or "" for none
    };
    // Stars count from 0 and icon files from 1, so star 1 asks for icon_star_2.
    const Case cases[] = {{1, {"2", "3"}, "common_graphics/icon_star_2.png"}, {-1, {"1"}, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.star);
        // A new provider for each case starts with no noted addresses, so a star icon requested by
        // the first case cannot be mistaken for one in the second. It is installed before the list
        // opens so that the list's own requests pass through it.
        auto provider = std::make_shared<xrtest::NotingProvider>();
        provider->setRoot(root.string());
        KTCacheFactory::setCacheProvider(provider);
        const Value h = hero(4, c.classes, 10, 10, Value(1), Value::dictionary({{"star", c.star}}));
        auto list = show<XRHeroSelectionList>(openParams(h, true, "4"));
        ASSERT_TRUE(list);
        settle();
        bool anyStar = false;
        // Looks for any star icon at all, so the case without stars would fail on a wrong number
        // as well.
        for (const auto& u : provider->urls) anyStar |= u.find("icon_star_") != std::string::npos;
        if (*c.starIcon) EXPECT_TRUE(provider->asked(c.starIcon));
        else EXPECT_FALSE(anyStar);
        for (const auto& id : c.classes) EXPECT_TRUE(provider->asked(XRDefines::getImageForClass(Value(id)))) << id;

        auto ui = std::dynamic_pointer_cast<XRHeroSelectionListInterface>(list->mV());
        // Drops what opening the list recorded, since the sounds are compared as a whole list
        // below.
        delegate->calls.clear();
        click(ui->cancel_btn());
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
        const auto closed = delegate->callsNamed("basePopupClose:withAnimation:end:");
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].args[0], Value("close"));
        // Frames count from 0, so the close animation runs to frameCount() - 1, the last one.
        EXPECT_EQ(closed[0].args[1], Value(list->mV()->frameCount() - 1));
    }
}
