/*
 * Runs one export from start to queue. It builds the job's files on a background queue, lets the
 * connector refuse, and then presents a sign-in settings sheet, the plug-in's export form, or
 * neither. At the end it queues one operation per part. The workflow is the delegate of the forms
 * it presents and turns their callbacks into screen-level handlers that dismiss the sheet and then
 * queue the job or end. finishExportWorkflow runs the completion once. The UIViewControllerExport
 * functions use that completion to keep each workflow attached to its starting screen until then.
 */
#include "export/ExportWorkflow.h"

#include <map>
#include <mutex>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UINavigationController.h"
#include "export/Engine.h"
#include "export/Export.h"
#include "export/ExportContainer.h"
#include "export/ExportFileBuilder.h"
#include "export/ExportInfo.h"
#include "export/ExportOperation.h"
#include "export/SystemWorkflows.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+HUD.h"

namespace {

void registerBuiltInWorkflowsOnce() {
    static std::once_flag once;
    // call_once runs the built-in registration a single time, even when the first lookups come
    // from different threads.
    std::call_once(once, [] { SystemWorkflows::registerAll(); });
}

std::string errorValue(const NSError& error, const std::string& key) {
    auto it = error.userInfo().find(key);
    if (it == error.userInfo().end()) return {};
    // A missing key and a non-text value both give an empty string.
    return it->second.stringValue().value_or("");
}

}  // namespace

// The connector is made here from the job's plug-in, or from an empty name when there is no job.
ExportWorkflow::ExportWorkflow(std::shared_ptr<ExportContainer> container, const std::shared_ptr<UIViewController>& viewController)
    : engine_(Engine::engineForPlugin(container ? container->plugin() : std::string())),
      viewController_(viewController),
      exportContainer_(std::move(container)) {}

ExportWorkflow::~ExportWorkflow() = default;

std::shared_ptr<ExportWorkflow> ExportWorkflow::exportWorkflowForExportContainer(std::shared_ptr<ExportContainer> container,
                                                                                 const std::shared_ptr<UIViewController>& viewController) {
    registerBuiltInWorkflowsOnce();
    const std::string plugin = container ? container->plugin() : std::string();
    if (!plugin.empty()) {
        // A workflow registered as "DemoWorkflow" takes precedence; a null result or an empty
        // plug-in name falls back to this base class.
        if (auto own = Registry::shared().create(plugin + "Workflow", container, viewController)) return own;
    }
    return std::make_shared<ExportWorkflow>(std::move(container), viewController);
}

bool ExportWorkflow::pluginHasOwnWorkflow(const std::string& pluginName) {
    registerBuiltInWorkflowsOnce();
    return !pluginName.empty() && Registry::shared().exists(pluginName + "Workflow");
}

std::string ExportWorkflow::pluginName() const { return exportContainer_ ? exportContainer_->plugin() : std::string(); }

// The workflow must already be owned by a shared_ptr, since the build step calls shared_from_this.
void ExportWorkflow::startExportWorkflowWithCompletion(std::function<void()> completion) {
    completionBlock_ = std::move(completion);
    resizeExportData();
}

void ExportWorkflow::finishExportWorkflow() {
    // The completion runs only once, even though the early exits, the cancel path and the success
    // path all end here.
    if (finished_) return;
    finished_ = true;
    // The completion releases this workflow: keep it until the call has returned.
    auto keep = shared_from_this();
    // Moving the block out empties the member before it runs, so what it captured is released when
    // the call returns.
    if (auto completion = std::move(completionBlock_)) completion();
}

bool ExportWorkflow::needsToLogin() const {
    if (!ExportInfo::sharedExportInfo().needsCredentialsForPlugin(pluginName())) return false;
    // A plug-in that needs credentials needs a sign-in when there is no connector or the connector
    // has none stored.
    return !engine_ || !engine_->hasCredentials();
}

void ExportWorkflow::resizeExportData() {
    auto screen = viewController();
    if (screen) UIViewControllerHUD::showHudWithText(*screen, NSLocalizedString("Creating file"));
    // The background work holds the workflow only weakly, so if nothing else owns it, the result
    // is dropped; the job is captured strongly and is still built.
    std::weak_ptr<ExportWorkflow> weakSelf = shared_from_this();
    auto container = exportContainer_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [weakSelf, container] {
        bool allBuilt = false;
        try {
            // A null job or a thrown exception counts as not built; the exception is logged and
            // not passed on.
            allBuilt = container && ExportFileBuilder().resizeExportContainer(*container);
        } catch (const std::exception& e) {
            FVLogError("Building the export files failed: {}", e.what());
        }
        // The decision and all UI work happen back on the main queue.
        dispatch_async(dispatch_get_main_queue(), [weakSelf, allBuilt] {
            if (auto self = weakSelf.lock()) self->decideToShowExportViewOrSettings(allBuilt);
        });
    });
}

