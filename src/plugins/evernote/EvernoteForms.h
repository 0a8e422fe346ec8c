#pragma once
// The note service's screens: the settings form (sign-in from the base, default tags, location
// switch), the export form (notebook, tags, description; connects when it opens) and the tag
// chooser with Done and Cancel.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreLocation/CLLocation.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "export/MultiSelectTableViewController.h"
#include "plugins/kit/SettingFailureFooter.h"

class EvernoteEngine;
class FormBooleanElement;
class FormEntryElement;
class FormLabelElement;
class FormMultilineElement;
class FormSection;

class EvernoteExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    EvernoteExportSettingsViewController();
    explicit EvernoteExportSettingsViewController(std::string pluginName);

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // The form's connector (the base's, seen as the note service's).
    std::shared_ptr<EvernoteEngine> evernoteEngine() const;
    std::shared_ptr<FormEntryElement> defaultTagsElement() const { return defaultTagsElement_; }
    std::shared_ptr<FormBooleanElement> locationElement() const { return locationElement_; }

private:
    std::shared_ptr<EvernoteEngine> ownEngine_;
    std::shared_ptr<FormEntryElement> defaultTagsElement_;
    std::shared_ptr<FormBooleanElement> locationElement_;
};

// A choice list of the account's tags whose header is its title; Done reports the chosen set,
// Cancel leaves the caller's row as it was.
class EvernoteMultiSelectTableViewController : public MultiSelectTableViewController {
public:
    using MultiSelectTableViewController::MultiSelectTableViewController;
    ~EvernoteMultiSelectTableViewController() override;

    void loadView() override;

    // The chooser's own title, shown as its section header rather than in the navigation bar.
    std::string title() const override { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    class HeaderSource;
    std::string title_;
    std::shared_ptr<HeaderSource> headerSource_;
};

class EvernoteExportViewController : public ExportViewController, public MultiSelectTableViewControllerDelegate {
public:
    EvernoteExportViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    std::string titleForDirectoryLabel() override;
    // An empty title for a single file stops the send with an alert.
    bool validate() override;
    // The description and the tags into the job's options, after the base's folder and title.
    void prepareExportDataForSending() override;
    void settingsDone() override;

    // The job's keywords and, when set, the default-tags string as one more element.
    std::string tags() const;
    void connect();
    void updateForm();
    void chooseTags();
    void multiSelectTableViewControllerDidFinishSelectChoices(MultiSelectTableViewController& controller,
                                                              const std::set<std::string>& choices) override;
    void multiSelectTableViewControllerDidCancel(MultiSelectTableViewController& controller) override;
    // While sharing is on, the place goes into the job's options.
    void locationManagerDidUpdateLocations(const std::vector<CLLocation>& locations);

    // The form's connector (the base's, seen as the note service's).
    std::shared_ptr<EvernoteEngine> evernoteEngine() const;
    std::shared_ptr<FormLabelElement> tagLabel() const { return tagLabel_; }
    std::shared_ptr<FormMultilineElement> descriptionMultiline() const { return descriptionMultiline_; }

    static void registerForms();

private:
    mutable std::shared_ptr<EvernoteEngine> ownEngine_;
    std::shared_ptr<FormLabelElement> tagLabel_;
    std::shared_ptr<FormMultilineElement> descriptionMultiline_;
    bool connectedOnce_ = false;
};
