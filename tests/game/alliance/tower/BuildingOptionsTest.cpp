// The building options popup: the officers' and the members' layouts, the
// requests their buttons make, the move handed back to the alliance screen
// and cancel.

#include <gtest/gtest.h>

#include "game/alliance/tower/XREmpireBattleBuildingOptionsPopup.h"
#include "game/alliance/war/XRBattlefieldPeaceful.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Stands for the alliance screen: records the moves the popup reports.
class Mover : public sg::Node, public XREmpireBattleBuildingOptionsPopupDelegate {
public:
    // Filled in order of arrival. The tests clear it before each case, so its size counts the
    // moves of a single popup.
    std::vector<Value> moves;
    void battlefieldPeacefulBuildingOptionsMoveSelected(KTLayerBase*, const Value& params) override { moves.push_back(params); }
};

struct BuildingOptionsTest : featuretest::FeatureFixture {
    std::shared_ptr<Mover> mover = std::make_shared<Mover>();

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/home/layouts");
    }
    // The building's id lies nested as data, building, formation_id, while the requests checked
    // below carry it flat as tower_formation_id. The mover goes in boxed through ParentBox, so it
    // must still exist when this runs.
    Value params(bool officer) {
        return Value::dictionary({{"isOfficer", officer},
                                  {"data", Value::dictionary({{"building", Value::dictionary({{"formation_id", "307"}})}})},
                                  {"slotNumber", Value(4)},
                                  {"empire_id", "12"},
                                  {"delegate", ParentBox::valueWithChild(mover)}});
    }
    // The clickable clip is the "btn" child of the named button. The caption lies one level deeper
    // again, at "btn|txt" below the clip returned here.
    static KTMovieClipPtr button(const std::shared_ptr<XREmpireBattleBuildingOptionsPopup>& p, const std::string& name) {
        return std::dynamic_pointer_cast<KTMovieClip>(p->mV()->getChildByNameSequence(name + "|btn"));
    }
};

TEST_F(BuildingOptionsTest, EachLayoutOffersItsButtonsWithTheirRequests) {
    struct Case {
        bool officer;
        const char* button;
        const char* caption;
        const char* asked;   // the identifier asked for, "" for the move
    };
    // An empty identifier picks the branch for the move: *c.asked reads the first character, which
    // is the terminator, and so is false.
    const Case cases[] = {
        {true, "assign_btn", "ASSIGN", "XREmpireBattleTowerLayer"},
        {true, "upgrade_btn", "UPGRADE", "XREmpireUpgradeLayer"},
        {true, "move_building_btn", "RELOCATE", ""},
        {false, "view_btn", "VIEW BUILDING", "XREmpireBattleTowerLayer"},
        {false, "upgrade_btn", "UPGRADE", "XREmpireUpgradeLayer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Both logs outlive the popup of a case. Without clearing them, the exact counts of one
        // request or one move would fail from the second case on.
        delegate->calls.clear();
        mover->moves.clear();
        auto popup = show<XREmpireBattleBuildingOptionsPopup>(params(c.officer));
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->mV()->linkageName(), c.officer ? "popup_options_officer" : "popup_options_non_officer");
        EXPECT_EQ(text(button(popup, c.button)->getChildByNameSequence("btn|txt")), c.caption);
        click(button(popup, c.button));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
        EXPECT_TRUE(delegate->called("basePopupClose:"));
        const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
        if (*c.asked) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].args.at(0).stringValue(), c.asked);
            const Value p = asked[0].args.at(1);
            EXPECT_EQ(p["tower_formation_id"].stringValue(), "307");
            // The two requests differ here: the tower layer gets the empire's id beside the
            // building's, the upgrade layer gets the building's only.
            EXPECT_EQ(p.hasKey("empire_id"), std::string(c.asked) == "XREmpireBattleTowerLayer");
            EXPECT_TRUE(mover->moves.empty());
        } else {
            EXPECT_TRUE(asked.empty());
            ASSERT_EQ(mover->moves.size(), 1u);
            EXPECT_EQ(mover->moves[0]["slotNumber"].longValue(), 4);
        }
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(BuildingOptionsTest, CancelClosesToTheLastFrameWithTheBackSound) {
    for (bool officer : {true, false}) {
        SCOPED_TRACE(officer ? "officer" : "member");
        delegate->calls.clear();
        mover->moves.clear();
        auto popup = show<XREmpireBattleBuildingOptionsPopup>(params(officer));
        ASSERT_TRUE(popup);
        EXPECT_EQ(text(button(popup, "cancel_btn")->getChildByNameSequence("btn|txt")), "CANCEL");
        click(button(popup, "cancel_btn"));
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"cancel_and_back_button_press"});
        // Cancel closes through the longer selector: argument 0 is the label "close" to play from,
        // argument 1 the frame on which to end.
        const auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].args.at(0).stringValue(), "close");
        // Frames count from 0, so the last one is frameCount() - 1.
        EXPECT_EQ(closes[0].args.at(1).longValue(), popup->mV()->frameCount() - 1);
        EXPECT_TRUE(delegate->sceneRequests().empty());
        EXPECT_TRUE(mover->moves.empty());
    }
}

TEST_F(BuildingOptionsTest, AMoveWithTheAllianceScreenGoneStillCloses) {
    // The order matters: params() boxes the mover and needs it alive, and only then does the reset
    // drop the fixture's own reference. After that no moves can be read, so the closing is all
    // that is checked.
    Value p = params(true);
    mover.reset();
    auto popup = show<XREmpireBattleBuildingOptionsPopup>(p);
    ASSERT_TRUE(popup);
    click(button(popup, "move_building_btn"));
    EXPECT_TRUE(delegate->called("basePopupClose:"));
}

}  // namespace
