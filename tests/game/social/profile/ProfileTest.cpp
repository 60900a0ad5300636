// The profile screen: which data it asks for, the STATS sections with their
// stacking, grids and deferred filling, and the requests of its rows.

#include <gtest/gtest.h>

#include <cmath>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/heroes/records/XRLieutenantItem.h"
#include "game/shell/XRWidgets.h"
#include "game/store/promotions/XRScratcherLayer.h"
#include "tests/game/social/profile/ProfileFixture.h"

namespace {

using profiletest::ProfileFixture;

// Adds the reading of the section order to the profile fixture. A test opens the screen, hands it
// a reply or a view, and then compares either what the screen drew or what it sent through the
// delegate and the data factory. Requests pile up in both recorders, so tests clear them before
// counting.
struct ProfileTest : ProfileFixture {
    // Gives the section names from top to bottom as they stand on screen, not in the order they
    // were added. Lower sections have smaller y, so sorting by minus y puts the top one first:
    // sections at 0, -30 and -80 sort as 0, 30, 80. Two sections at the same y would fall back to
    // name order. The stats header must already be built, because the attach clip is used without
    // a check.
    std::vector<std::string> sectionNames(const std::shared_ptr<XRProfileLayer>& screen) {
        std::vector<std::pair<float, std::string>> placed;
        auto attach = clip(screen, "stats_header|section_attach");
        for (const auto& child : attach->children())
            if (auto c = std::dynamic_pointer_cast<KTMovieClip>(child)) placed.emplace_back(-c->position().y, c->getName());
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> out;
        for (const auto& [y, name] : placed) out.push_back(name);
        return out;
    }
};

TEST_F(ProfileTest, OpeningAsksForTheStatsOrOnlyTheWall) {
    auto own = open("0");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isSelf());
    EXPECT_FALSE(own->layerGoesOnBack());
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"profileStats"});
    EXPECT_EQ(asked()[0].second, XRProfileLayer::profileParams("0"));

    // Drops the first screen's request, so that index 0 below is the wall's own.
    delegate->calls.clear();
    // The start tab is merged into the usual profile parameters. With it the screen goes directly
    // to the wall and sends no stats request at all.
    auto wall = open("5", Value::dictionary({{"start_tab", "profileWall"}}));
    ASSERT_TRUE(wall);
    EXPECT_FALSE(wall->isSelf());
    frames(10);  // the switch plays to its checkpoint
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"profileWall"});
    // The money filter travels as the text "false", not as a boolean, and the comparison would
    // fail on a real boolean.
    EXPECT_EQ(asked()[0].second, Value::dictionary({{"target_pid", "5"}, {"money", "false"}, {"type", "all"}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The wall request copies target_pid, money and type in that order and stops at the first one that
// is absent. With money missing, type is dropped although it was given; with target_pid missing,
// nothing is copied.
TEST_F(ProfileTest, TheWallRequestEndsAtTheFirstMissingParameter) {
    auto screen = open("0");
    ASSERT_TRUE(screen);
    struct Case {
        Value params;
        Value sent;
    };
    const Case cases[] = {
        {Value::dictionary({{"target_pid", "3"}, {"type", "all"}}), Value::dictionary({{"target_pid", "3"}})},
        {Value::dictionary({{"money", "false"}, {"type", "all"}}), Value::dictionary()},
        {Value::dictionary({{"target_pid", "3"}, {"money", "true"}, {"type", "x"}}),
         Value::dictionary({{"target_pid", "3"}, {"money", "true"}, {"type", "x"}})},
    };
    for (const Case& c : cases) {
        delegate->calls.clear();
        screen->wallCheckpoint(c.params);
        // A request still goes out when no parameter could be copied, as in the second case, which
        // sends an empty dictionary.
        ASSERT_EQ(asked().size(), 1u);
        EXPECT_EQ(asked()[0].first, "profileWall");
        EXPECT_EQ(asked()[0].second, c.sent) << c.params.description();
    }
}

TEST_F(ProfileTest, ThePortraitLeavesTheHeroRecordItIsGiven) {
    Value view = statsView(true);
    const Value hero =
        XRLieutenantItem::dictionaryWithDictionary(Value::dictionary({{"item_id", 7}, {"battle_rank_id", 3}}))->asValue();
    // The view and the test now hold the same record, so a key removed in place by the screen
    // would be missing from the test's copy too.
    view.setObjectForKey(Value("lieutenant"), hero);
    // The view straight to the data map: the test holds the record the screen gets.
    auto screen = openStatsView(true, view);
    ASSERT_TRUE(screen);
    EXPECT_EQ(hero["battle_rank_id"], Value(3));  // the portrait drops it from a copy
}

TEST_F(ProfileTest, OwnSectionsStackInOrderWithTheScrollHeightBelowThem) {
    Value results = statsResults(true);
    // Puts one piece of gear into the reply. An empty list would be left out by the parser, and
    // the "gear" section expected below would not exist.
    results["player_items"]["item_list"].append(serverItem(1300, 9, 1));
    auto screen = open(Value("0"));
    ASSERT_TRUE(screen);
    replyResults("profileStats", results);
    EXPECT_TRUE(screen->isSelf());
    EXPECT_EQ(screen->maxChars(), 140u);
    EXPECT_EQ(sectionNames(screen), (std::vector<std::string>{"stats", "ranks", "packs", "heroes", "weapons", "gear"}));
    EXPECT_EQ(text(screen->content("stats_header|section_attach|weapons|name_txt")), "WEAPONS");
    EXPECT_EQ(text(screen->content("stats_header|header|name_txt_wrapper|txt")), "ROOK");
    EXPECT_EQ(text(screen->content("stats_header|header|level_txt_wrapper|txt")), "LV27");
    EXPECT_EQ(text(screen->content("stats_header|header|empire_txt")), "[WOLVES]");
    EXPECT_EQ(text(screen->content("stats_header|message_clip|change_btn|btn|txt")), "CHANGE");

    // Walks the stack downwards: a section starts where the one above it ends, with no gap. With
    // heights of 30 and 50 the first three sections would stand at 0, -30 and -80. After the loop
    // y is the bottom edge of the stack.
    float y = 0;
    for (const auto& name : sectionNames(screen)) {
        auto s = screen->section(name);
        EXPECT_FLOAT_EQ(s->position().y, y) << name;
        // More than the title's height means that the section opened with its content showing.
        EXPECT_GT(s->getSectionHeight(), XRProfileSection::kTitleHeight) << name;
        y -= s->getSectionHeight();
    }
    const float attachY = screen->content("stats_header|section_attach")->position().y;
    const float holderY = screen->menuHolder()->position().y;
    // The positions run downwards and are negative, so negating their sum gives the height, plus 4
    // below the last section. With the holder at -50, the attach clip at -100 and a stack ending
    // at -300, the height is 50 + 100 + 300 + 4 = 454.
    EXPECT_FLOAT_EQ(scrollHeight().first, -holderY - attachY - y + 4);
    EXPECT_TRUE(scrollHeight().second);

    // A collapsed section counts its title alone; the ones below move up.
    screen->profileSectionPress(screen->section("ranks").get());
    EXPECT_FLOAT_EQ(screen->section("ranks")->getSectionHeight(), XRProfileSection::kTitleHeight);
    EXPECT_FLOAT_EQ(screen->section("packs")->position().y,
                    screen->section("ranks")->position().y - XRProfileSection::kTitleHeight);
    // Folding a section sets the scroll height again but does not send the list back to its top,
    // unlike the first layout.
    EXPECT_FALSE(scrollHeight().second);
    // Sections without data are looked up and passed over.
    for (const auto& miss : misses()) EXPECT_EQ(miss.rfind("box: child ", 0), 0u) << miss;
}

TEST_F(ProfileTest, TheStatsHeaderClosesAndAClosedOneOpensAgain) {
    auto screen = openStats(true);
    ASSERT_TRUE(screen);
    auto header = clip(screen, "stats_header");
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->atFrameLabel("opened"));
    // The background takes the tap in both states. The frames after it let the header play on to
    // its new label before that is checked.
    click(header->getChildByName("bg"));
    frames(10);
    ASSERT_TRUE(header->atFrameLabel("closed"));
    click(header->getChildByName("bg"));
    frames(10);
    EXPECT_TRUE(header->atFrameLabel("opened"));
}

TEST_F(ProfileTest, AnotherPlayerHasOptionsFirstAndNoStatsOrPacks) {
    auto screen = openStats(false);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isSelf());
    // The reply's player has no gear: the parser leaves the empty list out, so no GEAR section.
    EXPECT_EQ(sectionNames(screen), (std::vector<std::string>{"options", "ranks", "heroes", "weapons"}));
    EXPECT_EQ(text(screen->content("stats_header|section_attach|options|name_txt")), "OPTIONS");
    // The button is still in the layout for another player and is only hidden, so looking it up
    // must succeed.
    EXPECT_FALSE(screen->content("stats_header|message_clip|change_btn")->isVisible());
    EXPECT_FALSE(screen->content("stats_header|section_attach|options|menu_holder|menu_attach|plank|gift_btn")->isVisible());
    // Another's items show no counts.
    EXPECT_EQ(text(screen->content("stats_header|section_attach|weapons|menu_holder|menu_attach|plank|plank_0|info_txt")), "");
}

TEST_F(ProfileTest, WeaponAndHeroGridsPlaceTheirItemsAndTapsOpenThem) {
    auto screen = openStats(true);
    ASSERT_TRUE(screen);
    auto grid = clip(screen, "stats_header|section_attach|weapons|menu_holder|menu_attach|plank");
    ASSERT_TRUE(grid);
    // Three columns, 104.5 apart, starting at (6, -6). Item 3 has 3 % 3 = 0 and 3 / 3 = 1, so it
    // opens the second row at x = 6 and y = -6 - h. The fixture's item k is owned k + 2 times,
    // which gives captions from "x2" to "x5".
    for (int k = 0; k < 4; ++k) {
        auto row = std::dynamic_pointer_cast<XRProfilePlank>(grid->getChildByName("plank_" + std::to_string(k)));
        ASSERT_TRUE(row);
        const float h = row->getPlankHeight();
        EXPECT_GT(h, 0);
        EXPECT_FLOAT_EQ(row->position().x, 6 + 104.5f * static_cast<float>(k % 3)) << k;
        EXPECT_FLOAT_EQ(row->position().y, -6 - h * static_cast<float>(k / 3)) << k;
        EXPECT_EQ(text(row->getChildByName("info_txt")), "x" + std::to_string(k + 2));
    }
    auto heroes = clip(screen, "stats_header|section_attach|heroes|menu_holder|menu_attach|plank");
    auto hero = std::dynamic_pointer_cast<XRProfilePlank>(heroes->getChildByName("plank_1"));
    EXPECT_FLOAT_EQ(hero->position().x, 6 + 104.5f);
    // Hero rows start at -16 rather than -6, and the same 16 is part of the hero plank's height,
    // 64 + 16 = 80.
    EXPECT_FLOAT_EQ(hero->position().y, -16);
    EXPECT_FLOAT_EQ(hero->getPlankHeight(), 64 + 16);
    EXPECT_FALSE(hero->getChildByName("info_txt")->isVisible());

    // The popup receives the whole list of four with the index of the tapped item, counted from 0,
    // so the second plank sends 1. The type is the section's caption in capitals.
    click(grid->getChildByName("plank_1"));
    ASSERT_EQ(asked().back().first, "XRAssetPopup");
    const Value sent = asked().back().second;
    EXPECT_EQ(sent["index"], Value(1));
    EXPECT_EQ(sent["type"], Value("WEAPONS"));
    EXPECT_EQ(sent["items"].count(), 4u);
    // Heroes go to a different popup than weapons, one opened here with assigning switched off.
    click(heroes->getChildByName("plank_0"));
    EXPECT_EQ(asked().back().first, "XRLieutenantAssignPopup");
    EXPECT_EQ(asked().back().second["canAssign"], Value(false));
}

TEST_F(ProfileTest, AnEmptyItemListSaysSoAndStaysOpen) {
    // No reply hands on an empty list (the parser leaves it out): the view goes straight to the data map.
    KTSettingsFlags::setExpandProfileOn(false);
    auto screen = openStatsView(true, statsView(true));
    // The flag is global, so it is put back before the first assertion. A failing ASSERT leaves
    // the test at once and would otherwise hand the changed flag to later tests.
    KTSettingsFlags::setExpandProfileOn(true);
    ASSERT_TRUE(screen);
    EXPECT_GT(screen->section("gear")->getSectionHeight(), XRProfileSection::kTitleHeight);
    auto none = screen->content("stats_header|section_attach|gear|menu_holder|menu_attach|plank|none");
    ASSERT_TRUE(none);
    EXPECT_EQ(text(none), "None");
    EXPECT_FLOAT_EQ(none->position().x, 10);
    EXPECT_FLOAT_EQ(none->position().y, -24);
}

TEST_F(ProfileTest, TheHeroGridOnATabletHasFourColumns) {
    // The asset choice is global as well and only needs to hold while the screen is built, so it
    // is reset before anything can fail.
    KTLibrary::setUseTabletAssets(true);
    auto screen = openStats(true);
    KTLibrary::setUseTabletAssets(false);
    ASSERT_TRUE(screen);
    auto heroes = clip(screen, "stats_header|section_attach|heroes|menu_holder|menu_attach|plank");
    auto second = heroes->getChildByName("plank_1");
    // The tablet grid steps by 78 from 5, so the second hero stands at 83, where the phone grid
    // has it at 110.5.
    EXPECT_FLOAT_EQ(second->position().x, 5 + 78);
    EXPECT_FLOAT_EQ(second->position().y, -16);
}

// With the expand flag off, the inventory sections are built as folded titles with empty grids.
// Their items are created only when a section is first pressed, and the screen keeps count of
// those still waiting.
TEST_F(ProfileTest, DeferredSectionsFillOnFirstOpening) {
    KTSettingsFlags::setExpandProfileOn(false);
    auto screen = openStats(true);
    KTSettingsFlags::setExpandProfileOn(true);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->loadInventorySectionsLater());
    EXPECT_EQ(screen->sectionsToLoadLater(), 2u);  // heroes and weapons
    auto weapons = screen->section("weapons");
    // Either sign of folding will do, since the section may not have reached its "closed" frame
    // yet. Its height must be the bare title's already, as the sections below are stacked by it.
    EXPECT_TRUE(weapons->atFrameLabel("closed") || !weapons->menuAttach()->isVisible());
    EXPECT_FLOAT_EQ(weapons->getSectionHeight(), XRProfileSection::kTitleHeight);
    auto grid = clip(screen, "stats_header|section_attach|weapons|menu_holder|menu_attach|plank");
    EXPECT_TRUE(grid->children().empty());

    frames(10);
    screen->profileSectionPress(weapons.get());
    // The press fills the grid at once, with no frames needed in between. The waiting count falls
    // from 2 to 1 because the heroes are still unopened.
    EXPECT_EQ(grid->children().size(), 4u);
    EXPECT_EQ(screen->sectionsToLoadLater(), 1u);
    EXPECT_GT(weapons->getSectionHeight(), XRProfileSection::kTitleHeight);
}

