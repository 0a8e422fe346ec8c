#pragma once
// The export sheet as the lists use it: made with a container, it tells its delegate the chosen
// plug-in or that it was closed. For now it offers no plug-in of its own: its Cancel closes it.

#include <memory>
#include <string>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"
#include "export/ExportContainer.h"

class StartExportViewController;

class StartExportViewControllerDelegate {
public:
    virtual ~StartExportViewControllerDelegate() = default;
    virtual void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& controller,
                                                                              const std::string& pluginName,
                                                                              const std::shared_ptr<ExportContainer>& container) = 0;
    virtual void startExportViewControllerDismissed(StartExportViewController& controller) = 0;
};

class StartExportViewController : public UIViewController {
public:
    static std::shared_ptr<StartExportViewController> initWithExportContainer(std::shared_ptr<ExportContainer> container) {
        return std::make_shared<StartExportViewController>(std::move(container));
    }
    explicit StartExportViewController(std::shared_ptr<ExportContainer> container) : exportContainer_(std::move(container)) {}

    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    std::weak_ptr<StartExportViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<StartExportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // What the user's choice in the sheet does.
    void selectPluginName(const std::string& pluginName);
    void cancel();

    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ExportContainer> exportContainer_;
    std::weak_ptr<StartExportViewControllerDelegate> delegate_;
};

// Where the export workflow anchors its popovers and sheets on a tablet.
class ExportWorkflow;
class ExportWorkflowDelegate {
public:
    virtual ~ExportWorkflowDelegate() = default;
    virtual std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow(ExportWorkflow* workflow) = 0;
    virtual UIViewPtr presentFromViewForExportWorkflow(ExportWorkflow* workflow) = 0;
};

namespace UIViewControllerExport {
// Starts the export workflow of the container's chosen plug-in from the controller. For now the
// workflow is only logged; the pipeline comes later.
void startExportWorkflowWithExportContainerDelegate(UIViewController& controller, const std::string& pluginName,
                                                    const std::shared_ptr<ExportContainer>& container,
                                                    std::weak_ptr<ExportWorkflowDelegate> delegate);
}  // namespace UIViewControllerExport
