#pragma once
// The print sheet for one file. On Linux "Print" hands the file to the print spooler
// (`lp -t JOBNAME -- FILE`) when lp is on the PATH, else copies it into the data root's Print
// folder. The sheet is an action sheet; Cancel ends it without printing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "UIKit/UIView.h"

class UIActionSheet;
class UIBarButtonItem;

class UIPrintInteractionController : public std::enable_shared_from_this<UIPrintInteractionController> {
public:
    static constexpr const char* kPrintErrorDomain = "UIPrintErrorDomain";
    // completed, and the error when the job failed.
    using Completion = std::function<void(UIPrintInteractionController&, bool completed, const std::optional<NSError>& error)>;

    static bool isPrintingAvailable();
    static std::shared_ptr<UIPrintInteractionController> sharedPrintController();
    static bool canPrintURL(const std::filesystem::path& file);

    void setJobName(std::string name) { jobName_ = std::move(name); }
    const std::string& jobName() const { return jobName_; }
    void setPrintingItem(std::filesystem::path file) { printingItem_ = std::move(file); }
    const std::filesystem::path& printingItem() const { return printingItem_; }
    void setShowsPageRange(bool shows) { showsPageRange_ = shows; }

    void presentAnimated(bool animated, Completion completion);
    void presentFromRectInViewAnimated(CGRect rect, const UIViewPtr& view, bool animated, Completion completion);
    void presentFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool animated, Completion completion);

private:
    void present(const std::shared_ptr<UIBarButtonItem>& item, const UIViewPtr& view, Completion completion);
    void print();

    std::string jobName_;
    std::filesystem::path printingItem_;
    bool showsPageRange_ = false;
    Completion completion_;
    std::shared_ptr<UIActionSheet> sheet_;
};
