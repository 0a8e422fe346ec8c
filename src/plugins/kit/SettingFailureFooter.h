#pragma once
// The settings form of a connector whose sign-in needs deployment settings: when a sign-in fails
// because a setting is missing or refused, the form's footer says which one after "Failed to login
// into …", since nothing the user does in the app can mend it and the log is not theirs to read.
// `SettingsForm` is the settings form base of the export forms.

#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "plugins/kit/ServiceSettings.h"

template <class SettingsForm>
class SettingFailureFooter : public SettingsForm {
public:
    using SettingsForm::SettingsForm;

    std::string sectionFooter() override {
        std::string footer = SettingsForm::sectionFooter();
        if (settingFailure_.empty() || !this->incorrectCredentials() || this->hasCredentials()) return footer;
        return footer + (footer.empty() ? "" : " ") + settingFailure_;
    }

    void credentialsFailedWithError(const std::optional<NSError>& error) override {
        // Before the base, which brings the footer up to date.
        settingFailure_ = error && error->domain() == kServiceSettingsErrorDomain ? error->localizedDescription() : std::string();
        SettingsForm::credentialsFailedWithError(error);
    }

private:
    std::string settingFailure_;
};
