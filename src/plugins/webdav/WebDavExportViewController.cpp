#include "plugins/webdav/WebDavExportViewController.h"

#include "Foundation/NSBundle.h"

std::string WebDavExportViewController::titleForTitleLabel() const { return NSLocalizedString("Filename"); }
