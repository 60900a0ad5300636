// The slide-in, rank-up and upgrade notices, the out-of-resources offer, the
// quick tip and the loadout row.

#include <cmath>
#include <span>

#include "platform/foundation/NotificationCenter.h"

#include "game/data/XRTipLoaders.h"
#include "game/shell/XRNoticePopups.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FeatureFixture.h"

namespace {

// A screen whose library holds the loadout row's slot symbol.
const char* kLoadoutLibrary = R"(fps 30
symbol caption text value= width=40 height=20 font=Verdana-Bold size=12 color=FFFFFF
symbol panel bitmap src=placeholders/dim.png width=48 height=48
symbol holder clip holderWidth=40 holderHeight=40
symbol lt_plank - class=XRPersistentLoadoutPlank export=1
  child bg panel
  child lt_holder holder
  child lt_loadout_number caption
  child lock holder
symbol loadout - class=XRPersistentLoadoutPopup
  child lt_scroll holder
  child manage_lts holder
symbol screen clip export=1
  child loadout_popup loadout
)";

// A bare screen that gives the loadout row a parent. Its library name must equal the path under
// which the test registers the layout text, and "screen" is the symbol in that text which holds
// the row as loadout_popup.
class XRLoadoutTestScreen : public XRLayerBase {
    XR_OBJECT(XRLoadoutTestScreen, XRLayerBase)
public:
    std::string libraryName() const override { return "test/loadout.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("screen", d); }
};

// Fixture for popups built from real layout files. The layouts are registered under the paths the
// popups ask for before a test shows anything, and the shared tip loader is dropped both before
// and after each test so that seeded tips do not carry over.
struct NoticePopupsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        for (const auto& [path, file] : {std::pair{"pop_ups/popups.xml", "popups.txt"},
                                         std::pair{"oracle/popup_buy_favor.xml", "popup_buy_favor.txt"},
                                         std::pair{"splash_an_icons/splash.xml", "splash.txt"}})
            library(path, xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts" / file));
        XRQuickTipLoader::resetShared();
    }
    void TearDown() override {
        XRQuickTipLoader::resetShared();
        FeatureFixture::TearDown();
    }

    // Turns seconds into whole frames. Rounding matters because the division may land just below a
    // whole number: at an interval of 1/30, 1.5 seconds must be 45 frames, while cutting off could
    // give 44.
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }
    bool isOpen(const std::shared_ptr<KTLayerBase>& popup) const {
        // Looks for this very object in the shell's list, so another open popup of the same class
        // does not count.
        return std::find(shell->popups.begin(), shell->popups.end(), popup) != shell->popups.end();
    }
    static std::string textAt(const std::shared_ptr<KTLayerBase>& popup, std::string_view path) {
        return text(popup->mV()->getChildByNameSequence(path));
    }
    // The names of the shell calls, in order, from these.
    std::vector<std::string> callNames() const {
        std::vector<std::string> out;
        for (const auto& c : delegate->calls) out.push_back(c.name);
        return out;
    }
};

}  // namespace

TEST_F(NoticePopupsTest, ASlideInHoldsForItsTimeoutThenTellsTheShellBeforeClosing) {
    // With a timeout of 3 the popup must stand on the hold frame after 1.5 seconds, still be there
    // after 2.5, and be gone by 5.5.
    auto popup = showResults<XRSlideInPopup>(Value::dictionary({{"timeout", 3}, {"msg", "Hello"}}));
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "chat_bubble|info_txt"), "Hello");
    seconds(1.5);
    EXPECT_EQ(popup->mV()->currentFrame(), XRSlideInPopup::kHoldFrame);
    seconds(1.0);
    EXPECT_EQ(popup->mV()->currentFrame(), XRSlideInPopup::kHoldFrame);
    EXPECT_TRUE(isOpen(popup));
    // Drops the calls made while opening, so the order checked below is that of the closing alone.
    delegate->calls.clear();
    seconds(3.0);
    EXPECT_FALSE(isOpen(popup));
    const auto received = delegate->callsNamed("dontUseBaseLayer:handleReceivedData:forIdentifier:");
    ASSERT_EQ(received.size(), 1u);
    // The recorded arguments leave out the layer, so index 1 is the identifier.
    EXPECT_EQ(received[0].args[1], Value("slide_in_popup_close"));
    const auto names = callNames();
    const auto told = std::find(names.begin(), names.end(), "dontUseBaseLayer:handleReceivedData:forIdentifier:");
    const auto closed = std::find(names.begin(), names.end(), "basePopupClose:");
    // This also holds when no close was recorded, since closed is then the end of the list; the
    // check after it rules that out.
    EXPECT_LT(told, closed);
    ASSERT_NE(closed, names.end());
}

