// The bank, the craft detail screen and the item popup.

#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/store/shop/XRAssetPopup.h"
#include "game/store/shop/XRBankPopup.h"
#include "game/store/shop/XRTechLab.h"

using namespace shoptest;

namespace {

// Covers three screens that share one fixture. Tests open a screen from a record or a sample,
// press its buttons, and check both what was submitted and what the shell was asked to do.
struct PopupsTest : ShopFixture {
    void SetUp() override {
        ShopFixture::SetUp();
        // The popup layouts are registered for each test before any popup is opened, because the
        // popups are built from them.
        library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() /
                                                                            "tests/game/shell/layouts/popups.txt"));
    }
    // A part as the craft screen and the item popup read it. The counts are shown as owned over
    // needed, so 2 and 5 appear as "2/5".
    static Value component(int id, int owned, int needed) {
        return Value::dictionary({{"item_id", id}, {"name", "Part " + std::to_string(id)}, {"owned", owned},
                                  {"needed", needed}, {"image_filename", "placeholder/disc_red.png"}});
    }
};

}  // namespace

// ---- bank ----

TEST_F(PopupsTest, TheBankShowsItsFiguresAndSendsOnlyATypedAmount) {
    auto bank = showSample<XRBankPopup>();
    ASSERT_TRUE(bank);
    // Opening the bank sends one request for its data; the figures checked next come from the
    // reply and not from the opening.
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"bankData"});
    replyFromSample("bankData.json");
    auto body = bank->body();
    EXPECT_EQ(textAt(body, "protected_txt"), "$12,000");
    EXPECT_EQ(textAt(body, "fee_txt"), "10%");
    EXPECT_EQ(textAt(body, "cash_txt"), "$3,400");
    EXPECT_EQ(textAt(body, "input_wrapper|txt"), "Enter Amount...");

    ASSERT_TRUE(bank->doneButtonView());
    click(at(body, "input_wrapper"));
    bank->textEntryViewDoneContext(*bank->doneButtonView(), Value());   // DONE with nothing typed
    EXPECT_EQ(textAt(body, "input_wrapper|txt"), "Enter Amount...");
    click(at(body, "deposit_btn"));
    // The placeholder must not be taken for an amount: the list still holds only the first
    // request, so the deposit sent nothing.
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"bankData"});

    // The check only answers whether a change is allowed: "5a" is refused for its letter and "500"
    // is accepted. It puts nothing in the field, which is why the text is set separately
    // afterwards.
    EXPECT_FALSE(*bank->textEntryViewShouldChangeTextInRangeReplacementText(*bank->doneButtonView(), {}, "5a"));
    EXPECT_TRUE(*bank->textEntryViewShouldChangeTextInRangeReplacementText(*bank->doneButtonView(), {}, "500"));
    bank->doneButtonView()->inputField()->setText("500");   // as typed
    bank->textEntryViewDoneContext(*bank->doneButtonView(), Value());
    click(at(body, "withdraw_btn"));
    ASSERT_EQ(submittedNamed("bank_withdraw").size(), 1u);
    // The amount travels as the typed string, not as a number.
    EXPECT_EQ(submittedNamed("bank_withdraw")[0], Value::dictionary({{"amount", "500"}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The server's answer to a deposit: the generic popup of its message over the
// bank, and the bank's figures from the money entry of the same reply.
TEST_F(PopupsTest, ADepositsReplyShowsItsMessageAndTheNewFigures) {
    auto bank = showSample<XRBankPopup>();
    ASSERT_TRUE(bank);
    replyFromSample("bankData.json");
    replyFromSample("bank_deposit.json");
    auto body = bank->body();
    EXPECT_EQ(textAt(body, "protected_txt"), "$12,900");
    EXPECT_EQ(textAt(body, "cash_txt"), "$2,400");
    // The bank stays open underneath and the message popup comes last in the shell's list, so both
    // are counted.
    ASSERT_EQ(shell->popups.size(), 2u);
    EXPECT_EQ(shell->popups.back()->className(), std::string("XRGenericPopup"));
}

TEST_F(PopupsTest, TheCloseButtonClosesTheBank) {
    auto bank = showSample<XRBankPopup>();
    ASSERT_TRUE(bank);
    click(at(bank->body(), "close_btn"));
    // Closing may take a moment after the click, so the popup list is checked only after two
    // seconds.
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
}

// The body has to rise to leave room for the keyboard: not at all on a tablet, by 60 on a tall
// screen and by 100 on other phones. The first half checks the numbers, the second half the
// movement itself.
TEST_F(PopupsTest, TheBankBodyRisesByTheDevice) {
    struct Case {
        bool tablet, tall;
        float lift;
    } cases[] = {{true, false, 0}, {false, true, 60}, {false, false, 100}};
    // These flags are shared by the whole process, so their values are kept here and put back at
    // the end for the tests that follow.
    const bool tablet = KTLibrary::useTabletAssets(), tall = KTLibrary::useTallAssets();
    for (const auto& c : cases) {
        KTLibrary::setUseTabletAssets(c.tablet);
        KTLibrary::setUseTallAssets(c.tall);
        EXPECT_EQ(XRBankPopup::keyboardLift(), c.lift) << c.tablet << c.tall;
    }
    // Both flags are off before the bank opens, so the movement below uses the lift of 100.
    KTLibrary::setUseTallAssets(false);
    KTLibrary::setUseTabletAssets(false);
    auto bank = showSample<XRBankPopup>();
    ASSERT_TRUE(bank);
    // The resting height is read from the layout before the field is pressed, so the test depends
    // on the difference and not on where the layout places the body.
    const float rest = bank->body()->position().y;
    click(at(bank->body(), "input_wrapper"));
    // The body moves over several frames; thirty are enough for it to arrive, both on the way up
    // and on the way back.
    frames(30);
    EXPECT_FLOAT_EQ(bank->body()->position().y, rest + 100);
    bank->closingKeyboard();
    frames(30);
    EXPECT_FLOAT_EQ(bank->body()->position().y, rest);
    KTLibrary::setUseTabletAssets(tablet);
    KTLibrary::setUseTallAssets(tall);
}

// ---- tech lab ----

TEST_F(PopupsTest, ARecipeLaysItsComponentsOutThreeARow) {
    // The craft screen's layout is not part of the common set-up, so it has to be registered
    // before the recipe is opened.
    library("tech_lab/tech_lab.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/store/shop/layouts/tech_lab.txt"));
    auto screen = openRecipe(*this, techLabResults(7));
    ASSERT_TRUE(screen);
    // The parameters the screen was asked for with. They serve again below, as the source of the
    // component list and as the record passed to the create button.
    const Value record = askedFor("XRTechLabItemExpandedLayer", "dontUseBaseLayer:dontUseThisSceneId:withParams:");
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(at(screen->mV(), "info_menu|info|holder"));
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->children().size(), 7u);
    // Columns are 100 apart and each row lies 62 lower. Index 4 is column 1 of row 1, so (100,
    // -62); index 6 opens the third row at (0, -124).
    const sg::Point expected[] = {{0, 0}, {100, 0}, {200, 0}, {0, -62}, {100, -62}, {200, -62}, {0, -124}};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(holder->children()[i]->position(), expected[i]) << i;
    EXPECT_EQ(textAt(holder->children()[0], "info_txt"), "2/5");
    // Searching backwards from position 0 can match only at the start, so this asks that the text
    // begins with "Build Time: " and leaves the time itself open.
    EXPECT_EQ(textAt(screen->mV(), "info_menu|info|bonus_txt").rfind("Build Time: ", 0), 0u);
    EXPECT_FALSE(shown(at(screen->mV(), "speed_menu")));

    click(holder->children()[2]);
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args.at(0), Value("XRAssetPopup"));
    // The popup gets the whole component list and the index of the pressed one, 2 for the third,
    // so that the player can page on from there.
    EXPECT_EQ(asked[0].args.at(1)["index"], Value(2));
    EXPECT_EQ(asked[0].args.at(1)["items"], record["componentArray"]);
    EXPECT_EQ(asked[0].args.at(1)["type"], Value("COMPONENTS"));

    auto menu = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus().at(0).asObject());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->linkageName(), "subnav_create");
    screen->createSubNavClickWithParams(Value(), record);
    ASSERT_EQ(submittedNamed("tech_create_action").size(), 1u);
    // Of the whole record only the recipe's id is sent.
    EXPECT_EQ(submittedNamed("tech_create_action")[0], Value::dictionary({{"alchemy_id", 77}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(PopupsTest, ManufacturingEndsInTheRecipe) {
    library("tech_lab/tech_lab.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/store/shop/layouts/tech_lab.txt"));
    // A slot with one second to run is already in the results, so the screen opens in its
    // manufacturing state and reaches the end within the ninety frames below.
    auto screen = openRecipe(*this, techLabResults(2, Value::dictionary({{"s0", slot(30, 0, 1, 1, 2)}})));
    ASSERT_TRUE(screen);
    // A function and not a stored pointer, because the end of manufacturing replaces the menu;
    // each call looks up the one standing now.
    auto menu = [&] { return std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus().at(0).asObject()); };
    EXPECT_EQ(menu()->linkageName(), "subnav_speed_up");
    EXPECT_EQ(textAt(screen->mV(), "speed_menu|info|bonus_txt"), "Manufacturing...");
    EXPECT_FALSE(shown(at(screen->mV(), "info_menu")));
    frames(90);
    EXPECT_EQ(menu()->linkageName(), "subnav_create");
    EXPECT_EQ(textAt(menu(), "create_btn|btn|txt"), "CREATE");
    EXPECT_EQ(textAt(menu(), "back_btn|btn|txt"), "BACK");
    EXPECT_TRUE(shown(at(screen->mV(), "info_menu")));
    // The components are in place once the recipe comes back, although the screen opened without
    // showing them.
    EXPECT_EQ(std::dynamic_pointer_cast<KTMovieClip>(at(screen->mV(), "info_menu|info|holder"))->children().size(), 2u);
}

// Each way off the craft screen: the button the player presses, what it
// sends, and the reply (if any) after which the shell goes back.
TEST_F(PopupsTest, CreateBackAndSpeedUpLeaveTheCraftScreenAfterTheirReply) {
    struct Case {
        const char* name;
        Value slots;
        const char* button;
        const char* sent;     // the user action the press sends, or ""
        Value params;
        const char* replySample;   // the reply after which the screen goes back, or ""
        std::vector<std::string> pressSounds;
    };
    // Create and speed up wait for a server reply before leaving; back sends nothing and leaves at
    // once. Speed up needs a running slot, here 3600 seconds, so that its button exists and the
    // countdown does not end during the test.
    const Case cases[] = {
        {"create", Value::dictionary(), "create_btn", "tech_create_action", Value::dictionary({{"alchemy_id", 77}}),
         "tech_create_action.json", {"click", "success1"}},
        {"back", Value::dictionary(), "back_btn", "", Value(), "", {"cancel_and_back_button_press", "click"}},
        {"speed up", Value::dictionary({{"s0", slot(30, 0, 3600, 1, 2)}}), "speed_btn", "XRSpeedUpPopup",
         Value::dictionary({{"slot", 30}}), "speed_up.json", {"click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openRecipe(*this, techLabResults(2, c.slots));
        ASSERT_TRUE(screen);
        auto menu = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus().at(0).asObject());
        ASSERT_TRUE(menu);
        // Opening the screen made calls and requests of its own. They are dropped so that the
        // checks below see only what the press caused.
        delegate->calls.clear();
        dataFactory->submitted.clear();
        clickMenu(screen, std::dynamic_pointer_cast<KTMovieClip>(menu->getChildByName(c.button)));
        EXPECT_EQ(delegate->sounds(), c.pressSounds);
        // An empty string marks the case that sends nothing, so its first character is the end
        // mark and the test is false.
        if (*c.sent) {
            ASSERT_EQ(submittedNamed(c.sent).size(), 1u);
            EXPECT_EQ(submittedNamed(c.sent)[0], c.params);
            EXPECT_FALSE(delegate->called("baseLayerBack:")) << "left before the reply";
            // Cleared again, so the single "click" and the going back counted below can only come
            // from the reply.
            delegate->calls.clear();
            replyFromSample(c.replySample);
            EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
        } else {
            EXPECT_TRUE(dataFactory->submitted.empty());
        }
        const auto back = delegate->callsNamed("baseLayerBack:");
        // Exactly one call: leaving twice would take the shell back past the screen before this
        // one.
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].sender, "XRTechLabItemExpandedLayer");
    }
}

