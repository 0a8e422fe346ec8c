#pragma once
// The web sign-in of a cloud connector: the service's own pages in a web view, with Cancel as the
// left bar button. Every navigation, each redirect hop included, is looked at before anything is
// fetched; the first whose address starts with one of the callback prefixes (the redirect URI of
// an OAuth 2 client, or an app address such as "db-KEY://") is caught, never fetched, and handed
// to the completion. Cancel ends the sign-in with NSURLErrorCancelled. The completion is called
// once, on the main queue; the screen never closes itself: whoever showed it dismisses it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "help/WebViewController.h"

class SignInViewController : public WebViewController {
public:
    using Completion = std::function<void(std::optional<NSURL> caught, std::optional<NSError> error)>;

    SignInViewController(NSURL startURL, std::vector<std::string> callbackPrefixes, Completion completion);

    void viewDidLoad() override;
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override;
    void webViewDidFailLoadWithError(UIWebView& webView, const NSError& error) override;

    // What the Cancel button does.
    void cancel();
    bool isFinished() const { return finished_; }
    // Whether the address starts with one of the prefixes (scheme and host compared without regard to case).
    bool isCallback(const NSURL& url) const;

private:
    void finish(std::optional<NSURL> caught, std::optional<NSError> error);

    NSURL startURL_;
    std::vector<std::string> callbackPrefixes_;
    Completion completion_;
    bool finished_ = false;
};
