#pragma once
// The web alert: a page of the game's server laid over the game window. It
// is the first view of the interface file "XRWebAlert" (the window's size,
// its web view filling it), starts transparent and fades in over 0.5 s once
// the page has loaded. A tap on a link never loads the link in the alert:
// an http, https or mailto link opens outside the game and closes the
// alert; any other link is refused and the alert stays. A load that fails
// (a network error, a status that is not 2xx, a reply that is no page or
// is over 2 MB) closes it. The page's scripts never run (WebView.h).
//
// install() makes the data layer's "webview_alert" reply build this view.

#include <memory>
#include <string>

#include "game/data/XRGameSeams.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/WebView.h"

namespace shell {

class XRWebAlertView : public views::View, public views::WebViewDelegate, public ::XRWebAlertView {
    XR_OBJECT(XRWebAlertView, views::View)
public:
    static constexpr double kFadeDuration = 0.5;

    ~XRWebAlertView() override;

    // The web view (owned, a subview).
    std::shared_ptr<views::WebView> webView;

    // Installs the loader of the data layer's web alert seam.
    static void install();
    // The "webview_alert" entry for a --show of the alert: the parameters
    // with their "url" taken relative to the graphics address.
    static Value sampleAlert(const Value& params);

    using views::View::frame;
    void setFrame(views::Rect frame) override;
    void setFrame(Frame frame) override;

    void awakeFromNib() override;
    void startWithURL(const std::string& url) override;
    void close();
    bool isFading() const { return fadeTimer_ != 0; }

    bool webViewShouldStartLoadWithRequest(views::WebView&, const std::string& url,
                                           views::WebNavigationType type) override;
    void webViewDidFinishLoad(views::WebView&) override;
    void webViewDidFailLoadWithError(views::WebView&, const Error& error) override;

private:
    void stopFade();
    TimerId fadeTimer_ = 0;
};

}  // namespace shell
