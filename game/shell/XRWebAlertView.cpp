/*
 * Builds the web alert in code, registers that builder under the interface file's name and takes
 * the view from load to fade to removal. The loader set by install() asks the registry for the
 * file and uses its first view. awakeFromNib must have set the delegate before startWithURL begins
 * the load, since the delegate callbacks are what fade the transparent view in or close it. The
 * fade, close() and the destructor share one timer id through stopFade().
 */
#include "game/shell/XRWebAlertView.h"

#include "game/data/XRDefines.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/views/Interface.h"
#include "platform/views/Window.h"

#include <algorithm>

namespace shell {

namespace {

constexpr const char* kInterfaceFile = "XRWebAlert";

std::vector<views::ViewPtr> buildAlert(const ObjectPtr&) {
    auto alert = make<XRWebAlertView>();
    const views::Rect screen = views::Window::main()->frame();
    alert->setFrame(views::Rect(0, 0, screen.size.width, screen.size.height));
    auto web = make<views::WebView>();
    web->setFrame(views::Rect(0, 0, screen.size.width, screen.size.height));
    web->setAutoresizingMask(views::View::kFlexibleWidth | views::View::kFlexibleHeight);
    alert->addSubview(web);
    alert->webView = web;
    return {alert};
}

// The flag exists for its initializer, which registers the builder during static initialization,
// before install()'s loader can ask for the file.
[[maybe_unused]] const bool registered = views::registerInterface(kInterfaceFile, buildAlert);

// Links that may leave the game: pages and mail, nothing that runs a
// program or reads the device's files.
bool opensOutside(const std::string& url) {
    const std::string scheme = Url::parse(url).scheme();
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

XRWebAlertView::~XRWebAlertView() { stopFade(); }

void XRWebAlertView::install() {
    ::XRWebAlertView::setLoader([](const std::string& file) -> std::shared_ptr<::XRWebAlertView> {
        const auto views = views::loadInterface(file, nullptr);
        // The cast gives null when the first view is of another class, so the caller gets no alert
        // rather than a wrong one.
        return views.empty() ? nullptr : std::dynamic_pointer_cast<XRWebAlertView>(views.front());
    });
}

Value XRWebAlertView::sampleAlert(const Value& params) {
    Value alert = params.isDictionary() ? params.copy() : Value::dictionary();
    const std::string base = XRDefines::akamaiServerUrlShort().value_or(XRDefines::defaultGraphicsUrl());
    alert.setObjectForKey(Value("url"), Value(views::resolveUrl(base, params.stringForKey("url"))));
    return alert;
}

void XRWebAlertView::setFrame(views::Rect frame) {
    // The data layer's base class keeps its own copy of the frame, so both are set here; the other
    // overload ends up here too.
    views::View::setFrame(frame);
    ::XRWebAlertView::frame_ = {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
}

void XRWebAlertView::setFrame(Frame frame) {
    setFrame(views::Rect(static_cast<float>(frame.x), static_cast<float>(frame.y), static_cast<float>(frame.width),
                         static_cast<float>(frame.height)));
}

void XRWebAlertView::awakeFromNib() {
    if (webView) webView->setDelegate(weakSelfAs<views::WebViewDelegate>());
}

void XRWebAlertView::startWithURL(const std::string& url) {
    url_ = url;
    setAlpha(0);
    views::Window::main()->addSubview(sharedSelfAs<views::View>());
    if (webView) webView->loadURL(url);
}

void XRWebAlertView::webViewDidFinishLoad(views::WebView&) {
    stopFade();
    const double start = RunLoop::main().time();
    // The fade starts from the present alpha, so a page that finishes loading again does not make
    // a visible alert blink.
    const float from = alpha();
    std::weak_ptr<XRWebAlertView> weak = sharedSelfAs<XRWebAlertView>();
    fadeTimer_ = RunLoop::main().every(1.0 / 60, [weak, start, from] {
        auto self = weak.lock();
        if (!self) return;
        // Progress comes from the clock, not from counted ticks: 0.25 s after the start t is 0.5,
        // and a late tick does not lengthen the fade.
        const double t = std::min(1.0, (RunLoop::main().time() - start) / kFadeDuration);
        self->setAlpha(static_cast<float>(from + (1 - from) * views::curveValue(views::kCurveEaseInOut, t)));
        if (t >= 1) self->stopFade();
    });
}

bool XRWebAlertView::webViewShouldStartLoadWithRequest(views::WebView&, const std::string& url,
                                                       views::WebNavigationType type) {
    if (type != views::kNavigationLinkClicked) return true;
    // The scheme is tested first, so openURL is not called for a refused link, and the alert
    // closes only when openURL reports success.
    if (opensOutside(url) && app::SystemServices::openURL(url)) {
        close();
    } else {
        XR_LOG("web alert: the link %@ cannot be opened", url);
    }
    return false;
}

void XRWebAlertView::webViewDidFailLoadWithError(views::WebView&, const Error& error) {
    XR_LOG("web alert: %@ did not load: %@", url_, error.text());
    close();
}

void XRWebAlertView::close() {
    // Removal from the window may drop the last owner; this reference keeps the object alive until
    // the method returns.
    auto keep = sharedSelfAs<XRWebAlertView>();
    stopFade();
    if (webView) {
        // The delegate goes first, so that stopping the load cannot call back into an alert that
        // is closing.
        webView->setDelegate({});
        webView->stopLoading();
    }
    removeFromSuperview();
}

void XRWebAlertView::stopFade() {
    if (fadeTimer_) RunLoop::main().cancel(fadeTimer_);
    fadeTimer_ = 0;
}

}  // namespace shell
