#pragma once
// A plain web-page screen with a loading overlay; the base of the connectors' web sign-in.
//
// The overlay ("Loading") covers the window while a page loads but lets touches through to the
// page and the bars, so a slow page never locks the user in: the overlay's own default is to take
// touches, and this screen turns that off. A page that fails shows "The page could not be loaded."
// and the reason in the page area, and is logged as a warning.

#include <memory>

#include "Forms/FormWebFailureView.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIViewController.h"
#include "WebKit/UIWebView.h"

class WebViewController : public UIViewController, public UIWebViewDelegate {
public:
    WebViewController();
    ~WebViewController() override;

    // Made on first use: a zero frame, flexible width and height, this screen as its delegate.
    std::shared_ptr<UIWebView> webView();
    void setWebView(std::shared_ptr<UIWebView> webView) { webView_ = std::move(webView); }
    void loadURL(const NSURL& url);
    std::shared_ptr<FormWebFailureView> failureView() const { return failureView_; }

    void viewDidLoad() override;

    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoadWithError(UIWebView& webView, const NSError& error) override;

private:
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<FormWebFailureView> failureView_;
};
