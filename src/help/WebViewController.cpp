/*
 * Drives a screen that holds one lazily made web view with a failure view on top of it.
 * viewDidLoad places both views. The delegate calls then switch the overlay and the failure view:
 * start hides the failure view and shows the overlay, finish hides the overlay and sets the page
 * title, and failure hides the overlay and reports into the failure view.
 */
#include "help/WebViewController.h"

#include "Dispatch/Dispatch.h"
#include "ui/UIViewController+HUD.h"

// The page starts below the bars, so none of its links hides under them.
WebViewController::WebViewController() { setEdgesForExtendedLayout(UIRectEdgeNone); }

WebViewController::~WebViewController() {
    // The web view can be held elsewhere through webView(), so its delegate is cleared when this
    // screen goes away.
    UIViewControllerHUD::hideHud(*this);
    if (webView_) webView_->setDelegate({});
}

std::shared_ptr<UIWebView> WebViewController::webView() {
    if (!webView_) {
        webView_ = std::make_shared<UIWebView>(CGRectZero);
        webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // The web view is made lazily, with this screen as its delegate through shared_from_this,
        // so webView() must not be called from the constructor.
        webView_->setDelegate(std::dynamic_pointer_cast<UIWebViewDelegate>(shared_from_this()));
    }
    return webView_;
}

void WebViewController::loadURL(const NSURL& url) { webView()->loadRequest(NSURLRequest(url)); }

void WebViewController::viewDidLoad() {
    webView()->setFrame(view()->bounds());
    view()->addSubview(webView());
    // The failure view is added after the web view, so it lies on top of the page.
    failureView_ = FormWebFailureView::create(view()->bounds());
    failureView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(failureView_);
}

void WebViewController::webViewDidStartLoad(UIWebView&) {
    if (failureView_) failureView_->hide();
    if (auto hud = UIViewControllerHUD::showHudWithText(*this, std::string("Loading"))) hud->setUserInteractionEnabled(false);
}

void WebViewController::webViewDidFinishLoad(UIWebView& webView) {
    UIViewControllerHUD::hideHud(*this);
    // The overlay is hidden on whatever thread this call arrives. The rest, which sets the title,
    // is replayed on the main queue through a weak pointer, so a screen that is already gone is
    // skipped.
    if (!isMainThread()) {
        std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
        dispatch_async(dispatch_get_main_queue(), [weakSelf] {
            auto self = std::dynamic_pointer_cast<WebViewController>(weakSelf.lock());
            if (self && self->webView_) self->webViewDidFinishLoad(*self->webView_);
        });
        return;
    }
    if (failureView_) failureView_->hide();
    setTitle(webView.stringByEvaluatingJavaScriptFromString("document.title"));
}

void WebViewController::webViewDidFailLoadWithError(UIWebView&, const NSError& error) {
    UIViewControllerHUD::hideHud(*this);
    if (failureView_) FormWebReportLoadFailure(*failureView_, error);
}
