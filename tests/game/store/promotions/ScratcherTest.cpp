// The scratch card against the sample library: strokes through the real
// touch dispatcher and straight to the stamping, the cell rules, the claim
// and its reply, closing with confirmation, the tint and the grey card.

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/display/image/KTParticleSystem.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/store/promotions/XRScratcherLayer.h"
#include "platform/scenegraph/ParticleSystem.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/TouchScript.h"

namespace {

using featuretest::FeatureFixture;

// Opens a scratch card popup from a canned reply, works it by finger, by direct strokes or by
// clicks, and reads back stamp counts, submitted requests and delegate calls. The usual path runs
// from open() through strokes placed with onCard() and rub() to claimed(), then through
// frameSeconds(), which plays the fade that comes before the claim request, and ends with a canned
// reply. A test that expects a request must therefore let enough frame time pass first. Positions
// are derived from the popup's own bounds and cell sizes, so the tests follow the sample layout.
struct ScratcherTest : FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/store/promotions/layouts");
        // The sample script's sparkle, where the client finds its particle definitions.
        std::filesystem::create_directories(root / "particles");
        // Without copy options this throws when the target already exists, so root must not carry
        // the file over from an earlier test.
        std::filesystem::copy_file(xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/particles/scratch_sparkle.plist",
                                   root / "particles/scratch_sparkle.plist");
        // A fixed seed, so whatever is drawn from this random source repeats from run to run.
        seedRandom(5);
    }
    // The data of one card. Leaving out winning_number is the only difference between a card that
    // can be scratched and the grey one that only offers to buy.
    static Value card(bool scratchable = true) {
        Value d = Value::dictionary({{"scratch_type", "gold"},
                                     {"slots", Value::array({Value::dictionary({{"number", Value(7)}, {"tier", "$5"}}),
                                                             Value::dictionary({{"number", Value(21)}, {"tier", "$50"}})})},
                                     {"scratcher_title", "GOLD CARD"},
                                     {"ticket_amount_text", "3 left"},
                                     {"info_text", "Match to win"}});
        // 21 is the number of the second slot, so that slot is the match.
        if (scratchable) d.setObjectForKey(Value("winning_number"), Value(21));
        return d;
    }
    std::shared_ptr<XRScratcherLayer> open(const Value& d = card()) {
        auto popup = showResults<XRScratcherLayer>(d);  // the card is the reply's whole results
        if (popup) {
            // onCard() and stampRoom() both compute from these bounds. A failure here is only
            // recorded and the popup still returned, so callers check the pointer themselves.
            const CGBBox& b = popup->contentBounds();
            EXPECT_TRUE(b.valid());
        }
        return popup;
    }
    // A point of the card: (0, 0) its lower left corner.
    static sg::Point onCard(const std::shared_ptr<XRScratcherLayer>& p, float x, float y) {
        // The card need not start at zero: with a lower left corner at (10, 5), the card point
        // (20, 20) becomes (30, 25) in the mask's space.
        return {p->contentBounds().min.x + x, p->contentBounds().min.y + y};
    }
    // Where a stamp may stand on the card (every stamp of the sample has the
    // same bounds), in card points.
    static CGBBox stampRoom(const std::shared_ptr<XRScratcherLayer>& p) {
        // One stamp stands for all of them; a sample with stamps of different sizes would need the
        // room worked out for each.
        const CGBBox stamp = kt::getBounds(p->getAssetForLinkName("scratch_1").get());
        const CGBBox& c = p->contentBounds();
        CGBBox room;
        // The stamp's bounds lie around its origin. On a card 300 wide, a stamp reaching from -8
        // to 8 may have its origin from 8 to 292: this line gives the 8, the next one the 292.
        room.min = {-stamp.min.x, -stamp.min.y};
        room.max = {c.max.x - c.min.x - stamp.max.x, c.max.y - c.min.y - stamp.max.y};
        return room;
    }
    // Goes straight to the stamping, past the touch dispatcher, so nothing that hangs on a touch
    // going down or up takes part. The point is one from onCard(), not a raw card point.
    static void stroke(const std::shared_ptr<XRScratcherLayer>& p, sg::Point local) {
        p->scratcherMaskDrawScratchAtPoint(p->mask().get(), local);
    }
    // Strokes 4 points apart over the part of the cell (column, row) where
    // stamps fit, until that many strokes were made.
    static void rub(const std::shared_ptr<XRScratcherLayer>& p, int column, int row, int strokes) {
        const CGBBox room = stampRoom(p);
        // Half a point inside the cell's borders, so no stroke lies on a line shared with a
        // neighbour; at the card's edges the room for a stamp is the tighter limit and wins.
        const float left = std::max(room.min.x, p->colSize() * static_cast<float>(column) + 0.5f);
        const float right = std::min(room.max.x, p->colSize() * static_cast<float>(column + 1) - 0.5f);
        const float bottom = std::max(room.min.y, p->rowSize() * static_cast<float>(row) + 0.5f);
        const float top = std::min(room.max.y, p->rowSize() * static_cast<float>(row + 1) - 0.5f);
        // Counts strokes, not stamps: a stroke the card refuses still uses up one. A second rub of
        // the same cell starts again at the same first point.
        int made = 0;
        // Four points is the closest spacing the card accepts. If the cell is used up first, the
        // rub ends early without an error.
        for (float y = bottom; y <= top && made < strokes; y += 4)
            for (float x = left; x <= right && made < strokes; x += 4, ++made) stroke(p, onCard(p, x, y));
    }
    size_t stamps(const std::shared_ptr<XRScratcherLayer>& p) const {
        // Summed over the cells, so a test can tell that a refused stroke landed in none of them.
        size_t n = 0;
        for (int c = 0; c < XRScratcherLayer::kCells; ++c) n += p->stampCount(c);
        return n;
    }
    // The path steps down through child names parted by "|". The result is null when what it finds
    // is not a KTMovieClip.
    std::shared_ptr<KTMovieClip> at(const std::shared_ptr<XRScratcherLayer>& p, const std::string& path) {
        return std::dynamic_pointer_cast<KTMovieClip>(p->contents()->getChildByNameSequence(path));
    }
    static std::string textAt(const std::shared_ptr<XRScratcherLayer>& p, const std::string& path) {
        return text(p->contents()->getChildByNameSequence(path));
    }
    void frameSeconds(double seconds) {
        auto& director = sg::Director::shared();
        // The director animates just for the span of the advance, so a test decides how far a fade
        // or a particle has got between two checks.
        director.startAnimation();
        loop->advance(seconds);
        director.stopAnimation();
    }
};

