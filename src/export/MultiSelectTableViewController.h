#pragma once
// A list of text choices with check marks, in single-choice or several-choice mode. It edits the
// caller's own set: every tap changes that set at once. Choices compare as exact texts (case and
// blanks count). The list installs no buttons: done and cancel are the actions for the buttons a
// subclass or the presenting screen installs; the delegate takes the list off the screen.
//
// Its class operations are the codec between a set of choice texts and one comma-separated line
// (a document's tag line, a tag row of a form); the store keeps the codec itself (store/ChoiceCodec).

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class MultiSelectTableViewController;

class MultiSelectTableViewControllerDelegate {
public:
    virtual ~MultiSelectTableViewControllerDelegate() = default;
    virtual void multiSelectTableViewControllerDidFinishSelectChoices(MultiSelectTableViewController& controller,
                                                                      const std::set<std::string>& choices) = 0;
    virtual void multiSelectTableViewControllerDidCancel(MultiSelectTableViewController& controller) = 0;
};

class MultiSelectTableViewController : public UIViewController {
public:
    using ChoiceSet = std::set<std::string>;

    MultiSelectTableViewController();
    // `selected` is the caller's set, edited in place (a new empty one when null).
    MultiSelectTableViewController(std::vector<std::string> possibleChoices, std::optional<std::vector<std::string>> titles,
                                   std::shared_ptr<ChoiceSet> selected);
    ~MultiSelectTableViewController() override;
    static std::shared_ptr<MultiSelectTableViewController> initWithPossibleChoicesAndSelected(std::vector<std::string> possibleChoices,
                                                                                              std::shared_ptr<ChoiceSet> selected);
    static std::shared_ptr<MultiSelectTableViewController> initWithPossibleChoicesAndTitlesAndSelected(
        std::vector<std::string> possibleChoices, std::vector<std::string> titles, std::shared_ptr<ChoiceSet> selected);

    // Sorted by the locale's case-insensitive order, joined with ", "; empty for none.
    static std::string stringFromChoices(const std::optional<std::set<std::string>>& choices);
    // Split at ",", each part trimmed of white space and line breaks (Unicode's too), empty parts dropped.
    static std::set<std::string> choicesFromString(const std::optional<std::string>& text);

    const std::vector<std::string>& possibleChoices() const { return possibleChoices_; }
    void setPossibleChoices(std::vector<std::string> choices) { possibleChoices_ = std::move(choices); }
    const std::optional<std::vector<std::string>>& titles() const { return titles_; }
    void setTitles(std::optional<std::vector<std::string>> titles) { titles_ = std::move(titles); }
    const std::shared_ptr<ChoiceSet>& selectedChoices() const { return selectedChoices_; }
    void setSelectedChoices(std::shared_ptr<ChoiceSet> selected);
    std::shared_ptr<MultiSelectTableViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MultiSelectTableViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool exclusiveSelection() const { return exclusiveSelection_; }
    void setExclusiveSelection(bool exclusive) { exclusiveSelection_ = exclusive; }

    std::shared_ptr<UITableView> tableView();
    void loadView() override;

    // Called after every change of the chosen set.
    virtual void selectedChoicesUpdated() {}
    void done();
    void cancel();

protected:
    // The user tapped the row of this choice.
    void didSelectRow(long row);

private:
    class ListTableSource;
    friend class ListTableSource;

    std::vector<std::string> possibleChoices_;
    std::optional<std::vector<std::string>> titles_;
    std::shared_ptr<ChoiceSet> selectedChoices_;
    std::weak_ptr<MultiSelectTableViewControllerDelegate> delegate_;
    bool exclusiveSelection_ = false;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<ListTableSource> source_;
};
