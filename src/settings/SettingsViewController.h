#pragma once
// The application's settings form, shown as a sheet from the side menu's gear: default
// enhancement, PDF page size and orientation, the way to the smart-name editor and to each export
// plug-in's settings. Every choice is stored the moment it is made.

#include <memory>

#include "settings/PickerElements.h"
#include "ui/FVFormViewController.h"

class SettingsViewController;

class SettingsViewControllerDelegate {
public:
    virtual ~SettingsViewControllerDelegate() = default;
    virtual void settingsViewControllerDidClose(SettingsViewController& controller) = 0;
};

class SettingsViewController : public FVFormViewController {
public:
    // Builds the whole form from the stored settings.
    static std::shared_ptr<SettingsViewController> create();

    std::shared_ptr<SettingsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SettingsViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewWillAppear(bool animated) override;
    void done();

private:
    void buildForm();
    std::shared_ptr<FormSection> exportPluginsSection();
    std::weak_ptr<SettingsViewControllerDelegate> delegate_;
};