void ExportWorkflow::decideToShowExportViewOrSettings(bool allBuilt) {
    auto screen = viewController();
    if (screen) UIViewControllerHUD::hideHud(*screen);
    if (!allBuilt) {
        // A job missing one of its files must not go out without it (a mail without its attachment).
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"),
                                          NSLocalizedString("The file to export could not be created."));
        finishExportWorkflow();
        return;
    }
    // Only a connector can refuse a job; without one this check is skipped.
    if (engine_) {
        NSError error;
        if (!engine_->canExportError(*exportContainer_, &error)) {
            UIAlertViewHelpers::alertWithBody(error.localizedDescription(),
                                              errorValue(error, "NSLocalizedRecoverySuggestion"));
            finishExportWorkflow();
            return;
        }
    }
    // Sign-in comes first, then the form; a plug-in that needs neither queues the job at once,
    // with no screen to dismiss.
    if (needsToLogin()) {
        showExportSettingsViewController();
    } else if (ExportInfo::sharedExportInfo().needsExportViewForPlugin(pluginName())) {
        showExportViewController();
    } else {
        exportViewDidSucceedWithExportContainer(nullptr, exportContainer_);
    }
}

void ExportWorkflow::showExportViewController() {
    auto view = exportViewWithExportContainer(exportContainer_);
    auto screen = viewController();
    // With no form or no starting screen the export ends at once; only a missing form is logged.
    if (!view || !screen) {
        if (!view) FVLogError("Plugin {} has no export screen; the export ends", pluginName());
        finishExportWorkflow();
        return;
    }
    view->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    screen->presentViewControllerAnimatedCompletion(view, true);
}

void ExportWorkflow::showExportSettingsViewController() {
    auto view = settingsViewWithExportContainer(exportContainer_);
    auto screen = viewController();
    if (!view || !screen) {
        if (!view) FVLogError("Plugin {} needs a sign-in but has no settings form; the export ends", pluginName());
        finishExportWorkflow();
        return;
    }
    view->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    screen->presentViewControllerAnimatedCompletion(view, true);
}

void ExportWorkflow::dismissScreen(const std::shared_ptr<UIViewController>& view, std::function<void()> then) {
    std::shared_ptr<UIViewController> presenter = view ? view->presentingViewController() : nullptr;
    // A form inside the sheet this workflow presented: the sheet goes, from the starting screen.
    if (!presenter && view) {
        if (auto screen = viewController(); screen && screen->presentedViewController()) presenter = screen;
    }
    // When nothing was presented, the continuation runs at once, before this returns.
    if (!presenter) {
        if (then) then();
        return;
    }
    // The continuation runs after the dismissal, so a following presentation starts only when the
    // sheet is gone.
    presenter->dismissViewControllerAnimatedCompletion(true, std::move(then));
}

void ExportWorkflow::exportViewDidSucceedWithExportContainer(const std::shared_ptr<UIViewController>& view,
                                                             const std::shared_ptr<ExportContainer>& container) {
    // Keeps the workflow alive, since finishing may release its last owner.
    auto keep = shared_from_this();
    // The sheet starts closing and the queueing below does not wait for it.
    dismissScreen(view);
    FVLogError("Queuing export data for upload");
    std::vector<std::shared_ptr<ExportContainer>> parts;
    if (supportsMultipleFiles()) {
        FVLogInfo("Plugin {} supports multiple files.", pluginName());
        parts.push_back(container);
    } else {
        FVLogInfo("Plugin {} does not support multiple files, splitting", pluginName());
        // A connector that takes one file per job gets the job split, with each part queued on its
        // own.
        parts = container->split();
    }
    size_t queued = 0;
    try {
        for (const auto& part : parts) {
            ExportOperation::startExport(part);
            ++queued;
        }
    } catch (const NSException& e) {
        // Only serialization failures are handled here; any other exception goes on to the caller.
        if (e.name() != SerializationException) throw;
        // What went before stays queued; the user learns that the rest did not.
        FVLogError("Export of {} stopped after {} of {} parts: {}", pluginName(), queued, parts.size(), e.reason());
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), e.reason());
    }
    finishExportWorkflow();
}

void ExportWorkflow::exportViewDidCancel(const std::shared_ptr<UIViewController>& view) {
    auto keep = shared_from_this();
    dismissScreen(view);
    finishExportWorkflow();
}

// Only an alert is shown: the form stays up and the workflow goes on.
void ExportWorkflow::exportViewDoneWithError(const std::shared_ptr<UIViewController>&, const NSError& error) {
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), error.localizedDescription());
}

void ExportWorkflow::settingsViewDidSucceed(const std::shared_ptr<UIViewController>& view) {
    std::weak_ptr<ExportWorkflow> weakSelf = shared_from_this();
    // After sign-in, the export form is shown once the settings sheet is gone, and only if the
    // workflow still exists.
    dismissScreen(view, [weakSelf] {
        if (auto self = weakSelf.lock()) self->showExportViewController();
    });
}

void ExportWorkflow::settingsViewDidCancel(const std::shared_ptr<UIViewController>& view) {
    auto keep = shared_from_this();
    dismissScreen(view);
    finishExportWorkflow();
}

