#include "plugins/kit/SignInViewController.h"

#include <algorithm>
#include <cctype>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLTransfer.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The caught address as a log line may show it: an app address ("db-KEY://…") carries the
// application key in its scheme, so only what follows its scheme is written.
std::string signInCallbackForLog(const NSURL& url) {
    const std::string text = URLTransfer::failingURLString(url);
    const std::string scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return text;
    const auto colon = text.find(':');
    return "the app's address " + (colon == std::string::npos ? std::string() : text.substr(colon + 1));
}

}  // namespace

SignInViewController::SignInViewController(NSURL startURL, std::vector<std::string> callbackPrefixes, Completion completion)
    : startURL_(std::move(startURL)), callbackPrefixes_(std::move(callbackPrefixes)), completion_(std::move(completion)) {}

void SignInViewController::viewDidLoad() {
    WebViewController::viewDidLoad();
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<SignInViewController>(weakSelf.lock())) self->cancel();
        }));
    loadURL(startURL_);
}

bool SignInViewController::isCallback(const NSURL& url) const {
    // A case-blind match can only catch more addresses, never let a callback through to the network.
    return std::any_of(callbackPrefixes_.begin(), callbackPrefixes_.end(),
                       [&](const std::string& prefix) { return startsWithIgnoringCase(url.absoluteString(), prefix); });
}

bool SignInViewController::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest& request,
                                                                           UIWebViewNavigationType) {
    if (finished_) return false;
    if (!isCallback(request.URL())) return true;
    FVLogInfo("Sign-in: the service answered at {}", signInCallbackForLog(request.URL()));
    finish(request.URL(), std::nullopt);
    return false;
}

void SignInViewController::webViewDidFailLoadWithError(UIWebView& webView, const NSError& error) {
    // The load that a caught callback or Cancel ended is no failure to show.
    if (finished_) return;
    WebViewController::webViewDidFailLoadWithError(webView, error);
}

void SignInViewController::cancel() {
    if (finished_) return;
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = std::string("cancelled");
    finish(std::nullopt, NSError(std::string(NSURLErrorDomain), NSURLErrorCancelled, std::move(info)));
}

void SignInViewController::finish(std::optional<NSURL> caught, std::optional<NSError> error) {
    finished_ = true;
    if (auto view = webView(); view->isLoading()) view->stopLoading();
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (!completion) return;
    // Later, so that the caller may dismiss this screen from the completion while the web view is
    // still inside its own call.
    dispatch_async(dispatch_get_main_queue(), [completion, caught, error] { completion(caught, error); });
}
