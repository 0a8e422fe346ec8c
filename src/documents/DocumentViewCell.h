#pragma once
// A page row of the document screen: the page's thumbnail centred in a white frame, and in delete
// mode a delete button on the thumbnail's top-right corner.

#include <filesystem>
#include <memory>
#include <string>

#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UITableViewCell.h"
#include "pages/DocumentPagesScreen.h"

class DocumentViewCell;

class DocumentViewCellDelegate {
public:
    virtual ~DocumentViewCellDelegate() = default;
    virtual void userTappedDeleteForCell(DocumentViewCell& cell) = 0;
};

class DocumentViewCellSubview : public UIView {
public:
    static std::shared_ptr<DocumentViewCellSubview> initWithFrame(CGRect frame);
    explicit DocumentViewCellSubview(CGRect frame) : UIView(frame) {}

    bool isHighlighted() const { return highlighted_; }
    // Highlighting leaves the page's look alone: the frame stays white.
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    const UIImagePtr& thumbnail() const { return thumbnail_; }
    void setThumbnail(UIImagePtr thumbnail);
    std::shared_ptr<UIImageView> imageView();
    UIViewPtr borderView();

    // Where the thumbnail is drawn, centred in the bounds; a thumbnail of more than 200 pixels a
    // side is a double-density one and is drawn at half its pixel size.
    CGRect thumbnailFrame() const;

    // The page picture's file, read only for the console's description of the row.
    void setPageImageFile(std::filesystem::path file) { pageImageFile_ = std::move(file); }

    void layoutSubviews() override;
    std::string screenDumpDetail() const override;

private:
    std::filesystem::path pageImageFile_;
    bool highlighted_ = false;
    UIImagePtr thumbnail_;
    std::shared_ptr<UIImageView> imageView_;
    UIViewPtr borderView_;
};

class DocumentViewCell : public UITableViewCell, public DocumentPageThumbnailCell {
public:
    static constexpr CGFloat kDeleteButtonSize = 44;
    static constexpr CGFloat kDeleteButtonInset = 5;

    DocumentViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<DocumentViewCellSubview>& sub() const { return sub_; }
    void setThumbnail(UIImagePtr thumbnail) { sub_->setThumbnail(std::move(thumbnail)); }
    // In the cell's coordinates, after laying the cell out.
    CGRect thumbnailFrame() override;

    bool showsDeleteButton() const { return showsDeleteButton_; }
    void setShowsDeleteButton(bool shows);
    // Made on first use; dropped when hidden.
    std::shared_ptr<UIButton> deleteButton();
    void deletePage();

    std::shared_ptr<DocumentViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DocumentViewCellDelegate> delegate) { delegate_ = std::move(delegate); }

    void setPageImageFile(std::filesystem::path file) { sub_->setPageImageFile(std::move(file)); }

    void layoutSubviews() override;
    void willTransitionToState(UITableViewCellStateMask state) override;
    void setHighlightedAnimated(bool highlighted, bool animated) override;

private:
    std::shared_ptr<DocumentViewCellSubview> sub_;
    bool showsDeleteButton_ = false;
    std::shared_ptr<UIButton> deleteButton_;
    std::weak_ptr<DocumentViewCellDelegate> delegate_;
};