namespace {
// The form's navigation controller when it has one: that is what was presented.
std::shared_ptr<UIViewController> presentedScreenOf(UIViewController& form) {
    // A form built by this workflow sits in a navigation controller, and that controller is what
    // the starting screen presented and what dismissScreen must dismiss.
    if (auto navigation = form.navigationController()) return navigation;
    return std::static_pointer_cast<UIViewController>(form.shared_from_this());
}
}  // namespace

void ExportWorkflow::exportViewControllerDidSucceedWithExportContainer(ExportViewController& controller,
                                                                       const std::shared_ptr<ExportContainer>& container) {
    exportViewDidSucceedWithExportContainer(presentedScreenOf(controller), container);
}

void ExportWorkflow::exportViewControllerDidFailWithError(ExportViewController& controller, const NSError& error) {
    exportViewDoneWithError(presentedScreenOf(controller), error);
}

void ExportWorkflow::exportViewControllerDidCancel(ExportViewController& controller) {
    exportViewDidCancel(presentedScreenOf(controller));
}

void ExportWorkflow::exportSettingsViewControllerDone(ExportSettingsViewController& controller) {
    settingsViewDidSucceed(presentedScreenOf(controller));
}

void ExportWorkflow::exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) {
    settingsViewDidCancel(presentedScreenOf(controller));
}

std::shared_ptr<UIViewController> ExportWorkflow::exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) {
    // The job must not be null here. The form gets this workflow as its weak delegate before it
    // gets the job.
    auto form = ExportViewController::exportViewControllerForExportContainer(*container);
    if (!form) return nullptr;
    form->setDelegate(std::weak_ptr<ExportViewControllerDelegate>(shared_from_this()));
    form->setExportContainer(container);
    auto navigation = std::make_shared<UINavigationController>();
    navigation->pushViewControllerAnimated(form, true);
    return navigation;
}

// The job is not used: the settings form depends only on the plug-in.
std::shared_ptr<UIViewController> ExportWorkflow::settingsViewWithExportContainer(const std::shared_ptr<ExportContainer>&) {
    auto form = ExportSettingsViewController::exportSettingsViewControllerForPlugin(pluginName());
    if (!form) return nullptr;
    form->setExportSettingsDelegate(std::weak_ptr<ExportSettingsViewControllerDelegate>(shared_from_this()));
    auto navigation = std::make_shared<UINavigationController>();
    navigation->pushViewControllerAnimated(form, false);
    return navigation;
}

std::shared_ptr<UIBarButtonItem> ExportWorkflow::presentFromBarButtonItem() {
    auto d = delegate();
    // Without a delegate there is no bar button or view to present from.
    return d ? d->presentFromBarButtonItemForExportWorkflow(this) : nullptr;
}

UIViewPtr ExportWorkflow::presentFromView() {
    auto d = delegate();
    return d ? d->presentFromViewForExportWorkflow(this) : nullptr;
}

namespace UIViewControllerExport {

namespace {
// The screens' workflows. Keyed weakly by screen so that a screen's end is seen at the next
// change; the workflow itself never keeps its screen.
using Attachments = std::map<std::weak_ptr<UIViewController>, std::shared_ptr<ExportWorkflow>,
                             std::owner_less<std::weak_ptr<UIViewController>>>;
Attachments& attachments() {
    static Attachments map;
    return map;
}

void forgetClosedScreens() {
    auto& map = attachments();
    for (auto it = map.begin(); it != map.end();) {
        // Entries whose screen has been destroyed are dropped, and their workflows are released
        // with them.
        it = it->first.expired() ? map.erase(it) : std::next(it);
    }
}
}  // namespace

void startExportWorkflowWithExportContainerDelegate(const std::shared_ptr<UIViewController>& controller,
                                                    const std::shared_ptr<ExportContainer>& container,
                                                    std::weak_ptr<ExportWorkflowDelegate> delegate) {
    auto workflow = ExportWorkflow::exportWorkflowForExportContainer(container, controller);
    workflow->setDelegate(std::move(delegate));
    std::weak_ptr<UIViewController> weakScreen = controller;
    std::weak_ptr<ExportWorkflow> weakWorkflow = workflow;
    forgetClosedScreens();
    // Attached before it starts: a workflow that ends at once (no file, a refusal) detaches itself.
    std::shared_ptr<ExportWorkflow> replaced;
    {
        // A new workflow for a screen takes the slot of the screen's previous one.
        auto& slot = attachments()[weakScreen];
        replaced = std::move(slot);
        slot = workflow;
    }
    // The replaced workflow is released only after the slot holds the new one.
    replaced.reset();
    workflow->startExportWorkflowWithCompletion([weakScreen, weakWorkflow] {
        auto& map = attachments();
        auto it = map.find(weakScreen);
        // Only its own: a later workflow of the same screen stays.
        if (it != map.end() && it->second == weakWorkflow.lock()) map.erase(it);
        forgetClosedScreens();
    });
}

std::shared_ptr<ExportWorkflow> attachedExportWorkflow(const UIViewController& controller) {
    // A linear scan comparing addresses; the entry of a destroyed screen never matches.
    for (const auto& [screen, workflow] : attachments()) {
        auto s = screen.lock();
        if (s.get() == &controller) return workflow;
    }
    return nullptr;
}

}  // namespace UIViewControllerExport
