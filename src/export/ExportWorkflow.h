#pragma once
// Carries one export job from the plug-in chosen in the start sheet to the queued deliveries: the
// files are built, the connector is asked, the sign-in and export forms are shown, and the job is
// queued (whole or one part per exportable). A plug-in whose export screen is a system sheet or
// another application has a workflow class of its own, registered as its name + "Workflow".
//
// The screen that started a workflow keeps it (UIViewControllerExport); the workflow keeps that
// screen weakly, so a screen closed while a workflow never reports its end (printing, a failed mail
// left open) is released with its workflow.

#include <functional>
#include <memory>
#include <string>

#include "Foundation/ClassRegistry.h"
#include "Foundation/NSError.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class Engine;
class ExportContainer;
class ExportWorkflow;

// Where a workflow anchors its popovers and sheets; both answers may be none.
class ExportWorkflowDelegate {
public:
    virtual ~ExportWorkflowDelegate() = default;
    virtual std::shared_ptr<UIBarButtonItem> presentFromBarButtonItemForExportWorkflow(ExportWorkflow* workflow) = 0;
    virtual UIViewPtr presentFromViewForExportWorkflow(ExportWorkflow* workflow) = 0;
};

class ExportWorkflow : public std::enable_shared_from_this<ExportWorkflow>,
                       public ExportViewControllerDelegate,
                       public ExportSettingsViewControllerDelegate {
public:
    using Registry = ClassRegistry<ExportWorkflow, std::shared_ptr<ExportContainer>, std::shared_ptr<UIViewController>>;

    ExportWorkflow(std::shared_ptr<ExportContainer> container, const std::shared_ptr<UIViewController>& viewController);
    ~ExportWorkflow() override;

    // A new workflow of the class registered for the job's plug-in, else the generic one.
    static std::shared_ptr<ExportWorkflow> exportWorkflowForExportContainer(std::shared_ptr<ExportContainer> container,
                                                                            const std::shared_ptr<UIViewController>& viewController);
    // Whether the plug-in has a workflow class of its own.
    static bool pluginHasOwnWorkflow(const std::string& pluginName);
    template <class Workflow>
    static void registerWorkflowForPlugin(const std::string& pluginName) {
        Registry::shared().registerClass(pluginName + "Workflow",
                                         [](std::shared_ptr<ExportContainer> container, std::shared_ptr<UIViewController> screen) {
                                             return std::make_shared<Workflow>(std::move(container), screen);
                                         });
    }

    std::string pluginName() const;
    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    std::shared_ptr<ExportWorkflowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ExportWorkflowDelegate> delegate) { delegate_ = std::move(delegate); }

    void startExportWorkflowWithCompletion(std::function<void()> completion);
    void finishExportWorkflow();

    virtual bool supportsMultipleFiles() const { return false; }
    bool needsToLogin() const;
    void resizeExportData();
    // Runs on the main thread once the files are built; allBuilt false when one could not be.
    void decideToShowExportViewOrSettings(bool allBuilt = true);
    virtual void showExportViewController();
    void showExportSettingsViewController();

    // The outcomes a screen reports; the screen may be none.
    void exportViewDidSucceedWithExportContainer(const std::shared_ptr<UIViewController>& view,
                                                 const std::shared_ptr<ExportContainer>& container);
    void exportViewDidCancel(const std::shared_ptr<UIViewController>& view);
    void exportViewDoneWithError(const std::shared_ptr<UIViewController>& view, const NSError& error);
    void settingsViewDidSucceed(const std::shared_ptr<UIViewController>& view);
    void settingsViewDidCancel(const std::shared_ptr<UIViewController>& view);

    void exportViewControllerDidSucceedWithExportContainer(ExportViewController& controller,
                                                           const std::shared_ptr<ExportContainer>& container) override;
    void exportViewControllerDidFailWithError(ExportViewController& controller, const NSError& error) override;
    void exportViewControllerDidCancel(ExportViewController& controller) override;
    void exportSettingsViewControllerDone(ExportSettingsViewController& controller) override;
    void exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) override;

    virtual std::shared_ptr<UIViewController> exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container);
    std::shared_ptr<UIViewController> settingsViewWithExportContainer(const std::shared_ptr<ExportContainer>& container);
    std::shared_ptr<UIBarButtonItem> presentFromBarButtonItem();
    UIViewPtr presentFromView();

private:
    void dismissScreen(const std::shared_ptr<UIViewController>& view, std::function<void()> then = {});

    std::shared_ptr<Engine> engine_;
    std::weak_ptr<UIViewController> viewController_;
    std::shared_ptr<ExportContainer> exportContainer_;
    std::weak_ptr<ExportWorkflowDelegate> delegate_;
    std::function<void()> completionBlock_;
    bool finished_ = false;
};

namespace UIViewControllerExport {

// Makes the job's workflow with the screen, starts it and attaches it to the screen, replacing a
// workflow the screen still held. The caller keeps no reference.
void startExportWorkflowWithExportContainerDelegate(const std::shared_ptr<UIViewController>& controller,
                                                    const std::shared_ptr<ExportContainer>& container,
                                                    std::weak_ptr<ExportWorkflowDelegate> delegate);
// The workflow the screen holds now, if any.
std::shared_ptr<ExportWorkflow> attachedExportWorkflow(const UIViewController& controller);

}  // namespace UIViewControllerExport