TEST_F(ScratcherTest, AFingerRubbingThroughTheDispatcherPlacesStamps) {
    auto popup = open();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(delegate->called("baseLayerLockUI:"));
    auto mask = popup->mask();
    // The dispatcher takes world positions while onCard() gives positions in the mask's space,
    // hence the conversion.
    auto world = [&](float x, float y) { return mask->convertToWorldSpace(onCard(popup, x, y)); };
    TouchScript finger;
    const sg::Point start = world(20, 20);
    finger.down({{1, start.x, start.y}});
    // 21 moves, at 20, 22 and so on up to 60. Stamps need 4 points between them, so they land at
    // 20, 24 ... 60: (60 - 20) / 4 + 1 = 11. The steps are whole numbers, exact in a float, so 60
    // itself is included.
    for (float x = 20; x <= 60; x += 2) {
        const sg::Point p = world(x, 20);
        finger.move({{1, p.x, p.y}});
    }
    finger.up({1});
    settle();
    // 2 points apart: every other move leaves a stamp, all in the first cell.
    EXPECT_EQ(popup->stampCount(0), 11u);
    EXPECT_EQ(stamps(popup), 11u);
    // With eleven stamps in cell 0, the last one carries the number 11: the count in the name
    // starts at 1.
    EXPECT_TRUE(mask->getChildByNameSequence("contents|scratch_0_11"));
    EXPECT_FALSE(popup->claimed());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ScratcherTest, TheSparklesEmitUntilTheFingerFirstRubs) {
    // The particle switch is static and outlives the test, so its old value is kept here and put
    // back at the end.
    const bool particlesWereOn = KTSettingsFlags::particlesOn();
    KTSettingsFlags::setParticlesOn(true);
    auto popup = open();
    ASSERT_TRUE(popup);
    // Kept across the rub, so the same six systems are looked at before and after it.
    std::vector<std::shared_ptr<KTParticleSystem>> sparkles;
    for (int i = 1; i <= 6; ++i) {
        auto sparkle = std::dynamic_pointer_cast<KTParticleSystem>(at(popup, "particle_sparkle_" + std::to_string(i)));
        ASSERT_TRUE(sparkle) << "sparkle " << i << " is no particle clip";
        sparkles.push_back(sparkle);
    }
    // Time for the emitters to have live particles; without it the later count of zero would prove
    // nothing.
    frameSeconds(2.0);
    for (const auto& sparkle : sparkles) {
        ASSERT_TRUE(sparkle->particleSystem()) << sparkle->instanceName();
        EXPECT_GT(sparkle->particleSystem()->particleCount(), 0u) << sparkle->instanceName() << " does not sparkle";
    }

    // A finger's first rub, through the dispatcher: no sparkle emits again
    // and the live ones die out.
    auto mask = popup->mask();
    TouchScript finger;
    const sg::Point a = mask->convertToWorldSpace(onCard(popup, 20, 20));
    const sg::Point b = mask->convertToWorldSpace(onCard(popup, 30, 20));
    finger.down({{1, a.x, a.y}});
    finger.move({{1, b.x, b.y}});
    finger.up({1});
    settle();
    // One move of 10 points leaves one stamp: the touch going down places none, and the way
    // between is not filled in.
    EXPECT_EQ(stamps(popup), 1u);
    // Particles already alive are not removed by the rub; they need this second to run out.
    frameSeconds(1.0);
    for (const auto& sparkle : sparkles) {
        EXPECT_EQ(sparkle->particleSystem()->particleCount(), 0u) << sparkle->instanceName() << " still sparkles";
        EXPECT_TRUE(sparkle->completed()) << sparkle->instanceName();
    }
    KTSettingsFlags::setParticlesOn(particlesWereOn);
}

