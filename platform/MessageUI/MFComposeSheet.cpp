#include "MessageUI/MFComposeSheet.h"

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"

MFComposeSheet::MFComposeSheet(std::function<void()> onCancel, std::function<void()> onSend, std::string sendTitle)
    : onCancel_(std::move(onCancel)), onSend_(std::move(onSend)), sendTitle_(std::move(sendTitle)) {}

void MFComposeSheet::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    if (isViewLoaded()) showLines();
}

void MFComposeSheet::viewDidLoad() {
    view()->setBackgroundColor(UIColor::whiteColor());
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
    const CGFloat width = view()->bounds().size.width - 16;
    CGFloat y = 72;
    for (const auto& text : lines_) {
        auto label = std::make_shared<UILabel>();
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(14));
        label->setText(text);
        const CGFloat height = label->sizeThatFits(CGSizeMake(width, 0)).height;
        label->setFrame(CGRectMake(8, y, width, height));
        y += height + 6;
        view()->addSubview(label);
        labels_.push_back(label);
    }
}
