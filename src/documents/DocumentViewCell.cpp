/*
 * Draws a page row. DocumentViewCellSubview centres a white border view that holds an aspect-fit
 * image view sized to the thumbnail, and DocumentViewCell fills its content view with that
 * subview. setThumbnail sizes the border from thumbnailFrame, which depends on the subview's
 * current bounds, and layoutSubviews recentres the border on each pass. The delete button is made
 * on demand in delete mode, placed over the thumbnail's top-right corner during layout, and its
 * tap reaches a weakly held delegate.
 */
#include "documents/DocumentViewCell.h"

#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"
#include "store/Document.h"

// ---------------------------------------------------------------------------------------------
// The drawing view

std::shared_ptr<DocumentViewCellSubview> DocumentViewCellSubview::initWithFrame(CGRect frame) {
    auto sub = std::make_shared<DocumentViewCellSubview>(frame);
    // The image view sits inside the border view, so giving it the border's bounds makes the two
    // coincide.
    sub->addSubview(sub->borderView());
    sub->borderView()->addSubview(sub->imageView());
    return sub;
}

UIViewPtr DocumentViewCellSubview::borderView() {
    if (borderView_) return borderView_;
    borderView_ = std::make_shared<UIView>(CGRectZero);
    borderView_->setBackgroundColor(UIColor::whiteColor());
    borderView_->layer()->setMasksToBounds(false);
    borderView_->setClipsToBounds(false);
    borderView_->setContentMode(UIViewContentMode::Center);
    return borderView_;
}

std::shared_ptr<UIImageView> DocumentViewCellSubview::imageView() {
    if (imageView_) return imageView_;
    imageView_ = std::make_shared<UIImageView>(CGRectZero);
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView_->layer()->setBorderColor(UIColor::lightGrayColor()->CGColor());
    imageView_->layer()->setBorderWidth(1);
    return imageView_;
}

void DocumentViewCellSubview::setThumbnail(UIImagePtr thumbnail) {
    thumbnail_ = std::move(thumbnail);
    imageView()->setImage(thumbnail_);
    // Order matters: the border is sized first, and the image view then copies the border's new
    // bounds.
    borderView()->setFrame(thumbnailFrame());
    imageView()->setFrame(borderView()->bounds());
    setNeedsLayout();
}

CGRect DocumentViewCellSubview::thumbnailFrame() const {
    if (!thumbnail_) return CGRectZero;
    CGSize size = thumbnail_->size();
    // A thumbnail that Document reports as double density is drawn at half its pixel size: 400 x
    // 300 pixels gives a 200 x 150 point frame.
    if (Document::isRetinaThumbnail(thumbnail_)) size = CGSizeMake(size.width / 2, size.height / 2);
    const CGRect b = bounds();
    // Centred in the bounds: in a 320 x 220 view, a 200 x 150 thumbnail sits at (60, 35).
    return CGRectMake(b.size.width / 2 - size.width / 2, b.size.height / 2 - size.height / 2, size.width, size.height);
}

void DocumentViewCellSubview::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // Only the centre is set here; the size comes from setThumbnail, so a later change of bounds
    // moves the border without resizing it.
    borderView()->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
}

std::string DocumentViewCellSubview::screenDumpDetail() const {
    // With no file set the detail is empty; a file whose header cannot be read gives "(no
    // picture)".
    if (pageImageFile_.empty()) return {};
    const auto header = UIImageReadFileHeaderAtPath(pageImageFile_);
    if (!header) return "(no picture)";
    return std::to_string(header->pixelWidth) + "x" + std::to_string(header->pixelHeight) + " px";
}

// ---------------------------------------------------------------------------------------------
// The row

DocumentViewCell::DocumentViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setAccessoryType(UITableViewCellAccessoryType::None);
    setEditingAccessoryType(UITableViewCellAccessoryType::None);
    setClipsToBounds(false);
    // A chosen page draws no selection colour.
    setSelectedBackgroundView(std::make_shared<UIView>(CGRectZero));
    sub_ = DocumentViewCellSubview::initWithFrame(CGRectZero);
    sub_->setOpaque(true);
    contentView()->setBackgroundColor(UIColor::whiteColor());
    contentView()->addSubview(sub_);
}

