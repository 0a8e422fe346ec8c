/*
 * Builds a page viewer's two black bars inside a parent view and lays out their buttons and title
 * with constraint strings. setParentView adds both bars, frames them from the parent's bounds,
 * then builds the buttons and only after them the title label, whose constraints name the back and
 * save buttons. The bars are created on first request and kept, so every step works on the same
 * two views. The two variants run the base setupButtons first and then hide, retitle or strip
 * buttons it made.
 */
#include "pages/PageViewToolbarController.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView+ConstraintStrings.h"

namespace {

// Constraint strings name the margin; the strings parser takes numbers only.
std::string toolbarWithMargin(const std::string& text) {
    constexpr std::string_view word = "margin";
    std::string out;
    size_t from = 0;
    // Each occurrence is replaced, so "super.left + margin" becomes "super.left + 7" with kMargin
    // at 7; text without the word comes back unchanged.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, from)) {
        out.append(text, from, at - from).append(std::to_string(static_cast<int>(PageViewToolbarController::kMargin)));
        // Searching again from just past the word keeps the number that was just written from
        // being searched.
        from = at + word.size();
    }
    return out.append(text, from);
}

// The layout solver reads a constraint for every view it names, whatever the direction; kept on
// the view they place, constraints that mention a neighbour or the container move only that view.
void toolbarConstrain(const UIViewPtr& placed, const UIViewPtr& container, const std::vector<std::string>& texts,
                      const std::map<std::string, UIViewPtr>& views) {
    for (const auto& text : texts) placed->addConstraint(UIViewConstraintStrings::constraintWithStringViews(text, container, views));
}

}  // namespace

void PageViewToolbarController::setParentView(const UIViewPtr& view) {
    parentView_ = view;
    // With a null view the bars are neither added nor framed, and no buttons or title are built.
    if (!view) return;
    view->addSubview(topToolbarView());
    view->addSubview(bottomToolbarView());
    layoutSubviews();
    // setupTitleLabel reads backButton_ and saveButton_ for its constraints, so it has to run
    // after setupButtons.
    setupButtons();
    setupTitleLabel();
}

UIViewPtr PageViewToolbarController::topToolbarView() {
    if (!topToolbarView_) {
        topToolbarView_ = std::make_shared<UIView>();
        topToolbarView_->setBackgroundColor(UIColor::blackColor());
        // The flexible width and bottom margin keep the top bar at the top and stretched when the
        // parent resizes between calls to layoutSubviews.
        topToolbarView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    }
    return topToolbarView_;
}

UIViewPtr PageViewToolbarController::bottomToolbarView() {
    if (!bottomToolbarView_) {
        bottomToolbarView_ = std::make_shared<UIView>();
        bottomToolbarView_->setBackgroundColor(UIColor::blackColor());
        bottomToolbarView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    }
    return bottomToolbarView_;
}

void PageViewToolbarController::setTitle(std::string title) {
    title_ = std::move(title);
    // Before setupTitleLabel has run, only title_ is kept; setupTitleLabel copies it into the
    // label.
    if (titleLabel_) titleLabel_->setText(title_);
}

void PageViewToolbarController::layoutSubviews() {
    if (!parentView_) return;
    const CGRect b = parentView_->bounds();
    topToolbarView()->setFrame(CGRectMake(0, 0, b.size.width, kTopBarHeight));
    // For bounds of 320 by 568 at the origin, the top bar is 320 by 64 at y 0 and the bottom bar
    // 320 by 44 at y 568 - 44 = 524.
    bottomToolbarView()->setFrame(CGRectMake(0, CGRectGetMaxY(b) - kBottomBarHeight, b.size.width, kBottomBarHeight));
}

