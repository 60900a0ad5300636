/*
 * Exercises alerts from creation to answer. Shown alerts wait in the shared AlertCenter, which
 * answers the front one, in the order they were shown, and keeps a history; an AlertOverlay set as
 * its presenter lays out the front alert, draws it and turns clicks and keys into answers. The
 * center outlives each test, so the fixture empties it on both sides, and tests with a local
 * overlay take it off as presenter before it is destroyed. compose() comes before the panel or the
 * buttons are read, since it produces both. Drawing is checked once against recorded GL calls and
 * once on a real context.
 */
#include "platform/app/Alert.h"
#include "platform/app/AlertOverlay.h"
#include "platform/graphics/GLRecorder.h"

#include <gtest/gtest.h>

namespace {

using app::AlertCenter;
using app::AlertView;

// Stores the title and index by value, so the record stays readable after the alert is gone.
struct Recorder : app::AlertViewDelegate {
    std::vector<std::pair<std::string, int>> clicks;
    std::function<void()> onClick;
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override {
        clicks.emplace_back(alert.title(), index);
        // The click is recorded before the callback runs, so an alert shown from the callback
        // finds it in the list. The check is needed because calling an empty std::function throws.
        if (onClick) onClick();
    }
};

// Clearing before as well as after keeps alerts left by other tests in the same process out of the
// queue and the history.
class Alerts : public ::testing::Test {
protected:
    void SetUp() override { AlertCenter::shared().clear(); }
    void TearDown() override { AlertCenter::shared().clear(); }
};

TEST_F(Alerts, ShownRecordedAndAnsweredInOrder) {
    auto delegate = std::make_shared<Recorder>();
    auto first = AlertView::create("Sorry", "No connection", delegate, "OK");
    auto second = AlertView::create("Update", "A new version", delegate, "Later", {"Update", "Never"});
    // The cancel title takes index 0 and the others follow: Later 0, Update 1, Never 2. Index 3 is
    // past the end and gives an empty title.
    EXPECT_EQ(second->cancelButtonIndex(), 0);
    EXPECT_EQ(second->numberOfButtons(), 3);
    EXPECT_EQ(second->buttonTitleAtIndex(2), "Never");
    EXPECT_EQ(second->buttonTitleAtIndex(3), "");
    int handled = -1;
    second->setHandler([&](int i) { handled = i; });

    first->show();
    second->show();
    first->show(); // already up: nothing
    EXPECT_TRUE(first->isVisible());
    ASSERT_EQ(AlertCenter::shared().visibleAlerts().size(), 2u);
    // One line for each alert put up, cancel title first. The repeated show() of the first alert
    // adds none.
    EXPECT_EQ(AlertCenter::shared().history(),
              (std::vector<std::string>{"Sorry | No connection | OK", "Update | A new version | Later, Update, Never"}));

    EXPECT_FALSE(AlertCenter::shared().answer(1)); // "Sorry" has one button
    EXPECT_TRUE(AlertCenter::shared().answer(0));
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(AlertCenter::shared().frontAlert(), second);
    // With "Sorry" gone, the same call now reaches "Update", where index 2 is "Never". Both the
    // handler and the delegate hear of it.
    EXPECT_TRUE(AlertCenter::shared().answer(2));
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(delegate->clicks, (std::vector<std::pair<std::string, int>>{{"Sorry", 0}, {"Update", 2}}));
    EXPECT_FALSE(AlertCenter::shared().answer(0)); // none left
    EXPECT_FALSE(first->dismissWithClickedButtonIndex(0));
}

TEST_F(Alerts, DelegatesThatWentOrShowMoreAreSafe) {
    auto delegate = std::make_shared<Recorder>();
    auto alert = AlertView::create("", "gone", delegate, "", {"Yes"});
    // An empty cancel title makes no button, so there is no cancel index and "Yes" moves up to
    // index 0, the one answered below.
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    alert->show();
    delegate.reset();
    EXPECT_TRUE(AlertCenter::shared().answer(0)); // nobody to tell, no crash

    // An answer that shows the next alert: the alert answered is no longer held elsewhere.
    auto chain = std::make_shared<Recorder>();
    // The lambda is stored inside the recorder it uses, so it captures the pointer by reference; a
    // copy would make the recorder own itself and never be freed.
    chain->onClick = [&] { AlertView::create("next", "", chain, "OK")->show(); };
    AlertView::create("first", "", chain, "OK")->show();
    // One answer takes one alert: "next", shown while "first" is being answered, must still be up
    // afterwards and not be swept away with it.
    EXPECT_TRUE(AlertCenter::shared().answer(0));
    ASSERT_NE(AlertCenter::shared().frontAlert(), nullptr);
    EXPECT_EQ(AlertCenter::shared().frontAlert()->title(), "next");
}

TEST_F(Alerts, OverlayLaysOutClicksAndDraws) {
    app::AlertOverlay overlay;
    AlertCenter::shared().setPresenter(&overlay);
    auto delegate = std::make_shared<Recorder>();
    AlertView::create("Title", "A message long enough to wrap over more than one line of the panel.", delegate, "Cancel",
                      {"OK"})
        ->show();
    overlay.compose(320, 480, 2);
    ASSERT_FALSE(overlay.panel().empty());
    // Two units meet here. The panel image is measured in pixels, while the button rectangles
    // below stay in points and are checked against 320 by 480 even at scale 2.
    EXPECT_EQ(overlay.panel().width, 560); // 280 points at scale 2
    ASSERT_EQ(overlay.buttons().size(), 2u);
    for (const auto& b : overlay.buttons()) {
        EXPECT_GE(b.x, 0);
        EXPECT_LE(b.x + b.width, 320);
        EXPECT_LE(b.y + b.height, 480);
    }

    // A click beside the buttons is swallowed; one on "OK" answers it.
    EXPECT_TRUE(overlay.click(2, 2));
    EXPECT_TRUE(delegate->clicks.empty());
    // A copy, not a reference, so the rectangle stays usable for the click further down whatever
    // draw() does to the overlay's list.
    const auto ok = overlay.buttons()[1];
    EXPECT_EQ(ok.index, 1);

    gfx::GLRecorder rec;
    {
        // GL calls go to the recorder only within this block, so releaseGL() has to be called
        // inside it for the texture count to drop to zero.
        gfx::ScopedGL use(rec);
        overlay.draw(320, 480, 2);
        ASSERT_EQ(rec.drawCount(), 2u); // dimmed screen, then the panel
        for (const auto& d : rec.draws()) {
            EXPECT_TRUE(d.blend);
            // The blend for premultiplied colours: source + destination × (1 - source alpha).
            EXPECT_EQ(d.blendSrcRGB, GLenum(GL_ONE));
            EXPECT_EQ(d.blendDstRGB, GLenum(GL_ONE_MINUS_SRC_ALPHA));
            EXPECT_FALSE(d.scissorTest);
        }
        EXPECT_EQ(rec.texture(rec.draws()[1].texture)->width, 560);
        overlay.releaseGL();
        EXPECT_EQ(rec.liveTextures(), 0u);
    }

    EXPECT_TRUE(overlay.click(ok.x + ok.width / 2, ok.y + ok.height / 2));
    EXPECT_EQ(delegate->clicks, (std::vector<std::pair<std::string, int>>{{"Title", 1}}));
    EXPECT_FALSE(overlay.active());
    EXPECT_FALSE(overlay.click(2, 2)); // no alert: the click goes to the game

    AlertView::create("Keys", "", delegate, "Cancel", {"A", "B"})->show();
    overlay.compose(320, 480, 1);
    // Place in the list and button index differ here, so a click has to be matched through the
    // index field and not through the position.
    EXPECT_EQ(overlay.buttons().back().index, 0); // cancel last in a column
    // key(false) cancels with index 0 and key(true) picks the last button, "B" at index 2. The
    // list of clicks therefore ends with 0, then 2.
    EXPECT_TRUE(overlay.key(false));
    AlertView::create("Keys", "", delegate, "Cancel", {"A", "B"})->show();
    EXPECT_TRUE(overlay.key(true));
    EXPECT_EQ(delegate->clicks.back(), (std::pair<std::string, int>{"Keys", 2}));
    EXPECT_EQ(delegate->clicks[delegate->clicks.size() - 2], (std::pair<std::string, int>{"Keys", 0}));
    AlertCenter::shared().setPresenter(nullptr);
}

// The panel shows the title and the message, each when there is one, the title on top.
TEST_F(Alerts, ThePanelShowsTheTitleAboveTheMessage) {
    app::AlertOverlay overlay;
    AlertCenter::shared().setPresenter(&overlay);
    // Rows of the panel holding dark text (the buttons' text is blue).
    auto textRows = [&](const char* title, const char* message) {
        // An empty delegate is enough, as these alerts are only looked at and then cleared.
        AlertView::create(title, message, {}, "OK")->show();
        overlay.compose(320, 480, 1);
        const gfx::Image& panel = overlay.panel();
        std::vector<int> rows;
        for (int y = 0; y < panel.height; ++y)
            for (int x = 0; x < panel.width; ++x) {
                const uint8_t* p = panel.at(x, y);
                // The alpha test leaves out fully transparent pixels, whose colour may be black.
                // All three channels must be dark, so blue text with a bright blue channel is not
                // counted, and the break lists each row once.
                if (p[3] > 0 && p[0] < 128 && p[1] < 128 && p[2] < 128) {
                    rows.push_back(y);
                    break;
                }
            }
        // Without this the alert would stay at the front of the queue, and the next call would
        // compose it again in place of its own.
        AlertCenter::shared().clear();
        return rows;
    };
    const auto title = textRows("Sorry!", ""), message = textRows("", "No connection"), both = textRows("Sorry!", "No connection");
    ASSERT_FALSE(title.empty()) << "the title is drawn";
    ASSERT_FALSE(message.empty()) << "the message is drawn";
    ASSERT_FALSE(both.empty());
    // Both texts together cover more rows than either alone. The first dark row stays where the
    // title alone had it, and the last one moves down.
    EXPECT_GT(both.size(), title.size());
    EXPECT_GT(both.size(), message.size());
    EXPECT_EQ(both.front(), title.front()) << "the title heads the panel";
    EXPECT_GT(both.back(), title.back()) << "the message comes under it";
    AlertCenter::shared().setPresenter(nullptr);
}

} // namespace

