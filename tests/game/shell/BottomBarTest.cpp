// The shell's bottom bar (menus, arrows, swipes, the navigation tint and
// buttons) and its popup callbacks (generic confirm and cancel, selection
// results).

#include "PersistentFixture.h"

using namespace shelltest;

namespace {

// Drives the shell's bottom bar through its public calls and reads the outcome from the display
// tree, the current menu index, the recorded sounds and what the factory was asked for or given.
// Menus go in as an array, the index then picks one of them or the main navigation, and frames
// must run before a slide's end can be checked. The popup callbacks are fed small dictionaries,
// and the tests look at which request, popup or web page results. The class declared first is a
// popup that tests can open by name.
class XRNoticePopup : public FixturePopup {
    XR_OBJECT(XRNoticePopup, FixturePopup)
};

class BottomBarTest : public PersistentTest {
protected:
    // Tests call this twice to get two menus, so each call has to give a clip of its own.
    std::shared_ptr<KTMovieClip> menu() {
        return std::dynamic_pointer_cast<KTMovieClip>(shell->getAssetForLinkName("subnav_secondary"));
    }
    // The name must be that of a clip directly in the bottom bar, because the cast's result is
    // used without a check.
    bool grey(const char* arrow) const {
        return std::dynamic_pointer_cast<KTMovieClip>(shell->bottom()->getChildByName(arrow))->grayscale();
    }
    // Tells whether the menu is attached to the bar, not whether it has come to rest: a menu that
    // is still sliding out counts as shown.
    bool shown(const std::shared_ptr<KTMovieClip>& m) const {
        return shell->subnavHolder()->getChildByName(XRPersistentUILayer::subnavName(*m)) != nullptr;
    }
    // The tint is read as the colour offset of the "btn" clip inside the navigation button, so all
    // zeros means untinted.
    sg::Color4B tint(const char* button) const {
        return std::dynamic_pointer_cast<KTMovieClip>(shell->primaryNav()->getChildByNameSequence(std::string(button) + "|btn"))
            ->colorOffset();
    }
};

}  // namespace

TEST_F(BottomBarTest, IndicesRunOverTheMainAndSecondaryMenusWithGreyEnds) {
    auto nav = shell->primaryNav();
    ASSERT_TRUE(nav);
    EXPECT_TRUE(shown(nav));
    // -1 stands for the main navigation; 0 and up are positions in the secondary menu array.
    EXPECT_EQ(shell->currentSecondaryMenu(), -1);
    EXPECT_TRUE(grey("left_arrow_btn"));
    EXPECT_TRUE(grey("right_arrow_btn"));
    EXPECT_EQ(shell::labelText(nav->getChildByNameSequence("favor_btn|btn|txt")), "CREDITS");

    auto first = menu(), second = menu();
    const Value menus = Value::array({Value(ObjectPtr(first)), Value(ObjectPtr(second))});
    // Lets the main navigation finish entering. A menu removed while it is still entering goes at
    // once, and the check below that it is still attached during its exit would fail.
    frames(1.0);
    shell->baseLayerSetSecondaryMenus(nullptr, menus);
    EXPECT_EQ(shell->currentSecondaryMenu(), 0);
    EXPECT_TRUE(shown(first));
    // At index 0 of two menus there is a neighbour on both sides, -1 to the left and 1 to the
    // right, so neither arrow is grey.
    EXPECT_FALSE(grey("left_arrow_btn"));
    EXPECT_FALSE(grey("right_arrow_btn"));
    // The main navigation was resting and slides out before it goes.
    EXPECT_TRUE(shown(nav));
    frames(1.0);
    EXPECT_FALSE(shown(nav));

    shell->pressRightArrow();
    EXPECT_EQ(shell->currentSecondaryMenu(), 1);
    EXPECT_TRUE(grey("right_arrow_btn"));
    // The sounds pile up over the test, so this same one-entry list after the second press shows
    // that the press made no sound.
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});
    shell->pressRightArrow();
    EXPECT_EQ(shell->currentSecondaryMenu(), 1);
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"}) << "the grey arrow answered";
    // A swipe value of 1 steps the index down: from 1 to 0, then to -1. The value 7 further down
    // leaves it at -1.
    shell->swipeSubnav(Value(), Value(1));
    shell->swipeSubnav(Value(), Value(1));
    EXPECT_EQ(shell->currentSecondaryMenu(), -1);
    EXPECT_TRUE(grey("left_arrow_btn"));
    shell->swipeSubnav(Value(), Value(7));
    EXPECT_EQ(shell->currentSecondaryMenu(), -1);

    // The same list again changes nothing; an empty one returns to the main navigation.
    shell->setCurrentSecondaryMenu(1);
    // The index was put on 1 beforehand because a list taken as new starts at 0. Staying on 1
    // shows that the list was recognised as the same.
    shell->baseLayerSetSecondaryMenus(nullptr, menus);
    EXPECT_EQ(shell->currentSecondaryMenu(), 1);
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array());
    EXPECT_EQ(shell->currentSecondaryMenu(), -1);
    EXPECT_TRUE(grey("right_arrow_btn"));
    // Removed while still entering, the second menu went at once.
    EXPECT_FALSE(shown(second));
}

