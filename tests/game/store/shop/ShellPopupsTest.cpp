// The bank and the item popup in the client as it runs against the sample
// script: their close buttons close them through the real shell.

#include <gtest/gtest.h>

// This program links the real popups.
#define XRTEST_WITHOUT_STAND_INS
#include "tests/support/ShellScenario.h"

#include "game/store/shop/XRAssetPopup.h"
#include "game/store/shop/XRBankPopup.h"

namespace {

using ShopShellTest = xrtest::ShellScenario;

}  // namespace

TEST_F(ShopShellTest, TheBankAndTheItemPopupCloseFromTheirCloseButtons) {
    enterShell();
    struct Case {
        const char* identifier;
        Value params;
        const char* closeButton;
    } cases[] = {
        {"XRBankPopup", Value(), "centered_contents|popup|close_btn"},
        {"XRAssetPopup",
         Value::dictionary({{"index", 0},
                            {"items", Value::array({Value::dictionary({{"item_id", 3}, {"name", "Épée"}, {"attack", 4}})})},
                            {"type", "item"}}),
         "centered_contents|popup|close_btn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        shell()->getSceneInformationWithParams(Value(c.identifier), c.params);
        ASSERT_TRUE(until([&] { return shell()->getHighestZOrderPopup() && !shell()->loadingPopup(); }));
        auto popup = shell()->getHighestZOrderPopup();
        ASSERT_TRUE(popup->isKindOf(c.identifier)) << popup->className();
        until([] { return false; }, 1.0);  // opened
        auto button = std::dynamic_pointer_cast<KTMovieClip>(popup->mV()->getChildByNameSequence(c.closeButton));
        ASSERT_TRUE(button);
        shelltest::tap(button);
        EXPECT_TRUE(until([&] { return shell()->getHighestZOrderPopup() != popup; }, 3.0));
        EXPECT_EQ(shell()->openPopupCount(), 0u);
        EXPECT_FALSE(popup->getParent());
    }
}
