#pragma once
// The toolkit's web screen: a page in a web view filling the screen, titled by the page's
// document.title once it has loaded, with back, forward and reload in the toolbar. Screens that
// need a say in what loads (links that mean something else) override the web-view delegate calls
// and call these for the rest. A page that fails shows "The page could not be loaded." and the
// reason in the page area, and is logged as a warning.

#include <memory>

#include "Foundation/NSURL.h"
#include "UIKit/UIBarButtonItem.h"
#include "Forms/FormWebFailureView.h"
#include "UIKit/UIViewController.h"
#include "WebKit/UIWebView.h"

class FormWebViewController : public UIViewController, public UIWebViewDelegate {
public:
    explicit FormWebViewController(NSURL url);

    const NSURL& URL() const { return url_; }
    std::shared_ptr<UIWebView> webView() const { return webView_; }
    std::shared_ptr<FormWebFailureView> failureView() const { return failureView_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoadWithError(UIWebView& webView, const NSError& error) override;

private:
    void updateNavigationButtons();

    NSURL url_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<FormWebFailureView> failureView_;
    std::shared_ptr<UIBarButtonItem> backItem_;
    std::shared_ptr<UIBarButtonItem> forwardItem_;
};
