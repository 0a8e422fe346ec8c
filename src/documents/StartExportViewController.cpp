/*
 * Forwards the sheet's plug-in choice or its cancellation to the delegate, and puts a Cancel item
 * on the navigation bar that calls cancel. Each forward first takes a strong reference to the
 * controller, so it stays alive while the delegate reacts, for instance by dismissing it.
 */
#include "documents/StartExportViewController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UINavigationItem.h"

void StartExportViewController::selectPluginName(const std::string& pluginName) {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->startExportViewControllerDidSelectPluginNameExportContainer(*this, pluginName, exportContainer_);
}

void StartExportViewController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->startExportViewControllerDismissed(*this);
}

void StartExportViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The Cancel item holds the controller weakly, so a tap after it is gone does nothing.
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto self = std::static_pointer_cast<StartExportViewController>(weakSelf.lock())) self->cancel();
        }));
}

namespace UIViewControllerExport {

void startExportWorkflowWithExportContainerDelegate(UIViewController&, const std::string& pluginName,
                                                    const std::shared_ptr<ExportContainer>& container,
                                                    std::weak_ptr<ExportWorkflowDelegate>) {
    // Only logs the item count and plug-in name; a null container is logged as zero items.
    FVLogInfo("Export of {} items with {}", container ? container->exportables().size() : 0, pluginName);
}

}  // namespace UIViewControllerExport
