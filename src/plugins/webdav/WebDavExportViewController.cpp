/*
 * Labels the export form's title row "Filename".
 */
#include "plugins/webdav/WebDavExportViewController.h"

#include "Foundation/NSBundle.h"

std::string WebDavExportViewController::titleForTitleLabel() { return NSLocalizedString("Filename"); }
