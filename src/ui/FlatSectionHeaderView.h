#pragma once
// The side menu's section header: a bold title on the left and an optional text button on the
// right, laid out for the width the menu shows (not the header's own width).

#include <functional>
#include <memory>
#include <string>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"

class FlatSectionHeaderView : public UIView {
public:
    // The button's target and action: capture the target weakly when it holds the header.
    using ButtonAction = std::function<void(UIControl&)>;

    // initWithFrame:displayedWidth:title:buttonTitle:target:selector: (an empty button title: no button).
    FlatSectionHeaderView(CGRect frame, CGFloat displayedWidth, std::string title, std::string buttonTitle,
                          ButtonAction buttonAction);

    const std::string& title() const { return title_; }
    const std::string& buttonTitle() const { return buttonTitle_; }
    CGFloat displayedWidth() const { return displayedWidth_; }
    // Made on first use.
    std::shared_ptr<UILabel> titleLabel();
    // Made on first use when there is a button title; null otherwise.
    std::shared_ptr<UIButton> button();

    void layoutSubviews() override;

private:
    std::string title_;
    std::string buttonTitle_;
    ButtonAction buttonAction_;
    CGFloat displayedWidth_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> button_;
};