// When name, gap and level need more than the room between them, one factor shrinks the three
// together. Take a room of 200 and a ratio of 2: the widths asked for are 295.5 and 98.5 with a
// gap of 6, 400 in total. Halved they become 147.75, 49.25 and 3, which is exactly 200.
TEST_F(ProfileTest, NameAndLevelShrinkTogetherWithTheirGap) {
    auto screen = openStats(true);
    ASSERT_TRUE(screen);
    struct Case {
        float name, level;     // widths asked for
        float ratio;           // of the room they need
    };
    // A width of 0 means that it is worked out from the ratio. The first case gives fixed widths
    // instead, 50 + 6 + 30 = 86, which have to fit the room as they are.
    for (const Case& c : {Case{50, 30, 1}, Case{0, 0, 2}, Case{0, 0, 4}}) {
        // A fresh clip for each case, because fitting changes the very widths and positions that
        // the room is measured from.
        auto stats = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("menu_stats"));
        auto header = std::dynamic_pointer_cast<XRProfileHeader>(stats->getChildByName("header"));
        auto name = std::dynamic_pointer_cast<KTMovieClip>(header->getChildByName("name_txt_wrapper"));
        auto level = std::dynamic_pointer_cast<KTMovieClip>(header->getChildByName("level_txt_wrapper"));
        auto nameLabel = std::dynamic_pointer_cast<KTLabel>(name->getChildByName("txt"));
        auto levelLabel = std::dynamic_pointer_cast<KTLabel>(level->getChildByName("txt"));
        // The room reaches from the name's left edge to the level's right edge. It has to be read
        // before the fit moves the level.
        const float room = level->position().x + levelLabel->dimensions().width - name->position().x;
        // Widths that need `ratio` times the room, split 3:1 between name and level.
        const float needed = c.ratio * room;
        const float nameWidth = c.name > 0 ? c.name : (needed - 6) * 0.75f;
        const float levelWidth = c.level > 0 ? c.level : (needed - 6) * 0.25f;
        header->fitNameAndLevel(nameWidth, levelWidth);
        // Texts that fit keep their size: the factor never goes above 1, so nothing is stretched
        // to fill the room.
        const float scale = c.ratio > 1 ? 1 / c.ratio : 1;
        SCOPED_TRACE(c.ratio);
        EXPECT_NEAR(nameLabel->dimensions().width, nameWidth * scale, 1e-3);
        EXPECT_NEAR(levelLabel->dimensions().width, levelWidth * scale, 1e-3);
        EXPECT_NEAR(level->position().x, name->position().x + (nameWidth + 6) * scale, 1e-3);
    }
}

