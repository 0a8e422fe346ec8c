#pragma once
// A table row's view: a content view with a text label, a detail label (styles other than
// Default) and an image view, an accessory, and the selection and editing states the table sets.

#include <memory>
#include <string>

#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The platform's numbers.
enum class UITableViewCellStyle : int { Default = 0, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType : int { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class UITableViewCellSelectionStyle : int { None = 0, Blue, Gray, Default };
enum class UITableViewCellEditingStyle : int { None = 0, Delete, Insert };

using UITableViewCellStateMask = unsigned;
inline constexpr UITableViewCellStateMask UITableViewCellStateDefaultMask = 0;
inline constexpr UITableViewCellStateMask UITableViewCellStateShowingEditControlMask = 1 << 0;
inline constexpr UITableViewCellStateMask UITableViewCellStateShowingDeleteConfirmationMask = 1 << 1;
inline constexpr UITableViewCellStateMask UITableViewCellStateEditingMask = UITableViewCellStateShowingEditControlMask;

class UITableViewCell : public UIView {
public:
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    UIViewPtr contentView() const { return contentView_; }
    std::shared_ptr<UILabel> textLabel() const { return textLabel_; }
    // Null for the Default style.
    std::shared_ptr<UILabel> detailTextLabel() const { return detailTextLabel_; }
    std::shared_ptr<UIImageView> imageView() const { return imageView_; }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    UIViewPtr accessoryView() const { return accessoryView_; }
    void setAccessoryView(UIViewPtr view);
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType type) { editingAccessoryType_ = type; }
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    UIViewPtr backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view);
    UIViewPtr selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(UIViewPtr view) { selectedBackgroundView_ = std::move(view); }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool shows) { showsReorderControl_ = shows; }
    bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
    void setShouldIndentWhileEditing(bool indents) { shouldIndentWhileEditing_ = indents; }
    long indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(long level) { indentationLevel_ = level; }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelectedAnimated(selected, false); }
    virtual void setSelectedAnimated(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlightedAnimated(highlighted, false); }
    virtual void setHighlightedAnimated(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    virtual void setEditingAnimated(bool editing, bool animated);
    // The editing control the table gives the row (delete, insert or none) while editing.
    UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
    // Whether the last change of selection was animated (tests check deselect-with-animation).
    bool lastSelectionChangeAnimated() const { return lastSelectionAnimated_; }

    // Called by the table before it hands the cell out again.
    virtual void prepareForReuse() {}
    virtual void willTransitionToState(UITableViewCellStateMask) {}
    virtual void didTransitionToState(UITableViewCellStateMask) {}

    void layoutSubviews() override;

protected:
    // The accessory, the editing controls and the delete button lie over the content, as the
    // platform's own views for them do.
    void drawOverSubviews(CGRect rect) override;

private:
    // The accessory that shows: the editing one while editing.
    UITableViewCellAccessoryType shownAccessoryType() const;
    friend class UITableView;
    void setEditingStyle(UITableViewCellEditingStyle style) { editingStyle_ = style; }
    void setShowingDeleteConfirmation(bool showing);
    UITableViewCellStateMask stateMask() const;
    void attachParts();

    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    UIViewPtr contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryType::None;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
    UIViewPtr accessoryView_;
    UIViewPtr backgroundView_;
    UIViewPtr selectedBackgroundView_;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyle::Delete;
    bool showsReorderControl_ = false;
    bool shouldIndentWhileEditing_ = true;
    long indentationLevel_ = 0;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showingDeleteConfirmation_ = false;
    bool lastSelectionAnimated_ = false;
    bool attached_ = false;
};
