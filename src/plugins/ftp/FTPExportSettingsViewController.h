#pragma once
// The FTP settings form: the server form with "ftp" assumed for a host typed without a scheme.

#include "plugins/server/LoginPasswordHostExportSettingsViewController.h"

class FTPExportSettingsViewController : public LoginPasswordHostExportSettingsViewController {
public:
    using LoginPasswordHostExportSettingsViewController::LoginPasswordHostExportSettingsViewController;

    // An example FTP host name.
    std::string hostPlaceholder() const override { return "ftp.example.org"; }
    std::string defaultURLScheme() const override { return "ftp"; }
    std::string portPlaceholder() const override { return "21"; }
};
