#pragma once
// Stand-ins for the export sheet and workflow, which are built apart from the page screens: the
// sheet's and the workflow's delegate protocols, and a sheet that only says exporting is not
// available yet. What a page viewer hands to the sheet is the export pipeline's real job
// (ExportContainer). Replace them with the pipeline's classes of the same names once those exist.

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"
#include "export/ExportContainer.h"

namespace standin {

class StartExportViewController;

class StartExportViewControllerDelegate {
public:
    virtual ~StartExportViewControllerDelegate() = default;
    virtual void startExportViewControllerDidSelectPluginNameExportContainer(StartExportViewController& sheet,
                                                                            const std::string& pluginName,
                                                                            const std::shared_ptr<ExportContainer>& container) = 0;
    virtual void startExportViewControllerDismissed(StartExportViewController& sheet) = 0;
};

class ExportWorkflowDelegate {
public:
    virtual ~ExportWorkflowDelegate() = default;
    virtual std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow() = 0;
    virtual UIViewPtr presentFromViewForExportWorkflow() = 0;
};

// Offers no plug-in: its only button, Cancel, tells the delegate it was dismissed.
class StartExportViewController : public UIViewController {
public:
    static std::shared_ptr<StartExportViewController> initWithExportContainer(std::shared_ptr<ExportContainer> container);
    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    std::shared_ptr<StartExportViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<StartExportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;

private:
    std::shared_ptr<ExportContainer> exportContainer_;
    std::weak_ptr<StartExportViewControllerDelegate> delegate_;
};

// UIViewController(Export)'s entry point; logs that no workflow runs yet.
void startExportWorkflowWithExportContainerDelegate(UIViewController& controller,
                                                    const std::shared_ptr<ExportContainer>& container,
                                                    const std::shared_ptr<ExportWorkflowDelegate>& delegate);

}  // namespace standin
