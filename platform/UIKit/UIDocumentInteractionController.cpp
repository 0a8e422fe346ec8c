/*
 * Both present calls lead to present(). It checks that the file is there, builds an action sheet
 * with one choice plus Cancel, and shows it from the bar item, the view or the key window.
 * Choosing hands the file to xdg-open or copies it into the data root's Outbox, and one finish
 * callback tells the delegate of success or failure. Cancelling drops the sheet and reports the
 * dismissal.
 */
#include "UIKit/UIDocumentInteractionController.h"

#include <iostream>
#include <system_error>

#include "Foundation/NSPathUtilities.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIHandOffProgram.h"
#include "UIKit/UIWindow.h"

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(const NSURL& url) {
    return std::make_shared<UIDocumentInteractionController>(url);
}

bool UIDocumentInteractionController::presentOpenInMenuFromBarButtonItemAnimated(const std::shared_ptr<UIBarButtonItem>& item, bool) {
    return present(item, nullptr);
}

bool UIDocumentInteractionController::presentOpenInMenuFromRectInViewAnimated(CGRect, const UIViewPtr& view, bool) {
    return present(nullptr, view);
}

bool UIDocumentInteractionController::present(const std::shared_ptr<UIBarButtonItem>& item, const UIViewPtr& view) {
    std::error_code ec;
    // A missing path, a folder or a stat error gives false without throwing.
    if (!std::filesystem::is_regular_file(url_.filePath(), ec)) return false;
    const std::string application = UIHandOffProgram::find("xdg-open") ? kDefaultApplication : kOutbox;
    menu_ = std::make_shared<UIActionSheet>();
    // The handlers belong to the sheet, which the controller owns, so they capture the controller
    // weakly to avoid a cycle.
    std::weak_ptr<UIDocumentInteractionController> weakSelf = shared_from_this();
    menu_->addButtonWithTitleHandler(application, [weakSelf, application] {
        if (auto self = weakSelf.lock()) self->choose(application);
    });
    menu_->setCancelButtonWithTitleHandler("Cancel", [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->menu_.reset();
        if (auto d = self->delegate()) d->documentInteractionControllerDidDismissOpenInMenu(*self);
    });
    if (item) {
        menu_->showFromBarButtonItemAnimated(item, true);
    } else if (view) {
        menu_->showInView(view);
    } else if (auto window = UIApplication::sharedApplication().keyWindow()) {
        menu_->showInView(window);
    } else {
        // With nowhere to show it, the sheet is dropped and the call reports that nothing was
        // shown.
        menu_.reset();
        return false;
    }
    return true;
}

void UIDocumentInteractionController::choose(const std::string& application) {
    auto self = shared_from_this();
    menu_.reset();
    const auto file = url_.filePath();
    // finish holds the controller, so the controller stays alive until the delegate hears the
    // result, even after menu_ is reset.
    auto finish = [self, application](bool ok, const std::string& reason) {
        auto d = self->delegate();
        if (!d) return;
        if (ok) {
            d->documentInteractionControllerDidEndSendingToApplication(*self, application);
        } else {
            d->documentInteractionControllerFailedSendingToApplication(*self, application, reason);
        }
    };
    // If xdg-open is gone by the time of the choice, this falls through to the Outbox copy.
    if (application == kDefaultApplication) {
        if (auto opener = UIHandOffProgram::find("xdg-open")) {
            std::cout << "Opening " << file.string() << " with " << opener->string() << std::endl;
            UIHandOffProgram::run(*opener, {file.string()}, finish);
            return;
        }
    }
    // The file already carries the job's title as its name; an earlier copy of that name stays.
    std::string reason;
    const auto outbox = DataRoot::path() / "Outbox";
    std::error_code ec;
    std::filesystem::create_directories(outbox, ec);
    auto copy = UIHandOffProgram::copyInto(file, outbox, &reason);
    if (copy) std::cout << "File copied to " << copy->string() << std::endl;
    finish(copy.has_value(), reason);
}
