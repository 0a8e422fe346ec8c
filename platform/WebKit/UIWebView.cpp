/*
 * Drives a web view's loads. startLoad asks the delegate, hands application addresses off, cancels
 * the load under way and creates a Load record. fetch runs the transfer and the HTML parse on a
 * global queue and posts finishLoad to the main queue. finishLoad then either follows a redirect
 * hop, which fetches the same Load again, or reports a failure, or records history and rebuilds
 * the page views. loading_ is the state that ties these together: a Load counts only while it is
 * the one in loading_, so results of a cancelled or superseded load are dropped when they arrive.
 * Every posted block holds the view weakly, so a destroyed view hears nothing more.
 */
#include "WebKit/UIWebView.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "Network/NSURLError.h"
#include "Network/URLTransfer.h"

namespace {

// Process-wide and atomic so the cap can be set from any thread. Each load reads it once when it
// starts, so a change affects only later loads.
std::atomic<std::size_t>& webViewMaximumPageBytes() {
    static std::atomic<std::size_t> bytes{8 * 1024 * 1024};
    return bytes;
}

constexpr CGFloat kWebViewMargin = 8;
constexpr CGFloat kWebViewGap = 6;

NSError webViewCancelledError(const NSURL& url) {
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = std::string("cancelled");
    info[std::string(NSURLErrorFailingURLStringErrorKey)] = URLTransfer::failingURLString(url);
    return NSError(std::string(NSURLErrorDomain), NSURLErrorCancelled, std::move(info));
}

NSError webViewStatusError(const NSURL& url, long status) {
    Value::Dictionary info;
    info[std::string(NSLocalizedDescriptionKey)] = "the server answered with status " + std::to_string(status);
    info[std::string(NSURLErrorFailingURLStringErrorKey)] = URLTransfer::failingURLString(url);
    info[std::string(NSURLErrorHTTPStatusCodeKey)] = static_cast<long long>(status);
    return NSError(std::string(NSURLErrorDomain), NSURLErrorBadServerResponse, std::move(info));
}

}  // namespace

// One fetch: filled in on a global queue, read on the main queue once `done` is posted.
struct UIWebView::Load {
    Load(NSURLRequest r, UIWebViewNavigationType t, std::optional<std::size_t> target)
        : request(std::move(r)), type(t), historyTarget(target) {}
    NSURLRequest request;
    UIWebViewNavigationType type;
    // Set for reload, back and forward: the history slot to show on success instead of pushing a
    // new entry.
    std::optional<std::size_t> historyTarget;
    // Shared with URLTransfer through options.cancelled, so the main thread can flag a transfer
    // that runs on a global queue.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    URLTransfer::Options options;
    // Redirect hops taken so far. followRedirect fails the load once this passes
    // kMaximumRedirects.
    int hops = 0;
    URLTransfer::Result result;
    HTMLPage page;
};

UIWebView::UIWebView() : UIWebView(CGRectZero) {}

