// The purchase confirmation in the real shell: when its animation ends the
// shell lets it go and leaves the item's screen for the list below it.

#include "game/store/shop/XRPropertiesLayer.h"
#include "tests/game/shell/RealShellPopupFixture.h"

using namespace shelltest;

// The screens the confirmation is shown over: the list the item came from
// and the item's own screen.
class XRHomeLayer : public FixtureScreen {
    XR_OBJECT(XRHomeLayer, FixtureScreen)
};
class XRProfileLayer : public FixtureScreen {
    XR_OBJECT(XRProfileLayer, FixtureScreen)
};

namespace {

struct PurchaseShellTest : RealShellPopupTest {};

TEST_F(PurchaseShellTest, TheConfirmationClosesAtItsEndAndTheShellGoesBackToTheList) {
    useFeatureLibraries("tests/game/store/shop");
    for (const char* id : {"XRHomeLayer", "XRProfileLayer", "XRNewsLayer"}) reply(Value::dictionary({{id, Value::dictionary()}}));
    ASSERT_TRUE(shell->getCurrentScene()->isKindOf("XRNewsLayer"));
    factory->asked.clear();
    auto popup = open("XRPropertyPurchasePopup",
                      Value::dictionary({{"imageName", "placeholder/panel.png"}, {"propertyName", "Watch Tower"}}));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(factory->asked.empty()) << "went back before the animation ended";
    EXPECT_TRUE(closesWithin(popup, 5.0));
    // Back from the item's screen asks for the list it was opened from.
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].first, "XRProfileLayer");
    EXPECT_TRUE(factory->asked[0].second["from_back"].boolValue());
    EXPECT_EQ(backIds(), std::vector<std::string>{"XRHomeLayer"});
}

}  // namespace
