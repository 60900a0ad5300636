// The guide's bubbles (its help beside a framed button, its dialogue) as a
// player sees them: the client against the sample script, a guided flow
// served as the server sends one, and real pixels on a headless context.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "game/shell/XRDialoguePopup.h"
#include "game/shell/XRUserInterface.h"
#include "game/shell/XRWidgets.h"
#include "tests/support/DrawnShellScenario.h"

namespace {

class GuideByHand : public xrtest::DrawnShellScenario {
protected:
    // The help bubble the guide shows once a flow's reply has framed the
    // energy button with the help text `text`, settled; null when none shows.
    std::shared_ptr<XRVariableHeightText> helpShownFor(const std::string& text) {
        server->script("KTUserFlow", {R"({"action":"KTUserFlow","results":{"localize_keys":{"tut_help":")" + text +
                                      R"("},"flow_ui_definitions":[{"focusDefinition":{"instance":"energy",
                                      "params":{"help_dialogue":{"text":"tut_help"}}}}]},"results_common":[]})"});
        ask("KTUserFlow");
        auto ui = shell()->userInterface();
        std::shared_ptr<XRVariableHeightText> help;
        until([&] {
            for (const auto& r : ui->reticleObjects())
                if (r.helpMC && r.helpMC->opacity() == 255) help = r.helpMC;
            return help != nullptr;
        }, 10.0);
        wait(2.0);
        return help;
    }
    // The text drawn on two lines, and the bubble's light art behind every
    // pixel of both (none of the text above the bubble's top or over a gap
    // between its pieces, where the dark text on the dark screen is lost);
    // beside the text, the pieces meet with no seam from top to foot.
    void expectTheBubbleBehindBothLines(const sg::NodePtr& bubbleClip, const std::shared_ptr<KTLabel>& txt) {
        ASSERT_TRUE(bubbleClip && txt);
        const auto text = xrtest::drawnBox(*context, txt);
        ASSERT_TRUE(text) << "the text draws nothing";
        // Two lines of 12-point text, not one.
        ASSERT_GT(text->size.height, 20) << "the text is not drawn on two lines";

        // The frame without the text.
        auto& director = sg::Director::shared();
        txt->setVisible(false);
        director.drawScene(0);
        const gfx::Image bare = context->readPixels();
        txt->setVisible(true);
        const sg::Size window = director.winSize();
        const float sx = static_cast<float>(bare.width) / window.width, sy = static_cast<float>(bare.height) / window.height;
        auto light = [&](int x, int y) {
            const uint8_t* p = bare.at(x, y);
            return p[0] >= 150 && p[1] >= 150 && p[2] >= 150;
        };
        const int x0 = static_cast<int>(text->origin.x * sx), x1 = static_cast<int>((text->origin.x + text->size.width) * sx);
        // Rows count down from the top; the world's y counts up.
        const int y0 = static_cast<int>((window.height - text->origin.y - text->size.height) * sy);
        const int y1 = static_cast<int>((window.height - text->origin.y) * sy);
        int darkRows = 0, firstDark = -1;
        for (int y = std::max(0, y0); y < std::min(bare.height, y1); ++y) {
            bool dark = false;
            for (int x = std::max(0, x0); x < std::min(bare.width, x1) && !dark; ++x) dark = !light(x, y);
            if (dark && firstDark < 0) firstDark = y - y0;
            darkRows += dark;
        }
        EXPECT_EQ(darkRows, 0) << "of the " << (y1 - y0) << " pixel rows of the text, " << darkRows
                               << " have no bubble behind them, the first " << firstDark << " rows below the text's top";

        const auto bubble = xrtest::drawnBox(*context, bubbleClip, &bare);
        ASSERT_TRUE(bubble);
        const int column = static_cast<int>((bubble->origin.x + bubble->size.width - 4) * sx);
        const int top = static_cast<int>((window.height - bubble->origin.y - bubble->size.height) * sy) + 1;
        const int foot = static_cast<int>((window.height - bubble->origin.y) * sy) - 1;
        std::vector<int> seams;
        for (int y = std::max(0, top); y < std::min(bare.height, foot); ++y)
            if (!light(column, y)) seams.push_back(y - top);
        EXPECT_TRUE(seams.empty()) << "the bubble shows the screen through it at rows " << ::testing::PrintToString(seams)
                                   << " below its top (of " << (foot - top) << ")";
    }
};

// A help text of two lines in the guide's help bubble.
TEST_F(GuideByHand, TheHelpBubbleLiesBehindBothLinesOfItsText) {
    enterShell();
    auto help = helpShownFor("Missions earn gold and experience. Tap JOBS now.");
    ASSERT_TRUE(help) << "no help bubble shown";
    expectTheBubbleBehindBothLines(help, std::dynamic_pointer_cast<KTLabel>(help->getChildByName("txt")));
}

// A two-line bubble of the guide's dialogue, opened by a flow's reply.
TEST_F(GuideByHand, TheDialoguesBubbleLiesBehindBothLinesOfItsText) {
    enterShell();
    server->script("KTUserFlow", {R"({"action":"KTUserFlow","results":{"localize_keys":{"tut_two":"Welcome to the base, commander. Start with a job."},
        "flow_ui_definitions":[{"focusDefinition":{"params":{"dialogue":[{"text":"tut_two"}]}}}]},"results_common":[]})"});
    ask("KTUserFlow");
    std::shared_ptr<XRDialoguePopup> dialogue;
    ASSERT_TRUE(until([&] {
        dialogue = std::dynamic_pointer_cast<XRDialoguePopup>(shell()->getHighestZOrderPopup());
        return dialogue && dialogue->readyToContinue() && !dialogue->popupInterface()->playing();
    }, 10.0)) << "no dialogue shown";
    wait(1.0);
    auto root = dialogue->popupInterface();
    expectTheBubbleBehindBothLines(root->getChildByName("chat_bubble"),
                                   std::dynamic_pointer_cast<KTLabel>(root->getChildByNameSequence("chat_bubble_text|txt")));
}

}  // namespace