UIWebView::UIWebView(CGRect frame) : UIView(frame), scrollView_(std::make_shared<UIScrollView>()) {
    scrollView_->setFrame(bounds());
    // Flexible width and height keep the scroll view filling the web view as its bounds change.
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

// A view takes subviews only once it is shared, so the scroll view goes in on first use.
void UIWebView::attachScrollView() {
    // Called before every page display and from scrollView(); once the scroll view is in place, it
    // does nothing.
    if (scrollView_->superview().get() == this) return;
    scrollView_->setFrame(bounds());
    addSubview(scrollView_);
}

std::shared_ptr<UIScrollView> UIWebView::scrollView() {
    attachScrollView();
    return scrollView_;
}

UIWebView::~UIWebView() {
    // Only flags the transfer. The delegate is not told, and the finishLoad posted later finds the
    // view gone.
    if (loading_) loading_->cancelled->store(true);
}

std::size_t UIWebView::maximumPageBytes() { return webViewMaximumPageBytes().load(); }
void UIWebView::setMaximumPageBytes(std::size_t bytes) { webViewMaximumPageBytes().store(bytes); }

std::optional<NSURLRequest> UIWebView::request() const {
    // A load under way wins over the page on show, so this names what is coming.
    if (loading_) return loading_->request;
    if (history_.empty()) return std::nullopt;
    return history_[historyIndex_];
}

void UIWebView::loadRequest(const NSURLRequest& request) { startLoad(request, UIWebViewNavigationType::Other, std::nullopt); }

void UIWebView::reload() {
    if (history_.empty()) return;
    startLoad(history_[historyIndex_], UIWebViewNavigationType::Reload, historyIndex_);
}

void UIWebView::goBack() {
    // historyIndex_ does not move until the load finishes, so a failed back or forward leaves the
    // index where it was.
    if (canGoBack()) startLoad(history_[historyIndex_ - 1], UIWebViewNavigationType::BackForward, historyIndex_ - 1);
}

void UIWebView::goForward() {
    if (canGoForward()) startLoad(history_[historyIndex_ + 1], UIWebViewNavigationType::BackForward, historyIndex_ + 1);
}

void UIWebView::stopLoading() { cancelLoad(true); }

bool UIWebView::followLink(const std::string& text) {
    // Only an exact text match counts, and the first link with that text wins.
    auto link = std::find_if(page_.links.begin(), page_.links.end(), [&](const HTMLPage::Link& l) { return l.text == text; });
    if (link == page_.links.end()) return false;
    startLoad(NSURLRequest(link->url), UIWebViewNavigationType::LinkClicked, std::nullopt);
    return true;
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    return script == "document.title" ? page_.title : std::string();
}

bool UIWebView::handOverToApplication(const NSURL& url) {
    const std::string& scheme = url.scheme();
    // Web, file and scheme-less addresses stay in the view.
    if (scheme == "http" || scheme == "https" || scheme == "file" || scheme.empty()) return false;
    auto& application = UIApplication::sharedApplication();
    if (!application.isURLSchemeRegistered(scheme) && !application.canOpenURL(url)) return false;
    application.openURL(url);
    return true;
}

void UIWebView::startLoad(const NSURLRequest& next, UIWebViewNavigationType type, std::optional<std::size_t> historyTarget) {
    // A refusal returns before anything changes: the load under way continues and no did-start is
    // sent.
    if (auto delegate = liveDelegate(); delegate && !delegate->webViewShouldStartLoadWithRequestNavigationType(*this, next, type))
        return;
    // An address of an application (this one's own, or another installed one) leaves the page as it is.
    if (handOverToApplication(next.URL())) return;
    // This comes after the delegate and hand-off checks, so a refused or handed-off address leaves
    // the load under way untouched. The ended load's did-fail is posted before this load's
    // did-start.
    cancelLoad(true);
    // Read after cancelLoad has emptied loading_, so this is the page on show, not the load just
    // ended.
    const auto shown = request();
    auto load = std::make_shared<Load>(next, type, historyTarget);
    loading_ = load;
    std::weak_ptr<UIWebView> weakSelf = std::static_pointer_cast<UIWebView>(shared_from_this());
    // Told even when the load is ended before it comes, so that every start has its end.
    dispatch_async(dispatch_get_main_queue(), [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto delegate = self->liveDelegate()) delegate->webViewDidStartLoad(*self);
    });
    // A page from the network never leads to a file on this machine; the app's own pages may.
    const bool fromWebPage = shown && shown->URL().scheme() != "file" && type == UIWebViewNavigationType::LinkClicked;
    load->options.maximumBytes = maximumPageBytes();
    load->options.allowFileURLs = !fromWebPage;
    load->options.cancelled = load->cancelled;
    // Each hop is looked at here, and by the delegate, before it is fetched.
    load->options.followRedirects = false;
    fetch(load);
}