TEST_F(ProfileTest, OptionButtonsSendTheirRequests) {
    auto screen = openStats(false);
    ASSERT_TRUE(screen);
    auto options = clip(screen, "stats_header|section_attach|options|menu_holder|menu_attach|plank");
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->getChildByName("ally_btn")->isVisible());
    EXPECT_FALSE(options->getChildByName("remove_ally_btn")->isVisible());
    EXPECT_EQ(text(options->getChildByNameSequence("duel_btn|btn|txt")), "DUEL");
    struct Case {
        const char* button;
        const char* action;
        Value params;
    };
    // Duel and invade share one action and differ only in the "duel" text, "1" or "0". The
    // player's id goes out under another key depending on the action: opponent_id, target_id,
    // remove_player_id or player_id.
    const Case cases[] = {
        {"duel_btn", "battle_list_battle_action",
         Value::dictionary({{"duel", "1"}, {"opponent_id", 2}, {"from_outside_battle", true}})},
        {"invade_btn", "battle_list_battle_action",
         Value::dictionary({{"duel", "0"}, {"opponent_id", 2}, {"from_outside_battle", true}})},
        {"ally_btn", "hire_ally", Value::dictionary({{"target_id", 2}})},
        {"remove_ally_btn", "remove_ally", Value::dictionary({{"remove_player_id", 2}, {"sort_type", "level"}})},
        {"post_btn", "can_chat_with_player", Value::dictionary({{"player_id", 2}, {"context", "wall"}})},
        {"chat_btn", "can_chat_with_player", Value::dictionary({{"player_id", 2}, {"context", "chat"}})},
    };
    for (const Case& c : cases) {
        // Empties the record, so that the list of ids compared below holds this click's request
        // alone.
        dataFactory->clear();
        options->getChildByName(c.button)->setVisible(true);  // one of the ally pair is hidden
        click(options->getChildByName(c.button));
        ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{c.action}) << c.button;
        EXPECT_EQ(dataFactory->submitted[0].second, c.params) << c.button;
    }

    // Hiring changes nothing here; removing swaps the buttons.
    options->getChildByName("remove_ally_btn")->setVisible(false);
    replyResults("hire_ally", Value::dictionary({{"hire_ally", Value::dictionary({{"success", true}})}}));
    EXPECT_TRUE(options->getChildByName("ally_btn")->isVisible());
    reply("remove_ally", Value::dictionary());
    EXPECT_FALSE(options->getChildByName("remove_ally_btn")->isVisible());
    EXPECT_TRUE(options->getChildByName("ally_btn")->isVisible());
}

