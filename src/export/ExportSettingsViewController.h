#pragma once
// The settings form of one export plug-in: signing its connector in and out, its auto-upload switch
// and auto-upload folder. The workflow shows it when a sign-in is missing, an export form opens it
// on request, the settings screen lists every plug-in that has one.
//
// Forms are found by plug-in name in a registry that start-up fills: registerExportForms() (below)
// registers the forms of the plug-ins without a connector ("Email", "Twitter"), and each connector's
// register function registers its own form (registerExportSettingsFormForPlugin). A name read from
// the plug-in table only selects a registered form; there is no fallback class. A connector form
// derives from this one, overrides the hooks below, and its viewDidLoad calls this one first.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSNotificationCenter.h"
#include "Forms/FormBooleanElement.h"
#include "Forms/FormButtonElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormLabelElement.h"
#include "Forms/FormMultilineElement.h"
#include "Forms/FormSection.h"
#include "export/Engine.h"
#include "export/ExportDirectoryPickerViewController.h"
#include "ui/FVFormViewController.h"

class ExportSettingsViewController;
class ExportUserDefaults;

class ExportSettingsViewControllerDelegate {
public:
    virtual ~ExportSettingsViewControllerDelegate() = default;
    virtual void exportSettingsViewControllerDone(ExportSettingsViewController& controller) = 0;
    virtual void exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) = 0;
};

class ExportSettingsViewController : public FVFormViewController,
                                     public ExportDirectoryPickerViewControllerDelegate,
                                     public ExportEngineLoginDelegate {
public:
    static constexpr const char* kClassNameSuffix = "ExportSettingsViewController";

    // A grouped form for the plug-in, with its connector (none for a plug-in without one).
    explicit ExportSettingsViewController(std::string pluginName);
    ~ExportSettingsViewController() override;

    static bool pluginHasSettingsController(const std::string& pluginName);
    // A new form for the plug-in; null when it has none.
    static std::shared_ptr<ExportSettingsViewController> exportSettingsViewControllerForPlugin(const std::string& pluginName);

    // Registers the form of a plug-in (start-up, a connector's register function, a test); a later
    // registration of the same plug-in replaces the earlier one.
    using Factory = std::function<std::shared_ptr<ExportSettingsViewController>(const std::string& pluginName)>;
    static void registerExportSettingsFormForPlugin(const std::string& pluginName, Factory factory);
    static void unregisterExportSettingsFormForPlugin(const std::string& pluginName);

    const std::string& pluginName() const { return pluginName_; }
    const std::shared_ptr<Engine>& engine() const { return engine_; }
    std::shared_ptr<ExportSettingsViewControllerDelegate> exportSettingsDelegate() const { return exportSettingsDelegate_.lock(); }
    void setExportSettingsDelegate(std::weak_ptr<ExportSettingsViewControllerDelegate> delegate) {
        exportSettingsDelegate_ = std::move(delegate);
    }
    // Set by a failed sign-in, never cleared while the form lives.
    bool incorrectCredentials() const { return incorrectCredentials_; }
    const std::shared_ptr<FormButtonElement>& loginButton() const { return loginButton_; }
    // Made by createLoginSection on first use.
    std::shared_ptr<FormSection> loginSection();
    const std::shared_ptr<FormSection>& autoUploadSection() const { return autoUploadSection_; }
    const std::shared_ptr<FormBooleanElement>& autoUploadEnabledElement() const { return autoUploadEnabledElement_; }
    const std::shared_ptr<FormLabelElement>& directoryLabel() const { return directoryLabel_; }
    // The stored choices of the plug-in.
    std::shared_ptr<ExportUserDefaults> defaults() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    virtual void applicationDidBecomeActive();

    // Hooks for the connector forms.
    virtual std::shared_ptr<FormSection> createLoginSection();
    // Brings the button, footer, switch, folder row and Done up to date; subclasses call this first.
    virtual void refreshLoginSection();
    virtual void login();
    virtual void logout();
    // True for a plug-in without a connector.
    virtual bool hasCredentials();
    virtual std::string loginButtonTitle();
    virtual std::string sectionFooter();
    virtual void credentialsSaved();
    virtual void credentialsCleared();
    virtual void credentialsFailedWithError(const std::optional<NSError>& error);

    // Actions.
    void done();
    void cancel();
    void chooseAutoUploadFolder();

    void engineDidLogin() override;
    void engineLoginFailedWithError(const std::optional<NSError>& error) override;
    void engineDidLogout() override;
    void exportDirectoryPickerDidPickDirectory(ExportDirectoryPickerViewController& picker,
                                               const std::shared_ptr<ExportDirectoryItem>& directory) override;
    void exportDirectoryPickerDidCancel(ExportDirectoryPickerViewController& picker) override;

protected:
    // The form's class name for log lines.
    virtual std::string className() const { return pluginName_ + kClassNameSuffix; }

private:
    void setupNavigation();
    void autoUploadSwitched(bool enabled);
    void returnFromPicker();
    void observeApplication();

    std::string pluginName_;
    std::shared_ptr<Engine> engine_;
    bool incorrectCredentials_ = false;
    bool observing_ = false;
    std::weak_ptr<ExportSettingsViewControllerDelegate> exportSettingsDelegate_;
    std::shared_ptr<FormButtonElement> loginButton_;
    std::shared_ptr<FormSection> loginSection_;
    std::shared_ptr<FormSection> autoUploadSection_;
    std::shared_ptr<FormBooleanElement> autoUploadEnabledElement_;
    std::shared_ptr<FormLabelElement> directoryLabel_;
};

// The settings of the e-mail plug-in: default recipients and the signature, stored as typed when the
// form goes. The e-mail workflow reads them.
class EmailExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;

    const std::shared_ptr<FormSection>& defaultsSection() const { return defaultsSection_; }
    const std::shared_ptr<FormEntryElement>& toEntry() const { return toEntry_; }
    const std::shared_ptr<FormEntryElement>& ccEntry() const { return ccEntry_; }
    const std::shared_ptr<FormEntryElement>& bccEntry() const { return bccEntry_; }
    const std::shared_ptr<FormMultilineElement>& signatureMultiline() const { return signatureMultiline_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

private:
    std::shared_ptr<FormSection> defaultsSection_;
    std::shared_ptr<FormEntryElement> toEntry_;
    std::shared_ptr<FormEntryElement> ccEntry_;
    std::shared_ptr<FormEntryElement> bccEntry_;
    std::shared_ptr<FormMultilineElement> signatureMultiline_;
};

// The Twitter plug-in's form: a note that the account is the system's.
class TwitterExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
    void viewDidLoad() override;
};

// Registers the settings forms of the plug-ins without a connector ("Email", "Twitter"). Start-up
// calls it once; the connectors register their own forms.
void registerExportForms();
