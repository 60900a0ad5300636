// The web alert over the game: built from its interface file through the
// data layer's seam, placed, faded in once its page has loaded, closed by a
// link that leaves the game or by a page that does not load.
#include <gtest/gtest.h>

#include <fstream>

#include "game/shell/XRWebAlertView.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"
#include "tools/fakeserver/TestHttpsServer.h"

namespace {

// Checks a web alert over the main window, a test HTTPS server and a run loop moved by hand. SetUp
// makes the client trust the server's certificate and installs the shell's view behind the data
// layer's loader; serve() routes a page and open() builds the alert and starts its load. Tests run
// the loop until idle for the loading and advance its clock for the fade, looking at the alert
// between these steps. TearDown resets the loader, services, trust and window, which would
// otherwise outlive a single test.
struct WebAlertTest : ::testing::Test {
    TestRunLoop loop;
    TemporaryPaths paths;
    xrtest::TestHttpsServer server;
    std::shared_ptr<views::Window> window = views::Window::main();

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
        const std::string anchor = paths.root() + "/anchor.pem";
        // The stream is a temporary, so the file is written and closed when this statement ends,
        // before the client is pointed at it.
        std::ofstream(anchor) << server.certificate().pem();
        net::HttpClient::setTrustedCAFile(anchor);
        app::SystemServices::reset();
        shell::XRWebAlertView::install();
    }
    void TearDown() override {
        ::XRWebAlertView::setLoader(nullptr);
        app::SystemServices::reset();
        net::HttpClient::setTrustedCAFile("");
        views::Window::resetMain();
    }
    void serve(const std::string& path, std::string body, int status = 200) {
        // The handler captures by copy because it runs when a request arrives, after serve() has
        // returned.
        server.route("GET", path, [=](const xrtest::RecordedRequest&) {
            return xrtest::TestResponse{status, body, "text/html", {}};
        });
    }
    // As the "webview_alert" reply opens it.
    std::shared_ptr<shell::XRWebAlertView> open(const std::string& path) {
        auto seam = ::XRWebAlertView::loadFirstViewOfInterfaceFile("XRWebAlert");
        auto alert = std::dynamic_pointer_cast<shell::XRWebAlertView>(seam);
        // A failed cast gives null and starts no load; the callers assert on the result before
        // they use it.
        if (alert) seam->startWithURL(server.url(path));
        return alert;
    }
    bool shown(const std::shared_ptr<shell::XRWebAlertView>& alert) const { return alert->superview() == window.get(); }
};

TEST_F(WebAlertTest, ThePageFadesInWhereTheReplyPlacedItAndItsScriptNeverRuns) {
    serve("/notice.html", "<h1>Notice</h1><p>Read this.</p><script>document.write('script ran')</script>");
    auto seam = ::XRWebAlertView::loadFirstViewOfInterfaceFile("XRWebAlert");
    auto alert = std::dynamic_pointer_cast<shell::XRWebAlertView>(seam);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->frame(), window->frame());
    // What the data layer reads and sets through its seam moves the view.
    EXPECT_EQ(seam->frame().height, window->frame().size.height);
    // The seam and the alert are one object seen through two types, so a frame set through one is
    // read back from the other, and the web view inside takes the height of 200 too.
    seam->setFrame({seam->frame().x, 40, seam->frame().width, 200});
    EXPECT_EQ(alert->frame(), views::Rect(0, 40, window->frame().size.width, 200));
    EXPECT_EQ(alert->webView->frame().size.height, 200);

    seam->startWithURL(server.url("/notice.html"));
    EXPECT_TRUE(shown(alert));
    EXPECT_EQ(alert->alpha(), 0);
    loop.runUntilIdle();
    std::vector<std::string> texts;
    for (const auto& p : alert->webView->page().paragraphs) texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Notice", "Read this."}));
    // Loading alone leaves the alert clear; only advancing the clock moves the fade. A quarter of
    // a second gives about 0.5, and 0.55 s in all is past the end, where alpha is exactly 1.
    EXPECT_EQ(alert->alpha(), 0);
    loop.advance(0.25);
    EXPECT_NEAR(alert->alpha(), 0.5, 0.05);
    EXPECT_TRUE(alert->isFading());
    loop.advance(0.3);
    EXPECT_EQ(alert->alpha(), 1);
    EXPECT_FALSE(alert->isFading());
    EXPECT_TRUE(shown(alert));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(WebAlertTest, ALinkOpensOutsideTheGameAndClosesTheAlert) {
    serve("/links.html", "<p><a href=\"https://forum.game.test/notes\">notes notes notes notes</a></p>");
    auto alert = open("/links.html");
    ASSERT_TRUE(alert);
    loop.runUntilIdle();
    loop.advance(0.6);
    // Through the window, as a finger would.
    const views::Point at{40, 20};
    ASSERT_EQ(alert->webView->linkAt(at), "https://forum.game.test/notes");
    window->pointer(app::PointerPhase::Down, 1, at, 0);
    window->pointer(app::PointerPhase::Up, 1, at, 0.1);
    loop.runUntilIdle();
    EXPECT_EQ(app::SystemServices::openedURLs(), std::vector<std::string>{"https://forum.game.test/notes"});
    EXPECT_FALSE(shown(alert));
    EXPECT_EQ(server.requestCount(), 1u);  // the alert itself never loads the link
}

TEST_F(WebAlertTest, APageThatDoesNotLoadClosesTheAlert) {
    serve("/missing", "<p>gone</p>", 404);
    // The text alone is one byte over the limit, so the body is too big whatever the tags add.
    serve("/huge", "<p>" + std::string(views::kMaxPageBytes + 1, 'x') + "</p>");
    serve("/dropped", "<p>" + std::string(100000, 'y') + "</p>");
    for (const std::string path : {"/missing", "/huge", "/dropped"}) {
        SCOPED_TRACE(path);
        // Set on each pass, so that only the last path loses its connection in the middle of the
        // body.
        server.setMode(path == "/dropped" ? xrtest::ServerMode::DropMidBody : xrtest::ServerMode::Normal);
        auto alert = open(path);
        ASSERT_TRUE(alert);
        EXPECT_TRUE(shown(alert));
        loop.runUntilIdle();
        EXPECT_FALSE(shown(alert));
        EXPECT_EQ(alert->alpha(), 0);
    }
    EXPECT_TRUE(window->subviews().empty());
}

}  // namespace