TEST_F(BottomBarTest, ASwipeUnderABlockingPopupDoesNothing) {
    // One menu gives the bar somewhere to go. Without it the index would stay at -1 with or
    // without the popup.
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array({Value(ObjectPtr(menu()))}));
    shell->dontUseBaseLayerDontUseThisPopupIdWithParams(nullptr, "XRNoticePopup", Value());
    EXPECT_EQ(shell->menuMode(), 1);
    // The direct setter still moves the bar under the popup; it puts the bar where a right press
    // would otherwise lead to menu 0.
    shell->setCurrentSecondaryMenu(-1);
    shell->swipeSubnav(Value(), Value(0));
    shell->pressRightArrow();
    EXPECT_EQ(shell->currentSecondaryMenu(), -1);
    EXPECT_TRUE(shell->sounds.empty());
}

TEST_F(BottomBarTest, TheScreenTintsItsNavigationButton) {
    const sg::Color4B lit{70, 70, 90, 0}, plain{0, 0, 0, 0};
    reply(Value::dictionary({{"XRNewsLayer", Value::dictionary()}}));
    EXPECT_EQ(tint("news_btn"), lit);
    EXPECT_EQ(tint("main_btn"), plain);
    // The screen's identifier need not resemble the button's name: "alliesHire" lights the empire
    // button. The earlier tint has to go as the new one comes.
    shell->highlightSubnavButtons("alliesHire");
    EXPECT_EQ(tint("empire_btn"), lit);
    EXPECT_EQ(tint("news_btn"), plain);
}

TEST_F(BottomBarTest, NavigationButtonsAskForTheirScreens) {
    // The level arrives as "player_level" in a reply and goes out again as "playerLevel" in the
    // parameters of the first request.
    reply(Value::dictionary({{"playerData", Value::dictionary({{"player_level", 12}})}}));
    shell->moreClick(Value(), Value());
    shell->newsClick(Value(), Value());
    ASSERT_EQ(factory->askedIds(), (std::vector<std::string>{"XRMoreLayer", "XRNewsLayer"}));
    EXPECT_EQ(factory->asked[0].second["playerLevel"].longValue(), 12);
    EXPECT_EQ(shell->sounds[0], "main_news_favor_allies_more_button_press");
}

TEST_F(BottomBarTest, GenericConfirmAndCancelCarryOutTheFirstPresentKey) {
    // With no parameters in the dictionary, the action is still submitted with an empty dictionary
    // rather than nil.
    shell->genericPopupConfirmWithParams(nullptr, Value::dictionary({{"close_action", "recharge_stamina"}}));
    ASSERT_EQ(factory->submitted.size(), 1u);
    EXPECT_EQ(factory->submitted[0].first, "recharge_stamina");
    EXPECT_TRUE(factory->submitted[0].second.isDictionary());
    EXPECT_EQ(factory->submitted[0].second.asDictionary()->count(), 0u);
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"attack_button_press"});

    // With both keys present the action is carried out and the scene is ignored: the submissions
    // rise to 2 and no screen is asked for.
    shell->genericPopupConfirmWithParams(nullptr, Value::dictionary({{"close_action", "buy"}, {"close_scene", "XRNewsLayer"}}));
    EXPECT_EQ(factory->submitted.size(), 2u);
    EXPECT_TRUE(factory->asked.empty());

    shell->sounds.clear();
    shell->genericPopupConfirmWithParams(
        nullptr, Value::dictionary({{"close_message", "XRNoticePopup"},
                                    {"close_params", Value::dictionary({{"tag", "from confirm"}})}}));
    // The journal line joins the popup's class name and its "tag", so it shows that "close_params"
    // reached the popup.
    EXPECT_EQ(shellJournal().back(), "XRNoticePopup from confirm");
    EXPECT_EQ(shell->sounds, std::vector<std::string>{"click"});

    shell->genericPopupConfirmWithParams(nullptr, Value::dictionary({{"close_redirect", "https://example.invalid/x"}}));
    EXPECT_EQ(app::SystemServices::openedURLs().back(), "https://example.invalid/x");
    // Only web pages open from a server's redirect.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ssh://host", "/local/path", "HTTPS-not"}) {
        // A refused address leaves the earlier page as the last one opened. "HTTPS-not" begins
        // with the letters of a web scheme but lacks the "://", so comparing those letters alone
        // would let it through.
        shell->genericPopupConfirmWithParams(nullptr, Value::dictionary({{"close_redirect", refused}}));
        EXPECT_EQ(app::SystemServices::openedURLs().back(), "https://example.invalid/x") << refused;
    }
    // The scheme is matched without regard to case, and the address is handed on as it was
    // written.
    shell->genericPopupConfirmWithParams(nullptr, Value::dictionary({{"close_redirect", "HTTP://forum.example.invalid/t"}}));
    EXPECT_EQ(app::SystemServices::openedURLs().back(), "HTTP://forum.example.invalid/t");

    // An empty dictionary asks for nothing, so the counts checked below come from the second call
    // alone.
    shell->genericPopupCancelWithParams(nullptr, Value::dictionary());
    shell->genericPopupCancelWithParams(nullptr, Value::dictionary({{"cancel_scene", "XRNewsLayer"},
                                                                    {"cancel_params", Value::dictionary({{"a", 1}})}}));
    ASSERT_EQ(factory->askedIds(), std::vector<std::string>{"XRNewsLayer"});
    EXPECT_EQ(factory->asked[0].second["a"].longValue(), 1);
    EXPECT_EQ(factory->submitted.size(), 2u);
}

