#pragma once
// The one-field form that creates a tag or renames one. A name is trimmed of blanks and tabs and
// must be neither empty nor hold a comma (commas separate tags in a document's tag line). Creating
// a name that exists (same letters, same case) takes the existing tag.

#include <memory>

#include "Forms/FormEntryElement.h"
#include "store/Tag.h"
#include "ui/FVFormViewController.h"

class EditTagViewController;

class AddTagTableViewControllerDelegate {
public:
    virtual ~AddTagTableViewControllerDelegate() = default;
    // The tag created, found or renamed, after it was saved.
    virtual void addTagControllerDoneEditingTag(EditTagViewController& controller, const std::shared_ptr<Tag>& tag) = 0;
    virtual void addTagControllerCancelled(EditTagViewController& controller) = 0;
};

class EditTagViewController : public FVFormViewController {
public:
    static constexpr const char* kTagNameKey = "tagName";

    // Null: a new tag.
    static std::shared_ptr<EditTagViewController> initWithTag(std::shared_ptr<Tag> tag);

    std::shared_ptr<Tag> tag() const { return tag_; }
    std::shared_ptr<AddTagTableViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AddTagTableViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    std::shared_ptr<FormRootElement> rootElement() const;
    void save();
    void cancel();

    explicit EditTagViewController(std::shared_ptr<Tag> tag);

private:
    std::shared_ptr<Tag> tagNamed(const std::string& name) const;

    std::shared_ptr<Tag> tag_;
    std::weak_ptr<AddTagTableViewControllerDelegate> delegate_;
};