TEST_F(ScratcherTest, StampsKeepTheirDistanceStayOnTheCardAndStopAtAHundred) {
    auto popup = open();
    ASSERT_TRUE(popup);
    const CGBBox first = stampRoom(popup);
    // Two points inside the corner of the room, so the strokes at a, a + 3 and a + 4 all fit the
    // card and only their distance decides.
    const sg::Point a = {first.min.x + 2, first.min.y + 2};
    stroke(popup, onCard(popup, a.x, a.y));
    stroke(popup, onCard(popup, a.x + 3, a.y));  // 3 apart: refused
    EXPECT_EQ(popup->stampCount(0), 1u);
    // This lies 1 point from the refused stroke and 4 from the placed one, so a refused stroke
    // must leave nothing behind that later strokes are measured against.
    stroke(popup, onCard(popup, a.x + 4, a.y));  // 4 apart: placed
    EXPECT_EQ(popup->stampCount(0), 2u);

    // A stamp that would reach past an edge of the card is not placed.
    const CGBBox room = stampRoom(popup);
    const float middleY = (room.min.y + room.max.y) / 2;
    // Each of these four strokes is half a point past one edge and well inside in the other
    // direction, so each refusal comes from a single edge.
    stroke(popup, onCard(popup, room.min.x - 0.5f, middleY));
    stroke(popup, onCard(popup, room.max.x + 0.5f, middleY));
    stroke(popup, onCard(popup, room.max.x - 10, room.min.y - 0.5f));
    stroke(popup, onCard(popup, room.max.x - 10, room.max.y + 0.5f));
    EXPECT_EQ(stamps(popup), 2u);
    // The limit itself still counts as inside: a stamp may touch the card's edge.
    stroke(popup, onCard(popup, room.max.x, middleY));
    EXPECT_EQ(stamps(popup), 3u);

    // Far more strokes than the limit of 100. The cell has to offer at least a hundred points 4
    // apart for the count to get there.
    rub(popup, 1, 0, 400);
    EXPECT_EQ(popup->stampCount(1), 100u);
    EXPECT_FALSE(popup->claimed()) << "one cell full is not the card scratched";
}