#include "platform/graphics/GLContext.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scene.h"

namespace AlertTest {

namespace {

// The alert dims the frame under it and leaves the engine able to draw the next one.
TEST_F(Alerts, OverlayDrawsOverTheSceneOnARealContext) {
    auto ctx = gfx::GLContext::createHeadless(320, 480);
    ASSERT_TRUE(ctx);
    // Gives the director a size without a window; it matches the headless context so that one
    // point is one pixel.
    struct View : sg::View {
        sg::Size sizeInPixels() const override { return {320, 480}; }
    };
    auto& director = sg::Director::shared();
    director.setView(std::make_shared<View>());
    auto scene = sg::Scene::create();
    scene->addChild(sg::LayerColor::create({200, 100, 0, 255}));
    director.runWithScene(scene);

    app::AlertOverlay overlay;
    AlertCenter::shared().setPresenter(&overlay);
    AlertView::create("Title", "Message", {}, "OK")->show();
    // Reads the whole frame back at each call, so it shows what has been drawn up to that moment.
    auto pixel = [&](int x, int y) {
        gfx::Image img = ctx->readPixels();
        const uint8_t* p = img.at(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    director.drawScene(0);
    // A panel 280 wide in the middle of 320 starts at x = 20, so (5, 5) shows the scene and the
    // dimming but not the panel.
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{200, 100, 0}));
    overlay.draw(320, 480, 1);
    auto dimmed = pixel(5, 5);
    // Dimming leaves 60 percent of the scene: 200 × 0.6 = 120 and 100 × 0.6 = 60. The tolerance of
    // 2 covers rounding.
    EXPECT_NEAR(dimmed[0], 120, 2);
    EXPECT_NEAR(dimmed[1], 60, 2);
    EXPECT_GT(pixel(160, 240)[0], 200); // the light panel in the middle
    director.drawScene(0);
    EXPECT_EQ(pixel(5, 5), (std::array<int, 3>{200, 100, 0}));
    // The overlay's textures belong to this context, so they are released while it still exists.
    overlay.releaseGL();
    AlertCenter::shared().setPresenter(nullptr);
    director.end();
}

} // namespace

}  // namespace AlertTest
