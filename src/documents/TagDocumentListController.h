#pragma once
// The documents of one tag: those with a tag whose name contains the list's tag name.

#include <memory>

#include "documents/MainDocumentListController.h"

class Tag;

class TagDocumentListController : public MainDocumentListController {
public:
    const std::shared_ptr<Tag>& tag() const { return tag_; }
    // Set before the list loads.
    void setTag(std::shared_ptr<Tag> tag) { tag_ = std::move(tag); }

    std::string title() const override;
    std::string emptyViewMessage() const override;
    std::optional<NSPredicate> predicateWithSearchString(const std::optional<std::string>& text) const override;
    void viewDidLoad() override;
    void setupTitle() override;
    std::string debugInformation() const override;
    // A new document made from the page gets the list's tag.
    void configureNewPageViewController(NewPageViewController& controller) override;

private:
    std::string tagName() const;

    std::shared_ptr<Tag> tag_;
};