void UIWebView::fetch(const std::shared_ptr<Load>& load) {
    std::weak_ptr<UIWebView> weakSelf = std::static_pointer_cast<UIWebView>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [weakSelf, load] {
        load->result = URLTransfer::perform(load->request, load->options);
        const long status = load->result.response.statusCode;
        // Only an answer with no error, no redirect and a status below 400 is parsed. Errors and
        // hops skip the parse.
        if (!load->result.error && status < 400 && load->result.redirectURL.empty()) {
            load->page = HTMLPage::parse(load->result.data, load->result.response.URL, load->result.response.textEncodingName);
        }
        // Back on the main queue, finishLoad checks that this is still the current load.
        dispatch_async(dispatch_get_main_queue(), [weakSelf, load] {
            if (auto self = weakSelf.lock()) self->finishLoad(load);
        });
    });
}

void UIWebView::followRedirect(const std::shared_ptr<Load>& load) {
    const NSURL from = load->request.URL();
    // fail clears loading_ before telling the delegate, so a delegate that starts a new load from
    // did-fail is not cancelled by this one.
    auto fail = [&](const NSError& error) {
        loading_.reset();
        if (auto delegate = liveDelegate()) delegate->webViewDidFailLoadWithError(*this, error);
    };
    // Hops are counted before fetching: with kMaximumRedirects at 10, ten hops are followed and
    // the eleventh redirect fails.
    if (++load->hops > kMaximumRedirects) {
        fail(URLTransfer::error(NSURLErrorHTTPTooManyRedirects, "the page redirects too many times", from));
        return;
    }
    // A Location with no scheme, such as a relative path, ends the load here and is not resolved.
    const auto target = NSURL::URLWithString(load->result.redirectURL);
    if (!target || target->scheme().empty()) {
        fail(URLTransfer::error(NSURLErrorBadServerResponse, "the page redirected to an address that cannot be read", from));
        return;
    }
    const long status = load->result.response.statusCode;
    // The new request keeps the first request's timeout.
    NSURLRequest next(*target, load->request.timeoutInterval());
    // 307 and 308 repeat the request as it was; the others go on with a plain GET.
    if (status == 307 || status == 308) {
        next.setHTTPMethod(load->request.HTTPMethod());
        next.setHTTPBody(load->request.HTTPBody());
    }
    if (auto delegate = liveDelegate(); delegate && !delegate->webViewShouldStartLoadWithRequestNavigationType(*this, next, UIWebViewNavigationType::Other)) {
        // The delegate may have started a load of its own meanwhile; this one ends unfetched.
        if (loading_ == load) fail(webViewCancelledError(from));
        return;
    }
    // A delegate that called stopLoading has already ended and reported this load, so it stops
    // here silently.
    if (loading_ != load) return;
    const std::string& scheme = target->scheme();
    if (scheme != "http" && scheme != "https") {
        if (handOverToApplication(*target)) {
            fail(webViewCancelledError(from));
            return;
        }
        fail(URLTransfer::error(NSURLErrorUnsupportedURL, "the page redirected to an address that is not allowed", from));
        return;
    }
    // A secure load stays secure.
    if (from.scheme() == "https" && scheme != "https") {
        fail(URLTransfer::error(NSURLErrorUnsupportedURL, "the page redirected to an address that is not allowed", from));
        return;
    }
    // The same Load goes on, so its hop count, options and cancelled flag carry across hops.
    load->request = next;
    load->result = {};
    fetch(load);
}

void UIWebView::cancelLoad(bool tellDelegate) {
    if (!loading_) return;
    // Moving out empties loading_ before anything else runs, so the finishLoad for this load finds
    // a mismatch and drops it.
    auto load = std::move(loading_);
    loading_.reset();
    load->cancelled->store(true);
    if (!tellDelegate) return;
    std::weak_ptr<UIWebView> weakSelf = std::static_pointer_cast<UIWebView>(shared_from_this());
    const NSError error = webViewCancelledError(load->request.URL());
    dispatch_async(dispatch_get_main_queue(), [weakSelf, error] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto delegate = self->liveDelegate()) delegate->webViewDidFailLoadWithError(*self, error);
    });
}