// ---- item popup ----

TEST_F(PopupsTest, OneItemHasNoArrowsNorSwipes) {
    // With a single item there is nowhere to page to, so neither the arrows nor the swipe
    // listeners may exist.
    auto popup = show<XRAssetPopup>(Value::dictionary({{"index", 0}, {"items", Value::array({component(1, 3, 5)})}}));
    ASSERT_TRUE(popup);
    auto centered = popup->centeredContents();
    EXPECT_FALSE(centered->findChildByName("scroll_left_btn"));
    EXPECT_FALSE(centered->findChildByName("scroll_right_btn"));
    auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(popup->popup()->icon_holder());
    ASSERT_TRUE(swipe);
    EXPECT_FALSE(swipe->hasSwipeListeners());
}

TEST_F(PopupsTest, PagingWrapsAroundAndChangesAtTheCheckpoint) {
    const Value items = Value::array({component(1, 1, 1), component(2, 1, 1), component(3, 1, 1)});
    auto popup = show<XRAssetPopup>(Value::dictionary({{"index", 0}, {"items", items}}));
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup->popup(), "title_txt"), "PART 1");
    click(popup->centeredContents()->getChildByName("scroll_left_btn"));
    // The click only starts the change. The index and the title follow part of the way through, at
    // the checkpoint, so the old item stays current until then.
    EXPECT_EQ(popup->currentIndex(), 0);   // not yet at the checkpoint
    frames(20);
    // Going left from index 0 wraps to the last of three items, index 2. The right arrow later
    // wraps from 2 back to 0.
    EXPECT_EQ(popup->currentIndex(), 2);
    EXPECT_EQ(textAt(popup->popup(), "title_txt"), "PART 3");
    // Lets the first change run on past its checkpoint before the next arrow is pressed.
    frames(30);
    click(popup->centeredContents()->getChildByName("scroll_right_btn"));
    frames(30);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(delegate->sounds().front(), "map_job_nav_left_right");
}