TEST_F(ProfileTest, AnAllyShowsRemoveAndAMissingIdSendsAnEmptyText) {
    Value view = statsView(false);
    view.setObjectForKey(Value("ally"), Value(true));
    view.setObjectForKey(Value("player_id"), Value());
    // A view without a player id, straight to the data map (the parser hands on none without one).
    auto screen = openStatsView(false, view);
    auto options = clip(screen, "stats_header|section_attach|options|menu_holder|menu_attach|plank");
    EXPECT_FALSE(options->getChildByName("ally_btn")->isVisible());
    EXPECT_TRUE(options->getChildByName("remove_ally_btn")->isVisible());
    click(options->getChildByName("remove_ally_btn"));
    // The key stays in the request with an empty text when the id is missing; it is neither left
    // out nor sent as nil.
    EXPECT_EQ(dataFactory->submitted.back().second["remove_player_id"], Value(""));
}

TEST_F(ProfileTest, RepliesToTheOptionsOpenChatWallAndFights) {
    auto screen = openStats(false);
    ASSERT_TRUE(screen);
    delegate->calls.clear();
    // A refusal opens nothing, even though it names a context and a player.
    reply("can_chat_with_player", Value::dictionary({{"can_chat", false}, {"context", "chat"}, {"player_id", 2}}));
    EXPECT_TRUE(asked().empty());
    reply("can_chat_with_player", Value::dictionary({{"can_chat", true}, {"context", "chat"}, {"player_id", 2}}));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].first, "XRChatPopup");
    EXPECT_EQ(asked()[0].second, Value::dictionary({{"target_id", 2}, {"start_tab", "chatPrivateData"}}));
    // The same reply with the context "wall" switches tabs instead of opening a popup. It passes
    // no money value, so the wall request ends after target_pid.
    reply("can_chat_with_player", Value::dictionary({{"can_chat", true}, {"context", "wall"}, {"player_id", 2}}));
    frames(10);
    EXPECT_EQ(asked().back(), (std::pair<std::string, Value>{"profileWall", Value::dictionary({{"target_pid", 2}})}));
    // The wall has taken the place of the stats content, header included.
    EXPECT_FALSE(screen->content("stats_header"));

    // Looked up again on each call, because the loop below delivers the stats anew and a clip kept
    // from before would belong to the old content.
    auto options = [&] { return clip(screen, "stats_header|section_attach|options|menu_holder|menu_attach|plank"); };
    const char* const kFights[][2] = {{"duel_btn", "XRDuelLayer"}, {"invade_btn", "XRInvadeLayer"}};
    for (const auto& fight : kFights) {
        replyResults("profileStats", statsResults(false));
        click(options()->getChildByName(fight[0]));
        // Clears after the click, so that what is counted below comes from the replies alone.
        delegate->calls.clear();
        reply("battle_list_battle_action",
              Value::dictionary({{"cannot_battle", true}, {"battle_result", Value::dictionary({{"IS_DUEL", 0}})}}));
        EXPECT_FALSE(delegate->called("dontUseBaseLayer:dontUseThisSceneId:withParams:"));
        // Both rounds get the same sample, yet one builds the duel screen and the other the invade
        // screen: the button pressed decides, not the reply. The choice also outlasts the refused
        // reply before it, as no second click is made.
        replyFromSample("battle_list_battle_action.json");
        auto built = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].args[0], Value(fight[1]));
    }
}

