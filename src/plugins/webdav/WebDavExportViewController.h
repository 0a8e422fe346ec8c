#pragma once
// The WebDAV export form: the title row is the name the file gets on the server.

#include <string>

#include "export/ExportViewController.h"

class WebDavExportViewController : public ExportViewController {
public:
    std::string titleForTitleLabel() override;
};