TEST_F(PopupsTest, TheCloseButtonClosesTheItemPopup) {
    auto popup = show<XRAssetPopup>(Value::dictionary({{"index", 0}, {"items", Value::array({component(1, 3, 5)})}}));
    ASSERT_TRUE(popup);
    click(popup->popup()->close_btn());
    seconds(2);
    EXPECT_TRUE(shell->popups.empty());
}

// The category decides before the type: type 500 reads WEAPON by itself, but COMPONENT in category
// 6. An amount_added replaces the owned count, so 4 is shown and the 9 owned are not. An unknown
// type drops its line and keeps the count, and a record with neither leaves the text empty.
TEST_F(PopupsTest, TheTypeLineReadsTheItemsKind) {
    struct Case {
        const char* what;
        Value item;
        std::string line;
    } cases[] = {
        {"component", Value::dictionary({{"item_category", 6}, {"item_type", 500}, {"owned", 2}}), "Type: COMPONENT\nOwned: 2"},
        {"limited", Value::dictionary({{"type", "limited"}}), ""},
        {"gear", Value::dictionary({{"item_type", 1300}, {"owned", 3}}), "Type: GEAR\nOwned: 3"},
        {"used", Value::dictionary({{"item_type", 500}, {"amount_added", 4}, {"owned", 9}}), "Type: WEAPON\nUsing: 4"},
        {"unknown type", Value::dictionary({{"item_type", 42}, {"owned", 1}}), "Owned: 1"},
    };
    for (auto& c : cases) {
        auto popup = show<XRAssetPopup>(Value::dictionary({{"index", 0}, {"items", Value::array({c.item})}}));
        ASSERT_TRUE(popup) << c.what;
        EXPECT_EQ(textAt(popup->popup(), "info_scroll_holder|info|info_txt"), c.line) << c.what;
    }
}