void UIWebView::finishLoad(const std::shared_ptr<Load>& load) {
    // A load that was ended early has already been reported.
    if (loading_ != load) return;
    // A hop goes through followRedirect, which keeps loading_ set until it fails or the final
    // answer arrives.
    if (!load->result.error && !load->result.redirectURL.empty()) {
        followRedirect(load);
        return;
    }
    loading_.reset();
    const auto& result = load->result;
    std::optional<NSError> error = result.error;
    // An answer of 400 or above fails even with a body: the status becomes an
    // NSURLErrorBadServerResponse error that carries the code.
    if (!error && result.response.statusCode >= 400) error = webViewStatusError(load->request.URL(), result.response.statusCode);
    if (error) {
        if (auto delegate = liveDelegate()) delegate->webViewDidFailLoadWithError(*this, *error);
        return;
    }
    if (load->historyTarget) {
        historyIndex_ = *load->historyTarget;
    } else {
        // A new page drops every entry ahead of the current one: history [A,B,C] at index 0,
        // loading D, gives [A,D] at index 1.
        if (!history_.empty()) history_.erase(history_.begin() + static_cast<long>(historyIndex_) + 1, history_.end());
        history_.push_back(load->request);
        historyIndex_ = history_.size() - 1;
    }
    page_ = std::move(load->page);
    showPage();
    if (auto delegate = liveDelegate()) delegate->webViewDidFinishLoad(*this);
}

void UIWebView::showPage() {
    attachScrollView();
    // Old labels and buttons are taken out before new ones are built, so views from an earlier
    // page never stay on screen.
    for (const auto& view : pageViews_) view->removeFromSuperview();
    pageViews_.clear();
    for (const auto& block : page_.blocks) {
        auto label = std::make_shared<UILabel>();
        label->setNumberOfLines(0);
        label->setFont(block.heading ? UIFont::boldSystemFontOfSize(18) : UIFont::systemFontOfSize(15));
        label->setText(block.text);
        pageViews_.push_back(label);
    }
    std::weak_ptr<UIWebView> weakSelf = std::static_pointer_cast<UIWebView>(shared_from_this());
    for (std::size_t i = 0; i < page_.links.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::System);
        button->setTitleForState(page_.links[i].text, UIControlStateNormal);
        const NSURL url = page_.links[i].url;
        // Each button holds its URL by value and the view weakly, so tapping a button that
        // outlives the view does nothing.
        button->addTargetActionForControlEvents(
            [weakSelf, url](UIControl&) {
                if (auto self = weakSelf.lock()) self->startLoad(NSURLRequest(url), UIWebViewNavigationType::LinkClicked, std::nullopt);
            },
            UIControlEventTouchUpInside);
        pageViews_.push_back(button);
    }
    for (const auto& view : pageViews_) scrollView_->addSubview(view);
    // Layout runs at once so the content size is right when the page appears.
    setNeedsLayout();
    layoutIfNeeded();
}

void UIWebView::layoutSubviews() {
    UIView::layoutSubviews();
    // Clamped at zero, so a view narrower than two margins gives rows of zero width, not negative
    // ones.
    const CGFloat width = std::max<CGFloat>(0, bounds().size.width - 2 * kWebViewMargin);
    CGFloat y = kWebViewMargin;
    for (const auto& view : pageViews_) {
        // A button takes a fixed 30-point row, and a label takes the height it needs at the column
        // width: a view 320 wide gives a 304-point column.
        CGFloat height = 30;
        if (auto label = std::dynamic_pointer_cast<UILabel>(view)) height = label->sizeThatFits(CGSizeMake(width, 0)).height;
        view->setFrame(CGRectMake(kWebViewMargin, y, width, height));
        y += height + kWebViewGap;
    }
    // The content height is 8, plus each row's height, plus 6 per row: one 20-point label gives
    // 34.
    scrollView_->setContentSize(CGSizeMake(bounds().size.width, y));
}

std::string UIWebView::screenDumpDetail() const {
    auto shown = request();
    if (!shown) return "(empty)";
    std::string detail = URLTransfer::redactedURLString(shown->URL());
    if (isLoading()) detail += " (loading)";
    return detail;
}
