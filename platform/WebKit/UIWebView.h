#pragma once
// A web page in a view, without a script engine: the page is fetched off the main thread
// (http, https and file addresses, through URLTransfer), read with the HTML parser, and shown as
// its text blocks followed by one button per link. Tapping a link's button follows it, as a finger
// on a link would; the screen dump lists the links as buttons, so `tap LINK TEXT` follows one.
//
// The delegate hears, on the main queue and in the platform's order: should-start (asked at once,
// before anything is fetched; a refusal ends the load there), did-start, then did-finish or
// did-fail. Redirects are followed one hop at a time (at most ten, http and https only, from https
// to https only), and should-start is asked for each hop before it is fetched: a refused hop ends
// the load with did-fail (NSURLErrorCancelled) and nothing is fetched there. An address of a scheme
// the app registers or another application opens, met as a load, a link or a hop, goes to
// UIApplication::openURL instead (a hop then ends the load as cancelled). A new load, stopLoading or a reload ends the load under way with did-fail
// (NSURLErrorCancelled). An answer with an HTTP error status (400 and above), a page larger than
// maximumPageBytes and an unreachable server all end in did-fail with an NSURLErrorDomain error.
// Main thread only, but for the fetch itself.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView.h"
#include "WebKit/HTMLPage.h"
#include "Network/NSURLRequest.h"

class UIWebView;

// The platform's numbers.
enum class UIWebViewNavigationType : int { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest&, UIWebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView&) {}
    virtual void webViewDidFinishLoad(UIWebView&) {}
    virtual void webViewDidFailLoadWithError(UIWebView&, const NSError&) {}
};

class UIWebView : public UIView {
public:
    UIWebView();
    explicit UIWebView(CGRect frame);
    ~UIWebView() override;

    std::weak_ptr<UIWebViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadRequest(const NSURLRequest& request);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ + 1 < history_.size(); }
    bool isLoading() const { return loading_ != nullptr; }
    // The page on show, else the one being loaded; no value before the first load.
    std::optional<NSURLRequest> request() const;

    // No script runs here: the one expression answered is "document.title", the page's title;
    // anything else gives "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;
    const HTMLPage& page() const { return page_; }
    // Follows the page's first link with that text, as a tap on it would. False when there is none.
    bool followLink(const std::string& text);

    std::shared_ptr<UIScrollView> scrollView();

    // The cap on a page's size, in bytes (8 MB unless set).
    static std::size_t maximumPageBytes();
    static void setMaximumPageBytes(std::size_t bytes);

    void layoutSubviews() override;
    std::string screenDumpDetail() const override;

private:
    struct Load;

    static constexpr int kMaximumRedirects = 10;

    void startLoad(const NSURLRequest& next, UIWebViewNavigationType type, std::optional<std::size_t> historyTarget);
    void fetch(const std::shared_ptr<Load>& load);
    void followRedirect(const std::shared_ptr<Load>& load);
    // Gives an address of an application to the system (UIApplication::openURL); false for a web
    // or file address, or a scheme nothing here opens.
    static bool handOverToApplication(const NSURL& url);
    void cancelLoad(bool tellDelegate);
    void finishLoad(const std::shared_ptr<Load>& load);
    void showPage();
    void attachScrollView();
    std::shared_ptr<UIWebViewDelegate> liveDelegate() const { return delegate_.lock(); }

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::vector<UIViewPtr> pageViews_;
    HTMLPage page_;
    std::vector<NSURLRequest> history_;
    std::size_t historyIndex_ = 0;
    std::shared_ptr<Load> loading_;
};