TEST_F(BottomBarTest, AChoiceIsRoutedAsASelectionEntry) {
    // The option's text together with the identifier picks the entry: "BUY GEAR" becomes
    // "shopGearSubpage" and "PROPERTIES" becomes "propertyData". Both kinds of list end in the
    // same routing.
    shell->selectionListDoneWithOptionsUserData(nullptr, Value("BUY GEAR"),
                                                Value::dictionary({{"identifier", "XRCashPopup"}}));
    shell->multiselectDoneWithOptionsUserData(nullptr, Value("PROPERTIES"),
                                              Value::dictionary({{"identifier", "XRCashPopup"}}));
    EXPECT_EQ(factory->askedIds(), (std::vector<std::string>{"shopGearSubpage", "propertyData"}));
}

// A screen's menu whose library gives it no animation (no enter or exit
// labels) leaves the bar with its screen, as one that slides out does:
// nothing of it stays over the main navigation.
TEST_F(BottomBarTest, AMenuWithoutAnAnimationOfItsOwnLeavesTheBarWithItsScreen) {
    // Made directly rather than from the library, so the clip has no labels whose end the bar
    // could wait for.
    auto plain = make<KTMovieClip>();
    frames(1.0);
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array({Value(ObjectPtr(plain))}));
    frames(1.0);
    ASSERT_TRUE(shown(plain));
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array());
    frames(1.0);
    EXPECT_FALSE(shown(plain)) << "the menu stays in the bar";
    EXPECT_TRUE(shown(shell->primaryNav()));
}

// A screen that follows another with menus of its own: the menu shown slides
// out and leaves, and the new screen's first menu takes its place.
TEST_F(BottomBarTest, AnotherScreensMenusTakeThePlaceOfTheMenuShown) {
    auto before = menu(), after = menu();
    frames(1.0);
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array({Value(ObjectPtr(before))}));
    frames(1.0);
    ASSERT_TRUE(shown(before));
    // Both lists hold one menu, so the bar has to compare the clips themselves and not the length
    // of the list.
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array({Value(ObjectPtr(after))}));
    frames(1.0);
    EXPECT_FALSE(shown(before)) << "the last screen's menu stays in the bar";
    EXPECT_TRUE(shown(after));
    EXPECT_EQ(shell->currentSecondaryMenu(), 0);
}

// Back on a screen that had left the main navigation: the screen gives the
// bar the same menus again, and they show again.
TEST_F(BottomBarTest, AScreensMenusShowAgainWhenItComesBack) {
    auto own = menu();
    const Value menus = Value::array({Value(ObjectPtr(own))});
    frames(1.0);
    shell->baseLayerSetSecondaryMenus(nullptr, menus);
    frames(1.0);
    ASSERT_TRUE(shown(own));
    shell->baseLayerSetSecondaryMenus(nullptr, Value::array());
    frames(1.0);
    // The menu must really have left, or the last check would pass without it coming back.
    ASSERT_FALSE(shown(own));
    shell->baseLayerSetSecondaryMenus(nullptr, menus);
    frames(1.0);
    EXPECT_TRUE(shown(own)) << "the screen's menus do not come back with it";
    EXPECT_EQ(shell->currentSecondaryMenu(), 0);
}
