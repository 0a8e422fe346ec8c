/*
 * Creates the title label and the optional button lazily on first access, and places both in
 * layoutSubviews against displayedWidth_ rather than the view's bounds. The button exists only for
 * a non-empty button title and is wired to the stored action for touch-up-inside.
 */
#include "ui/FlatSectionHeaderView.h"

#include "ui/UIColor+FV.h"

FlatSectionHeaderView::FlatSectionHeaderView(CGRect frame, CGFloat displayedWidth, std::string title,
                                             std::string buttonTitle, ButtonAction buttonAction)
    : UIView(frame),
      title_(std::move(title)),
      buttonTitle_(std::move(buttonTitle)),
      buttonAction_(std::move(buttonAction)),
      displayedWidth_(displayedWidth) {
    setBackgroundColor(UIColorFV::colorWithValue(248));
}

std::shared_ptr<UILabel> FlatSectionHeaderView::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<UILabel>(CGRectZero);
        titleLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        titleLabel_->setText(title_);
        titleLabel_->setFont(UIFont::boldSystemFontOfSize(14));
        // The label copies the header's background colour, which the constructor sets before any
        // label exists.
        titleLabel_->setBackgroundColor(backgroundColor());
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

std::shared_ptr<UIButton> FlatSectionHeaderView::button() {
    if (!button_ && !buttonTitle_.empty()) {
        button_ = UIButton::buttonWithType(UIButtonType::System);
        button_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        button_->setTitleForState(buttonTitle_, UIControlStateNormal);
        button_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin |
                                     UIViewAutoresizingFlexibleBottomMargin);
        // With an empty action the button is shown but triggers nothing.
        if (buttonAction_) button_->addTargetActionForControlEvents(buttonAction_, UIControlEventTouchUpInside);
        addSubview(button_);
    }
    return button_;
}

void FlatSectionHeaderView::layoutSubviews() {
    const CGFloat height = bounds().size.height;
    auto headerButton = button();
    // The first layout comes before the button is sized: its width counts as 0 then.
    const CGFloat buttonWidth = headerButton ? headerButton->frame().size.width : 0;
    titleLabel()->setFrame(CGRectMake(10, 0, displayedWidth_ - buttonWidth - 10, height));
    if (headerButton) {
        headerButton->sizeToFit();
        CGRect frame = headerButton->frame();
        // Widens the fitted button by 5 points on each side and trims 6 from top and bottom; a
        // fitted 60 × 30 button becomes 70 × 18.
        frame = CGRectMake(frame.origin.x - 5, frame.origin.y + 6, frame.size.width + 10, frame.size.height - 12);
        headerButton->setFrame(frame);
        // Centres it vertically with its right edge 5 points inside the displayed width: at 320
        // wide, a 70-point button gets centre x 320 − 35 − 5 = 280.
        headerButton->setCenter(CGPointMake(displayedWidth_ - frame.size.width / 2 - 5, height / 2));
    }
    UIView::layoutSubviews();
}
