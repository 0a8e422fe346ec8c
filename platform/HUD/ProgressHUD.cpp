/*
 * Builds the overlay and drives its parts. create makes the dimming view, then attachParts adds
 * the dark box holding the spinner, the pie and the hidden label. Each setter stores its value,
 * updates the part that shows it and asks for layout, and layoutSubviews sizes the box from the
 * label and centres it. Hiding sets a flag at once, takes the view off after the fade, and then
 * runs the completion once.
 */
#include "HUD/ProgressHUD.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

// Padding between the box's edge and its content; layout also keeps the box at least this far from
// each side of the overlay.
constexpr CGFloat kBoxMargin = 20;
// Side of both the spinner and the pie, which share one frame.
constexpr CGFloat kIndicatorSide = 37;
constexpr CGFloat kLabelGap = 8;
// The box never shrinks below this, so with no label it is 100 by 100 around the 37-point
// indicator.
constexpr CGFloat kMinBoxSide = 100;

// The determinate indicator: a white ring that fills clockwise from the top.
class ProgressHUDPie : public UIView {
public:
    ProgressHUDPie() : UIView(CGRectMake(0, 0, kIndicatorSide, kIndicatorSide)) {
        setOpaque(false);
        setBackgroundColor(UIColor::clearColor());
    }
    void setProgress(double progress) {
        progress_ = progress;
        setNeedsDisplay();
    }
    void drawRect(CGRect) override {
        auto context = UIGraphicsGetCurrentContext();
        if (!context) return;
        const CGRect b = bounds();
        // Inset by one point so the 2-point stroke, centred on the oval, stays inside the bounds.
        const CGRect ring = CGRectInset(b, 1, 1);
        auto white = UIColor::whiteColor();
        white->setStroke();
        auto circle = UIBezierPath::bezierPathWithOvalInRect(ring);
        circle->setLineWidth(2);
        circle->stroke();
        // At zero only the empty ring is drawn.
        if (progress_ <= 0) return;
        const CGPoint centre = CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b));
        // Minus a quarter turn is the top; for a progress of 0.25 the clockwise arc ends at the
        // right-hand side.
        const CGFloat start = -std::numbers::pi / 2;
        auto pie = UIBezierPath::bezierPath();
        pie->moveToPoint(centre);
        // The radius is 2 points short of the ring's, leaving a gap inside it: for the 35-point
        // ring, 15.5.
        pie->addArcWithCenterRadiusStartAngleEndAngleClockwise(centre, ring.size.width / 2 - 2, start,
                                                               start + 2 * std::numbers::pi * progress_, true);
        pie->closePath();
        white->setFill();
        pie->fill();
    }

private:
    double progress_ = 0;
};

}  // namespace

ProgressHUD::ProgressHUD(Private, CGRect frame) : UIView(frame) {
    setOpaque(false);
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
    // Keeps the overlay covering its view when that view's bounds change.
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

std::shared_ptr<ProgressHUD> ProgressHUD::create(CGRect frame) {
    auto hud = std::make_shared<ProgressHUD>(Private{}, frame);
    hud->attachParts();
    return hud;
}

// Views join the tree only once they are shared.
void ProgressHUD::attachParts() {
    box_ = std::make_shared<UIView>();
    box_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.8));
    addSubview(box_);
    // Both the spinner and the pie are added; updateIndicator decides which one shows.
    indicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    box_->addSubview(indicator_);
    pie_ = std::make_shared<ProgressHUDPie>();
    box_->addSubview(pie_);
    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignment::Center);
    // Hidden until setLabelText gives it non-empty text.
    label_->setHidden(true);
    box_->addSubview(label_);
    updateIndicator();
}

