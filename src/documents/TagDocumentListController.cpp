#include "documents/TagDocumentListController.h"

#include <fmt/format.h>

#include "Foundation/NSBundle.h"
#include "UIKit/UINavigationItem.h"
#include "documents/AllDocumentListController.h"
#include "pages/NewPageViewController.h"
#include "store/StringFormat.h"
#include "store/Tag.h"

std::string TagDocumentListController::tagName() const { return tag_ ? tag_->name() : std::string(); }

std::string TagDocumentListController::title() const { return tagName(); }

std::string TagDocumentListController::emptyViewMessage() const {
    return StringFormat::fill(NSLocalizedString("No document labelled with '%@'."), {tagName()});
}

std::optional<NSPredicate> TagDocumentListController::predicateWithSearchString(const std::optional<std::string>& text) const {
    auto search = MainDocumentListController::predicateWithSearchString(text);
    if (!tag_) return search;
    return DocumentListSearch::both(search, DocumentListSearch::tagPredicate(tag_->name()));
}

void TagDocumentListController::viewDidLoad() {
    MainDocumentListController::viewDidLoad();
    // Room below the last row, as in the all-documents list, so the scan button hides none.
    tableView()->setContentInset(UIEdgeInsetsMake(0, 0, AllDocumentListController::kBottomInset, 0));
}

// The bar names the tag: nothing else on the screen tells which tag's documents are listed.
void TagDocumentListController::setupTitle() { navigationItem()->setTitle(tagName()); }

std::string TagDocumentListController::debugInformation() const {
    return fmt::format("{} documents, tag: {}", fetchedCount(), tagName());
}

void TagDocumentListController::configureNewPageViewController(NewPageViewController& controller) {
    MainDocumentListController::configureNewPageViewController(controller);
    controller.setCurrentTag(tag_);
}
