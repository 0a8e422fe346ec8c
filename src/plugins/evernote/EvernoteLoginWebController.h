#pragma once
// The note service's sign-in page. The page ends by sending the browser to the callback address;
// that navigation is caught here, never loaded, and handed on once.

#include <functional>
#include <string>

#include "help/WebViewController.h"

class EvernoteLoginWebController : public WebViewController {
public:
    EvernoteLoginWebController(std::string callbackPrefix, std::function<void(const NSURL&)> caught);

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override;

private:
    std::string callbackPrefix_;
    std::function<void(const NSURL&)> caught_;
};
