#include "pages/ExportStandIns.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"

namespace standin {

std::shared_ptr<StartExportViewController> StartExportViewController::initWithExportContainer(
    std::shared_ptr<ExportContainer> container) {
    auto sheet = std::make_shared<StartExportViewController>();
    sheet->exportContainer_ = std::move(container);
    return sheet;
}

void StartExportViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(NSLocalizedString("Export"));
    view()->setBackgroundColor(UIColor::whiteColor());
    // The label spans the view's width less 20 points on each side, so a 320-point-wide view gives
    // a 280-point label.
    auto message = std::make_shared<UILabel>(CGRectMake(20, 200, view()->bounds().size.width - 40, 44));
    message->setText(NSLocalizedString("Exporting is not available yet."));
    view()->addSubview(message);
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            auto self = std::static_pointer_cast<StartExportViewController>(weakSelf.lock());
            if (!self) return;
            // With no delegate left, Cancel does nothing and the sheet stays on screen.
            if (auto delegate = self->delegate()) delegate->startExportViewControllerDismissed(*self);
        }));
}

void startExportWorkflowWithExportContainerDelegate(UIViewController& controller, const std::shared_ptr<ExportContainer>& container,
                                                    const std::shared_ptr<ExportWorkflowDelegate>&) {
    // A null container is logged as zero items.
    FVLogWarn("Exporting is not available yet: {} item(s) from {}", container ? container->exportables().size() : 0,
              controller.className());
}

}  // namespace standin