std::shared_ptr<UIButton> PageViewToolbarController::createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
    const std::optional<std::string>& imageName, const std::string& title, const std::string& accessibilityLabel,
    const UIViewPtr& view, const std::vector<std::string>& constraints) {
    auto button = std::make_shared<UIButton>();
    // Constraints place the button, so its autoresizing mask must not add constraints of its own.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (imageName) button->setImageForState(UIImage::imageNamed(*imageName), UIControlStateNormal);
    button->setTitleForState(title, UIControlStateNormal);
    button->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColorForState(UIColor::grayColor(), UIControlStateHighlighted);
    // An empty label falls back to the title, so the save button, passed "", is read out as
    // "Save".
    button->setAccessibilityLabel(accessibilityLabel.empty() ? title : accessibilityLabel);
    view->addSubview(button);
    std::vector<std::string> all;
    // The caller's strings get the margin substituted; the two size constraints added after them
    // contain no margin.
    for (const auto& text : constraints) all.push_back(toolbarWithMargin(text));
    all.push_back("button.width >= 44");
    all.push_back("button.height = 44");
    toolbarConstrain(button, view, all, {{"button", button}});
    return button;
}

void PageViewToolbarController::setupButtons() {
    auto top = topToolbarView();
    auto bottom = bottomToolbarView();
    backButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        "back-caret", "", NSLocalizedString("Back"), top,
        {"button.centerY = super.centerY + 10", "button.left = super.left + margin", "button.width <= 0.5 * super.width"});
    // Equal and opposite insets move the title 5 points right of the image without changing its
    // width.
    backButton_->setTitleEdgeInsets(UIEdgeInsetsMake(0, 5, 0, -5));
    saveButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        std::nullopt, NSLocalizedString("Save"), "", top,
        {"button.centerY = super.centerY + 10", "button.right = super.right - margin"});
    enhanceButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        "enhancement", "", NSLocalizedString("Enhancements"), bottom,
        {"button.centerY = super.centerY", "button.left = super.left + margin"});
    exportButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        "share", "", NSLocalizedString("Export"), bottom, {"button.centerY = super.centerY", "button.right = super.right - margin"});

    auto box = std::make_shared<UIView>();
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    bottom->addSubview(box);
    toolbarConstrain(box, bottom,
                     {"box.centerX = super.centerX", "box.centerY = super.centerY", "box.height = super.height", "box.width = 88"},
                     {{"box", box}});
    rotateLeftButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        "rotate-left", "", NSLocalizedString("Rotate left"), box, {"button.centerY = super.centerY", "button.left = super.left"});
    rotateRightButton_ = createButtonWithImageNamedTitleAccessibilityLabelInViewWithConstraints(
        "rotate-right", "", NSLocalizedString("Rotate right"), box,
        {"button.centerY = super.centerY", "button.right = super.right"});
}

void PageViewToolbarController::setupTitleLabel() {
    auto top = topToolbarView();
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    titleLabel_->setTextColor(UIColor::whiteColor());
    titleLabel_->setText(title_);
    top->addSubview(titleLabel_);
    toolbarConstrain(
        titleLabel_, top,
        {"title.left = back.right + 10", "title.right = save.left - 10", "title.height = 44", "title.centerY = super.centerY + 10"},
        {{"title", titleLabel_}, {"back", backButton_}, {"save", saveButton_}});
}

void DocumentPageViewToolbarController::setupButtons() {
    PageViewToolbarController::setupButtons();
    // Hidden rather than removed, so enhanceButton() still returns it and its constraints stay in
    // place.
    enhanceButton()->setHidden(true);
    saveButton()->setTitleForState(NSLocalizedString("Move"), UIControlStateNormal);
    saveButton()->setAccessibilityLabel(NSLocalizedString("Move"));
}

void NewPageViewToolbarController::setupButtons() {
    PageViewToolbarController::setupButtons();
    auto back = backButton();
    const std::string cancel = NSLocalizedString("Cancel");
    back->setTitleForState(cancel, UIControlStateNormal);
    back->setAccessibilityLabel(cancel);
    back->setImageForState(nullptr, UIControlStateNormal);
    // Removing the image and zeroing the insets undoes the base's 5-point shift, so "Cancel" is
    // not drawn off-centre.
    back->setTitleEdgeInsets(UIEdgeInsetsMake(0, 0, 0, 0));
}