TEST_F(NoticePopupsTest, ASlideInWithoutTimeoutRunsThroughAndTapsCloseItFromOnePointOneSeconds) {
    // A timeout of 0 means no hold at all: the popup is gone at 1.5 seconds, when the one with a
    // timeout is still holding.
    auto popup = showResults<XRSlideInPopup>(Value::dictionary({{"timeout", 0}}));
    ASSERT_TRUE(popup);
    seconds(1.5);
    EXPECT_FALSE(isOpen(popup));

    auto tapped = showResults<XRSlideInPopup>(Value::dictionary({{"timeout", 5}}));
    ASSERT_TRUE(tapped);
    // The first tap comes at 0.5 seconds and must do nothing. Another 0.7 brings the popup to 1.2,
    // just past the point from which taps count.
    seconds(0.5);
    click(tapped->mV());
    EXPECT_TRUE(isOpen(tapped));
    seconds(0.7);
    delegate->calls.clear();
    click(tapped->mV());
    EXPECT_FALSE(isOpen(tapped));
    // The whole list is compared, so the tap must play this one sound and nothing else.
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
    EXPECT_TRUE(delegate->called("dontUseBaseLayer:handleReceivedData:forIdentifier:"));
}

TEST_F(NoticePopupsTest, RankUpAndUpgradeNotices) {
    auto rank = showResults<XRRankUpPopup>(Value::dictionary(
        {{"Tier_Level_Up", Value::dictionary({{"rank_idx", 4}, {"rank_points", Value::dictionary({{"rewardtext", "Well done"}})}})}}));
    ASSERT_TRUE(rank);
    EXPECT_EQ(textAt(rank, "popup|success"), "GOOD JOB!");
    EXPECT_EQ(textAt(rank, "popup|reward_txt_wrapper|txt"), "REWARD:");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"rank_achieved_UI_window"});
    // No tap is sent: the rank notice closes by itself within this time.
    seconds(1.5);
    EXPECT_FALSE(isOpen(rank));

    auto upgrade = showResults<XRUpgradeGenericPopup>(Value::dictionary({{"title", "Upgraded"}}));
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(textAt(upgrade, "popup|success"), "Upgraded");
    EXPECT_EQ(textAt(upgrade, "popup|name_txt_wrapper|txt"), "");
    // Either text may be missing from the data. The popup still opens and shows the missing one as
    // empty.
    auto bare = showResults<XRUpgradeGenericPopup>(Value::dictionary({{"desc", "More power"}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(textAt(bare, "popup|success"), "");
    EXPECT_EQ(textAt(bare, "popup|name_txt_wrapper|txt"), "More power");
}

TEST_F(NoticePopupsTest, TheOutOfResourcesOfferRechargesOrOpensTheStore) {
    // The action picks the texts, while the action and the flag together pick what the button
    // does. Stamina with recharging allowed submits recharge_stamina, energy without it opens the
    // store, and gems do neither although the flag is set.
    struct Case {
        bool canRecharge;
        const char* action;  // what ran out, as the server names it
        const char* title;
        const char* message;
        std::vector<std::string> submitted;
        bool opensStore;
    } cases[] = {
        {true, "out_of_stamina", "YOU NEED MORE STAMINA", "Recharge your Stamina?", {"recharge_stamina"}, false},
        {true, "out_of_gems", "YOU NEED MORE RESOURCES", "Get more?", {}, false},
        {false, "out_of_energy", "YOU NEED MORE ENERGY", "Recharge your Energy?", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Both records outlast a case, so they are emptied before the next popup is shown.
        delegate->calls.clear();
        dataFactory->submitted.clear();
        auto popup = showResults<XROutOfResourcesPopup>(
            Value::dictionary({{"action", c.action}, {"packs", 0}, {"cost", 10}, {"can_recharge", c.canRecharge}}));
        ASSERT_TRUE(popup);
        EXPECT_EQ(textAt(popup, "centered_contents|popup|name_txt"), c.title);
        EXPECT_EQ(textAt(popup, "centered_contents|popup|info_txt|txt"), c.message);
        EXPECT_EQ(textAt(popup, "centered_contents|popup|favor_btn|favor_txt"), "10");
        click(popup->mV()->getChildByNameSequence("centered_contents|popup|favor_btn"));
        EXPECT_EQ(dataFactory->submittedIds(), c.submitted);
        // Whatever the button does, it also closes the offer.
        EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
        // Taken out before the list is cleared, because the checks below still need it. It holds
        // the shell too, but only until this pass of the loop ends.
        auto store = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:andDelegate:");
        // The recorded call holds the shell itself: dropped, so the shell can go.
        delegate->calls.clear();
        if (c.opensStore) {
            ASSERT_EQ(store.size(), 1u);
            EXPECT_EQ(store[0].args[0], Value("XRGetFPPromptPopup"));
            // The store popup must report back to the shell, not to the offer that is closing.
            EXPECT_EQ(store[0].args[2].asObject(), std::static_pointer_cast<Object>(delegate));
        } else {
            EXPECT_TRUE(store.empty());
        }
    }
}

TEST_F(NoticePopupsTest, TheQuickTipShowsTheSeededTipAndGoesAfterTwoSeconds) {
    // The cached entry has to be in place before the loader is dropped, so that the next loader
    // starts from these tips.
    UserDefaults::standard().setObjectForKey(
        XRQuickTipLoader::kCachedKey,
        Value::array({Value::dictionary({{"img_url_1024", "placeholders/dim.png"}, {"quicktips", Value::array({"Alpha", "Beta"})}})}));
    XRQuickTipLoader::resetShared();
    // The tip is drawn at random. The same seed is set twice: the first draw tells the test what
    // to expect, and the popup's own draw then repeats it. An extra random draw in between would
    // break the match.
    seedRandom(3);
    std::string expected, image;
    XRQuickTipLoader::loader()->getTipWithImage(expected, image);
    seedRandom(3);
    auto popup = show<XRQuickTipsPopup>();
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "textbox|txt"), expected);
    // Even with a cached tip to show, the popup asks the server for tips, once.
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"quickTipsData"});
    // The checks at 1.9 and 2.1 seconds close in on the two-second life from both sides.
    seconds(1.9);
    EXPECT_TRUE(isOpen(popup));
    seconds(0.2);
    EXPECT_FALSE(isOpen(popup));

    // No tips at all: no picture, the holder stays empty.
    UserDefaults::standard().setObjectForKey(XRQuickTipLoader::kCachedKey, Value::array());
    XRQuickTipLoader::resetShared();
    auto bare = show<XRQuickTipsPopup>();
    ASSERT_TRUE(bare);
    settle();
    EXPECT_TRUE(bare->mV()->getChildByName("holder")->children().empty());
}

