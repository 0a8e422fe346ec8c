#pragma once
// The receipt service's sign-in page. The page ends by sending the browser to the exit address
// http://localhost/done; that navigation is caught here and never loaded: with "callback=success"
// in its query the sign-in succeeded, otherwise it failed.

#include <memory>

#include "help/WebViewController.h"

class ExpensifyLoginWebController;

class ExpensifyLoginWebControllerDelegate {
public:
    virtual ~ExpensifyLoginWebControllerDelegate() = default;
    virtual void expensifyLoginWebControllerLoginSucceeded(ExpensifyLoginWebController& controller) = 0;
    virtual void expensifyLoginWebControllerLoginFailed(ExpensifyLoginWebController& controller) = 0;
};

class ExpensifyLoginWebController : public WebViewController {
public:
    ExpensifyLoginWebController();

    std::shared_ptr<ExpensifyLoginWebControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ExpensifyLoginWebControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override;

    // The callback test: no value for an ordinary page, else whether the sign-in succeeded.
    static std::optional<bool> callbackOutcome(const NSURL& url);

private:
    std::weak_ptr<ExpensifyLoginWebControllerDelegate> delegate_;
};
