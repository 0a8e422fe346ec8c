#pragma once
// The WebDAV settings form: the server form, "https" assumed for a host typed without a scheme,
// and the "Self-signed certificate" switch, read when the form is built and stored when it goes.

#include "Forms/FormBooleanElement.h"
#include "plugins/server/LoginPasswordHostExportSettingsViewController.h"

class WebDavExportSettingsViewController : public LoginPasswordHostExportSettingsViewController {
public:
    using LoginPasswordHostExportSettingsViewController::LoginPasswordHostExportSettingsViewController;

    // An example address of a WebDAV service.
    std::string hostPlaceholder() const override { return "https://webdav.example.org/dav"; }
    std::string defaultURLScheme() const override { return "https"; }
    std::string portPlaceholder() const override { return ""; }

    std::shared_ptr<FormSection> createLoginSection() override;
    void viewWillDisappear(bool animated) override;

    const std::shared_ptr<FormBooleanElement>& selfSignedElement() const { return selfSignedElement_; }

private:
    std::shared_ptr<FormBooleanElement> selfSignedElement_;
};
