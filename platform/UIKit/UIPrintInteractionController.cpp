/*
 * Shows an action sheet titled with the job name, with Print and Cancel buttons, and reports the
 * outcome once through the stored completion. Print runs lp with the job name and file when
 * UIHandOffProgram finds it, and otherwise copies the file into a Print folder under the data
 * root. The sheet's handlers hold the controller weakly, and the controller owns the sheet, so
 * neither keeps the other alive.
 */
#include "UIKit/UIPrintInteractionController.h"

#include <iostream>
#include <system_error>

#include "Foundation/NSPathUtilities.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIHandOffProgram.h"
#include "UIKit/UIWindow.h"

bool UIPrintInteractionController::isPrintingAvailable() { return true; }

std::shared_ptr<UIPrintInteractionController> UIPrintInteractionController::sharedPrintController() {
    // Created on the first call and shared by every later caller.
    static auto shared = std::make_shared<UIPrintInteractionController>();
    return shared;
}

bool UIPrintInteractionController::canPrintURL(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form means a missing or unreadable path gives false instead of throwing.
    return std::filesystem::is_regular_file(file, ec);
}

// The animated flag does not change anything; without an anchor the sheet goes to the key window.
void UIPrintInteractionController::presentAnimated(bool, Completion completion) { present(nullptr, nullptr, std::move(completion)); }

void UIPrintInteractionController::presentFromRectInViewAnimated(CGRect, const UIViewPtr& view, bool, Completion completion) {
    present(nullptr, view, std::move(completion));
}

void UIPrintInteractionController::presentFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool,
                                                                    Completion completion) {
    present(item, nullptr, std::move(completion));
}

void UIPrintInteractionController::present(const std::shared_ptr<UIBarButtonItem>& item, const UIViewPtr& view, Completion completion) {
    // Replaces any completion stored by an earlier present.
    completion_ = std::move(completion);
    sheet_ = std::make_shared<UIActionSheet>();
    sheet_->setTitle(jobName_);
    std::weak_ptr<UIPrintInteractionController> weakSelf = shared_from_this();
    sheet_->addButtonWithTitleHandler("Print", [weakSelf] {
        if (auto self = weakSelf.lock()) self->print();
    });
    sheet_->setCancelButtonWithTitleHandler("Cancel", [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->sheet_.reset();
        // Moving the completion out of the member means it is called at most once, even if another
        // handler fires later.
        if (auto done = std::move(self->completion_)) done(*self, false, std::nullopt);
    });
    // A bar button item wins over a view; with neither and no key window, the sheet is never
    // shown.
    if (item) {
        sheet_->showFromBarButtonItemAnimated(item, true);
    } else if (view) {
        sheet_->showInView(view);
    } else if (auto window = UIApplication::sharedApplication().keyWindow()) {
        sheet_->showInView(window);
    }
}

void UIPrintInteractionController::print() {
    // Keeps the controller alive until finish has reported, since the sheet that triggered this is
    // released on the next line.
    auto self = shared_from_this();
    sheet_.reset();
    auto finish = [self](bool ok, const std::string& reason) {
        std::optional<NSError> error;
        // Failures carry code 1 in kPrintErrorDomain, with the reason as the description.
        if (!ok) error = NSError::errorWithDescription(kPrintErrorDomain, 1, reason);
        if (auto done = std::move(self->completion_)) done(*self, ok, error);
    };
    if (auto lp = UIHandOffProgram::find("lp")) {
        std::cout << "Printing " << printingItem_.string() << " with " << lp->string() << std::endl;
        UIHandOffProgram::run(*lp, {"-t", jobName_, "--", printingItem_.string()}, finish);
        return;
    }
    // Named by the job, as a spooler lists it; an earlier job of the same name keeps its file.
    std::string name = jobName_;
    // Path and drive separators become dashes, so a job named "Q3/Report" printing a .pdf is
    // stored as "Q3-Report.pdf"; an empty job name keeps the file's own name.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    std::string reason;
    const auto folder = DataRoot::path() / "Print";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    auto copy = UIHandOffProgram::copyInto(printingItem_, folder, &reason,
                                           name.empty() ? printingItem_.filename() : std::filesystem::path(name + printingItem_.extension().string()));
    if (copy) std::cout << "Print file written to " << copy->string() << std::endl;
    finish(copy.has_value(), reason);
}
