/*
 * Runs a web screen. viewDidLoad builds a web view and a failure overlay over it, both stretching
 * with the screen, fills the toolbar and starts loading the address. The web view's delegate calls
 * drive the rest: a start or a finish hides the overlay, a finish also titles the screen from the
 * page, and a failure goes to FormWebReportLoadFailure. All three of these calls refresh which of
 * back and forward are enabled.
 */
#include "Forms/FormWebViewController.h"

#include "UIKit/UINavigationController.h"

FormWebViewController::FormWebViewController(NSURL url) : url_(std::move(url)) {
    // The page starts below the bars, so none of its links hides under them.
    setEdgesForExtendedLayout(UIRectEdgeNone);
}

void FormWebViewController::viewDidLoad() {
    webView_ = std::make_shared<UIWebView>(view()->bounds());
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    webView_->setDelegate(std::dynamic_pointer_cast<UIWebViewDelegate>(shared_from_this()));
    view()->addSubview(webView_);
    // The overlay is added after the web view, so it lies on top of the page.
    failureView_ = FormWebFailureView::create(view()->bounds());
    failureView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(failureView_);

    // The buttons hold the web view weakly, so they do not keep it alive; a tap after it is gone
    // does nothing.
    std::weak_ptr<UIWebView> web = webView_;
    backItem_ = UIBarButtonItem::initWithTitleStyleTargetAction("Back", UIBarButtonItemStyle::Plain, [web](UIBarButtonItem&) {
        if (auto view = web.lock()) view->goBack();
    });
    forwardItem_ = UIBarButtonItem::initWithTitleStyleTargetAction("Forward", UIBarButtonItemStyle::Plain, [web](UIBarButtonItem&) {
        if (auto view = web.lock()) view->goForward();
    });
    auto reload = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Refresh, [web](UIBarButtonItem&) {
        if (auto view = web.lock()) view->reload();
    });
    setToolbarItems({backItem_, forwardItem_, reload});
    // Sets the back and forward state before the first load starts.
    updateNavigationButtons();
    webView_->loadRequest(NSURLRequest(url_));
}

void FormWebViewController::viewWillAppear(bool) {
    // The toolbar is shown on the way in and hidden again on the way out, both without animation.
    if (auto navigation = navigationController()) navigation->setToolbarHiddenAnimated(false, false);
}

void FormWebViewController::viewWillDisappear(bool) {
    if (auto navigation = navigationController()) navigation->setToolbarHiddenAnimated(true, false);
}

bool FormWebViewController::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest&,
                                                                             UIWebViewNavigationType) {
    return true;
}

void FormWebViewController::webViewDidStartLoad(UIWebView&) {
    if (failureView_) failureView_->hide();
    updateNavigationButtons();
}

void FormWebViewController::webViewDidFinishLoad(UIWebView& webView) {
    if (failureView_) failureView_->hide();
    // The title is read from the page itself through its script, after each finished load.
    setTitle(webView.stringByEvaluatingJavaScriptFromString("document.title"));
    updateNavigationButtons();
}

void FormWebViewController::webViewDidFailLoadWithError(UIWebView&, const NSError& error) {
    if (failureView_) FormWebReportLoadFailure(*failureView_, error);
    updateNavigationButtons();
}

void FormWebViewController::updateNavigationButtons() {
    // Before viewDidLoad neither the web view nor the buttons exist.
    if (!webView_) return;
    backItem_->setEnabled(webView_->canGoBack());
    forwardItem_->setEnabled(webView_->canGoForward());
}
