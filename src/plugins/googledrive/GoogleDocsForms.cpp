/*
 * Builds the Google Drive export form and records its choice: after the base form loads, an "OCR"
 * switch that starts off is appended to the first section (one is made if the form has none), and
 * preparing the job writes the switch's value into the container's plug-in options.
 */
#include "plugins/googledrive/GoogleDocsForms.h"

#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Foundation/NSBundle.h"
#include "export/ExportContainer.h"
#include "plugins/googledrive/GoogleDocsEngine.h"

void GoogleDocsExportViewController::viewDidLoad() {
    ExportViewController::viewDidLoad();
    ocrBoolean_ = std::make_shared<FormBooleanElement>(NSLocalizedString("OCR"), false);
    // The switch goes at the end of the form's first section, after the title and folder rows.
    auto form = root();
    if (form->sections().empty()) form->addSection(std::make_shared<FormSection>());
    form->sections().front()->addElement(ocrBoolean_);
    setRoot(form);
}

std::string GoogleDocsExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Collection"); }

void GoogleDocsExportViewController::prepareExportDataForSending() {
    ExportViewController::prepareExportDataForSending();
    auto container = exportContainer();
    // With no container, or no switch because viewDidLoad has not run, the options are left alone,
    // so the key stays absent, which reads as off.
    if (!container || !ocrBoolean_) return;
    container->pluginOptions()->insert_or_assign(GoogleDriveOCR, Value(ocrBoolean_->boolValue()));
}