TEST_F(ProfileTest, BlockingConfirmsFirstAndTheSwitchFollowsOnlyASuccess) {
    auto screen = openStats(false);
    ASSERT_TRUE(screen);
    auto toggle = std::dynamic_pointer_cast<XRToggle>(
        screen->content("stats_header|section_attach|options|menu_holder|menu_attach|plank|on_off_toggle_block"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->atFrameLabel("toggle_off"));
    // The tap sends no request itself. It shows a popup that carries the action and its parameters
    // for when the player confirms.
    click(toggle);
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0], Value::dictionary({{"close_action", "chat_block_player"},
                                                    {"close_params", Value::dictionary({{"target_id", 2}})},
                                                    {"title", "Block?"},
                                                    {"message", "Hide their chat."},
                                                    {"show_buttons", true}}));
    EXPECT_TRUE(toggle->atFrameLabel("toggle_off"));  // not before the reply

    reply("chat_block_player", Value::dictionary({{"success", false}}));
    EXPECT_FALSE(screen->chatIsBlocked());
    reply("chat_block_player", Value::dictionary({{"success", true}}));
    EXPECT_TRUE(screen->chatIsBlocked());
    EXPECT_EQ(toggle->currentFrameLabel(), "toggle_on");

    // Now that the chat is blocked, the same switch offers the opposite action with the unblock
    // texts of the view.
    click(toggle);
    popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    EXPECT_EQ(popups.back().args[0]["close_action"], Value("chat_unblock_player"));
    EXPECT_EQ(popups.back().args[0]["title"], Value("Unblock?"));
    reply("chat_unblock_player", Value::dictionary({{"success", true}}));
    EXPECT_FALSE(screen->chatIsBlocked());
}

