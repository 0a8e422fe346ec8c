/*
 * Builds and drives one plug-in's export form. A registry lookup by plug-in name creates the
 * subclass, initWithExportContainer attaches the job and its connector, and viewDidLoad builds a
 * single section with an optional title row and folder row. The folder row pushes a directory
 * picker on the same navigation stack, and the picked folder returns through the picker delegate
 * into setDirectory. Send runs prepareExportDataForSending, then validate, then tells the
 * delegate. Cancel and a cancelled settings sheet both report cancellation. Button, row and
 * dismissal callbacks hold the form only weakly.
 */
#include "export/ExportViewController.h"

#include "Foundation/NSBundle.h"
#include "Forms/FormRootElement.h"
#include "Logging/Logging.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableView.h"
#include "export/ExportContainer.h"
#include "export/ExportInfo.h"
#include "export/ExportUserDefaults.h"
#include "ui/UIViewController+HUD.h"

namespace {

// The job's destination is the connector's own identifier of the folder, as text.
std::optional<std::string> destinationOf(const ExportDirectoryItem* directory) {
    // No folder or a null identifier gives no destination; a string identifier is used as it is,
    // and any other value by its description text.
    if (!directory || directory->engineObject().isNull()) return std::nullopt;
    if (auto text = directory->engineObject().stringValue()) return text;
    return directory->engineObject().description();
}

// Only blanks go: a tab or a line break at either end is part of what the user typed.
std::string trimBlanks(const std::string& text) {
    // "  report " gives first 2 and last non-blank 7, so substr(2, 6) yields "report"; a title of
    // only blanks has no non-blank character and gives "".
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

ExportViewController::ExportViewController() : FVFormViewController(std::make_shared<FormRootElement>()) {}

std::shared_ptr<ExportViewController> ExportViewController::exportViewControllerForExportContainer(
    const std::shared_ptr<ExportContainer>& container) {
    // Only this overload attaches the job; the reference overload just creates an empty form of
    // the right class.
    if (!container) return nullptr;
    auto form = exportViewControllerForExportContainer(*container);
    if (form) form->initWithExportContainer(container);
    return form;
}

std::shared_ptr<ExportViewController> ExportViewController::exportViewControllerForExportContainer(const ExportContainer& container) {
    const std::string plugin = container.plugin();
    if (plugin.empty()) return nullptr;
    // A plug-in named "Demo" looks up "DemoExportViewController"; the result may be null, which
    // callers check before use.
    return Registry::shared().create(plugin + kClassNameSuffix);
}

void ExportViewController::initWithExportContainer(std::shared_ptr<ExportContainer> container) {
    // The connector is kept when the new job has the same plug-in, so calling setExportContainer
    // again keeps any state it holds; a different plug-in or no job replaces or drops it.
    const bool samePlugin = exportContainer_ && container && exportContainer_->plugin() == container->plugin();
    exportContainer_ = std::move(container);
    if (!samePlugin) engine_ = exportContainer_ ? Engine::engineForPlugin(exportContainer_->plugin()) : nullptr;
}

std::shared_ptr<ExportUserDefaults> ExportViewController::defaults() const {
    // With a connector, its own defaults object is used; without one, a fresh object is built from
    // the plug-in name, or from an empty name when there is no job.
    if (engine_) return engine_->defaults();
    return ExportUserDefaults::defaultsForPlugin(exportContainer_ ? exportContainer_->plugin() : "");
}

std::string ExportViewController::titleForTitleLabel() { return NSLocalizedString("Title"); }

std::string ExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Folder"); }

bool ExportViewController::validate() { return true; }

void ExportViewController::settingsDone() {}

void ExportViewController::viewDidLoad() {
    FVFormViewController::viewDidLoad();
    setupNavigation();
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 320, 10));
    footer->setBackgroundColor(UIColor::clearColor());
    tableView()->setTableFooterView(footer);

    const std::string plugin = exportContainer_ ? exportContainer_->plugin() : "";
    auto form = root();
    form->setTitle(ExportInfo::sharedExportInfo().localizedTitleForPlugin(plugin));
    form->setControllerName(kClassName);
    auto section = std::make_shared<FormSection>();
    form->addSection(section);

    // The title row exists only for a job of exactly one exportable; with none or several, the
    // job's title cannot be edited here.
    if (exportContainer_ && exportContainer_->exportables().size() == 1) {
        titleEntry_ = std::make_shared<FormEntryElement>(titleForTitleLabel(), exportContainer_->title(), "");
        section->addElement(titleEntry_);
    }
    if (ExportInfo::sharedExportInfo().requiresFolder(plugin)) {
        directoryLabel_ = std::make_shared<FormLabelElement>(titleForDirectoryLabel(), "");
        directoryLabel_->setKey("directoryLabel");
        directoryLabel_->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        // The form owns the row through its root, so the row's callback holds the form weakly to
        // avoid keeping it alive.
        std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
        directoryLabel_->setOnSelected([weakSelf](FormElement&) {
            if (auto self = std::dynamic_pointer_cast<ExportViewController>(weakSelf.lock())) self->chooseDirectory();
        });
        // The folder starts as the stored DefaultDirectory choice, or the connector's root when
        // none is stored.
        setDirectory(defaults()->directoryForType(ExportUserDefaults::DefaultDirectory));
        section->addElement(directoryLabel_);
    }
    setRoot(form);
}

void ExportViewController::viewWillAppear(bool animated) {
    setupNavigation();
    FVFormViewController::viewWillAppear(animated);
}

