/*
 * Builds the document screen's two-line header in code: a bold caption on the left and a tappable
 * button to its right, one row for the title and one for the tags. initWithFrame lays out the
 * labels and buttons, fills in the captions, then calls refreshHeaderButtons, so the buttons start
 * disabled and grey until setDocument supplies a document. Each button's touch-down paints its own
 * background orange and its touch-up paints it white again, which highlights the row while it is
 * pressed.
 */
#include "documents/DocumentViewHeaderView.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "documents/Document+DocumentView.h"
#include "store/Document.h"
#include "store/StringFormat.h"

std::shared_ptr<DocumentViewHeaderView> DocumentViewHeaderView::initWithFrame(CGRect frame) {
    auto header = std::make_shared<DocumentViewHeaderView>(frame);
    header->setBackgroundColor(UIColor::whiteColor());
    header->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    const CGFloat labelsX = kMargin;
    // Each caption sits at the left margin and is kLabelWidth wide and one line tall; row 0 is the
    // title and row kLineHeight (44) is the tags.
    auto label = [&](CGFloat y) {
        auto made = std::make_shared<UILabel>(CGRectMake(labelsX, y, kLabelWidth, kLineHeight));
        made->setFont(UIFont::boldSystemFontOfSize(15));
        header->addSubview(made);
        return made;
    };
    header->titleLabel_ = label(0);
    header->tagsLabel_ = label(kLineHeight);
    // makeLineButton calls shared_from_this, so the header must already be held by the shared_ptr
    // made above before the buttons are built.
    header->titleButton_ = header->makeLineButton(0, &DocumentViewHeaderView::documentViewHeaderViewSettingsTouchDown,
                                                  &DocumentViewHeaderView::documentViewHeaderViewSettingsTouchUp);
    header->tagsButton_ = header->makeLineButton(kLineHeight, &DocumentViewHeaderView::documentViewHeaderViewTagsTouchDown,
                                                 &DocumentViewHeaderView::documentViewHeaderViewTagsTouchUp);
    // Sets the caption text, so it must come after both labels exist; it dereferences them.
    header->awakeFromNib();
    // With no document yet, this leaves both buttons disabled with grey, empty titles.
    header->refreshHeaderButtons();
    return header;
}

std::shared_ptr<UIButton> DocumentViewHeaderView::makeLineButton(CGFloat y, void (DocumentViewHeaderView::*down)(),
                                                                 void (DocumentViewHeaderView::*up)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // Buttons start where the captions end. For example, a 320-wide header gives x = 15 + 60 = 75
    // and width 320 - 75 - 15 = 230; a frame narrower than 90 is clamped to width 0.
    const CGFloat x = kMargin + kLabelWidth;
    button->setFrame(CGRectMake(x, y, std::max<CGFloat>(0, bounds().size.width - x - kMargin), kLineHeight));
    button->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    button->setBackgroundColor(UIColor::whiteColor());
    button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    // The closures capture only a weak pointer, so a button held by the header cannot keep the
    // header alive.
    std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
    auto handler = [weakSelf](void (DocumentViewHeaderView::*action)()) {
        return [weakSelf, action](UIControl&) {
            // Casts back to the header and calls the given member; once the header is gone, a
            // touch does nothing.
            if (auto header = std::static_pointer_cast<DocumentViewHeaderView>(weakSelf.lock())) ((*header).*action)();
        };
    };
    button->addTargetActionForControlEvents(handler(down), UIControlEventTouchDown);
    // Both touch-up events restore white, so the highlight does not stay on when the finger is
    // released outside the button.
    button->addTargetActionForControlEvents(handler(up), UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    addSubview(button);
    return button;
}

void DocumentViewHeaderView::awakeFromNib() {
    titleLabel_->setText(StringFormat::fill("%@:", {NSLocalizedString("Title")}));
    tagsLabel_->setText(StringFormat::fill("%@:", {NSLocalizedString("Tags")}));
}

void DocumentViewHeaderView::setDocument(std::shared_ptr<Document> document) {
    document_ = std::move(document);
    refreshHeaderButtons();
}

void DocumentViewHeaderView::refreshHeaderButtons() {
    const bool hasDocument = document_ != nullptr;
    // Both rows share the enabled state and colors; the white highlighted text shows against the
    // orange that touch-down paints.
    for (const auto& button : {titleButton_, tagsButton_}) {
        button->setEnabled(hasDocument);
        button->setTitleColorForState(hasDocument ? UIColor::orangeColor() : UIColor::lightGrayColor(), UIControlStateNormal);
        button->setTitleColorForState(UIColor::whiteColor(), UIControlStateHighlighted);
    }
    // document_ is dereferenced only when it is present; without one, both titles are empty
    // strings.
    tagsButton_->setTitleForState(hasDocument ? DocumentDocumentView::tagsStr(*document_) : std::string(), UIControlStateNormal);
    titleButton_->setTitleForState(hasDocument ? DocumentDocumentView::titleStr(*document_) : std::string(), UIControlStateNormal);
}
