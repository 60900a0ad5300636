// The web view: its page reader (what of a page shows, what never runs,
// where links lead), and pages loaded from a local HTTPS server: drawn,
// scrolled by a drag, links that ask the delegate, and the replies it
// refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Text.h"
#include "platform/net/HttpClient.h"
#include "platform/views/WebView.h"
#include "platform/views/Window.h"
#include "tests/support/SourceTree.h"
#include "tools/fakeserver/TestHttpsServer.h"

namespace WebViewTest {

namespace {

using views::WebLink;

TEST(WebPageReader, ShowsTextAndLinksAndLeavesEverythingElseOut) {
    // The line breaks and double spaces in the source are part of the test: outside pre a run of
    // them becomes one space. The address at the end is the base for the relative links.
    const views::WebPage page = views::readHtmlPage(R"page(<!DOCTYPE html>
<html><head><title> Server
 notice </title><style>p { color: red }</style><script>document.write("script ran")</script></head>
<body><h1>Maintenance</h1>
<p>The  game
   will be <b>offline</b> at 10:00.<br>Read <a href="today.html?day=1"> today's news </a>.</p>
<ul><li>First</li><li><a href="mailto:help@game.test">Write to us</a></li></ul>
<pre>  kept   as
 it is</pre>
<form action="/buy"><input value="field"><button>Buy</button>form text</form>
<img src="a.png" alt="picture"><noscript>without scripts</noscript>
<a href="javascript:alert(1)">not a link</a> <a href=" file:///etc/passwd ">nor this</a>
<table><tr><td>cell</td><td><a href="//other.test/x">other</a></td></tr></table>
</body></html>)page",
                                                    "https://game.test/news/index.html");
    EXPECT_EQ(page.title, "Server notice");
    struct Expected {
        std::string text;
        int heading;
        bool pre;
        std::vector<WebLink> links;
    };
    // A link is a start, a length and a target, counted in UTF-8 bytes. In the second entry 34
    // bytes, a line break and "Read " come first, so the link starts at 40; a bullet takes three
    // bytes and its space one, so the mail link starts at 4. The spaces inside the news link's
    // element stay out of its range.
    const std::vector<Expected> expected = {
        {"Maintenance", 1, false, {}},
        {"The game will be offline at 10:00.\nRead today's news .", 0, false,
         {{40, 12, "https://game.test/news/today.html?day=1"}}},
        {"\u2022 First", 0, false, {}},
        {"\u2022 Write to us", 0, false, {{4, 11, "mailto:help@game.test"}}},
        {"  kept   as\n it is", 0, true, {}},
        {"without scripts not a link nor this", 0, false, {}},
        {"cell other", 0, false, {{5, 5, "https://other.test/x"}}},
    };
    // Stops the test here when the count is wrong, since the loop indexes both lists.
    ASSERT_EQ(page.paragraphs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.paragraphs[i].text, expected[i].text);
        EXPECT_EQ(page.paragraphs[i].heading, expected[i].heading);
        EXPECT_EQ(page.paragraphs[i].preformatted, expected[i].pre);
        // Links of the javascript and file schemes keep their words but appear in no list of
        // links.
        EXPECT_EQ(page.paragraphs[i].links, expected[i].links);
    }
}

