#pragma once
// A single-choice table: one row per title, the subtitle (if any) as the row's detail. Choosing a
// row tells the delegate that row's value; the row stays selected and the delegate decides the rest.

#include <memory>
#include <string>
#include <vector>

#include "Foundation/Value.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"

class FVRadioViewController;

class FVRadioViewControllerDelegate {
public:
    virtual ~FVRadioViewControllerDelegate() = default;
    virtual void radioViewControllerDidSelectValue(FVRadioViewController& controller, const Value& value) = 0;
};

class FVRadioViewController : public UIViewController {
public:
    // Titles and values must be as many; subtitles none or as many as the titles. A mismatch raises
    // NSInternalInconsistencyException.
    FVRadioViewController(std::vector<std::string> titles, std::vector<std::string> subtitles, std::vector<Value> values);
    ~FVRadioViewController() override;
    static std::shared_ptr<FVRadioViewController> initWithTitlesSubtitlesValues(std::vector<std::string> titles,
                                                                               std::vector<std::string> subtitles,
                                                                               std::vector<Value> values);

    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<std::string>& subtitles() const { return subtitles_; }
    const std::vector<Value>& values() const { return values_; }
    std::shared_ptr<FVRadioViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FVRadioViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UITableView> tableView();

    void loadView() override;

private:
    class RadioTableSource;
    std::vector<std::string> titles_;
    std::vector<std::string> subtitles_;
    std::vector<Value> values_;
    std::weak_ptr<FVRadioViewControllerDelegate> delegate_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<RadioTableSource> source_;
};
