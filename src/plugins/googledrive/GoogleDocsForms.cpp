#include "plugins/googledrive/GoogleDocsForms.h"

#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormViewController.h"
#include "Foundation/NSBundle.h"
#include "export/ExportContainer.h"
#include "plugins/googledrive/GoogleDocsEngine.h"

namespace {
// The base's own preparation, where the base has one.
template <class Base>
void prepareBase(Base& form) {
    if constexpr (requires { form.Base::prepareExportDataForSending(); }) form.Base::prepareExportDataForSending();
}
}  // namespace

void GoogleDocsExportViewController::viewDidLoad() {
    ExportViewController::viewDidLoad();
    ocrBoolean_ = std::make_shared<FormBooleanElement>(NSLocalizedString("OCR"), false);
    // The switch goes at the end of the form's first section, once the base form has built one.
    auto* form = dynamic_cast<FormViewController*>(static_cast<UIViewController*>(this));
    if (form && form->root() && !form->root()->sections().empty()) form->root()->sections().front()->addElement(ocrBoolean_);
}

std::string GoogleDocsExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Collection"); }

void GoogleDocsExportViewController::prepareExportDataForSending() {
    prepareBase<ExportViewController>(*this);
    auto container = exportContainer();
    if (!container || !ocrBoolean_) return;
    container->pluginOptions()->insert_or_assign(GoogleDriveOCR, Value(ocrBoolean_->boolValue()));
}
