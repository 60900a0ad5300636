#pragma once
// A web view for pages of the game's own server: it loads a URL over the
// HTTP client (ordinary trust), reads a 2xx text/html or text/plain reply of
// at most kMaxPageBytes with the page reader (WebPage.h) and draws its
// paragraphs with the text layer, on white, in a view that scrolls with a
// drag. Nothing of the page runs: its scripts, styles, forms and images are
// neither run nor shown. A tap on a link never navigates by itself: the
// delegate is asked with kNavigationLinkClicked and the view loads the link
// only when it agrees. Main thread only.
//
//     auto web = make<views::WebView>();
//     web->setDelegate(owner);            // a WebViewDelegate, not owned
//     web->loadURL("https://game.test/notice.html");

#include "platform/foundation/Error.h"
#include "platform/views/View.h"
#include "platform/views/WebPage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace views {

class WebView;

inline constexpr size_t kMaxPageBytes = 2u << 20;
inline constexpr const char* kWebViewErrorDomain = "WebView";
enum WebViewErrorCode {
    kWebViewErrorStatus = 1,       // a reply whose status is not 2xx (the status is the reason)
    kWebViewErrorContentType = 2,  // neither text/html nor text/plain
};

enum WebNavigationType {
    kNavigationLinkClicked = 0,
    kNavigationFormSubmitted = 1,
    kNavigationBackForward = 2,
    kNavigationReload = 3,
    kNavigationFormResubmitted = 4,
    kNavigationOther = 5,
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Whether the view may load the URL (true when there is no delegate).
    virtual bool webViewShouldStartLoadWithRequest(WebView&, const std::string& /*url*/, WebNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // Network failures come in the URL-loading domain (net::kErrorDomain);
    // a bad status or kind of reply in kWebViewErrorDomain.
    virtual void webViewDidFailLoadWithError(WebView&, const Error&) {}
};

class WebView : public View {
    XR_OBJECT(views::WebView, View)
public:
    WebView();
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Asks the delegate (kNavigationOther), then loads; a load still running
    // is dropped.
    void loadURL(const std::string& url);
    // Shows a document at once, as if loaded from `baseUrl` (its links
    // resolve against it); the delegate hears that it finished.
    void loadHTMLString(std::string_view html, const std::string& baseUrl);
    // Drops the running load: neither its end nor its failure is reported.
    void stopLoading();
    bool isLoading() const { return request_ != 0; }
    // The page's URL (the one asked for while it loads).
    const std::string& url() const { return url_; }

    const WebPage& page() const { return page_; }
    // The laid-out height of the page and how far it is scrolled (points).
    float contentHeight() const { return contentHeight_; }
    float scrollOffset() const { return scroll_; }
    void setScrollOffset(float y);
    // The URL of the link under a point of the view, or empty.
    std::string linkAt(Point point) const;

    bool drawsContent() const override { return true; }
    void touchBegan(Point point, double timestamp) override;
    void touchMoved(Point point, double timestamp) override;
    void touchEnded(Point point, double timestamp) override;
    void touchCancelled() override;

protected:
    void draw(cairo_t* cr, Size size) override;
    void frameSizeChanged() override { layout(); }

private:
    struct Placed {
        float y = 0, height = 0;
        std::vector<Rect> linkRects;  // with the index of their link in linkOf
        std::vector<size_t> linkOf;
    };
    void start(const std::string& url);
    void received(const std::string& url, bool ok, int status, const std::string& contentType, std::string body,
                  const Error& error);
    void show(WebPage page);
    void layout();
    void failed(const Error& error);
    void tapped(Point point);

    std::weak_ptr<WebViewDelegate> delegate_;
    std::string url_;
    uint64_t request_ = 0;
    WebPage page_;
    std::vector<Placed> placed_;
    float contentHeight_ = 0, scroll_ = 0;
    // Touch tracking: where it began, the offset then, whether it drags.
    Point touchStart_;
    float touchScroll_ = 0;
    bool tracking_ = false, dragging_ = false;
};

}  // namespace views
