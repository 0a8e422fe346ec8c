/*
 * The OneNote export form puts a multiline description into the first form section, adding a
 * section when the form has none. On sending, it writes the description's text into the
 * container's plug-in options under the OneNote description key.
 */
#include "plugins/live/LiveForms.h"

#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Foundation/NSBundle.h"
#include "export/ExportContainer.h"
#include "plugins/live/OneNoteEngine.h"

void OneNoteExportViewController::viewDidLoad() {
    ExportViewController::viewDidLoad();
    descriptionMultiline_ = std::make_shared<FormMultilineElement>(NSLocalizedString("Description"), "", "");
    auto form = root();
    if (form->sections().empty()) form->addSection(std::make_shared<FormSection>());
    form->sections().front()->addElement(descriptionMultiline_);
    setRoot(form);
}

std::string OneNoteExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Section"); }

void OneNoteExportViewController::prepareExportDataForSending() {
    ExportViewController::prepareExportDataForSending();
    auto container = exportContainer();
    if (!container || !descriptionMultiline_) return;
    auto options = container->pluginOptions();
    // An empty text removes the key, so OneNoteEngine finds no description and writes an empty
    // paragraph.
    if (descriptionMultiline_->textValue().empty()) options->erase(OneNoteEngine::kDescriptionOption);
    else (*options)[OneNoteEngine::kDescriptionOption] = Value(descriptionMultiline_->textValue());
}
