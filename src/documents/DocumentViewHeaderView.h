#pragma once
// The document screen's table header: the document's title and tags as two tappable lines. The
// screen connects the buttons to its edit intention; without a document both are disabled.

#include <memory>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class Document;

class DocumentViewHeaderView : public UIView {
public:
    static constexpr CGFloat kLineHeight = 44;
    static constexpr CGFloat kLabelWidth = 60;
    static constexpr CGFloat kMargin = 15;

    // Made with its labels and buttons, as the screen's layout had it.
    static std::shared_ptr<DocumentViewHeaderView> initWithFrame(CGRect frame);
    explicit DocumentViewHeaderView(CGRect frame) : UIView(frame) {}

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& tagsLabel() const { return tagsLabel_; }
    const std::shared_ptr<UIButton>& titleButton() const { return titleButton_; }
    const std::shared_ptr<UIButton>& tagsButton() const { return tagsButton_; }
    const std::shared_ptr<Document>& document() const { return document_; }
    void setDocument(std::shared_ptr<Document> document);
    void refreshHeaderButtons();

    void documentViewHeaderViewSettingsTouchDown() { titleButton_->setBackgroundColor(UIColor::orangeColor()); }
    void documentViewHeaderViewSettingsTouchUp() { titleButton_->setBackgroundColor(UIColor::whiteColor()); }
    void documentViewHeaderViewTagsTouchDown() { tagsButton_->setBackgroundColor(UIColor::orangeColor()); }
    void documentViewHeaderViewTagsTouchUp() { tagsButton_->setBackgroundColor(UIColor::whiteColor()); }

private:
    void awakeFromNib();
    std::shared_ptr<UIButton> makeLineButton(CGFloat y, void (DocumentViewHeaderView::*down)(),
                                             void (DocumentViewHeaderView::*up)());

    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> tagsLabel_;
    std::shared_ptr<UIButton> titleButton_;
    std::shared_ptr<UIButton> tagsButton_;
    std::shared_ptr<Document> document_;
};
