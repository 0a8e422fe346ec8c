#pragma once
// The black bars of a page viewer and their buttons: a top bar with back, title and save, a bottom
// bar with enhance, the two rotate buttons in a centred box, and export. The variants of the
// document page viewer and of the new-page screen change a few of them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class PageViewToolbarController {
public:
    static constexpr CGFloat kTopBarHeight = 64;
    static constexpr CGFloat kBottomBarHeight = 44;
    static constexpr CGFloat kMargin = 7;

    virtual ~PageViewToolbarController() = default;

    UIViewPtr parentView() const { return parentView_; }
    // Called once: adds the bars to the view, frames them, then builds the buttons and the title.
    void setParentView(const UIViewPtr& view);
    UIViewPtr topToolbarView();
    UIViewPtr bottomToolbarView();
    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    std::shared_ptr<UIButton> backButton() const { return backButton_; }
    std::shared_ptr<UIButton> saveButton() const { return saveButton_; }
    std::shared_ptr<UIButton> enhanceButton() const { return enhanceButton_; }
    std::shared_ptr<UIButton> rotateLeftButton() const { return rotateLeftButton_; }
    std::shared_ptr<UIButton> rotateRightButton() const { return rotateRightButton_; }
    std::shared_ptr<UIButton> exportButton() const { return exportButton_; }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }

    void layoutSubviews();

    // A button laid out by constraints written with "button" for itself, "super" for the container
    // and "margin" for the margin; always at least 44 wide and exactly 44 high.
    static std::shared_ptr<UIButton> createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        const std::optional<std::string>& imageName, const std::string& title, const std::string& accessibilityLabel,
        const UIViewPtr& view, const std::vector<std::string>& constraints);

protected:
    virtual void setupButtons();
    virtual void setupTitleLabel();

private:
    UIViewPtr parentView_;
    UIViewPtr topToolbarView_;
    UIViewPtr bottomToolbarView_;
    std::string title_;
    std::shared_ptr<UIButton> backButton_;
    std::shared_ptr<UIButton> saveButton_;
    std::shared_ptr<UIButton> enhanceButton_;
    std::shared_ptr<UIButton> rotateLeftButton_;
    std::shared_ptr<UIButton> rotateRightButton_;
    std::shared_ptr<UIButton> exportButton_;
    std::shared_ptr<UILabel> titleLabel_;
};

// The document page viewer's bars: no enhance button, and the save button moves the page.
class DocumentPageViewToolbarController : public PageViewToolbarController {
protected:
    void setupButtons() override;
};

// The new-page screen's bars: the back button is a plain "Cancel".
class NewPageViewToolbarController : public PageViewToolbarController {
protected:
    void setupButtons() override;
};
