/*
 * Stops the first sign-in page navigation whose address starts with the callback prefix and passes
 * that address to the stored callback.
 */
#include "plugins/evernote/EvernoteLoginWebController.h"

#include "Network/NSURLRequest.h"

EvernoteLoginWebController::EvernoteLoginWebController(std::string callbackPrefix, std::function<void(const NSURL&)> caught)
    : callbackPrefix_(std::move(callbackPrefix)), caught_(std::move(caught)) {
    setTitle("Evernote");
}

bool EvernoteLoginWebController::webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest& request,
                                                                                 UIWebViewNavigationType) {
    const std::string& url = request.URL().absoluteString();
    if (url.compare(0, callbackPrefix_.size(), callbackPrefix_) != 0) return true;
    if (caught_) {
        // The callback is moved out and cleared before it runs, so a later match only blocks
        // loading.
        auto caught = std::move(caught_);
        caught_ = nullptr;
        caught(request.URL());
    }
    return false;
}
