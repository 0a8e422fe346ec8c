/*
 * Runs an action sheet's life. Buttons are titles in a vector, and their positions are the indices
 * that the delegate and the handlers see; cancel and destructive are marked by index. Each show
 * variant stores a weak anchor and calls present, which adds the sheet to a file-wide list of
 * strong pointers. Dismissal takes the sheet out of that list and queues did-dismiss and the
 * button's handler on the main queue. A tap checks visibility and range, tells the delegate, then
 * dismisses; userTapOutside does the same with the cancel index.
 */
#include "UIKit/UIActionSheet.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIToolbar.h"

namespace {
// Holding strong pointers keeps a shown sheet alive while it is open, even when its creator drops
// it.
std::vector<std::shared_ptr<UIActionSheet>>& openSheets() {
    static std::vector<std::shared_ptr<UIActionSheet>> list;
    return list;
}
}  // namespace

UIActionSheet::UIActionSheet() : UIView(CGRectMake(0, 0, 320, 200)) {}

UIActionSheet::UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate, std::string cancelButtonTitle,
                             std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIActionSheet() {
    title_ = std::move(title);
    delegate_ = std::move(delegate);
    // Indices follow the order of the adds. With destructive "Delete", others {"A"} and cancel
    // "Cancel", the indices are 0, 1 and 2.
    if (!destructiveButtonTitle.empty()) destructiveButtonIndex_ = addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto& t : otherButtonTitles) addButtonWithTitle(std::move(t));
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
}

long UIActionSheet::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return static_cast<long>(buttons_.size()) - 1;
}

long UIActionSheet::addButtonWithTitleHandler(std::string title, Handler handler) {
    const long index = addButtonWithTitle(std::move(title));
    // An empty handler is not stored, so the lookup at dismissal finds nothing for that index.
    if (handler) handlers_[index] = std::move(handler);
    return index;
}

// Appends a new button at the end rather than retitling an existing one; the previous cancel
// button stays as an ordinary button.
long UIActionSheet::setCancelButtonWithTitleHandler(std::string title, Handler handler) {
    cancelButtonIndex_ = addButtonWithTitleHandler(std::move(title), std::move(handler));
    return cancelButtonIndex_;
}

long UIActionSheet::setDestructiveButtonWithTitleHandler(std::string title, Handler handler) {
    destructiveButtonIndex_ = addButtonWithTitleHandler(std::move(title), std::move(handler));
    return destructiveButtonIndex_;
}

std::string UIActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return "";
    return buttons_[static_cast<std::size_t>(index)];
}

// Returns -1 when every button is the cancel or the destructive one, or when there are none.
long UIActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) return i;
    }
    return -1;
}

void UIActionSheet::present() {
    // A second show is ignored, so the list gets no duplicate and the delegate hears present only
    // once.
    if (visible_) return;
    // shared_from_this needs the sheet to be owned by a shared_ptr before it is shown.
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    auto d = delegate_.lock();
    if (d) d->willPresentActionSheet(*this);
    visible_ = true;
    openSheets().push_back(self);
    if (d) d->didPresentActionSheet(*this);
}

void UIActionSheet::showInView(const UIViewPtr& view) {
    anchorView_ = view;
    present();
}

void UIActionSheet::showFromToolbar(const std::shared_ptr<UIToolbar>& toolbar) {
    anchorView_ = toolbar;
    present();
}

void UIActionSheet::showFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool) {
    anchorItem_ = item;
    present();
}

void UIActionSheet::showFromRectInViewAnimated(CGRect, const UIViewPtr& view, bool) {
    anchorView_ = view;
    present();
}

void UIActionSheet::dismissWithClickedButtonIndexAnimated(long index, bool) {
    if (!visible_) return;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) d->actionSheetWillDismissWithButtonIndex(*this, index);
    visible_ = false;
    auto& list = openSheets();
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    // The block captures self, so the sheet outlives its removal from the list until did-dismiss
    // and the handler have run.
    dispatch_async(dispatch_get_main_queue(), [self, index] {
        if (auto d = self->delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*self, index);
        if (auto it = self->handlers_.find(index); it != self->handlers_.end() && it->second) {
            // Copying the handler keeps it callable even if the call changes handlers_.
            auto handler = it->second;
            handler();
        }
    });
}

void UIActionSheet::userTapButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    // Keeps the sheet alive through the delegate call, in case the delegate drops its last
    // reference.
    auto self = shared_from_this();
    if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndexAnimated(index, true);
}

void UIActionSheet::userTapOutside() {
    if (!visible_) return;
    auto self = shared_from_this();
    // With no cancel button, the index is -1, and the delegate hears -1 both as clicked and as
    // dismissed.
    if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, cancelButtonIndex_);
    dismissWithClickedButtonIndexAnimated(cancelButtonIndex_, true);
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::visibleActionSheets() { return openSheets(); }

// No delegate call and no queued block: the sheets are only marked hidden and dropped from the
// list.
void UIActionSheet::closeAllWithoutNotifying() {
    for (auto& sheet : openSheets()) sheet->visible_ = false;
    openSheets().clear();
}
