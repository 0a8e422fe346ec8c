#pragma once
// The export form of one plug-in: the last step before a job is queued. It shows a title row (for a
// job of one exportable) and, where the plug-in stores into folders, a folder row; Send writes the
// choices into the job and hands it back to the delegate (the workflow), which queues it.
//
// Forms are found by class name (the plug-in name followed by "ExportViewController") in a
// ClassRegistry that start-up fills: each connector's register function registers its own form
// (registerExportViewControllerForPlugin<Form>). A name read from the plug-in table only selects a
// registered form; there is no fallback class. A connector form derives from this one and overrides
// the hooks below; its viewDidLoad calls this one first and then adds rows to the first section.

#include <memory>
#include <string>

#include "Foundation/ClassRegistry.h"
#include "Foundation/NSError.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormLabelElement.h"
#include "export/Engine.h"
#include "export/ExportDirectoryPickerViewController.h"
#include "export/ExportSettingsViewController.h"
#include "ui/FVFormViewController.h"

class ExportContainer;
class ExportUserDefaults;
class ExportViewController;

class ExportViewControllerDelegate {
public:
    virtual ~ExportViewControllerDelegate() = default;
    virtual void exportViewControllerDidSucceedWithExportContainer(ExportViewController& controller,
                                                                   const std::shared_ptr<ExportContainer>& container) = 0;
    virtual void exportViewControllerDidFailWithError(ExportViewController& controller, const NSError& error) = 0;
    virtual void exportViewControllerDidCancel(ExportViewController& controller) = 0;
};

class ExportViewController : public FVFormViewController,
                             public ExportDirectoryPickerViewControllerDelegate,
                             public ExportSettingsViewControllerDelegate {
public:
    static constexpr const char* kClassNameSuffix = "ExportViewController";
    using Registry = ClassRegistry<ExportViewController>;

    ExportViewController();

    // A new form for the job's plug-in, made for the job; null when the plug-in has none.
    static std::shared_ptr<ExportViewController> exportViewControllerForExportContainer(const std::shared_ptr<ExportContainer>& container);
    static std::shared_ptr<ExportViewController> exportViewControllerForExportContainer(const ExportContainer& container);
    // Registers a form class under its plug-in's name (start-up, or a test).
    template <class Form>
    static void registerExportViewControllerForPlugin(const std::string& pluginName) {
        Registry::shared().registerClass(pluginName + kClassNameSuffix, [] { return std::make_shared<Form>(); });
    }

    // The job to edit, and the connector of its plug-in (none for a plug-in without one).
    void initWithExportContainer(std::shared_ptr<ExportContainer> container);
    const std::shared_ptr<ExportContainer>& exportContainer() const { return exportContainer_; }
    void setExportContainer(std::shared_ptr<ExportContainer> container) { initWithExportContainer(std::move(container)); }
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    std::shared_ptr<ExportViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ExportViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The title row (none for a job of several exportables) and the folder row (none when the plug-in
    // needs no folder); the folder row's value is the chosen folder.
    const std::shared_ptr<FormEntryElement>& titleEntry() const { return titleEntry_; }
    const std::shared_ptr<FormLabelElement>& directoryLabel() const { return directoryLabel_; }
    std::shared_ptr<ExportDirectoryItem> directory() const { return directory_; }
    void setDirectory(std::shared_ptr<ExportDirectoryItem> directory);
    // The stored choices of the connector's plug-in.
    std::shared_ptr<ExportUserDefaults> defaults() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Hooks for the connector forms.
    virtual std::string titleForTitleLabel();
    virtual std::string titleForDirectoryLabel();
    // Called after the job is prepared; false stops the send (the form says why).
    virtual bool validate();
    // Writes the folder and the title into the job; a connector form calls this first, then adds its
    // plug-in options.
    virtual void prepareExportDataForSending();
    // The settings form opened by showSettings reported Done.
    virtual void settingsDone();

    // Actions.
    void send();
    void cancel();
    void chooseDirectory();
    // Opens the plug-in's settings form over this form; cancelling it cancels the export.
    void showSettings();

    void exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController& picker,
                                               const std::shared_ptr<ExportDirectoryItem>& directory) override;
    void exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController& picker) override;
    void exportSettingsViewControllerDone(ExportSettingsViewController& controller) override;
    void exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) override;

private:
    void setupNavigation();
    void returnFromPicker();

    std::shared_ptr<ExportContainer> exportContainer_;
    std::shared_ptr<Engine> engine_;
    std::weak_ptr<ExportViewControllerDelegate> delegate_;
    std::shared_ptr<FormEntryElement> titleEntry_;
    std::shared_ptr<FormLabelElement> directoryLabel_;
    std::shared_ptr<ExportDirectoryItem> directory_;
};
