#pragma once
// The note service's screens: the settings form (sign-in from the base, default tags, location
// switch) and the export form (notebook, tags, description; connects when it opens).
//
// The export form's hooks carry the names of the export form base's hooks (titleForDirectoryLabel,
// validate, prepareExportDataForSending, settingsDone, showSettings); its rows join the first
// section of the base's form when the base is a form screen.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CoreLocation/CLLocation.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class EvernoteEngine;
class FormBooleanElement;
class FormEntryElement;
class FormLabelElement;
class FormMultilineElement;
class FormSection;

class EvernoteExportSettingsViewController : public ExportSettingsViewController {
public:
    EvernoteExportSettingsViewController();
    explicit EvernoteExportSettingsViewController(std::string pluginName);

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<EvernoteEngine> evernoteEngine() const { return engine_; }
    std::shared_ptr<FormEntryElement> defaultTagsElement() const { return defaultTagsElement_; }
    std::shared_ptr<FormBooleanElement> locationElement() const { return locationElement_; }

private:
    std::shared_ptr<EvernoteEngine> engine_;
    std::shared_ptr<FormEntryElement> defaultTagsElement_;
    std::shared_ptr<FormBooleanElement> locationElement_;
};

class EvernoteExportViewController : public ExportViewController {
public:
    EvernoteExportViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    std::string titleForDirectoryLabel() const;
    // An empty title for a single file stops the send with an alert.
    bool validate();
    // The description and the tags into the job's options.
    void prepareExportDataForSending();
    void settingsDone();
    void showSettings();

    // The job's keywords and, when set, the default-tags string as one more element.
    std::string tags() const;
    void connect();
    void updateForm();
    void multiSelectTableViewControllerDidFinishSelectChoices(const std::set<std::string>& choices);
    void multiSelectTableViewControllerDidCancel();
    // While sharing is on, the place goes into the job's options.
    void locationManagerDidUpdateLocations(const std::vector<CLLocation>& locations);

    std::shared_ptr<EvernoteEngine> evernoteEngine();
    std::shared_ptr<FormLabelElement> tagLabel() const { return tagLabel_; }
    std::shared_ptr<FormMultilineElement> descriptionMultiline() const { return descriptionMultiline_; }

    static void registerForms();

private:
    std::shared_ptr<FormSection> firstSection() const;
    std::shared_ptr<FormEntryElement> titleEntry() const;

    std::shared_ptr<EvernoteEngine> engine_;
    std::shared_ptr<FormLabelElement> tagLabel_;
    std::shared_ptr<FormMultilineElement> descriptionMultiline_;
    bool connectedOnce_ = false;
};