TEST_F(ProfileTest, PacksConfirmAndAnEmptyCountGreysTheButtonForGood) {
    auto screen = openStats(true);
    ASSERT_TRUE(screen);
    auto packs = screen->packs();
    ASSERT_TRUE(packs);
    // A single energy pack can be used.
    EXPECT_EQ(text(packs->totalLabel("energy")), "1");
    EXPECT_FALSE(packs->useButton("energy")->grayscale());
    // No stamina packs: grey from the start, nothing to tap.
    EXPECT_TRUE(packs->useButton("stamina")->grayscale());
    EXPECT_FALSE(KTClipEvents::hasEventType(*packs->useButton("stamina"), "ON_CLICK"));

    click(packs->useButton("energy"));
    EXPECT_EQ(delegate->sounds().back(), "use_pack");
    auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].args[0], Value::dictionary({{"close_action", "use_energy_pack"},
                                                    {"title", "Are you sure?"},
                                                    {"message", "Are you sure you want to use an Energy Pack right now?"},
                                                    {"show_buttons", true},
                                                    {"cancel_override", "NO"}}));
    // Called directly, since the grey stamina button has no click to send. The article follows the
    // pack's type: "an Energy Pack" but "a Stamina Pack".
    screen->pressPackPlank(Value(), Value::dictionary({{"identifier", "use_stamina_pack"}, {"type", "Stamina"}}));
    EXPECT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:").back().args[0]["message"],
              Value("Are you sure you want to use a Stamina Pack right now?"));

    auto use = packs->useButton("energy");
    // The label shows the count from the reply rather than one less than before, so it stays at 1
    // here.
    replyResults("use_energy_pack", Value::dictionary({{"use_energy_pack", Value::dictionary({{"packs_left", 1}})}}));
    EXPECT_EQ(text(packs->totalLabel("energy")), "1");
    EXPECT_FALSE(use->grayscale());
    // Reaching zero greys the button and also takes away its click listener, so a grey button
    // cannot ask for a pack.
    replyResults("use_energy_pack", Value::dictionary({{"use_energy_pack", Value::dictionary({{"packs_left", 0}})}}));
    EXPECT_EQ(text(packs->totalLabel("energy")), "0");
    EXPECT_TRUE(use->grayscale());
    EXPECT_FALSE(KTClipEvents::hasEventListener(*use, "ON_CLICK", screen.get(), "pressPackPlank:params:"));
    // A later count above zero changes the label only; the button stays grey.
    replyResults("use_energy_pack", Value::dictionary({{"use_energy_pack", Value::dictionary({{"packs_left", 3}})}}));
    EXPECT_EQ(text(packs->totalLabel("energy")), "3");
    EXPECT_TRUE(use->grayscale());
}