TEST(WebPageReader, ReadsBrokenMarkupCharsetsAndPlainText) {
    // Unclosed elements, a stray end tag and bytes of another charset.
    const views::WebPage broken =
        views::readHtmlPage("<p>caf\xe9 &amp; <i>more</p></b><p>last", "https://game.test/", "ISO-8859-1");
    // The stray end tag adds no paragraph, and the second opening p starts a new one although
    // nothing closes it.
    ASSERT_EQ(broken.paragraphs.size(), 2u);
    EXPECT_EQ(broken.paragraphs[0].text, "caf\u00e9 & more");
    EXPECT_EQ(broken.paragraphs[1].text, "last");
    // Without a charset a page reads as UTF-8.
    EXPECT_EQ(views::readHtmlPage("<p>\u00e9t\u00e9</p>", "https://game.test/").paragraphs.at(0).text, "\u00e9t\u00e9");
    // Bytes that are not UTF-8 on a page that says it is read as U+FFFD.
    EXPECT_EQ(views::readHtmlPage("<p>a\xff<a href=x>b</a></p>", "https://game.test/").paragraphs.at(0).links,
              (std::vector<WebLink>{{4, 1, "https://game.test/x"}}));
    // The replacement character is three bytes in UTF-8, which is why the link just above starts
    // at 4: one byte for a and three for it.
    EXPECT_EQ(views::readHtmlPage("<p>a\xff</p>", "https://game.test/").paragraphs.at(0).text, "a\ufffd");
    // An empty page has no paragraphs, rather than a single blank one.
    EXPECT_TRUE(views::readHtmlPage("", "https://game.test/").paragraphs.empty());

    // In plain text every line is a paragraph and nothing is markup. The carriage return goes with
    // its line break, while double spaces, the tab and the blank line are kept.
    const views::WebPage plain = views::readPlainTextPage("one  <b>\r\n\xff two\n\n\tthree");
    std::vector<std::string> lines;
    for (const auto& p : plain.paragraphs) lines.push_back(p.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"one  <b>", "\ufffd two", "", "\tthree"}));
}

TEST(WebPageReader, ResolvesReferencesAgainstThePage) {
    // A base with a port, folders, a query and a fragment, so each reference shows which of these
    // it keeps and which it replaces.
    const std::string base = "https://game.test:8443/a/b/c.html?q#f";
    // Climbing above the root stops there: from /a/b/ the third step of ../../../up has nowhere to
    // go. An empty reference gives the page without its fragment, a space becomes %20, and the
    // scheme is lowered while the host keeps its letters.
    const std::pair<std::string, std::string> cases[] = {
        {"d.html", "https://game.test:8443/a/b/d.html"},
        {"./d/../e", "https://game.test:8443/a/b/e"},
        {"../../../up", "https://game.test:8443/up"},
        {"/root?x=1", "https://game.test:8443/root?x=1"},
        {"?other", "https://game.test:8443/a/b/c.html?other"},
        {"#part", "https://game.test:8443/a/b/c.html?q#part"},
        {"", "https://game.test:8443/a/b/c.html?q"},
        {"//cdn.test/x", "https://cdn.test/x"},
        {"HTTP://Else.test/p/./q", "http://Else.test/p/q"},
        {"my page.html", "https://game.test:8443/a/b/my%20page.html"},
        {"mailto:a@b.test", "mailto:a@b.test"},
    };
    for (const auto& [reference, resolved] : cases) EXPECT_EQ(views::resolveUrl(base, reference), resolved) << reference;
    // Without an absolute base there is no answer, and the result is empty rather than half
    // resolved.
    EXPECT_EQ(views::resolveUrl("not absolute", "x.html"), "");
}

// ---- loading ----------------------------------------------------------------------------------

struct Recorder : views::WebViewDelegate {
    std::vector<std::string> events;
    // Decides about clicked links only; a load the test asks for itself is always let through.
    bool allowLinks = true;
    std::optional<Error> failure;
    bool webViewShouldStartLoadWithRequest(views::WebView&, const std::string& url,
                                           views::WebNavigationType type) override {
        // Noted before the answer, so a refused link still leaves its trace.
        events.push_back((type == views::kNavigationLinkClicked ? "link " : "load ") + url);
        return type != views::kNavigationLinkClicked || allowLinks;
    }
    void webViewDidStartLoad(views::WebView&) override { events.push_back("started"); }
    // The address is asked of the view, which checks that it already names the new page when the
    // delegate hears of the finish.
    void webViewDidFinishLoad(views::WebView& view) override { events.push_back("finished " + view.url()); }
    void webViewDidFailLoadWithError(views::WebView&, const Error& error) override {
        events.push_back("failed");
        failure = error;
    }
};

