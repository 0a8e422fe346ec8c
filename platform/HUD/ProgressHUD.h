#pragma once
// The progress overlay: a view that covers another view (as a rule a whole window), dims it and
// takes its touches, with a rounded box in the middle that shows a spinner (indeterminate) or a
// pie that fills with the progress (determinate), and an optional line of text below.
//
//     auto hud = ProgressHUD::showInViewAnimated(window, true);
//     hud->setLabelText("Saving…");
//     …
//     ProgressHUD::hideAllInViewAnimated(window, true);
//
// Main thread only. Showing fades the overlay in over 0.3 s, hiding fades it out over 0.3 s and
// takes it off its view when the fade ends (when the main queue next runs); from the moment it is
// told to hide, it no longer counts among the view's overlays.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

enum class ProgressHUDMode { Indeterminate, Determinate };

class ProgressHUD : public UIView {
public:
    using Completion = std::function<void()>;

    static constexpr double kFadeDuration = 0.3;

    // A new overlay with the view's bounds, added on top of the view's subviews.
    static std::shared_ptr<ProgressHUD> showInViewAnimated(const UIViewPtr& view, bool animated);
    // The overlays on the view that are not hiding, oldest first.
    static std::vector<std::shared_ptr<ProgressHUD>> hudsInView(const UIViewPtr& view);
    // Hides them all; returns how many.
    static std::size_t hideAllInViewAnimated(const UIViewPtr& view, bool animated);

    // A new overlay of that frame, not yet on any view.
    static std::shared_ptr<ProgressHUD> create(CGRect frame);

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode mode);
    // 0…1; shown in the determinate mode.
    double progress() const { return progress_; }
    void setProgress(double progress);
    // Empty: no label.
    const std::string& labelText() const { return labelText_; }
    void setLabelText(std::string text);
    // Runs once the overlay is off its view.
    void setCompletionBlock(Completion completion) { completion_ = std::move(completion); }

    std::shared_ptr<UILabel> label() const { return label_; }
    std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }
    // The pie of the determinate mode.
    UIViewPtr progressIndicator() const { return pie_; }
    // The rounded box that holds the indicator and the label, laid out in the middle.
    UIViewPtr box() const { return box_; }

    bool isHiding() const { return hiding_; }
    void hideAnimated(bool animated);
    // Runs the work on a global queue while the overlay shows; the overlay hides itself (as
    // animated) on the main queue when the work returns.
    void showWhileExecuting(std::function<void()> work, bool animated);

    void layoutSubviews() override;

private:
    struct Private {};

public:
    ProgressHUD(Private, CGRect frame);

private:
    void attachParts();
    void updateIndicator();
    void finishHiding();

    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    double progress_ = 0;
    std::string labelText_;
    bool hiding_ = false;
    Completion completion_;
    UIViewPtr box_;
    std::shared_ptr<UIActivityIndicatorView> indicator_;
    UIViewPtr pie_;
    std::shared_ptr<UILabel> label_;
};