CGRect DocumentViewCell::thumbnailFrame() {
    // Lays the cell out first, so that the subview's bounds, and with them the centred thumbnail
    // frame, are current before the conversion.
    layoutIfNeeded();
    return sub_->convertRectToView(sub_->thumbnailFrame(), std::static_pointer_cast<UIView>(shared_from_this()));
}

void DocumentViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The page keeps its place when the selection marks come in.
    const CGRect b = bounds();
    contentView()->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    // The subview fills the whole content view, so its thumbnailFrame is centred in the full row.
    sub_->setFrame(contentView()->bounds());
    if (!deleteButton_) return;
    const CGRect thumbnail = sub_->thumbnailFrame();
    const CGRect frame = sub_->frame();
    // Example: with the subview at (0, 0) and a thumbnail frame of (60, 35, 200, 150), the
    // button's centre is (255, 40), 5 points in from the top-right corner.
    deleteButton_->setCenter(CGPointMake(frame.origin.x + thumbnail.origin.x + thumbnail.size.width - kDeleteButtonInset,
                                         frame.origin.y + thumbnail.origin.y + kDeleteButtonInset));
}

std::shared_ptr<UIButton> DocumentViewCell::deleteButton() {
    if (deleteButton_) return deleteButton_;
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, kDeleteButtonSize, kDeleteButtonSize));
    button->setImageForState(UIImage::imageNamed("delete"), UIControlStateNormal);
    button->setAccessibilityLabel("Delete page");
    auto layer = button->layer();
    layer->setShadowColor(UIColor::darkGrayColor()->CGColor());
    layer->setShadowOffset(CGSizeMake(0, 1));
    layer->setShadowRadius(1);
    layer->setShadowOpacity(1);
    // Bounds are not masked, so the shadow can draw outside the button.
    layer->setMasksToBounds(false);
    button->setAlpha(1);
    // The action captures the cell weakly, because the cell owns the button.
    std::weak_ptr<UIView> weakCell = std::static_pointer_cast<UIView>(shared_from_this());
    button->addTargetActionForControlEvents(
        [weakCell](UIControl&) {
            if (auto cell = std::static_pointer_cast<DocumentViewCell>(weakCell.lock())) cell->deletePage();
        },
        UIControlEventTouchUpInside);
    deleteButton_ = button;
    return deleteButton_;
}

void DocumentViewCell::setShowsDeleteButton(bool shows) {
    showsDeleteButton_ = shows;
    if (!shows) {
        // Hiding drops the button, so the next show builds a fresh one.
        if (deleteButton_) deleteButton_->removeFromSuperview();
        deleteButton_.reset();
        return;
    }
    contentView()->addSubview(deleteButton());
    // Lays out at once, so the new button is placed over the thumbnail before the next display
    // pass.
    layoutSubviews();
}

void DocumentViewCell::deletePage() {
    if (auto d = delegate()) d->userTappedDeleteForCell(*this);
}

void DocumentViewCell::willTransitionToState(UITableViewCellStateMask state) {
    UITableViewCell::willTransitionToState(state);
    // Only the edit-control bit decides whether the button shows; the delete-confirmation bit only
    // adds to the logged trace.
    const bool editControl = (state & UITableViewCellStateShowingEditControlMask) != 0;
    setShowsDeleteButton(editControl);
    std::string trace = "Invoked";
    if (editControl) trace += " UITableViewCellStateEditingMask UITableViewCellStateShowingEditControlMask";
    if (state & UITableViewCellStateShowingDeleteConfirmationMask) trace += " UITableViewCellStateShowingDeleteConfirmationMask";
    if (!editControl) trace += " hiding delete control";
    FVLogError("{}", trace);
}

void DocumentViewCell::setHighlightedAnimated(bool highlighted, bool animated) {
    UITableViewCell::setHighlightedAnimated(highlighted, animated);
    // The subview only records the state, so its look does not change.
    sub_->setHighlighted(highlighted);
}