// Two popups are compared: one with stats and power, which leaves the description where the layout
// puts it, and one with only a description.
TEST_F(PopupsTest, WithoutStatsAndPowerTheDescriptionMovesUpByBothBoxes) {
    auto full = show<XRAssetPopup>(Value::dictionary(
        {{"index", 0}, {"items", Value::array({Value::dictionary({{"attack", 3}, {"defense", 4}, {"power", "+5%\n"},
                                                                   {"description", "Sharp"}})})}}));
    ASSERT_TRUE(full);
    auto info = full->popup()->info_scroll_holder()->info();
    const float laidOut = info->info_txt_1()->position().y;
    // The line break at the end of the power text is dropped.
    EXPECT_EQ(textAt(info, "bonus_txt"), "+5%");
    EXPECT_EQ(textAt(info, "stats_txt"), "3 Attack\n4 Defense");
    auto bare = show<XRAssetPopup>(
        Value::dictionary({{"index", 0}, {"items", Value::array({Value::dictionary({{"description", "Sharp"}})})}}));
    ASSERT_TRUE(bare);
    auto bareInfo = bare->popup()->info_scroll_holder()->info();
    const float boxes = std::dynamic_pointer_cast<KTLabel>(bareInfo->info_txt())->dimensions().height +
                        std::dynamic_pointer_cast<KTLabel>(bareInfo->bonus_txt())->dimensions().height;
    // y grows upwards, so moving up adds the heights of both unused boxes to the position in the
    // full popup.
    EXPECT_FLOAT_EQ(bareInfo->info_txt_1()->position().y, laidOut + boxes);
}

