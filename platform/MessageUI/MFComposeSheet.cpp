/*
 * Builds and refreshes the compose screen. The constructor keeps the Cancel and Send callbacks and
 * the Send button's title, viewDidLoad puts them on the navigation bar, and showLines lays out one
 * column of text fields followed by labels. setLines and setFields store their data and redraw
 * only once the view is loaded; before that, viewDidLoad and viewWillAppear do the drawing. Field
 * views are rebuilt only when the number of fields changes, while labels are rebuilt on every
 * pass.
 */
#include "MessageUI/MFComposeSheet.h"

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITextField.h"

MFComposeSheet::MFComposeSheet(std::function<void()> onCancel, std::function<void()> onSend, std::string sendTitle)
    : onCancel_(std::move(onCancel)), onSend_(std::move(onSend)), sendTitle_(std::move(sendTitle)) {}

void MFComposeSheet::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    if (isViewLoaded()) showLines();
}

void MFComposeSheet::setFields(std::vector<Field> fields, std::function<void(const std::string&, const std::string&)> onEdit) {
    fields_ = std::move(fields);
    onEdit_ = std::move(onEdit);
    if (isViewLoaded()) showLines();
}

void MFComposeSheet::viewDidLoad() {
    view()->setBackgroundColor(UIColor::whiteColor());
    // The buttons capture copies of the callbacks rather than the sheet, so a button never keeps
    // the sheet alive.
    auto cancel = onCancel_;
    auto send = onSend_;
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithTitleStyleTargetAction(
        "Cancel", UIBarButtonItemStyle::Plain, [cancel](UIBarButtonItem&) { cancel(); }));
    navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithTitleStyleTargetAction(
        sendTitle_, UIBarButtonItemStyle::Done, [send](UIBarButtonItem&) { send(); }));
    showLines();
}

void MFComposeSheet::viewWillAppear(bool) { showLines(); }

void MFComposeSheet::showLines() {
    for (const auto& label : labels_) label->removeFromSuperview();
    labels_.clear();
    // Everything is inset 8 points on each side and starts 72 points down.
    const CGFloat width = view()->bounds().size.width - 16;
    CGFloat y = 72;
    // The fields stay the same views while the sheet lives, so that one being edited keeps its place.
    if (fieldViews_.size() != fields_.size()) {
        for (const auto& field : fieldViews_) field->removeFromSuperview();
        fieldViews_.clear();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            auto field = std::make_shared<UITextField>();
            field->setFont(UIFont::systemFontOfSize(14));
            field->setBorderStyle(UITextBorderStyle::None);
            std::weak_ptr<UITextField> weakField = field;
            // shared_from_this requires the sheet to be owned by a shared_ptr whenever fields are
            // built. The weak pointers keep a field's action from holding the sheet or the field
            // alive.
            std::weak_ptr<MFComposeSheet> weakSelf = std::static_pointer_cast<MFComposeSheet>(shared_from_this());
            field->addTargetActionForControlEvents(
                [weakSelf, i, weakField](UIControl&) {
                    auto self = weakSelf.lock();
                    auto f = weakField.lock();
                    // An edit from a field whose index is past the current fields is dropped.
                    if (!self || !f || i >= self->fields_.size()) return;
                    // The edit is stored in fields_ first, so a later redraw shows the person's
                    // text rather than the older one.
                    self->fields_[i].text = f->text();
                    if (self->onEdit_) self->onEdit_(self->fields_[i].name, f->text());
                },
                UIControlEventEditingChanged);
            view()->addSubview(field);
            fieldViews_.push_back(field);
        }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto& field = fieldViews_[i];
        field->setPlaceholder(fields_[i].name);
        field->setAccessibilityLabel(fields_[i].name);
        // A field being edited keeps its text and caret; the others take the stored text.
        if (!field->isFirstResponder() && field->text() != fields_[i].text) field->setText(fields_[i].text);
        field->setFrame(CGRectMake(8, y, width, 30));
        // Each field is 30 points tall with 6 points between fields, so with four fields the
        // labels start at 72 + 4 × 36 = 216.
        y += 36;
    }
    for (const auto& text : lines_) {
        auto label = std::make_shared<UILabel>();
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(14));
        label->setText(text);
        // A zero height asks for the height the text needs when wrapped to the column width.
        const CGFloat height = label->sizeThatFits(CGSizeMake(width, 0)).height;
        label->setFrame(CGRectMake(8, y, width, height));
        y += height + 6;
        view()->addSubview(label);
        labels_.push_back(label);
    }
}