TEST_F(NoticePopupsTest, TheLoadoutRowNumbersItsSlotsAndPostsTheTappedOne) {
    // Registered before the screen is shown, since the screen builds itself from this text.
    library("test/loadout.xml", kLoadoutLibrary);
    // A screen of this test's own, which no reply names.
    auto screen = showView<XRLoadoutTestScreen>();
    ASSERT_TRUE(screen);
    // The layout names the row's class, so the child must come out as that type; the cast fails if
    // it was built as a plain clip.
    auto row = std::dynamic_pointer_cast<XRPersistentLoadoutPopup>(screen->mV()->getChildByName("loadout_popup"));
    ASSERT_TRUE(row);
    auto scroll = row->lt_scroll();
    ASSERT_TRUE(scroll);
    // Three heroes for four slots. The selected one gets a blue number, the other two white ones,
    // and the fourth slot, which has no hero, a grey number and a visible lock. The invisible hero
    // still keeps its place and number.
    const Value heroes = Value::array({Value::dictionary({{"name", "A"}, {"selected", true}}),
                                       Value::dictionary({{"name", "B"}}),
                                       Value::dictionary({{"name", "C"}, {"invisible", true}})});
    row->populateWithDictionaryAndLoader(Value::dictionary({{"loadout_generals", heroes}, {"loadout_max", 4}}), screen);
    const char* numbers[] = {"<color:#04C1F9>1</color>", "<color:#FFFFFF>2</color>", "<color:#FFFFFF>3</color>",
                             "<color:#636363>4</color>"};
    ASSERT_EQ(scroll->children().size(), 4u);
    float width = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto plank = std::dynamic_pointer_cast<XRPersistentLoadoutPlank>(scroll->getChildByName("loadout_plank_" + std::to_string(i)));
        ASSERT_TRUE(plank);
        EXPECT_EQ(text(plank->lt_loadout_number()), numbers[i]);
        EXPECT_EQ(plank->lock()->isVisible(), i == 3);
        if (i == 0) EXPECT_FLOAT_EQ(plank->position().x, 0);
        // The plank width is not known beforehand, so it is read from the second plank's position.
        // The third and fourth must then lie at two and three times that, which means even spacing
        // without gaps.
        if (i == 1) width = plank->position().x;
        if (i > 1) EXPECT_FLOAT_EQ(plank->position().x, width * static_cast<float>(i));
    }
    // Without this check, planks all stacked at 0 would pass the spacing test.
    EXPECT_GT(width, 0);
    EXPECT_TRUE(scroll->scrollRubberBanding());

    std::vector<Value> posted;
    // The third argument carries the slot's data. A shorter call is recorded as an empty Value, so
    // it fails the comparison below instead of reading past the end.
    NotificationCenter::defaultCenter().addObserver(
        XRPersistentLoadoutPopup::kSlotSelected,
        Callback([&](std::span<const Value> args) { posted.push_back(args.size() > 2 ? args[2] : Value()); }));
    for (int i : {2, 1}) click(scroll->getChildByName("loadout_plank_" + std::to_string(i)));
    ASSERT_EQ(posted.size(), 2u);
    // Slots are counted from 0 here, though the planks show numbers from 1. The tapped hero is the
    // invisible one, which adds send_to_lt_page.
    EXPECT_EQ(posted[0], Value::dictionary({{"loadout_slot", 2}, {"send_to_lt_page", true}}));
    // An ordinary hero's notice must lack that key altogether; a false value would fail too, as
    // whole dictionaries are compared.
    EXPECT_EQ(posted[1], Value::dictionary({{"loadout_slot", 1}}));

    // Filling the row again replaces its planks rather than adding to them, so a maximum of 0
    // leaves it empty.
    row->populateWithDictionaryAndLoader(Value::dictionary({{"loadout_max", 0}}), screen);
    EXPECT_TRUE(scroll->children().empty());
}