// Members are destroyed in reverse order: the view goes before the server, and the paths and the
// loop go last.
struct WebViews : ::testing::Test {
    TestRunLoop loop;
    TemporaryPaths paths;
    xrtest::TestHttpsServer server;
    std::shared_ptr<views::Window> window = views::Window::main();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<views::WebView> web = make<views::WebView>();

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gfx::loadFonts(xrtest::sourceTree().string() + "/bundle/fonts", &error)) << error;
        const std::string anchor = paths.root() + "/anchor.pem";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the client is told of it.
        std::ofstream(anchor) << server.certificate().pem();
        // The local server's own certificate is made a trusted root, as no public authority
        // vouches for it. The setting is static and outlasts the fixture, so TearDown has to undo
        // it.
        net::HttpClient::setTrustedCAFile(anchor);
        web->setFrame({0, 0, 200, 150});
        web->setDelegate(recorder);
        window->addSubview(web);
    }
    void TearDown() override {
        net::HttpClient::setTrustedCAFile("");
        views::Window::resetMain();
    }
    void serve(const std::string& path, std::string body, std::string type = "text/html", int status = 200) {
        // The handler runs after serve() has returned, so it takes copies of the body, type and
        // status.
        server.route("GET", path, [=](const xrtest::RecordedRequest&) {
            return xrtest::TestResponse{status, body, type, {}};
        });
    }
    // Runs the loop until the load has settled, so callers can look at the events straight away.
    void load(const std::string& path) {
        web->loadURL(server.url(path));
        loop.runUntilIdle();
    }
    // Pixels darker than the white page in a band of the view's bitmap.
    int inkIn(float top, float bottom) {
        // At scale 1 a point is a pixel, so the band can be given in the view's coordinates.
        const gfx::Image& image = web->contents(1);
        int ink = 0;
        // The lower edge is not included, and a band that reaches past the bitmap is cut at its
        // end.
        for (int y = static_cast<int>(top); y < static_cast<int>(bottom) && y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) ink += image.at(x, y)[0] < 128;
        return ink;
    }
    // Touches the view directly, without the window's routing, and then lets any load the tap
    // started run to its end.
    void tap(views::Point at) {
        web->touchBegan(at, 0);
        web->touchEnded(at, 0.1);
        loop.runUntilIdle();
    }
};

TEST_F(WebViews, ALoadedPageIsDrawnAndItsLinksAskTheDelegate) {
    serve("/notice.html", "<h1>Notice</h1><p>Go <a href=\"next.html\">onwards</a></p><script>x()</script>");
    serve("/next.html", "plain words", "text/plain; charset=utf-8");
    load("/notice.html");
    // The delegate is asked first and only then told of the start.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"load " + server.url("/notice.html"), "started",
                                        "finished " + server.url("/notice.html")}));
    // The two types the view can show; a reply of another type is refused, as the picture further
    // down.
    EXPECT_EQ(server.requests().at(0).header("Accept"), "text/html, text/plain");
    ASSERT_EQ(web->page().paragraphs.size(), 2u);
    EXPECT_GT(inkIn(0, 45), 100);     // the heading
    EXPECT_EQ(inkIn(100, 150), 0);    // nothing below the text

    // The link's words are where the tap must land; beside them nothing happens.
    EXPECT_EQ(web->linkAt({14, 50}), "");
    // Searches in steps of two points for the first spot on the link, so the test needs no
    // knowledge of the font's measures. Both loops check the last point tried and stop once it
    // hits.
    views::Point onLink{};
    for (float x = 0; x < 200 && web->linkAt(onLink).empty(); x += 2)
        for (float y = 30; y < 80 && web->linkAt(onLink).empty(); y += 2) onLink = {x, y};
    ASSERT_EQ(web->linkAt(onLink), server.url("/next.html"));

    recorder->events.clear();
    recorder->allowLinks = false;
    tap(onLink);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"link " + server.url("/next.html")});
    // A refusal means no request at all: the server has still seen only the first page's.
    EXPECT_EQ(server.requestCount(), 1u);

    recorder->events.clear();
    recorder->allowLinks = true;
    // The same spot still works, because the refused click left the page as it was.
    tap(onLink);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"link " + server.url("/next.html"), "started",
                                                          "finished " + server.url("/next.html")}));
    // The new page takes the old one's place, and its type sends it through the plain text reader.
    ASSERT_EQ(web->page().paragraphs.size(), 1u);
    EXPECT_EQ(web->page().paragraphs[0].text, "plain words");
}