// Runs from both viewDidLoad and viewWillAppear. Send is created only once, but Cancel is checked
// each time because the navigation stack can change between the two calls.
void ExportViewController::setupNavigation() {
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto item = navigationItem();
    if (!item->rightBarButtonItem()) {
        auto sendButton = UIBarButtonItem::initWithTitleStyleTargetAction(NSLocalizedString("Send"), UIBarButtonItemStyle::Done,
                                                                          [weakSelf](UIBarButtonItem&) {
                                                                              if (auto self = std::dynamic_pointer_cast<ExportViewController>(weakSelf.lock()))
                                                                                  self->send();
                                                                          });
        sendButton->setAccessibilityLabel(NSLocalizedString("Send"));
        item->setRightBarButtonItem(sendButton);
    }
    auto navigation = navigationController();
    // Cancel appears only when this form is the sole controller of its stack, as in the sheet the
    // workflow presents; deeper in a stack, the left slot is cleared.
    const bool alone = navigation && navigation->viewControllers().size() == 1 && navigation->viewControllers().front().get() == this;
    if (alone && !item->leftBarButtonItem()) {
        item->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
            UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
                if (auto self = std::dynamic_pointer_cast<ExportViewController>(weakSelf.lock())) self->cancel();
            }));
    } else if (!alone) {
        item->setLeftBarButtonItem(nullptr);
    }
}

void ExportViewController::setDirectory(std::shared_ptr<ExportDirectoryItem> directory) {
    directory_ = std::move(directory);
    // Without a folder row the value is still stored, but prepareExportDataForSending neither
    // remembers it nor sends it.
    if (!directoryLabel_) return;
    directoryLabel_->setValue(directory_ ? directory_->displayTitle() : "");
    directoryLabel_->setObject(directory_);
    // Before the view loads, only the row's value and object are set.
    if (isViewLoaded()) reloadCellForElement(directoryLabel_);
}

void ExportViewController::prepareExportDataForSending() {
    if (!exportContainer_) return;
    auto stored = defaults();
    // The folder is remembered only when the user sends; no folder row forgets the remembered one.
    if (directoryLabel_ && directory_) {
        stored->setDirectoryForType(*directory_, ExportUserDefaults::DefaultDirectory);
    } else {
        stored->clearDirectoryForType(ExportUserDefaults::DefaultDirectory);
    }
    // A plug-in without a folder row always sends no destination, even if setDirectory was called.
    exportContainer_->setDestinationID(directoryLabel_ ? destinationOf(directory_.get()) : std::nullopt);
    if (exportContainer_->exportables().size() == 1 && titleEntry_) {
        // A title left empty or blank would name the file ".pdf": the job keeps its own title.
        const std::string title = trimBlanks(titleEntry_->textValue());
        // A trimmed, non-empty title replaces the job's; " Notes " becomes "Notes".
        if (!title.empty()) exportContainer_->setTitle(title);
    }
}

void ExportViewController::send() {
    // Keeps the form alive through the delegate call, which may dismiss and release it before send
    // returns.
    auto keep = shared_from_this();
    prepareExportDataForSending();
    // Validation runs after preparation, so a failed validate still leaves the folder remembered
    // and the job changed.
    if (!validate()) return;
    if (auto d = delegate()) d->exportViewControllerDidSucceedWithExportContainer(*this, exportContainer_);
}

void ExportViewController::cancel() {
    auto keep = shared_from_this();
    // Hides any progress overlay on this form before reporting the cancel.
    UIViewControllerHUD::hideHud(*this);
    if (auto d = delegate()) d->exportViewControllerDidCancel(*this);
}

void ExportViewController::chooseDirectory() {
    // Without a connector, tapping the folder row does nothing.
    if (!engine_) return;
    auto picker = ExportDirectoryPickerViewController::initWithEngineClass(*engine_);
    picker->setDelegate(std::weak_ptr<ExportDirectoryPickerViewControllerDelegate>(
        std::dynamic_pointer_cast<ExportViewController>(shared_from_this())));
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(picker, true);
}

void ExportViewController::returnFromPicker() {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Pops back to this form itself, not just one level, so any screens the picker pushed go as
    // well.
    if (auto navigation = navigationController()) navigation->popToViewControllerAnimated(self, true);
}

void ExportViewController::exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController&,
                                                                 const std::shared_ptr<ExportDirectoryItem>& directory) {
    setDirectory(directory);
    returnFromPicker();
}

void ExportViewController::exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController&) { returnFromPicker(); }

void ExportViewController::showSettings() {
    const std::string plugin = exportContainer_ ? exportContainer_->plugin() : "";
    auto settings = ExportSettingsViewController::exportSettingsViewControllerForPlugin(plugin);
    if (!settings) {
        FVLogError("Plugin {} has no settings form to show", plugin);
        return;
    }
    settings->setExportSettingsDelegate(
        std::weak_ptr<ExportSettingsViewControllerDelegate>(std::dynamic_pointer_cast<ExportViewController>(shared_from_this())));
    auto navigation = std::make_shared<UINavigationController>();
    navigation->pushViewControllerAnimated(settings, false);
    // The settings form is presented modally in its own navigation controller over this form, not
    // pushed on this form's stack.
    presentViewControllerAnimatedCompletion(navigation, true);
}

void ExportViewController::exportSettingsViewControllerDone(ExportSettingsViewController&) {
    auto keep = shared_from_this();
    // The settings sheet is dismissed first, then the subclass hook runs.
    dismissViewControllerAnimatedCompletion(true);
    settingsDone();
}

void ExportViewController::exportSettingsViewControllerDidCancel(ExportSettingsViewController&) {
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    // The cancel is reported only after the dismissal finishes, and only if the form still exists
    // then.
    dismissViewControllerAnimatedCompletion(true, [weakSelf] {
        auto self = std::dynamic_pointer_cast<ExportViewController>(weakSelf.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->exportViewControllerDidCancel(*self);
    });
}