// The sample player holds gold scratch cards: their plank stands under the
// recharge packs, and its button asks for a card, which the server's reply
// opens through the shell.
TEST_F(ProfileTest, AScratcherPlankUnderThePacksOpensACardOfItsType) {
    // The card's screen needs its own layouts besides those of the profile.
    useLibraries("tests/game/store/promotions/layouts");
    auto screen = open(Value("0"));
    ASSERT_TRUE(screen);
    replyFromSample("profileStats@target_pid=0.json");
    auto packs = screen->packs();
    ASSERT_TRUE(packs);
    auto plank = std::dynamic_pointer_cast<KTMovieClip>(packs->getChildByName("scratcher_gold"));
    ASSERT_TRUE(plank);
    EXPECT_EQ(text(plank->getChildByName("info_txt")), "GOLD SCRATCHER");
    EXPECT_EQ(text(plank->getChildByName("total_txt")), "2");
    EXPECT_EQ(text(plank->getChildByNameSequence("use_scratcher|btn|txt")), "SCRATCH");
    // A smaller y is lower on the screen.
    EXPECT_LT(plank->position().y, packs->useButton("stamina")->position().y) << "under the packs";

    // From here the delegate builds the screens it is asked for, so that the card opened by the
    // reply can be picked up below.
    delegate->buildsScreens = true;
    click(plank->getChildByName("use_scratcher"));
    EXPECT_EQ(submittedParams("scratch_again"), std::vector<Value>{Value::dictionary({{"scratch_type", "gold"}})});
    replyFromSample("scratch_again.json");
    auto card = opened<XRScratcherLayer>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->scratcherType(), "gold");
}