TEST_F(WebViews, ADragScrollsTheLongPageAndFollowsNoLink) {
    std::string body = "<p><a href=\"/top\">top link</a></p>";
    for (int i = 0; i < 40; ++i) body += "<p>paragraph " + std::to_string(i) + "</p>";
    serve("/long.html", body);
    load("/long.html");
    EXPECT_GT(web->contentHeight(), 600);
    views::Point onLink{20, 20};
    ASSERT_FALSE(web->linkAt(onLink).empty());

    web->touchBegan(onLink, 0);
    web->touchMoved({20, 15}, 0.05);   // within the slop: still a tap
    // Five points of movement do not scroll yet.
    EXPECT_EQ(web->scrollOffset(), 0);
    web->touchMoved({20, -80}, 0.1);
    web->touchEnded({20, -80}, 0.2);
    loop.runUntilIdle();
    // The distance counts from where the finger came down, 20 to -80, so the five points within
    // the slop are not lost.
    EXPECT_EQ(web->scrollOffset(), 100);
    // A followed link would have added a question to the delegate after this one.
    EXPECT_EQ(recorder->events.back(), "finished " + server.url("/long.html"));
    EXPECT_EQ(web->linkAt(onLink), "");  // the link has scrolled away

    web->setScrollOffset(1e6);  // no further than the page's end
    // The last screenful: the content's height less the view's 150.
    EXPECT_EQ(web->scrollOffset(), web->contentHeight() - 150);
    // The bitmap is drawn at the new offset, so the page's end shows text.
    EXPECT_GT(inkIn(0, 150), 100);
}

TEST_F(WebViews, RepliesThatAreNoPageFailTheLoad) {
    serve("/missing", "<p>gone</p>", "text/html", 404);
    serve("/picture", "\x89PNG", "image/png");
    // One letter over the limit, and the tags add a few bytes more.
    serve("/huge", "<p>" + std::string(views::kMaxPageBytes + 1, 'x') + "</p>");
    serve("/dropped", "<p>" + std::string(100000, 'y') + "</p>");
    struct Case {
        std::string path;
        std::string domain;
        int code;
    };
    // The status and the type are judged by the view, in its own error domain. A reply that is too
    // large or cut off is the client's failure, passed on with the client's domain.
    const Case cases[] = {
        {"/missing", views::kWebViewErrorDomain, views::kWebViewErrorStatus},
        {"/picture", views::kWebViewErrorDomain, views::kWebViewErrorContentType},
        {"/huge", net::kErrorDomain, static_cast<int>(net::ErrorCode::ResponseTooLarge)},
        {"/dropped", net::kErrorDomain, 0},  // any failure of the connection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set on every pass, so that only the dropped path has its connection cut.
        server.setMode(c.path == "/dropped" ? xrtest::ServerMode::DropMidBody : xrtest::ServerMode::Normal);
        // Cleared so that the failure of the path before cannot pass for this one's.
        recorder->events.clear();
        recorder->failure.reset();
        load(c.path);
        EXPECT_EQ(recorder->events.back(), "failed");
        ASSERT_TRUE(recorder->failure);
        EXPECT_EQ(recorder->failure->domain(), c.domain);
        // A zero in the table means that the code is not compared.
        if (c.code) EXPECT_EQ(recorder->failure->code(), c.code);
        EXPECT_FALSE(web->isLoading());
        // After a failure nothing of the refused reply is shown, not even the readable text of the
        // 404 page.
        EXPECT_TRUE(web->page().paragraphs.empty());
    }
}

TEST_F(WebViews, AStoppedLoadReportsNothing) {
    serve("/slow", "<p>late</p>");
    server.setMode(xrtest::ServerMode::Stall);
    web->loadURL(server.url("/slow"));
    // Waits until the server holds the request, so that the stop meets a load under way and not
    // one that never left.
    ASSERT_TRUE(server.waitForRequests(1));
    web->stopLoading();
    // Lets the held reply go only after the stop, then runs the loop, which gives a late answer
    // every chance to show up.
    server.releaseStalled();
    loop.runUntilIdle();
    // Neither finished nor failed: whoever stops a load gets no closing event for it.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"load " + server.url("/slow"), "started"}));
    EXPECT_TRUE(web->page().paragraphs.empty());
}

}  // namespace

}  // namespace WebViewTest
