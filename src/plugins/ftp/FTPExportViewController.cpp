#include "plugins/ftp/FTPExportViewController.h"

#include "Foundation/NSBundle.h"

std::string FTPExportViewController::titleForTitleLabel() const { return NSLocalizedString("Filename"); }