std::shared_ptr<ProgressHUD> ProgressHUD::showInViewAnimated(const UIViewPtr& view, bool animated) {
    // No view: nothing is shown and null is returned.
    if (!view) return nullptr;
    auto hud = create(view->bounds());
    view->addSubview(hud);
    // Laid out now so the box and its parts already stand in place when the fade starts.
    hud->layoutIfNeeded();
    if (animated) {
        hud->setAlpha(0);
        UIView::animateWithDurationAnimations(kFadeDuration, [hud] { hud->setAlpha(1); });
    }
    return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::hudsInView(const UIViewPtr& view) {
    std::vector<std::shared_ptr<ProgressHUD>> huds;
    if (!view) return huds;
    for (const auto& subview : view->subviews()) {
        auto hud = std::dynamic_pointer_cast<ProgressHUD>(subview);
        // An overlay already told to hide is left out, so a second hide-all does not count it
        // again.
        if (hud && !hud->hiding_) huds.push_back(hud);
    }
    return huds;
}

std::size_t ProgressHUD::hideAllInViewAnimated(const UIViewPtr& view, bool animated) {
    auto huds = hudsInView(view);
    for (const auto& hud : huds) hud->hideAnimated(animated);
    return huds.size();
}

void ProgressHUD::setMode(ProgressHUDMode mode) {
    mode_ = mode;
    updateIndicator();
}

void ProgressHUD::setProgress(double progress) {
    // Infinite or NaN becomes 0, and the rest is clamped: 1.5 gives 1, -0.2 gives 0.
    progress_ = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
    // pie_ is set only in attachParts, to a ProgressHUDPie.
    static_cast<ProgressHUDPie&>(*pie_).setProgress(progress_);
}

void ProgressHUD::setLabelText(std::string text) {
    labelText_ = std::move(text);
    label_->setText(labelText_);
    label_->setHidden(labelText_.empty());
    // The box's size depends on the label, so layout runs again.
    setNeedsLayout();
}

void ProgressHUD::updateIndicator() {
    const bool determinate = mode_ == ProgressHUDMode::Determinate;
    pie_->setHidden(!determinate);
    // The spinner runs only in the indeterminate mode, and the pie is hidden there.
    if (determinate) indicator_->stopAnimating();
    else indicator_->startAnimating();
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    UIView::layoutSubviews();
    const CGSize labelSize = labelText_.empty() ? CGSizeZero : label_->sizeThatFits(CGSizeZero);
    // Content is as wide as the label, at least the indicator and at most the overlay less four
    // margins, so the box keeps a margin on each side: in a 320-wide overlay a 300-wide label gets
    // 240 and a 280-wide box.
    const CGFloat contentWidth = std::max(kIndicatorSide, std::min(labelSize.width, bounds().size.width - 4 * kBoxMargin));
    const CGFloat contentHeight = kIndicatorSide + (labelText_.empty() ? 0 : kLabelGap + labelSize.height);
    // Without a label the content is 37 by 37 and the box max(100, 77) = 100 square.
    const CGFloat boxWidth = std::max(kMinBoxSide, contentWidth + 2 * kBoxMargin);
    const CGFloat boxHeight = std::max(kMinBoxSide, contentHeight + 2 * kBoxMargin);
    box_->setFrame(CGRectMake(std::round((bounds().size.width - boxWidth) / 2),
                              std::round((bounds().size.height - boxHeight) / 2), boxWidth, boxHeight));
    // The indicator and the label are centred together as one block in the box, with the label 8
    // points below the indicator.
    const CGFloat top = std::round((boxHeight - contentHeight) / 2);
    const CGRect indicatorFrame = CGRectMake(std::round((boxWidth - kIndicatorSide) / 2), top, kIndicatorSide, kIndicatorSide);
    indicator_->setFrame(indicatorFrame);
    pie_->setFrame(indicatorFrame);
    label_->setFrame(CGRectMake(std::round((boxWidth - contentWidth) / 2), top + kIndicatorSide + kLabelGap, contentWidth,
                                labelSize.height));
}

void ProgressHUD::hideAnimated(bool animated) {
    // A second call does nothing, so the fade and the completion happen once.
    if (hiding_) return;
    hiding_ = true;
    // The captured pointer keeps the overlay alive until finishHiding has run, even once it is off
    // its view.
    auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    if (!animated) {
        // Off at once; the completion still waits for the main queue, as after a fade.
        removeFromSuperview();
        dispatch_async(dispatch_get_main_queue(), [self] { self->finishHiding(); });
        return;
    }
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration, [self] { self->setAlpha(0); }, [self](bool) { self->finishHiding(); });
}

void ProgressHUD::finishHiding() {
    removeFromSuperview();
    // Moved out and cleared before it runs, so it runs at most once.
    if (auto completion = std::move(completion_)) {
        completion_ = nullptr;
        completion();
    }
}

void ProgressHUD::showWhileExecuting(std::function<void()> work, bool animated) {
    auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    // The work runs off the main thread, and empty work is skipped; the hide is sent back to the
    // main queue.
    dispatch_async(dispatch_get_global_queue(DispatchQueuePriority::Default), [self, work = std::move(work), animated] {
        if (work) work();
        dispatch_async(dispatch_get_main_queue(), [self, animated] { self->hideAnimated(animated); });
    });
}