// The item popup shows the name and the rarity outside ASCII in capitals letter by letter.
TEST_F(PopupsTest, TheItemPopupShowsNamesOutsideAsciiInCapitals) {
    struct Case {
        const char* name;
        const char* rarity;
        const char* title;
        const char* shownRarity;
    };
    // Capitals may need more letters than the original: "straße" becomes "STRASSE". The Cyrillic
    // rarity checks that the change is not limited to Latin letters.
    for (const Case& c : {Case{"Épée émoussée", "épique", "ÉPÉE ÉMOUSSÉE", "ÉPIQUE"},
                          Case{"Hôpital straße", "редкий", "HÔPITAL STRASSE", "РЕДКИЙ"}}) {
        SCOPED_TRACE(c.name);
        // A new record for each case; its "Part 1" name is then replaced, and the counts and the
        // picture stay as the helper set them.
        Value item = component(1, 1, 1);
        item.setObjectForKey(Value("name"), Value(c.name));
        item.setObjectForKey(Value("rarity_text"), Value(c.rarity));
        auto popup = show<XRAssetPopup>(Value::dictionary({{"index", 0}, {"items", Value::array({item})}}));
        ASSERT_TRUE(popup);
        EXPECT_EQ(textAt(popup->popup(), "title_txt"), c.title);
        EXPECT_EQ(text(popup->popup()->info_scroll_holder()->info()->rarity_txt()), c.shownRarity);
    }
}
