// The hero roster drawn from the sample server's reply, as pixels on screen:
// the tabs below the screen's top with their captions on them, and each
// hero's chair in the ring with its portrait above its names, no chair's
// picture over another chair's names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/ui/text/KTLabel.h"
#include "game/heroes/XRLieutenantChairs.h"
#include "game/heroes/XRLieutenantsLayer.h"
#include "tests/support/DrawingFeatureFixture.h"
#include "tests/support/WindowFinger.h"

namespace {

struct RosterPictureTest : featuretest::DrawingFeatureFixture {
    static constexpr sg::Color4B kPanel{0x28, 0x32, 0x50, 255};

    void SetUp() override {
        DrawingFeatureFixture::SetUp();
        useLibraries("tests/game/heroes/layouts");
        hangBelowBars();
    }
    std::shared_ptr<XRLieutenantsLayer> open() {
        auto roster = show<XRLieutenantsLayer>(Value::dictionary());
        if (!roster) return nullptr;
        replyFromSample("lieutenantsAssign.json");
        frames(90);
        return roster;
    }
};

// The tabs hang below the screen's top with their captions on their panels,
// and a click at the middle of COMBINE, through the host's input path,
// presses that tab, which asks for the combine tab.
TEST_F(RosterPictureTest, TheTabsStandBelowTheTopAndAnswerOnTheirCaptions) {
    auto roster = open();
    ASSERT_TRUE(roster);
    const gfx::Image image = picture();
    EXPECT_EQ(count(image, 0, 0, kWidth, kBarsBottom, {0, 0, 0, 255}), kWidth * kBarsBottom)
        << "drawn above the screen's top";
    auto root = std::dynamic_pointer_cast<XRLieutenantsInterface>(roster->mV());
    ASSERT_TRUE(root);
    // Each tab as shown: the assign tab's chosen face, the others' plain one.
    for (const auto& tab : {root->buy_btn_on(), root->combine_btn(), root->fusion_btn()}) {
        ASSERT_TRUE(tab && tab->isVisible());
        SCOPED_TRACE(tab->getName());
        const auto caption = xrtest::drawnBox(*context, tab->getChildByNameSequence("btn|txt"), &image);
        ASSERT_TRUE(caption) << "no caption drawn";
        EXPECT_TRUE(standsOn(image, *caption, kPanel));
    }
    delegate->calls.clear();
    const auto words = xrtest::drawnBoxOfButton(*context, root->combine_btn());
    ASSERT_TRUE(words);
    xrtest::WindowFinger finger;
    const auto tap = finger.tapWorld(xrtest::centreOf(*words));
    EXPECT_TRUE(tap.pressed == root->combine_btn()) << "the click at " << tap.x << "," << tap.y << " pressed "
                                                    << (tap.pressed ? tap.pressed->getName() : std::string("nothing"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"lieutenantsCombine"});
}

// Each chair of the ring shows its picture above its names, and no chair's
// picture lies over another chair's names.
TEST_F(RosterPictureTest, NoChairsPictureLiesOverAnotherChairsNames) {
    auto roster = open();
    ASSERT_TRUE(roster);
    auto assign = std::dynamic_pointer_cast<XRLieutenantAssign>(roster->scene());
    ASSERT_TRUE(assign);
    auto ring = assign->header()->hero_holder();
    ASSERT_TRUE(ring);
    const gfx::Image image = picture();
    struct Drawn {
        std::string name;
        std::optional<sg::Rect> picture, names;
    };
    auto unite = [](std::optional<sg::Rect> a, std::optional<sg::Rect> b) {
        return a && b ? std::optional<sg::Rect>(a->unionWith(*b)) : a ? a : b;
    };
    std::vector<Drawn> chairs;
    for (size_t i = 0; i < ring->itemArray().count(); ++i) {
        auto chair = ring->chairAt(i);
        ASSERT_TRUE(chair);
        Drawn d;
        d.name = text(chair->name_txt_holder()->getChildByName("txt")) + " " +
                 text(chair->subname_txt_holder()->getChildByName("txt"));
        for (const auto& part : {chair->empty_glow(), chair->filled_glow(), chair->icon_holder()})
            d.picture = unite(d.picture, xrtest::drawnBox(*context, part, &image));
        for (const auto& part : {chair->name_txt_holder(), chair->subname_txt_holder()})
            d.names = unite(d.names, xrtest::drawnBox(*context, part, &image));
        ASSERT_TRUE(d.picture && d.names) << d.name << ": not drawn";
        chairs.push_back(d);
    }
    ASSERT_EQ(chairs.size(), 5u);
    for (const auto& a : chairs) {
        EXPECT_GE(a.picture->minY(), a.names->maxY() - 1) << a.name << ": its picture is not above its names";
        for (const auto& b : chairs)
            if (&a != &b)
                EXPECT_FALSE(a.picture->intersects(*b.names)) << a.name << "'s picture over " << b.name;
    }
}

}  // namespace
