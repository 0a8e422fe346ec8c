/*
 * Gives the FTP export screen its localized "Filename" label.
 */
#include "plugins/ftp/FTPExportViewController.h"

#include "Foundation/NSBundle.h"

std::string FTPExportViewController::titleForTitleLabel() { return NSLocalizedString("Filename"); }
