#include "export/ExportViewController.h"

#include "export/ExportContainer.h"

std::shared_ptr<ExportViewController> ExportViewController::exportViewControllerForExportContainer(const ExportContainer& container) {
    const std::string plugin = container.plugin();
    if (plugin.empty()) return nullptr;
    return Registry::shared().create(plugin + kClassNameSuffix);
}
