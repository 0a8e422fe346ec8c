/*
 * Watches the sign-in page's navigations for the exit address. callbackOutcome returns no value
 * for any other host or path. For the exit address it reports success only when the query contains
 * "callback=success"; a missing query counts as failure. The navigation hook logs each address,
 * lets ordinary pages load, and tells the delegate the outcome.
 */
#include "plugins/expensify/ExpensifyLoginWebController.h"

#include "Logging/Logging.h"
#include "Network/NSURLRequest.h"

ExpensifyLoginWebController::ExpensifyLoginWebController() { setTitle("Expensify"); }

std::optional<bool> ExpensifyLoginWebController::callbackOutcome(const NSURL& url) {
    if (url.host() != "localhost" || url.path() != "/done") return std::nullopt;
    // This is a substring test, so any query that contains "callback=success" anywhere counts as
    // success.
    return url.query() && url.query()->find("callback=success") != std::string::npos;
}

bool ExpensifyLoginWebController::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest& request,
                                                                                  UIWebViewNavigationType) {
    const NSURL& url = request.URL();
    // The query carries the sign-on value and the partner user id: only the address is logged.
    FVLogInfo("Request URL = {}://{}{}", url.scheme(), url.host(), url.path());
    const auto outcome = callbackOutcome(url);
    if (!outcome) return true;
    // The delegate is held weakly; if it is gone, nobody is told, but the exit navigation is still
    // blocked.
    if (auto delegate = this->delegate()) {
        if (*outcome) delegate->expensifyLoginWebControllerLoginSucceeded(*this);
        else delegate->expensifyLoginWebControllerLoginFailed(*this);
    }
    return false;
}
