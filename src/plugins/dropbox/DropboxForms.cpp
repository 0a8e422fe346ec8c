/*
 * Names the export form's folder row with the localized text "Folder".
 */
#include "plugins/dropbox/DropboxForms.h"

#include "Foundation/NSBundle.h"

std::string DropboxExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Folder"); }
