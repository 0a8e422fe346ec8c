#pragma once
// Stand-ins for the export pipeline, which is built apart from the page screens: what a page
// viewer hands to the export sheet (a container of exportables), the sheet's and the workflow's
// delegate protocols, and a sheet that only says exporting is not available yet. Replace them
// with the export pipeline's classes of the same names once those exist.

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"

class DocumentPage;

namespace standin {

class Exportable {
public:
    virtual ~Exportable() = default;
};

// A new page, exported without being stored.
class ImageExportable : public Exportable {
public:
    static std::shared_ptr<ImageExportable> initWithImage(UIImagePtr image);
    const UIImagePtr& image() const { return image_; }

private:
    UIImagePtr image_;
};

// A stored page.
class DocumentPageExportable : public Exportable {
public:
    static std::shared_ptr<DocumentPageExportable> initWithPage(std::shared_ptr<DocumentPage> page);
    const std::shared_ptr<DocumentPage>& page() const { return page_; }

private:
    std::shared_ptr<DocumentPage> page_;
};

class ExportContainer {
public:
    static std::shared_ptr<ExportContainer> initWithExportables(std::vector<std::shared_ptr<Exportable>> exportables);
    const std::vector<std::shared_ptr<Exportable>>& exportables() const { return exportables_; }

private:
    std::vector<std::shared_ptr<Exportable>> exportables_;
};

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