TEST_F(ScratcherTest, FarEdgesFallInTheLastColumnAndRow) {
    auto popup = open();
    ASSERT_TRUE(popup);
    const CGBBox& b = popup->contentBounds();
    // Bounds without size, so the point alone decides the cell.
    const CGBBox point{{0, 0}, {0, 0}};
    struct Case {
        float x, y;
        // Cells run from the lower left, three to a row: cell = row * 3 + column. The far corner
        // belongs to column 2 of row 1, so it gives 5 and not a fourth column or third row; -1
        // means off the card.
        int cell;
    } cases[] = {{b.min.x, b.min.y, 0}, {b.max.x, b.min.y, 2}, {b.min.x, b.max.y, 3}, {b.max.x, b.max.y, 5},
                 {b.max.x + 0.5f, b.max.y, -1}, {b.min.x, b.min.y - 0.5f, -1}};
    for (const Case& c : cases) EXPECT_EQ(popup->getRegionForScratchBounds({c.x, c.y}, point), c.cell) << c.x << "," << c.y;
}

TEST_F(ScratcherTest, TwentyInEveryCellFadesTheCoverAndClaimsOnce) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // Cell 5, which is column 2 of row 1, is left one stamp short, so the claim hangs on it alone.
    for (int cell = 0; cell < XRScratcherLayer::kCells; ++cell) rub(popup, cell % 3, cell / 3, cell == 5 ? 19 : 20);
    EXPECT_FALSE(popup->claimed());
    // The rub begins again at the first point: 19 strokes fall on existing stamps and are refused,
    // and the 20th is new and fills the quota.
    rub(popup, 2, 1, 25);
    EXPECT_TRUE(popup->claimed());
    EXPECT_TRUE(dataFactory->submittedIds().empty()) << "the claim waits for the fade";
    frameSeconds(0.5);
    EXPECT_TRUE(dataFactory->submittedIds().empty());
    // 1.2 seconds in all. The request was not there at 0.5, so the fade ends somewhere between the
    // two.
    frameSeconds(0.7);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_scratcher"});
    EXPECT_EQ(at(popup, "scratcher_top")->opacity(), 0);
    EXPECT_FALSE(popup->mask()->mouseEnabled());

    // After the claim neither a stroke nor the button may do anything. The two seconds below are
    // longer than a whole fade, so a second claim would have been sent by then.
    const size_t before = stamps(popup);
    stroke(popup, onCard(popup, (stampRoom(popup).min.x + stampRoom(popup).max.x) / 2, stampRoom(popup).min.y + 1));
    click(at(popup, "scratch_all_btn"));
    frameSeconds(2);
    EXPECT_EQ(stamps(popup), before);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_scratcher"});

    reply("claim_scratcher", Value::dictionary({{"ticket_amount_text", "2 left"}}));
    EXPECT_EQ(textAt(popup, "amount_txt"), "2 left");
    EXPECT_TRUE(at(popup, "scratch_again_btn")->isVisible());
    // A claim made by scratching leaves the popup open for another go; it is closed by the reply
    // only when the user had asked to leave.
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
    click(at(popup, "scratch_again_btn"));
    EXPECT_EQ(dataFactory->submitted.back().first, "scratch_again");
    // The new request names the type of the card on show.
    EXPECT_EQ(dataFactory->submitted.back().second, Value::dictionary({{"scratch_type", "gold"}}));
}

TEST_F(ScratcherTest, ScratchAllClaimsAtOnceAndOnlyOnce) {
    auto popup = open();
    ASSERT_TRUE(popup);
    click(at(popup, "scratch_all_btn"));
    EXPECT_TRUE(popup->claimed());
    // As long as the fade took in the test above, so the first claim is out before the second
    // click.
    frameSeconds(1.2);
    click(at(popup, "scratch_all_btn"));
    frameSeconds(1.2);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_scratcher"});
}