TEST_F(ProfileTest, TheMessageAndStatRepliesReachTheScreen) {
    auto screen = openStats(true);
    ASSERT_TRUE(screen);
    click(screen->content("stats_header|message_clip|change_btn"));
    // The context tells finishEntry which handler gets the text. If no entry view is open, the
    // test makes the same kind of context from the handler's name.
    const Value context = screen->textEntryView() ? screen->textEntryView()->context()
                                                  : XRProfileLayer::entryContext("finishMessageInput:");
    // An empty entry is dropped without a request, so the message cannot be cleared this way.
    screen->finishEntry("", context);
    EXPECT_TRUE(dataFactory->submitted.empty());
    screen->finishEntry("New words", context);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"set_message"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"msg", "New words"}}));
    reply("set_message", Value::dictionary({{"msg", "New words"}}));
    EXPECT_EQ(text(screen->content("stats_header|message_clip|info_txt")), "New words");

    delegate->calls.clear();
    // An empty reply is enough: the screen asks for the own profile again instead of changing the
    // stats in place.
    reply("upgrade_stats", Value::dictionary());
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0], (std::pair<std::string, Value>{"XRProfileLayer", XRProfileLayer::profileParams("0")}));
}

}  // namespace

// Player and alliance names outside ASCII show in capitals letter by letter.
TEST_F(ProfileTest, NamesOutsideAsciiShowInCapitalsOnTheStatsHeader) {
    auto screen = open(Value("0"));
    ASSERT_TRUE(screen);
    // The capitals can be longer than the text they come from: "ß" turns into "SS", so the six
    // letters of "straße" become seven. Code that changes one byte at a time would miss "É" and
    // "ô", which take more than one byte in UTF-8.
    replyResults("profileStats", statsResults(true, {{"name", "Émile"}, {"empire", "hôpital straße"}}));
    EXPECT_EQ(text(screen->content("stats_header|header|name_txt_wrapper|txt")), "ÉMILE");
    EXPECT_EQ(text(screen->content("stats_header|header|empire_txt")), "[HÔPITAL STRASSE]");
}
