/*
 * Builds the failure overlay of the web screens and turns loading errors into short sentences for
 * the user. create makes the view hidden and then attaches its headline and detail labels.
 * showForError drops cancelled loads, stores the reason, fills the detail label, unhides the view,
 * raises it above its siblings and lays it out at once. FormWebReportLoadFailure pairs that with a
 * warning log carrying the address that failed.
 */
#include "Forms/FormWebFailureView.h"

#include <algorithm>

#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "Network/NSURLError.h"

namespace {

constexpr CGFloat kFormWebFailureMargin = 16;

// Makes a system description read as a sentence: the first letter is upper-cased and a full stop
// is added when missing, so "connection lost" becomes "Connection lost.". An empty text gets a
// fixed fallback, so the detail line is not blank.
std::string formWebSentence(std::string text) {
    if (text.empty()) return "The page could not be reached.";
    if (text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (text.back() != '.') text += '.';
    return text;
}

}  // namespace

std::shared_ptr<FormWebFailureView> FormWebFailureView::create(CGRect frame) {
    auto view = std::make_shared<FormWebFailureView>(frame);
    view->attachLabels();
    return view;
}

FormWebFailureView::FormWebFailureView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    setHidden(true);
}

void FormWebFailureView::attachLabels() {
    headline_ = std::make_shared<UILabel>();
    headline_->setFont(UIFont::boldSystemFontOfSize(17));
    headline_->setNumberOfLines(0);
    headline_->setTextAlignment(NSTextAlignment::Center);
    headline_->setText(kHeadline);
    detail_ = std::make_shared<UILabel>();
    detail_->setFont(UIFont::systemFontOfSize(15));
    detail_->setNumberOfLines(0);
    detail_->setTextAlignment(NSTextAlignment::Center);
    addSubview(headline_);
    addSubview(detail_);
}

bool FormWebFailureView::isFailure(const NSError& error) {
    return !(error.domain() == NSURLErrorDomain && error.code() == NSURLErrorCancelled);
}

std::string FormWebFailureView::reasonForError(const NSError& error) {
    if (error.domain() != NSURLErrorDomain) return formWebSentence(error.localizedDescription());
    switch (error.code()) {
    case NSURLErrorBadServerResponse: {
        const auto& info = error.userInfo();
        // The HTTP status is looked up in the user info under its key. Without that entry this
        // falls back to the system description.
        auto status = info.find(std::string(NSURLErrorHTTPStatusCodeKey));
        if (status != info.end()) return "The server answered with status " + std::to_string(status->second.integerValue()) + ".";
        return formWebSentence(error.localizedDescription());
    }
    case NSURLErrorDataLengthExceedsMaximum: return "The page is too large.";
    case NSURLErrorTimedOut: return "The server took too long to answer.";
    case NSURLErrorHTTPTooManyRedirects: return "The page redirects too many times.";
    case NSURLErrorCannotFindHost: return "The server could not be found.";
    case NSURLErrorCannotConnectToHost: return "The server could not be reached.";
    case NSURLErrorSecureConnectionFailed: return "A secure connection to the server could not be made.";
    case NSURLErrorFileDoesNotExist: return "The page does not exist.";
    default: return formWebSentence(error.localizedDescription());
    }
}

bool FormWebFailureView::showForError(const NSError& error) {
    if (!isFailure(error)) return false;
    reason_ = reasonForError(error);
    // Covers a view made by the constructor alone, without create, whose labels do not exist yet.
    if (!detail_) attachLabels();
    detail_->setText(reason_);
    setHidden(false);
    // Raising it over its siblings lets it cover the page, whatever order the views were added in.
    if (auto parent = superview()) parent->bringSubviewToFront(std::static_pointer_cast<UIView>(shared_from_this()));
    // Layout runs now rather than on the next pass, so the new detail text is measured and placed
    // before the view is seen.
    setNeedsLayout();
    layoutIfNeeded();
    return true;
}

void FormWebFailureView::layoutSubviews() {
    UIView::layoutSubviews();
    // Before the labels are attached there is nothing to place.
    if (!headline_) return;
    // The width stays at zero or above, even in a frame narrower than the two margins.
    const CGFloat width = std::max<CGFloat>(0, bounds().size.width - 2 * kFormWebFailureMargin);
    const CGFloat headlineHeight = headline_->sizeThatFits(CGSizeMake(width, 0)).height;
    const CGFloat detailHeight = detail_->sizeThatFits(CGSizeMake(width, 0)).height;
    // The two labels, with their 8-point gap, start a third of the free height down, but never
    // above the margin. For example, a 400-point view with 40 and 60 points of text gives y = (400
    // - 40 - 60 - 8) / 3 ≈ 97.3.
    CGFloat y = std::max<CGFloat>(kFormWebFailureMargin, (bounds().size.height - headlineHeight - detailHeight - 8) / 3);
    headline_->setFrame(CGRectMake(kFormWebFailureMargin, y, width, headlineHeight));
    y += headlineHeight + 8;
    detail_->setFrame(CGRectMake(kFormWebFailureMargin, y, width, detailHeight));
}

void FormWebReportLoadFailure(FormWebFailureView& view, const NSError& error) {
    if (!view.showForError(error)) return;
    const auto& info = error.userInfo();
    auto failing = info.find(std::string(NSURLErrorFailingURLStringErrorKey));
    // A missing or non-string failing-URL entry logs an empty address.
    const std::string address = failing != info.end() ? failing->second.stringValue().value_or("") : std::string();
    FVLogWarn("The page {} could not be loaded: {} ({} {})", address, view.reason(), error.domain(), error.code());
}