TEST_F(ScratcherTest, ClosingAFreshCardAsksAndThenClaimsAndClosesOnTheReply) {
    auto popup = open();
    ASSERT_TRUE(popup);
    click(at(popup, "close_btn"));
    auto asks = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].args[0]["title"], Value("Leave Scratcher?"));
    // The popup's answer comes back under this name as a view message, which the test delivers
    // itself below.
    EXPECT_EQ(asks[0].args[0]["close_message"], Value("close_scratcher_confirm"));
    EXPECT_EQ(asks[0].args[0]["show_buttons"], Value(true));
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));

    // The confirmation's close message comes from the shell's popup: no reply.
    deliverView("close_scratcher_confirm", Value::dictionary());
    // Confirming starts the same fade and claim as scratching does. The popup has to stay until
    // the reply, which the checks on either side of it show.
    frameSeconds(1.2);
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"claim_scratcher"});
    EXPECT_FALSE(delegate->called("basePopupClose:withAnimation:end:"));
    reply("claim_scratcher", Value::dictionary({{"ticket_amount_text", "0 left"}}));
    EXPECT_TRUE(delegate->called("baseLayerUnlockUI:"));
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
}

TEST_F(ScratcherTest, TheTintDarkensAndShiftsTheBackground) {
    struct Case {
        double pct;
        double r;
        // 255 * (1 - pct), cut to a whole number: a share of 0.5 gives 127.5, so 127.
        sg::Color3B color;
        // Each component times pct: 200, 100 and 50 at 0.5 give 100, 50 and 25. With the huge
        // share, green stays 100 and not 255, so pct is held at 1 before it multiplies; -40 * 0.5
        // = -20 is held at 0.
        sg::Color4B offset;
    } cases[] = {{0.5, 200, {127, 127, 127}, {100, 50, 25, 0}},
                 {0, 200, {255, 255, 255}, {0, 0, 0, 0}},
                 // Beyond the range of a share and of a byte: held at their ends.
                 {3e299, 1e300, {0, 0, 0}, {255, 100, 50, 0}},
                 {0.5, -40, {127, 127, 127}, {0, 50, 25, 0}}};
    for (const Case& c : cases) {
        Value d = card();
        d.setObjectForKey(Value("bg_tint"),
                          Value::dictionary({{"pct", Value(c.pct)}, {"r", Value(c.r)}, {"g", Value(100)}, {"b", Value(50)}}));
        auto popup = open(d);
        ASSERT_TRUE(popup);
        auto bg = at(popup, "scratcher_bg");
        EXPECT_EQ(bg->color(), c.color) << c.pct;
        EXPECT_EQ(bg->colorOffset(), c.offset) << c.pct;
        // Closed before the next round, so the cases do not pile up open cards.
        shell->basePopupClose(popup.get());
        settle();
    }
}

TEST_F(ScratcherTest, ACardWithoutAWinningNumberOnlyOffersToBuy) {
    auto popup = open(card(false));
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->canScratch());
    EXPECT_TRUE(at(popup, "scratch_grey")->isVisible());
    EXPECT_FALSE(at(popup, "scratch_all_btn")->isVisible());
    EXPECT_TRUE(at(popup, "buy_more")->isVisible());
    // With the mask deaf to touches, the grey card cannot be rubbed either.
    EXPECT_FALSE(popup->mask()->mouseEnabled());
    click(at(popup, "buy_more|buy_btn"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"buy_more_scratcher"});
    // The flag travels as the text "true", not as a boolean.
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"perform", "true"}}));
    click(at(popup, "close_btn"));
    // Nothing is left to claim on this card, so it closes at once, without the question a fresh
    // one asks.
    EXPECT_FALSE(delegate->called("baseLayer:showGenericPopup:"));
    EXPECT_TRUE(delegate->called("basePopupClose:withAnimation:end:"));
}

TEST_F(ScratcherTest, ANewCardReplacesThisOne) {
    auto popup = open();
    ASSERT_TRUE(popup);
    // The names count slots from 1, so slot_2 is the second entry of the data; its tier sits in a
    // separate background clip.
    EXPECT_EQ(textAt(popup, "slot_2|number_txt"), "21");
    EXPECT_EQ(textAt(popup, "slot_2_bg|info_txt"), "$50");
    // The number_txt at the top level shows the card's winning number, not a slot's.
    EXPECT_EQ(textAt(popup, "number_txt"), "21");
    click(at(popup, "info_btn"));
    EXPECT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"XRScratchOddsPopup"});
    replyResults("XRScratcherLayer", card());
    // Results for another card close this popup through the plain basePopupClose:, not through the
    // call with an animation that the other tests look for.
    EXPECT_TRUE(delegate->called("basePopupClose:"));
}

}  // namespace
