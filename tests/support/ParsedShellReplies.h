#pragma once
// A feature's screens and popups in the real in-game shell, answered as
// xr-client answers them: what the shell asks of its data factory is
// recorded (`factory->asked`, `factory->submitted`), and each reply is an
// envelope (the sample script's, or one a test writes) parsed by the game's
// data factory, whose entries reach the shell's routing. Fingers go through
// the touch dispatcher.
//
//   struct NewsInShellTest : xrtest::ParsedShellRepliesTest {
//       void SetUp() override {
//           ParsedShellRepliesTest::SetUp();
//           useFeatureLibraries("tests/game/social/news/layouts");
//       }
//   };
//   TEST_F(NewsInShellTest, ...) {
//       replyFromSample("XRNewsLayer.json");
//       touch(...);
//       EXPECT_EQ(factory->submittedIds(), ...);
//   }
//
// A program that links a feature whose class the shell's fixture stands in
// for (XRNewsLayer, XRBankPopup) defines XR_WALK_LINKS_FEATURES before
// including this header.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Json.h"
#include "tests/support/ParsedReplies.h"
#include "tests/game/shell/RealShellPopupFixture.h"

namespace xrtest {

class ParsedShellRepliesTest : public shelltest::RealShellPopupTest {
protected:
    void SetUp() override {
        RealShellPopupTest::SetUp();
        toShell->shell = std::static_pointer_cast<KTDataFactoryDelegate>(shell);
        toShell->sender = factory.get();
        parser = make<XRServerDataFactory>();
        parser->assignDelegate(toShell);
        // The live lines of the shell's chat connection reach the game's data factory.
        parser->assignChatConnection(shell->chatConnection());
    }
    void TearDown() override {
        parser.reset();
        RealShellPopupTest::TearDown();
    }

    // An envelope through the data factory's dispatch, as the transport
    // hands it over; then half a second of frames.
    void replyEnvelope(const Value& envelope) {
        std::optional<Error> failure;
        EXPECT_TRUE(parser->jsonResponderResponseReceivedError(nullptr, envelope, &failure))
            << envelope.description() << ": " << (failure ? failure->description() : std::string());
        loop.runUntilIdle();
        frames(0.5);
    }
    static Value json(std::string_view text) {
        Error error;
        Value value = parseJson(text, &error);
        EXPECT_FALSE(value.isAbsent()) << error.description() << "\n" << text;
        return value;
    }
    // The sample script's envelope in FILE (as "XRNewsLayer.json").
    static Value sample(const std::string& file) {
        std::ifstream in(shelltest::sampleScript() / file, std::ios::binary);
        EXPECT_TRUE(in) << "the sample script has no " << file;
        return json(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    void replyFromSample(const std::string& file) { replyEnvelope(sample(file)); }

    // A finger down and up on the middle of the clip's bounds, through the
    // touch dispatcher; then a few frames.
    void touch(const sg::NodePtr& node) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(node);
        ASSERT_TRUE(clip) << "nothing to touch";
        const sg::Rect box = kt::getBounds(clip.get()).rect();
        const sg::Point mid{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
        auto finger = std::make_shared<sg::Touch>(1, sg::Director::shared().convertToUI(clip->convertToWorldSpace(mid)));
        auto& dispatcher = sg::Director::shared().touchDispatcher();
        dispatcher.touchesBegan({finger}, nullptr);
        dispatcher.touchesEnded({finger}, nullptr);
        loop.runUntilIdle();
        frames(0.2);
    }

    // The open popup of the class (the top one), or null.
    std::shared_ptr<KTLayerBase> openPopup(const char* className) const {
        std::shared_ptr<KTLayerBase> found;
        for (const auto& popup : shell->getAllPopups())
            if (popup && popup->isKindOf(className)) found = popup;
        return found;
    }

    std::shared_ptr<XRServerDataFactory> parser;
    std::shared_ptr<ParsedReplies> toShell = std::make_shared<ParsedReplies>();
};

}  // namespace xrtest
